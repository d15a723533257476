#!/bin/bash
# Free loopback ports for test peers.
#
#   source tests/integration/lib/ports.sh; p=$(free_port 25000 [count])
#   bash tests/integration/lib/ports.sh free_port 25000 [count]
#
# Prints the first port >= <from> such that <count> consecutive ports (default 1) have
# neither a UDP nor a TCP socket bound. Exit 1 when none is left below 65000.
# This is a check, not a reservation: a parallel test may take the port first, so the
# caller still has to treat "address in use" as "pick again" (kamailio.sh does).

port_is_free() {
	local port=$1
	[[ -z "$(ss -Htuan "sport = :$port" 2>/dev/null)" ]]
}

free_port() {
	local from=${1:?usage: free_port <from> [count]} count=${2:-1}
	local port=$from i
	while ((port + count - 1 < 65000)); do
		for ((i = 0; i < count; i++)); do
			port_is_free $((port + i)) || break
		done
		if ((i == count)); then
			echo "$port"
			return 0
		fi
		port=$((port + i + 1))
	done
	echo "free_port: no free port from $from" >&2
	return 1
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
	cmd=${1:-}
	shift || true
	case "$cmd" in
	free_port) free_port "$@" ;;
	*)
		echo "usage: $0 free_port <from> [count]" >&2
		exit 2
		;;
	esac
fi
