#!/usr/bin/env bash
# Renders two instances of the built bundle at the same time in one process, RUNS times over, each
# run under its own address-space limit (ulimit -v) between LOW and HIGH megabytes, where some of
# the instances' allocations fail; counts the runs that a signal ended. The release build of
# test_vst3 (build/release) is the process: its TwoInstancesOfTheBundle.RenderAtOnceInOneProcess.
#
#   scripts/stress-two-instances.sh [RUNS [LOW HIGH]]      defaults: 1000 runs, 600 to 660 MB
#
# Each run that crashed keeps its output in build/release/stress-two-instances/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
runs=${1:-1000}
low=${2:-600}
high=${3:-660}

bash "$root/scripts/install-deps.sh" --tests
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target test_vst3

out="$build/stress-two-instances"
rm -rf "$out"
mkdir -p "$out"
crashes=0
declare -A codes=()
declare -A outcomes=()
for ((run = 1; run <= runs; ++run)); do
  limit=$((low + RANDOM % (high - low + 1)))
  set +e
  (
    ulimit -v $((limit * 1024))
    exec "$build/tests/test_vst3" --gtest_filter=TwoInstancesOfTheBundle.RenderAtOnceInOneProcess
  ) >"$out/run.log" 2>&1
  code=$?
  set -e
  codes[$code]=$((${codes[$code]:-0} + 1))
  outcome=$(grep -o 'two instances: -\?[0-9]* rendered' "$out/run.log" || echo "two instances: no outcome")
  outcomes[$outcome]=$((${outcomes[$outcome]:-0} + 1))
  if ((code >= 128)); then
    crashes=$((crashes + 1))
    mv "$out/run.log" "$out/crash-$run-${limit}MB-code$code.log"
  fi
done
rm -f "$out/run.log"
for code in "${!codes[@]}"; do
  echo "exit code $code: ${codes[$code]} runs"
done
for outcome in "${!outcomes[@]}"; do
  echo "$outcome: ${outcomes[$outcome]} runs (-1: the module or a thread was refused)"
done
echo "$runs runs under ${low}-${high} MB: $crashes crashed"
((crashes == 0))
