#!/usr/bin/env python3
"""Refuses one allocation of an instance's command thread, where its script loads, at points of the
instance's making (RefuseAllocations.c with CORVEL_REFUSE_THREAD, preloaded into
corvel-editor-reopen), then has the host set a parameter through its controller and open the editor
twice: a load that the refusal stopped is tried again as the editor opens, so each open shows the
skin over the running script.

    script-load-sweep.py <build folder> [--step 1] [--points N] [--last N] [--jobs 2] [--logs <folder>]

The sweep runs a copy of the bundle whose script sets its output to its input and whose skin has a
canvas that requires that output (dsp.output0). A first run without refusals counts the command
thread's allocations up to the first open: the range of the points, taken every --step; --points
spreads that many of them over the range, and --last adds every point (at --step) of its last N
allocations, where the load that follows the instance's own set-up lies (after the preload's).

Each run must end in one of two ways: the host could not make the instance (the refusal stopped the
preload, whose script shapes the host's parameters for good: the instance is refused, not made
without them), or every open wrote its picture, logged no error, said nothing of its skin, and read
the output at the value the host set, which the script computed after it came back. The sweep also
needs one point at least where a load stopped and came back. Before the points, the same bundle
with a broken script opens three times: its load is not tried again (the command thread allocates
nothing once the instance is made).

Exit code 0 when every run ended so; 1 otherwise; 2 when the sweep could not start, 77 without
Xvfb."""

import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import sys

from sweepcommon import BUNDLE, MODULE, classify, marks_of, run, spread, sweep_environment, sweep_paths, under_xvfb

# The instance's command thread as the system names it (the module's thread name prefix and the
# invoker's role).
COMMAND_THREAD = "ZR TAV command"
# The script's input (after the host's bypass) and the value the host gives it, normalized over its
# range 0 to 10: the output reads it back as 7.
INPUT_ID = 1
INPUT_VALUE = 0.7
EXPECTED_OUTPUT = 7.0
OPENS = 2
# A thread that the command thread starts bears its name until it names itself: the sanitizer's own
# set-up of the thread allocates first, and ends the process when refused (its end, not the
# plug-in's).
THREAD_START_CHECK = re.compile(r"AddressSanitizer: CHECK failed: sanitizer_linux_libcdep\.cpp:\d+ \"\(\(pthread_getattr_np")

SCRIPT = """// Its output follows its input, set as the input changes: what the host set reads back without
// audio.
string name = "Echo";
string description = "An output that follows its input";

array<double> inputParameters(1);
array<string> inputParametersNames = {"Drive"};
array<double> inputParametersMin = {0};
array<double> inputParametersMax = {10};
array<double> inputParametersDefault = {2.5};

array<double> outputParameters(1);
array<string> outputParametersNames = {"Echo"};
array<double> outputParametersMin = {0};
array<double> outputParametersMax = {10};

void processBlock(BlockData& data)
{
}

void updateInputParameters()
{
    outputParameters[0] = inputParameters[0];
}
"""

# The same without a semicolon: a script that fails of itself.
BROKEN_SCRIPT = SCRIPT.replace("outputParameters[0] = inputParameters[0];", "outputParameters[0] = inputParameters[0]")

SKIN = """<?xml version="1.0" encoding="UTF-8"?>
<SKIN width="200" height="40" background_color="#102030">
  <CANVAS id="echo" requires="dsp.output0" width="180" height="20" render_script="
    double level = dsp.output0;
    Zq::Graphics::GetCurrentContext().path.Rectangle(0, 0, 10 + level, 10);"/>
</SKIN>
"""


def data_folder(bundle):
    return os.path.join(bundle, "Contents", "x86_64-linux", os.path.splitext(MODULE)[0] + " data")


def copy_bundle(bundle, work):
    """A copy of the bundle with the sweep's skin; its script is written by each phase."""
    copy = os.path.join(work, BUNDLE)
    shutil.copytree(bundle, copy)
    with open(os.path.join(data_folder(copy), "Skins", "default.xml"), "w") as skin:
        skin.write(SKIN)
    return copy


def write_script(bundle, text):
    with open(os.path.join(data_folder(bundle), "Resources", "dsp-scripts", "default.cxx"), "w") as script:
        script.write(text)


def what_the_opens_showed(err):
    """Why the opens of a run that reached its end did not show the running script, or None."""
    if re.search(r"^skin:", err, re.M):
        return "its skin said: " + next(line for line in err.splitlines() if line.startswith("skin:"))
    for number in range(1, OPENS + 1):
        shown = re.search(rf"^open {number}: snapshot (-?\d+), errors (-?\d+)$", err, re.M)
        if not shown or shown.group(1) != "0" or shown.group(2) != "0":
            return f"open {number} wrote no picture, or logged errors"
        output = re.search(rf"^open {number}: output \d+ (\S+)$", err, re.M)
        if not output:
            return f"open {number} found no output (the host's parameters lack the script's)"
        if abs(float(output.group(1)) - EXPECTED_OUTPUT) > 1e-6:
            return f"open {number} read the output at {output.group(1)}, not {EXPECTED_OUTPUT}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--points", type=int, default=0)
    parser.add_argument("--last", type=int, default=0)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--logs")
    options = parser.parse_args()

    paths = sweep_paths(options.build, "corvel-editor-reopen", "corvel_editor_reopen", "script-load-sweep")
    if paths is None:
        return 2
    bundle, driver, library = paths
    return under_xvfb("script-load-sweep",
                      lambda display, server, work: sweep(options, bundle, driver, library, display, work))


def sweep(options, bundle, driver, library, display, work):
    copy = copy_bundle(bundle, work)
    env = dict(sweep_environment(work), DISPLAY=display, LD_PRELOAD=library, CORVEL_REFUSE_THREAD=COMMAND_THREAD)
    picture = os.path.join(work, "open.png")
    command = [driver, copy, "--snapshot", picture, "--set", str(INPUT_ID), str(INPUT_VALUE)]

    write_script(copy, BROKEN_SCRIPT)
    code, err = run(command + ["--opens", "3"], env)
    marks = dict(marks_of(err))
    if code != 0 or "open 1" not in marks or "close 3" not in marks:
        print("script-load-sweep: the broken script's run failed:\n" + err)
        return 2
    if "the DSP script failed to load" not in err:
        print("script-load-sweep: the broken script's skin did not say the script failed:\n" + err)
        return 1
    # A load of the script allocates thousands of times on the command thread.
    retried = marks["close 3"] - marks["open 1"]
    if retried > 100:
        print(f"script-load-sweep: the broken script's opens made {retried} allocations on the command thread: "
              "its load was tried again\n" + err)
        return 1

    write_script(copy, SCRIPT)
    code, err = run(command, env)
    marks = dict(marks_of(err))
    if code != 0 or "open 1" not in marks or what_the_opens_showed(err):
        print("script-load-sweep: the run without refusals failed:\n" + err)
        return 2
    first, last = marks["load"], marks["open 1"]
    points = spread(list(range(first, last, options.step)), options.points)
    points = sorted(set(points) | set(range(max(first, last - options.last), last, options.step)))
    print(f"command thread allocations: " + ", ".join(f"{step} {count}" for step, count in marks.items()))
    print(f"K from {first} to {last} in {len(points)} points")

    def one(k):
        code, err = run(command, dict(env, CORVEL_REFUSE_FROM=str(k), CORVEL_REFUSE_COUNT="1"))
        return k, code, err

    outcomes = collections.Counter()
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for k, code, err in pool.map(one, points):
            if "refuse: first refused allocation" not in err:
                outcome = "no refusal met"
            elif THREAD_START_CHECK.search(err):
                outcome = "the sanitizer's start of a thread refused"
            elif code == 2 and "could not be created: std::bad_alloc" in err:
                outcome = "the instance refused"
            elif code == 0 and not what_the_opens_showed(err):
                stopped = "loading a script let out" in err or "failed to load" in err
                outcome = "a load stopped and came back" if stopped else "the script ran throughout"
            else:
                kind, where, detail = classify(code, err)
                outcome = "failed"
                failed = True
                why = what_the_opens_showed(err) if code == 0 else f"{kind} in {where} {detail}".rstrip()
                print(f"K={k}: {why}", flush=True)
                if options.logs:
                    os.makedirs(options.logs, exist_ok=True)
                    with open(os.path.join(options.logs, f"k{k}.log"), "w") as log:
                        log.write(f"exit code: {code}\n{err}")
            outcomes[outcome] += 1
    print(", ".join(f"{n} {outcome}" for outcome, n in sorted(outcomes.items())))
    if not outcomes["a load stopped and came back"]:
        print("script-load-sweep: no point stopped a load: the points missed the instance's loads")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
