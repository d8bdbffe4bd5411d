#!/usr/bin/python3
"""A stand-in for the desktop portal's global shortcuts on a private session bus.

A stand-in, because no desktop portal with global shortcuts (and a desktop behind it that
could ask a user) runs on these machines.

Owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.GlobalShortcuts at
/org/freedesktop/portal/desktop the way the portal does: every call returns a Request object
path at once and answers later through that object's Response signal. What it answers is set
through its control interface (org.morvantide.test.StandInPortal at /control):

  SetAnswer(mode, trigger, delay_ms)
      mode "accept"  binds, reporting trigger as the trigger the user settled on
           "decline" answers BindShortcuts with code 1 (the user cancelled)
           "fail"    answers BindShortcuts with code 2 (any other end)
           "absent"  offers no GlobalShortcuts interface at all
      delay_ms  0 sends the Response before the method's reply (a portal may), else that late
  Activate(shortcut_id)     emits Activated (and Deactivated) for the last session
  ChangeTrigger(trigger)    the user sets another trigger in the desktop's settings
                            (ShortcutsChanged for the last session)
  Misbehave(method, how)    how "CreateSession" or "BindShortcuts" answers from now on:
           "empty-path"  replies with an empty string instead of a request path, and never
                         answers through a Response
           "root-path"   replies with the object path "/", and never answers
           "silent"      replies with the right request path, and never sends its Response
           ""            as a portal does (again)
  Restart(gap_ms)           leaves the bus, as a portal that exits does, and comes back under
                            a new unique name after gap_ms; it has forgotten its sessions, and
                            keeps its answers and the calls recorded
  Calls() -> as             what was called so far: "Register <app id>", "CreateSession",
                            "BindShortcuts <json>", "Close <session>"
  Reset()                   forgets the calls, the sessions and the misbehaviour
"""
import json
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
REGISTRY = "org.freedesktop.host.portal.Registry"
CONTROL = "org.morvantide.test.StandInPortal"


def sender_part(sender):
    return sender.lstrip(":").replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal
        self.path = path

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.calls.append("Close " + self.path)
        self.remove_from_connection()


class State:
    """What the test set and what was called: it outlives a restart."""

    def __init__(self):
        self.mode = "accept"
        self.trigger = "Ctrl+Alt+Space"
        self.delay_ms = 0
        self.calls = []
        self.misbehaviour = {}
        self.serial = 0


class Portal(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.state = state
        self.sessions = []

    # The test's settings live in the state; these keep the names used below short.
    mode = property(lambda self: self.state.mode)
    trigger = property(lambda self: self.state.trigger)
    delay_ms = property(lambda self: self.state.delay_ms)
    calls = property(lambda self: self.state.calls)

    def require_interface(self):
        if self.mode == "absent":
            raise dbus.exceptions.DBusException(
                "No such interface “%s” on object at path %s" % (SHORTCUTS, PORTAL_PATH),
                name="org.freedesktop.DBus.Error.UnknownMethod")

    def answer(self, method, sender, token, code, results):
        path = "%s/request/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        how = self.state.misbehaviour.get(method, "")
        if how == "empty-path":
            return dbus.String("")
        if how == "root-path":
            return dbus.ObjectPath("/")
        request = Request(self.bus, path)
        if how == "silent":
            return dbus.ObjectPath(path)

        def send():
            request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        if self.delay_ms == 0:
            send()
        else:
            GLib.timeout_add(self.delay_ms, send)
        return dbus.ObjectPath(path)

    @dbus.service.method(REGISTRY, in_signature="sa{sv}", out_signature="")
    def Register(self, app_id, options):
        self.calls.append("Register " + str(app_id))

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and self.mode != "absent" and name == "version":
            return dbus.UInt32(2)
        raise dbus.exceptions.DBusException(
            "No such property %s.%s" % (interface, name),
            name="org.freedesktop.DBus.Error.InvalidArgs")

    # No out_signature: the reply's type is the returned value's, so that a bad answer can be
    # of the wrong type.
    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.require_interface()
        self.calls.append("CreateSession")
        self.state.serial += 1
        serial = self.state.serial
        token = str(options.get("handle_token", "t%d" % serial))
        session_token = str(options.get("session_handle_token", "s%d" % serial))
        session_path = "%s/session/%s/%s" % (PORTAL_PATH, sender_part(sender), session_token)
        self.sessions.append(Session(self.bus, session_path, self))
        # The portal reports the session handle as a string.
        return self.answer("CreateSession", sender, token, 0,
                           {"session_handle": dbus.String(session_path)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", sender_keyword="sender")
    def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
        self.require_interface()
        asked = [[str(i), {str(k): str(v) for k, v in p.items()}] for i, p in shortcuts]
        self.calls.append("BindShortcuts " + json.dumps(
            {"session": str(session_handle), "shortcuts": asked}))
        token = str(options.get("handle_token", "b%d" % self.state.serial))
        if self.mode == "decline":
            return self.answer("BindShortcuts", sender, token, 1, {})
        if self.mode == "fail":
            return self.answer("BindShortcuts", sender, token, 2, {})
        bound = dbus.Array([dbus.Struct((dbus.String(i), dbus.Dictionary({
            "description": dbus.String(p.get("description", "")),
            "trigger_description": dbus.String(self.trigger)}, signature="sv")))
            for i, p in asked], signature="(sa{sv})")
        return self.answer("BindShortcuts", sender, token, 0, {"shortcuts": bound})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, portal, server):
        super().__init__(bus, "/control")
        self.portal = portal
        self.server = server

    @dbus.service.method(CONTROL, in_signature="ssu", out_signature="")
    def SetAnswer(self, mode, trigger, delay_ms):
        self.portal.state.mode = str(mode)
        self.portal.state.trigger = str(trigger)
        self.portal.state.delay_ms = int(delay_ms)

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def Misbehave(self, method, how):
        self.portal.state.misbehaviour[str(method)] = str(how)

    @dbus.service.method(CONTROL, in_signature="u", out_signature="")
    def Restart(self, gap_ms):
        # After the reply has gone out.
        GLib.idle_add(self.server.restart, int(gap_ms))

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Activate(self, shortcut_id):
        session = dbus.ObjectPath(self.portal.sessions[-1].path)
        stamp = dbus.UInt64(GLib.get_monotonic_time() // 1000)
        self.portal.Activated(session, shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
        self.portal.Deactivated(session, shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def ChangeTrigger(self, trigger):
        self.portal.state.trigger = str(trigger)
        session = dbus.ObjectPath(self.portal.sessions[-1].path)
        self.portal.ShortcutsChanged(session, dbus.Array([dbus.Struct((
            dbus.String("open-feed"), dbus.Dictionary({
                "description": dbus.String("changed"),
                "trigger_description": dbus.String(self.portal.trigger)}, signature="sv")))],
            signature="(sa{sv})"))

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Calls(self):
        return dbus.Array(self.portal.calls, signature="s")

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Reset(self):
        self.portal.state.calls.clear()
        self.portal.state.misbehaviour.clear()


class Server:
    """The portal on a connection of its own, which a restart closes and opens anew."""

    def __init__(self):
        self.state = State()
        self.bus = None
        self.name = None
        self.start()

    def start(self):
        # A private connection: closing it ends this process's presence on the bus, and a new
        # one has a new unique name, as a portal started again would.
        self.bus = dbus.bus.BusConnection(dbus.bus.BusConnection.TYPE_SESSION)
        # Its closing at a restart must not end the process.
        self.bus.set_exit_on_disconnect(False)
        portal = Portal(self.bus, self.state)
        Control(self.bus, portal, self)
        # The name last: once it has an owner, everything behind it answers.
        self.name = dbus.service.BusName(PORTAL_NAME, self.bus, do_not_queue=True)
        return False

    def restart(self, gap_ms):
        self.name = None
        self.bus.close()
        GLib.timeout_add(gap_ms, self.start)
        return False


def main():
    DBusGMainLoop(set_as_default=True)
    server = Server()
    loop = GLib.MainLoop()
    loop.run()
    del server


if __name__ == "__main__":
    sys.exit(main())
