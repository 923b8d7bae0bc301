#!/usr/bin/env python3
"""Drives one run of the sorrelby window on an X display, as a user would, and
prints what it measured as one line of `key=value` pairs.

Usage: window_probe.py SORRELBY LIBRARY.xml MODE SCREENSHOT.png
  MODE: exact | name80 (name and artist at 80 %) | reload (exact, then the file is
        written again by another program and searched again; the library is
        copied first, so the one given is never touched)

Needs DISPLAY (an Xvfb without a window manager will do), xdotool, ImageMagick's
`import` and strace. The window gets a fresh HOME, so nothing the user keeps is
read or written; the library is only read (no deletion is made).

Figures:
  splash_s    start to the splash window shown (the program's own start-up)
  open_s      start to the main window shown (the splash's load and its 1 s pause)
  loaded_s    start to the end of the load's work (its last CPU tick before the pause)
  search_s    click on OK to the end of the search's work (CPU idle after it)
  *_gap_ms    longest time the window's main thread went without polling for
              events (strace), from the splash window shown to the end of the
              load, and from the click on OK to the end of the search: a window
              that does not poll cannot repaint or take a click
  hwm_*_mib   the process's peak resident memory after the load / the search
  peak_mib    /usr/bin/time's maximum resident set of the whole run
  reload_s, reload_gap_ms   (reload) the second search, which loads the file
              again first: its time, and the longest time without a poll
  pgdn, end, home, wheel: milliseconds from the key (or wheel step) to the
              list's pixels changing on the screen, median/max of the steps
"""
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

X11 = ctypes.cdll.LoadLibrary("libX11.so.6")
XTST = ctypes.cdll.LoadLibrary("libXtst.so.6")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


X11.XOpenDisplay.restype = ctypes.c_void_p
X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
X11.XDefaultRootWindow.restype = ctypes.c_ulong
X11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X11.XGetImage.restype = ctypes.POINTER(XImage)
X11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
X11.XKeysymToKeycode.restype = ctypes.c_ubyte
X11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X11.XStringToKeysym.restype = ctypes.c_ulong
X11.XStringToKeysym.argtypes = [ctypes.c_char_p]
X11.XFlush.argtypes = [ctypes.c_void_p]
XTST.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
XTST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_ulong]

DPY = X11.XOpenDisplay(None)
if not DPY:
    sys.exit("window_probe: cannot open the display")
ROOT = X11.XDefaultRootWindow(DPY)


def grab(x, y, w, h):
    image = X11.XGetImage(DPY, ROOT, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
    X11.XDestroyImage(image)
    return data


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def windows(title):
    """Visible windows named exactly `title`: (id, x, y, width, height)."""
    found = []
    for wid in xdotool("search", "--onlyvisible", "--name", f"^{title}$").split():
        geometry = xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in geometry.split())
        if "WIDTH" not in values:
            continue  # gone meanwhile (the splash window closing)
        found.append((wid, int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                      int(values["HEIGHT"])))
    return found


def wait_window(title, min_width, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for window in windows(title):
            if window[3] >= min_width:
                return window
        time.sleep(0.02)
    sys.exit(f"window_probe: no window \"{title}\" within {timeout} s")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def hwm_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def wait_idle(pid, since, quiet=0.8, timeout=1800):
    """Waits until the process used no CPU for `quiet` seconds; returns the time
    of its last busy sample (seconds after `since`)."""
    last = cpu_ticks(pid)
    last_busy = time.monotonic()
    end = last_busy + timeout
    while time.monotonic() < end:
        time.sleep(0.05)
        now = cpu_ticks(pid)
        if now != last:
            last, last_busy = now, time.monotonic()
        elif time.monotonic() - last_busy >= quiet:
            return last_busy - since
    sys.exit("window_probe: the window stayed busy")


class CpuSamples(threading.Thread):
    """The process's CPU ticks every 20 ms, with the time of each sample."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.samples = []
        self.running = True
        self.start()

    def run(self):
        while self.running:
            try:
                self.samples.append((time.monotonic(), cpu_ticks(self.pid)))
            except OSError:
                return
            time.sleep(0.02)

    def last_busy_before(self, end):
        """The time of the last sample before `end` whose ticks had grown."""
        busy = 0.0
        previous = None
        for stamp, ticks in list(self.samples):
            if stamp > end:
                break
            if previous is not None and ticks != previous:
                busy = stamp
            previous = ticks
        return busy


class PollGaps:
    """strace of the window's main thread: the times it polled for events."""

    def __init__(self, pid, path):
        self.path = path
        self.process = subprocess.Popen(
            ["strace", "-q", "-ttt", "-e", "trace=poll,ppoll", "-o", path, "-p", str(pid)],
            stderr=subprocess.DEVNULL)

    def stop(self):
        self.process.terminate()
        self.process.wait()

    def longest_ms(self, start, end):
        """Longest gap between polls within [start, end] (epoch seconds)."""
        stamps = [start]
        with open(self.path) as trace:
            for line in trace:
                try:
                    stamp = float(line.split()[0])
                except (ValueError, IndexError):
                    continue
                if start <= stamp <= end:
                    stamps.append(stamp)
        stamps.append(end)
        return max(b - a for a, b in zip(stamps, stamps[1:])) * 1000


def press(keysym, count=1):
    code = X11.XKeysymToKeycode(DPY, X11.XStringToKeysym(keysym.encode()))
    for _ in range(count):
        XTST.XTestFakeKeyEvent(DPY, code, 1, 0)
        XTST.XTestFakeKeyEvent(DPY, code, 0, 0)
    X11.XFlush(DPY)


def wheel(button):
    XTST.XTestFakeButtonEvent(DPY, button, 1, 0)
    XTST.XTestFakeButtonEvent(DPY, button, 0, 0)
    X11.XFlush(DPY)


def repaint_ms(region, action, timeout=5.0):
    """Milliseconds from `action` to the region's pixels changing."""
    before = grab(*region)
    start = time.monotonic()
    action()
    while time.monotonic() - start < timeout:
        if grab(*region) != before:
            return (time.monotonic() - start) * 1000
        time.sleep(0.001)
    return float("nan")


def summary(values):
    return f"{statistics.median(values):.1f}/{max(values):.1f}"


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sorrelby, library, mode, screenshot = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="window_probe.")
    env = dict(os.environ, HOME=f"{work}/home", XDG_DATA_HOME=f"{work}/home/data",
               XDG_CONFIG_HOME=f"{work}/home/config", XDG_RUNTIME_DIR=work,
               ITUNES_LIBRARY_XML=library)
    os.makedirs(f"{work}/home", exist_ok=True)
    if mode == "reload":
        env["ITUNES_LIBRARY_XML"] = f"{work}/library.xml"
        subprocess.run(["cp", library, env["ITUNES_LIBRARY_XML"]], check=True)
    figures = {}
    started = time.monotonic()
    epoch_started = time.time()
    timer = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", f"{work}/time.txt", sorrelby],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pid = 0
    while pid == 0:
        with open(f"/proc/{timer.pid}/task/{timer.pid}/children") as children:
            text = children.read().split()
        pid = int(text[0]) if text else 0
        time.sleep(0.001)
    gaps = PollGaps(pid, f"{work}/polls.txt")
    cpu = CpuSamples(pid)
    # The splash window (313 pixels wide) comes first, once the program has started up.
    wait_window("Sorrelby", 0, 120)
    splash_epoch = time.time()
    figures["splash_s"] = time.monotonic() - started
    main_window = wait_window("Sorrelby", 500, 1800)
    shown = time.monotonic()
    figures["open_s"] = shown - started
    # The splash waits a second after the load before the main window shows.
    loaded = cpu.last_busy_before(shown - 0.5)
    figures["loaded_s"] = loaded - started
    loaded_epoch = epoch_started + (loaded - started)
    wait_idle(pid, started)
    figures["hwm_load_mib"] = hwm_mib(pid)
    _, wx, wy, ww, wh = main_window

    def search():
        """The Search button, then the dialog's fields and OK, at their places in the
        layout; returns the click on OK and the end of the work (epoch seconds) and
        the seconds between."""
        xdotool("mousemove", str(wx + 36), str(wy + 16), "click", "1")
        _, dx, dy, _, _ = wait_window("Search", 200, 30)
        time.sleep(0.3)
        if mode == "name80":
            for field_y in (52, 81):
                xdotool("mousemove", str(dx + 200), str(dy + field_y), "click", "--repeat", "3",
                        "1")
                xdotool("key", "ctrl+a")
                xdotool("type", "80")
            xdotool("key", "Tab")
        elif mode not in ("exact", "reload"):
            sys.exit(f"window_probe: unknown mode {mode}")
        xdotool("mousemove", str(dx + 102), str(dy + 216))
        search_epoch = time.time()
        search_started = time.monotonic()
        xdotool("click", "1")
        seconds = wait_idle(pid, search_started)
        return search_epoch, time.time(), seconds

    search_epoch, done_epoch, figures["search_s"] = search()
    figures["hwm_search_mib"] = hwm_mib(pid)
    if mode == "reload":
        # Another program writes the file anew (a new file renamed over it).
        path = env["ITUNES_LIBRARY_XML"]
        subprocess.run(["cp", path, f"{path}.new"], check=True)
        os.replace(f"{path}.new", path)
        reload_epoch, reloaded_epoch, figures["reload_s"] = search()
    gaps.stop()
    cpu.running = False
    figures["load_gap_ms"] = gaps.longest_ms(splash_epoch, loaded_epoch)
    figures["search_gap_ms"] = gaps.longest_ms(search_epoch, done_epoch - 0.8)
    if mode == "reload":
        figures["reload_gap_ms"] = gaps.longest_ms(reload_epoch, reloaded_epoch - 0.8)
    subprocess.run(["import", "-window", "root", screenshot], check=True)

    # The list's rows: below the header, above the horizontal scroll bar and status bar.
    region = (wx + 2, wy + 52, ww - 20, wh - 52 - 40)
    xdotool("mousemove", str(wx + 150), str(wy + 60), "click", "1")
    time.sleep(0.5)
    figures["pgdn_ms"] = summary([repaint_ms(region, lambda: press("Next")) for _ in range(20)])
    time.sleep(0.2)
    figures["end_ms"] = summary([repaint_ms(region, lambda: press("End"))])
    time.sleep(0.2)
    figures["home_ms"] = summary([repaint_ms(region, lambda: press("Home"))])
    time.sleep(0.2)
    figures["wheel_ms"] = summary([repaint_ms(region, lambda: wheel(5)) for _ in range(20)])
    figures["hwm_scroll_mib"] = hwm_mib(pid)

    # TERM closes the window as its close box does.
    os.kill(pid, 15)
    timer.wait(timeout=120)
    with open(f"{work}/time.txt") as timed:
        figures["peak_mib"] = int(timed.read().split()[-1]) / 1024
    subprocess.run(["rm", "-rf", work])
    print(" ".join(f"{key}={value:.2f}" if isinstance(value, float) else f"{key}={value}"
                   for key, value in figures.items()))


if __name__ == "__main__":
    main()
