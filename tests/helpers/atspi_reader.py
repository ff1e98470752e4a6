#!/usr/bin/env python3
"""Reads what a screen reader reads, through AT-SPI (pyatspi): each
notification that an application shows, one JSON object a line on standard
output:
  {"kind":"ready"}  (listening: start the applications now)
  {"kind":"shown","application":...,"name":...,"texts":[...]}
where `texts` are the texts of its parts that hold text, in order; and, for
each line "layout TITLE" on standard input, the window of that title and
every part of it that shows, as a screen reader finds them:
  {"kind":"layout","window":[x,y,width,height],"parts":[{"role":...,"name":...,
   "extents":[x,y,width,height],"bold":...,"focused":...,"keys":[...]},...]}
It reads
the accessibility bus of the session bus that DBUS_SESSION_BUS_ADDRESS names,
and ends at the end of standard input. Runs under the Python that Debian's
python3-pyatspi is for.

usage: atspi_reader.py
"""

import json
import sys

import pyatspi
from gi.repository import GLib


def texts_of(accessible):
    found = []
    try:
        text = accessible.queryText()
        found.append(text.getText(0, text.characterCount))
    except NotImplementedError:
        pass
    for child in accessible:
        found += texts_of(child)
    return found


def on_showing(event):
    if event.detail1 != 1 or event.source.getRole() != pyatspi.ROLE_NOTIFICATION:
        return
    window = event.source
    print(json.dumps({"kind": "shown", "application": window.getApplication().name,
                      "name": window.name, "texts": texts_of(window)}), flush=True)


def extents_of(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return [box.x, box.y, box.width, box.height]


def is_bold(accessible):
    try:
        attributes, _, _ = accessible.queryText().getAttributes(0)
    except NotImplementedError:
        return False
    return "weight:700" in attributes or "weight:bold" in attributes


def keys_of(accessible):
    """The key bindings of its actions (a mnemonic's "<Alt>a" among them)."""
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getKeyBinding(i) for i in range(action.nActions)]


def parts_of(accessible):
    found = []
    for child in accessible:
        states = child.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            continue
        found.append({"role": child.getRoleName(), "name": child.name,
                      "extents": extents_of(child), "bold": is_bold(child),
                      "focused": states.contains(pyatspi.STATE_FOCUSED),
                      "keys": keys_of(child)})
        found += parts_of(child)
    return found


def layout(title):
    for application in pyatspi.Registry.getDesktop(0):
        for window in application:
            if window.name == title:
                return {"kind": "layout", "window": extents_of(window), "parts": parts_of(window)}
    return {"kind": "layout", "window": None, "parts": []}


def on_command(*_):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    command, _, argument = line.rstrip("\n").partition(" ")
    if command == "layout":
        print(json.dumps(layout(argument)), flush=True)
    return True


def main():
    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_command)
    print(json.dumps({"kind": "ready"}), flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
