#!/usr/bin/env bash
# Builds the benchmarks in Release mode and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh test
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALCYRA_BUILD_BENCH=ON \
      -DHALCYRA_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench
for bench in build-bench/bench/bench_*; do
    "$bench" "$@"
done
