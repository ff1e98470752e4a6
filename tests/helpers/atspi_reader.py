#!/usr/bin/env python3
"""Reads what a screen reader reads, through AT-SPI (pyatspi): each
notification that an application shows, one JSON object a line on standard
output:
  {"kind":"ready"}  (listening: start the applications now)
  {"kind":"shown","application":...,"name":...,"texts":[...]}
where `texts` are the texts of its parts that hold text, in order. It reads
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


def main():
    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP,
                      lambda *_: pyatspi.Registry.stop())
    print(json.dumps({"kind": "ready"}), flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
