#!/usr/bin/env python3
"""Lists the files of the sources, each relative to SOURCE_DIR and ended
by a NUL, for the tests that copy or read them all:

    sources.py SOURCE_DIR

At the top of a git checkout (a clone, a worktree, a shallow clone) they
are the files that git tracks or would track; in a tree with no git of
its own (from `git archive`, or the repository's zip) every file is.
Either way, build trees (folders that hold a CMake cache or make's lock)
and npm's packages are left out, wherever they are.
"""
import os
import subprocess
import sys

TOP = sys.argv[1]


def is_build_tree(folder):
    return any(os.path.exists(os.path.join(folder, name))
               for name in ("CMakeCache.txt", "busy.lock"))


def a_checkout():
    """SOURCE_DIR is the top of its own checkout, not a folder inside
    another one's, nor a tree that git will not read."""
    try:
        top = subprocess.run(["git", "-C", TOP, "rev-parse", "--show-toplevel"],
                             capture_output=True, check=True).stdout.rstrip(b"\n")
        return os.path.samefile(top, TOP)
    except (OSError, subprocess.CalledProcessError):
        return False


def is_left_out(folder, known):
    if folder not in known:
        known[folder] = os.path.basename(folder) == "node_modules" or is_build_tree(folder)
    return known[folder]


def from_git():
    listed = subprocess.run(
        ["git", "-C", TOP, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        capture_output=True, check=True).stdout
    known = {}
    for name in filter(None, listed.decode("utf-8", "surrogateescape").split("\0")):
        if not os.path.lexists(os.path.join(TOP, name)):  # deleted, not yet committed
            continue
        folders = name.split("/")[:-1]
        if not any(is_left_out(os.path.join(TOP, *folders[:i + 1]), known)
                   for i in range(len(folders))):
            yield name


def from_walk():
    known = {}
    for folder, subfolders, files in os.walk(TOP):
        subfolders[:] = sorted(name for name in subfolders if name != ".git" and
                               not is_left_out(os.path.join(folder, name), known))
        for name in sorted(files):
            yield os.path.relpath(os.path.join(folder, name), TOP)


for name in (from_git() if a_checkout() else from_walk()):
    sys.stdout.buffer.write(name.encode("utf-8", "surrogateescape") + b"\0")
