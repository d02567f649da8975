#!/usr/bin/env bash
# Builds and runs every test: all tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# concurrency suites (names ending in "Threads") again under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# Prints how long each phase took, so that CI's share of build and test time can be read off a log.
phase_start=$(date +%s)
phase_done() {
  local now; now=$(date +%s)
  echo "ci-phase: $1 $((now - phase_start)) s"
  phase_start=$now
}

bash "$root/scripts/install-deps.sh" --tests
phase_done "dependencies"

# No module includes one above its layer (DESIGN.md, Layout); checked before anything is built.
python3 "$root/scripts/check-layers.py" "$root"
phase_done "layers"

cmake -S "$root" -B "$root/build/asan" -G Ninja -DCORVEL_SANITIZER=address -DCORVEL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The configuration wrote the unity batches: none may hold two sources that define one file-scope
# name, which GCC sometimes accepts and clang (the fuzz preset) refuses. Far cheaper than a clang build.
python3 "$root/scripts/check-unity-names.py" "$root/build/asan"
phase_done "unity-names"
cmake --build "$root/build/asan" -j "$jobs"
phase_done "asan-build"
# __tls_get_addr is not intercepted: GCC 12's runtime mistakes a dynamic TLS block that starts 16
# bytes into a page for an old glibc's and LeakSanitizer's exit-time tracer crashes on the range it
# makes up ("Tracer caught signal 11"), every time the same heap layout recurs. Nothing is run
# twice: a failure fails the run the first time it shows.
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600)
phase_done "asan-tests"

# Only the test programs that hold a concurrency suite are built under ThreadSanitizer (the tsan
# configuration leaves the others out of corvel_test_programs).
if grep -rqE 'TEST(_F)?\([A-Za-z0-9_]*Threads,' --include='*Test.cpp' --include='*Tests.cpp' "$root/tests"; then
  cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCORVEL_SANITIZER=thread -DCORVEL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build/tsan" -j "$jobs" --target corvel_test_programs
  phase_done "tsan-build"
  (cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" --timeout 600 -R 'Threads\.')
  phase_done "tsan-tests"
fi
