#!/usr/bin/env bash
# Start-up and idle memory of the whole phone: Halcyra (GUI and engine) beside linphonec (the
# same engine, no GUI) and baresip, on the same machine, in one run.
#
#   bash bench/app/startup.sh [-r RUNS] [-i IDLE] [-b BUILD_DIR]
#
# RUNS (5) timed rounds (halcyra, linphonec, baresip) after one untimed round. Each run: a
# fresh process with a private HOME, the local account only (no server: start-up must not wait
# on the network) and its own SIP port on 127.0.0.1; the time from the process start to the
# program's own word that it is ready; VmRSS of the process IDLE (5) seconds later; then it
# quits. Prints the medians, the ratios against linphonec and whether the targets hold (RSS
# <= 1.15x, time <= 1.3x).
#
# Where each program says "ready":
#   halcyra    with HALCYRA_STARTUP_REPORT=1 its line "startup_ready" once the main window is
#              shown and painted and the engine runs (offscreen platform: no display needed)
#   linphonec  its log line "SIP network reachability state is now [UP]" (engine started)
#   baresip    its line "baresip is ready."
#
# Installs linphone-cli and baresip when missing; builds halcyra in BUILD_DIR
# (/work/build-bench-app, Release). KEEP_WORK=1 keeps the logs.
set -euo pipefail
export LC_ALL=C

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
RUNS=5
IDLE=5
BUILD_DIR=${HALCYRA_BENCH_BUILD:-/work/build-bench-app}
while getopts "r:i:b:h" option; do
	case "$option" in
	r) RUNS=$OPTARG ;;
	i) IDLE=$OPTARG ;;
	b) BUILD_DIR=$OPTARG ;;
	*)
		sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
		exit 2
		;;
	esac
done
READY_LIMIT=20

install_missing() {
	local packages=()
	command -v linphonec >/dev/null || packages+=(linphone-cli)
	command -v baresip >/dev/null || packages+=(baresip)
	command -v ss >/dev/null || packages+=(iproute2)
	install_packages "${packages[@]}"
}

WORK=$(mktemp -d /tmp/halcyra-app-bench.XXXXXX)
PID=
cleanup() {
	[[ -n "$PID" ]] && kill -KILL "$PID" 2>/dev/null || true
	if [[ "${KEEP_WORK:-0}" == 1 ]]; then echo "logs kept in $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

first_match() {
	local file=$1 regex=$2 i line
	for ((i = 0; i < READY_LIMIT * 10; i++)); do
		sleep 0.1
		if line=$(grep -m1 -E "$regex" "$file" 2>/dev/null); then
			echo "$line"
			return 0
		fi
		kill -0 "$PID" 2>/dev/null || break
	done
	return 1
}

idle_rss() {
	local ready=$1 wait
	wait=$(awk -v r="$ready" -v i="$IDLE" -v n="$EPOCHREALTIME" 'BEGIN { w = r + i - n; print (w > 0 ? w : 0) }')
	sleep "$wait"
	awk '/^VmRSS:/ { print $2 }' "/proc/$PID/status"
}

record() {
	local ms
	ms=$(awk -v a="$T0" -v b="$3" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
	printf '  %-10s %s: %8s ms to ready, VmRSS %6s kB\n' "$1" "$( (($2 > 0)) && echo "run $2" || echo warm-up)" \
		"$ms" "$4" >&2
	(($2 > 0)) && printf '%s\t%s\t%s\n' "$1" "$ms" "$4" >>"$WORK/results.tsv"
	return 0
}

run_halcyra() {
	local run=$1 dir="$WORK/halcyra.$1" port line ready rss
	mkdir -p "$dir/app"
	# A build is not installed: its INI file lives beside the executable.
	cp "$BUILD_DIR/halcyra" "$dir/app/halcyra"
	port=$(free_port 26700 2)
	printf '%s\r\n' '[Settings]' 'accountId=0' 'enableLocalAccount=1' "sourcePort=$port" 'updatesInterval=never' \
		'[Account0]' 'username=bench' >"$dir/app/halcyra.ini"
	launch "$dir" env HALCYRA_STARTUP_REPORT=1 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$dir" "$dir/app/halcyra"
	line=$(first_match "$dir/out" 'startup_ready') || { echo "halcyra: not ready" >&2; cat "$dir/out" >&2; return 1; }
	ready=${line%% *}
	rss=$(idle_rss "$ready")
	"$dir/app/halcyra" /exit >/dev/null 2>&1 || true
	finish ""
	record halcyra "$run" "$ready" "$rss"
}

run_linphonec() {
	local run=$1 dir="$WORK/linphonec.$1" port line when ready rss
	mkdir -p "$dir/.local/share/linphone"
	port=$(free_port 26800)
	printf '[sip]\nsip_port=%s\nsip_tcp_port=0\nsip_tls_port=0\n' "$port" >"$dir/linphonerc"
	launch "$dir" linphonec -c "$dir/linphonerc" -d 6 -l "$dir/linphonec.log"
	line=$(first_match "$dir/linphonec.log" 'SIP network reachability state is now \[UP\]') ||
		{ echo "linphonec: not ready" >&2; return 1; }
	when=$(cut -c1-23 <<<"$line")
	ready=$(date -d "${when:0:19}.${when:20:3}" +%s.%N)
	rss=$(idle_rss "$ready")
	finish quit
	record linphonec "$run" "$ready" "$rss"
}

run_baresip() {
	local run=$1 dir="$WORK/baresip.$1" port line ready rss
	mkdir -p "$dir"
	port=$(free_port 26900)
	cp -r "$WORK/baresip-template" "$dir/baresip"
	printf 'sip_listen\t\t127.0.0.1:%s\n' "$port" >>"$dir/baresip/config"
	: >"$dir/baresip/accounts"
	launch "$dir" baresip -f "$dir/baresip"
	line=$(first_match "$dir/out" 'baresip is ready') || { echo "baresip: not ready" >&2; return 1; }
	ready=${line%% *}
	rss=$(idle_rss "$ready")
	finish q
	record baresip "$run" "$ready" "$rss"
}

install_missing
# A folder configured before keeps its source and choices.
[[ -f "$BUILD_DIR/CMakeCache.txt" ]] ||
	cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALCYRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target halcyra >/dev/null
baresip_template
for ((run = 0; run <= RUNS; run++)); do
	run_halcyra "$run"
	run_linphonec "$run"
	run_baresip "$run"
done

printf '\n%-10s %12s %12s\n' program "ready ms" "VmRSS kB"
for program in halcyra linphonec baresip; do
	time=$(awk -v p="$program" '$1 == p { print $2 }' "$WORK/results.tsv" | median)
	rss=$(awk -v p="$program" '$1 == p { print $3 }' "$WORK/results.tsv" | median)
	printf '%-10s %12s %12s\n' "$program" "$time" "$rss"
	declare "time_$program=$time" "rss_$program=$rss"
done
awk -v ht="$time_halcyra" -v lt="$time_linphonec" -v hr="$rss_halcyra" -v lr="$rss_linphonec" 'BEGIN {
	printf "\nhalcyra / linphonec: time %.3f (target 1.3: %s), memory %.3f (target 1.15: %s)\n",
		ht / lt, (ht / lt <= 1.3 ? "met" : "missed"), hr / lr, (hr / lr <= 1.15 ? "met" : "missed") }'
