#!/usr/bin/env python3
"""The Windows Installer package under Wine, each case in a fresh prefix of
its own: a silent install puts the programs in Program Files\\Quipcast and
that folder on the system PATH, a new cmd finds quipcast.exe there and it
sends; a silent removal leaves neither; a newer package replaces an older
one instead of installing beside it.

usage: installer_test.py --wine WINE --msi MSI --programs DIR
                         --make-msi CMAKE_ARGUMENT... --make-msi-script SCRIPT
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

from listener import WAIT_LIMIT, Listener
from runner import run_tests

ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
INSTALLED = r"C:\Program Files\Quipcast"
PROGRAMS = ("quipcast.exe", "quipcast32.exe", "quipcatch.exe")
PREFIX_LIMIT = 240  # seconds: a new prefix takes a while


class Prefix:
    """A fresh Wine prefix, and its wineserver ended with it."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "wineprefix")
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)
        self.wine("wineboot", "-i", timeout=PREFIX_LIMIT)

    def wine(self, *arguments, timeout=WAIT_LIMIT * 4):
        return subprocess.run([OPTIONS.wine, *arguments], env=self.env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=timeout)

    def msiexec(self, action, package):
        result = self.wine("msiexec", action, "Z:" + package.replace("/", "\\"), "/qn")
        if result.returncode != 0:
            raise AssertionError("msiexec %s failed: %r" % (action, result.stderr[-1000:]))

    def unix_path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        assert drive.upper() == "C"
        return os.path.join(self.path, "drive_c", *rest.strip("\\").split("\\"))

    def system_path(self):
        """The system PATH's entries, as the registry holds them."""
        result = self.wine("reg", "query", ENVIRONMENT_KEY, "/v", "PATH")
        value = re.search(rb"PATH\s+REG_\w+\s+(.*)", result.stdout).group(1).decode().strip()
        return [entry for entry in value.split(";") if entry]

    def installed_versions(self):
        """DisplayVersion of every installed product named Quipcast."""
        result = self.wine("reg", "query", UNINSTALL_KEY, "/s")
        versions, name = [], None
        for line in result.stdout.decode(errors="replace").splitlines():
            if line.startswith("HKEY_"):
                name = None
            elif (found := re.match(r"\s+DisplayName\s+REG_SZ\s+(.*)", line)):
                name = found.group(1).strip()
            elif (found := re.match(r"\s+DisplayVersion\s+REG_SZ\s+(.*)", line)) and \
                    name == "Quipcast":
                versions.append(found.group(1).strip())
        return versions

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)


def in_path(entries):
    return [e for e in entries if e.rstrip("\\").lower() == INSTALLED.lower()]


class Installer(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.prefix = Prefix(self.folder)
        self.addCleanup(self.prefix.close)

    def test_install_run_from_path_and_remove(self):
        prefix = self.prefix
        self.assertEqual(in_path(prefix.system_path()), [])
        prefix.msiexec("/i", OPTIONS.msi)
        for program in PROGRAMS:
            installed = os.path.join(prefix.unix_path(INSTALLED), program)
            with open(installed, "rb") as copy, \
                    open(os.path.join(OPTIONS.programs, program), "rb") as built:
                self.assertTrue(copy.read() == built.read(), program + " differs")
        self.assertEqual(len(in_path(prefix.system_path())), 1, prefix.system_path())

        # A new cmd, which takes its PATH from the registry, finds the program.
        help_from_path = prefix.wine("cmd", "/c", "quipcast.exe /?")
        help_built = prefix.wine(os.path.join(OPTIONS.programs, "quipcast.exe"), "/?")
        self.assertEqual(help_from_path.returncode, 0, help_from_path.stderr)
        self.assertEqual(help_from_path.stdout, help_built.stdout)
        with Listener("udp") as receiver:
            sent = prefix.wine("cmd", "/c", "quipcast.exe -P %d from the installed program"
                               % receiver.port)
            self.assertEqual(sent.returncode, 0, sent.stderr)
            self.assertEqual(receiver.messages(), [b"from the installed program"])

        prefix.msiexec("/x", OPTIONS.msi)
        self.assertFalse(os.path.exists(prefix.unix_path(INSTALLED)))
        self.assertEqual(in_path(prefix.system_path()), [])
        self.assertEqual(prefix.installed_versions(), [])

    def test_a_newer_package_replaces_an_older_one(self):
        older = os.path.join(self.folder, "older.msi")
        subprocess.run(["cmake", *OPTIONS.make_msi, "-DVERSION=0.0.1.4", "-DMSI=" + older,
                        "-P", OPTIONS.make_msi_script], check=True, capture_output=True,
                       timeout=WAIT_LIMIT * 4)
        self.prefix.msiexec("/i", older)
        self.assertEqual(self.prefix.installed_versions(), ["0.0.1004"])
        self.prefix.msiexec("/i", OPTIONS.msi)
        self.assertEqual(self.prefix.installed_versions(), [product_version(OPTIONS.version)])
        self.assertEqual(len(in_path(self.prefix.system_path())), 1)


class PackageTables(unittest.TestCase):
    def test_the_path_entry_is_taken_out_at_removal(self):
        # Wine's msiexec takes the entry out whatever the row says; Windows
        # Installer only where its name carries the '-' flag.
        exported = subprocess.run(["msiinfo", "export", OPTIONS.msi, "Environment"],
                                  capture_output=True, text=True, check=True,
                                  timeout=WAIT_LIMIT).stdout
        rows = [line.rstrip("\r").split("\t") for line in exported.splitlines()[3:]]
        self.assertEqual(rows, [["SystemPath", "=-*PATH", "[~];[INSTALLDIR]", "Programs"]])


def product_version(version):
    """The installer's version for a.b.c.d: a.b.(c * 1000 + d)."""
    major, minor, patch, tweak = (int(n) for n in version.split("."))
    return "%d.%d.%d" % (major, minor, patch * 1000 + tweak)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--msi", required=True)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--make-msi", action="append", required=True,
                        help="one argument of the cmake command that makes a package")
    parser.add_argument("--make-msi-script", required=True)
    OPTIONS, rest = parser.parse_known_args()
    run_tests([sys.argv[0]] + rest)
