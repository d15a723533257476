#!/usr/bin/env bash
# Incoming calls: Halcyra beside linphonec (the same engine, no GUI) and baresip, on the same
# machine, in one run, with sipp (sip-tester) as the caller. All on 127.0.0.1.
#
#   bash bench/calls/run.sh [-r ROUNDS] [-n CALLS] [-c CONCURRENT] [-s SECONDS] [-b BUILD_DIR]
#                           [-e EXECUTABLE] [-p PROGRAMS] [-t TESTS] [-k CODECS]
#
# Every test starts a fresh process of each program with a private HOME (and XDG folders), the
# local account only (no registrar), auto answer on and its own SIP and RTP ports; sipp calls it.
#   answer  CALLS (20) calls, one at a time, 2.507 s apart, each auto-answered, held 0.3 s and
#           ended by the caller. Time from INVITE to 200 per call from the timestamps of sipp's
#           message trace (-trace_msg: when sipp wrote the INVITE's first copy and when it read
#           the 200): median and p90 over the calls of all rounds.
#   media   one call with 14 s of PCMA RTP towards the phone (sipp's g711a.pcap). CPU of the
#           process (utime + stime in /proc/PID/stat, percent of one core) over SECONDS (10),
#           from 2 s after the call started; VmRSS at the end of that window. The same window
#           idle, before the call, for reference. Medians over the rounds.
#   many    CONCURRENT (32) calls from as many callers (caller1, caller2, ...) at once, all
#           answered, held together at least 30 s after the last change, then ended by the
#           caller. Counts of INVITEs answered 200 and of BYEs answered 200, the largest number
#           of calls up at once (from sipp's trace) and the process's peak RSS (VmHWM).
#   video   (not run unless named) for each codec of CODECS ("h264 vp8"): one call with video
#           from a second linphonec (video on, the static picture as camera, only that codec
#           enabled), answered with video by the program; CPU over SECONDS from 3 s after the
#           call's streams run, VmRSS at the end, the same idle before the call. That the video
#           runs is read from the caller's log: the codec of its video stream, its first frame
#           from the program decoded, its video RTP packets sent and received. Halcyra and
#           linphonec only (baresip has no video here).
# ROUNDS (1): how many times the answer, media and video tests run, the programs taking turns.
# PROGRAMS ("halcyra linphonec baresip") and TESTS ("answer media many"; video too if named)
# choose a subset; CODECS ("h264 vp8") the video test's codecs.
#
# Sound: none for Halcyra and linphonec (PULSE_SERVER points at nothing and there is no ALSA
# card: liblinphone finds no card and its streams play to and record from nothing). baresip
# cannot keep a call without an audio device: it gets a private PulseAudio with a null sink and
# source (through ALSA's pulse plugin), so its times include opening and closing them.
#
# Answering: Halcyra and linphonec (-a) auto-answer a call only while they have no other call;
# in the many test the rest ring and are answered one by one, with "halcyra /answer" (the
# running instance takes the command) and linphonec's "answer ID" on its input. baresip
# (answermode=auto) answers every call itself. Halcyra and linphonec hold the call they had when
# they answer the next one: the caller accepts those re-INVITEs.
#
# Video: no camera and no display for either program. Both send liblinphone's static picture
# ("StaticImage: Static picture") at liblinphone's default rate (no [video] fps key set: the
# picture goes out at 1 frame a second) and decode what they receive. Halcyra hands each decoded
# frame to its call window (offscreen platform); linphonec's display finds no X server and drops
# the frames.
#
# Installs linphone-cli, baresip and sip-tester when missing; builds halcyra in BUILD_DIR
# (/work/build-bench-calls, Release) unless EXECUTABLE names a built one. KEEP_WORK=1 keeps the
# logs.
set -euo pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
ROUNDS=1
CALLS=20
CONCURRENT=32
SECONDS_CPU=10
BUILD_DIR=${HALCYRA_BENCH_BUILD:-/work/build-bench-calls}
EXECUTABLE=
PROGRAMS="halcyra linphonec baresip"
TESTS="answer media many"
CODECS="h264 vp8"
while getopts "r:n:c:s:b:e:p:t:k:h" option; do
	case "$option" in
	r) ROUNDS=$OPTARG ;;
	n) CALLS=$OPTARG ;;
	c) CONCURRENT=$OPTARG ;;
	s) SECONDS_CPU=$OPTARG ;;
	b) BUILD_DIR=$OPTARG ;;
	e) EXECUTABLE=$OPTARG ;;
	p) PROGRAMS=$OPTARG ;;
	t) TESTS=$OPTARG ;;
	k) CODECS=$OPTARG ;;
	*)
		sed -n '2,52p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
		exit 2
		;;
	esac
done
READY_LIMIT=20
PCAP=/usr/share/sip-tester/g711a.pcap
CLOCK_TICKS=$(getconf CLK_TCK)

install_missing() {
	local packages=()
	command -v linphonec >/dev/null || packages+=(linphone-cli)
	command -v baresip >/dev/null || packages+=(baresip)
	command -v sipp >/dev/null || packages+=(sip-tester)
	command -v pulseaudio >/dev/null || packages+=(pulseaudio)
	[[ -e /usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so ]] || packages+=(libasound2-plugins)
	command -v ss >/dev/null || packages+=(iproute2)
	install_packages "${packages[@]}"
}

WORK=$(mktemp -d /tmp/halcyra-calls-bench.XXXXXX)
PID=
SIPP=
PULSE=
CALLER=
cleanup() {
	if [[ -n "$SIPP" ]]; then kill -KILL "$SIPP" 2>/dev/null || true; fi
	if [[ -n "$CALLER" ]]; then kill -KILL "$CALLER" 2>/dev/null || true; fi
	if [[ -n "$PID" ]]; then kill -KILL "$PID" 2>/dev/null || true; fi
	if [[ -n "$PULSE" ]]; then kill -TERM "$PULSE" 2>/dev/null || true; fi
	if [[ "${KEEP_WORK:-0}" == 1 ]]; then echo "logs kept in $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

listening() {
	ss -Hlun "sport = :$1" | grep -q .
}

# launch_private DIR COMMAND...: COMMAND with DIR as HOME and XDG folders, its output as it is
# into DIR/out; sets PID and IN (its input).
launch_private() {
	local dir=$1
	shift
	mkdir -p "$dir/run" "$dir/config" "$dir/data"
	chmod 700 "$dir/run"
	mkfifo "$dir/in"
	exec {IN}<>"$dir/in"
	HOME=$dir XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data \
		PULSE_SERVER=${SOUND_SERVER:-unix:$WORK/no-sound-server} "$@" <&"$IN" >"$dir/out" 2>&1 &
	PID=$!
}

wait_listening() {
	local port=$1 i
	for ((i = 0; i < READY_LIMIT * 10; i++)); do
		listening "$port" && {
			sleep 1
			return 0
		}
		kill -0 "$PID" 2>/dev/null || break
		sleep 0.1
	done
	echo "program did not open port $port" >&2
	return 1
}

# ---- The three programs ------------------------------------------------------------------------

# start_PROGRAM DIR PORT RTP_FIRST: starts it listening on 127.0.0.1:PORT (UDP), RTP from RTP_FIRST.
start_halcyra() {
	local dir=$1 port=$2 rtp=$3
	mkdir -p "$dir/app"
	# A build is not installed: its settings file lives beside the executable (UTF-16LE).
	cp "$PHONE" "$dir/app/halcyra"
	{
		printf '\xff\xfe'
		printf '%s\r\n' '[Settings]' 'accountId=0' 'enableLocalAccount=1' "sourcePort=$port" \
			'updatesInterval=never' 'autoAnswer=all' 'autoAnswerDelay=0' 'localDTMF=0' 'singleMode=0' \
			'AC=0' 'callWaiting=1' 'maxConcurrentCalls=0' "rtpPortMin=$rtp" "rtpPortMax=$((rtp + 999))" \
			'[Account0]' 'username=bench' | iconv -f UTF-8 -t UTF-16LE
	} >"$dir/app/halcyra.ini"
	launch_private "$dir" env QT_QPA_PLATFORM=offscreen "$dir/app/halcyra"
	wait_listening "$port"
}

stop_halcyra() {
	local dir=$1
	phone_command "$dir" /exit
	finish ""
}

# Runs "halcyra COMMAND" beside the running one, which takes the command over.
phone_command() {
	local dir=$1
	HOME=$dir XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data \
		PULSE_SERVER=unix:$WORK/no-sound-server QT_QPA_PLATFORM=offscreen \
		timeout 20 "$dir/app/halcyra" "$2" >/dev/null 2>&1 || true
}

# linphonec_rc FILE PORT RTP [IPV4]: linphonec's configuration: SIP on PORT (UDP only), audio RTP
# from RTP, video RTP 1000 ports further, the static picture as camera (used with -V only). IPV4=1:
# IPv4 only, as Halcyra is; otherwise a linphonec puts the machine's IPv6 address into its SDP and
# Halcyra cannot send it media. (Without ipv6_migration_done liblinphone turns IPv6 on once.)
linphonec_rc() {
	local file=$1 port=$2 rtp=$3 ipv6=1
	[[ "${4:-0}" == 1 ]] && ipv6=0
	# Without this folder linphonec 5.1 does not start its engine properly.
	mkdir -p "$(dirname "$file")/.local/share/linphone"
	printf '[sip]\nsip_port=%s\nsip_tcp_port=0\nsip_tls_port=0\nuse_ipv6=%s\nipv6_migration_done=1\n[misc]\nmax_calls=%s\n[rtp]\naudio_rtp_port=%s-%s\nvideo_rtp_port=%s-%s\n[video]\ndevice=StaticImage: Static picture\n' \
		"$port" "$ipv6" "$((CONCURRENT + 8))" "$rtp" "$((rtp + 999))" "$((rtp + 1000))" "$((rtp + 1999))" >"$file"
}

# VIDEO=1: with video (-V: capture and display), every codec enabled as Halcyra has them, IPv4
# only as the video test's caller.
start_linphonec() {
	local dir=$1 port=$2 rtp=$3 video=()
	[[ "${VIDEO:-0}" == 1 ]] && video=(-V)
	linphonec_rc "$dir/linphonerc" "$port" "$rtp" "${VIDEO:-0}"
	launch_private "$dir" linphonec -c "$dir/linphonerc" -a "${video[@]}"
	wait_listening "$port"
}

stop_linphonec() {
	finish quit
}

start_baresip() {
	local dir=$1 port=$2 rtp=$3
	cp -r "$WORK/baresip-template" "$dir/baresip"
	printf 'sip_listen\t\t127.0.0.1:%s\nrtp_ports\t\t%s-%s\n' "$port" "$rtp" "$((rtp + 999))" >>"$dir/baresip/config"
	printf '<sip:bench@127.0.0.1>;regint=0;answermode=auto\n' >"$dir/baresip/accounts"
	SOUND_SERVER=unix:$WORK/pulse/run/native launch_private "$dir" baresip -f "$dir/baresip"
	wait_listening "$port"
}

stop_baresip() {
	finish q
}

baresip_config() {
	baresip_template
	# The null sink through ALSA's pulse plugin; room for every call of the many test.
	sed -i -e '/^rtp_ports/d' \
		-e 's/^audio_player.*/audio_player\t\talsa,pulse/' -e 's/^audio_source.*/audio_source\t\talsa,pulse/' \
		-e 's/^audio_alert.*/audio_alert\t\talsa,pulse/' \
		-e "s/^call_max_calls.*/call_max_calls\t\t$((CONCURRENT + 8))/" "$WORK/baresip-template/config"
}

start_sound_server() {
	local dir=$WORK/pulse i
	mkdir -p "$dir/run" "$dir/state"
	cat >"$dir/null.pa" <<-'EOF'
		load-module module-native-protocol-unix auth-anonymous=1
		load-module module-null-sink sink_name=bench_speaker sink_properties=device.description=BenchSpeaker
		load-module module-null-source source_name=bench_mic description=BenchMic
		set-default-sink bench_speaker
		set-default-source bench_mic
	EOF
	HOME=$dir PULSE_RUNTIME_PATH=$dir/run PULSE_STATE_PATH=$dir/state \
		pulseaudio -n -F "$dir/null.pa" --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
		--disable-shm=yes --log-target="file:$dir/pulse.log" >/dev/null 2>&1 &
	PULSE=$!
	for ((i = 0; i < 50; i++)); do
		[[ -S "$dir/run/native" ]] && return 0
		sleep 0.1
	done
	echo "PulseAudio did not start" >&2
	return 1
}

# ---- Tests -------------------------------------------------------------------------------------

# scenario NAME HOLD_MS: the scenario with its placeholders filled in, in DIR.
scenario() {
	local dir=$1 name=$2 hold=$3
	sed -e "s/@HOLD_MS@/$hold/g" -e "s#@PCAP@#$PCAP#g" "$HERE/$name.xml" >"$dir/$name.xml"
}

# run_sipp DIR NAME PORT ARGS...: sipp in DIR calling 127.0.0.1:PORT; sets SIPP.
run_sipp() {
	local dir=$1 name=$2 port=$3
	shift 3
	local own media control
	own=$(free_port 27100)
	media=$(free_port $((own + 100)) 4)
	control=$(free_port $((own + 200)))
	(cd "$dir" && exec sipp -sf "$name.xml" "127.0.0.1:$port" -i 127.0.0.1 -p "$own" -mp "$media" -cp "$control" \
		-nostdin -trace_msg -trace_err "$@" >sipp.out 2>&1) &
	SIPP=$!
}

wait_sipp() {
	local code=0
	wait "$SIPP" || code=$?
	SIPP=
	return "$code"
}

cpu_ticks() {
	awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# Each thread's name and CPU ticks so far, one line each.
thread_ticks() {
	local task
	for task in /proc/"$1"/task/*; do
		printf '%s\t%s\n' "$(cat "$task/comm" 2>/dev/null)" \
			"$(sed 's/.*) //' "$task/stat" 2>/dev/null | awk '{ print $12 + $13 }')"
	done
}

status_kb() {
	awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"
}

# The ticks PID spends over SECONDS_CPU.
window_ticks() {
	local before after
	before=$(cpu_ticks "$PID")
	sleep "$SECONDS_CPU"
	after=$(cpu_ticks "$PID")
	echo $((after - before))
}

# A call's window of SECONDS_CPU: sets the caller's busy (ticks) and rss (VmRSS at its end), and
# keeps in $1 where the memory and the time are, mapping by mapping and thread by thread
# (threads.*: name and ticks at the start and the end of the window; kept with KEEP_WORK=1).
call_window() {
	local dir=$1 before after
	before=$(cpu_ticks "$PID")
	thread_ticks "$PID" >"$dir/threads.before"
	sleep "$SECONDS_CPU"
	after=$(cpu_ticks "$PID")
	thread_ticks "$PID" >"$dir/threads.after"
	busy=$((after - before))
	rss=$(status_kb "$PID" VmRSS)
	cp "/proc/$PID/smaps" "$dir/smaps" 2>/dev/null || true
}

percent() {
	awk -v t="$1" -v hz="$CLOCK_TICKS" -v s="$SECONDS_CPU" 'BEGIN { printf "%.2f", t / hz / s * 100 }'
}

test_answer() {
	local program=$1 round=$2
	local dir="$WORK/$program.answer.$round" port
	mkdir -p "$dir"
	port=$(free_port 26700)
	"start_$program" "$dir" "$port" 40000
	scenario "$dir" call 300
	# One call at a time, one every 2.507 s: baresip takes more than a second to close its sound
	# devices after a call, and a call must not wait for the previous one. Not a multiple of a
	# program's loop period (10 or 20 ms): each call meets the loop at another point of its round,
	# 7 ms further on, rather than all at the same one.
	run_sipp "$dir" call "$port" -m "$CALLS" -l 1 -r 1 -rp 2507 -timeout $((CALLS * 5 + 30)) -timeout_error
	local code=0
	wait_sipp || code=$?
	"stop_$program" "$dir"
	awk -v mode=answer -f "$HERE/trace.awk" "$dir"/call_*_messages.log >"$dir/times"
	sed "s/^/$program\t/" "$dir/times" >>"$WORK/answer.tsv"
	printf '  %-10s answer, round %s: sipp exit %s, %s calls answered, median %s ms\n' "$program" "$round" "$code" \
		"$(wc -l <"$dir/times")" "$(quantile 0.5 <"$dir/times")" >&2
}

test_media() {
	local program=$1 round=$2
	local dir="$WORK/$program.media.$round" port idle busy rss
	mkdir -p "$dir"
	port=$(free_port 26700)
	"start_$program" "$dir" "$port" 40000
	sleep 1
	idle=$(window_ticks)
	scenario "$dir" media 0
	run_sipp "$dir" media "$port" -m 1 -timeout 60 -timeout_error
	sleep 2
	call_window "$dir"
	local code=0
	wait_sipp || code=$?
	"stop_$program" "$dir"
	printf '%s\t%s\t%s\t%s\t%s\n' "$program" "$(percent "$busy")" "$(percent "$idle")" "$rss" "$code" >>"$WORK/media.tsv"
	printf '  %-10s media, round %s: sipp exit %s, call CPU %s%%, idle CPU %s%%, VmRSS %s kB\n' "$program" "$round" \
		"$code" "$(percent "$busy")" "$(percent "$idle")" "$rss" >&2
}

test_many() {
	local program=$1
	local dir="$WORK/$program.many" port i
	mkdir -p "$dir"
	port=$(free_port 26700)
	"start_$program" "$dir" "$port" 40000
	scenario "$dir" call 30000
	run_sipp "$dir" call "$port" -m "$CONCURRENT" -l "$CONCURRENT" -r "$CONCURRENT" -rp 1000 -timeout 300 \
		-timeout_error
	# Both engines answer by themselves only while no other call is up: the first call. The
	# others are answered by command, one at a time.
	sleep 3
	if [[ "$program" == halcyra ]]; then
		# Each command answers the first call still ringing.
		for ((i = 1; i < CONCURRENT; i++)); do
			phone_command "$dir" /answer
		done
	elif [[ "$program" == linphonec ]]; then
		# linphonec numbers the calls of its life from 1.
		for ((i = 2; i <= CONCURRENT; i++)); do
			printf 'answer %s\n' "$i" >&"$IN"
			sleep 0.2
		done
	fi
	local code=0
	wait_sipp || code=$?
	local peak offered answered ended together
	peak=$(status_kb "$PID" VmHWM)
	"stop_$program" "$dir"
	read -r offered answered ended together < <(awk -v mode=many -f "$HERE/trace.awk" "$dir"/call_*_messages.log)
	printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$program" "$offered" "$answered" "$ended" "$together" "$peak" "$code" \
		>>"$WORK/many.tsv"
	printf '  %-10s many: sipp exit %s, %s/%s answered, %s BYEs answered, %s up at once, VmHWM %s kB\n' \
		"$program" "$code" "$answered" "$offered" "$ended" "$together" "$peak" >&2
}

# start_video_caller DIR CODEC: the video test's caller, a linphonec with video and only CODEC
# (h264 or vp8) enabled, logging everything to DIR/log; sets CALLER and CALLER_IN, leaves PID and
# IN as they were.
start_video_caller() {
	local dir=$1 wanted=${2^^} port codec
	local phone=$PID phone_in=$IN
	mkdir -p "$dir"
	port=$(free_port 26900)
	linphonec_rc "$dir/linphonerc" "$port" 44000 1
	local index=0
	for codec in H264 VP8; do
		printf '[video_codec_%s]\nmime=%s\nrate=90000\nenabled=%s\n' "$index" "$codec" \
			"$([[ "$codec" == "$wanted" ]] && echo 1 || echo 0)" >>"$dir/linphonerc"
		index=$((index + 1))
	done
	launch_private "$dir" linphonec -c "$dir/linphonerc" -V -d 6 -l "$dir/log"
	CALLER=$PID CALLER_IN=$IN
	PID=$phone IN=$phone_in
	local i
	for ((i = 0; i < READY_LIMIT * 10; i++)); do
		listening "$port" && return 0
		sleep 0.1
	done
	echo "the caller did not open port $port" >&2
	return 1
}

stop_video_caller() {
	local phone=$PID phone_in=$IN
	PID=$CALLER IN=$CALLER_IN
	finish quit
	CALLER='' PID=$phone IN=$phone_in
}

# What the caller's log says of the video: its codec, the frames from the phone it decoded (the
# first is logged), and the packets its video session sent and received (printed when the call
# ends). Tab-separated.
video_evidence() {
	awk '
		/configure_itc\(\): format set to type=video;encoding=/ {
			codec = $0; sub(/.*encoding=/, "", codec); sub(/;.*/, "", codec) }
		/First video frame decoded successfully/ { decoded = "yes" }
		/VIDEO SESSION.S RTP STATISTICS/ && !seen { seen = 1; block = 1; next }
		block && /-sent +[0-9]+ packets/ && sent == "" { sent = $(NF - 1) }
		block && /-received +[0-9]+ packets/ && received == "" { received = $(NF - 1); block = 0 }
		END { printf "%s\t%s\t%s\t%s\n", (codec == "" ? "-" : codec), (decoded == "" ? "no" : decoded),
			(sent == "" ? "-" : sent), (received == "" ? "-" : received) }' "$1"
}

test_video() {
	local program=$1 codec=$2 round=$3
	local dir="$WORK/$program.video.$codec.$round" port idle busy idle_rss rss up=no i
	local evidence seen decoded sent received
	mkdir -p "$dir"
	port=$(free_port 26700)
	VIDEO=1 "start_$program" "$dir" "$port" 40000
	sleep 1
	idle=$(window_ticks)
	idle_rss=$(status_kb "$PID" VmRSS)
	start_video_caller "$dir/caller" "$codec"
	printf 'call sip:bench@127.0.0.1:%s\n' "$port" >&"$CALLER_IN"
	# linphonec says "(video)" when the call's streams run with video.
	for ((i = 0; i < READY_LIMIT * 10; i++)); do
		grep -q 'Media streams established.*(video)' "$dir/caller/out" && {
			up=yes
			break
		}
		sleep 0.1
	done
	sleep 3
	call_window "$dir"
	printf 'terminate\n' >&"$CALLER_IN"
	for ((i = 0; i < 50; i++)); do
		grep -q 'ended' "$dir/caller/out" && break
		sleep 0.1
	done
	stop_video_caller
	"stop_$program" "$dir"
	evidence=$(video_evidence "$dir/caller/log")
	printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$program" "$codec" "$(percent "$busy")" "$(percent "$idle")" "$rss" \
		"$idle_rss" "$up" "$evidence" >>"$WORK/video.tsv"
	IFS=$'\t' read -r seen decoded sent received <<<"$evidence"
	printf '  %-10s video %s, round %s: call up with video %s, call CPU %s%%, idle CPU %s%%, VmRSS %s kB (idle %s kB); caller: codec %s, frame decoded %s, video packets sent %s, received %s\n' \
		"$program" "$codec" "$round" "$up" "$(percent "$busy")" "$(percent "$idle")" "$rss" "$idle_rss" "$seen" \
		"$decoded" "$sent" "$received" >&2
}

# ---- Report ------------------------------------------------------------------------------------

# quantile Q [FORMAT]: the Q quantile of the numbers on the input, interpolated between ranks.
quantile() {
	sort -n | awk -v q="$1" -v format="${2:-%.1f}" '{ v[NR] = $1 } END {
		if (NR == 0) { print "-"; exit }
		i = q * (NR - 1) + 1; lo = int(i); f = i - lo
		printf format "\n", (lo < NR ? v[lo] + f * (v[lo + 1] - v[lo]) : v[NR]) }'
}

# column_of FILE PROGRAM COLUMN [FORMAT]: the median of a column over the program's rows.
column_of() {
	local file=$1 program=$2 column=$3
	[[ -f "$file" ]] || {
		echo "-"
		return
	}
	awk -F'\t' -v p="$program" -v c="$column" '$1 == p { print $c }' "$file" | quantile 0.5 "${4:-%.0f}"
}

report() {
	[[ -f "$WORK/answer.tsv" || -f "$WORK/media.tsv" || -f "$WORK/many.tsv" ]] || return 0
	printf '\n%-10s %9s %9s %6s | %9s %9s %10s | %9s %9s %9s %10s\n' program "200 med" "200 p90" calls \
		"call CPU" "idle CPU" "call RSS" answered "BYE 200" "up at once" "peak RSS"
	printf '%-10s %9s %9s %6s | %9s %9s %10s | %9s %9s %9s %10s\n' "" ms ms "" "%" "%" kB \
		"of $CONCURRENT" "of $CONCURRENT" "" kB
	local program
	for program in $PROGRAMS; do
		local median=- p90=- count=0
		if [[ -f "$WORK/answer.tsv" ]]; then
			median=$(awk -v p="$program" '$1 == p { print $2 }' "$WORK/answer.tsv" | quantile 0.5)
			p90=$(awk -v p="$program" '$1 == p { print $2 }' "$WORK/answer.tsv" | quantile 0.9)
			count=$(awk -v p="$program" '$1 == p' "$WORK/answer.tsv" | wc -l)
		fi
		printf '%-10s %9s %9s %6s | %9s %9s %10s | %9s %9s %9s %10s\n' "$program" "$median" "$p90" "$count" \
			"$(column_of "$WORK/media.tsv" "$program" 2 %.2f)" "$(column_of "$WORK/media.tsv" "$program" 3 %.2f)" \
			"$(column_of "$WORK/media.tsv" "$program" 4)" "$(column_of "$WORK/many.tsv" "$program" 3)" \
			"$(column_of "$WORK/many.tsv" "$program" 4)" "$(column_of "$WORK/many.tsv" "$program" 5)" \
			"$(column_of "$WORK/many.tsv" "$program" 6)"
		declare -g "median_$program=$median" "cpu_$program=$(column_of "$WORK/media.tsv" "$program" 2 %.2f)" \
			"rss_$program=$(column_of "$WORK/media.tsv" "$program" 4)"
	done
	[[ " $PROGRAMS " == *" halcyra "* && " $PROGRAMS " == *" linphonec "* ]] || return 0
	# shellcheck disable=SC2154 # set by the declare above
	awk -v hm="$median_halcyra" -v lm="$median_linphonec" -v hc="$cpu_halcyra" -v lc="$cpu_linphonec" \
		-v hr="$rss_halcyra" -v lr="$rss_linphonec" '
		function ratio(name, a, b, target) {
			if (a == "-" || b == "-" || b + 0 == 0) return
			printf "  %-13s %.3f (target %s: %s)\n", name, a / b, target, (a / b <= target ? "met" : "missed")
		}
		BEGIN {
			print "\nhalcyra / linphonec:"
			ratio("INVITE to 200", hm, lm, 0.6)
			ratio("call CPU", hc, lc, 1.0)
			ratio("call RSS", hr, lr, 1.0)
		}'
}

# The video test's figures, per codec and program: medians over the rounds; the evidence of
# video from the last round.
video_report() {
	[[ -f "$WORK/video.tsv" ]] || return 0
	printf '\n%-10s %-5s %9s %9s %10s %10s | %7s %6s %8s %8s %8s\n' program codec "call CPU" "idle CPU" "call RSS" \
		"idle RSS" "video" codec decoded "pkts out" "pkts in"
	printf '%-10s %-5s %9s %9s %10s %10s | %7s %6s %8s %8s %8s\n' "" "" % % kB kB "up" "(caller's log)" "" "" ""
	local codec program
	for codec in $CODECS; do
		for program in halcyra linphonec; do
			[[ " $PROGRAMS " == *" $program "* ]] || continue
			local last
			last=$(awk -F'\t' -v p="$program" -v c="$codec" '$1 == p && $2 == c' "$WORK/video.tsv" | tail -n 1)
			[[ -n "$last" ]] || continue
			local cpu idle rss idle_rss
			cpu=$(awk -F'\t' -v p="$program" -v c="$codec" '$1 == p && $2 == c { print $3 }' "$WORK/video.tsv" | quantile 0.5 %.2f)
			idle=$(awk -F'\t' -v p="$program" -v c="$codec" '$1 == p && $2 == c { print $4 }' "$WORK/video.tsv" | quantile 0.5 %.2f)
			rss=$(awk -F'\t' -v p="$program" -v c="$codec" '$1 == p && $2 == c { print $5 }' "$WORK/video.tsv" | quantile 0.5 %.0f)
			idle_rss=$(awk -F'\t' -v p="$program" -v c="$codec" '$1 == p && $2 == c { print $6 }' "$WORK/video.tsv" | quantile 0.5 %.0f)
			printf '%-10s %-5s %9s %9s %10s %10s | %7s %6s %8s %8s %8s\n' "$program" "$codec" "$cpu" "$idle" "$rss" "$idle_rss" \
				"$(cut -f7 <<<"$last")" "$(cut -f8 <<<"$last")" "$(cut -f9 <<<"$last")" "$(cut -f10 <<<"$last")" \
				"$(cut -f11 <<<"$last")"
			declare -g "vcpu_$program=$cpu" "vrss_$program=$rss"
		done
		[[ " $PROGRAMS " == *" halcyra "* && " $PROGRAMS " == *" linphonec "* ]] || continue
		# shellcheck disable=SC2154 # set by the declare above
		awk -v codec="$codec" -v hc="$vcpu_halcyra" -v lc="$vcpu_linphonec" -v hr="$vrss_halcyra" -v lr="$vrss_linphonec" '
			function ratio(name, a, b) {
				if (a == "-" || b == "-" || b + 0 == 0) return
				printf "  %s %-9s halcyra / linphonec %.3f (target 1.0: %s)\n", codec, name, a / b, (a / b <= 1.0 ? "met" : "missed")
			}
			BEGIN { ratio("call CPU", hc, lc); ratio("call RSS", hr, lr) }'
	done
}

install_missing
if [[ -n "$EXECUTABLE" ]]; then
	PHONE=$EXECUTABLE
else
	# A folder configured before keeps its source and choices.
	[[ -f "$BUILD_DIR/CMakeCache.txt" ]] ||
		cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALCYRA_BUILD_TESTS=OFF >/dev/null
	cmake --build "$BUILD_DIR" --target halcyra >/dev/null
	PHONE=$BUILD_DIR/halcyra
fi
if [[ " $PROGRAMS " == *" baresip "* ]]; then
	baresip_config
	start_sound_server
fi
printf 'machine: %s CPUs, load average %s\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" >&2
for test in $TESTS; do
	case "$test" in
	answer | media)
		for ((round = 1; round <= ROUNDS; round++)); do
			for program in $PROGRAMS; do "test_$test" "$program" "$round"; done
		done
		;;
	many) for program in $PROGRAMS; do test_many "$program"; done ;;
	video)
		for ((round = 1; round <= ROUNDS; round++)); do
			for codec in $CODECS; do
				for program in $PROGRAMS; do
					[[ "$program" == baresip ]] && continue
					test_video "$program" "$codec" "$round"
				done
			done
		done
		;;
	*) echo "unknown test $test" >&2 && exit 2 ;;
	esac
done
printf 'load average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)" >&2
report
video_report
