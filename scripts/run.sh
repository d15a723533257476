#!/usr/bin/env bash
# Installs what is missing, builds Halcyra and starts it. Arguments are passed to Halcyra.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target halcyra
exec build/halcyra "$@"
