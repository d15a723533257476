#!/usr/bin/env bash
# Long fuzzing runs that keep what they learn. Builds the libFuzzer harnesses (build-fuzz, clang-14),
# then runs each fuzzer (or only the named ones) for SECONDS on its corpus folder
# tests/fuzz/corpus/<name>. Afterwards the corpus is minimised back into that folder: the named
# seed files stay, and of the inputs the runs added (named by their SHA-1) only those that reach
# code the rest does not are kept. Every crash, time-out, out-of-memory and leak input is copied to
# tests/fuzz/regressions/<name>/ and printed; scripts/test.sh runs those inputs on every test run.
#
# Usage: scripts/fuzz.sh [-t SECONDS] [fuzzer...]
#   -t SECONDS  time per fuzzer (default 600)
# Environment: FUZZ_JOBS (build jobs, default nproc), FUZZ_TIMEOUT (seconds one input may take,
# default 10). Exits with 1 when any fuzzer left a crash input, after running them all.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "Usage: scripts/fuzz.sh [-t SECONDS] [fuzzer...]"
    echo "  -t SECONDS  time per fuzzer (default 600); fuzzers are named as in tests/fuzz (fuzz_ini or ini)"
}

seconds=600
while getopts "t:h" option; do
    case $option in
    t) seconds=$OPTARG ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "fuzz.sh: -t takes a whole number of seconds above 0" >&2
    exit 2
fi
per_input=${FUZZ_TIMEOUT:-10}
jobs=${FUZZ_JOBS:-$(nproc)}

scripts/deps.sh test
echo "== build"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DHALCYRA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"

fuzzers=()
if [ $# -eq 0 ]; then
    for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
        [ -f "$fuzzer" ] && [ -x "$fuzzer" ] && fuzzers+=("$(basename "$fuzzer")")
    done
else
    for name in "$@"; do
        name=$(basename "$name")
        [[ $name == fuzz_* ]] || name=fuzz_$name
        if ! [ -x "build-fuzz/tests/fuzz/$name" ]; then
            echo "fuzz.sh: no fuzzer named $name (see tests/fuzz/fuzz_*.cpp)" >&2
            exit 2
        fi
        fuzzers+=("$name")
    done
fi

# Shows an input as text when it is printable, else as a hex dump; long inputs are cut.
show_input() {
    local file=$1 limit=4096
    local size
    size=$(stat -c %s "$file")
    echo "   $size bytes:"
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$file"; then
        head -c "$limit" "$file" | od -A x -t x1z -v | sed 's/^/   /'
    else
        head -c "$limit" "$file" | sed 's/^/   | /'
        echo
    fi
    [ "$size" -le "$limit" ] || echo "   ... (first $limit bytes shown)"
}

sha1_name='^[0-9a-f]{40}$'
found=0
for name in "${fuzzers[@]}"; do
    fuzzer=build-fuzz/tests/fuzz/$name
    corpus=tests/fuzz/corpus/$name
    regressions=tests/fuzz/regressions/$name
    mkdir -p "$corpus"
    scratch=$(mktemp -d)
    mkdir "$scratch/new" "$scratch/artifacts" "$scratch/kept" "$scratch/pool"

    echo "== $name: ${seconds}s"
    # New inputs go to the first folder; the corpus folder is read as it is. Forked runs go on
    # after a crash, so one run can find several faults; each leaves its input as an artifact.
    status=0
    "$fuzzer" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -timeout="$per_input" -artifact_prefix="$scratch/artifacts/" \
        "$scratch/new" "$corpus" >"$scratch/log" 2>&1 || status=$?
    tail -n 3 "$scratch/log"

    # Minimise: the seeds come first and stay; earlier and new finds are added only for what
    # they reach beyond them.
    find "$corpus" -maxdepth 1 -type f -printf '%f\n' | while read -r file; do
        if [[ $file =~ $sha1_name ]]; then
            cp "$corpus/$file" "$scratch/pool/"
        else
            cp "$corpus/$file" "$scratch/kept/"
        fi
    done
    find "$scratch/new" -maxdepth 1 -type f -exec cp {} "$scratch/pool/" \;
    before=$(find "$corpus" -maxdepth 1 -type f | wc -l)
    if "$fuzzer" -merge=1 -timeout="$per_input" "$scratch/kept" "$scratch/pool" >"$scratch/merge.log" 2>&1; then
        find "$corpus" -maxdepth 1 -type f -regextype posix-extended -regex ".*/[0-9a-f]{40}" -delete
        find "$scratch/kept" -maxdepth 1 -type f -regextype posix-extended -regex ".*/[0-9a-f]{40}" \
            -exec cp {} "$corpus/" \;
        after=$(find "$corpus" -maxdepth 1 -type f | wc -l)
        echo "   corpus: $before -> $after files, $(du -sb "$corpus" | cut -f1) bytes"
    else
        echo "   merge failed; corpus left as it was:"
        tail -n 20 "$scratch/merge.log"
    fi
    if [ "$(du -sb "$corpus" | cut -f1)" -gt $((2 * 1024 * 1024)) ]; then
        echo "   warning: the corpus exceeds 2 MB; lower -max_len or drop large seeds"
    fi

    # Every fault input, whatever stopped the run.
    for artifact in "$scratch"/artifacts/{crash,timeout,oom,leak}-*; do
        [ -f "$artifact" ] || continue
        mkdir -p "$regressions"
        cp "$artifact" "$regressions/"
        found=1
        echo "-- $name: $(basename "$artifact") (kept in $regressions)"
        show_input "$artifact"
    done
    if [ "$status" -ne 0 ] && ! compgen -G "$scratch/artifacts/*" >/dev/null; then
        echo "-- $name ended with status $status and left no input:"
        tail -n 30 "$scratch/log"
        found=1
    fi
    rm -rf "$scratch"
done

if [ "$found" -ne 0 ]; then
    echo "Faults found: their inputs are under tests/fuzz/regressions/."
    exit 1
fi
echo "No faults found."
