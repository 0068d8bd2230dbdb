#!/usr/bin/env python3
"""Checks the release archive: dist_test.py DIST EXE README_MD WORK_DIR

Makes the archive twice from the same inputs, and checks that both are
byte-identical, that the archive's Orlavine.exe is EXE, that README.txt is
plain ASCII with Windows line ends, and that SHA256SUMS is right.
"""
import hashlib
import os
import subprocess
import sys
import unittest
import zipfile

DIST, EXE, README, WORK = sys.argv[1:5]


def make(name):
    out = os.path.join(WORK, name, "Orlavine-0.0.0.4-win32.zip")
    subprocess.run([sys.executable, DIST, EXE, README, out], check=True,
                   stdout=subprocess.DEVNULL)
    return out


class Archive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.first, cls.second = make("first"), make("second")
        cls.zip = zipfile.ZipFile(cls.first)

    def test_two_makes_give_the_same_bytes(self):
        with open(self.first, "rb") as a, open(self.second, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_holds_the_program_its_readme_and_the_sums_in_order(self):
        self.assertEqual(self.zip.namelist(), ["Orlavine.exe", "README.txt", "SHA256SUMS"])
        for entry in self.zip.infolist():
            self.assertEqual(entry.date_time, (1980, 1, 1, 0, 0, 0))

    def test_program_is_the_built_one(self):
        with open(EXE, "rb") as built:
            self.assertEqual(self.zip.read("Orlavine.exe"), built.read())

    def test_readme_is_plain_text_with_windows_line_ends(self):
        text = self.zip.read("README.txt")
        text.decode("ascii")
        self.assertGreater(text.count(b"\r\n"), 10)
        self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
        self.assertEqual(text.count(b"\r"), text.count(b"\r\n"))
        for needed in (b"/s", b"schtasks /Create", b"schtasks /Delete",
                       b"certutil -hashfile Orlavine.exe SHA256", b"Get-FileHash"):
            self.assertIn(needed, text)

    def test_sums_match_the_files(self):
        lines = self.zip.read("SHA256SUMS").decode("ascii").splitlines()
        self.assertEqual(len(lines), 2)
        for line in lines:
            digest, name = line.split("  ")
            self.assertEqual(digest, hashlib.sha256(self.zip.read(name)).hexdigest(), name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
