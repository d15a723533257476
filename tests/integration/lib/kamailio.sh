#!/bin/bash
# Start and stop a private Kamailio (tests/integration/kamailio/kamailio.cfg) on 127.0.0.1.
#
#   bash tests/integration/lib/kamailio.sh start <workdir> <port|auto> [DEFINE...]
#   bash tests/integration/lib/kamailio.sh stop  <workdir>
# or, sourced: start_kamailio <workdir> <port|auto> [DEFINE...]; stop_kamailio <workdir>
#
# start: fresh copies of the db_text tables in <workdir>/db, runtime files in <workdir>/run,
#   log in <workdir>/kamailio.log, the port in <workdir>/port. Waits (bounded) until the
#   server listens on UDP and TCP, then prints Kamailio's pid and exits 0. "auto" picks a
#   free port from 25000 (KAMAILIO_PORT_FROM) and retries when another process takes it.
#   DEFINEs are the cfg's optional defines (AUTH_FAIL_403, PROXY_AUTH, NO_PRESENCE, DEBUG).
#   On failure: exit 1, the log path and its tail on stderr.
# stop: SIGTERM, then SIGKILL after 5 s; exit 0 also when nothing was running.
#
# A watcher stops the server when the process that ran "start" exits (KAMAILIO_OWNER_PID
# overrides it) or after KAMAILIO_MAX_LIFETIME seconds (default 900), so a crashed test
# leaves nothing behind.

KAMAILIO_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KAMAILIO_CFG_DIR=$(cd "$KAMAILIO_LIB_DIR/../kamailio" && pwd)
# shellcheck source=ports.sh
source "$KAMAILIO_LIB_DIR/ports.sh"

kamailio_fail() {
	local workdir=$1
	shift
	echo "kamailio.sh: $*" >&2
	echo "kamailio.sh: log: $workdir/kamailio.log" >&2
	[[ -f "$workdir/kamailio.log" ]] && tail -n 20 "$workdir/kamailio.log" >&2
	return 1
}

kamailio_pid() {
	local pidfile=$1/run/pid pid
	[[ -s "$pidfile" ]] || return 1
	pid=$(<"$pidfile")
	[[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null || return 1
	echo "$pid"
}

# Both sockets bound, the UDP one by this very server (its main process shares it), so a
# parallel test's Kamailio on the same port does not pass for ours.
kamailio_listening() {
	local port=$1 pid=$2
	ss -Hulnp "sport = :$port" 2>/dev/null | grep -q "\"kamailio\",pid=$pid," &&
		ss -Htlnp "sport = :$port" 2>/dev/null | grep -q '"kamailio"'
}

kamailio_launch() {
	local workdir=$1 port=$2
	shift 2
	local args=(-f "$KAMAILIO_CFG_DIR/kamailio.cfg" -DD -E -Y "$workdir/run" -P "$workdir/run/pid"
		-w "$workdir" -m 48 -M 8
		-A "SIP_PORT=$port" -A "DB_URL=\"text://$workdir/db\""
		-A "SERVER_ADDR=\"sip:127.0.0.1:$port\"")
	local def
	for def in "$@"; do
		args+=(-A "$def")
	done
	rm -rf "$workdir/db" "$workdir/run"
	mkdir -p "$workdir/run"
	cp -r "$KAMAILIO_CFG_DIR/db" "$workdir/db"
	echo "$port" >"$workdir/port"
	# Own session: stop can kill the whole process tree by its group id.
	setsid -w kamailio "${args[@]}" </dev/null >"$workdir/kamailio.log" 2>&1 &
	local launcher=$! i pid
	# Bounded: 10 s for the pid file and both sockets.
	for ((i = 0; i < 100; i++)); do
		if pid=$(kamailio_pid "$workdir") && kamailio_listening "$port" "$pid"; then
			echo "$pid"
			return 0
		fi
		if ! kill -0 "$launcher" 2>/dev/null; then
			wait "$launcher" 2>/dev/null
			return 2
		fi
		sleep 0.1
	done
	kill -KILL "$launcher" 2>/dev/null
	return 1
}

kamailio_watch() {
	local workdir=$1 pid=$2 owner=$3 lifetime=$4
	(
		trap '' HUP INT
		end=$((SECONDS + lifetime))
		while kill -0 "$pid" 2>/dev/null && kill -0 "$owner" 2>/dev/null && ((SECONDS < end)); do
			sleep 1
		done
		if kill -0 "$pid" 2>/dev/null; then
			rm -f "$workdir/run/watcher.pid"
			stop_kamailio "$workdir"
		fi
	) </dev/null >/dev/null 2>&1 &
	echo $! >"$workdir/run/watcher.pid"
	disown $! 2>/dev/null || true
}

start_kamailio() {
	local workdir=${1:?usage: start_kamailio <workdir> <port|auto> [DEFINE...]} port=${2:?port}
	shift 2
	command -v kamailio >/dev/null || {
		echo "kamailio.sh: kamailio is not installed" >&2
		return 1
	}
	mkdir -p "$workdir" || return 1
	workdir=$(cd "$workdir" && pwd)
	stop_kamailio "$workdir" || return 1
	local owner=${KAMAILIO_OWNER_PID:-$PPID} tries=1 attempt pid rc
	[[ "$port" == auto ]] && tries=5
	for ((attempt = 0; attempt < tries; attempt++)); do
		local p=$port
		if [[ "$port" == auto ]]; then
			p=$(free_port $((${KAMAILIO_PORT_FROM:-25000} + attempt * 10))) || return 1
		elif ! port_is_free "$p"; then
			kamailio_fail "$workdir" "port $p is in use"
			return 1
		fi
		pid=$(kamailio_launch "$workdir" "$p" "$@")
		rc=$?
		if ((rc == 0)); then
			kamailio_watch "$workdir" "$pid" "$owner" "${KAMAILIO_MAX_LIFETIME:-900}"
			echo "$pid"
			return 0
		fi
		stop_kamailio "$workdir"
		# Only a lost race for an automatic port is worth another try.
		if ((rc != 2)) || ! grep -q 'Address already in use' "$workdir/kamailio.log"; then
			break
		fi
	done
	kamailio_fail "$workdir" "did not start (port ${p:-$port})"
}

stop_kamailio() {
	local workdir=${1:?usage: stop_kamailio <workdir>} pid pgid i watcher
	[[ -d "$workdir" ]] || return 0
	if [[ -s "$workdir/run/watcher.pid" ]]; then
		watcher=$(<"$workdir/run/watcher.pid")
		rm -f "$workdir/run/watcher.pid"
		[[ "$watcher" =~ ^[0-9]+$ && "$watcher" != "$BASHPID" ]] && kill "$watcher" 2>/dev/null
	fi
	pid=$(kamailio_pid "$workdir") || return 0
	pgid=$(ps -o pgid= -p "$pid" 2>/dev/null | tr -d ' ')
	kill -TERM "$pid" 2>/dev/null
	for ((i = 0; i < 50; i++)); do
		kill -0 "$pid" 2>/dev/null || break
		sleep 0.1
	done
	# The group is the session setsid made for this server alone.
	if [[ "$pgid" == "$pid" ]]; then
		kill -KILL -- "-$pgid" 2>/dev/null
	elif kill -0 "$pid" 2>/dev/null; then
		kill -KILL "$pid" 2>/dev/null
	fi
	rm -f "$workdir/run/pid"
	return 0
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
	cmd=${1:-}
	shift || true
	case "$cmd" in
	start) start_kamailio "$@" ;;
	stop) stop_kamailio "$@" ;;
	*)
		echo "usage: $0 start <workdir> <port|auto> [DEFINE...] | stop <workdir>" >&2
		exit 2
		;;
	esac
fi
