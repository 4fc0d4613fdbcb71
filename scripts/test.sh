#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: installs the packages, builds
# the sanitizer build and runs ctest. Network tests need root (they run in
# network namespaces of their own); without root they are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The fuzz targets (clang, libFuzzer), a bounded run each; a crash fails.
# They run first so that ctest's summary closes the output.
bash scripts/fuzz.sh 30

build=build/sanitize
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Sanitize
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
# Leaks fail a test; what system libraries keep by design is listed in the
# suppression file.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
