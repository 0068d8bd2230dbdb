#!/usr/bin/env python3
"""Ctrl-C in the middle of `make test`, or SIGTERM, must leave nothing
running once make has returned, and the next run must pass; `make clean` during a run must
refuse, saying which target holds the tree, and leave the run unharmed;
after the run it must stop everything and remove the tree:

    interrupts.py WORK_DIR TESTS

It works in the clone and build tree that odd_folder.sh left in WORK_DIR
(named in clone.path and build.path), in the same bare environment, runs
only the tests matching TESTS, and removes WORK_DIR when it passes; with
no clone there, it skips.
"""
import fcntl
import os
import signal
import subprocess
import sys
import time

WORK, CHOSEN = sys.argv[1:3]
try:
    CLONE = open(os.path.join(WORK, "clone.path"), encoding="utf-8").read()
    BUILD = open(os.path.join(WORK, "build.path"), encoding="utf-8").read()
except FileNotFoundError:
    # CTest runs this after odd_folder.sh also when that skipped.
    print(f"interrupts: no clone in {WORK}: the odd-folder test, which makes it, did not")
    sys.exit(77)
BARE = {"PATH": os.environ["PATH"], "HOME": os.environ["HOME"],
        "ORLAVINE_RUNS": os.environ.get("ORLAVINE_RUNS", "")}
if "CI" in os.environ:
    BARE["CI"] = os.environ["CI"]


def fail(message):
    sys.exit(f"interrupts: {message}")


def make(*arguments, log):
    """Starts make as a terminal would: its own process group, Ctrl-C not
    ignored (a background job of a shell would ignore it)."""
    def in_its_own_group():
        os.setsid()
        signal.signal(signal.SIGINT, signal.SIG_DFL)
    return subprocess.Popen(
        ["make", "-C", CLONE, *arguments, f"BUILD={BUILD}", f"TESTS={CHOSEN}", "JOBS=2"],
        env=BARE, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
        preexec_fn=in_its_own_group)


def until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            fail(f"waited {seconds} s for {what}")
        time.sleep(0.1)


def mid_run():
    """make test holds the tree and a world of it is up: a wineserver that
    its pid file names is running."""
    try:
        if not open(os.path.join(BUILD, "busy.holder")).read().startswith("make test "):
            return False
    except OSError:
        return False
    for world in ("win32", "win64"):
        try:
            pid = int(open(os.path.join(BUILD, "wine", world, "wineserver.pid")).read().split()[0])
            os.kill(pid, 0)
            return True
        except (OSError, ValueError, IndexError):
            pass
    return False


def holders():
    """Processes that have the clone or the build tree in their command line,
    environment, working folder or open files, this one aside."""
    marks = [path.encode() for path in (CLONE, BUILD)]
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        base = f"/proc/{pid}"
        try:
            seen = [open(f"{base}/cmdline", "rb").read(), open(f"{base}/environ", "rb").read(),
                    os.readlink(f"{base}/cwd").encode()]
            for fd in os.listdir(f"{base}/fd"):
                try:
                    seen.append(os.readlink(f"{base}/fd/{fd}").encode())
                except OSError:
                    pass
        except OSError:
            continue  # ended meanwhile, or not ours to read
        if any(mark in text for mark in marks for text in seen):
            command = seen[0].replace(b"\0", b" ").decode(errors="replace")
            found.append(f"{pid} {command}")
    return found


def ended(run, seconds, what):
    try:
        return run.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        fail(f"{what} did not end within {seconds} s")


def log(name):
    return open(os.path.join(WORK, name), "w", encoding="utf-8")


def tail(name):
    lines = open(os.path.join(WORK, name), encoding="utf-8", errors="replace").readlines()
    return "".join(lines[-40:])


# Ctrl-C in the middle of a run, which the terminal sends to make's whole
# process group, and SIGTERM sent to make alone, which make passes on.
for name, send in (("Ctrl-C", lambda run: os.killpg(run.pid, signal.SIGINT)),
                   ("SIGTERM to make", lambda run: os.kill(run.pid, signal.SIGTERM))):
    with log("interrupted.log") as out:
        run = make("test", log=out)
        until(mid_run, 300, f"a world of the run to come up before {name}")
        send(run)
        status = ended(run, 180, f"make test after {name}")
    if status == 0:
        fail(f"make test ended with 0 although {name} interrupted it")
    left = holders()
    if left:
        fail(f"left running after make test, interrupted by {name}, returned:\n  "
             + "\n  ".join(left) + "\n--- its output:\n" + tail("interrupted.log"))
    with open(os.path.join(BUILD, "busy.lock")) as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            fail(f"the build tree's lock is still held after {name}")
    print(f"interrupts: {name} ended make test with nothing left running")

# The next run passes, and make clean, tried in its middle, refuses.
with log("again.log") as out:
    run = make("test", log=out)
    until(mid_run, 300, "a world of the second run to come up")
    clean = subprocess.run(["make", "-C", CLONE, "clean", f"BUILD={BUILD}"], env=BARE,
                           capture_output=True, text=True, timeout=120)
    status = ended(run, 600, "make test after the interrupted one")
if status != 0:
    fail(f"make test after the interrupted one ended with {status}:\n" + tail("again.log"))
if clean.returncode == 0 or "in use by make test" not in clean.stderr:
    fail(f"make clean during make test did not refuse, naming the run (status {clean.returncode}):\n"
         + clean.stdout + clean.stderr)
print("interrupts: the next make test passed; make clean in its middle refused:",
      clean.stderr.strip())

# make clean afterwards stops everything and removes the tree.
clean = subprocess.run(["make", "-C", CLONE, "clean", f"BUILD={BUILD}"], env=BARE,
                       capture_output=True, text=True, timeout=300)
if clean.returncode != 0 or os.path.exists(BUILD):
    fail(f"make clean after the run failed or kept the tree (status {clean.returncode}):\n"
         + clean.stdout + clean.stderr)
left = holders()
if left:
    fail("left running after make clean:\n  " + "\n  ".join(left))
subprocess.run(["rm", "-rf", "--", WORK], check=True)
print("interrupts: make clean removed the tree and left nothing running")
