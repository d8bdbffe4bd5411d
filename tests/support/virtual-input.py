#!/usr/bin/python3
"""A pointer and a keyboard for a wlroots compositor (sway), made through its virtual-pointer
and virtual-keyboard protocols and kept plugged in while this runs, as a user's devices are
(a keyboard plugged in later makes the compositor hand the keyboard back to the focused tiled
window). Speaks the Wayland wire protocol itself, so it needs nothing beyond Python.

    virtual-input.py WIDTH HEIGHT      (the output layout's size, in logical pixels)

Reads commands, one per line, and answers each with "ok" once the compositor has taken it in:
    move X Y        moves the pointer to X, Y of the layout
    click [N]       presses and releases the first button N times (default 1)
    rightclick      presses and releases the second (right) button once
    press / release the first button
    type TEXT       types TEXT (lowercase letters, digits, space, "@", ".", "-") on a US layout
    key NAME        presses and releases one key: Escape, Return, Tab, Up, Down
"""
import os
import socket
import struct
import sys
import time

BTN_LEFT = 0x110
BTN_RIGHT = 0x111

# A US keyboard; the compositor hands this map to its clients.
KEYMAP = b"""xkb_keymap {
    xkb_keycodes { include "evdev+aliases(qwerty)" };
    xkb_types { include "complete" };
    xkb_compat { include "complete" };
    xkb_symbols { include "pc+us+inet(evdev)" };
};
"""

# Linux input codes of the keys typed here.
KEYS = {c: code for code, row in ((16, "qwertyuiop"), (30, "asdfghjkl"), (44, "zxcvbnm"))
        for c, code in zip(row, range(code, code + len(row)))}
KEYS.update({str(d): 2 + (d - 1) % 10 for d in range(1, 11)})
KEYS.update({".": 52, "-": 12, " ": 57})
SHIFTED = {"@": 3}
NAMED = {"Escape": 1, "Return": 28, "Tab": 15, "Up": 103, "Down": 108}
LEFT_SHIFT = 42
SHIFT_MASK = 1


class Connection:
    def __init__(self):
        path = os.environ["WAYLAND_DISPLAY"]
        if not path.startswith("/"):
            path = os.path.join(os.environ["XDG_RUNTIME_DIR"], path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2
        self.buffer = b""
        self.globals = {}

    def new_id(self):
        new = self.next_id
        self.next_id += 1
        return new

    def send(self, object_id, opcode, payload=b""):
        size = 8 + len(payload)
        self.sock.sendall(struct.pack("<II", object_id, (size << 16) | opcode) + payload)

    def events(self):
        """Reads what has arrived until a whole message is there, and yields messages."""
        chunk = self.sock.recv(65536)
        if not chunk:
            raise SystemExit("the compositor closed the connection")
        self.buffer += chunk
        while len(self.buffer) >= 8:
            object_id, word = struct.unpack("<II", self.buffer[:8])
            size, opcode = word >> 16, word & 0xFFFF
            if len(self.buffer) < size:
                break
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            yield object_id, opcode, body

    def roundtrip(self, registry=None):
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            for object_id, opcode, body in self.events():
                if object_id == callback:
                    return
                if object_id == 1 and opcode == 0:  # wl_display.error
                    raise SystemExit("protocol error: %r" % body)
                if registry is not None and object_id == registry and opcode == 0:
                    name, length = struct.unpack("<II", body[:8])
                    interface = body[8:8 + length - 1].decode()
                    padded = (length + 3) & ~3
                    (version,) = struct.unpack("<I", body[8 + padded:12 + padded])
                    self.globals[interface] = (name, version)


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * ((4 - len(data) % 4) % 4)


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    connection = Connection()
    registry = connection.new_id()
    connection.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    connection.roundtrip(registry)
    def bind(interface, version=1):
        if interface not in connection.globals:
            raise SystemExit("the compositor offers no " + interface)
        name = connection.globals[interface][0]
        new = connection.new_id()
        # wl_registry.bind(name, interface, version, id)
        connection.send(registry, 0, struct.pack("<I", name) + string(interface) +
                        struct.pack("<II", version, new))
        return new

    pointer_manager = bind("zwlr_virtual_pointer_manager_v1")
    seat = bind("wl_seat")
    keyboard_manager = bind("zwp_virtual_keyboard_manager_v1")
    pointer = connection.new_id()
    connection.send(pointer_manager, 0, struct.pack("<II", 0, pointer))  # create_virtual_pointer
    keyboard = connection.new_id()
    connection.send(keyboard_manager, 0, struct.pack("<II", seat, keyboard))  # create_virtual_keyboard
    # keyboard.keymap(format xkb_v1, fd, size): the map travels as a file descriptor.
    keymap_fd = os.memfd_create("keymap")
    os.write(keymap_fd, KEYMAP + b"\0")
    message = struct.pack("<II", keyboard, ((8 + 8) << 16) | 0) + struct.pack("<II", 1, len(KEYMAP) + 1)
    connection.sock.sendmsg([message], [(socket.SOL_SOCKET, socket.SCM_RIGHTS,
                                         struct.pack("<i", keymap_fd))])
    connection.roundtrip()

    def millis():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def button(state, code=BTN_LEFT):
        connection.send(pointer, 2, struct.pack("<III", millis(), code, state))
        connection.send(pointer, 4)  # frame

    def key(code, state):
        connection.send(keyboard, 1, struct.pack("<III", millis(), code, state))

    def modifiers(depressed):
        connection.send(keyboard, 2, struct.pack("<IIII", depressed, 0, 0, 0))

    def tap(code, shifted=False):
        if shifted:
            key(LEFT_SHIFT, 1)
            modifiers(SHIFT_MASK)
        key(code, 1)
        key(code, 0)
        if shifted:
            key(LEFT_SHIFT, 0)
            modifiers(0)
        connection.roundtrip()

    sys.stdout.write("ok\n")
    sys.stdout.flush()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "move":
            x, y = int(words[1]), int(words[2])
            connection.send(pointer, 1, struct.pack("<IIIII", millis(), x, y, width, height))
            connection.send(pointer, 4)
        elif words[0] == "click":
            for _ in range(int(words[1]) if len(words) > 1 else 1):
                button(1)
                connection.roundtrip()
                button(0)
                connection.roundtrip()
        elif words[0] == "rightclick":
            button(1, BTN_RIGHT)
            connection.roundtrip()
            button(0, BTN_RIGHT)
        elif words[0] == "press":
            button(1)
        elif words[0] == "release":
            button(0)
        elif words[0] == "type":
            for c in line.rstrip("\n")[len("type "):]:
                if c in SHIFTED:
                    tap(SHIFTED[c], shifted=True)
                else:
                    tap(KEYS[c])
        elif words[0] == "key":
            tap(NAMED[words[1]])
        connection.roundtrip()
        sys.stdout.write("ok\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
