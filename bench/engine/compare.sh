#!/usr/bin/env bash
# Engine start to registered, and resident memory: the Halcyra engine probe beside linphonec
# (the same engine, no GUI) and baresip, each registering to one private Kamailio on 127.0.0.1.
#
#   bash bench/engine/compare.sh [-r RUNS] [-i IDLE] [-w WARMUP] [-b BUILD_DIR] [-x]
#
# RUNS (5) timed runs of each program, in rounds (probe, linphonec, baresip), after WARMUP (1)
# untimed round. Each run: a fresh process with a private HOME and its own SIP port; the time
# from the process start to the program's own report of the 200; VmRSS and Threads of the
# running process from /proc/PID/status IDLE (5) seconds after that report; then it quits.
# The probe also reports the time from just before StartEngine and from the process start to
# its main(). Prints the medians, the ratios against linphonec and whether the targets hold
# (RSS <= 1.15x, time <= 1.3x). -x adds a fourth program to each round: the probe with
# --iterate-after-account --iterate-ms 5 ("probe-fast"), the engine timer change to try.
#
# Where each program says "registered":
#   engine_probe  its line "start_to_registered_ms" (the engine control received the 200)
#   linphonec     its log line "... to [LinphoneRegistrationOk]", timestamped by the engine
#                 (linphonec 5.1 prints nothing on the console for a registration)
#   baresip       its line "bob@sip.test: {0/UDP/v4} 200 OK ..."
# Every program reads its commands from a pipe and writes to a pipe that stamps each line as
# it arrives. (On a pipe linphonec lets its engine work about every 10 ms, as its log shows; on
# a terminal it goes through readline's idle hook and registered later.)
#
# Installs linphone-cli and baresip when missing; builds engine_probe in BUILD_DIR
# (/work/build-bench-engine, Release). KEEP_WORK=1 keeps the logs.
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
RUNS=5
IDLE=5
WARMUP=1
FAST=0
BUILD_DIR=${HALCYRA_BENCH_BUILD:-/work/build-bench-engine}
while getopts "r:i:w:b:xh" option; do
	case "$option" in
	r) RUNS=$OPTARG ;;
	i) IDLE=$OPTARG ;;
	w) WARMUP=$OPTARG ;;
	b) BUILD_DIR=$OPTARG ;;
	x) FAST=1 ;;
	*)
		sed -n '2,26p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
		exit 2
		;;
	esac
done
PROBE=$BUILD_DIR/bench/engine/engine_probe
# A registration that takes longer than this counts as failed.
REGISTER_LIMIT=20

# shellcheck source=tests/integration/lib/kamailio.sh
source "$ROOT/tests/integration/lib/kamailio.sh"
# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"

install_missing() {
	local packages=()
	command -v linphonec >/dev/null || packages+=(linphone-cli)
	command -v baresip >/dev/null || packages+=(baresip)
	command -v kamailio >/dev/null || packages+=(kamailio kamailio-presence-modules)
	command -v ss >/dev/null || packages+=(iproute2)
	install_packages "${packages[@]}"
}

# Brings the probe up to date; an existing one is used when the tree does not build just now.
build_probe() {
	if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
		echo "configuring $BUILD_DIR" >&2
		cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALCYRA_BUILD_BENCH=ON \
			-DHALCYRA_BUILD_TESTS=OFF >/dev/null
	fi
	cmake --build "$BUILD_DIR" --target engine_probe >/dev/null ||
		{ [[ -x "$PROBE" ]] && echo "engine_probe did not build; using the one there is" >&2; }
}

WORK=$(mktemp -d /tmp/halcyra-engine-bench.XXXXXX)
PID=

cleanup() {
	if [[ -n "$PID" ]]; then kill -KILL "$PID" 2>/dev/null || true; fi
	stop_kamailio "$WORK/kamailio" || true
	if [[ "${KEEP_WORK:-0}" == 1 ]]; then
		echo "logs kept in $WORK" >&2
	else
		rm -rf "$WORK"
	fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# first_match FILE REGEX: waits for a line matching REGEX and prints it. The lines carry their
# own times, so a slow look costs no accuracy, and leaves the two cores to the programs.
first_match() {
	local file=$1 regex=$2 i line
	for ((i = 0; i < REGISTER_LIMIT * 5; i++)); do
		sleep 0.2
		if line=$(grep -m1 -E "$regex" "$file" 2>/dev/null); then
			echo "$line"
			return 0
		fi
		kill -0 "$PID" 2>/dev/null || break
	done
	return 1
}

# Waits until IDLE seconds after the stamp REGISTERED, then prints "VmRSS Threads" of PID.
idle_memory() {
	local registered=$1 wait
	wait=$(awk -v r="$registered" -v i="$IDLE" -v n="$EPOCHREALTIME" 'BEGIN { w = r + i - n; print (w > 0 ? w : 0) }')
	sleep "$wait"
	awk '/^VmRSS:/ { rss = $2 } /^Threads:/ { threads = $2 } END { print rss, threads }' "/proc/$PID/status"
}

milliseconds() {
	awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) * 1000 }'
}

# record CLIENT RUN MS "RSS THREADS" [START_ENGINE_MS TO_MAIN_MS]
record() {
	local run=$2 rss threads
	read -r rss threads <<<"$4"
	printf '  %-10s %s: %8s ms to registered, VmRSS %6s kB, %s threads%s\n' "$1" \
		"$( ((run > 0)) && echo "run $run" || echo warm-up)" "$3" "$rss" "$threads" \
		"${5:+ (StartEngine to registered $5 ms, start to main $6 ms)}" >&2
	((run > 0)) || return 0
	printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$run" "$3" "$rss" "$threads" "${5:--}" "${6:--}" \
		>>"$WORK/results.tsv"
}

# run_probe RUN LABEL [EXTRA_ARGUMENTS...]
run_probe() {
	local run=$1 label=$2 dir port line registered memory main
	shift 2
	dir="$WORK/$label.$run"
	mkdir -p "$dir"
	port=$(free_port 25600)
	# Exits by itself a little after the memory was read.
	launch "$dir" "$PROBE" --server-port "$SERVER_PORT" --user carol --password carolpw \
		--sip-port "$port" --idle $((IDLE + 2)) --timeout "$REGISTER_LIMIT" --data "$dir/engine" "$@"
	line=$(first_match "$dir/out" ' start_to_registered_ms ') || { echo "$label: no registration" >&2; return 1; }
	registered=${line%% *}
	memory=$(idle_memory "$registered")
	finish ""
	main=$(grep -m1 ' main_entered$' "$dir/out")
	record "$label" "$run" "$(milliseconds "$T0" "$registered")" "$memory" "${line##* }" \
		"$(milliseconds "$T0" "${main%% *}")"
}

run_linphonec() {
	local run=$1 dir="$WORK/linphonec.$1" port line when registered memory
	# Without its data folder linphonec cannot open its database and never registers.
	mkdir -p "$dir/.local/share/linphone"
	port=$(free_port 25700)
	cat >"$dir/linphonerc" <<-EOF
		[sip]
		sip_port=$port
		sip_tcp_port=0
		sip_tls_port=0
		default_proxy=0
		[proxy_0]
		reg_proxy=sip:127.0.0.1:$SERVER_PORT
		reg_route=sip:127.0.0.1:$SERVER_PORT;lr
		reg_identity=sip:alice@sip.test
		reg_expires=300
		reg_sendregister=1
		[auth_info_0]
		username=alice
		passwd=alicepw
	EOF
	launch "$dir" linphonec -c "$dir/linphonerc" -d 6 -l "$dir/linphonec.log"
	line=$(first_match "$dir/linphonec.log" 'to \[LinphoneRegistrationOk\]') ||
		{ echo "linphonec: no registration" >&2; return 1; }
	# "2026-12-13 17:06:18:705 liblinphone-message-..." in local time.
	when=$(cut -c1-23 <<<"$line")
	registered=$(date -d "${when:0:19}.${when:20:3}" +%s.%N)
	memory=$(idle_memory "$registered")
	finish quit
	record linphonec "$run" "$(milliseconds "$T0" "$registered")" "$memory"
}

run_baresip() {
	local run=$1 dir="$WORK/baresip.$1" port line registered memory
	mkdir -p "$dir"
	port=$(free_port 25800)
	cp -r "$WORK/baresip-template" "$dir/baresip"
	printf 'sip_listen\t\t127.0.0.1:%s\n' "$port" >>"$dir/baresip/config"
	echo "<sip:bob@sip.test>;auth_pass=bobpw;outbound=\"sip:127.0.0.1:$SERVER_PORT\";regint=300" \
		>"$dir/baresip/accounts"
	launch "$dir" baresip -f "$dir/baresip"
	line=$(first_match "$dir/out" 'bob@sip\.test: .* 200 OK') || { echo "baresip: no registration" >&2; return 1; }
	registered=${line%% *}
	memory=$(idle_memory "$registered")
	finish q
	record baresip "$run" "$(milliseconds "$T0" "$registered")" "$memory"
}

column_of() {
	awk -F'\t' -v c="$1" -v k="$2" '$1 == c { print $k }' "$WORK/results.tsv" | median
}

report() {
	local client
	echo
	echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
		"$(. /etc/os-release && echo "$PRETTY_NAME"), $(date -u +%Y-%m-%d), load average $(cut -d' ' -f1-3 /proc/loadavg)"
	echo "Versions: liblinphone $(dpkg-query -W -f='${Version}' liblinphone10 2>/dev/null || echo '?')," \
		"linphonec $(dpkg-query -W -f='${Version}' linphone-cli), baresip $(dpkg-query -W -f='${Version}' baresip-core)," \
		"Kamailio $(dpkg-query -W -f='${Version}' kamailio)"
	echo "Runs: $RUNS each (after $WARMUP warm-up), medians; memory read $IDLE s after registering"
	echo
	printf '%-12s %14s %16s %12s %10s %8s\n' program "start->200 ms" "StartEngine->200" "start->main" "VmRSS kB" threads
	for client in "${CLIENTS[@]}"; do
		printf '%-12s %14s %16s %12s %10s %8s\n' "$client" "$(column_of "$client" 3)" "$(column_of "$client" 6)" \
			"$(column_of "$client" 7)" "$(column_of "$client" 4)" "$(column_of "$client" 5)"
	done
	echo
	echo "ratios against linphonec (targets: RSS <= 1.15, time from the process start <= 1.3):"
	for client in "${CLIENTS[@]}"; do
		[[ "$client" == linphonec ]] && continue
		awk -v c="$client" -v m="$(column_of "$client" 3)" -v s="$(column_of "$client" 6)" \
			-v r="$(column_of "$client" 4)" -v lm="$(column_of linphonec 3)" -v lr="$(column_of linphonec 4)" 'BEGIN {
			line = sprintf("  %-12s RSS %.3f, time %.3f", c, r / lr, m / lm)
			if (c ~ /^probe/)
				line = sprintf("  %-12s RSS %.3f (%s), time %.3f (%s), from StartEngine %.3f", c, r / lr,
					r / lr <= 1.15 ? "met" : "MISSED", m / lm, m / lm <= 1.3 ? "met" : "MISSED", s / lm)
			print line
		}'
	done
	echo
	echo "raw figures: program run start->200_ms rss_kb threads StartEngine->200_ms start->main_ms"
	cat "$WORK/results.tsv"
}

install_missing
build_probe
[[ -x "$PROBE" ]] || { echo "no engine_probe at $PROBE" >&2; exit 1; }
KAMAILIO_OWNER_PID=$$ start_kamailio "$WORK/kamailio" auto >/dev/null
SERVER_PORT=$(<"$WORK/kamailio/port")
echo "Kamailio on 127.0.0.1:$SERVER_PORT; work folder $WORK" >&2
baresip_template
: >"$WORK/results.tsv"

CLIENTS=(probe linphonec baresip)
((FAST)) && CLIENTS+=(probe-fast)
for ((round = 1 - WARMUP; round <= RUNS; round++)); do
	((round > 0)) || echo "warm-up round" >&2
	run_probe "$round" probe
	run_linphonec "$round"
	run_baresip "$round"
	if ((FAST)); then
		run_probe "$round" probe-fast --iterate-after-account --iterate-ms 5
	fi
done
report
