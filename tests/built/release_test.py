#!/usr/bin/env python3
"""Checks that a release can be rebuilt bit for bit, and what the release
job's scripts make of a tag:

    release_test.py SOURCE_DIR WORK_DIR VERSION CASE

CASE is one of these classes:
  CurrentCommit  scripts/release-check builds the current commit twice, from
                 two clones in different folders with different umask, TZ
                 and locale, and finds the same bytes (a work tree that
                 differs from its commit, which release-check refuses, is
                 checked as it is, committed in a clone)
  Leaks          a commit that lets the build folder's name, or the local
                 time, into what make dist writes is caught, and the file
                 where the difference begins is named
  Refusals       a wrong tag, a certificate that cannot be read, a work tree
                 that differs from its commit and sources with no git are
                 refused with their reason, and change nothing
  Release        scripts/release with a tag and a throw-away certificate, as
                 the job gives its secrets: signed assets, the release notes
                 with the sums and the ways to check them, no secret left
The cases need git, as releases do: in a tree with no .git the test skips
(77) and says so.  Each build is a make dist (the program alone), seconds.
"""
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest
import zipfile

import certificate

SOURCE, WORK, VERSION, CASE = sys.argv[1:5]
SOURCE, WORK = os.path.abspath(SOURCE), os.path.abspath(WORK)
SCRIPTS = os.path.join(SOURCE, "scripts")
TAG = f"v{VERSION}"
ARCHIVE = f"Orlavine-{VERSION}-win32.zip"
REPOSITORY = "example-owner/example-name"
GIT_ENV = dict(os.environ, GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")
SECRETS = ("ORLAVINE_SIGN_PKCS12_BASE64", "ORLAVINE_SIGN_PASSWORD", "ORLAVINE_SIGN_TIMESTAMP_URL")


def git(*arguments, cwd):
    return subprocess.run(["git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid",
                           "-c", "advice.detachedHead=false", *arguments], cwd=cwd, check=True,
                          capture_output=True, text=True, env=GIT_ENV).stdout.strip()


def scratch(name, change=None):
    """A clone of SOURCE's commit in WORK/NAME, with CHANGE(clone) committed."""
    clone = os.path.join(WORK, name)
    shutil.rmtree(clone, ignore_errors=True)
    git("clone", "--quiet", SOURCE, clone, cwd=WORK)
    if change:
        change(clone)
        git("add", "-A", cwd=clone)
        git("commit", "--quiet", "-m", f"{name}", cwd=clone)
    return clone


def run(script, *arguments, env=None):
    clean = {k: v for k, v in os.environ.items() if k not in SECRETS}
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script), *arguments],
                          capture_output=True, text=True, env={**clean, **(env or {})},
                          stdin=subprocess.DEVNULL, timeout=900)


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def tree(path):
    """Every file under PATH with its bytes, or None when there is no PATH."""
    if not os.path.lexists(path):
        return None
    found = {}
    for top, _, files in os.walk(path):
        for name in files:
            found[os.path.relpath(os.path.join(top, name), path)] = contents(os.path.join(top, name))
    return found


def appended(text):
    def change(clone):
        with open(os.path.join(clone, "CMakeLists.txt"), "a") as f:
            f.write(text)
    return change


def as_it_is(clone):
    """Makes CLONE's files those of SOURCE's work tree, as they are now: its
    sources, as tests/frame/sources.py lists them."""
    git("rm", "-r", "-q", "--", ".", cwd=clone)
    listed = subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "frame", "sources.py"),
                             SOURCE], capture_output=True, text=True, check=True)
    for name in filter(None, listed.stdout.split("\0")):
        path, into = os.path.join(SOURCE, name), os.path.join(clone, name)
        if not os.path.isdir(path):
            os.makedirs(os.path.dirname(into), exist_ok=True)
            shutil.copy2(path, into, follow_symlinks=False)


class CurrentCommit(unittest.TestCase):
    def test_two_builds_of_the_current_commit_give_the_same_bytes(self):
        source = SOURCE
        where = ["--", "."]
        inside = os.path.relpath(WORK, SOURCE)
        if not inside.startswith(".."):
            where.append(f":(exclude,literal){inside}")
        status = subprocess.run(["git", "-C", SOURCE, "--no-optional-locks", "status",
                                 "--porcelain", *where],
                                capture_output=True, text=True, check=True).stdout
        if status:
            print("the work tree differs from its commit, which release-check refuses: "
                  "checking it as it is, committed in a clone")
            source = scratch("work tree", as_it_is)
        done = run("release-check", source, os.path.join(WORK, "builds"))
        print(done.stdout + done.stderr)
        self.assertEqual(done.returncode, 0)
        self.assertIn(f"the two builds of {git('rev-parse', 'HEAD', cwd=source)} made the same "
                      "bytes", done.stdout)
        for name in ("build/Orlavine.exe", f"build/dist/{ARCHIVE}", "build/dist/SHA256SUMS",
                     "build/dist/BUILDINFO.txt"):
            self.assertRegex(done.stdout, rf"\n  [0-9a-f]{{64}}  {re.escape(name)}\n")


class Leaks(unittest.TestCase):
    # (what leaks, the change to CMakeLists.txt that lets it, where the
    # difference begins)
    cases = [
        ("the build folder's name, into a file beside the archive",
         'file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/dist/where.txt" '
         'CONTENT "${CMAKE_BINARY_DIR}\\n")\n',
         "build/dist/where.txt"),
        ("the local time, into the program's version record",
         'string(TIMESTAMP hour "%H")\n'
         'set(ORLAVINE_VERSION_TEXT "${ORLAVINE_VERSION_TEXT} ${hour}")\n'
         "configure_file(resources/version.h.in generated/version.h @ONLY)\n",
         "build/Orlavine.exe"),
    ]

    def test_each_leak_is_found_and_where_it_begins_is_named(self):
        for number, (what, change, first) in enumerate(self.cases):
            with self.subTest(what):
                clone = scratch(f"leak-{number}", appended(change))
                done = run("release-check", clone, os.path.join(WORK, f"leak-{number} builds"))
                print(f"{what}:\n{done.stderr}")
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertRegex(done.stderr, rf"the two builds differ, first in "
                                              rf"{re.escape(first)}: at byte \d+")


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clone = scratch("refused")
        git("tag", TAG, cwd=cls.clone)
        cls.keys = certificate.signer(os.path.join(WORK, "keys"))
        os.makedirs(os.path.join(WORK, "a folder"), exist_ok=True)

    def refused(self, script, arguments, said, env=None, untouched=()):
        """SCRIPT with ARGUMENTS must fail saying SAID, and leave OUT, the
        sources and the folders UNTOUCHED as they were."""
        out = os.path.join(WORK, "out")
        shutil.rmtree(out, ignore_errors=True)
        watched = [out, self.clone, *untouched]
        before = [tree(path) for path in watched]
        done = run(script, *arguments, env=env)
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.assertIn(said, done.stderr)
        self.assertEqual(done.stderr.count("\n"), 1, done.stderr)  # one line, the reason
        for path, was in zip(watched, before):
            self.assertEqual(tree(path), was, f"{path} changed")

    def test_a_tag_that_is_not_the_version(self):
        for tag in ("v9.9.9", VERSION, f"{TAG}-rc1", f"V{VERSION}"):
            with self.subTest(tag):
                self.refused("release", [tag, os.path.join(WORK, "out"), "--source", self.clone],
                             f"the tag '{tag}' is not '{TAG}'")

    def test_a_tag_on_another_commit(self):
        later = scratch("later", appended("# a later commit\n"))
        git("tag", TAG, "HEAD~1", cwd=later)
        self.refused("release", [TAG, os.path.join(WORK, "out"), "--source", later],
                     f"the tag '{TAG}' names the commit", untouched=[later])

    def test_a_certificate_that_cannot_be_read(self):
        keys = self.keys
        for pkcs12, password, said in [
                (os.path.join(keys, "missing.p12"), os.path.join(keys, "password"),
                 "cannot be read: No such file or directory"),
                (os.path.join(WORK, "a folder"), os.path.join(keys, "password"),
                 "cannot be read: Is a directory"),
                (os.path.join(keys, "signer.p12"), os.path.join(keys, "missing"),
                 "the password file"),
        ]:
            with self.subTest(pkcs12=pkcs12, password=password):
                self.refused("release", [TAG, os.path.join(WORK, "out"), "--source", self.clone,
                                         "--pkcs12", pkcs12, "--password-file", password], said)

    def test_a_secret_that_is_not_a_certificate(self):
        tmp = os.path.join(WORK, "tmp")  # where the secrets' files would be
        os.makedirs(tmp, exist_ok=True)
        for certificate_text, password, said in [
                ("not base64 at all!", "throw-away", "is not base64"),
                ("AAAA", "", "but not ORLAVINE_SIGN_PASSWORD")]:
            with self.subTest(certificate=certificate_text, password=password):
                env = {"ORLAVINE_SIGN_PKCS12_BASE64": certificate_text,
                       "ORLAVINE_SIGN_PASSWORD": password, "TMPDIR": tmp}
                self.refused("release", [TAG, os.path.join(WORK, "out"), "--source", self.clone],
                             said, env=env, untouched=[tmp])

    def test_sources_that_are_not_a_commit(self):
        changed = scratch("changed")
        with open(os.path.join(changed, "README.md"), "a") as f:
            f.write("\na change\n")
        untracked = scratch("untracked")
        open(os.path.join(untracked, "notes.txt"), "w").close()
        downloaded = scratch("downloaded")
        shutil.rmtree(os.path.join(downloaded, ".git"))
        for source, said in [(changed, "differs from its commit"),
                             (untracked, "differs from its commit"),
                             (downloaded, "has no git repository")]:
            with self.subTest(source=os.path.basename(source)):
                self.refused("release-check", [source, os.path.join(WORK, "out")], said,
                             untouched=[source])
        self.refused("release", [TAG, os.path.join(WORK, "out"), "--source", downloaded],
                     "has no git repository", untouched=[downloaded])

    def test_a_folder_of_someone_else_as_work(self):
        theirs = os.path.join(WORK, "their folder")
        os.makedirs(theirs, exist_ok=True)
        with open(os.path.join(theirs, "keep.txt"), "w") as f:
            f.write("theirs\n")
        self.refused("release-check", [self.clone, theirs], "is not a folder that release-check "
                     "made", untouched=[theirs])
        self.refused("release", [TAG, theirs, "--source", self.clone], "exists and is not empty",
                     untouched=[theirs])


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clone = scratch("tagged")
        git("tag", TAG, cwd=cls.clone)
        keys = certificate.signer(os.path.join(WORK, "keys"))
        cls.ca = os.path.join(keys, "ca.crt")
        cls.tmp = os.path.join(WORK, "tmp")
        shutil.rmtree(cls.tmp, ignore_errors=True)
        os.makedirs(cls.tmp)
        cls.out = os.path.join(WORK, "release")
        shutil.rmtree(cls.out, ignore_errors=True)
        secrets = {  # as the job hands them on from the repository's secrets
            "ORLAVINE_SIGN_PKCS12_BASE64": base64.encodebytes(
                contents(os.path.join(keys, "signer.p12"))).decode("ascii"),
            "ORLAVINE_SIGN_PASSWORD": contents(os.path.join(keys, "password")).decode().strip(),
            "TMPDIR": cls.tmp}
        cls.password = secrets["ORLAVINE_SIGN_PASSWORD"].encode()
        cls.done = run("release", TAG, cls.out, "--source", cls.clone,
                       "--repository", REPOSITORY, env=secrets)
        print(cls.done.stdout + cls.done.stderr)
        cls.assets = os.path.join(cls.out, "assets")

    def setUp(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)

    def test_assets_are_all_that_make_dist_wrote(self):
        dist = os.path.join(self.out, "builds", "first", "build", "dist")
        self.assertEqual(tree(self.assets),  # a release's assets have no folders
                         {os.path.basename(name): data for name, data in tree(dist).items()})
        for needed in (ARCHIVE, "SHA256SUMS", "BUILDINFO.txt", "orlavine.json",
                       "Orlavine.Orlavine.installer.yaml"):
            self.assertIn(needed, os.listdir(self.assets))
        self.assertFalse([name for name in os.listdir(self.assets) if name.endswith(".partial")])

    def test_archive_is_signed_and_the_sums_list_it(self):
        archive = zipfile.ZipFile(os.path.join(self.assets, ARCHIVE))
        signed = os.path.join(self.out, "Orlavine.exe")
        with open(signed, "wb") as f:
            f.write(archive.read("Orlavine.exe"))
        done = subprocess.run(["osslsigncode", "verify", "-CAfile", self.ca, "-in", signed],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        sums = contents(os.path.join(self.assets, "SHA256SUMS")).decode("ascii")
        self.assertEqual(sums, f"{hashlib.sha256(contents(os.path.join(self.assets, ARCHIVE))).hexdigest()}"
                               f"  {ARCHIVE}\n{hashlib.sha256(contents(signed)).hexdigest()}"
                               "  Orlavine.exe\n")
        built = contents(os.path.join(self.out, "builds", "first", "build", "Orlavine.exe"))
        self.assertIn(f"  {hashlib.sha256(built).hexdigest()}  Orlavine.exe less its signature",
                      contents(os.path.join(self.assets, "BUILDINFO.txt")).decode("utf-8"))

    def test_notes_give_the_sums_and_how_to_check_them(self):
        notes = contents(os.path.join(self.out, "notes.md")).decode("utf-8")
        for line in contents(os.path.join(self.assets, "SHA256SUMS")).decode("ascii").splitlines():
            self.assertIn(f"\n{line}\n", notes)
        for needed in (f"certutil -hashfile {ARCHIVE} SHA256",
                       f"Get-FileHash {ARCHIVE} -Algorithm SHA256",
                       f"gh attestation verify {ARCHIVE} --repo {REPOSITORY}",
                       f"gh attestation verify Orlavine.exe --repo {REPOSITORY}",
                       run("release", "--recipe", TAG, REPOSITORY).stdout.strip(),
                       "and then signed", "less its signature", "prove nothing either way"):
            self.assertIn(needed, notes)

    def test_the_readme_gives_the_same_recipe(self):
        recipe = run("release", "--recipe", "TAG", "OWNER/NAME").stdout.strip()
        self.assertIn(f"https://github.com/OWNER/NAME.git", recipe)
        self.assertIn(recipe, contents(os.path.join(SOURCE, "README.md")).decode("utf-8"))

    def test_no_secret_is_left(self):
        self.assertEqual(os.listdir(self.tmp), [])
        for top, _, files in os.walk(self.out):
            for name in files:
                self.assertFalse(self.password in contents(os.path.join(top, name)),
                                 f"the password is in {name}")


if __name__ == "__main__":
    if not os.path.exists(os.path.join(SOURCE, ".git")):
        print(f"{SOURCE} is not a git checkout: a release is made from a commit, so there is "
              "nothing to check")
        sys.exit(77)
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0], CASE], verbosity=2)
