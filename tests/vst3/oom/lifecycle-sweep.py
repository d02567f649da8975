#!/usr/bin/env python3
"""Takes an instance through an audio host's life, from dlopen to dlclose, while one of the process's
allocations (K) is refused (RefuseAllocations.c preloaded into corvel-lifecycle), for K over the
whole life in steps, and tells what the host got at each kind of point.

    lifecycle-sweep.py <build folder> [--step 100] [--points N | --per-step N] [--refuse 1] [--jobs 4]
                       [--from K] [--to K] [--blocks 4] [--audio-thread] [--logs <folder>]

The build folder holds the bundle, tests/vst3/oom/corvel-lifecycle and the refusing library. A
first run counts the allocations of each step without refusals, which give the range of K (--from
and --to take their place) and the results a host gets when nothing is refused. --points spreads
that many K inside the range instead of every step, --per-step that many inside each step that
allocates (a cheap guard of every kind of point); --refuse refuses that many allocations in a row
from K on (0: all). --audio-thread runs the blocks on a thread of the host's that lives on, as an
audio host's does. For every step the report counts the runs whose refusal fell in it by what the
host got: the steps whose results differ from the run without refusals, and the plug-in's lines.

Exit code 0 when no run crashed, hung or ended with a frame of our module on its stack, or ended
otherwise than at its end, and no run listed a damaged package (a shortage is no damaged package);
1 otherwise; 2 when the sweep could not start."""

import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import sys
import tempfile

from sweepcommon import OURS, classify, marks_of, ours_in_stack, run, spread, sweep_environment, sweep_paths

DAMAGED = "(damaged package)"


def results_of(err):
    """What the host got at each step: {step: text}."""
    return dict(re.findall(r"^step (.+?): (.*)$", err, re.M))


def plugin_lines(err):
    """The lines that are neither the host's nor the refusing library's, without their numbers."""
    lines = []
    for line in err.splitlines():
        if not line.strip() or line.startswith(("mark: ", "step ", "start: ", "cycle ", "refuse: ", "refuse-frame: ")):
            continue
        lines.append(re.sub(r"\d+", "N", line.strip())[:160])
    return lines


def step_of(marks, k):
    """The step during which allocation k was made: the last mark at or below it."""
    found = marks[0][0] if marks else "?"
    for step, count in marks:
        if count <= k:
            found = step
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--step", type=int, default=100)
    parser.add_argument("--points", type=int, default=0)
    parser.add_argument("--per-step", type=int, default=0)
    parser.add_argument("--refuse", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--from", dest="first", type=int)
    parser.add_argument("--to", dest="last", type=int)
    parser.add_argument("--blocks", type=int, default=4)
    parser.add_argument("--audio-thread", action="store_true")
    parser.add_argument("--logs")
    options = parser.parse_args()

    paths = sweep_paths(options.build, "corvel-lifecycle", "corvel_lifecycle", "lifecycle-sweep")
    if paths is None:
        return 2
    bundle, host, library = paths
    work = tempfile.mkdtemp(prefix="corvel-lifecycle-sweep-")
    try:
        command = [host, bundle, "--blocks", str(options.blocks)] + (["--audio-thread"] if options.audio_thread else [])
        return sweep(options, command, library, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def describe(code, err, reference):
    """(kind, where, detail, what the host got) of one run."""
    got = results_of(err)
    # A run cut short names the first step it did not reach.
    differing = []
    for step in reference:
        if step not in got:
            differing.append(f"nothing from {step} on")
            break
        if got[step] != reference[step]:
            differing.append(f"{step}: {got[step]}")
    lines = plugin_lines(err)
    kind, where, detail = classify(code, err)
    if kind == "ok" and DAMAGED in got.get("class", ""):
        kind, where, detail = "damaged package listed", "our module", "a shortage read as a damaged package"
    elif kind == "ok" and "end" not in dict(marks_of(err)):
        kind, where, detail = "no end", "unknown", "the run did not reach its end"
    elif kind != "ok" and where not in OURS and ours_in_stack(err):
        where += ", our module on the stack"
    return kind, where, detail, "; ".join(differing) or "as without refusals", lines


def sweep(options, command, library, work):
    counting = dict(sweep_environment(work), LD_PRELOAD=library)
    code, err = run(command, counting)
    marks = marks_of(err)
    reference = results_of(err)
    steps = [step for step, _ in marks]
    if code != 0 or "dlopen" not in steps or "end" not in steps or reference.get("createInstance") != "result 0":
        print("lifecycle-sweep: the counting run failed:\n" + err)
        return 2
    counts = dict(marks)
    first = options.first if options.first is not None else counts["dlopen"]
    last = options.last if options.last is not None else counts["end"]
    if options.per_step:
        points = []
        for (step, start), (_, end) in zip(marks, marks[1:]):
            # The module's own static initialisers run at the end of dlopen, after those of the
            # libraries it needs.
            if step == "dlopen":
                start = end - max((end - start) // 20, options.per_step)
            inside = list(range(max(start, first), min(end, last)))
            points += spread(inside, options.per_step)
    else:
        points = spread(list(range(first, last, options.step)), options.points)
    print("allocations: " + ", ".join(f"{step} {count}" for step, count in marks))
    print(f"K from {first} to {last} in {len(points)} points, {options.refuse or 'all'} refused from each")

    def one(k):
        run_env = dict(counting, CORVEL_REFUSE_FROM=str(k))
        if options.refuse > 0:
            run_env["CORVEL_REFUSE_COUNT"] = str(options.refuse)
        code, err = run(command, run_env)
        return k, code, err

    by_step = collections.defaultdict(collections.Counter)
    lines_by_step = collections.defaultdict(collections.Counter)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for k, code, err in pool.map(one, points):
            kind, where, detail, got, lines = describe(code, err, reference)
            step = step_of(marks_of(err) or marks, k)
            outcome = got if kind == "ok" else f"{kind} in {where} {detail}".rstrip()
            by_step[step][outcome] += 1
            for line in lines:
                lines_by_step[step][line] += 1
            bad = kind != "ok" and (where in OURS or "our module" in where)
            if kind != "ok":
                print(f"K={k} ({step}): {kind} in {where} {detail}".rstrip(), flush=True)
                failed += bad
                if options.logs:
                    os.makedirs(options.logs, exist_ok=True)
                    with open(os.path.join(options.logs, f"k{k}.log"), "w") as log:
                        log.write(f"exit code: {code}\n{err}")
    print()
    for step in steps:
        if step not in by_step:
            continue
        runs = sum(by_step[step].values())
        print(f"{step}: {runs} runs")
        for outcome, n in by_step[step].most_common():
            print(f"  {n} x {outcome}")
        for line, n in lines_by_step[step].most_common(6):
            print(f"    line ({n}): {line}")
    print(f"\n{len(points)} runs, {failed} ended in our module or with it on the stack")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
