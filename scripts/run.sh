#!/usr/bin/env bash
# Installs what is missing, builds Halcyra and starts it. Arguments are passed to Halcyra, so
# "scripts/run.sh /exit" ends a running instance. Without a display the phone runs offscreen and
# is driven by starting it again with a command. HALCYRA_BUILD_DIR chooses the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${HALCYRA_BUILD_DIR:-build}"
scripts/deps.sh run
# A folder configured before keeps its choices. A new one builds the phone alone: the tests need
# packages of their own (scripts/deps.sh test).
configure=()
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_BUILD_TESTS=OFF)
fi
cmake -S . -B "$build_dir" "${configure[@]}" >/dev/null
cmake --build "$build_dir" --target halcyra
exec "$build_dir/halcyra" "$@"
