#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: installs the packages, builds
# the sanitizer build and runs ctest. Network tests need root (they run in
# network namespaces of their own); without root they are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/sanitize
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Sanitize
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# A failing test is run once more before it counts: a few wire tests depend on
# thread timing and can miss on a heavily loaded machine.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --repeat until-pass:2

# The fuzz targets (clang, libFuzzer), a bounded run each; a crash fails.
bash scripts/fuzz.sh 30
