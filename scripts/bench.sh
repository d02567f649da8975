#!/usr/bin/env bash
# Builds the benchmark programs (Google Benchmark, bench/) with the product into build/release and
# runs them: every one, or the one named with its options.
#
#   scripts/bench.sh                          all of them, each with its defaults
#   scripts/bench.sh PROGRAM [OPTIONS...]     one, e.g. vst3_process_bench --paced=0
#   scripts/bench.sh --list                   their names
#
# Figures are steadier on an idle machine with the program pinned to cores of its own (taskset).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"

bash "$root/scripts/install-deps.sh" --benchmarks
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

programs=()
for source in "$root"/bench/*.cpp; do
  programs+=("$(basename "$source" .cpp)")
done
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${programs[@]}"
  exit 0
fi

# The editor benchmark needs a display: a private Xvfb server when there is none.
run() {
  if [ "$1" = editor_idle_bench ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a "$build/bench/$1" "${@:2}"
  else
    "$build/bench/$1" "${@:2}"
  fi
}

if [ $# -gt 0 ]; then
  if [ ! -x "$build/bench/$1" ]; then
    echo "bench: no benchmark program '$1'; there are: ${programs[*]}" >&2
    exit 2
  fi
  run "$@"
  exit
fi
for program in "${programs[@]}"; do
  echo "== $program"
  run "$program"
done
