#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the layering and format
# checks, all tests, the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and each fuzzer briefly. FUZZ_SECONDS sets the time per fuzzer (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test
jobs=$(nproc)

echo "== layering"
scripts/layering.sh

echo "== format"
git ls-files '*.h' '*.cpp' | xargs clang-format-14 --dry-run --Werror

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_WERROR=ON \
      -DHALCYRA_BUILD_TESTS=ON -DHALCYRA_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
# No retries: a test that fails now and then is a fault to find, not to hide.
ctest --test-dir build --output-on-failure --timeout 300 -j "$jobs"

echo "== sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALCYRA_WERROR=ON \
      -DHALCYRA_SANITIZE=ON -DHALCYRA_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    ctest --test-dir build-asan --output-on-failure --timeout 600 -j "$jobs" -L unit

echo "== fuzzers"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DHALCYRA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    scratch=$(mktemp -d)
    echo "-- $name"
    "$fuzzer" -max_total_time="${FUZZ_SECONDS:-20}" -artifact_prefix=build-fuzz/ "$scratch" \
        "tests/fuzz/corpus/$name" 2>&1 | tail -n 3
    rm -rf "$scratch"
    # Inputs that once failed (kept by scripts/fuzz.sh), each run once: a fixed fault stays fixed.
    regressions=(tests/fuzz/regressions/"$name"/*)
    if [ -f "${regressions[0]}" ]; then
        if ! output=$("$fuzzer" -timeout=25 "${regressions[@]}" 2>&1); then
            echo "$output" | tail -n 40
            echo "$name fails on a kept regression input" >&2
            exit 1
        fi
        echo "   ${#regressions[@]} regression inputs pass"
    fi
done
echo "All checks passed."
