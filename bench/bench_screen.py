#!/usr/bin/env python3
"""Key press to changed pixels on the screen, in the real program's window, at 10 and 100,000
items, beside a bare WebKitGTK window with a trivial page (the floor), rounds interleaved.

    python3 bench/bench_screen.py BUILD_DIR [--rounds N] [--shot DIR]

Each action is sent with XTest (as a keyboard or a mouse would) and timed until the window's
pixels, read back from the screen with XGetImage, first differ from those before it; between
actions the window is left to settle. Actions: a search keystroke ("/" then a letter), clearing it
(BackSpace), a filter change (Down on the category filter), a + on the first row, a sort (a click
on the Name column). The floor answers keys by rewriting 30 table cells and clicks with a button
that does the same (bench/screen/floor.py). Rows are printed as bench/run.py reads them; every
ratio is against the floor's median in the same run. The first change a click makes may be the
pressed button's own look, before the list it changes: the click rows read low. --shot saves each window's picture after
its start (to check the click positions, which are for the program's default window size).

Needs Xvfb, xdotool and PyGObject with WebKit2 4.1. Each program window runs in a network
namespace of its own (the single-instance lock is a loopback port), under one private display.
"""

import ctypes
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zlib
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import ledgers  # noqa: E402

GOAL_MS = 50
WIDTH = 1180
# Click positions inside the program's window at its default size (1180x860), English page.
NAME_HEADER = (80, 296)
FIRST_ROW_PLUS = (619, 340)
FLOOR_BUTTON = (660, 28)


def inside():
    if os.environ.get('ZEPHREL_SCREEN_INSIDE') == '1':
        return
    env = dict(os.environ, ZEPHREL_SCREEN_INSIDE='1', DBUS_SESSION_BUS_ADDRESS='disabled:',
               GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1')
    done = subprocess.run(['xvfb-run', '-a', '-s', '-screen 0 3700x1000x24 -noreset', sys.executable, *sys.argv], env=env)
    sys.exit(done.returncode)


class _XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int), ('format', ctypes.c_int),
                ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int),
                ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class X:
    """One connection: screen reads and XTest input, no process started per event."""

    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
        xtst = ctypes.cdll.LoadLibrary('libXtst.so.6')
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.x11, self.xtst = x11, xtst
        self.display = x11.XOpenDisplay(None)
        self.root = x11.XDefaultRootWindow(self.display)

    def grab(self, x, y, width, height):
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFFFFFFFFFF, 2)
        try:
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        finally:
            self.x11.XFree(image.contents.data)
            self.x11.XFree(image)

    def key(self, name):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def park_pointer(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)


def xdotool(*args):
    return subprocess.run(['xdotool', *args], capture_output=True, text=True, timeout=60).stdout.strip()


def save_png(data, width, height, path):
    stride = len(data) // height
    rows = b''.join(b'\0' + bytes(v for p in range(width) for v in (data[r * stride + p * 4 + 2], data[r * stride + p * 4 + 1],
                                                                    data[r * stride + p * 4])) for r in range(height))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    Path(path).write_bytes(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
                           + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


class Target:
    """A window on the shared screen at column `place`, started by `command`."""

    def __init__(self, name, command, env, title, place, kind):
        self.name, self.kind = name, kind
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        deadline = time.monotonic() + 300
        self.window = ''
        while not self.window:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError(f'{name}: no window')
            found = xdotool('search', '--onlyvisible', '--name', title).split()
            # Several program windows share the title: take the one not yet placed.
            for w in found:
                if w not in Target.placed:
                    self.window = w
            time.sleep(0.2)
        Target.placed.add(self.window)
        self.x, self.y = place * (WIDTH + 40), 0
        xdotool('windowmove', '--sync', self.window, str(self.x), str(self.y))
        fields = dict(line.split('=', 1) for line in xdotool('getwindowgeometry', '--shell', self.window).splitlines())
        self.width, self.height = int(fields['WIDTH']), int(fields['HEIGHT'])

    placed = set()

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


def settle(x, target, quiet=0.4, timeout=60):
    """The window's pixels once they have not changed for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    last = x.grab(target.x, target.y, target.width, target.height)
    since = time.monotonic()
    while time.monotonic() - since < quiet and time.monotonic() < deadline:
        time.sleep(0.05)
        now = x.grab(target.x, target.y, target.width, target.height)
        if now != last:
            last, since = now, time.monotonic()
    return last


def timed(x, target, send, timeout=20):
    """Milliseconds from `send` to the first screen read that differs, or None."""
    before = settle(x, target)
    started = time.perf_counter()
    send()
    while True:
        now = x.grab(target.x, target.y, target.width, target.height)
        elapsed = (time.perf_counter() - started) * 1000
        if now != before:
            return elapsed
        if elapsed > timeout * 1000:
            return None


def focus(target):
    xdotool('windowfocus', '--sync', target.window)


def run_action(x, target, action):
    focus(target)
    x.park_pointer(target.x + target.width - 5, target.y + target.height - 5)
    if target.kind == 'floor':
        if action in ('keystroke', 'filter'):
            return timed(x, target, lambda: x.key('a'))
        if action == 'clear':
            return timed(x, target, lambda: x.key('BackSpace'))
        return timed(x, target, lambda: x.click(target.x + FLOOR_BUTTON[0], target.y + FLOOR_BUTTON[1]))
    if action == 'keystroke':
        x.key('slash')
        settle(x, target)
        return timed(x, target, lambda: x.key('a'))
    if action == 'clear':
        return timed(x, target, lambda: x.key('BackSpace'))
    if action == 'filter':
        # From the search box, Tab reaches the category filter; Down picks its next value.
        x.key('slash')
        x.key('Tab')
        settle(x, target)
        ms = timed(x, target, lambda: x.key('Down'))
        settle(x, target)
        x.key('Up')
        return ms
    if action == 'plus':
        return timed(x, target, lambda: x.click(target.x + FIRST_ROW_PLUS[0], target.y + FIRST_ROW_PLUS[1]))
    if action == 'sort':
        return timed(x, target, lambda: x.click(target.x + NAME_HEADER[0], target.y + NAME_HEADER[1]))
    raise ValueError(action)


ACTIONS = ['keystroke', 'clear', 'filter', 'plus', 'sort']
NAMES = {'keystroke': 'a search keystroke', 'clear': 'clearing the search', 'filter': 'a filter change',
         'plus': 'a + on a row', 'sort': 'a sort (Name)'}


def program_target(build, root, name, record, place, extra_env):
    home = root / name
    home.mkdir()
    (home / 'data.json').write_bytes(record)
    env = dict(os.environ, ZEPHREL_HOME=str(home), XDG_DATA_HOME=str(root / 'xdg'), XDG_CONFIG_HOME=str(root / 'xdg'))
    env.update(extra_env)
    env.pop('ZEPHREL_SELFTEST', None)
    binary = Path(build) / 'src' / 'app' / 'zephrel'
    command = ['unshare', '-n', 'sh', '-c', 'ip link set lo up; exec "$@"', 'sh', str(binary)]
    return Target(name, command, env, '^Zephrel$', place, 'program')


def english(record):
    """The bench ledger with the page in English (the click positions are the English layout's)."""
    document = json.loads(record)
    settings = json.loads(document['ls']['korvena-zaiko-settings-v1'])
    settings['lang'] = 'en'
    document['ls']['korvena-zaiko-settings-v1'] = json.dumps(settings)
    return json.dumps(document, ensure_ascii=False, separators=(',', ':')).encode('utf-8')


def main():
    inside()
    args = sys.argv[1:]
    build = os.path.abspath(args[0] if args and not args[0].startswith('--') else 'build')
    rounds = int(args[args.index('--rounds') + 1]) if '--rounds' in args else 5
    shot = Path(args[args.index('--shot') + 1]) if '--shot' in args else None
    extra_env = {'LANG': os.environ.get('LANG', 'C.UTF-8')}
    x = X()
    targets = []
    with tempfile.TemporaryDirectory(prefix='zephrel-bench-screen-') as folder:
        root = Path(folder)
        try:
            targets.append(Target('floor', ['/usr/bin/python3', str(HERE / 'screen' / 'floor.py')], dict(os.environ),
                                  '^Zephrel floor$', 0, 'floor'))
            targets.append(program_target(build, root, '10 items', english(ledgers.ledger('string', items=10)), 1, extra_env))
            targets.append(program_target(build, root, '100k items', english(ledgers.ledger('string', items=100_000)), 2, extra_env))
            for target in targets:
                # The first rows, then the page's remaining start-up work.
                settle(x, target, quiet=3.0, timeout=300)
                if shot:
                    shot.mkdir(parents=True, exist_ok=True)
                    data = x.grab(target.x, target.y, target.width, target.height)
                    save_png(data, target.width, target.height, shot / f'{target.name.replace(" ", "-")}.png')
            times = {t.name: {a: [] for a in ACTIONS} for t in targets}
            for _ in range(rounds):
                for action in ACTIONS:
                    for target in targets:
                        ms = run_action(x, target, action)
                        if ms is not None:
                            times[target.name][action].append(ms)
        finally:
            for target in targets:
                target.stop()
    load = os.getloadavg()
    for action in ACTIONS:
        floor = times['floor'][action]
        for side in ('10 items', '100k items'):
            ours = times[side][action]
            if not ours or not floor:
                print(json.dumps({'row': f'window {side}: {NAMES[action]}: NO CHANGE SEEN', 'goal': '', 'met': False}), flush=True)
                continue
            o, f = statistics.median(ours), statistics.median(floor)
            print(json.dumps({
                'row': f'window {side}: {NAMES[action]}, key to pixels', 'ours': o / 1000, 'peer': f / 1000,
                'peer_name': 'bare WebKitGTK window, trivial page', 'ratio': o / f, 'goal': f'<= {GOAL_MS} ms and 1.25x',
                'absolute': f'{o:.0f} ms of {GOAL_MS}', 'met': o <= GOAL_MS and o / f <= 1.25,
                'note': f'median of {len(ours)} (floor {len(floor)}); min {min(ours):.0f} ms, floor min {min(floor):.0f} ms; '
                        f'load {load[0]:.1f}'}), flush=True)


if __name__ == '__main__':
    main()
