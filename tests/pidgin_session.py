"""Pidgin itself for the tests and the README's picture: under an Xvfb of
its own, from a private configuration folder that loads the plug-in, its
popups found and read back with xdotool.

As a program, takes the README's pictures of the plug-in's popups, and
of its window of received texts:
  pidgin_session.py --plugin SO --quipcast QUIPCAST [--received-texts PICTURE] PICTURE
(as root, in a network namespace of its own).
"""

import argparse
import contextlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from listener import WAIT_LIMIT, free_port


def read_lines(stream, into):
    for line in iter(stream.readline, b""):
        into.put(line)
    into.put(None)


ACCOUNTS = """<?xml version='1.0' encoding='UTF-8' ?>
<account version='1.0'>
 <account>
  <protocol>prpl-jabber</protocol>
  <name>quipcast@{host}/test</name>
  <settings ui='gtk-gaim'><setting name='auto-login' type='bool'>1</setting></settings>
 </account>
</account>
"""

PREFERENCES = """<?xml version='1.0' encoding='UTF-8' ?>
<pref version='1' name='/'>
 <pref name='pidgin'>
  <pref name='plugins'><pref name='loaded' type='pathlist'>{loaded}</pref></pref>
  <pref name='blist'><pref name='list_visible' type='bool' value='1'/></pref>
  <pref name='docklet'><pref name='show' type='string' value='never'/></pref>
 </pref>
 <pref name='plugins'>
  <pref name='core'><pref name='quipcast'>
   <pref name='port' type='int' value='{port}'/>{more}
  </pref></pref>
  <pref name='gtk'><pref name='quipcast'>{gtk}
  </pref></pref>
 </pref>
</pref>
"""


# Asks GTK 2 (Pidgin's) for the PRIMARY selection's text, through ctypes,
# and writes it.
SELECTION_READER = """
import ctypes, sys
gtk = ctypes.CDLL("libgtk-x11-2.0.so.0")
if not gtk.gtk_init_check(None, None):
    sys.exit("no display")
gtk.gdk_atom_intern.restype = ctypes.c_void_p
gtk.gtk_clipboard_get.argtypes = [ctypes.c_void_p]
gtk.gtk_clipboard_get.restype = ctypes.c_void_p
gtk.gtk_clipboard_wait_for_text.argtypes = [ctypes.c_void_p]
gtk.gtk_clipboard_wait_for_text.restype = ctypes.c_void_p
text = gtk.gtk_clipboard_wait_for_text(gtk.gtk_clipboard_get(gtk.gdk_atom_intern(b"PRIMARY", 0)))
sys.stdout.buffer.write(ctypes.string_at(text) if text else b"")
"""


# Pidgin's windows by their names, in English and in German.
BUDDY_LIST = "^(Buddy List|Buddy-Liste)$"
PLUGINS = "^(Plugins|Erweiterungen)$"


def read_file(path):
    with open(path) as read:
        return read.read().strip()


class PidginReadBack:
    """A running Pidgin as the tests read it back: its debugging output, a
    line at a time (`said`), and the plug-in's popups on the display of
    `environment`, with xdotool (`xdotool_program`)."""

    def wait_for(self, pattern):
        """The first line of Pidgin's debugging output that matches."""
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            line = self.said.get(timeout=WAIT_LIMIT)
            if line is None:
                raise AssertionError(f"Pidgin ended before saying {pattern!r}")
            found = re.search(pattern, line)
            if found:
                return found
        raise AssertionError(f"Pidgin did not say {pattern!r}")

    def xdotool(self, *arguments):
        return subprocess.run([self.xdotool_program, *arguments], env=self.environment,
                              capture_output=True, timeout=WAIT_LIMIT)

    def windows_named(self, pattern):
        found = self.xdotool("search", "--onlyvisible", "--name", pattern)
        return found.stdout.split()

    def popups(self):
        """{window: (its name, x, y, width, height)} of the popups showing: a
        text's, and Quipcast's own ("N more messages")."""
        shown = {}
        for window in self.windows_named("^(udp |tcp |Quipcast\n)"):
            name = self.xdotool("getwindowname", window)
            place = self.xdotool("getwindowgeometry", "--shell", window)
            if name.returncode != 0 or place.returncode != 0:
                continue  # gone meanwhile
            numbers = dict(line.split("=") for line in place.stdout.decode().split())
            shown[window] = (name.stdout.decode().rstrip("\n"),
                             *(int(numbers[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")))
        return shown

    def wait_for_popups(self, count):
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            shown = self.popups()
            if len(shown) == count:
                return shown
            time.sleep(0.05)
        raise AssertionError(f"not {count} popups but {self.popups()}")

    def wait_for_steady_popups(self, seconds=1):
        """The popups, once some show and none has come or gone for
        `seconds`."""
        deadline = time.monotonic() + WAIT_LIMIT
        shown, since = {}, time.monotonic()
        while time.monotonic() < deadline:
            now = self.popups()
            if now != shown:
                shown, since = now, time.monotonic()
            elif shown and time.monotonic() - since >= seconds:
                return shown
            time.sleep(0.05)
        raise AssertionError(f"the popups did not settle: {shown}")


class Pidgin(PidginReadBack):
    """Pidgin under an Xvfb of its own, from a private configuration folder
    that loads the plug-in: one account, enabled so that no Accounts window
    opens, that never goes online (--nologin; its server a name that cannot
    resolve), and no D-Bus. `more_preferences` are more of the plug-in's, as
    lines of prefs.xml in /plugins/core/quipcast; `gtk_preferences` those
    in /plugins/gtk/quipcast (what only Pidgin's windows use). `screen` is
    the display's size; `environment`, more of Pidgin's (a session bus).
    With `probe` (tests/helpers/pidgin_probe.cc), that plug-in is loaded
    too and takes probe()'s commands; with `window_manager`
    (tests/helpers/focus_wm.cc), new windows are given the focus as a
    window manager gives it."""

    def __init__(self, folder, port, plugin, pidgin="pidgin", xvfb="Xvfb", xdotool="xdotool",
                 more_preferences="", gtk_preferences="", screen="1024x768", environment=None,
                 probe=None, window_manager=None):
        self.folder, self.xdotool_program = folder, xdotool
        display_file = os.path.join(folder, "display")
        with open(display_file, "w") as display:
            self.xvfb = subprocess.Popen([xvfb, "-displayfd", str(display.fileno()),
                                          "-screen", "0", screen + "x24", "-dpi", "96",
                                          "-nolisten", "tcp"],
                                         pass_fds=[display.fileno()],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT_LIMIT
        while not read_file(display_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.display = ":" + read_file(display_file)
        self.window_manager = None
        if window_manager:
            self.window_manager = subprocess.Popen(
                [window_manager], env=dict(os.environ, DISPLAY=self.display),
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if self.window_manager.stdout.readline() != b"ready\n":
                raise AssertionError("the window manager did not start")
        configuration = os.path.join(folder, "purple")
        os.makedirs(os.path.join(configuration, "plugins"))
        copied = os.path.join(configuration, "plugins", "quipcast-pidgin.so")
        shutil.copy(plugin, copied)
        # Its translations go where the plug-in looks first, beside it.
        translations = os.path.join(os.path.dirname(plugin), "locale")
        if os.path.isdir(translations):
            shutil.copytree(translations, os.path.join(configuration, "plugins", "locale"))
        loaded = [copied]
        self.probe_input = None
        pass_fds = ()
        if probe:
            loaded.append(os.path.join(configuration, "plugins", "pidgin_probe.so"))
            shutil.copy(probe, loaded[-1])
            read_end, write_end = os.pipe()
            self.probe_input = os.fdopen(write_end, "w", buffering=1)
            pass_fds = (read_end,)
        with open(os.path.join(configuration, "accounts.xml"), "w") as accounts:
            accounts.write(ACCOUNTS.format(host="x" * 64 + ".invalid"))  # a label too long to ask
        with open(os.path.join(configuration, "prefs.xml"), "w") as preferences:
            preferences.write(PREFERENCES.format(
                loaded="".join(f"<item value='{path}'/>" for path in loaded), port=port,
                more=more_preferences, gtk=gtk_preferences))
        self.environment = dict(os.environ, DISPLAY=self.display, HOME=folder,
                                XDG_CONFIG_HOME=folder, XDG_CACHE_HOME=folder,
                                XDG_DATA_HOME=folder, DBUS_SESSION_BUS_ADDRESS="disabled:",
                                NO_AT_BRIDGE="1")
        self.environment.update(environment or {})
        if probe:
            self.environment["QUIPCAST_PROBE_FD"] = str(pass_fds[0])
        self.process = subprocess.Popen([pidgin, "--config=" + configuration,
                                         "--nologin", "--debug"], env=self.environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, pass_fds=pass_fds)
        for descriptor in pass_fds:
            os.close(descriptor)
        self.said = queue.Queue()
        threading.Thread(target=read_lines, args=(self.process.stdout, self.said),
                         daemon=True).start()

    def probe(self, command):
        """The probe plug-in's answer to `command`, as an object."""
        self.probe_input.write(command + "\n")
        return json.loads(self.wait_for(rb"probe: (\{.*\})$").group(1))

    def wait_until_up(self):
        """The plug-in's port once Pidgin listens and shows its buddy list."""
        port = self.wait_for(rb"quipcast: listening on 127\.0\.0\.1 port (\d+)").group(1)
        deadline = time.monotonic() + WAIT_LIMIT
        while not self.windows_named(BUDDY_LIST):
            if time.monotonic() > deadline:
                raise AssertionError("Pidgin shows no buddy list")
            time.sleep(0.05)
        return port

    def click(self, window):
        """A click inside the window, near its top left corner."""
        clicked = self.xdotool("mousemove", "--window", window, "20", "10", "click", "1")
        if clicked.returncode != 0:
            raise AssertionError(f"no click: {clicked.stderr!r}")

    def wait_for_window(self, pattern):
        """The one window whose name matches, once it shows."""
        deadline = time.monotonic() + WAIT_LIMIT
        while not (found := self.windows_named(pattern)):
            if time.monotonic() > deadline:
                raise AssertionError(f"no window named {pattern!r}")
            time.sleep(0.05)
        window, = found
        return window

    def open_configure_frame(self):
        """The plug-in's Configure frame, as a user opens it: Tools, Plugins
        (Ctrl+U) in the buddy list, Quipcast found by typing its name, Enter."""
        buddy_list, = self.windows_named(BUDDY_LIST)
        self.xdotool("key", "--window", buddy_list, "ctrl+u")
        self.wait_for_window(PLUGINS)
        self.xdotool("type", "--delay", "20", "Quipcast")
        time.sleep(0.2)  # found and chosen as it is typed
        self.xdotool("key", "Return")
        return self.wait_for_window("^Quipcast$")

    def primary_selection(self):
        """What is selected on the display (the PRIMARY selection), as GTK's
        own clipboard asks its owner for it."""
        read = subprocess.run([sys.executable, "-c", SELECTION_READER], env=self.environment,
                              capture_output=True, timeout=WAIT_LIMIT)
        if read.returncode != 0:
            raise AssertionError(f"the selection was not read: {read.stderr!r}")
        return read.stdout.decode()

    def close(self):
        if self.probe_input:
            self.probe_input.close()
        for process in (self.process, self.window_manager, self.xvfb):
            if process is None:
                continue
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=WAIT_LIMIT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.process.stdout.close()
        if self.window_manager:
            self.window_manager.stdout.close()


BUS_CONFIGURATION = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A session bus of its own (dbus-daemon), that starts no service by
    itself: only the programs a test starts are on it. `environment` is
    this one's with DBUS_SESSION_BUS_ADDRESS naming it."""

    def __init__(self, dbus_daemon="dbus-daemon"):
        self.folder = tempfile.TemporaryDirectory(prefix="quipcast-bus-")
        configuration = os.path.join(self.folder.name, "bus.conf")
        with open(configuration, "w") as written:
            written.write(BUS_CONFIGURATION.format(folder=self.folder.name))
        self.process = subprocess.Popen([dbus_daemon, "--config-file=" + configuration, "--nofork",
                                         "--print-address=1"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        said = queue.Queue()
        threading.Thread(target=read_lines, args=(self.process.stdout, said), daemon=True).start()
        address = said.get(timeout=WAIT_LIMIT)
        if not address:
            raise AssertionError("dbus-daemon gave no address")
        self.environment = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address.decode().strip())

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=WAIT_LIMIT)
        self.process.stdout.close()
        self.folder.cleanup()


class AccessibilityBus:
    """The accessibility bus of `bus` (at-spi-bus-launcher), where screen
    readers meet applications, in a folder of its own (it would take the
    user's runtime folder, shared by every test)."""

    def __init__(self, bus, launcher="/usr/libexec/at-spi-bus-launcher"):
        self.folder = tempfile.TemporaryDirectory(prefix="quipcast-at-spi-")
        self.process = subprocess.Popen([launcher], env=dict(bus.environment,
                                                             XDG_RUNTIME_DIR=self.folder.name),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=WAIT_LIMIT)
        self.folder.cleanup()


class Dunst:
    """dunst, a real notification server, on the display and session bus
    that `environment` names, asked with its own dunstctl."""

    def __init__(self, dunst, environment):
        self.environment = environment
        self.dunstctl = os.path.join(os.path.dirname(dunst), "dunstctl")
        self.process = subprocess.Popen([dunst], env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT_LIMIT
        while self.ask("count", "displayed").returncode != 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError("dunst is not on the bus")
            time.sleep(0.05)

    def ask(self, *arguments):
        return subprocess.run([self.dunstctl, *arguments], env=self.environment,
                              capture_output=True, timeout=WAIT_LIMIT)

    def wait_until_displayed(self, count):
        deadline = time.monotonic() + WAIT_LIMIT
        while int(self.ask("count", "displayed").stdout) != count:
            if time.monotonic() > deadline:
                raise AssertionError(f"dunst does not show {count}")
            time.sleep(0.05)

    def closed(self):
        """Closes every notification shown: their fields, the newest first."""
        self.ask("close-all")
        history = json.loads(self.ask("history").stdout)["data"][0]
        return [{name: field["data"] for name, field in shown.items()} for shown in history]

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=WAIT_LIMIT)


@contextlib.contextmanager
def wine_server():
    """The wineserver of WINEPREFIX (a prefix of the test's own) kept up
    for the run, inside this network namespace, and ended after it."""
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)  # Wine fills it at its first start
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL, timeout=WAIT_LIMIT)
    subprocess.run(["wineserver", "-p"], check=True, timeout=WAIT_LIMIT)
    try:
        yield
    finally:
        subprocess.run(["wineserver", "-k"], timeout=WAIT_LIMIT)


def start_wine_services(wine, environment=None):
    """Wine's services (and its desktop, on a display) start with the first
    program and outlive it, keeping its standard streams: started here,
    they keep none of a test's."""
    subprocess.run([wine, "cmd", "/c", "exit"], env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WAIT_LIMIT * 4)


def in_namespace_of_its_own():
    """As root, runs this program again in a network namespace of its own, with
    a folder of X sockets of its own; elsewhere, or once there, returns."""
    if os.geteuid() != 0 or os.environ.get("QUIPCAST_OWN_NAMESPACE"):
        return
    if not os.path.isdir("/tmp/.X11-unix"):
        os.mkdir("/tmp/.X11-unix")
        os.chmod("/tmp/.X11-unix", 0o1777)  # as X servers make it
    script = 'ip link set lo up && mount -t tmpfs tmpfs /tmp/.X11-unix && exec "$@"'
    os.execvpe("unshare", ["unshare", "--net", "--mount", "--propagation", "private", "sh", "-c",
                           script, "sh", sys.executable, *sys.argv],
               dict(os.environ, QUIPCAST_OWN_NAMESPACE="1"))


def take_picture(options):
    """Three texts, one of lines, popped up in Pidgin, the screen taken; with
    --received-texts, then a long text, its popup clicked, and the window of
    received texts it opens taken."""
    with tempfile.TemporaryDirectory(prefix="quipcast-pidgin-") as folder:
        pidgin = Pidgin(folder, free_port(), options.plugin)
        try:
            port = pidgin.wait_until_up()
            texts = [([], "backup: disk 81% full"), (["-T"], "Grüße aus dem Büro"),
                     ([], "build: finished in 3m12s\n  tests\t412 passed\n  warnings\t0")]
            for number, (transport, text) in enumerate(texts, 1):
                subprocess.run([options.quipcast, *transport, "-P", port, text], check=True,
                               stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
                pidgin.wait_for_popups(number)
            time.sleep(0.5)  # the last popup drawn
            subprocess.run(["import", "-display", pidgin.display, "-window", "root",
                            options.picture], check=True, timeout=WAIT_LIMIT)
            if options.received_texts:
                log = "".join(f"step {n:2}: {step} ok\n" for n, step in
                              enumerate(["fetch", "configure", "compile", "link", "test"] * 8, 1))
                before = set(pidgin.popups())
                subprocess.run([options.quipcast, "-T", "-P", port, "deploy log:\n" + log],
                               check=True, stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
                popup, = set(pidgin.wait_for_popups(len(before) + 1)) - before
                pidgin.click(popup)
                window = pidgin.wait_for_window("^Quipcast: Received Texts$")
                time.sleep(0.5)  # drawn
                subprocess.run(["import", "-display", pidgin.display, "-window", window,
                                options.received_texts], check=True, timeout=WAIT_LIMIT)
        finally:
            pidgin.close()


def take_configure_picture(options):
    """The plug-in's Configure frame in Pidgin on a screen of 800x600, at its
    opening size, the screen taken."""
    with tempfile.TemporaryDirectory(prefix="quipcast-pidgin-") as folder:
        pidgin = Pidgin(folder, free_port(), options.plugin, screen="800x600")
        try:
            pidgin.wait_until_up()
            frame = pidgin.open_configure_frame()
            plugins, = pidgin.windows_named(PLUGINS)
            # No window manager places them: the frame beside the list.
            pidgin.xdotool("windowmove", plugins, "0", "0")
            pidgin.xdotool("windowmove", frame, "360", "60")
            time.sleep(0.5)  # drawn
            subprocess.run(["import", "-display", pidgin.display, "-window", "root",
                            options.picture], check=True, timeout=WAIT_LIMIT)
        finally:
            pidgin.close()


def take_desktop_picture(options):
    """A text as a notification of the desktop (dunst's), beside Pidgin on
    a screen of 800x600, the screen taken."""
    with tempfile.TemporaryDirectory(prefix="quipcast-pidgin-") as folder:
        bus = SessionBus()
        bus_address = {"DBUS_SESSION_BUS_ADDRESS": bus.environment["DBUS_SESSION_BUS_ADDRESS"]}
        pidgin = Pidgin(folder, free_port(), options.plugin, screen="800x600",
                        gtk_preferences="<pref name='shown_as' type='string' value='desktop'/>",
                        environment=bus_address)
        dunst = None
        try:
            port = pidgin.wait_until_up()
            dunst = Dunst(shutil.which("dunst"), pidgin.environment)
            subprocess.run([options.quipcast, "-P", port, "build: finished in 3m12s\n"
                            "  tests\t412 passed\n  warnings\t0"], check=True,
                           stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
            dunst.wait_until_displayed(1)
            time.sleep(0.5)  # drawn
            subprocess.run(["import", "-display", pidgin.display, "-window", "root",
                            options.picture], check=True, timeout=WAIT_LIMIT)
        finally:
            if dunst:
                dunst.close()
            pidgin.close()
            bus.close()


def take_typing_picture(options):
    """Dialog mode while the user types in a conversation: three texts come
    as dialogs, none takes the focus, and the typing goes on in the
    conversation; the screen taken."""
    with tempfile.TemporaryDirectory(prefix="quipcast-pidgin-") as folder:
        pidgin = Pidgin(folder, free_port(), options.plugin,
                        gtk_preferences="<pref name='shown_as' type='string' value='dialog'/>",
                        probe=options.probe, window_manager=options.window_manager)
        try:
            port = pidgin.wait_until_up()
            pidgin.probe("conversation")
            deadline = time.monotonic() + WAIT_LIMIT
            while not pidgin.windows_named("^friend$") and time.monotonic() < deadline:
                time.sleep(0.05)
            conversation = pidgin.windows_named("^friend$")[0]
            pidgin.xdotool("windowmove", conversation, "262", "40")
            top = 12
            pidgin.xdotool("windowfocus", "--sync", conversation)
            typed = ["on my way, ", "the build is ", "nearly done"]
            texts = ["backup: disk 81% full", "build: finished in 3m12s\n  tests\t412 passed",
                     "deploy: see http://intranet.example/deploy/812"]
            for number, (keys, text) in enumerate(zip(typed, texts)):
                subprocess.run([options.quipcast, "-P", port, text], check=True,
                               stdin=subprocess.DEVNULL, timeout=WAIT_LIMIT)
                while len(pidgin.windows_named("^Quipcast$")) <= number:
                    if time.monotonic() > deadline:
                        raise AssertionError("the dialogs did not open")
                    time.sleep(0.05)
                # No frames here: the dialogs laid out in a column beside it.
                newest = pidgin.windows_named("^Quipcast$")[-1]
                pidgin.xdotool("windowmove", newest, "590", str(top))
                place = pidgin.xdotool("getwindowgeometry", "--shell", newest).stdout.decode()
                top += int(re.search(r"HEIGHT=(\d+)", place).group(1)) + 12
                pidgin.xdotool("type", "--delay", "20", keys)
            time.sleep(0.5)  # drawn
            subprocess.run(["import", "-display", pidgin.display, "-window", "root",
                            options.picture], check=True, timeout=WAIT_LIMIT)
        finally:
            pidgin.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--quipcast", required=True)
    parser.add_argument("--received-texts", metavar="PICTURE")
    parser.add_argument("--desktop", action="store_true",
                        help="a notification of the desktop (dunst) instead of popups")
    parser.add_argument("--typing", action="store_true",
                        help="dialog mode while typing in a conversation (needs --probe and "
                        "--window-manager)")
    parser.add_argument("--probe")
    parser.add_argument("--window-manager")
    parser.add_argument("--configure", action="store_true",
                        help="the Configure frame at 800x600 instead of popups")
    parser.add_argument("picture")
    options = parser.parse_args()
    in_namespace_of_its_own()
    if options.typing:
        take_typing_picture(options)
    elif options.desktop:
        take_desktop_picture(options)
    elif options.configure:
        take_configure_picture(options)
    else:
        take_picture(options)
