#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer, coverage) in build/fuzz and runs each for a bounded time on a seed
# corpus written from the tests' sample frames and files. Fails when a target
# crashes or breaks one of its checks; the input is then kept in
# build/fuzz/artifacts/. Without clang it says so and does nothing.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; the fuzz targets were not run"
  exit 0
fi

build=build/fuzz
targets=(fuzz_message_decoder fuzz_config_reader)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]}" fuzz_seeds

run="$build/run"
rm -rf "$run"
mkdir -p "$run/corpus" "$build/artifacts"
"$build/fuzz/fuzz_seeds" "$run/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
declare -A corpus=([fuzz_message_decoder]=decoder [fuzz_config_reader]=config)
pids=()
for target in "${targets[@]}"; do
  # New inputs go to a corpus of this run; the seeds stay as written.
  mkdir -p "$run/corpus/${corpus[$target]}"
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" \
    "$run/corpus/${corpus[$target]}" "$run/seeds/${corpus[$target]}" >"$run/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$target.log")
    echo "fuzz: $target ran ${runs:-?} inputs in ${seconds} s without a failure"
  else
    failed=1
    echo "fuzz: $target FAILED; its output:"
    tail -n 60 "$run/$target.log"
  fi
done
exit "$failed"
