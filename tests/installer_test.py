#!/usr/bin/env python3
"""The Windows Installer package: its tables keep Windows Installer's rules
(read back with msiinfo), and under Wine, each case in a fresh prefix of its
own (a copy of one booted once, which boots in seconds), a silent install puts the programs in Program Files\\Quipcast and that
folder on the system PATH (unless ADDTOPATH=0; elsewhere with INSTALLDIR),
Programs and Features shows what administrators read, a new cmd finds
quipcast.exe and it sends; a silent removal leaves nothing; a newer package
replaces an older one; a Windows older than the build's oldest is refused.

usage: installer_test.py --wine WINE --probe PLATFORM_PROBE_EXE [--wine-arch win32] --msi MSI --programs DIR
                         --version X.Y.Z.W --oldest-windows MAJOR.MINOR --releases-url URL
                         --make-msi CMAKE_ARGUMENT... --make-msi-script SCRIPT
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from listener import WAIT_LIMIT, Listener
from runner import run_tests

ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PRODUCTS_KEY = r"HKLM\Software\Classes\Installer\Products"
CHOICES_KEY = r"HKLM\Software\Quipcast"
SESSION_MANAGER_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager"
INSTALLED = r"C:\Program Files\Quipcast"
PROGRAMS = ("quipcast.exe", "quipcast32.exe", "quipcatch.exe")
PREFIX_LIMIT = 240  # seconds: a new prefix takes a while
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
# An older Windows than each build is for, as Wine's winecfg names it.
OLDER_WINDOWS = {"6.1": "vista", "5.0": "nt40"}


def exported(package, name):
    """One of the package's tables as msiinfo exports it, each line a list
    of its columns: the names, the types, the table and its keys, the rows."""
    # msiinfo writes a table's binary columns as files (Icon/...) where it runs.
    with tempfile.TemporaryDirectory() as streams:
        text = subprocess.run(["msiinfo", "export", os.path.abspath(package), name],
                              capture_output=True, text=True, check=True, cwd=streams,
                              timeout=WAIT_LIMIT).stdout
    return [line.rstrip("\r").split("\t") for line in text.splitlines()]


def table(package, name):
    """The rows of one of the package's tables, each a list of its columns."""
    return exported(package, name)[3:]


# What the values of some categories of the validation table look like.
CATEGORIES = {"Identifier": r"[A-Za-z_][A-Za-z0-9_.]*", "Guid": GUID.pattern,
              "Version": r"\d+(\.\d+){0,3}", "Language": r"\d+(,\d+)*"}


def validation_fault(value, kind, rule, keys):
    """What is wrong with one value of a column of type `kind` by its row of
    the _Validation table, as validation tools check it; None if nothing.
    `keys` holds the first column's values of each table."""
    _, _, nullable, low, high, key_tables, _, category, allowed, _ = rule
    if value == "":
        return "null" if nullable == "N" else None
    if kind[0] in "iI" and (low and int(value) < int(low) or high and int(value) > int(high)):
        return "out of range"
    if allowed and value not in allowed.split(";"):
        return "not in the set"
    if category == "UpperCase" and value != value.upper():
        return "not in upper case"
    if category in CATEGORIES and not re.fullmatch(CATEGORIES[category], value):
        return "not a " + category
    # A version is not a key (a companion file's would be).
    if key_tables and category != "Version" and not any(
            value in keys.get(key_table, ()) for key_table in key_tables.split(";")):
        return "not a key of " + key_tables
    return None


def summary(package):
    shown = subprocess.run(["msiinfo", "suminfo", package], capture_output=True, text=True,
                           check=True, timeout=WAIT_LIMIT).stdout
    return dict(re.findall(r"^([^:\n]+): (.*)$", shown, re.M))


def make_msi(path, version=None, changed_file=None, arch=None, file_version=None):
    """A package made by the build's own rule, of another version, with one
    of its files changed, for the other Windows build's processor, or with
    its programs named another version in its tables (Windows Installer
    replaces a program only with a newer one)."""
    options = list(OPTIONS.make_msi)
    if arch:
        options = ["-DARCH=" + arch if o.startswith("-DARCH=") else o for o in options]
    if file_version:
        options = ["-DFILE_VERSION=" + file_version if o.startswith("-DFILE_VERSION=") else o
                   for o in options]
    if changed_file:
        files_at = next(i for i, o in enumerate(options) if o.startswith("-DFILES="))
        files = options[files_at][len("-DFILES="):].split("|")
        copy = os.path.join(os.path.dirname(path), os.path.basename(changed_file))
        with open(changed_file, "rb") as original, open(copy, "wb") as changed:
            changed.write(original.read() + b"\r\none more line\r\n")
        files = [copy if f == changed_file else f for f in files]
        options[files_at] = "-DFILES=" + "|".join(files)
    subprocess.run(["cmake", *options, "-DVERSION=" + (version or OPTIONS.version), "-DMSI=" + path,
                    "-P", OPTIONS.make_msi_script], check=True, capture_output=True,
                   timeout=WAIT_LIMIT * 4)
    return path


class PackageTables(unittest.TestCase):
    """The rules, one case each, read from the package itself."""

    def test_keeps_windows_installers_rules(self):
        package = OPTIONS.msi
        files = {row[0]: row for row in table(package, "File")}
        components = {row[0]: row for row in table(package, "Component")}
        properties = dict(row[:2] for row in table(package, "Property"))
        actions = {row[0]: row for row in table(package, "CustomAction")}
        locators = {row[0]: row for row in table(package, "RegLocator")}
        # The actions around AppSearch, by their place in each sequence.
        sequences = [{row[0]: int(row[2]) for row in table(package, name)
                      if row[0] == "AppSearch" or row[0] in actions and int(row[2]) < 100}
                     for name in ("InstallUISequence", "InstallExecuteSequence")]
        win64 = 16 if "x64" in summary(package)["Template"] else 0
        major, minor = OPTIONS.oldest_windows.split(".")
        cases = {
            # Versioned files, so that a newer file replaces an older one: a
            # version and a language (as in their version records) each, and
            # no hash, which is for unversioned files alone.
            "file versions": ([files[p][4] for p in PROGRAMS], [OPTIONS.version] * 3),
            "file languages": ([files[p][5] for p in PROGRAMS], ["1033"] * 3),
            "hashes of unversioned files alone": (
                sorted(row[0] for row in table(package, "MsiFileHash")),
                sorted(name for name, row in files.items() if not row[4])),
            # What the command line sets reaches the installing service.
            "the switches are secure": (
                {"ADDTOPATH", "INSTALLDIR"} - set(properties["SecureCustomProperties"].split(";")),
                set()),
            # One component per program, its file the key path.
            "a component each": ([(components[p][0], components[p][5]) for p in PROGRAMS],
                                 [(p, p) for p in PROGRAMS]),
            "the documents apart": (sorted(r[0] for r in files.values() if r[1] == "Documents"),
                                    ["LICENSE.txt", "README.txt", "quipcast.txt",
                                     "quipcatch.txt"]),
            "a GUID each": (len({row[1] for row in components.values()}), len(components)),
            "GUIDs in upper case": (
                all(GUID.fullmatch(value) for value in
                    [row[1] for row in components.values()]
                    + [properties["UpgradeCode"], properties["ProductCode"]]), True),
            "the oldest Windows": (
                [row for row in table(package, "LaunchCondition") if "VersionNT" in row[0]],
                [["Installed OR VersionNT >= %d" % (int(major) * 100 + int(minor)),
                  "Quipcast needs %s or later." % OPTIONS.oldest_windows_name]]),
            # Wine's msiexec takes the PATH entry out at removal whatever the
            # row says; Windows Installer only where its name has the '-'.
            "PATH in a component of its own": (
                table(package, "Environment"),
                [["SystemPath", "=-*PATH", "[~];[INSTALLDIR]", "SystemPath"]]),
            "ADDTOPATH=0 leaves it out": (
                (components["SystemPath"][4], actions["SetDefaultAddToPath"][1:4]),
                ('ADDTOPATH = "1"', ["51", "ADDTOPATH", "1"])),
            # The choices kept under the product's key, read back before
            # anything is decided (64-bit keys for the 64-bit package).
            "the choices remembered": (
                sorted((row[2], row[3], row[4]) for row in table(package, "Registry")),
                [(CHOICES_KEY[len("HKLM\\"):], "AddToPath", "[ADDTOPATH]"),
                 (CHOICES_KEY[len("HKLM\\"):], "InstallDir", "[INSTALLDIR]")]),
            "the choices read back": (
                sorted((search[0], locators[search[1]][2:])
                       for search in table(package, "AppSearch")),
                [(name, [CHOICES_KEY[len("HKLM\\"):], value, str(2 | win64)])
                 for name, value in (("ADDTOPATH", "AddToPath"), ("INSTALLDIR", "InstallDir"))]),
            # A value given on the command line is saved before the search and
            # put back after it, in both sequences, the default after that.
            "the command line wins": (
                [sorted(rows, key=lambda a: rows[a]) for rows in sequences],
                [["SaveCmdLineInstallDir", "SaveCmdLineAddToPath", "AppSearch",
                  "SetFromCmdLineInstallDir", "SetFromCmdLineAddToPath",
                  "SetDefaultAddToPath"]] * 2),
            "saved in the first sequence alone": (
                [int(actions[a][1]) & 256 for a in ("SaveCmdLineInstallDir",
                                                    "SaveCmdLineAddToPath")], [256, 256]),
            # A re-spin of the same version upgrades the one installed.
            "the same version upgraded": (
                [(row[2], int(row[4]) & 512) for row in table(package, "Upgrade")
                 if row[6] == "WIX_UPGRADE_DETECTED"],
                [(properties["ProductVersion"], 512)]),
            "an icon": (properties["ARPPRODUCTICON"],
                        table(package, "Icon")[0][0]),
            "comments": (properties["ARPCOMMENTS"], "Sends short texts to a popup receiver"),
            "links to where the releases are": (
                (properties["ARPURLINFOABOUT"], properties["ARPHELPLINK"]),
                (OPTIONS.releases_url, OPTIONS.releases_url)),
            "the install location": (
                [row[:4] for row in table(package, "CustomAction")
                 if row[2] == "ARPINSTALLLOCATION"],
                [["SetInstallLocation", "51", "ARPINSTALLLOCATION", "[INSTALLDIR]"]]),
        }
        for name, (found, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(found, expected)

    def test_every_value_keeps_its_row_of_the_validation_table(self):
        package = OPTIONS.msi
        names = subprocess.run(["msiinfo", "tables", package], capture_output=True, text=True,
                               check=True, timeout=WAIT_LIMIT).stdout.split()
        names = [name for name in names if not name.startswith("_")]
        rules = {(row[0], row[1]): row for row in table(package, "_Validation")}
        keys = {name: {row[0] for row in table(package, name)} for name in names}
        faults = []
        for name in names:
            columns, kinds, _, *rows = exported(package, name)
            for at, (column, kind) in enumerate(zip(columns, kinds)):
                rule = rules.pop((name, column), None)
                if not rule:
                    faults.append("%s.%s: no row" % (name, column))
                    continue
                if rule[2] != ("Y" if kind[0].isupper() else "N"):
                    faults.append("%s.%s: Nullable %s, of type %s" % (name, column, rule[2], kind))
                for row in rows:
                    fault = validation_fault(row[at], kind, rule, keys)
                    if fault:
                        faults.append("%s.%s %r: %s" % (name, column, row[at], fault))
        self.assertEqual(faults + ["%s.%s: no such column" % column for column in rules], [])

    def test_the_other_windows_builds_package_is_a_product_of_its_own(self):
        # Both may be installed on one 64-bit system, each with its own
        # upgrades: they share no code and no component.
        def codes(package):
            properties = dict(row[:2] for row in table(package, "Property"))
            return ({properties["UpgradeCode"], properties["ProductCode"]}
                    | {row[1] for row in table(package, "Component")})

        arch = next(o for o in OPTIONS.make_msi if o.startswith("-DARCH="))[len("-DARCH="):]
        with tempfile.TemporaryDirectory() as folder:
            other = make_msi(os.path.join(folder, "other.msi"),
                             arch={"x64": "x86", "x86": "x64"}[arch])
            self.assertEqual(codes(OPTIONS.msi) & codes(other), set())

    def test_the_package_and_product_codes_follow_the_contents(self):
        with tempfile.TemporaryDirectory() as folder:
            again = make_msi(os.path.join(folder, "again.msi"))
            changed = make_msi(os.path.join(folder, "changed.msi"), changed_file=readme())
            packages = (OPTIONS.msi, again, changed)
            codes = [summary(p)["Revision number (UUID)"] for p in packages]
            products = [dict(row[:2] for row in table(p, "Property"))["ProductCode"]
                        for p in packages]
        for found in (codes, products):
            self.assertEqual(found[0], found[1])
            self.assertNotEqual(found[0], found[2])
            self.assertRegex(found[2], GUID)
        self.assertNotEqual(codes[0], products[0])


def readme():
    """The README.txt the package is made of."""
    option = next(o for o in OPTIONS.make_msi if o.startswith("-DFILES="))
    return next(f for f in option[len("-DFILES="):].split("|") if f.endswith("README.txt"))


def prefix_environment(path):
    env = dict(os.environ, WINEPREFIX=path, WINEDEBUG="-all")
    if OPTIONS.wine_arch:
        env["WINEARCH"] = OPTIONS.wine_arch
    env.pop("DISPLAY", None)
    return env


BOOTED = []  # the folder of a prefix booted once, to be copied for each case


def booted_prefix():
    """A prefix that Wine has made and booted (some 10 s on two CPUs), its
    wineserver ended, so that its registry is all on disk: a copy of it
    starts as a fresh one does, without the boot (under a second)."""
    if not BOOTED:
        folder = tempfile.TemporaryDirectory()
        path = os.path.join(folder.name, "wineprefix")
        env = prefix_environment(path)
        with tempfile.TemporaryFile() as said:
            booted = subprocess.run([OPTIONS.wine, "wineboot", "-i"], env=env, stdout=said,
                                    stderr=said, stdin=subprocess.DEVNULL, timeout=PREFIX_LIMIT)
            said.seek(0)
            if booted.returncode != 0:
                raise AssertionError("wineboot failed: %r" % said.read()[-1000:])
        subprocess.run(["wineserver", "-w"], env=env, check=True, capture_output=True,
                       timeout=PREFIX_LIMIT)
        BOOTED.append(folder)
    return os.path.join(BOOTED[0].name, "wineprefix")


class Prefix:
    """A fresh Wine prefix, its wineserver kept up while it is used (a
    program started without one starts it anew and waits for its services:
    seconds each time) and ended with it."""

    def __init__(self, folder, windows=None):
        self.path = os.path.join(folder, "wineprefix")
        self.env = prefix_environment(self.path)
        subprocess.run(["cp", "-a", booted_prefix(), self.path], check=True, capture_output=True,
                       timeout=PREFIX_LIMIT)
        # Its output to nowhere: it keeps running with what it was given.
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WAIT_LIMIT)
        if windows:
            self.wine("winecfg", "-v", windows)

    def wine(self, *arguments, timeout=WAIT_LIMIT * 4):
        """Runs a program in the prefix. Its output is read from files, not
        pipes: the services it starts stay up with the wineserver, holding
        whatever they were given."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([OPTIONS.wine, *arguments], env=self.env, stdout=out,
                                    stderr=err, stdin=subprocess.DEVNULL, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(result.args, result.returncode, out.read(),
                                               err.read())

    def msiexec(self, action, package, *properties, succeeds=True):
        result = self.wine("msiexec", action, "Z:" + package.replace("/", "\\"), "/qn",
                           *properties)
        if succeeds and result.returncode != 0:
            raise AssertionError("msiexec %s failed: %r" % (action, result.stderr[-1000:]))
        return result

    def add_drive(self, letter, folder):
        """A drive of the prefix, kept in `folder`."""
        os.makedirs(folder, exist_ok=True)
        os.symlink(folder, os.path.join(self.path, "dosdevices", letter.lower() + ":"))

    def unix_path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        return os.path.join(self.path, "dosdevices", drive.lower() + ":",
                            *rest.strip("\\").split("\\"))

    def remembered(self):
        """The choices the package keeps under its own key: {name: value}."""
        result = self.wine("reg", "query", CHOICES_KEY)
        return dict(re.findall(r"(?m)^\s+(\S+)\s+REG_SZ\s+(.*?)\s*$",
                               result.stdout.decode(errors="replace")))

    def system_path(self):
        """The system PATH's entries, as the registry holds them."""
        result = self.wine("reg", "query", ENVIRONMENT_KEY, "/v", "PATH")
        value = re.search(rb"PATH\s+REG_\w+\s+(.*)", result.stdout).group(1).decode().strip()
        return [entry for entry in value.split(";") if entry]

    def entries(self, key):
        """The values of each key below `key`: [{value name: data}]."""
        result = self.wine("reg", "query", key, "/s")
        entries, entry = [], None
        for line in result.stdout.decode(errors="replace").splitlines():
            if line.startswith("HKEY_"):
                entry = {}
                entries.append(entry)
            elif entry is not None and (found := re.match(r"\s+(\S+)\s+REG_\w+\s*(.*)", line)):
                entry[found.group(1)] = found.group(2).strip()
        return entries

    def installed(self):
        """Programs and Features' entries named Quipcast."""
        return [e for e in self.entries(UNINSTALL_KEY) if e.get("DisplayName") == "Quipcast"]

    def product_icon(self):
        """The icon Windows Installer keeps for Programs and Features."""
        icons = [e.get("ProductIcon", "") for e in self.entries(PRODUCTS_KEY)
                 if e.get("ProductName") == "Quipcast"]
        return icons[0] if icons else ""

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)


def in_path(entries, folder=INSTALLED):
    return [e for e in entries if e.rstrip("\\").lower() == folder.lower()]


class InPrefix(unittest.TestCase):
    def prefix(self, windows=None):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        prefix = Prefix(self.folder, windows)
        self.addCleanup(prefix.close)
        return prefix


class Installer(InPrefix):

    def test_install_run_from_path_and_remove(self):
        prefix = self.prefix()
        self.assertEqual(in_path(prefix.system_path()), [])
        prefix.msiexec("/i", OPTIONS.msi)
        for program in PROGRAMS:
            installed = os.path.join(prefix.unix_path(INSTALLED), program)
            with open(installed, "rb") as copy, \
                    open(os.path.join(OPTIONS.programs, program), "rb") as built:
                self.assertTrue(copy.read() == built.read(), program + " differs")
        self.assertEqual(len(in_path(prefix.system_path())), 1, prefix.system_path())

        # What Programs and Features, and inventory tools, read.
        entry, = prefix.installed()
        self.assertEqual(entry["InstallLocation"].rstrip("\\"), INSTALLED)
        self.assertEqual(entry["Comments"], "Sends short texts to a popup receiver")
        self.assertEqual((entry["URLInfoAbout"], entry["HelpLink"]),
                         (OPTIONS.releases_url, OPTIONS.releases_url))
        self.assertEqual(entry["DisplayVersion"], product_version(OPTIONS.version))
        icon = prefix.product_icon()
        self.assertTrue(icon.lower().endswith("quipcast.ico"), icon)
        self.assertTrue(os.path.exists(prefix.unix_path(icon)), icon)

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
        self.assertEqual(prefix.installed(), [])

    def test_switches_for_administrators(self):
        elsewhere = r"C:\Tools\Quipcast"
        cases = [
            ("ADDTOPATH=0", ["ADDTOPATH=0"], INSTALLED, False),
            ("INSTALLDIR", ["INSTALLDIR=" + elsewhere + "\\"], elsewhere, True),
        ]
        for name, properties, folder, on_path in cases:
            with self.subTest(name):
                prefix = self.prefix()
                before = prefix.system_path()
                prefix.msiexec("/i", OPTIONS.msi, *properties)
                self.assertTrue(os.path.exists(os.path.join(prefix.unix_path(folder),
                                                            "quipcast.exe")))
                if on_path:
                    self.assertEqual(len(in_path(prefix.system_path(), folder)), 1)
                else:
                    self.assertEqual(prefix.system_path(), before)
                entry, = prefix.installed()
                self.assertEqual(entry["InstallLocation"].rstrip("\\"), folder)

    def test_choices_it_cannot_keep_are_refused_with_a_reason(self):
        # Wine's msiexec logs no launch condition's text without a user
        # interface: the reason is read from the package, the refusal seen.
        reasons = {condition: reason for condition, reason in table(OPTIONS.msi,
                                                                    "LaunchCondition")}
        cases = [
            # the properties, and the condition of the reason that names them
            (["ADDTOPATH=yes"], 'Installed OR ADDTOPATH = "0" OR ADDTOPATH = "1"'),
            (["ADDTOPATH=2"], 'Installed OR ADDTOPATH = "0" OR ADDTOPATH = "1"'),
            (["ALLUSERS=2", "MSIINSTALLPERUSER=1"],
             'Installed OR ((ALLUSERS = "1" OR ALLUSERS = "2") AND NOT MSIINSTALLPERUSER = "1")'),
            (["ALLUSERS="],
             'Installed OR ((ALLUSERS = "1" OR ALLUSERS = "2") AND NOT MSIINSTALLPERUSER = "1")'),
        ]
        self.assertRegex(reasons[cases[0][1]], r"^ADDTOPATH=\[ADDTOPATH\] is no choice .*"
                         r"ADDTOPATH=1 .*ADDTOPATH=0 ")
        self.assertRegex(reasons[cases[2][1]], r"for every user .* only .*leave out ALLUSERS "
                         r"and MSIINSTALLPERUSER")
        prefix = self.prefix()
        for properties, condition in cases:
            with self.subTest(properties=properties):
                refused = prefix.msiexec("/i", OPTIONS.msi, *properties, succeeds=False)
                # 1603, of which Wine's loader passes on the low byte.
                self.assertEqual(refused.returncode, 1603 & 0xFF)
                self.assertFalse(os.path.exists(prefix.unix_path(INSTALLED)))
                self.assertEqual((prefix.installed(), prefix.remembered()), ([], {}))

    def test_an_older_windows_is_refused(self):
        prefix = self.prefix(OLDER_WINDOWS[OPTIONS.oldest_windows])
        refused = prefix.msiexec("/i", OPTIONS.msi, succeeds=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertFalse(os.path.exists(prefix.unix_path(INSTALLED)))
        self.assertEqual(prefix.installed(), [])


class Upgrades(InPrefix):
    """A newer package, or a re-spin of the same version, replaces the one
    installed, keeping the administrator's choices."""

    @classmethod
    def setUpClass(cls):
        cls.packages = tempfile.TemporaryDirectory()
        cls.older = make_msi(os.path.join(cls.packages.name, "older.msi"), version="0.0.1.4")

    @classmethod
    def tearDownClass(cls):
        cls.packages.cleanup()

    def test_an_upgrade_keeps_the_choices_and_the_removal_finds_them(self):
        tools, other = r"D:\Tools\Quipcast", r"C:\Other\Quipcast"
        cases = [
            # name, the older package's properties, the newer's, then where
            # the programs are and whether that folder is on PATH
            ("defaults", [], [], INSTALLED, True),
            ("INSTALLDIR", ["INSTALLDIR=" + tools], [], tools, True),
            ("ADDTOPATH=0", ["ADDTOPATH=0"], [], INSTALLED, False),
            ("the command line wins", ["INSTALLDIR=" + tools, "ADDTOPATH=0"],
             ["INSTALLDIR=" + other, "ADDTOPATH=1"], other, True),
        ]
        folders = (INSTALLED, tools, other)
        for name, first, then, folder, on_path in cases:
            with self.subTest(name):
                prefix = self.prefix()
                # A D: drive, as the README's example names.
                prefix.add_drive("D", os.path.join(self.folder, "drive_d"))
                before = prefix.system_path()
                prefix.msiexec("/i", self.older, *first)
                self.assertEqual([e["DisplayVersion"] for e in prefix.installed()], ["0.0.1004"])
                prefix.msiexec("/i", OPTIONS.msi, *then)
                self.assertEqual([e["DisplayVersion"] for e in prefix.installed()],
                                 [product_version(OPTIONS.version)])
                self.assertEqual([f for f in folders if os.path.exists(prefix.unix_path(f))],
                                 [folder])
                self.assertTrue(os.path.exists(os.path.join(prefix.unix_path(folder),
                                                            "quipcast.exe")))
                if on_path:
                    self.assertEqual(in_path(prefix.system_path(), folder), [folder + "\\"])
                else:
                    self.assertEqual(prefix.system_path(), before)
                self.assertEqual(prefix.remembered(), {"InstallDir": folder + "\\",
                                                       "AddToPath": "1" if on_path else "0"})

                prefix.msiexec("/x", OPTIONS.msi)
                self.assertEqual([f for f in folders if os.path.exists(prefix.unix_path(f))], [])
                self.assertEqual([e for f in folders for e in in_path(prefix.system_path(), f)],
                                 [])
                self.assertEqual(prefix.installed(), [])
                self.assertEqual(prefix.remembered(), {})

    def test_an_upgrade_while_quipcatch_runs_asks_for_a_restart(self):
        prefix = self.prefix()
        prefix.msiexec("/i", OPTIONS.msi)
        newer = make_msi(os.path.join(self.folder, "newer.msi"), version="0.0.1.999",
                         file_version="0.0.1.999")
        # quipcatch.exe held as Windows holds a running program's file: Wine
        # lets a running program's file be deleted and replaced.
        running = subprocess.Popen(
            [OPTIONS.wine, OPTIONS.probe, "hold", INSTALLED + r"\quipcatch.exe", str(WAIT_LIMIT)],
            env=prefix.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.addCleanup(running.wait, WAIT_LIMIT)
        self.addCleanup(running.kill)
        self.assertEqual(running.stdout.readline(), b"held\n")
        upgraded = prefix.msiexec("/i", newer, succeeds=False)
        # 3010, ERROR_SUCCESS_REBOOT_REQUIRED, of which Wine's loader passes
        # on the low byte.
        self.assertEqual(upgraded.returncode, 3010 & 0xFF, upgraded.stderr[-1000:])
        self.assertEqual([e["DisplayVersion"] for e in prefix.installed()],
                         [product_version("0.0.1.999")])
        pending = prefix.wine("reg", "query", SESSION_MANAGER_KEY, "/v",
                              "PendingFileRenameOperations").stdout.decode(errors="replace")
        self.assertIn("quipcatch.exe", pending.lower())

    def test_a_re_spin_of_the_same_version_replaces_the_one_installed(self):
        prefix = self.prefix()
        prefix.msiexec("/i", OPTIONS.msi, "ADDTOPATH=0")
        respin = make_msi(os.path.join(self.folder, "respin.msi"), changed_file=readme())
        prefix.msiexec("/i", respin)
        entry, = prefix.installed()
        self.assertEqual(entry["DisplayVersion"], product_version(OPTIONS.version))
        with open(os.path.join(prefix.unix_path(INSTALLED), "README.txt"), "rb") as installed:
            self.assertTrue(installed.read().endswith(b"\r\none more line\r\n"))
        self.assertEqual(in_path(prefix.system_path()), [])
        prefix.msiexec("/x", respin)
        self.assertFalse(os.path.exists(prefix.unix_path(INSTALLED)))
        self.assertEqual(prefix.installed(), [])


def product_version(version):
    """The installer's version for a.b.c.d: a.b.(c * 1000 + d)."""
    major, minor, patch, tweak = (int(n) for n in version.split("."))
    return "%d.%d.%d" % (major, minor, patch * 1000 + tweak)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--probe", required=True, help="the platform probe, tests/helpers")
    parser.add_argument("--wine-arch", help="WINEARCH for the fresh prefixes")
    parser.add_argument("--msi", required=True)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--oldest-windows", required=True)
    parser.add_argument("--oldest-windows-name", required=True)
    parser.add_argument("--releases-url", required=True,
                        help="the address the releases are published under")
    parser.add_argument("--make-msi", action="append", required=True,
                        help="one argument of the cmake command that makes a package")
    parser.add_argument("--make-msi-script", required=True)
    OPTIONS, rest = parser.parse_known_args()
    run_tests([sys.argv[0]] + rest)
