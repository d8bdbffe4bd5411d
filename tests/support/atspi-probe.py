#!/usr/bin/python3
"""What a screen reader sees of one application, read through the accessibility bus (AT-SPI).

    atspi-probe.py PID

Reads commands from standard input, one per line, and answers on standard output with one JSON
object per line:

    tree     {"tree": NODE} — the application's node and everything under it, where NODE is
             {"role", "name", "description", "states": [...], "extents": [x, y, w, h] or null,
             "index" (its place among its parent's children), "children": [NODE...]}; {"tree": null} while the application is not on the bus.
    listen   {"listening": true}; from then on, every focus, window, showing and text event of
             the application as {"event": TYPE, "role", "name", "detail1", "text"} as it arrives
             ("text": what a text event says was inserted or deleted).
    texts    {"texts": [TEXT...]} — every node with a text interface asked every question of
             that interface at the edges of its text (before the start, the start, the end, past
             the end) for every unit, each with a time limit, where TEXT is {"role", "name",
             "text" (all of it), "asked" (how many calls), "failed": [...], "hung": CALL or null}.
             Asking stops at the first call that does not return in time.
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
    "object:text-changed:insert",
    "object:text-changed:delete",
)

# Seconds a text call may take before the application counts as hung.
CALL_LIMIT_MS = 3000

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
        "index": node.get_index_in_parent(),
        "children": [],
    }
    if depth < 40:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                entry["children"].append(describe(child, depth + 1))
    return entry


def texts_under(node, found, depth=0):
    try:
        if node.get_text_iface() is not None:
            found.append(node)
    except GLib.Error:
        pass
    if depth < 40:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                texts_under(child, found, depth + 1)
    return found


def ask_text(node):
    """Every call of the text interface at the edges, until one does not return in time."""
    T = Atspi.Text
    length = T.get_character_count(node)
    offsets = sorted({-100, -2, -1, 0, 1, length - 1, length, length + 1, length + 100})
    boundaries = [Atspi.TextBoundaryType(b) for b in range(7)]
    granularities = [Atspi.TextGranularity(g) for g in range(5)]
    calls = [("GetText", lambda: T.get_text(node, 0, -1))]
    for start, end in ((0, 0), (0, length), (length, length + 5), (-5, 3), (3, 1)):
        calls.append(("GetText(%d,%d)" % (start, end),
                      lambda s=start, e=end: T.get_text(node, s, e)))
    calls.append(("GetCaretOffset", lambda: T.get_caret_offset(node)))
    calls.append(("GetNSelections", lambda: T.get_n_selections(node)))
    calls.append(("GetSelection(0)", lambda: T.get_selection(node, 0)))
    calls.append(("GetDefaultAttributes", lambda: T.get_default_attributes(node)))
    for offset in offsets:
        for b in boundaries:
            for name, fn in (("GetTextAtOffset", T.get_text_at_offset),
                             ("GetTextBeforeOffset", T.get_text_before_offset),
                             ("GetTextAfterOffset", T.get_text_after_offset)):
                calls.append(("%s(%d,%s)" % (name, offset, b.value_nick),
                              lambda f=fn, o=offset, bb=b: f(node, o, bb)))
        for g in granularities:
            calls.append(("GetStringAtOffset(%d,%s)" % (offset, g.value_nick),
                          lambda o=offset, gg=g: T.get_string_at_offset(node, o, gg)))
        calls.append(("GetCharacterAtOffset(%d)" % offset,
                      lambda o=offset: T.get_character_at_offset(node, o)))
        calls.append(("GetCharacterExtents(%d)" % offset,
                      lambda o=offset: T.get_character_extents(node, o, Atspi.CoordType.SCREEN)))
        calls.append(("GetRangeExtents(%d)" % offset,
                      lambda o=offset: T.get_range_extents(node, 0, o, Atspi.CoordType.SCREEN)))
        calls.append(("GetAttributeRun(%d)" % offset,
                      lambda o=offset: T.get_attribute_run(node, o, True)))
    calls.append(("GetOffsetAtPoint", lambda: T.get_offset_at_point(
        node, 0, 0, Atspi.CoordType.SCREEN)))
    failed = []
    for name, call in calls:
        try:
            call()
        except GLib.Error as error:
            if "Timeout" in str(error) or "timed out" in str(error) or "NoReply" in str(error):
                return len(calls), failed, name
            failed.append("%s: %s" % (name, error))
    return len(calls), failed, None


def describe_texts(app):
    answers = []
    for node in texts_under(app, []):
        entry = {"role": node.get_role_name(), "name": node.get_name() or "",
                 "text": "", "asked": 0, "failed": [], "hung": None}
        try:
            entry["text"] = Atspi.Text.get_text(node, 0, -1) or ""
            entry["asked"], entry["failed"], entry["hung"] = ask_text(node)
        except GLib.Error as error:
            entry["failed"].append(str(error))
        answers.append(entry)
        if entry["hung"]:
            break
    return answers


def on_event(event):
    try:
        source = event.source
        if source is None or source.get_process_id() != pid:
            return
        said = event.any_data if isinstance(event.any_data, str) else ""
        say({
            "event": event.type,
            "role": source.get_role_name(),
            "name": source.get_name() or "",
            "detail1": event.detail1,
            "text": said,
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
        elif word == "texts":
            app = application()
            say({"texts": describe_texts(app) if app is not None else None})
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
Atspi.set_timeout(CALL_LIMIT_MS, CALL_LIMIT_MS)
loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
say({"ready": True})
loop.run()
