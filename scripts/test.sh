#!/usr/bin/env bash
# Builds and runs every test: all tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# concurrency suites (names ending in "Threads") again under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build/asan" -G Ninja -DCORVEL_SANITIZER=address -DCORVEL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/asan" -j "$jobs"
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600)

# Only the test programs that hold a concurrency suite are built under ThreadSanitizer.
mapfile -t tsan_targets < <(cd "$root/tests" && grep -rlE 'TEST(_F)?\([A-Za-z0-9_]*Threads,' --include='*Test.cpp' --include='*Tests.cpp' . \
  | xargs -r -n1 dirname | sort -u | sed -e 's|^\./||' -e 's|/|_|g' | tr '[:upper:]' '[:lower:]' | sed -e 's|^|test_|')
if [ ${#tsan_targets[@]} -gt 0 ]; then
  cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCORVEL_SANITIZER=thread -DCORVEL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build/tsan" -j "$jobs" --target "${tsan_targets[@]}"
  (cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" --timeout 600 -R 'Threads\.')
fi
