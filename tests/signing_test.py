#!/usr/bin/env python3
"""A signed release, made with a certificate authority and a code-signing
certificate of the test's own (openssl, at test time: nothing secret is
kept): every program in the archive and in the installer package, and the
package itself, verify against that authority; the signed package installs
and its programs run under Wine; the password never reaches the build's
files; and two signings without a timestamp give the same bytes (the signed
build's programs are the preset's own, built without a certificate, signed
again; the preset's package signed twice). A key
file that is not there fails the configure step, naming it, and a key that
cannot be opened without a password says that QUIPCAST_SIGNING_PASSWORD is
not set.

usage: signing_test.py --source DIR --preset NAME --wine WINE [--wine-arch win32]
                       --programs DIR --msi PACKAGE --source-date-epoch SECONDS --releases-url URL
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from runner import run_tests

PROGRAMS = ("quipcast.exe", "quipcast32.exe", "quipcatch.exe")
PASSWORD = "a password only this test knows"
LIMIT = 900  # seconds for a configure and build on a small machine


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, timeout=LIMIT, **options)


def make_signer(folder):
    """A certificate authority and a code-signing certificate it issued, in
    a PKCS#12 file under PASSWORD: (the authority's PEM, the PKCS#12 file)."""
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
        "-out", ca, "-days", "2", "-subj", "/CN=Quipcast test authority",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    key, request = os.path.join(folder, "signer.key"), os.path.join(folder, "signer.csr")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
        "-subj", "/CN=Quipcast test signer")
    extensions = os.path.join(folder, "signer.ext")
    with open(extensions, "w") as out:
        out.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=codeSigning\n")
    certificate = os.path.join(folder, "signer.pem")
    run("openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key,
        "-CAcreateserial", "-out", certificate, "-days", "2", "-extfile", extensions)
    pkcs12 = os.path.join(folder, "signer.p12")
    run("openssl", "pkcs12", "-export", "-in", certificate, "-inkey", key, "-out", pkcs12,
        "-passout", "pass:" + PASSWORD)
    return ca, pkcs12


def signed_build(folder, pkcs12):
    """A release build of the preset, signed: its folder."""
    build = os.path.join(folder, "build")
    env = dict(os.environ, QUIPCAST_SIGNING_PASSWORD=PASSWORD,
               SOURCE_DATE_EPOCH=OPTIONS.source_date_epoch)
    run("cmake", "-S", OPTIONS.source, "--preset", OPTIONS.preset, "-B", build,
        "-DBUILD_TESTING=OFF", "-DQUIPCAST_SIGNING_PKCS12=" + pkcs12, env=env)
    run("cmake", "--build", build, env=env)
    return build


def release_files(build):
    return sorted(glob.glob(os.path.join(build, "*.zip")) + glob.glob(os.path.join(build, "*.msi")))


def signed_copy(path, pkcs12, copy):
    """`path` copied to `copy` and signed there as the build signs (sign.cmake,
    the build's time): the copy."""
    shutil.copyfile(path, copy)
    run("cmake", "-DOSSLSIGNCODE=osslsigncode", "-DFILE=" + copy,
        "-DTIME=" + OPTIONS.source_date_epoch, "-DPKCS12=" + pkcs12,
        "-DINFO_URL=" + OPTIONS.releases_url,
        "-P", os.path.join(OPTIONS.source, "win32", "sign.cmake"),
        env=dict(os.environ, QUIPCAST_SIGNING_PASSWORD=PASSWORD))
    return copy


class SignedRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.ca, cls.pkcs12 = make_signer(cls.folder.name)
        cls.build = signed_build(cls.folder.name, cls.pkcs12)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def verifies(self, path):
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", self.ca, "-in", path],
                                capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(result.returncode, 0, result.stdout[-1500:] + result.stderr[-1500:])
        # The name and the address the signature gives, which Windows'
        # prompts show.
        self.assertIn("\tText description: Quipcast\n", result.stdout)
        self.assertIn("\tURL description: %s\n" % OPTIONS.releases_url, result.stdout)

    def test_every_program_and_the_package_verify(self):
        build = self.build
        unpacked = os.path.join(self.folder.name, "unpacked")
        archive, = [f for f in release_files(build) if f.endswith(("-win64.zip", "-win32.zip"))]
        with zipfile.ZipFile(archive) as release:
            release.extractall(unpacked)
        package, = glob.glob(os.path.join(build, "*.msi"))
        run("msiextract", "-C", os.path.join(unpacked, "msi"), package)
        for program in PROGRAMS:
            for copy in glob.glob(os.path.join(unpacked, "**", program), recursive=True):
                with self.subTest(copy):
                    self.verifies(copy)
        self.assertEqual(len(glob.glob(os.path.join(unpacked, "**", "*.exe"), recursive=True)), 6)
        with self.subTest(package):
            self.verifies(package)

    def test_two_signings_without_a_timestamp_give_the_same_bytes(self):
        # The programs are the same bytes in every build (release_test.py),
        # and so are the archive and the package made of the same files.
        pairs = []
        for program in PROGRAMS:
            again = os.path.join(self.folder.name, "again-" + program)
            pairs.append((os.path.join(self.build, program),
                          signed_copy(os.path.join(OPTIONS.programs, program), self.pkcs12, again)))
        pairs.append(tuple(signed_copy(OPTIONS.msi, self.pkcs12,
                                       os.path.join(self.folder.name, name))
                           for name in ("once.msi", "twice.msi")))
        for one, other in pairs:
            with self.subTest(os.path.basename(one)), open(one, "rb") as a, open(other, "rb") as b:
                self.assertTrue(a.read() == b.read(), one + " and " + other + " differ")

    def test_the_password_stays_out_of_the_build(self):
        for root, _, names in os.walk(self.build):
            for name in names:
                path = os.path.join(root, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as built:
                        self.assertNotIn(PASSWORD.encode(), built.read(), path)

    def test_the_signed_package_installs_and_runs(self):
        package, = glob.glob(os.path.join(self.build, "*.msi"))
        prefix = os.path.join(self.folder.name, "wineprefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        if OPTIONS.wine_arch:
            env["WINEARCH"] = OPTIONS.wine_arch
        env.pop("DISPLAY", None)
        try:
            run(OPTIONS.wine, "wineboot", "-i", env=env)
            run(OPTIONS.wine, "msiexec", "/i", "Z:" + package.replace("/", "\\"), "/qn", env=env)
            helped = run(OPTIONS.wine, r"C:\Program Files\Quipcast\quipcast.exe", "/?", env=env)
            self.assertIn(b"Syntax: quipcast", helped.stdout)
        finally:
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True)


class SigningMistakes(unittest.TestCase):
    """A signing that cannot work says why, and as early as it can."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        _, cls.pkcs12 = make_signer(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_a_missing_key_file_fails_at_configure_time(self):
        missing = os.path.join(self.folder.name, "missing")
        certificate = os.path.join(self.folder.name, "signer.pem")
        cases = [
            ("PKCS12", ["-DQUIPCAST_SIGNING_PKCS12=" + missing], "QUIPCAST_SIGNING_PKCS12"),
            ("PEM key", ["-DQUIPCAST_SIGNING_CERTIFICATE=" + certificate,
                         "-DQUIPCAST_SIGNING_KEY=" + missing], "QUIPCAST_SIGNING_KEY"),
        ]
        for name, options, variable in cases:
            with self.subTest(name):
                build = os.path.join(self.folder.name, "build-" + name.replace(" ", "-"))
                configured = subprocess.run(
                    ["cmake", "-S", OPTIONS.source, "--preset", OPTIONS.preset, "-B", build,
                     "-DBUILD_TESTING=OFF", *options], capture_output=True, text=True,
                    timeout=LIMIT)
                self.assertNotEqual(configured.returncode, 0)
                self.assertIn("%s: no such file: %s" % (variable, missing),
                              " ".join(configured.stderr.split()))

    def test_a_key_it_cannot_open_is_said_with_its_reason(self):
        cases = [
            # name, QUIPCAST_SIGNING_PASSWORD, what it says
            ("no password", None, "QUIPCAST_SIGNING_PASSWORD is not set"),
            ("a wrong one", "not the password", "Wrong password?"),
        ]
        for name, password, said in cases:
            with self.subTest(name):
                program = os.path.join(self.folder.name, "quipcast.exe")
                shutil.copyfile(os.path.join(OPTIONS.programs, "quipcast.exe"), program)
                env = dict(os.environ)
                env.pop("QUIPCAST_SIGNING_PASSWORD", None)
                if password is not None:
                    env["QUIPCAST_SIGNING_PASSWORD"] = password
                signed = subprocess.run(
                    ["cmake", "-DOSSLSIGNCODE=osslsigncode", "-DFILE=" + program, "-DTIME=0",
                     "-DPKCS12=" + self.pkcs12, "-P", os.path.join(OPTIONS.source, "win32",
                                                                   "sign.cmake")],
                    capture_output=True, text=True, env=env, timeout=LIMIT)
                self.assertNotEqual(signed.returncode, 0)
                self.assertIn(said, " ".join(signed.stderr.split()))
                if password is not None:
                    self.assertNotIn("is not set", signed.stderr)
                    self.assertNotIn(password, signed.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--preset", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wine-arch")
    parser.add_argument("--programs", required=True, help="the build's programs, to sign copies of")
    parser.add_argument("--msi", required=True, help="the build's package, to sign copies of")
    parser.add_argument("--source-date-epoch", required=True)
    parser.add_argument("--releases-url", required=True,
                        help="the address the releases are published under")
    OPTIONS, rest = parser.parse_known_args()
    run_tests([sys.argv[0]] + rest)
