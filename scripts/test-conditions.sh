#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) as a user's machine may run it: with every core kept busy
# by another program, under a given transparent huge pages setting, or both, so that a change can be
# checked against the machines users have rather than an idle developer's one.
#
#   scripts/test-conditions.sh [--busy] [--large-pages always|madvise|never]
#
# --busy         one busy loop per core (nproc) at normal priority for the whole run
# --large-pages  sets /sys/kernel/mm/transparent_hugepage/enabled for the run (root only) and puts
#                back the machine's own setting when the run ends, however it ends
# Prints the conditions and the load at the start and at the end; the exit code is test.sh's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
busy=0
pages=""
while [ $# -gt 0 ]; do
  case "$1" in
    --busy) busy=1; shift ;;
    --large-pages)
      pages=${2:-}
      case "$pages" in always | madvise | never) ;; *) echo "$0: --large-pages takes always, madvise or never" >&2; exit 2 ;; esac
      shift 2 ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "$0: unknown option $1 (see $0 --help)" >&2; exit 2 ;;
  esac
done

setting=/sys/kernel/mm/transparent_hugepage/enabled
previous=""
loops=()
restore() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$previous" ]; then
    echo "$previous" >"$setting" && echo "test-conditions: large pages back to $previous"
  fi
}
trap restore EXIT
trap 'exit 130' INT TERM

if [ -n "$pages" ]; then
  if [ ! -w "$setting" ]; then
    echo "$0: cannot set $setting (run as root on a machine whose kernel lets it be set)" >&2
    exit 1
  fi
  previous=$(sed -n 's/.*\[\(.*\)\].*/\1/p' "$setting")
  echo "$pages" >"$setting"
fi
if [ "$busy" = 1 ]; then
  for ((core = 0; core < $(nproc); ++core)); do
    # A shell loop that never sleeps: as much CPU as a build or a second host takes from the tests.
    bash -c 'while :; do :; done' &
    loops+=($!)
  done
fi

echo "test-conditions: large pages $(cat "$setting" 2>/dev/null || echo unknown), ${#loops[@]} busy loops," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
bash "$root/scripts/test.sh" || status=$?
echo "test-conditions: test.sh exited $status, load $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
