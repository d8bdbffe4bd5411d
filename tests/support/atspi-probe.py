#!/usr/bin/python3
"""What a screen reader sees of one application, read through the accessibility bus (AT-SPI).

    atspi-probe.py PID

Reads commands from standard input, one per line, and answers on standard output with one JSON
object per line:

    tree     {"tree": NODE} — the application's node and everything under it, where NODE is
             {"role", "name", "description", "states": [...], "extents": [x, y, w, h] or null,
             "children": [NODE...]}; {"tree": null} while the application is not on the bus.
    listen   {"listening": true}; from then on, every focus, window and showing event of the
             application as {"event": TYPE, "role", "name", "detail1"} as it arrives.
    quit     ends the probe.

The probe runs beside the application under test: the application answers its calls from its
own event loop, so the probe is a process of its own.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = (
    "focus:",
    "window:activate",
    "window:deactivate",
    "object:state-changed:focused",
    "object:state-changed:showing",
    "object:state-changed:selected",
    "object:state-changed:checked",
    "object:announcement",
)

pid = int(sys.argv[1])
listeners = []


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def states_of(node):
    states = node.get_state_set()
    return sorted(
        Atspi.StateType(s).value_nick
        for s in range(Atspi.StateType.LAST_DEFINED)
        if states.contains(Atspi.StateType(s))
    )


def extents_of(node):
    try:
        component = node.get_component_iface()
        if component is None:
            return None
        box = component.get_extents(Atspi.CoordType.SCREEN)
        return [box.x, box.y, box.width, box.height]
    except GLib.Error:
        return None


def describe(node, depth=0):
    entry = {
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "states": states_of(node),
        "extents": extents_of(node),
        "children": [],
    }
    if depth < 40:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                entry["children"].append(describe(child, depth + 1))
    return entry


def on_event(event):
    try:
        source = event.source
        if source is None or source.get_process_id() != pid:
            return
        say({
            "event": event.type,
            "role": source.get_role_name(),
            "name": source.get_name() or "",
            "detail1": event.detail1,
        })
    except GLib.Error:
        pass


def command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    word = line.strip()
    try:
        if word == "tree":
            app = application()
            say({"tree": describe(app) if app is not None else None})
        elif word == "listen":
            if not listeners:
                listener = Atspi.EventListener.new(on_event)
                for kind in EVENTS:
                    listener.register(kind)
                listeners.append(listener)
            say({"listening": True})
        elif word == "quit":
            loop.quit()
            return False
        else:
            say({"error": "unknown command " + word})
    except GLib.Error as error:
        say({"error": str(error)})
    return True


Atspi.init()
loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
say({"ready": True})
loop.run()
