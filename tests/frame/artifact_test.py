#!/usr/bin/env python3
"""The Windows job runs what the artifact holds; the artifact must hold
every test program that CTest runs here, and nothing else as a program, so
that a new test program cannot be left out of the Windows job; and each
of them runs here through the launcher, with a user's rights, as there:

    artifact_test.py BUILD_DIR MANIFEST
"""
import json
import os
import subprocess
import sys
import unittest

BUILD, MANIFEST = sys.argv[1:3]


def manifest():
    entries = {"program": [], "file": [], "bench": []}
    with open(MANIFEST, encoding="utf-8") as f:
        for line in f:
            kind, path = line.rstrip("\n").split(" ", 1)
            entries[kind].append(path)
    return entries


def wine_commands():
    """The commands of the tests that run a Windows program under Wine:
    wine-env test ROOT LAUNCHER PROGRAM ARGUMENTS..., the launcher giving
    the program a user's rights."""
    shown = subprocess.run(["ctest", "--test-dir", BUILD, "--show-only=json-v1"],
                           capture_output=True, text=True, check=True)
    for test in json.loads(shown.stdout)["tests"]:
        command = test.get("command", [])
        if len(command) > 3 and os.path.basename(command[0]) == "wine-env" and command[1] == "test":
            yield test["name"], command[3:]


def programs_ctest_runs():
    return {os.path.basename(command[1]) for _, command in wine_commands() if len(command) > 1}


class Artifact(unittest.TestCase):
    def test_holds_exactly_the_test_programs_that_ctest_runs(self):
        listed = {os.path.basename(path) for path in manifest()["program"]}
        self.assertEqual(listed, programs_ctest_runs())

    def test_every_test_program_runs_through_the_launcher(self):
        direct = [name for name, command in wine_commands()
                  if os.path.basename(command[0]) != "launcher.exe" or len(command) < 2]
        self.assertEqual(direct, [])

    def test_every_file_it_names_was_built(self):
        entries = manifest()
        for path in entries["program"] + entries["file"]:
            self.assertTrue(os.path.isfile(path), path)

    def test_holds_the_benchmark_and_its_yardsticks(self):
        # The benchmark's programs are built by its own target, which CTest
        # does not build, so they are named and not looked for; its
        # yardsticks are built by default, since tests run them.
        self.assertEqual(sorted(os.path.basename(p) for p in manifest()["bench"]),
                         ["bench.exe", "breakdown.exe"])
        self.assertLessEqual({"empty.exe", "floor.exe"},
                             {os.path.basename(p) for p in manifest()["file"]})

    def test_no_two_files_share_a_name(self):
        # They are gathered into one folder.
        names = [os.path.basename(p) for paths in manifest().values() for p in paths]
        self.assertEqual(len(names), len(set(names)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
