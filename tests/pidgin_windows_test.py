#!/usr/bin/env python3
"""The Windows plug-in in Pidgin for Windows itself (the pidgin.exe that
tools/windows-pidgin-dependencies.sh built) under Wine and an Xvfb of its
own: the plug-in enabled from a seed prefs.xml, quipcast.exe's and
quipcast32.exe's texts over UDP and TCP read back from the popups' real
windows (text, place, stacking, a click). As root it runs in a network
namespace of its own, whose wineserver is the test's own (a prefix of its
own, WINEPREFIX), so that nothing it sends leaves it. With --picture, the
screen is taken once the popups show.

usage: pidgin_windows_test.py --wine WINE --pidgin-folder DIR --plugin DLL
                              --programs DIR [--picture PNG]
"""

import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from listener import WAIT_LIMIT, free_port
from pidgin_session import (PREFERENCES, PidginReadBack, in_namespace_of_its_own, read_file,
                            read_lines, start_wine_services, wine_server)
from runner import run_tests

SCREEN = (1024, 768)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class PidginForWindows(PidginReadBack):
    """pidgin.exe from its folder, with a configuration folder of its own
    (-c) that loads the plug-in, under Wine on an Xvfb of its own."""

    def __init__(self, folder, port):
        self.folder, self.xdotool_program = folder, "xdotool"
        display_file = os.path.join(folder, "display")
        with open(display_file, "w") as display:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(display.fileno()), "-screen", "0",
                 "%dx%dx24" % SCREEN, "-dpi", "96", "-nolisten", "tcp"],
                pass_fds=[display.fileno()], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT_LIMIT
        while not read_file(display_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.environment = dict(os.environ, DISPLAY=":" + read_file(display_file))
        start_wine_services(OPTIONS.wine, self.environment)
        configuration = os.path.join(folder, "purple")
        plugins = os.path.join(configuration, "plugins")
        os.makedirs(plugins)
        copied = os.path.join(plugins, "quipcast-pidgin.dll")
        shutil.copy(OPTIONS.plugin, copied)
        translations = os.path.join(os.path.dirname(OPTIONS.plugin), "locale")
        if os.path.isdir(translations):
            shutil.copytree(translations, os.path.join(plugins, "locale"))
        with open(os.path.join(configuration, "prefs.xml"), "w") as preferences:
            preferences.write(PREFERENCES.format(
                loaded=f"<item value='{windows_path(copied)}'/>", port=port, more="", gtk=""))
        self.process = subprocess.Popen(
            [OPTIONS.wine, "pidgin.exe", "-c", windows_path(configuration), "--debug"],
            cwd=OPTIONS.pidgin_folder, env=self.environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.said = queue.Queue()
        threading.Thread(target=read_lines, args=(self.process.stdout, self.said),
                         daemon=True).start()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.xvfb.kill()
        self.xvfb.wait()


def send(program, *arguments):
    return subprocess.run([OPTIONS.wine, os.path.join(OPTIONS.programs, program), *arguments],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT_LIMIT)


class InPidginForWindows(unittest.TestCase):
    def test_popups_stack_within_the_work_area_and_close_at_a_click(self):
        folder = tempfile.TemporaryDirectory(prefix="quipcast-pidgin-windows-")
        self.addCleanup(folder.cleanup)
        port = free_port()
        pidgin = PidginForWindows(folder.name, port)
        self.addCleanup(pidgin.close)
        pidgin.wait_for(rb"quipcast: listening on 127\.0\.0\.1 port %d" % port)
        sent = send("quipcast.exe", "-P", str(port), "Build finished: 412 tests")
        self.assertEqual(sent.returncode, 0, sent.stderr)
        (first, (name, x, y, width, height)), = pidgin.wait_for_popups(1).items()
        self.assertRegex(name, r"^udp 127\.0\.0\.1:\d+\nBuild finished: 412 tests$")
        # At the bottom right of the work area (under Wine with no taskbar,
        # the screen), a gap away, as wide as quipcatch's notices at 96 DPI.
        self.assertEqual((SCREEN[0] - (x + width), SCREEN[1] - (y + height), width), (8, 8, 360))
        sent = send("quipcast32.exe", "-T", "-P", str(port), "<b>deploy</b> & done")
        self.assertEqual(sent.returncode, 0, sent.stderr)
        shown = pidgin.wait_for_popups(2)
        second = next(window for window in shown if window != first)
        self.assertRegex(shown[second][0], r"^tcp 127\.0\.0\.1:\d+\n<b>deploy</b> & done$")
        self.assertEqual(shown[second][2] + shown[second][4], y - 8)  # stacked above it
        if OPTIONS.picture:
            time.sleep(0.5)  # the last popup drawn
            subprocess.run(["import", "-window", "root", OPTIONS.picture], check=True,
                           env=pidgin.environment, timeout=WAIT_LIMIT)
        # A click closes the first; the second closes the stack up.
        clicked = pidgin.xdotool("mousemove", "--window", first, "20", "10", "click", "1")
        self.assertEqual(clicked.returncode, 0, clicked.stderr)
        shown = pidgin.wait_for_popups(1)
        self.assertEqual(list(shown), [second])
        self.assertEqual(shown[second][2] + shown[second][4], SCREEN[1] - 8)
        self.assertIsNone(pidgin.process.poll())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--pidgin-folder", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--programs", required=True, help="quipcast.exe's and quipcast32.exe's")
    parser.add_argument("--picture")
    OPTIONS, rest = parser.parse_known_args()
    in_namespace_of_its_own()
    with wine_server():
        run_tests([sys.argv[0]] + rest)
