#!/usr/bin/python3
"""A stand-in for NetworkManager's state on a private system bus.

NetworkManager itself cannot run here (it needs the machine's network devices and privileges),
so this serves the little that a network-information client reads: it owns
org.freedesktop.NetworkManager and offers, at /org/freedesktop/NetworkManager, the properties
"State" and "Connectivity" of org.freedesktop.NetworkManager through
org.freedesktop.DBus.Properties (Get, GetAll, and PropertiesChanged when they change). It
starts connected to the internet (State 70, Connectivity 4). Its control interface
(org.morvantide.test.StandInNetworkManager at /control) sets them:

  SetState(state, connectivity)
      state         NetworkManager's NMState: 20 disconnected, 50 local only, 60 site,
                    70 connected to the internet, ...
      connectivity  NMConnectivityState: 1 none, 2 behind a portal, 3 limited, 4 full
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NM_NAME = "org.freedesktop.NetworkManager"
NM_PATH = "/org/freedesktop/NetworkManager"
NM_INTERFACE = "org.freedesktop.NetworkManager"
PROPERTIES = "org.freedesktop.DBus.Properties"
CONTROL = "org.morvantide.test.StandInNetworkManager"


class NetworkManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, NM_PATH)
        self.values = {"State": dbus.UInt32(70), "Connectivity": dbus.UInt32(4)}

    def check_interface(self, interface):
        if interface != NM_INTERFACE:
            raise dbus.exceptions.DBusException(
                "No such interface " + interface,
                name="org.freedesktop.DBus.Error.UnknownInterface")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        self.check_interface(interface)
        if name not in self.values:
            raise dbus.exceptions.DBusException(
                "No such property " + name, name="org.freedesktop.DBus.Error.UnknownProperty")
        return self.values[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        self.check_interface(interface)
        return dbus.Dictionary(self.values, signature="sv")

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set(self, state, connectivity):
        fresh = {"State": dbus.UInt32(state), "Connectivity": dbus.UInt32(connectivity)}
        changed = {key: value for key, value in fresh.items() if self.values[key] != value}
        self.values.update(fresh)
        if changed:
            self.PropertiesChanged(NM_INTERFACE, dbus.Dictionary(changed, signature="sv"),
                                   dbus.Array([], signature="s"))


class Control(dbus.service.Object):
    def __init__(self, bus, manager):
        super().__init__(bus, "/control")
        self.manager = manager

    @dbus.service.method(CONTROL, in_signature="uu", out_signature="")
    def SetState(self, state, connectivity):
        self.manager.set(int(state), int(connectivity))


def main():
    DBusGMainLoop(set_as_default=True)
    # DBUS_SYSTEM_BUS_ADDRESS names the private system bus.
    bus = dbus.SystemBus()
    manager = NetworkManager(bus)
    Control(bus, manager)
    # The name last: once it has an owner, everything behind it answers.
    name = dbus.service.BusName(NM_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    loop.run()
    del name


if __name__ == "__main__":
    sys.exit(main())
