#!/usr/bin/env python3
"""Start-up time and memory of a desktop program under X.

    bench_startup.py [--launches N] NAME=COMMAND [NAME=COMMAND ...]

For each program, N launches (after one warm-up launch that is not counted),
the programs taking turns: the time from just before the process is started
to the moment its first top-level window is mapped (shown) on the X server,
and the resident memory (VmRSS) of the process at that moment. The X server
is the one in $DISPLAY. Mapping is seen as it happens: the script listens for
MapNotify on the root window (no window manager, so top-level windows are
its children) and takes the first window whose _NET_WM_PID is the launched
process. Prints the median, min and max of each. Figures only: exit status 0
unless the X server cannot be reached.
"""

import ctypes
import ctypes.util
import os
import select
import shlex
import signal
import statistics
import subprocess
import sys
import time

# --- just enough of Xlib, through ctypes
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
XA_CARDINAL = 6


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


def load_xlib():
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    x = ctypes.CDLL(name)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
        ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    # A window that vanishes between its MapNotify and our property read
    # must not end the script.
    handler_t = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    x._keep = handler_t(lambda d, e: 0)
    x.XSetErrorHandler.argtypes = [handler_t]
    x.XSetErrorHandler(x._keep)
    return x


class MapWatch:
    def __init__(self):
        self.x = load_xlib()
        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit(f"cannot open X display {os.environ.get('DISPLAY')!r}")
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.x.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XSync(self.dpy, 0)
        self.fd = self.x.XConnectionNumber(self.dpy)
        self.pid_atom = self.x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)

    def drain(self):
        ev = XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(ev))

    def window_pid(self, window):
        actual_type, fmt = ctypes.c_ulong(), ctypes.c_int()
        nitems, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        rc = self.x.XGetWindowProperty(self.dpy, window, self.pid_atom, 0, 1, 0, XA_CARDINAL,
                                       ctypes.byref(actual_type), ctypes.byref(fmt), ctypes.byref(nitems),
                                       ctypes.byref(after), ctypes.byref(data))
        if rc != 0 or not data.value:
            return None
        try:
            if nitems.value < 1 or fmt.value != 32:
                return None
            return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        finally:
            self.x.XFree(data)

    def wait_mapped(self, pid, proc, timeout):
        """Monotonic ns when a top-level window of pid was mapped, or None."""
        ev = XEvent()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(ev))
                if ev.type == MAP_NOTIFY and not ev.xmap.override_redirect:
                    seen = time.monotonic_ns()
                    if self.window_pid(ev.xmap.window) == pid:
                        return seen
            if proc.poll() is not None:
                return None
            select.select([self.fd], [], [], 0.05)
        return None


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def launch(watch, argv, timeout=30.0):
    watch.drain()
    start = time.monotonic_ns()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        mapped = watch.wait_mapped(proc.pid, proc, timeout)
        rss = rss_kib(proc.pid) if mapped else None
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    if mapped is None:
        return None, None
    return (mapped - start) / 1e6, rss


def main():
    args = sys.argv[1:]
    launches = 10
    if len(args) >= 2 and args[0] == "--launches":
        launches = max(1, int(args[1]))
        args = args[2:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    programs = []
    for a in args:
        name, _, command = a.partition("=")
        programs.append((name, shlex.split(command)))

    watch = MapWatch()
    results = {name: [] for name, _ in programs}
    failures = {name: 0 for name, _ in programs}
    for round_ in range(launches + 1):
        for name, argv in programs:
            ms, rss = launch(watch, argv)
            if round_ == 0:
                continue  # warm-up: file cache, font cache
            if ms is None:
                failures[name] += 1
            else:
                results[name].append((ms, rss))
            time.sleep(0.2)

    print(f"start-up to first window mapped, and VmRSS then ({launches} launches each, after one warm-up; "
          f"display {os.environ.get('DISPLAY')}):")
    for name, argv in programs:
        r = results[name]
        note = f", {failures[name]} launches showed no window within 30 s" if failures[name] else ""
        if not r:
            print(f"  {name:10s} no window seen{note}  [{' '.join(argv)}]")
            continue
        times = [ms for ms, _ in r]
        rss = [k for _, k in r if k is not None]
        rss_text = f"RSS median {statistics.median(rss) / 1024:.1f} MiB" if rss else "RSS unknown"
        print(f"  {name:10s} median {statistics.median(times):7.1f} ms (min {min(times):.1f}, "
              f"max {max(times):.1f}), {rss_text}{note}  [{' '.join(argv)}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
