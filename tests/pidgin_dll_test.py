#!/usr/bin/env python3
"""The Windows plug-in, quipcast-pidgin.dll, as Pidgin for Windows loads it,
read back with the MinGW objdump: it exports libpurple's entry and nothing
else, imports only DLLs that Pidgin's folder or Windows has, and only
functions that Pidgin 2.14.12's runtime has (GLib 2.28, GTK+ 2.16, Pango
1.29): GLib's by the GLIB_AVAILABLE_IN_* marks of its headers, GTK's, GDK's
and Pango's by the "Since:" marks of their documentation. And every program
and DLL of the Pidgin folder the tests run finds each DLL it imports.

usage: pidgin_dll_test.py --objdump OBJDUMP --plugin DLL --pidgin-folder DIR
                          --prefix DIR
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import unittest

from pe_files_test import imported_functions
from runner import run_tests

# What Pidgin 2.14.12's Windows runtime ships (its pidgin/win32/nsis
# bundle): the newest version of each library a call may come from.
SHIPPED = {"glib": (2, 28), "gtk": (2, 16), "pango": (1, 29)}
LIBRARY_OF_DLL = {
    "libglib-2.0-0.dll": "glib", "libgobject-2.0-0.dll": "glib", "libgmodule-2.0-0.dll": "glib",
    "libgthread-2.0-0.dll": "glib", "libgio-2.0-0.dll": "glib",
    "libgtk-win32-2.0-0.dll": "gtk", "libgdk-win32-2.0-0.dll": "gtk",
    "libpango-1.0-0.dll": "pango",
}
# Windows' own DLLs, which no folder carries. zlib1.dll is not one of them,
# though Wine has a copy of its own.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dnsapi.dll", "dwmapi.dll", "dwrite.dll",
    "gdi32.dll", "gdiplus.dll", "imm32.dll", "iphlpapi.dll", "kernel32.dll", "msimg32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "secur32.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "usp10.dll", "uxtheme.dll", "version.dll",
    "winmm.dll", "winspool.drv", "ws2_32.dll", "wsock32.dll", "ntdll.dll", "psapi.dll",
    "userenv.dll", "bcrypt.dll", "dbghelp.dll",
}


def headers_of(objdump, path):
    return subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True,
                          timeout=60).stdout


def exported_names(headers):
    table = headers.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        return []
    return re.findall(r"^\s+\[\s*\d+\]\s+(\S+)$", table[1].split("\n\n", 1)[0], re.M)


def glib_marks(include_folder):
    """{function: (major, minor)} from GLib's headers: the version of the
    GLIB_AVAILABLE_IN_* mark before each declaration, (2, 0) for
    GLIB_AVAILABLE_IN_ALL and for a deprecated one (older than its mark)."""
    marks = {}
    declaration = re.compile(
        r"\bGLIB_(AVAILABLE_IN_ALL|AVAILABLE_IN_\d+_\d+|DEPRECATED)\w*(?:\([^)]*\))?\s+"
        r"[^;(#]*?\b(g_\w+)\s*\(", re.S)
    for header in glob.glob(os.path.join(include_folder, "glib-2.0", "**", "*.h"),
                            recursive=True):
        with open(header, errors="replace") as text:
            for mark, function in declaration.findall(text.read()):
                numbers = re.findall(r"\d+", mark)
                version = tuple(int(n) for n in numbers) if numbers else (2, 0)
                marks.setdefault(function, version)
    return marks


def since_marks(prefix):
    """{function: (major, minor)} of GTK, GDK and Pango, as the dependency
    build read them from their sources (tools/windows-pidgin-dependencies.sh)."""
    marks = {}
    with open(os.path.join(prefix, "share", "quipcast", "since-marks")) as lines:
        for line in lines:
            function, version = line.split()
            marks.setdefault(function, tuple(int(n) for n in version.split(".")))
    return marks


class PluginDll(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = headers_of(OPTIONS.objdump, OPTIONS.plugin)
        cls.imports = imported_functions(cls.headers)

    def test_it_exports_libpurples_entry_alone(self):
        self.assertEqual(exported_names(self.headers), ["purple_init_plugin"])

    def test_it_imports_nothing_newer_than_pidgins_runtime(self):
        marks = {"glib": glib_marks(os.path.join(OPTIONS.prefix, "include")),
                 **dict.fromkeys(("gtk", "pango"), since_marks(OPTIONS.prefix))}
        checked = 0
        for dll, functions in sorted(self.imports.items()):
            library = LIBRARY_OF_DLL.get(dll)
            if library is None:
                continue
            for function in functions:
                with self.subTest(dll=dll, function=function):
                    if library == "glib":
                        self.assertIn(function, marks["glib"], "no GLIB_AVAILABLE_IN_ mark")
                    since = marks[library].get(function, (0, 0))
                    self.assertLessEqual(since, SHIPPED[library],
                                         f"{function} came with {library} %d.%d" % since)
                    checked += 1
        self.assertGreater(checked, 0, "no GLib, GTK or Pango import read")

    def test_it_needs_libgcc_as_a_dll_of_its_own(self):
        # Its own copy of GCC's unwinder would abort Pidgin at the first
        # exception where libgcc_s_dw2-1.dll is loaded already.
        self.assertIn("libgcc_s_dw2-1.dll", self.imports)
        self.assertNotIn("libstdc++-6.dll", self.imports)

    def test_its_stack_checks_are_its_own(self):
        # -fstack-protector-strong and _FORTIFY_SOURCE call libssp, which is
        # linked in: Pidgin's folder need not carry libssp-0.dll.
        self.assertNotIn("libssp-0.dll", self.imports)


class PidginFolder(unittest.TestCase):
    def test_every_dll_imported_is_in_the_folder_or_windows(self):
        folder = OPTIONS.pidgin_folder
        present = {name.lower() for name in os.listdir(folder)}
        programs = sorted(glob.glob(os.path.join(folder, "*.exe")) +
                          glob.glob(os.path.join(folder, "*.dll")) + [OPTIONS.plugin])
        self.assertIn(os.path.join(folder, "pidgin.exe"), programs)
        for program in programs:
            for dll in imported_functions(headers_of(OPTIONS.objdump, program)):
                with self.subTest(program=os.path.basename(program), dll=dll):
                    self.assertTrue(dll in present or dll in SYSTEM_DLLS or
                                    dll.startswith("api-ms-win-"), "neither there nor Windows'")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--pidgin-folder", required=True)
    parser.add_argument("--prefix", required=True)
    OPTIONS, rest = parser.parse_known_args()
    run_tests([sys.argv[0]] + rest)
