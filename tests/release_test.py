#!/usr/bin/env python3
"""Checks the release files: what the archive holds, that its programs run
under Wine from a folder of their own, with no DLL beside them, stripped,
their debugging information in the symbols archive; that each file's
SHA-256 stands beside it, and that a second, clean build of the same
sources, copied to another folder, makes the same bytes, archives and
package.

usage: release_test.py --wine WINE --archive ZIP --symbols ZIP --objdump OBJDUMP
                       --releases-url URL --version X.Y.Z.W
                       --source DIR --preset NAME --source-date-epoch SECONDS
                       [--installer MSI]
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import threading
import urllib.request
import zipfile
from contextlib import contextmanager
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

from listener import WAIT_LIMIT, Listener
from runner import run_tests


class QuietHandler(SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


@contextmanager
def loopback_site(folder):
    """A web server of `folder` on 127.0.0.1 while in the block: its address."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), partial(QuietHandler, directory=folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield "http://127.0.0.1:%d" % server.server_address[1]
    finally:
        server.shutdown()
        thread.join(WAIT_LIMIT)
        server.server_close()

PROGRAMS = ("quipcast.exe", "quipcast32.exe", "quipcatch.exe")
DOCUMENTS = ("README.txt", "LICENSE.txt", "quipcast.txt", "quipcatch.txt")
CONTENTS = {"bin/" + program for program in PROGRAMS} | set(DOCUMENTS)
MAIN_SOURCES = {"quipcast.exe": "console/main.cc", "quipcast32.exe": "windowed/main.cc",
                "quipcatch.exe": "receiver/main.cc"}


def releases():
    """What a release of this build ships: the archive, its symbols, and the
    installer package where the build makes one."""
    return [OPTIONS.archive, OPTIONS.symbols] + ([OPTIONS.installer] if OPTIONS.installer
                                                 else [])


def top_folder():
    """The one folder everything unpacks into: the archive's own name."""
    return os.path.basename(OPTIONS.archive)[:-len(".zip")]


def digest(path):
    with open(path, "rb") as released:
        return hashlib.sha256(released.read()).hexdigest()


def package_properties(package):
    exported = subprocess.run(["msiinfo", "export", package, "Property"], capture_output=True,
                              text=True, check=True, timeout=WAIT_LIMIT).stdout
    return dict(line.rstrip("\r").split("\t", 1) for line in exported.splitlines()[3:])


def installer_version(version):
    major, minor, patch, tweak = (int(n) for n in version.split("."))
    return "%d.%d.%d" % (major, minor, patch * 1000 + tweak)


class ReleaseArchive(unittest.TestCase):
    def test_holds_the_programs_readme_and_licence(self):
        with zipfile.ZipFile(OPTIONS.archive) as archive:
            names = {name for name in archive.namelist() if not name.endswith("/")}
        self.assertEqual({name.split("/")[0] for name in names}, {top_folder()})
        self.assertLessEqual({top_folder() + "/" + name for name in CONTENTS}, names)
        self.assertEqual([n for n in names if n.lower().endswith(".dll")], [])

    def test_documents_have_windows_line_ends(self):
        with zipfile.ZipFile(OPTIONS.archive) as archive:
            for name in DOCUMENTS:
                with self.subTest(name):
                    text = archive.read(top_folder() + "/" + name)
                    self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
                    self.assertGreater(text.count(b"\r\n"), 10)

    def test_manual_pages_as_plain_text(self):
        with zipfile.ZipFile(OPTIONS.archive) as archive:
            for program in ("quipcast", "quipcatch"):
                with self.subTest(program):
                    text = archive.read("%s/%s.txt" % (top_folder(), program))
                    # The page as mandoc sets it, its version filled in, in
                    # plain ASCII: no terminal's emphasis, nothing beyond.
                    first, *lines = text.decode("ascii").split("\r\n")
                    self.assertRegex(first, r"^%s\(1\) +User Commands +%s\(1\)$"
                                     % ((program.upper(),) * 2))
                    self.assertIn("NAME", lines)
                    self.assertIn("SYNOPSIS", lines)
                    self.assertIn("Quipcast " + OPTIONS.version, lines[-2])
                    self.assertEqual([c for c in text if c < 0x20 and c not in b"\r\n"], [])

    def test_programs_run_from_the_unpacked_archive(self):
        with tempfile.TemporaryDirectory() as folder:
            with zipfile.ZipFile(OPTIONS.archive) as archive:
                archive.extractall(folder)
            for program in ("quipcast.exe", "quipcast32.exe"):
                with self.subTest(program), Listener("udp") as receiver:
                    result = subprocess.run(
                        [OPTIONS.wine, os.path.join(folder, top_folder(), "bin", program),
                         "-P", str(receiver.port), "from", program],
                        capture_output=True, stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(receiver.messages(), [b"from " + program.encode()])

    def test_programs_are_stripped_and_their_symbols_kept_apart(self):
        with tempfile.TemporaryDirectory() as folder:
            with zipfile.ZipFile(OPTIONS.archive) as archive:
                archive.extractall(folder)
            with zipfile.ZipFile(OPTIONS.symbols) as symbols:
                self.assertEqual(sorted(symbols.namelist()),
                                 sorted(program + ".debug" for program in PROGRAMS))
                symbols.extractall(folder)
            for program in PROGRAMS:
                with self.subTest(program):
                    shipped = os.path.join(folder, top_folder(), "bin", program)
                    sections = subprocess.run([OPTIONS.objdump, "-h", shipped], check=True,
                                              capture_output=True, text=True).stdout
                    self.assertNotIn(".debug_", sections)
                    self.assertIn(".gnu_debuglink", sections)
                    symbols = subprocess.run([OPTIONS.objdump, "-t", shipped],
                                             capture_output=True, text=True).stdout
                    self.assertNotIn("[  0]", symbols)  # no COFF symbol table
                    debug = subprocess.run(
                        [OPTIONS.objdump, "-h", os.path.join(folder, program + ".debug")],
                        check=True, capture_output=True, text=True).stdout
                    self.assertIn(".debug_info", debug)

    def test_symbols_name_our_sources_and_their_lines(self):
        with tempfile.TemporaryDirectory() as folder:
            with zipfile.ZipFile(OPTIONS.symbols) as symbols:
                symbols.extractall(folder)
            for program, source in MAIN_SOURCES.items():
                with self.subTest(program):
                    debug = os.path.join(folder, program + ".debug")
                    lines = subprocess.run([OPTIONS.objdump, "--dwarf=decodedline", debug],
                                           check=True, capture_output=True, text=True).stdout
                    # A table of lines of the program's own main.cc, named from
                    # the top of the sources, which no build folder reaches.
                    named = sorted(set(re.findall(r"(?m)^(\S+):$", lines)))
                    self.assertIn("./" + source, named)
                    self.assertTrue(re.search(r"(?m)^main\.cc +\d+ +0x[0-9a-f]+", lines),
                                    "no line of main.cc")
                    with open(debug, "rb") as symbols:
                        self.assertFalse(os.path.abspath(OPTIONS.source).encode() in symbols.read(),
                                         "the source folder is named")

    def test_package_manager_manifests_name_this_builds_files_alone(self):
        build = os.path.dirname(OPTIONS.archive)
        release = "%s/%s/" % (OPTIONS.releases_url, OPTIONS.version)
        archive, package = (os.path.basename(f) for f in (OPTIONS.archive, OPTIONS.installer))
        with open(os.path.join(build, "manifests", "quipcast.json")) as manifest:
            scoop = json.load(manifest)
        winget = os.path.join(build, "manifests", "winget", "manifests", "q", "Quipcast",
                              "Quipcast", OPTIONS.version)
        with open(os.path.join(winget, "Quipcast.Quipcast.installer.yaml")) as manifest:
            installers = manifest.read()
        with open(os.path.join(winget, "Quipcast.Quipcast.locale.en-US.yaml")) as manifest:
            locale = dict(re.findall(r"(?m)^(\w+): (.*)$", manifest.read()))
        update = scoop["autoupdate"]
        properties = package_properties(OPTIONS.installer)
        cases = {
            "scoop: the version": (scoop["version"], OPTIONS.version),
            "scoop: the programs": (scoop["bin"], ["bin\\" + program for program in PROGRAMS]),
            "scoop: the home page": (scoop["homepage"], OPTIONS.releases_url),
            "scoop: this build's zip": (
                [(e["url"], e["hash"], e["extract_dir"]) for e in scoop["architecture"].values()],
                [(release + archive, digest(OPTIONS.archive), top_folder())]),
            "scoop: autoupdate names this version's zip": (
                [(e["url"].replace("$version", OPTIONS.version),
                  e["extract_dir"].replace("$version", OPTIONS.version))
                 for e in update["architecture"].values()] + [update["hash"]],
                [(release + archive, top_folder()), {"url": "$url.sha256"}]),
            "winget: this build's zip and package": (
                sorted(re.findall(r"InstallerUrl: (\S+)\n  InstallerSha256: (\S+)", installers)),
                sorted([(release + archive, digest(OPTIONS.archive).upper()),
                        (release + package, digest(OPTIONS.installer).upper())])),
            "winget: the commands": (
                re.search(r"(?m)^Commands:\n((?:- .*\n)*)", installers).group(1),
                "".join("- %s\n" % program[:-len(".exe")] for program in PROGRAMS)),
            "winget: the package's codes": (
                sorted(set(re.findall(r"(ProductCode|UpgradeCode|DisplayVersion|Scope): (.*)",
                                      installers))),
                sorted({("ProductCode", "'%s'" % properties["ProductCode"]),
                        ("UpgradeCode", "'%s'" % properties["UpgradeCode"]),
                        ("DisplayVersion", installer_version(OPTIONS.version)),
                        ("Scope", "machine")})),
            "winget: the addresses": (
                [locale[field] for field in ("PackageUrl", "PublisherUrl", "LicenseUrl")],
                [OPTIONS.releases_url, OPTIONS.releases_url, release + "LICENSE.txt"]),
            "winget: the licence it names is built": (
                os.path.exists(os.path.join(build, "LICENSE.txt")), True),
        }
        for name, (found, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(found, expected)
        with zipfile.ZipFile(OPTIONS.archive) as unpacked:
            inside = set(unpacked.namelist())
        paths = re.findall(r"RelativeFilePath: (\S+)", installers)
        self.assertEqual(len(paths), len(PROGRAMS))
        for path in paths:
            self.assertIn(path.replace("\\", "/"), inside)

    def test_scoop_finds_the_newest_release_where_readme_says_to_publish_it(self):
        # The releases' address laid out as README says, served on
        # loopback: each version's folder, the newest's files, and the file
        # that names the newest; the older folders listed after the newer,
        # as a listing by name puts 0.0.1.10 before 0.0.1.9.
        build = os.path.dirname(OPTIONS.archive)
        with open(os.path.join(build, "manifests", "quipcast.json")) as manifest:
            scoop = json.load(manifest)
        with tempfile.TemporaryDirectory() as site:
            root = os.path.join(site, "releases")
            for older in ("0.0.0.9", "0.0.0.10"):
                os.makedirs(os.path.join(root, older))
            newest = os.path.join(root, OPTIONS.version)
            os.makedirs(newest)
            for released in (OPTIONS.archive, OPTIONS.archive + ".sha256"):
                shutil.copy(released, newest)
            shutil.copy(os.path.join(build, "manifests", "latest.json"), root)
            with loopback_site(site) as address:
                served = lambda url: urllib.request.urlopen(
                    url.replace(OPTIONS.releases_url, address + "/releases"),
                    timeout=WAIT_LIMIT).read()
                checkver = scoop["checkver"]
                path = re.fullmatch(r"\$\.(\w+)", checkver["jsonpath"]).group(1)
                found = json.loads(served(checkver["url"]))[path]
                self.assertEqual(found, OPTIONS.version)
                for entry in scoop["autoupdate"]["architecture"].values():
                    zip_url = entry["url"].replace("$version", found)
                    with open(OPTIONS.archive, "rb") as archive:
                        self.assertEqual(served(zip_url), archive.read())
                    hash_url = scoop["autoupdate"]["hash"]["url"].replace("$url", zip_url)
                    self.assertEqual(served(hash_url).split()[0].decode(),
                                     digest(OPTIONS.archive))

    def test_configure_warns_while_the_address_is_the_placeholder(self):
        cases = [
            # name, the address given, whether configure warns
            ("the placeholder", [], True),
            ("an address of the publisher's",
             ["-DQUIPCAST_RELEASES_URL=https://downloads.example.org/quipcast"], False),
        ]
        for name, options, warns in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as build:
                configured = subprocess.run(
                    ["cmake", "-S", OPTIONS.source, "--preset", OPTIONS.preset, "-B", build,
                     "-DBUILD_TESTING=OFF", *options], capture_output=True, text=True,
                    check=True, timeout=600)
                said = " ".join(configured.stderr.split())
                self.assertEqual("QUIPCAST_RELEASES_URL is the placeholder" in said, warns, said)

    def test_checksum_beside_each(self):
        for release in releases():
            with self.subTest(release):
                with open(release + ".sha256", "rb") as checksum:
                    line = checksum.read()
                with open(release, "rb") as released:
                    digest = hashlib.sha256(released.read()).hexdigest()
                self.assertEqual(line, b"%s  %s\n" % (digest.encode(),
                                                      os.path.basename(release).encode()))
                check = subprocess.run(["sha256sum", "-c", os.path.basename(release) + ".sha256"],
                                       cwd=os.path.dirname(release), capture_output=True,
                                       timeout=WAIT_LIMIT)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_a_second_clean_build_gives_the_same_bytes(self):
        # From a copy of the sources in another folder, as another clone would
        # build them: no folder of either build may reach the files.
        elsewhere = os.path.join(os.path.dirname(OPTIONS.archive), "another-clone")
        shutil.rmtree(elsewhere, ignore_errors=True)
        shutil.copytree(OPTIONS.source, elsewhere, symlinks=True,
                        ignore=lambda folder, names: [n for n in names if n in ("build", ".git")]
                        if folder == OPTIONS.source else [])
        second = os.path.join(elsewhere, "build", OPTIONS.preset)
        try:
            for step in (["cmake", "-S", elsewhere, "--preset", OPTIONS.preset, "-B", second,
                          "-DBUILD_TESTING=OFF"],
                         ["cmake", "--build", second]):
                # The time the first build took for "now", though a commit came since.
                subprocess.run(step, check=True, capture_output=True, timeout=600,
                               env=dict(os.environ, SOURCE_DATE_EPOCH=OPTIONS.source_date_epoch))
            for release in releases():
                with self.subTest(release), open(release, "rb") as first, \
                        open(os.path.join(second, os.path.basename(release)), "rb") as again:
                    self.assertTrue(first.read() == again.read(), release + " differs")
        finally:
            shutil.rmtree(elsewhere, ignore_errors=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--archive", required=True)
    parser.add_argument("--symbols", required=True, help="the symbols archive")
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--releases-url", required=True,
                        help="the address the releases are published under")
    parser.add_argument("--source", required=True)
    parser.add_argument("--preset", required=True, help="the preset the archive was built with")
    parser.add_argument("--installer", help="the installer package, where the build makes one")
    parser.add_argument("--source-date-epoch", required=True,
                        help="the time the build took for now, in seconds")
    OPTIONS, rest = parser.parse_known_args()
    run_tests([sys.argv[0]] + rest)
