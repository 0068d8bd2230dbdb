#!/usr/bin/env python3
"""Checks the release archive and the record beside it:

    dist_test.py DIST EXE README_MD WORK_DIR VERSION ARGUMENTS...

ARGUMENTS are those that the build gives DIST (its options); each case may
override one.  Makes the archive twice from the same inputs, and checks that
both are byte-identical, that the archive's Orlavine.exe is EXE, that
README.txt and LICENSE.txt are plain ASCII with Windows line ends, that the
guide names the licence and VERSION, and that the sums inside and beside it
are right.  BUILDINFO.txt must give the commit of sources that are exactly
one, the files that differ in sources that are not, and say that the commit
is unknown where there is no git; a toolchain other than the release's is
said in one line and still makes the archive.  Then signs a release with a
certificate made here from a throw-away certificate authority, checks that
osslsigncode verifies it against that authority and that removing the
signature gives back EXE's bytes, and that a certificate that cannot be
read is refused with its reason and changes nothing (the certificate comes
from certificate.py).
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

import certificate

DIST, EXE, README, WORK, VERSION = sys.argv[1:6]
ARGUMENTS = sys.argv[6:]
WORK = os.path.abspath(WORK)
ARCHIVE = f"Orlavine-{VERSION}-win32.zip"
GIT_ENV = dict(os.environ, GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")


def option(name):
    return ARGUMENTS[ARGUMENTS.index(name) + 1]


def make(name, *extra, env=None, python=sys.executable, check=True, readme=README):
    """Runs DIST into WORK/NAME; the archive's path, or the finished run."""
    out = os.path.join(WORK, name, ARCHIVE)
    done = subprocess.run([python, DIST, *ARGUMENTS, *extra, EXE, readme, out],
                          capture_output=True, text=True, env=env)
    if check:
        if done.returncode != 0:
            raise AssertionError(f"dist failed:\n{done.stdout}{done.stderr}")
        return out
    return done


def record(name):
    with open(os.path.join(WORK, name, "BUILDINFO.txt"), encoding="utf-8") as f:
        return f.read()


def tool(*command, cwd):
    subprocess.run(command, check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=GIT_ENV)


def contents(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def windows_text(path):
    with open(path, encoding="ascii") as f:
        return f.read().replace("\n", "\r\n").encode("ascii")


class Archive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        cls.first, cls.second = make("first"), make("second")
        cls.zip = zipfile.ZipFile(cls.first)

    def test_two_makes_give_the_same_bytes(self):
        for name in (ARCHIVE, "SHA256SUMS", "BUILDINFO.txt"):
            self.assertEqual(contents(os.path.join(WORK, "first", name)),
                             contents(os.path.join(WORK, "second", name)), name)

    def test_holds_the_program_its_readme_the_licence_and_the_sums_in_order(self):
        self.assertEqual(self.zip.namelist(),
                         ["Orlavine.exe", "README.txt", "LICENSE.txt", "SHA256SUMS"])
        for entry in self.zip.infolist():
            self.assertEqual(entry.date_time, (1980, 1, 1, 0, 0, 0))

    def test_program_is_the_built_one(self):
        with open(EXE, "rb") as built:
            self.assertEqual(self.zip.read("Orlavine.exe"), built.read())

    def test_texts_are_plain_with_windows_line_ends(self):
        for name in ("README.txt", "LICENSE.txt"):
            text = self.zip.read(name)
            text.decode("ascii")
            self.assertGreater(text.count(b"\r\n"), 10, name)
            self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), name)
            self.assertEqual(text.count(b"\r"), text.count(b"\r\n"), name)

    def test_readme_is_the_guide_headed_with_the_version(self):
        text = self.zip.read("README.txt")
        title = f"Orlavine {VERSION}".encode("ascii")
        self.assertTrue(text.startswith(title + b"\r\n" + b"=" * len(title) + b"\r\n"))
        for needed in (b"/s", b"schtasks /Create", b"schtasks /Delete",
                       b"certutil -hashfile Orlavine.exe SHA256", b"Get-FileHash"):
            self.assertIn(needed, text)

    def test_guide_names_the_licence_and_the_archive_holds_it(self):
        licence = option("--license")
        line = [line for line in self.zip.read("README.txt").decode("ascii").splitlines()
                if "LICENSE.txt" in line]
        self.assertEqual(len(line), 1)
        self.assertRegex(line[0], rf"\b{re.escape(licence)}\b")
        self.assertEqual(self.zip.read("LICENSE.txt"), windows_text(option("--license-file")))

    def test_a_guide_that_does_not_name_the_licence_is_refused(self):
        guide = os.path.join(WORK, "no-licence.md")
        text = contents(README).decode("utf-8")
        with open(guide, "w", encoding="utf-8") as f:
            f.write("\n".join(line for line in text.split("\n") if "LICENSE.txt" not in line))
        done = make("no-licence", readme=guide, check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(f"must name the licence, {option('--license')}", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(WORK, "no-licence", ARCHIVE)))

    def test_sums_inside_match_the_files(self):
        lines = self.zip.read("SHA256SUMS").decode("ascii").splitlines()
        self.assertEqual([line.split("  ")[1] for line in lines],
                         ["Orlavine.exe", "README.txt", "LICENSE.txt"])
        for line in lines:
            digest, name = line.split("  ")
            self.assertEqual(digest, hashlib.sha256(self.zip.read(name)).hexdigest(), name)

    def test_sums_beside_list_the_archive_and_its_program_as_sha256sum_writes_them(self):
        sums = contents(os.path.join(WORK, "first", "SHA256SUMS"), "r")
        archive = hashlib.sha256(contents(self.first)).hexdigest()
        program = hashlib.sha256(self.zip.read("Orlavine.exe")).hexdigest()
        self.assertEqual(sums, f"{archive}  {ARCHIVE}\n{program}  Orlavine.exe\n")
        done = subprocess.run(["sha256sum", "--check", "--ignore-missing", "SHA256SUMS"],
                              cwd=os.path.join(WORK, "first"), capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn(f"{ARCHIVE}: OK", done.stdout)

    def test_record_gives_the_version_the_hashes_and_the_packages(self):
        info = record("first")
        self.assertIn(f"version: {VERSION}\n", info)
        self.assertIn("signed: no\n", info)
        sums = contents(os.path.join(WORK, "first", "SHA256SUMS"), "r").splitlines()
        self.assertIn("\nsha256:\n" + "".join(f"  {line}\n" for line in sums) + "\n", info)
        packages = re.findall(r"^  (\S+) (\S+)$", info.split("made the bytes:")[1], re.M)
        names = [name.split(":")[0] for name, _ in packages]
        # The compilers, binutils (windres, ld), the headers and import
        # libraries, CMake and zlib; Python's own only where it is Debian's.
        for needed in ("gcc-mingw-w64-i686-posix", "g++-mingw-w64-i686-posix",
                       "binutils-mingw-w64-i686", "mingw-w64-common", "mingw-w64-i686-dev",
                       "cmake", "cmake-data", "zlib1g"):
            self.assertIn(needed, names)
        for name, version in packages:
            self.assertEqual(version, subprocess.run(
                ["dpkg-query", "-W", "-f=${Version}", name],
                capture_output=True, text=True).stdout, name)


class Sources(unittest.TestCase):
    """What BUILDINFO.txt says of the sources, for each kind of tree."""

    def git_tree(self, name):
        tree = os.path.join(WORK, "trees", name)
        shutil.rmtree(tree, ignore_errors=True)
        os.makedirs(tree)
        for path, text in (("a.txt", "a\n"), ("sub/b.txt", "b\n"), (".gitignore", "/ignored/\n")):
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "w") as f:
                f.write(text)
        tool("git", "init", "-q", cwd=tree)
        tool("git", "add", "-A", cwd=tree)
        tool("git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid",
             "commit", "-q", "-m", "sources", cwd=tree)
        commit = subprocess.run(["git", "rev-parse", "HEAD"], cwd=tree, capture_output=True,
                                text=True, check=True, env=GIT_ENV).stdout.strip()
        return tree, commit

    def state(self, name, source, build=None):
        make(name, "--source", source, "--build", build or os.path.join(WORK, name))
        info = record(name)
        commit = re.search(r"^commit: (.*)$", info, re.M).group(1)
        sources = info.split("sources: ", 1)[1].split("\nsigned:")[0]
        return commit, sources

    def test_a_clean_checkout_gives_its_commit(self):
        tree, commit = self.git_tree("clean")
        os.makedirs(os.path.join(tree, "ignored"))
        open(os.path.join(tree, "ignored", "x"), "w").close()
        self.assertEqual(self.state("clean", tree), (commit, "as committed"))

    def test_a_changed_checkout_lists_what_differs(self):
        tree, commit = self.git_tree("changed")
        with open(os.path.join(tree, "sub", "b.txt"), "a") as f:
            f.write("more\n")
        open(os.path.join(tree, "new file.txt"), "w").close()
        os.remove(os.path.join(tree, "a.txt"))
        self.assertEqual(self.state("changed", tree),
                         (commit, "differ from the commit in these files:\n"
                                  "  deleted: a.txt\n  changed: sub/b.txt\n"
                                  "  untracked: new file.txt"))

    def test_a_build_tree_inside_the_sources_is_not_part_of_them(self):
        tree, commit = self.git_tree("inside")
        build = os.path.join(tree, "my build")
        os.makedirs(build)
        open(os.path.join(build, "CMakeCache.txt"), "w").close()
        self.assertEqual(self.state("inside", tree, build), (commit, "as committed"))

    def test_sources_with_no_git_have_no_known_commit(self):
        tree, _ = self.git_tree("downloaded")
        shutil.rmtree(os.path.join(tree, ".git"))
        commit, sources = self.state("downloaded", tree)
        self.assertEqual(commit, "unknown")
        self.assertIn("unknown: no git repository", sources)

    def test_a_copy_inside_another_checkout_is_not_that_checkout(self):
        tree, _ = self.git_tree("outer")
        copy = os.path.join(tree, "ignored", "copy")
        os.makedirs(copy)
        commit, sources = self.state("nested", copy)
        self.assertEqual(commit, "unknown")
        self.assertIn("no git repository", sources)


class Toolchain(unittest.TestCase):
    """A toolchain other than the release's is said in one line, and the
    archive is made all the same."""

    def expected(self, name, change, python=sys.executable):
        """A list of the release's toolchain: this machine's, as a build
        with PYTHON finds it, changed by CHANGE."""
        make(f"{name}-base", python=python)
        info = record(f"{name}-base")
        packages = dict(re.findall(r"^  (\S+) (\S+)$", info.split("made the bytes:")[1], re.M))
        lines = ["# a test's list", "system: Test Linux 1"]
        lines += [f"{name} {version}" for name, version in change(packages).items()]
        path = os.path.join(WORK, f"{name}.txt")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def python_of_packages(self):
        """A Python whose own files are all Debian's, or None."""
        for python in dict.fromkeys([sys.executable, "/usr/bin/python3"]):
            if os.path.exists(python):
                make("which-python", python=python)
                if "no package:" not in record("which-python"):
                    return python
        return None

    def test_the_release_toolchain_is_said_to_be_it_with_no_warning(self):
        python = self.python_of_packages()
        if python is None:
            self.skipTest("no Python here comes from Debian packages alone")
        expected = self.expected("same", lambda packages: packages, python)
        done = make("same", "--toolchain", expected, python=python, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("warning", done.stderr)
        self.assertIn("These are the packages that releases are built with (Test Linux 1's",
                      record("same"))

    def test_another_version_is_said_in_one_line_and_listed(self):
        def older(packages):
            changed = dict(packages)
            changed[next(name for name in changed if name.startswith("cmake"))] = "0.1-1"
            changed["some-package-not-here"] = "1.0-1"
            return changed
        done = make("other", "--toolchain", self.expected("other", older), check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        warnings = [line for line in done.stderr.splitlines() if line.startswith("dist: warning:")]
        self.assertEqual(len(warnings), 1, done.stderr)
        self.assertIn("not Test Linux 1's toolchain", warnings[0])
        self.assertIn("proves nothing either way", warnings[0])
        self.assertTrue(os.path.exists(os.path.join(WORK, "other", ARCHIVE)))
        info = record("other")
        self.assertRegex(info, r"  cmake\S* \S+ \(the release's: 0\.1-1\)")
        self.assertIn("  some-package-not-here 1.0-1 is not used here", info)


class SignedArchive(unittest.TestCase):
    """A release signed with a code-signing certificate from a throw-away
    authority made here."""

    @classmethod
    def setUpClass(cls):
        cls.keys = certificate.signer(os.path.join(WORK, "keys"))
        cls.zip = zipfile.ZipFile(make("signed", env=cls.signing("signer.p12", "password")))
        cls.signed = os.path.join(cls.keys, "Orlavine.exe")
        with open(cls.signed, "wb") as f:
            f.write(cls.zip.read("Orlavine.exe"))

    @classmethod
    def signing(cls, pkcs12, password):
        env = dict(os.environ, ORLAVINE_SIGN_PKCS12=os.path.join(cls.keys, pkcs12),
                   ORLAVINE_SIGN_PASSWORD_FILE=os.path.join(cls.keys, password))
        env.pop("ORLAVINE_SIGN_TIMESTAMP_URL", None)  # no network here
        return env

    def test_signature_verifies_against_the_authority(self):
        done = subprocess.run(["osslsigncode", "verify", "-CAfile",
                               os.path.join(self.keys, "ca.crt"), "-in", self.signed],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Signature verification: ok", done.stdout)

    def test_signature_does_not_verify_against_another_authority(self):
        other = os.path.join(self.keys, "other")
        os.makedirs(other, exist_ok=True)
        certificate.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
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
        signed = hashlib.sha256(self.zip.read("Orlavine.exe")).hexdigest()
        sums = dict(reversed(line.split("  "))
                    for line in self.zip.read("SHA256SUMS").decode("ascii").splitlines())
        self.assertEqual(sums["Orlavine.exe"], signed)
        beside = contents(os.path.join(WORK, "signed", "SHA256SUMS"), "r")
        self.assertIn(f"{signed}  Orlavine.exe\n", beside)

    def test_record_gives_the_signed_and_the_built_program(self):
        info = record("signed")
        self.assertIn("signed: yes\n", info)
        built = hashlib.sha256(contents(EXE)).hexdigest()
        self.assertIn(f"  {built}  Orlavine.exe less its signature, as the sources build it\n",
                      info)

    def test_a_certificate_that_cannot_be_read_is_refused_and_changes_nothing(self):
        make("refused")
        folder = os.path.join(WORK, "refused")
        before = {name: contents(os.path.join(folder, name))
                  for name in os.listdir(folder)}
        os.makedirs(os.path.join(self.keys, "a folder"), exist_ok=True)
        cases = [  # (certificate, password file, what the error must say)
            ("missing.p12", "password", "the certificate (SIGN_PKCS12) '"),
            ("a folder", "password", "Is a directory"),
            ("signer.p12", "missing", "the password file (SIGN_PASSWORD_FILE) '"),
        ]
        if os.getuid() != 0:  # root reads any file
            shutil.copy(os.path.join(self.keys, "signer.p12"), os.path.join(self.keys, "closed.p12"))
            os.chmod(os.path.join(self.keys, "closed.p12"), 0)
            cases.append(("closed.p12", "password", "Permission denied"))
        for pkcs12, password, said in cases:
            with self.subTest(pkcs12=pkcs12, password=password):
                done = make("refused", env=self.signing(pkcs12, password), check=False)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(said, done.stderr)
                self.assertIn("cannot be read", done.stderr)
                after = {name: contents(os.path.join(folder, name))
                         for name in os.listdir(folder)}
                self.assertEqual(after, before)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
