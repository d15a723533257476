#!/usr/bin/env bash
# What the side-by-side benchmarks share: packages, free ports, one program at a time on a pipe,
# baresip's configuration and medians. Sourced by bench/*/*.sh after they set WORK; a program
# started by the script is PID, its input pipe IN.

# shellcheck source=tests/integration/lib/ports.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/integration/lib/ports.sh"

# install_packages PACKAGE...: installs them (none: nothing), reading the lists again when an
# old list no longer finds them.
install_packages() {
	(($# == 0)) && return 0
	local sudo=()
	((EUID == 0)) || sudo=(sudo)
	echo "installing $*" >&2
	"${sudo[@]}" apt-get install -y --no-install-recommends "$@" >/dev/null ||
		{ "${sudo[@]}" apt-get update >/dev/null && "${sudo[@]}" apt-get install -y --no-install-recommends "$@" >/dev/null; }
}

# Each line with the time it arrived, in seconds since the epoch.
stamp() {
	local line
	while IFS= read -r line; do
		printf '%s %s\n' "$EPOCHREALTIME" "${line%$'\r'}"
	done
}

# launch DIR COMMAND...: starts COMMAND with DIR as HOME and no sound server, its output stamped
# into DIR/out. Sets T0 (just before the start), PID and IN (its input).
launch() {
	local dir=$1
	shift
	mkfifo "$dir/in"
	# Read-write, so that opening the pipe does not wait for the other end.
	exec {IN}<>"$dir/in"
	# shellcheck disable=SC2034 # read by the caller
	T0=$EPOCHREALTIME
	HOME=$dir PULSE_SERVER=unix:$WORK/no-sound-server "$@" <&"$IN" > >(stamp >"$dir/out") 2>&1 &
	PID=$!
}

# finish QUIT_COMMAND: asks PID to quit on its input (none: just waits); terminates it after
# 5 s, kills it after 7 s; closes IN and clears PID.
finish() {
	local quit=$1 i
	[[ -n "$quit" ]] && { printf '%s\n' "$quit" >&"$IN" || true; }
	for ((i = 0; i < 70; i++)); do
		kill -0 "$PID" 2>/dev/null || break
		((i == 50)) && kill -TERM "$PID" 2>/dev/null
		sleep 0.1
	done
	kill -KILL "$PID" 2>/dev/null || true
	wait "$PID" 2>/dev/null || true
	exec {IN}>&-
	PID=
}

# baresip's own default configuration in WORK/baresip-template, without its listening address
# (every run gets a port of its own on loopback).
baresip_template() {
	mkdir -p "$WORK/baresip-template" "$WORK/baresip-home"
	HOME=$WORK/baresip-home timeout 10 baresip -f "$WORK/baresip-template" -t 1 </dev/null >/dev/null 2>&1 || true
	[[ -s "$WORK/baresip-template/config" ]] || {
		echo "baresip wrote no configuration" >&2
		return 1
	}
	sed -i '/^sip_listen/d' "$WORK/baresip-template/config"
}

# The median of the numbers on standard input, "-" when there are none.
median() {
	sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit } m = int((NR + 1) / 2);
		if (NR % 2) print v[m]; else printf "%.1f\n", (v[m] + v[m + 1]) / 2 }'
}
