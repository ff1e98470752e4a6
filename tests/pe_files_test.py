#!/usr/bin/env python3
"""Checks the built .exe files themselves: subsystem, imports, version record
and manifest, read back with the MinGW objdump and windres.

usage: pe_files_test.py --objdump OBJDUMP --windres WINDRES --programs DIR --version X.Y.Z.W
"""

import argparse
import os
import re
import subprocess
import sys
import unittest

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "ws2_32.dll", "msvcrt.dll"}
PROGRAMS = {
    "quipcast.exe": dict(subsystem="Windows CUI", description="Quipcast console application"),
    "quipcast32.exe": dict(subsystem="Windows GUI", description="Quipcast Win32 application"),
    "quipcatch.exe": dict(subsystem="Windows CUI", description="Quipcast test receiver"),
}


def tool_output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True,
                          timeout=60).stdout


class BuiltFiles(unittest.TestCase):
    def each_program(self):
        for name, expected in PROGRAMS.items():
            with self.subTest(name):
                yield name, os.path.join(OPTIONS.programs, name), expected

    def test_subsystem_and_imports(self):
        for name, path, expected in self.each_program():
            headers = tool_output(OPTIONS.objdump, "-p", path)
            self.assertRegex(headers, r"Subsystem\s+\S+\s+\(%s\)" % expected["subsystem"])
            dlls = {dll.lower() for dll in re.findall(r"DLL Name: (\S+)", headers)}
            self.assertLessEqual(dlls, SYSTEM_DLLS)
            self.assertNotIn("getaddrinfo", headers)
            self.assertNotIn("quipcast", " ".join(dlls))

    def test_version_record_and_manifest(self):
        for name, path, expected in self.each_program():
            resources = tool_output(OPTIONS.windres, "-J", "coff", "-O", "rc", "-i", path)
            numbers = ", ".join(OPTIONS.version.split("."))
            self.assertIn("FILEVERSION %s\n" % numbers, resources)
            self.assertIn("PRODUCTVERSION %s\n" % numbers, resources)
            strings = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', resources))
            self.assertEqual(strings["FileDescription"], expected["description"])
            self.assertEqual(strings["FileVersion"], OPTIONS.version)
            self.assertEqual(strings["ProductVersion"], OPTIONS.version)
            self.assertEqual(strings["ProductName"], "Quipcast")
            self.assertEqual(strings["OriginalFilename"], name)
            self.assertIn("Microsoft.Windows.Common-Controls", resources)
            self.assertIn('version=""6.0.0.0""', resources)
            self.assertIn("PerMonitorV2", resources)
            self.assertIn("supportedOS", resources)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--objdump", "--windres", "--programs", "--version"):
        parser.add_argument(option, required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
