#!/usr/bin/env python3
"""Checks what a user installs on a POSIX system: the install tree, the
manual pages (rendered without a warning), and the Debian package (clean by
lintian, and working once unpacked into a scratch root).

usage: package_test.py --build DIR --version X.Y.Z.W [--package DEB]
                       [--pidgin-plugin FOLDER --purple-host PURPLE_HOST
                        [--pidgin-package DEB]]

With --pidgin-plugin (libpurple's plug-in folder below the prefix), the
install tree holds the Pidgin plug-in too, and its package is checked as
the first is, the plug-in unpacked from it loaded by PURPLE_HOST.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from listener import Listener, free_port
from runner import run_tests

INSTALLED = {
    "bin/quipcast", "bin/quipcatch",
    "share/man/man1/quipcast.1.gz", "share/man/man1/quipcatch.1.gz",
    "share/doc/quipcast/README.md", "share/doc/quipcast/copyright",
    "share/doc/quipcast/changelog.gz",
}
PAGES = ("quipcast.1", "quipcatch.1")
PIDGIN_DOCUMENTS = {"share/doc/quipcast-pidgin/copyright",
                    "share/doc/quipcast-pidgin/changelog.gz",
                    "share/doc/quipcast-pidgin/README.md"}


# The plug-in's translations, one a language of po/LINGUAS.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "po", "LINGUAS")) as f:
    PIDGIN_TRANSLATIONS = {f"share/locale/{language.strip()}/LC_MESSAGES/quipcast-pidgin.mo"
                           for language in f if language.strip() and not language.startswith("#")}


def plugin_files():
    """What the plug-in adds below the prefix."""
    return ({os.path.join(OPTIONS.pidgin_plugin, "quipcast-pidgin.so")} | PIDGIN_DOCUMENTS
            | PIDGIN_TRANSLATIONS)


def files_below(root):
    return {os.path.relpath(os.path.join(folder, name), root)
            for folder, _, names in os.walk(root) for name in names}


def output(*command, **options):
    return subprocess.run(command, capture_output=True, timeout=120, **options)


class Installed(unittest.TestCase):
    def test_install_tree(self):
        with tempfile.TemporaryDirectory() as prefix:
            result = output("cmake", "--install", OPTIONS.build, "--prefix", prefix)
            self.assertEqual(result.returncode, 0, result.stderr)
            expected = INSTALLED | (plugin_files() if OPTIONS.pidgin_plugin else set())
            self.assertEqual(files_below(prefix), expected)

    def test_manual_pages_render_without_a_warning(self):
        for page in PAGES:
            source = os.path.join(OPTIONS.build, "documents", page)
            with self.subTest(page):
                for lint in (["mandoc", "-T", "lint", source],
                             ["groff", "-ww", "-z", "-man", source]):
                    result = output(*lint)
                    self.assertEqual((result.returncode, result.stdout + result.stderr),
                                     (0, b""), lint)
                rendered = output("man", "--warnings", "-l", source + ".gz",
                                  env=dict(os.environ, MANWIDTH="80", MANPAGER="cat"))
                self.assertEqual((rendered.returncode, rendered.stderr), (0, b""))
                self.assertIn(b"EXIT STATUS", rendered.stdout)
                self.assertIn(b"Quipcast " + OPTIONS.version.encode(), rendered.stdout)


def assert_lintian_clean(case, package):
    """lintian finds no error and no warning in the package."""
    result = output("lintian", "--fail-on", "error,warning", package)
    tags = [line for line in result.stdout.splitlines() if line[:2] in (b"E:", b"W:")]
    case.assertEqual((result.returncode, tags), (0, []), result.stdout)


class DebianPackage(unittest.TestCase):
    def setUp(self):
        if not OPTIONS.package:
            self.skipTest("this build makes no Debian package")

    def test_lintian_finds_no_error_and_no_warning(self):
        assert_lintian_clean(self, OPTIONS.package)

    def test_control_fields(self):
        fields = output("dpkg-deb", "-f", OPTIONS.package, "Package", "Version", "Section",
                        "Recommends", "Depends").stdout.decode()
        self.assertIn("Package: quipcast\n", fields)
        self.assertIn(f"Version: {OPTIONS.version}\n", fields)
        self.assertIn("Section: net\n", fields)
        self.assertIn("Recommends: libnotify-bin\n", fields)
        self.assertRegex(fields, r"Depends: libc6 \(>= [\d.]+\)")

    def test_unpacked_package_works(self):
        with tempfile.TemporaryDirectory() as root:
            self.assertEqual(output("dpkg", "-x", OPTIONS.package, root).returncode, 0)
            self.assertEqual(files_below(os.path.join(root, "usr")), INSTALLED)
            with Listener("udp") as receiver:
                sent = output(os.path.join(root, "usr/bin/quipcast"), "-P", str(receiver.port),
                              "from", "the", "package", stdin=subprocess.DEVNULL)
                self.assertEqual((sent.returncode, sent.stderr), (0, b""))
                self.assertEqual(receiver.messages(), [b"from the package"])
            version = output(os.path.join(root, "usr/bin/quipcatch"), "--version")
            self.assertEqual(version.stdout, b"quipcatch %s\n" % OPTIONS.version.encode())


class PidginPackage(unittest.TestCase):
    def setUp(self):
        if not OPTIONS.pidgin_package:
            self.skipTest("this build makes no Pidgin plug-in package")

    def test_lintian_finds_no_error_and_no_warning(self):
        assert_lintian_clean(self, OPTIONS.pidgin_package)

    def test_control_fields(self):
        fields = output("dpkg-deb", "-f", OPTIONS.pidgin_package, "Package", "Version",
                        "Section", "Depends", "Recommends", "Enhances").stdout.decode()
        self.assertIn("Package: quipcast-pidgin\n", fields)
        self.assertIn(f"Version: {OPTIONS.version}\n", fields)
        self.assertIn("Section: net\n", fields)
        # libpurple of the major version and at least the minor one it was
        # built against (it refuses a plug-in of a newer minor version), and
        # the libraries the module links; Pidgin recommended, Finch served too.
        built_against = re.match(r"\d+\.\d+", output(
            "pkg-config", "--modversion", "purple").stdout.decode()).group(0)
        self.assertIn(f"Depends: libpurple0 (>= {built_against}), libpurple0 (<< 3), ", fields)
        for library in ("libgtk2.0-0", "libglib2.0-0"):
            self.assertRegex(fields, rf"{re.escape(library)} \(>= [\d.]+\)")
        self.assertIn(f"Recommends: pidgin (>= {built_against})\n", fields)
        self.assertIn("Enhances: pidgin, finch\n", fields)

    def test_the_users_guide(self):
        # README's section on the plug-in, as a file of its own.
        with tempfile.TemporaryDirectory() as root:
            self.assertEqual(output("dpkg", "-x", OPTIONS.pidgin_package, root).returncode, 0)
            with open(os.path.join(root, "usr/share/doc/quipcast-pidgin/README.md")) as guide:
                text = guide.read()
            with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                   "README.md")) as readme:
                section = readme.read().split("\n## Quipcast in Pidgin\n")[1].split("\n## ")[0]
            self.assertTrue(text.startswith("## Quipcast in Pidgin\n"), text[:80])
            self.assertIn("Configure Plugin", text)
            self.assertNotIn("](docs/", text)  # no picture the package lacks
            for line in section.splitlines():
                if not line.startswith("!["):
                    self.assertIn(line, text)

    def test_unpacked_plugin_loads_and_shows(self):
        with tempfile.TemporaryDirectory() as root:
            self.assertEqual(output("dpkg", "-x", OPTIONS.pidgin_package, root).returncode, 0)
            self.assertEqual(files_below(os.path.join(root, "usr")), plugin_files())
            plugin = os.path.join(root, "usr", OPTIONS.pidgin_plugin, "quipcast-pidgin.so")
            # libpurple's entry, and nothing else, is what the module shows.
            symbols = output("nm", "-D", "--defined-only", plugin).stdout.split()
            self.assertEqual(symbols[2::3], [b"purple_init_plugin"])
            home = os.path.join(root, "purple")
            os.mkdir(home)
            host = subprocess.Popen([OPTIONS.purple_host, plugin, home, "--int",
                                     f"/plugins/core/quipcast/port={free_port()}", "--count", "1"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            try:
                self.assertEqual(json.loads(host.stdout.readline()),
                                 {"kind": "loaded", "loaded": True})
                listening = re.search(rb"listening on 127\.0\.0\.1 port (\d+)",
                                      host.stderr.readline())
                self.assertIsNotNone(listening)
                sent = output(os.path.join(OPTIONS.build, "quipcast"), "-P", listening.group(1),
                              "from", "the", "package",
                              stdin=subprocess.DEVNULL)
                self.assertEqual(sent.returncode, 0)
                self.assertEqual(json.loads(host.stdout.readline())["text"], "from the package")
            finally:
                host.kill()
                host.communicate()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--package")
    parser.add_argument("--pidgin-plugin")
    parser.add_argument("--pidgin-package")
    parser.add_argument("--purple-host")
    OPTIONS, rest = parser.parse_known_args()
    run_tests([sys.argv[0]] + rest)
