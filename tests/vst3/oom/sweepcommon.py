"""What the out-of-memory sweeps share (editor-sweep.py, lifecycle-sweep.py and the others): running a host with the
refusing library preloaded (RefuseAllocations.c), and telling how a run ended and in which library."""

import os
import re
import select
import shutil
import signal
import subprocess
import tempfile

BUNDLE = "ZR TAV Player VST3.vst3"
MODULE = "ZR TAV Player VST3.so"
# The sweeps' host programs: their frames are the host's.
HOSTS = ("corvel-editor-reopen", "corvel-lifecycle")
# A run still going after this long hangs: far above what a run takes on a busy machine, so that
# only a run that cannot end meets it.
HANG_LIMIT_S = 120
# What a sweep answers when it could not run here (ctest's SKIP_RETURN_CODE).
SKIPPED = 77
# Libraries whose frames only carry a failure through (the signal, abort, unwinding, the refusals).
PASSING_THROUGH = {"librefuse-allocations", "libc", "libstdc++", "libgcc_s", "libasan", "libubsan", "ld-linux-x86"}
# Where a run may not end: our module, the XML reader's library, or nowhere known.
OURS = ("our module", "libxerces-c", "unknown")

FRAME = re.compile(r"^refuse-frame: (.*?)\+0x([0-9a-f]+)\((.*)\)$", re.M)


def sweep_paths(build, program, target, sweep):
    """The bundle, the driving program and the refusing library in a build folder, or None after a
    line naming what is missing."""
    build = os.path.abspath(build)
    paths = (os.path.join(build, BUNDLE), os.path.join(build, "tests", "vst3", "oom", program),
             os.path.join(build, "tests", "vst3", "oom", "librefuse-allocations.so"))
    for needed in paths:
        if not os.path.exists(needed):
            print(f"{sweep}: {needed} is missing (build the targets corvel_bundle and {target})")
            return None
    return paths


def sweep_environment(work):
    """The environment of the runs: a home of their own, no refusals yet, and sanitizer options that
    let the refusing library come first and the allocator return null."""
    env = dict(os.environ)
    env.update({"HOME": work, "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "XDG_DOCUMENTS_DIR": os.path.join(work, "documents"), "TMPDIR": work})
    for name in ("CORVEL_REFUSE_FROM", "CORVEL_REFUSE_COUNT"):
        env.pop(name, None)
    # The sanitizer's run-time is no first library when ours is preloaded before it.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0:"
                           "allocator_may_return_null=1:intercept_tls_get_addr=0").lstrip(":")
    return env


def library_of(path):
    name = os.path.basename(path)
    if name == MODULE:
        return "our module"
    if any(host in name for host in HOSTS):
        return "host"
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


def frames_of(err):
    """The frames the refusing library wrote, innermost first: (path, offset, symbol)."""
    return [(path, int(offset, 16), symbol) for path, offset, symbol in FRAME.findall(err)]


def ours_in_stack(err):
    """Whether a frame of our module is on the stack the refusing library wrote."""
    return any(library_of(path) == "our module" for path, _, _ in frames_of(err))


def classify(code, err, ended_well=None):
    """(kind, library, detail) of one run from its exit code and standard error. ended_well, given a
    run's standard error, may tell what is wrong with a run that exited with 0 (or None)."""
    if code == 0:
        wrong = ended_well(err) if ended_well else None
        return wrong if wrong else ("ok", "", "")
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
        # The dynamic linker ends the process when a loaded library's code first needs its
        # thread-local block on a thread without memory for it: as the module unloads, the finaliser
        # of a TLS library that the XML library's network access loaded (libgnutls); at the first
        # block on an audio thread that never ran a library's code before, the module's own.
        return f"exit {code}", "ld.so", "a library's thread-local block on a thread that first needs it"
    if "Panic" in err or "Unknown reason" in err:
        return ("exit " + str(code) if code and code > 0 else "abort"), "libxerces-c", "its panic handler"
    if code is None or code < 0:
        kind = "hang" if code is None else {-6: "abort", -11: "segfault", -7: "bus error", -5: "trap"}.get(code, f"signal {-code}")
        frames = frames_of(err)
        if "failed to register TLS destructor" in err:
            # glibc ends the process when a thread-local object with a destructor is first used
            # without memory: the object's user is the culprit.
            after = [f for i, f in enumerate(frames) if i > 0 and frames[i - 1][2] == "__cxa_thread_atexit"]
            if after:
                return kind, library_of(after[0][0]), "thread_local of " + symbol_of(*after[0])
        for path, offset, symbol in frames:
            library = library_of(path)
            if library not in PASSING_THROUGH:
                thrown = " (an exception nothing caught)" if "terminate called" in err else ""
                return kind, library, symbol_of(path, offset, symbol) + thrown
        return kind, "unknown", ""
    if re.search(r"^error: ", err, re.M):
        return f"exit {code}", "host", err.strip().splitlines()[-1]
    return f"exit {code}", "unknown", err.strip().splitlines()[-1] if err.strip() else ""


def run(command, env, stdout=subprocess.DEVNULL):
    """(exit code, standard error); the code is None for a run that hung, which is sent SIGQUIT first
    so that the refusing library writes where it stood."""
    process = subprocess.Popen(command, env=env, stdout=stdout, stderr=subprocess.PIPE, text=True, errors="replace")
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


def marks_of(err):
    """The host's marks in order: [(step, allocations so far)]."""
    return [(step, int(count)) for step, count in re.findall(r"^mark: (.+) (\d+)$", err, re.M)]


def spread(points, count):
    """count of the points, spread inside their range away from its ends (all when count is 0 or more
    than there are)."""
    if not count or len(points) <= count:
        return points
    return [points[(i + 1) * len(points) // (count + 1)] for i in range(count)]


def start_xvfb(listen_tcp=False):
    """A server of the sweep's own (display, process); it never resets, since its last client leaves
    between the runs. With listen_tcp it takes connections over TCP too ("127.0.0.1" + display)."""
    if shutil.which("Xvfb") is None:
        return None, None
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                               "-noreset"] + (["-listen", "tcp"] if listen_tcp else []),
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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


def under_xvfb(sweep, run, listen_tcp=False):
    """run(display, server, work) with an Xvfb of the sweep's own and a scratch folder, both gone once
    it returned; SKIPPED when no server could be started."""
    server, display = start_xvfb(listen_tcp)
    if server is None:
        print(f"{sweep}: Xvfb is missing or would not start; nothing swept")
        return SKIPPED
    work = tempfile.mkdtemp(prefix=f"corvel-{sweep}-")
    try:
        return run(display, server, work)
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
