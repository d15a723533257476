#!/bin/bash
# Counts the CRLF keep-alives a sipp run received, from its -trace_err file.
#
#   bash tests/integration/lib/count_keepalives.sh ERRFILE [-t]
#
# sipp logs each CRLF of a non-SIP datagram as its own 'non SIP message discarded: "\r\n"
# (2)' entry, so one "\r\n\r\n" keep-alive gives two entries a fraction of a millisecond
# apart. Entries closer than 50 ms are one keep-alive. Prints the count, or with -t the
# epoch time (seconds) of each keep-alive, one per line. A missing file counts 0.
file=${1:?usage: count_keepalives.sh ERRFILE [-t]}
mode=${2:-count}
[[ -f "$file" ]] || { [[ "$mode" == -t ]] || echo 0; exit 0; }
# The raw CR LF sits inside the quotes: flatten the file so one regexp sees an entry.
tr '\r\n' '~~' <"$file" |
	grep -ao '[0-9]\+\.[0-9]\+: non SIP message discarded: "~~" (2)' |
	cut -d: -f1 |
	awk -v mode="$mode" '
		{ if (n == 0 || $1 - last > 0.05) { n++; t[n] = $1 } last = $1 }
		END {
			if (mode == "-t") { for (i = 1; i <= n; i++) printf "%.6f\n", t[i] }
			else print n + 0
		}'
