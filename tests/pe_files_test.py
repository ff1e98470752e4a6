#!/usr/bin/env python3
"""Checks the built .exe files as Windows reads them: subsystem, the oldest
Windows they are for, what they import, the security marks, the version
record, the manifest and the icon, read back with the MinGW objdump and
windres and with icoutils; and, under Wine, that the manifest is the one a
program starts with.

usage: pe_files_test.py --objdump OBJDUMP --windres WINDRES --compiler CXX
                        --wine WINE --programs DIR --version X.Y.Z.W
                        --oldest-windows MAJOR.MINOR
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

from listener import WAIT_LIMIT, free_port
from runner import run_tests

# The senders load user32 only to show a box; quipcatch shows windows of its own.
# advapi32 is libssp's, for the stack canary's seed (CryptGenRandom).
SENDER_DLLS = {"kernel32.dll", "ws2_32.dll", "msvcrt.dll", "advapi32.dll"}
RECEIVER_DLLS = SENDER_DLLS | {"user32.dll", "gdi32.dll"}
# The libraries whose declarations MinGW-w64 guards by _WIN32_WINNT.
VERSIONED_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "ws2_32.dll"}
PROGRAMS = {
    "quipcast.exe": dict(subsystem="Windows CUI", description="Quipcast console application",
                         dlls=SENDER_DLLS, quick_run=["/?"]),
    "quipcast32.exe": dict(subsystem="Windows GUI", description="Quipcast Win32 application",
                           dlls=SENDER_DLLS, quick_run=["-P", "{port}", "unheard"]),
    "quipcatch.exe": dict(subsystem="Windows CUI", description="Quipcast test receiver",
                          dlls=RECEIVER_DLLS, quick_run=["--version"]),
}
# Each Windows a manifest can name, by its version and compatibility GUID.
SUPPORTED_OS = {
    (6, 0): "e2011457-1546-43c5-a5fe-008deee3d3f0",
    (6, 1): "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
    (6, 2): "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
    (6, 3): "1f676c76-80e1-4239-95bb-83d0f6d0da78",
    (10, 0): "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
}
MANIFEST_ARCHITECTURE = {"pei-x86-64": "amd64", "pei-i386": "x86"}


def tool_output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True,
                          timeout=60).stdout


def imported_functions(headers):
    """{dll: [function, ...]} from objdump -p's import tables."""
    imports, dll = {}, None
    for line in headers.splitlines():
        named = re.match(r"\s+DLL Name: (\S+)", line)
        if named:
            dll = named.group(1).lower()
            imports[dll] = []
        elif dll and (entry := re.match(r"\s+[0-9a-f]+\s+\d+\s+(\w+)$", line)):
            imports[dll].append(entry.group(1))
        elif not line.strip():
            dll = None
    return imports


def icon_group(path):
    """The program's icon group as stored: {(width, bits a pixel): image
    number}, from its header and then 14 bytes an image, the width first
    (0 for 256)."""
    group = subprocess.run(["wrestool", "-x", "--raw", "--type=14", path],
                           capture_output=True, check=True, timeout=60).stdout
    images = {}
    for at in range(6, 6 + 14 * struct.unpack_from("<H", group, 4)[0], 14):
        width, bits, number = group[at] or 256, *struct.unpack_from("<H4xH", group, at + 6)
        images[(width, bits)] = number
    return images


def icon_image(path, number):
    """One image of the program's icons, as stored: a bitmap's header of 40
    bytes, then its pixels, bottom row first (blue, green, red and alpha in
    32-bit colour)."""
    return subprocess.run(["wrestool", "-x", "--raw", "--type=3", "--name=%d" % number, path],
                          capture_output=True, check=True, timeout=60).stdout


def declaration_probe(functions):
    """C++ that compiles only where the headers declare every function."""
    lines = ["#include <winsock2.h>", "#include <ws2tcpip.h>", "#include <windows.h>",
             "const void* const imported[] = {"]
    lines += ["  reinterpret_cast<const void*>(&%s)," % name for name in functions]
    return "\n".join(lines + ["};", ""])


class BuiltFiles(unittest.TestCase):
    def each_program(self):
        for name, expected in PROGRAMS.items():
            with self.subTest(name):
                yield name, os.path.join(OPTIONS.programs, name), expected

    def test_subsystem_and_imports(self):
        for name, path, expected in self.each_program():
            headers = tool_output(OPTIONS.objdump, "-p", path)
            self.assertRegex(headers, r"Subsystem\s+\S+\s+\(%s\)" % expected["subsystem"])
            dlls = set(imported_functions(headers))
            self.assertLessEqual(dlls, expected["dlls"])
            # getaddrinfo only where the system has it.
            self.assertNotIn("getaddrinfo", headers)

    def test_icon(self):
        # One icon group, the one Explorer shows: every size it asks for in
        # 32-bit colour, and 16, 32 and 48 pixels in 256 colours too, for
        # systems without an alpha channel (Windows 2000, 256-colour
        # displays). The 16, 24 and 32 pixel images are drawn on whole
        # pixels, each opaque or clear (a drawing scaled down blends its
        # edges). The
        # receiver's icon is its own; the senders share theirs.
        small_images = {}
        for name, path, expected in self.each_program():
            listed = tool_output("wrestool", "-l", path)
            self.assertEqual(len(re.findall(r"--type=14 ", listed)), 1, listed)
            images = icon_group(path)
            self.assertEqual(sorted(images), [(16, 8), (16, 32), (24, 32), (32, 8), (32, 32),
                                              (48, 8), (48, 32), (256, 32)])
            small_images[name] = []
            for size in (16, 24, 32):
                image = icon_image(path, images[(size, 32)])
                alphas = set(image[40 + 3:40 + size * size * 4:4])
                self.assertLessEqual(alphas, {0, 255}, "%d pixels: partly clear" % size)
                small_images[name].append(image)
        self.assertEqual(small_images["quipcast32.exe"], small_images["quipcast.exe"])
        self.assertNotEqual(small_images["quipcatch.exe"], small_images["quipcast.exe"])

    def test_security_marks(self):
        # DEP, ASLR (over the whole 64-bit space where there is one) and no
        # terminal server shims, as scanners read them.
        for name, path, expected in self.each_program():
            headers = tool_output(OPTIONS.objdump, "-p", path)
            marks = int(re.search(r"DllCharacteristics\s+([0-9a-f]+)", headers).group(1), 16)
            wanted = 0x0100 | 0x0040 | 0x8000  # NX_COMPAT, DYNAMIC_BASE, TERMINAL_SERVER_AWARE
            if "pei-x86-64" in headers:
                wanted |= 0x0020  # HIGH_ENTROPY_VA
            self.assertEqual(marks & wanted, wanted, hex(marks))
            self.assertIn(".reloc", tool_output(OPTIONS.objdump, "-h", path))  # for ASLR

    def test_hardening(self):
        # Each library the programs load themselves comes by its full system
        # path (LoadLibraryExA after GetSystemDirectoryA), and the search for
        # the rest is kept to System32 by SetDefaultDllDirectories, looked up
        # by name where the system has it, so never imported. (LoadLibraryW
        # is the MinGW runtime's, for a KnownDLL, advapi32; so is the 32-bit
        # programs' LoadLibraryA, which holds GCC's runtime DLL only where
        # it is loaded already.) The stack's
        # canary and the checked copies, from libssp, are linked in, as the
        # symbols the build keeps beside each program show.
        for name, path, expected in self.each_program():
            headers = tool_output(OPTIONS.objdump, "-p", path)
            kernel32 = imported_functions(headers)["kernel32.dll"]
            self.assertLessEqual({"GetSystemDirectoryA", "LoadLibraryExA", "GetModuleHandleA"},
                                 set(kernel32))
            if "pei-x86-64" in headers:
                self.assertNotIn("LoadLibraryA", kernel32)
            self.assertNotIn("SetDefaultDllDirectories", kernel32)
            with open(path, "rb") as program:
                self.assertIn(b"SetDefaultDllDirectories\0", program.read())
            symbols = set(tool_output(OPTIONS.objdump, "-t", path + ".debug").split())
            # The 32-bit C names begin with one more underscore.
            lead = "" if "pei-x86-64" in headers else "_"
            wanted = {lead + name for name in ("__stack_chk_fail", "__stack_chk_guard", "__chk_fail")}
            self.assertEqual(wanted - symbols, set())

    def test_oldest_windows_is_stated_alike_and_true(self):
        major, minor = OPTIONS.oldest_windows.split(".")
        winnt = "0x%02x%02x" % (int(major), int(minor))
        for name, path, expected in self.each_program():
            headers = tool_output(OPTIONS.objdump, "-p", path)
            for field in ("OSystemVersion", "SubsystemVersion"):
                self.assertRegex(headers, r"Major%s\s+%s\n" % (field, major))
                self.assertRegex(headers, r"Minor%s\s+%s\n" % (field, minor))
            versioned = [function for dll, functions in imported_functions(headers).items()
                         if dll in VERSIONED_DLLS for function in functions]
            self.assertIn("WSAStartup", versioned)
            with tempfile.TemporaryDirectory() as folder:
                probe = os.path.join(folder, "imports.cc")
                with open(probe, "w") as source:
                    source.write(declaration_probe(versioned))
                compiled = subprocess.run(
                    [OPTIONS.compiler, "-fsyntax-only", "-D_WIN32_WINNT=" + winnt, probe],
                    capture_output=True, text=True, timeout=60)
            self.assertEqual(compiled.returncode, 0,
                             "imports newer than Windows %s:\n%s"
                             % (OPTIONS.oldest_windows, compiled.stderr))

    def test_version_record_and_manifest(self):
        oldest = tuple(int(n) for n in OPTIONS.oldest_windows.split("."))
        supported = {guid for version, guid in SUPPORTED_OS.items() if version >= oldest}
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
            self.assertEqual(strings["LegalCopyright"], COPYRIGHT)
            # The manifest a process starts with: type 24 (RT_MANIFEST), number 1.
            self.assertRegex(resources, r"\n1 24 ")
            self.assertIn("Microsoft.Windows.Common-Controls", resources)
            self.assertIn('version=""6.0.0.0""', resources)
            self.assertIn("PerMonitorV2", resources)
            file_format = re.search(r"file format (\S+)", tool_output(OPTIONS.objdump, "-f", path))
            self.assertIn('name=""Quipcast"" version=""%s"" processorArchitecture=""%s""'
                          % (OPTIONS.version, MANIFEST_ARCHITECTURE[file_format.group(1)]),
                          resources)
            named = set(re.findall(r'supportedOS Id=""\{([0-9a-f-]+)\}""', resources))
            self.assertEqual(named, supported)

    def test_the_manifest_is_what_a_program_starts_with(self):
        # Wine's trace of the activation context the loader makes for the
        # process: our manifest read from the program, its dependency found.
        for name, path, expected in self.each_program():
            arguments = [a.replace("{port}", str(free_port())) for a in expected["quick_run"]]
            result = subprocess.run([OPTIONS.wine, path, *arguments], capture_output=True,
                                    text=True, errors="replace", stdin=subprocess.DEVNULL,
                                    env=dict(os.environ, WINEDEBUG="+actctx"),
                                    timeout=WAIT_LIMIT)
            self.assertEqual(result.returncode, 0, result.stderr[-2000:])
            trace = result.stderr
            self.assertRegex(trace, r"get_manifest_in_module looking for res #0001 in module "
                                    r"\S+ L\"[^\"]*%s\"" % re.escape(name))
            self.assertIn('parse_assembly_identity_elem name=L"Quipcast" version=%s'
                          % OPTIONS.version, trace)
            self.assertRegex(trace, r"get_manifest_in_manifest_file loading manifest file "
                                    r"\S*microsoft\.windows\.common-controls_\S+_6\.0\.")


def copyright_notice(source):
    with open(os.path.join(source, "LICENSE")) as licence:
        return next(line.strip() for line in licence if line.startswith("Copyright (c) "))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--objdump", "--windres", "--compiler", "--wine", "--programs", "--version",
                   "--oldest-windows", "--source"):
        parser.add_argument(option, required=True)
    OPTIONS, rest = parser.parse_known_args()
    COPYRIGHT = copyright_notice(OPTIONS.source)
    run_tests([sys.argv[0]] + rest)
