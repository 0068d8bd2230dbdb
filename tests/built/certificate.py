"""A code-signing certificate from a throw-away certificate authority, for
the tests that sign a release: signer(FOLDER) makes, in FOLDER, ca.crt (the
authority), signer.p12 (the certificate with its key) and password (the
file that holds its password, a new one each time, so that a test can look
for it where it must not be), and returns FOLDER."""
import os
import secrets
import shutil
import subprocess


def openssl(*arguments, cwd):
    subprocess.run(["openssl", *arguments], check=True, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def signer(folder):
    for needed in ("openssl", "osslsigncode"):
        if not shutil.which(needed):
            raise AssertionError(f"{needed} is missing: scripts/install-deps installs it")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(f"throw-away-{secrets.token_hex(8)}\n")
    with open(os.path.join(folder, "signer.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=codeSigning\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
            "-out", "ca.crt", "-days", "2", "-subj", "/CN=Throw-away test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign", cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key",
            "-out", "signer.csr", "-subj", "/CN=Orlavine test signer", cwd=folder)
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "signer.crt", "-days", "2", "-extfile", "signer.ext",
            cwd=folder)
    openssl("pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.crt",
            "-certfile", "ca.crt", "-out", "signer.p12", "-passout", "file:password", cwd=folder)
    return folder
