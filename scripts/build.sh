#!/usr/bin/env bash
# Builds the product into build/release: the plug-in bundle and the command-line tools, without the
# tests (scripts/test.sh) and the benchmarks (scripts/bench.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVEL_BUILD_TESTS=OFF -DCORVEL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)"
