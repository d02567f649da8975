#!/usr/bin/env python3
"""Ends an editor's opening in the ways a process may end while it sets up the memory it shares with
the X server, and counts the System V segments the ended runs left on the machine, by their creators'
process ids (segments of other processes do not count).

    segment-sweep.py <build folder> [--kills N] [--points N] [--jobs 4] [--seed S] [--logs <folder>]

Each run is corvel-editor-reopen (it opens, closes and opens again an editor) with the refusing
library and the segment marks (SegmentMarks.c) preloaded, on each way the memory may take: a memory
descriptor passed over a local connection; a System V segment, where the system makes no descriptors;
a System V segment the server refuses, over TCP, where it cannot tell who made it. On each way:
  - a run held as it asks the server to attach the memory, and killed there;
  - a run refusing the first allocation after the memory was made, and one refusing every one after
    the attach was asked: the connection breaks and Xlib ends the process, or another end comes;
  - --points runs refusing one allocation each, spread over the first open;
  - --kills runs killed at random moments from the first open on (--seed picks the moments).
A run first counts the allocations up to each mark and checks that each way takes the memory it
should. The runs share an Xvfb server of their own; --logs keeps the standard error of the runs that
left a segment or hung. Exit code 0 when no run left a segment, 1 otherwise (the segments found are
removed), 2 when the sweep could not start, 77 without Xvfb."""

import argparse
import collections
import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

from sweepcommon import HANG_LIMIT_S, marks_of, spread, sweep_environment, sweep_paths, under_xvfb

# The state bit of a segment marked for removal (SHM_DEST): the system removes it with its last
# attachment. One without it stays until the machine restarts.
MARKED = 0o1000


def segments():
    """The System V segments of the machine: [(id, creator's process id, mode)]."""
    with open("/proc/sysvipc/shm") as listing:
        next(listing)
        rows = [line.split() for line in listing]
    return [(int(row[1]), int(row[4]), int(row[2], 8)) for row in rows if len(row) > 6]


def remove_segments(found):
    for segment, _, _ in found:
        subprocess.run(["ipcrm", "-m", str(segment)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_watched(command, env, kill_at_mark=None, kill_after_open=None):
    """Runs command to its end, or kills it (SIGKILL) as soon as a line "mark: <kill_at_mark> ..."
    comes, or kill_after_open seconds after its "mark: open 1". Returns (process id, exit code or
    None for a hang, standard error, seconds from "open 1" to the end or None)."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               errors="replace")
    hung = threading.Event()

    def end_hang():
        # SIGQUIT first, so that the refusing library writes where the run stood.
        hung.set()
        process.send_signal(signal.SIGQUIT)
        timers.append(threading.Timer(10, process.kill))
        timers[-1].start()

    timers = [threading.Timer(HANG_LIMIT_S, end_hang)]
    timers[0].start()
    lines = []
    opened = None
    for line in process.stderr:
        lines.append(line)
        if line.startswith("mark: open 1 "):
            opened = time.monotonic()
            if kill_after_open is not None:
                timers.append(threading.Timer(kill_after_open, process.kill))
                timers[-1].start()
        if kill_at_mark and line.startswith(f"mark: {kill_at_mark} "):
            process.kill()
    code = process.wait()
    took = time.monotonic() - opened if opened is not None else None
    for timer in timers:
        timer.cancel()
    return process.pid, None if hung.is_set() else code, "".join(lines), took


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--kills", type=int, default=40)
    parser.add_argument("--points", type=int, default=20)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--logs")
    options = parser.parse_args()

    paths = sweep_paths(options.build, "corvel-editor-reopen", "corvel_editor_reopen", "segment-sweep")
    if paths is None:
        return 2
    bundle, driver, refusing = paths
    marking = os.path.join(os.path.dirname(refusing), "libsegment-marks.so")
    if not os.path.exists(marking):
        print(f"segment-sweep: {marking} is missing (build the target corvel_segment_marks)")
        return 2
    if shutil.which("ipcrm") is None or not os.path.exists("/proc/sysvipc/shm"):
        print("segment-sweep: the system lists no System V segments (/proc/sysvipc/shm, ipcrm)")
        return 2
    return under_xvfb("segment-sweep", lambda display, server, work: sweep(
        options, bundle, driver, dict(sweep_environment(work), LD_PRELOAD=f"{refusing} {marking}"), display, server),
        listen_tcp=True)


def sweep(options, bundle, driver, env, display, server):
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    chance = random.Random(seed)
    # (name, the environment, the mark the memory is made with)
    ways = [("descriptor", dict(env, DISPLAY=display), "descriptor"),
            ("System V segment", dict(env, DISPLAY=display, CORVEL_NO_MEMFD="1"), "segment"),
            ("System V segment refused over TCP", dict(env, DISPLAY="127.0.0.1" + display), "segment")]
    command = [driver, bundle]
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        jobs = []
        for (name, way_env, made), (_, code, err, took) in zip(ways, pool.map(
                lambda way: run_watched(command, way[1]), ways)):
            marks = dict(reversed(marks_of(err)))  # the first of each
            other = "segment" if made == "descriptor" else "descriptor"
            if code != 0 or took is None or "open 2" not in marks or made not in marks or "attach" not in marks \
                    or other in marks:
                print(f"segment-sweep: the counting run of the {name} way failed or took another way (exit {code}):\n"
                      + err)
                return 2
            print(f"{name}: allocations " + ", ".join(f"{step} {count}"
                                                      for step, count in sorted(marks.items(), key=lambda m: m[1])))
            jobs.append((name, "held at the attach", dict(way_env, CORVEL_HOLD_AT_ATTACH="1"), {"kill_at_mark": "attach"}))
            # Armed far off, so that the refusing library writes where a run that hangs stood; the
            # mark brings the refusals in.
            for step, count, told in ((made, "1", "one allocation"), ("attach", "0", "every allocation")):
                jobs.append((name, f"{told} refused after the {step}", dict(way_env, CORVEL_REFUSE_FROM=str(1 << 62),
                                                                             CORVEL_REFUSE_AFTER=step,
                                                                             CORVEL_REFUSE_COUNT=count), {}))
            points = spread(list(range(marks["open 1"], marks["open 2"])), options.points) if options.points else []
            for k in points:
                jobs.append((name, "one allocation refused",
                             dict(way_env, CORVEL_REFUSE_FROM=str(k), CORVEL_REFUSE_COUNT="1"), {}))
            for _ in range(options.kills):
                jobs.append((name, "killed at random", way_env, {"kill_after_open": chance.uniform(0, took)}))
        print(f"{len(jobs)} runs; random moments of seed {seed}")

        def one(job):
            name, kind, run_env, how = job
            pid, code, err, _ = run_watched(command, run_env, **how)
            # A marked segment goes with its last attachment, the server's included; one left
            # unmarked stays for good.
            left = [s for s in segments() if s[1] == pid and not s[2] & MARKED]
            return name, kind, pid, code, err, left

        outcomes = collections.defaultdict(collections.Counter)
        pids = set()
        left_total = 0
        for name, kind, pid, code, err, left in pool.map(one, jobs):
            pids.add(pid)
            ended = "hung" if code is None else "killed" if code == -signal.SIGKILL else f"exit {code}"
            outcomes[(name, kind)][ended] += 1
            if options.logs and (left or code is None):
                os.makedirs(options.logs, exist_ok=True)
                with open(os.path.join(options.logs, f"{pid}.log"), "w") as log:
                    log.write(f"{name}, {kind}: {ended}\n{err}")
            if left:
                left_total += len(left)
                print(f"{name}, {kind}: process {pid} ({ended}) left segment(s) "
                      + ", ".join(f"{s[0]} of {s[2] & 0o777:o}" for s in left), flush=True)
                remove_segments(left)
    # Once the server is gone too, no segment of the runs may be there at all, marked or not.
    server.kill()
    server.wait()
    after = [s for s in segments() if s[1] in pids]
    remove_segments(after)
    print()
    for (name, kind), counts in outcomes.items():
        print(f"{name}, {kind}: {sum(counts.values())} runs (" + ", ".join(
            f"{n} {ended}" for ended, n in sorted(counts.items())) + ")")
    print(f"segments left: {left_total} unmarked as their runs ended, {len(after)} once the server was gone")
    return 1 if left_total or after else 0


if __name__ == "__main__":
    sys.exit(main())
