#!/usr/bin/env bash
# Measures what CI costs on a small machine: runs .ci/run in a fresh clone of HEAD restricted to two
# cores, first with an empty compiler cache (cold), then in a second fresh clone in another folder
# with the cache the first run filled (warm, as CI finds it after earlier builds on the machine).
#
#   scripts/measure-ci.sh [--cores LIST] [--cold-only | --warm-only] [--keep]
#
# --cores   CPU list for taskset (default 0,1: two cores, and nproc then reports 2)
# --warm-only  reuses the cache of an earlier cold run of this script (kept with --keep)
# Prints the wall time of each run and of its phases (sanitizer builds and test runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=0,1
runs=(cold warm)
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --cold-only) runs=(cold); shift ;;
    --warm-only) runs=(warm); shift ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--cores LIST] [--cold-only | --warm-only] [--keep]" >&2; exit 2 ;;
  esac
done

# Dependencies are installed once beforehand, so that the figures are the build's and the tests'.
bash "$root/scripts/install-deps.sh"

work=${CORVEL_MEASURE_DIR:-${TMPDIR:-/tmp}/corvel-measure}
cache="$work/ccache"
mkdir -p "$work"
if [ "${runs[0]}" = cold ]; then
  rm -rf "$cache"
fi
mkdir -p "$cache"

summary=()
for run in "${runs[@]}"; do
  clone="$work/clone-$run-$$"
  rm -rf "$clone"
  git clone -q --no-hardlinks "$root" "$clone"
  git -C "$clone" checkout -q "$(git -C "$root" rev-parse HEAD)"
  log="$work/$run.log"
  echo "measure-ci: $run run in $clone (cores $cores), log $log"
  start=$(date +%s)
  status=0
  (cd "$clone" && CCACHE_DIR="$cache" CI=true taskset -c "$cores" bash .ci/run) >"$log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))
  phases=$(grep -E '^ci-phase:' "$log" | sed -e 's/^ci-phase: /  /' || true)
  summary+=("$run: $((elapsed / 60)) min $((elapsed % 60)) s, exit $status")
  [ -n "$phases" ] && summary+=("$phases")
  if [ $status -ne 0 ]; then
    echo "measure-ci: the $run run failed; last lines of its log:" >&2
    tail -n 30 "$log" >&2
  fi
  [ $keep -eq 1 ] || rm -rf "$clone"
done

echo "measure-ci: .ci/run on cores $cores ($(taskset -c "$cores" nproc) reported by nproc)"
printf '%s\n' "${summary[@]}"
