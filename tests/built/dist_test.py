#!/usr/bin/env python3
"""Checks the release archive: dist_test.py DIST EXE README_MD WORK_DIR VERSION

Makes the archive twice from the same inputs, and checks that both are
byte-identical, that the archive's Orlavine.exe is EXE, that README.txt is
plain ASCII with Windows line ends and names VERSION, and that SHA256SUMS is
right.  Then signs a release with a certificate made here from a throw-away
certificate authority, and checks that osslsigncode verifies it against that
authority and that removing the signature gives back EXE's bytes.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

DIST, EXE, README, WORK, VERSION = sys.argv[1:6]
WORK = os.path.abspath(WORK)


def make(name, env=None):
    out = os.path.join(WORK, name, f"Orlavine-{VERSION}-win32.zip")
    subprocess.run([sys.executable, DIST, "--version", VERSION, EXE, README, out],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    return out


def tool(*command, cwd):
    subprocess.run(command, check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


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
        title = f"Orlavine {VERSION}".encode("ascii")
        self.assertTrue(text.startswith(title + b"\r\n" + b"=" * len(title) + b"\r\n"))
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


class SignedArchive(unittest.TestCase):
    """A release signed with a code-signing certificate from a throw-away
    authority made here."""

    @classmethod
    def setUpClass(cls):
        for needed in ("openssl", "osslsigncode"):
            if not shutil.which(needed):
                raise AssertionError(f"{needed} is missing: scripts/install-deps installs it")
        cls.keys = keys = os.path.join(WORK, "keys")
        shutil.rmtree(keys, ignore_errors=True)
        os.makedirs(keys)
        with open(os.path.join(keys, "password"), "w") as f:
            f.write("throw-away\n")
        with open(os.path.join(keys, "signer.ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=codeSigning\n")
        tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
             "-out", "ca.crt", "-days", "2", "-subj", "/CN=Throw-away test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign", cwd=keys)
        tool("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key",
             "-out", "signer.csr", "-subj", "/CN=Orlavine test signer", cwd=keys)
        tool("openssl", "x509", "-req", "-in", "signer.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "signer.crt", "-days", "2", "-extfile", "signer.ext",
             cwd=keys)
        tool("openssl", "pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.crt",
             "-certfile", "ca.crt", "-out", "signer.p12", "-passout", "file:password", cwd=keys)
        env = dict(os.environ, ORLAVINE_SIGN_PKCS12=os.path.join(keys, "signer.p12"),
                   ORLAVINE_SIGN_PASSWORD_FILE=os.path.join(keys, "password"))
        env.pop("ORLAVINE_SIGN_TIMESTAMP_URL", None)  # no network here
        cls.zip = zipfile.ZipFile(make("signed", env))
        cls.signed = os.path.join(keys, "Orlavine.exe")
        with open(cls.signed, "wb") as f:
            f.write(cls.zip.read("Orlavine.exe"))

    def test_signature_verifies_against_the_authority(self):
        done = subprocess.run(["osslsigncode", "verify", "-CAfile",
                               os.path.join(self.keys, "ca.crt"), "-in", self.signed],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Signature verification: ok", done.stdout)

    def test_signature_does_not_verify_against_another_authority(self):
        other = os.path.join(self.keys, "other")
        os.makedirs(other, exist_ok=True)
        tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
             "-out", "ca.crt", "-days", "2", "-subj", "/CN=Another CA", cwd=other)
        done = subprocess.run(["osslsigncode", "verify", "-CAfile",
                               os.path.join(other, "ca.crt"), "-in", self.signed],
                              capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0, done.stdout)

    def test_removing_the_signature_gives_back_the_built_bytes(self):
        unsigned = os.path.join(self.keys, "unsigned.exe")
        tool("osslsigncode", "remove-signature", "-in", self.signed, "-out", unsigned,
             cwd=self.keys)
        with open(unsigned, "rb") as a, open(EXE, "rb") as b:
            built = b.read()
            self.assertEqual(a.read(), built)
        self.assertGreater(len(self.zip.read("Orlavine.exe")), len(built))

    def test_sums_list_the_signed_file_that_ships(self):
        sums = dict(reversed(line.split("  "))
                    for line in self.zip.read("SHA256SUMS").decode("ascii").splitlines())
        self.assertEqual(sums["Orlavine.exe"],
                         hashlib.sha256(self.zip.read("Orlavine.exe")).hexdigest())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
