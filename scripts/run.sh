#!/usr/bin/env bash
# Sets up a fresh machine and runs the tool. The window is not built yet:
# this builds everything and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

echo "The QVR Configuration Tool's window is not built yet; the libraries, tests and benchmarks are in $build."
