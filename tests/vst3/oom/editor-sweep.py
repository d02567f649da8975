#!/usr/bin/env python3
"""Opens, closes and opens again the editor of an instance with a skin state while the process's
allocations K .. K+W-1 are refused (RefuseAllocations.c preloaded into corvel-editor-reopen), for K
over the first open in steps, and counts how the runs ended, by the library they ended in.

    editor-sweep.py <build folder> [--modes 1,200,all] [--step 250] [--points N] [--jobs 4]
                    [--from K] [--to K] [--logs <folder>]

The build folder holds the bundle, tests/vst3/oom/corvel-editor-reopen and the refusing library. A
first run without refusals saves the instance's state with its skin state; a second counts the
allocations up to the first open and after it, which give the range of K (--from and --to take
their place). --points spreads that many K inside the range instead of every step. The runs share an
Xvfb server of their own. Exit code 0 when no run crashed, hung or exited in our module, in
libxerces-c or in an unknown place, and none left skins refused for the rest of its process; 1
otherwise; 2 when the sweep could not start, 77 without
Xvfb."""

import argparse
import collections
import concurrent.futures
import os
import sys

from sweepcommon import OURS, classify, marks_of, run, spread, sweep_environment, sweep_paths, under_xvfb


def skins_kept(err):
    """One moment of shortage may cost a skin, never the skins of the rest of the process."""
    if "no skin document can be read" in err:
        return "skins refused for good", "our module", "the XML reader was left half made"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--modes", default="1,200,all")
    parser.add_argument("--step", type=int, default=250)
    parser.add_argument("--points", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--from", dest="first", type=int)
    parser.add_argument("--to", dest="last", type=int)
    parser.add_argument("--logs")
    options = parser.parse_args()

    paths = sweep_paths(options.build, "corvel-editor-reopen", "corvel_editor_reopen", "editor-sweep")
    if paths is None:
        return 2
    bundle, driver, library = paths
    return under_xvfb("editor-sweep",
                      lambda display, server, work: sweep(options, bundle, driver, library, display, work))


def sweep(options, bundle, driver, library, display, work):
    env = dict(sweep_environment(work), DISPLAY=display)
    state = os.path.join(work, "state")
    code, err = run([driver, bundle, "--opens", "1", "--save-state", state], env)
    if code != 0:
        print("editor-sweep: the state could not be made:\n" + err)
        return 2
    counting = dict(env, LD_PRELOAD=library)
    code, err = run([driver, bundle, "--state", state], counting)
    marks = dict(marks_of(err))
    if code != 0 or "open 1" not in marks or "open 2" not in marks:
        print("editor-sweep: the counting run failed:\n" + err)
        return 2
    first = options.first if options.first is not None else int(marks["open 1"])
    last = options.last if options.last is not None else int(marks["open 2"])
    # Inside the range, away from its ends, where the host's own steps lie close by.
    points = spread(list(range(first, last, options.step)), options.points)
    print(f"allocations: " + ", ".join(f"{step} {count}" for step, count in marks.items()))
    print(f"K from {first} to {last} in {len(points)} points")

    modes = options.modes.split(",")
    jobs = [(mode, k) for mode in modes for k in points]

    def one(job):
        mode, k = job
        run_env = dict(counting, CORVEL_REFUSE_FROM=str(k))
        if mode != "all":
            run_env["CORVEL_REFUSE_COUNT"] = mode
        code, err = run([driver, bundle, "--state", state], run_env)
        return mode, k, code, err

    outcomes = collections.defaultdict(collections.Counter)
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for mode, k, code, err in pool.map(one, jobs):
            kind, where, detail = classify(code, err, skins_kept)
            outcomes[mode][(kind, where)] += 1
            if kind != "ok":
                print(f"W={mode} K={k}: {kind} in {where} {detail}".rstrip(), flush=True)
                if where in OURS:
                    failed = True
                if options.logs:
                    os.makedirs(options.logs, exist_ok=True)
                    with open(os.path.join(options.logs, f"w{mode}-k{k}.log"), "w") as log:
                        log.write(f"exit code: {code}\n{err}")
    print()
    for mode in modes:
        counts = outcomes[mode]
        runs = sum(counts.values())
        ended = ", ".join(f"{n} {kind} in {where}" for (kind, where), n in sorted(counts.items()) if kind != "ok")
        print(f"W={mode}: {runs} runs, {counts[('ok', '')]} ended well" + (f"; {ended}" if ended else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
