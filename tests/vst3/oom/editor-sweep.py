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
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile

BUNDLE = "ZR TAV Player VST3.vst3"
MODULE = "ZR TAV Player VST3.so"
# A run still going after this long hangs: far above what a run takes on a busy machine, so that
# only a run that cannot end meets it.
HANG_LIMIT_S = 120
# The exit code of a sweep that could not run for want of an X server (a test skipped).
SKIPPED = 77
# Libraries whose frames only carry a failure through (the signal, abort, unwinding, the refusals).
PASSING_THROUGH = {"librefuse-allocations", "libc", "libstdc++", "libgcc_s", "libasan", "libubsan", "ld-linux-x86"}
# Where a run may not end: our module, the XML reader's library, or nowhere known.
OURS = ("our module", "libxerces-c", "unknown")


def start_xvfb():
    """A server of the sweep's own (display, process); it never resets, since its last client leaves
    between the runs."""
    if shutil.which("Xvfb") is None:
        return None, None
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                               "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    # The server writes its display's number once it takes connections, then a line's end in a write
    # of its own: the pipe stays open until that end came, as the server ends when it cannot write
    # it. One that ended closes the pipe.
    text = b""
    while not text.endswith(b"\n"):
        ready, _, _ = select.select([read], [], [], HANG_LIMIT_S)
        chunk = os.read(read, 32) if ready else b""
        if not chunk:
            break
        text += chunk
    number = text.decode(errors="replace").strip()
    os.close(read)
    if not number.isdigit():
        server.kill()
        server.wait()
        return None, None
    return server, f":{number}"


def library_of(path):
    name = os.path.basename(path)
    if name == MODULE or "corvel-editor-reopen" in name:
        return "our module" if name == MODULE else "host"
    match = re.match(r"([A-Za-z0-9_+\-]*?)(-[0-9.]+)?\.so", name)
    return match.group(1) if match else name


def symbol_of(path, offset, symbol):
    """The function at offset in the object, through addr2line where it knows more than dladdr."""
    if shutil.which("addr2line") and os.path.exists(path):
        found = subprocess.run(["addr2line", "-f", "-C", "-e", path, hex(offset)], capture_output=True, text=True)
        name = found.stdout.splitlines()[0] if found.returncode == 0 and found.stdout else "??"
        if name != "??":
            return name
    return symbol


def classify(code, err):
    """(kind, library, detail) of one run from its exit code and standard error."""
    if code == 0:
        # One moment of shortage may cost a skin, never the skins of the rest of the process.
        if "no skin document can be read" in err:
            return "skins refused for good", "our module", "the XML reader was left half made"
        return "ok", "", ""
    asan = re.search(r"ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer): ?(\S*)", err)
    if asan:
        found = re.findall(r"^\s+#\d+ 0x[0-9a-f]+ in (\S+) .*?\(?(/[^()\s]+\.so[^()\s]*|[^\s()]*/[^\s()]+)", err, re.M)
        for function, where in found:
            library = library_of(where)
            if library not in PASSING_THROUGH:
                return "sanitizer " + asan.group(1), library, function
        return "sanitizer " + asan.group(1), "unknown", ""
    if re.search(r"X connection to \S+ broken|XIO: +fatal IO error|after \d+ requests \(\d+ known processed\)", err):
        # Xlib ends the process when its connection breaks, which xcb does when it cannot allocate.
        return ("exit " + str(code) if code and code > 0 else "abort during exit"), "libX11", "its I/O error exit"
    if "cannot allocate memory for thread-local data" in err:
        # The dynamic linker ends the process when a library's code first needs its thread-local
        # block on a thread without memory for it: as the module unloads, the finaliser of a TLS
        # library that the XML library's network access loaded (libgnutls).
        return f"exit {code}", "ld.so", "thread-local data of a library as it is finalised"
    if "Panic" in err or "Unknown reason" in err:
        return ("exit " + str(code) if code and code > 0 else "abort"), "libxerces-c", "its panic handler"
    if code is None or code < 0:
        kind = "hang" if code is None else {-6: "abort", -11: "segfault", -7: "bus error"}.get(code, f"signal {-code}")
        if "failed to register TLS destructor" in err:
            # glibc ends the process when a thread-local object with a destructor is first used
            # without memory: the object's user is the culprit.
            frames = re.findall(r"^refuse-frame: (.*?)\+0x([0-9a-f]+)\((.*)\)$", err, re.M)
            after = [f for i, f in enumerate(frames) if i > 0 and frames[i - 1][2] == "__cxa_thread_atexit"]
            if after:
                return kind, library_of(after[0][0]), "thread_local of " + symbol_of(after[0][0], int(after[0][1], 16), after[0][2])
        for path, offset, symbol in re.findall(r"^refuse-frame: (.*?)\+0x([0-9a-f]+)\((.*)\)$", err, re.M):
            library = library_of(path)
            if library not in PASSING_THROUGH:
                thrown = " (an exception nothing caught)" if "terminate called" in err else ""
                return kind, library, symbol_of(path, int(offset, 16), symbol) + thrown
        return kind, "unknown", ""
    if re.search(r"^error: ", err, re.M):
        return f"exit {code}", "host", err.strip().splitlines()[-1]
    return f"exit {code}", "unknown", err.strip().splitlines()[-1] if err.strip() else ""


def run(driver, bundle, arguments, env):
    """(exit code, standard error); the code is None for a run that hung, which is sent SIGQUIT first
    so that the refusing library writes where it stood."""
    process = subprocess.Popen([driver, bundle, *arguments], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, errors="replace")
    try:
        _, err = process.communicate(timeout=HANG_LIMIT_S)
        return process.returncode, err
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGQUIT)
        try:
            _, err = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            _, err = process.communicate()
        return None, err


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

    build = os.path.abspath(options.build)
    bundle = os.path.join(build, BUNDLE)
    driver = os.path.join(build, "tests", "vst3", "oom", "corvel-editor-reopen")
    library = os.path.join(build, "tests", "vst3", "oom", "librefuse-allocations.so")
    for needed in (bundle, driver, library):
        if not os.path.exists(needed):
            print(f"editor-sweep: {needed} is missing (build the targets corvel_bundle and corvel_editor_reopen)")
            return 2
    server, display = start_xvfb()
    if server is None:
        print("editor-sweep: Xvfb is missing or would not start; nothing swept")
        return SKIPPED
    work = tempfile.mkdtemp(prefix="corvel-editor-sweep-")
    try:
        return sweep(options, bundle, driver, library, display, work)
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


def sweep(options, bundle, driver, library, display, work):
    env = dict(os.environ)
    env.update({"DISPLAY": display, "HOME": work, "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "XDG_DOCUMENTS_DIR": os.path.join(work, "documents"), "TMPDIR": work})
    for name in ("CORVEL_REFUSE_FROM", "CORVEL_REFUSE_COUNT"):
        env.pop(name, None)
    # The sanitizer's run-time is no first library when ours is preloaded before it.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0:"
                           "allocator_may_return_null=1:intercept_tls_get_addr=0").lstrip(":")
    state = os.path.join(work, "state")
    code, err = run(driver, bundle, ["--opens", "1", "--save-state", state], env)
    if code != 0:
        print("editor-sweep: the state could not be made:\n" + err)
        return 2
    counting = dict(env, LD_PRELOAD=library)
    code, err = run(driver, bundle, ["--state", state], counting)
    marks = dict(re.findall(r"^mark: (.+) (\d+)$", err, re.M))
    if code != 0 or "open 1" not in marks or "open 2" not in marks:
        print("editor-sweep: the counting run failed:\n" + err)
        return 2
    first = options.first if options.first is not None else int(marks["open 1"])
    last = options.last if options.last is not None else int(marks["open 2"])
    points = list(range(first, last, options.step))
    if options.points and len(points) > options.points:
        # Inside the range, away from its ends, where the host's own steps lie close by.
        points = [points[(i + 1) * len(points) // (options.points + 1)] for i in range(options.points)]
    print(f"allocations: " + ", ".join(f"{step} {count}" for step, count in marks.items()))
    print(f"K from {first} to {last} in {len(points)} points")

    modes = options.modes.split(",")
    jobs = [(mode, k) for mode in modes for k in points]

    def one(job):
        mode, k = job
        run_env = dict(counting, CORVEL_REFUSE_FROM=str(k))
        if mode != "all":
            run_env["CORVEL_REFUSE_COUNT"] = mode
        code, err = run(driver, bundle, ["--state", state], run_env)
        return mode, k, code, err

    outcomes = collections.defaultdict(collections.Counter)
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for mode, k, code, err in pool.map(one, jobs):
            kind, where, detail = classify(code, err)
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
