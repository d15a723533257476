# Reads a sipp message trace (-trace_msg): every message with the time sipp sent or read it
# ("----- 2026-12-13 22:27:21.404214" above each one).
#
#   mode=answer  one line per call, in the order of the calls: milliseconds from the INVITE's
#                first copy leaving sipp to the first 200 for it arriving
#   mode=many    one line: calls offered, INVITEs answered 200, BYEs answered 200, and the
#                largest number of calls up at once (from the 200 to the INVITE to the BYE)
#
# Times of day only: a run must not cross midnight.

{ sub(/\r$/, "") }
/^-+ [0-9]+-[0-9]+-[0-9]+ [0-9:.]+$/ {
	split($3, clock, ":")
	stamp = clock[1] * 3600 + clock[2] * 60 + clock[3]
	state = "head"
	next
}
state == "head" { incoming = ($0 ~ /received/); state = "start"; next }
state == "start" && /^[[:space:]]*$/ { next }
state == "start" { first = $0; sub(/^[[:space:]]+/, "", first); callId = ""; method = ""; state = "headers"; next }
state == "headers" && /^[[:space:]]*Call-I[Dd]:/ { callId = $2; next }
state == "headers" && /^[[:space:]]*CSeq:/ { method = $3; next }
state == "headers" && /^[[:space:]]*$/ { finish(); state = "body"; next }

function finish(    response) {
	if (callId == "")
		return
	response = first ~ /^SIP\/2\.0 /
	if (!incoming && !response && method == "INVITE" && first ~ /^INVITE / && !(callId in sent)) {
		sent[callId] = stamp
		order[++calls] = callId
	}
	if (incoming && first ~ /^SIP\/2\.0 200/ && method == "INVITE" && (callId in sent) && !(callId in answered)) {
		answered[callId] = stamp
		events[++eventCount] = stamp " 1"
	}
	if (!incoming && !response && method == "BYE" && !(callId in byeSent) && (callId in answered)) {
		byeSent[callId] = stamp
		events[++eventCount] = stamp " -1"
	}
	if (incoming && first ~ /^SIP\/2\.0 200/ && method == "BYE")
		byeAnswered[callId] = 1
}

END {
	if (state == "headers")
		finish()
	if (mode == "answer") {
		for (i = 1; i <= calls; i++)
			if (order[i] in answered)
				printf "%.3f\n", (answered[order[i]] - sent[order[i]]) * 1000
		exit
	}
	up = 0
	peak = 0
	# Insertion sort by time: a few dozen events.
	for (i = 2; i <= eventCount; i++) {
		item = events[i]
		split(item, parts, " ")
		for (j = i - 1; j >= 1; j--) {
			split(events[j], other, " ")
			if (other[1] + 0 <= parts[1] + 0)
				break
			events[j + 1] = events[j]
		}
		events[j + 1] = item
	}
	for (i = 1; i <= eventCount; i++) {
		split(events[i], parts, " ")
		up += parts[2]
		if (up > peak)
			peak = up
	}
	ok = 0
	for (id in answered)
		ok++
	byes = 0
	for (id in byeAnswered)
		byes++
	printf "%d %d %d %d\n", calls, ok, byes, peak
}
