#!/bin/bash
# Self-check of the integration test servers: the Kamailio config and every sipp peer
# scenario, each driven by a sipp client that sends what the phone would send.
#
#   bash tests/integration/lib/selftest.sh [-v]
#
# Exit 0 when every check passes. Bounded (each sipp has -timeout, Kamailio start/stop
# are bounded, a watchdog ends the whole run after SELFTEST_LIMIT seconds, default 90).
# Logs go to a temporary folder, kept and named on failure (or always with KEEP_WORK=1).
# Ports: a free block of 40 from SELFTEST_PORT_FROM (default 25400).
# Needs: kamailio (+ kamailio-presence-modules), sip-tester (sipp), ss (iproute2).

# UAS argument arrays are handed to check_pair by name.
# shellcheck disable=SC2034
set -u
LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SIPP=$(cd "$LIB/../sipp" && pwd)
CFG=$(cd "$LIB/../kamailio" && pwd)/kamailio.cfg
# shellcheck source=ports.sh
source "$LIB/ports.sh"
# shellcheck source=kamailio.sh
source "$LIB/kamailio.sh"

VERBOSE=0
[[ "${1:-}" == -v ]] && VERBOSE=1
LIMIT=${SELFTEST_LIMIT:-90}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/halcyra-selftest.XXXXXX")
PASSED=0
FAILED=0
FAILED_NAMES=()
SIPP_PIDS=()
KAMAILIO_DIRS=()
export KAMAILIO_OWNER_PID=$$

cleanup() {
	local pid dir
	trap - EXIT INT TERM
	for pid in "${SIPP_PIDS[@]}"; do
		kill -TERM "$pid" 2>/dev/null
	done
	for dir in "${KAMAILIO_DIRS[@]}"; do
		stop_kamailio "$dir"
	done
	[[ -n "${WATCHDOG:-}" ]] && kill "$WATCHDOG" 2>/dev/null
	if ((FAILED > 0)) || [[ "${KEEP_WORK:-0}" == 1 ]]; then
		echo "logs kept in $WORK"
	else
		rm -rf "$WORK"
	fi
}
trap cleanup EXIT
# An interrupted run keeps its logs too.
trap 'echo "selftest: stopped by a signal (or the ${LIMIT}s watchdog)"; FAILED=$((FAILED + 1)); exit 2' INT TERM

# The whole run is bounded even if something below hangs. The watchdog keeps none of
# our output open (a pipe reader would wait for it) and takes its sleep down with it.
(
	trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
	sleep "$LIMIT" &
	sleeper=$!
	wait "$sleeper"
	kill -TERM $$ 2>/dev/null
) </dev/null >/dev/null 2>&1 &
WATCHDOG=$!

for tool in kamailio sipp ss; do
	command -v "$tool" >/dev/null || {
		echo "selftest: $tool is not installed"
		exit 1
	}
done

BASE=$(free_port "${SELFTEST_PORT_FROM:-25400}" 40) || exit 1
KPORT=$BASE
# sipp slot N: SIP port BASE+10*N, control port +1, media ports +4 and +6.
slot_port() { echo $((BASE + 10 * $1)); }

result() {
	local name=$1 ok=$2 detail=$3
	if ((ok)); then
		PASSED=$((PASSED + 1))
		echo "PASS  $name"
	else
		FAILED=$((FAILED + 1))
		FAILED_NAMES+=("$name")
		echo "FAIL  $name ($detail)"
	fi
}

# sipp_start NAME SLOT SCENARIO [sipp args...]: runs sipp in the background; sets SIPP_PID.
sipp_start() {
	local name=$1 slot=$2 scenario=$3
	shift 3
	local port
	port=$(slot_port "$slot")
	local args=(-sf "$SIPP/$scenario" -i 127.0.0.1 -p "$port" -cp $((port + 1)) -mp $((port + 4))
		-nostdin -m 1 -timeout 10 -timeout_error -default_behaviors "all,-bye"
		-trace_logs -log_file "$WORK/$name.log" -trace_err -error_file "$WORK/$name.err"
		-trace_msg -message_file "$WORK/$name.msg" "$@")
	((VERBOSE)) && echo "  sipp ${args[*]}" >&2
	sipp "${args[@]}" >"$WORK/$name.out" 2>&1 &
	SIPP_PID=$!
	SIPP_PIDS+=("$SIPP_PID")
}

# sipp_wait PID: exit code of that sipp.
sipp_wait() {
	wait "$1"
}

# A UAS must listen before its client sends (bounded: 5 s).
wait_listening() {
	local port=$1 proto=${2:-u} i
	for ((i = 0; i < 50; i++)); do
		[[ -n "$(ss -H"$proto"ln "sport = :$port" 2>/dev/null)" ]] && return 0
		sleep 0.1
	done
	return 1
}

# check_pair NAME EXPECT_UAS EXPECT_UAC UAS_SLOT UAS_SCENARIO UAS_ARGS_ARRAY TARGET UAC_SCENARIO UAC_ARGS...
# Runs a sipp UAS and a sipp UAC; the UAC sends to TARGET: "uas" (directly) or a port
# (the proxy). The UAS args come as the name of an array, to keep spaces in values.
check_pair() {
	local name=$1 want_uas=$2 want_uac=$3 uas_slot=$4 uas_scenario=$5 uas_args_name=$6 target=$7
	shift 7
	local uac_scenario=$1
	shift
	local -n uas_args=$uas_args_name
	local proto=u
	[[ " ${uas_args[*]} " == *" -t t1 "* ]] && proto=t
	sipp_start "$name.uas" "$uas_slot" "$uas_scenario" "${uas_args[@]}"
	local uas=$SIPP_PID uas_port
	uas_port=$(slot_port "$uas_slot")
	if ! wait_listening "$uas_port" "$proto"; then
		kill "$uas" 2>/dev/null
		result "$name" 0 "sipp UAS did not listen on $uas_port"
		return
	fi
	[[ "$target" == uas ]] && target=$uas_port
	sipp_start "$name.uac" 1 "$uac_scenario" "$@" "127.0.0.1:$target"
	local uac=$SIPP_PID rc_uac rc_uas
	sipp_wait "$uac"
	rc_uac=$?
	sipp_wait "$uas"
	rc_uas=$?
	result "$name" $((rc_uas == want_uas && rc_uac == want_uac)) \
		"uas exit $rc_uas (want $want_uas), uac exit $rc_uac (want $want_uac), logs $WORK/$name.*"
}

# check_uac NAME EXPECT TARGET_PORT SCENARIO [args...]: one sipp client against a server.
check_uac() {
	local name=$1 want=$2 target=$3 scenario=$4
	shift 4
	sipp_start "$name" 1 "$scenario" "$@" "127.0.0.1:$target"
	local pid=$SIPP_PID rc
	sipp_wait "$pid"
	rc=$?
	result "$name" $((rc == want)) "exit $rc (want $want), logs $WORK/$name.*"
}

REG=(selftest/uac_register.xml -key domain sip.test -key expires 120 -key ua "Halcyra/1.0 (selftest)"
	-key extra "X-Test: 1" -key ct_params "")
uac_port=$(slot_port 1)
bob_port=$(slot_port 2)
MSG=(-key text "hello bob")

echo "== Kamailio config"
for defs in "" AUTH_FAIL_403 PROXY_AUTH NO_PRESENCE DEBUG; do
	args=(-c -f "$CFG" -A "SIP_PORT=$KPORT")
	[[ -n "$defs" ]] && args+=(-A "$defs")
	kamailio "${args[@]}" >"$WORK/cfgcheck.$defs.log" 2>&1
	rc=$?
	result "kamailio -c ${defs:-(no define)}" $((rc == 0)) "exit $rc, $WORK/cfgcheck.$defs.log"
done

echo "== Kamailio registrar and proxy on 127.0.0.1:$KPORT"
KW=$WORK/kamailio
KAMAILIO_DIRS+=("$KW")
if start_kamailio "$KW" "$KPORT" >/dev/null; then
	result "kamailio starts" 1 ""
	check_uac register_alice 0 "$KPORT" "${REG[@]}" -au alice -ap alicepw -key user alice \
		-key contact "127.0.0.1:$uac_port" -key unreg yes -key hold_ms 100
	check_uac register_alice_tcp 0 "$KPORT" "${REG[@]}" -t t1 -au alice -ap alicepw -key user alice \
		-key contact "127.0.0.1:$uac_port" -key unreg yes -key hold_ms 0
	check_uac wrong_password_401 0 "$KPORT" selftest/uac_register_reject.xml -au alice -ap bad \
		-key user alice -key domain sip.test -key expect 401
	check_uac unknown_user_401 0 "$KPORT" selftest/uac_register_reject.xml -au mallory -ap x \
		-key user mallory -key domain sip.test -key expect 401
	# The client must notice an answer it did not expect.
	check_uac wrong_password_not_403 1 "$KPORT" selftest/uac_register_reject.xml -au alice -ap bad \
		-key user alice -key domain sip.test -key expect 403

	# bob "is" the sipp in slot 2: his registration's Contact points there.
	check_uac register_bob 0 "$KPORT" "${REG[@]}" -au bob -ap bobpw -key user bob \
		-key contact "127.0.0.1:$bob_port" -key unreg no -key hold_ms 0

	CALLEE=(-key codecs "8 0" -key answer 200 -key bye_ms 0)
	check_pair call_via_proxy_caller_hangs_up 0 0 2 uas_invite_sdp.xml CALLEE "$KPORT" \
		selftest/uac_call.xml -key caller alice -key callee bob -key domain sip.test \
		-key offer "8 0 96 101" -key expect 200 -key hangup caller
	# The callee's port has to be free of the last run's socket before the next sipp binds.
	CALLEE_BYE=(-key codecs "8" -key answer 200 -key bye_ms 200)
	check_pair call_via_proxy_callee_hangs_up 0 0 2 uas_invite_sdp.xml CALLEE_BYE "$KPORT" \
		selftest/uac_call.xml -key caller alice -key callee bob -key domain sip.test \
		-key offer "8 0 96 101" -key expect 200 -key hangup callee
	BUSY=(-key codecs "8 0 96" -key answer 486 -key bye_ms 0)
	check_pair call_via_proxy_busy 0 0 2 uas_invite_sdp.xml BUSY "$KPORT" \
		selftest/uac_call.xml -key caller alice -key callee bob -key domain sip.test \
		-key offer "8 0 96 101" -key expect 486 -key hangup caller
	check_pair message_via_proxy 0 0 2 selftest/uas_message.xml MSG "$KPORT" \
		selftest/uac_message.xml -key caller alice -key callee bob -key domain sip.test \
		-key text "hello bob"
	check_uac publish_alice 0 "$KPORT" selftest/uac_publish.xml -key user alice \
		-key domain sip.test -key note "Out to lunch"
	check_uac subscribe_bob_to_alice 0 "$KPORT" selftest/uac_subscribe.xml -key watcher bob \
		-key target alice -key domain sip.test -key note "Out to lunch"
	check_uac subscribe_wrong_note_fails 1 "$KPORT" selftest/uac_subscribe.xml -key watcher carol \
		-key target alice -key domain sip.test -key note "In a meeting"
	# Kamailio answers 404; the client, expecting 200, fails.
	check_uac call_unknown_user_fails 1 "$KPORT" selftest/uac_call.xml -key caller alice \
		-key callee nobody -key domain sip.test -key offer "0" -key expect 200 -key hangup caller
else
	result "kamailio starts" 0 "see $KW/kamailio.log"
fi
stop_kamailio "$KW"

echo "== Kamailio with AUTH_FAIL_403 and PROXY_AUTH"
KW403=$WORK/kamailio403
KAMAILIO_DIRS+=("$KW403")
if start_kamailio "$KW403" "$KPORT" AUTH_FAIL_403 PROXY_AUTH >/dev/null; then
	result "kamailio AUTH_FAIL_403 PROXY_AUTH starts" 1 ""
	check_uac wrong_password_403 0 "$KPORT" selftest/uac_register_reject.xml -au alice -ap bad \
		-key user alice -key domain sip.test -key expect 403
	check_uac right_password_200 0 "$KPORT" "${REG[@]}" -au carol -ap carolpw -key user carol \
		-key contact "127.0.0.1:$uac_port" -key unreg yes -key hold_ms 0
	check_uac auth_name_differs 0 "$KPORT" "${REG[@]}" -au auth-dave -ap davepw -key user dave \
		-key contact "127.0.0.1:$uac_port" -key unreg yes -key hold_ms 0
	check_uac register_bob_again 0 "$KPORT" "${REG[@]}" -au bob -ap bobpw -key user bob \
		-key contact "127.0.0.1:$bob_port" -key unreg no -key hold_ms 0
	check_pair message_with_proxy_auth 0 0 2 selftest/uas_message.xml MSG "$KPORT" \
		selftest/uac_message.xml -au alice -ap alicepw -key caller alice -key callee bob \
		-key domain sip.test -key text "hello bob"
	# A wrong password on the 407 gets 403 as well; the client expecting 200 fails.
	check_uac message_wrong_password_fails 1 "$KPORT" selftest/uac_message.xml -au alice -ap bad \
		-key caller alice -key callee bob -key domain sip.test -key text "hello bob"
else
	result "kamailio AUTH_FAIL_403 PROXY_AUTH starts" 0 "see $KW403/kamailio.log"
fi
stop_kamailio "$KW403"

echo "== sipp registrar peers"
CHECK=(-key ua "Halcyra/1.0 (selftest)" -key expires 120 -key user alice -key password alicepw -key reply 200)
check_pair register_check_ok 0 0 2 uas_register_check.xml CHECK uas \
	"${REG[@]}" -au alice -ap alicepw -key user alice -key contact "127.0.0.1:$uac_port" \
	-key unreg yes -key hold_ms 100
# The Contact's expires parameter wins over the Expires header.
CHECK_300=(-key ua "Halcyra/1.0" -key expires 300 -key user alice -key password alicepw -key reply 200)
CT_EXP=(selftest/uac_register.xml -key domain sip.test -key expires 120 -key ua "Halcyra/1.0"
	-key extra "X-Test: 1" -key ct_params ";expires=300" -au alice -ap alicepw -key user alice
	-key contact "127.0.0.1:$uac_port" -key unreg yes -key hold_ms 0)
check_pair register_check_contact_expires 0 0 2 uas_register_check.xml CHECK_300 uas "${CT_EXP[@]}"
CHECK_120=(-key ua "Halcyra/1.0" -key expires 120 -key user alice -key password alicepw -key reply 200)
check_pair register_check_contact_expires_wins 1 1 2 uas_register_check.xml CHECK_120 uas "${CT_EXP[@]}"
CHECK_UA=(-key ua "Other/9" -key expires 120 -key user alice -key password alicepw -key reply 200)
check_pair register_check_wrong_ua 1 1 2 uas_register_check.xml CHECK_UA uas \
	"${REG[@]}" -au alice -ap alicepw -key user alice -key contact "127.0.0.1:$uac_port" \
	-key unreg yes -key hold_ms 0
CHECK_EXP=(-key ua "Halcyra/1.0 (selftest)" -key expires 300 -key user alice -key password alicepw -key reply 200)
check_pair register_check_wrong_expires 1 1 2 uas_register_check.xml CHECK_EXP uas \
	"${REG[@]}" -au alice -ap alicepw -key user alice -key contact "127.0.0.1:$uac_port" \
	-key unreg yes -key hold_ms 0
check_pair register_check_wrong_password 1 1 2 uas_register_check.xml CHECK uas \
	"${REG[@]}" -au alice -ap wrong -key user alice -key contact "127.0.0.1:$uac_port" \
	-key unreg yes -key hold_ms 0
CHECK_403=(-key ua "x" -key expires 1 -key user alice -key password alicepw -key reply 403)
check_pair register_check_reply_403 0 0 2 uas_register_check.xml CHECK_403 uas \
	selftest/uac_register_reject.xml -au alice -ap alicepw -key user alice -key domain sip.test \
	-key expect 403
CHECK_401=(-key ua "x" -key expires 1 -key user alice -key password alicepw -key reply 401)
check_pair register_check_reply_401 0 0 2 uas_register_check.xml CHECK_401 uas \
	selftest/uac_register_reject.xml -au alice -ap alicepw -key user alice -key domain sip.test \
	-key expect 401

ROUTE=(-key ruri "sip:sip.test" -key route none -key via_transport UDP)
check_pair register_route_none 0 0 2 uas_register_route.xml ROUTE uas \
	"${REG[@]}" -key user alice -key contact "127.0.0.1:$uac_port" -key unreg yes -key hold_ms 0
proxy_route="<sip:127.0.0.1:$(slot_port 2);lr>"
check_pair register_route_unwanted 1 1 2 uas_register_route.xml ROUTE uas \
	selftest/uac_register.xml -key domain sip.test -key expires 120 -key ua "Halcyra/1.0" \
	-key extra "Route: $proxy_route" -key ct_params "" -key user alice -key contact "127.0.0.1:$uac_port" \
	-key unreg yes -key hold_ms 0
ROUTE_SET=(-key ruri "sip:sip.test" -key route "$proxy_route" -key via_transport UDP)
check_pair register_route_present 0 0 2 uas_register_route.xml ROUTE_SET uas \
	selftest/uac_register.xml -key domain sip.test -key expires 120 -key ua "Halcyra/1.0" \
	-key extra "Route: $proxy_route" -key ct_params "" -key user alice -key contact "127.0.0.1:$uac_port" \
	-key unreg yes -key hold_ms 0
ROUTE_TCP_ON_UDP=(-key ruri "sip:sip.test" -key route none -key via_transport TCP)
ROUTE_TCP=(-t t1 -key ruri "sip:sip.test" -key route none -key via_transport TCP)
check_pair register_route_tcp 0 0 2 uas_register_route.xml ROUTE_TCP uas \
	"${REG[@]}" -t t1 -key user alice -key contact "127.0.0.1:$uac_port" -key unreg yes -key hold_ms 0
check_pair register_route_wrong_ruri 1 1 2 uas_register_route.xml ROUTE uas \
	selftest/uac_register.xml -key domain sip.example -key expires 120 -key ua "Halcyra/1.0" \
	-key extra "X-Test: 1" -key ct_params "" -key user alice -key contact "127.0.0.1:$uac_port" \
	-key unreg yes -key hold_ms 0
check_pair register_route_udp_wanted_tcp 1 1 2 uas_register_route.xml ROUTE_TCP_ON_UDP uas \
	"${REG[@]}" -key user alice -key contact "127.0.0.1:$uac_port" -key unreg yes -key hold_ms 0

echo "== sipp callee peer"
# Registration and call are two sipp calls (two Call-IDs): -m 2.
SDP=(-m 2 -key codecs "8 0" -key answer 200 -key bye_ms 0)
callee_port=$(slot_port 2)
sipp_start invite_sdp_register_and_call.uas 2 uas_invite_sdp.xml "${SDP[@]}"
uas=$SIPP_PID
if wait_listening "$callee_port"; then
	sipp_start invite_sdp_register_and_call.reg 1 "${REG[@]}" -key user alice \
		-key contact "127.0.0.1:$uac_port" -key unreg yes -key hold_ms 0 "127.0.0.1:$callee_port"
	sipp_wait "$SIPP_PID"
	rc_reg=$?
	sipp_start invite_sdp_register_and_call.call 1 selftest/uac_call.xml -key caller alice \
		-key callee bob -key domain "127.0.0.1:$callee_port" -key offer "8 0 96 101" -key expect 200 \
		-key hangup caller "127.0.0.1:$callee_port"
	sipp_wait "$SIPP_PID"
	rc_call=$?
	sipp_wait "$uas"
	rc_uas=$?
	result invite_sdp_register_and_call $((rc_reg == 0 && rc_call == 0 && rc_uas == 0)) \
		"register $rc_reg, call $rc_call, uas $rc_uas; logs $WORK/invite_sdp_register_and_call.*"
else
	kill "$uas" 2>/dev/null
	result invite_sdp_register_and_call 0 "sipp UAS did not listen"
fi
ORDER=(-key codecs "0 8" -key answer 200 -key bye_ms 0)
check_pair invite_sdp_wrong_order 1 1 2 uas_invite_sdp.xml ORDER uas \
	selftest/uac_call.xml -key caller alice -key callee bob -key domain 127.0.0.1 \
	-key offer "8 0 96 101" -key expect 200 -key hangup caller

echo "== sipp proxy/callee checking the INVITE's route set"
# sipp's uac_call sends no Route: "none" for both must pass, a wanted Route must fail it.
NO_ROUTES=(-key ruri "sip:bob@127.0.0.1" -key route1 none -key route2 none -key from_uri "sip:alice@127.0.0.1")
check_pair invite_route_none 0 0 2 uas_invite_route.xml NO_ROUTES uas \
	selftest/uac_call.xml -key caller alice -key callee bob -key domain 127.0.0.1 \
	-key offer "8 0 96 101" -key expect 486 -key hangup caller
WANTED_ROUTE=(-key ruri "sip:bob@127.0.0.1" -key route1 "<sip:127.0.0.1;lr>" -key route2 none
	-key from_uri "sip:alice@127.0.0.1")
check_pair invite_route_missing 1 1 2 uas_invite_route.xml WANTED_ROUTE uas \
	selftest/uac_call.xml -key caller alice -key callee bob -key domain 127.0.0.1 \
	-key offer "8 0 96 101" -key expect 486 -key hangup caller
OTHER_CALLER=(-key ruri "sip:bob@127.0.0.1" -key route1 none -key route2 none -key from_uri "sip:carol@127.0.0.1")
check_pair invite_route_wrong_from 1 1 2 uas_invite_route.xml OTHER_CALLER uas \
	selftest/uac_call.xml -key caller alice -key callee bob -key domain 127.0.0.1 \
	-key offer "8 0 96 101" -key expect 486 -key hangup caller

echo "== sipp party answering the phone's MESSAGE"
# The sender expects 200: a 404 must fail it, while the party itself ends well either way.
REPLY_200=(-key reply 200)
check_pair message_reply_200 0 0 2 uas_message_reply.xml REPLY_200 uas \
	selftest/uac_message.xml -key caller alice -key callee bob -key domain 127.0.0.1 -key text "hello bob"
REPLY_404=(-key reply 404)
check_pair message_reply_404 0 1 2 uas_message_reply.xml REPLY_404 uas \
	selftest/uac_message.xml -key caller alice -key callee bob -key domain 127.0.0.1 -key text "hello bob"

echo "$PASSED passed, $FAILED failed"
((FAILED == 0)) || printf '  failed: %s\n' "${FAILED_NAMES[@]}"
((FAILED == 0))
