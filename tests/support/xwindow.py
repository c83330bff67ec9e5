#!/usr/bin/python3
"""Small X11 helper for window tests.

  xwindow.py wait TITLE [SECONDS]   waits until a mapped top-level window with that title exists
  xwindow.py close TITLE            asks that window to close (WM_DELETE_WINDOW), as a window manager does
"""
import sys
import time

from Xlib import X, display
from Xlib.protocol import event


def title_of(d, win):
    net_name = win.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
    if net_name and net_name.value:
        value = net_name.value
        return value.decode("utf-8") if isinstance(value, bytes) else str(value)
    return win.get_wm_name()


def find(d, title):
    root = d.screen().root
    stack = [root]
    while stack:
        win = stack.pop()
        try:
            name = title_of(d, win)
            attrs = win.get_attributes()
        except Exception:
            continue
        if name == title and attrs.map_state == X.IsViewable:
            return win
        try:
            stack.extend(win.query_tree().children)
        except Exception:
            pass
    return None


def main():
    command, title = sys.argv[1], sys.argv[2]
    d = display.Display()
    if command == "wait":
        deadline = time.time() + float(sys.argv[3] if len(sys.argv) > 3 else 30)
        while time.time() < deadline:
            if find(d, title):
                return 0
            time.sleep(0.1)
        return 1
    if command == "close":
        win = find(d, title)
        if not win:
            return 1
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        message = event.ClientMessage(window=win, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(message, event_mask=0)
        d.flush()
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
