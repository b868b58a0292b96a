#!/usr/bin/env python3
"""Key press to changed pixels on the screen, in the real program's window, at 10 and 100,000
items, beside a bare WebKitGTK window with a trivial page (the floor), rounds interleaved.

    python3 bench/bench_screen.py BUILD_DIR [--rounds N] [--shot DIR] [--also OTHER_BUILD_DIR]...
                                            [--items N,N] [--actions A,B] [--start]

Each action is sent with XTest (as a keyboard or a mouse would) and timed until the window's pixels,
read back from the screen with XGetImage, first differ from those before it; between actions the
window is left to settle. Actions: a search keystroke ("/" then a letter), clearing it (BackSpace),
a filter change (Down on the category filter), a + on the first row, a sort (a click on the Name
column). A search and a filter change are also timed to the change of the rows below the list's
header (the box's own change comes first). The floor answers keys by rewriting 30 table cells and
clicks with a button that does the same (bench/screen/floor.py). Rows are printed as bench/run.py
reads them; every ratio is against the floor's median in the same run. A click is timed on the part
of the window it is meant to change, never on the pressed button's own look: the pointer rests on
the button (its hover drawn) before the press, and only the row beside the + (the button's own box
left out) or the rows below the sorted column's header (the cells below the floor's button) are
compared. --shot DIR saves each window's picture after its start and after each action of the first
round (to check the click positions, which are for the program's default window size). --items sets
the ledgers' sizes (10 and 100,000 unless given). --also runs a second build's program beside the
first, in the same rounds (its rows say "also"; given again, "also2" and on), to compare versions under the
same load. --actions picks some of the actions (keystroke, clear, filter, plus, sort; the order stays). After
the start, each program's memory is printed: the proportional set size (PSS) of all its processes
(the host, the web and network processes).

With --start, it times the start instead: one program at a time at the screen's corner, an empty
ledger and 100,000 items in turns, from the process's start to its window's first pixels (the
window mapped) and to the first frame that shows the page's own top bar (and, with items, the
list's header row: the first rows come in the same frame), read from the screen; also how long
the mapped window stayed one plain colour (blank), and the PSS of the host, web and network
processes after the start has settled.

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
# Places inside the program's window at its default size (1180x860), English page. The list's
# header row is found on the screen and the + found from it (see find_list): notices above the list move it.
NAME_X = 80                  # the Name column's header button
PLUS_AFTER_QTY_LABEL = 4     # from the "Qty" label's right end to the middle of a row's +
HEADER_PROBE_X = 500         # a column of the window that crosses the header row and no control
HEADER_COLOUR = (0xf7, 0xf9, 0xf8)   # --surface-2 in the light theme
FLOOR_BUTTON = (660, 28)
FLOOR_INPUT = (300, 30)
# What the floor's button changes: its table's cells (x, y, width, height inside the window).
FLOOR_CELLS = (0, 60, WIDTH, 360)


def inside():
    if os.environ.get('ZEPHREL_SCREEN_INSIDE') == '1':
        return
    env = dict(os.environ, ZEPHREL_SCREEN_INSIDE='1', DBUS_SESSION_BUS_ADDRESS='disabled:',
               GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1')
    done = subprocess.run(['xvfb-run', '-a', '-s', '-screen 0 6200x1000x24 -noreset', sys.executable, *sys.argv], env=env)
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
        self.press()

    def press(self):
        """A click where the pointer already is."""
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


def settle(x, target, quiet=1.0, timeout=60):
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


def region_reader(x, target, region, skip=None):
    """A reader of the pixels of `region` (x, y, width, height inside the window), with the columns
    `skip` (from, to) left out, so that a pressed button's own look never counts as a change."""
    rx, ry, rw, rh = region
    rw = min(rw, target.width - rx)

    def read():
        data = x.grab(target.x + rx, target.y + ry, rw, rh)
        if not skip:
            return data
        stride = len(data) // rh
        a, b = (skip[0] - rx) * 4, (skip[1] - rx) * 4
        return b''.join(data[r * stride:r * stride + a] + data[r * stride + b:(r + 1) * stride] for r in range(rh))
    return read


def timed(x, target, send, timeout=20, read=None, then=None):
    """Milliseconds from `send` to the first screen read that differs, or None. `read` gives the
    pixels compared (the whole window unless given). With `then` (another reader), also the time
    until its pixels differ, noted in LATER for the action under way (None if they never do)."""
    settle(x, target)
    read = read or (lambda: x.grab(target.x, target.y, target.width, target.height))
    before = read()
    later = then() if then else None
    started = time.perf_counter()
    send()
    first = None
    while True:
        elapsed = (time.perf_counter() - started) * 1000
        if first is None and read() != before:
            first = elapsed
        if then and LATER.get('ms') is None and then() != later:
            LATER['ms'] = elapsed
        if first is not None and (not then or LATER.get('ms') is not None):
            return first
        if elapsed > timeout * 1000:
            return first


# The time to the list's own change for the action under way (see timed and run_action).
LATER = {}


def focus(target):
    xdotool('windowfocus', '--sync', target.window)


def find_list(x, target):
    """Where the list is on the screen now: (top, bottom, plus_x), the header row's first and
    last lines inside the window, found as the first run of at least 25 lines in its colour down
    the probe column (body rows are drawn in another), and the middle of a row's + button. Rows
    move when notices come or filters fill, and columns may change width with the rows drawn:
    found again before every action. The + stands at the right end of the quantity column, as the
    header's fourth label ("Qty") does, a few pixels further right."""
    data = x.grab(target.x, target.y, target.width, target.height)
    stride = len(data) // target.height
    want = bytes((HEADER_COLOUR[2], HEADER_COLOUR[1], HEADER_COLOUR[0]))
    top = bottom = None
    run = None
    for y in range(target.height):
        at = y * stride + HEADER_PROBE_X * 4
        if data[at:at + 3] == want:
            if run is None:
                run = y
        else:
            if run is not None and y - run >= 25:
                top, bottom = run, y
                break
            run = None
    if top is None:
        raise RuntimeError(f'{target.name}: no list header found')
    # The header's labels: runs of columns holding dark pixels, parted by gaps of 12 px or more.
    dark = []
    for px in range(target.width):
        column = any(sum(data[y * stride + px * 4:y * stride + px * 4 + 3]) < 420 for y in range(top + 8, bottom - 8))
        dark.append(column)
    labels = []
    px = 0
    while px < target.width:
        if not dark[px]:
            px += 1
            continue
        first = px
        last = px
        while px < target.width and (dark[px] or any(dark[px:px + 12])):
            if dark[px]:
                last = px
            px += 1
        labels.append((first, last))
    if len(labels) < 4:
        raise RuntimeError(f'{target.name}: the list header shows {len(labels)} labels')
    return top, bottom, labels[3][1] + PLUS_AFTER_QTY_LABEL


def timed_click(x, target, at, read):
    """A press on `at` with the pointer resting there first (its hover drawn and settled)."""
    x.park_pointer(target.x + at[0], target.y + at[1])
    return timed(x, target, x.press, read=read)


def run_action(x, target, action):
    focus(target)
    x.park_pointer(target.x + target.width - 5, target.y + target.height - 5)
    if target.kind == 'floor':
        if action in ('keystroke', 'clear', 'filter'):
            # Back into the search box: a click on the button before took the keyboard.
            x.click(target.x + FLOOR_INPUT[0], target.y + FLOOR_INPUT[1])
            x.park_pointer(target.x + target.width - 5, target.y + target.height - 5)
        if action in ('keystroke', 'filter'):
            return timed(x, target, lambda: x.key('a'))
        if action == 'clear':
            return timed(x, target, lambda: x.key('BackSpace'))
        return timed_click(x, target, FLOOR_BUTTON, region_reader(x, target, FLOOR_CELLS))
    # The actions run in the order of ACTIONS, each starting where the one before left the
    # keyboard: "/" (from the sort's header button, or the page at start) moves it into the
    # search box; after the clearing it is still there, empty, and Tab reaches the category filter.
    top, bottom, plus_x = find_list(x, target)
    # A search or a filter first changes its own box; the rows below the header follow.
    rows = region_reader(x, target, (0, bottom + 2, target.width, min(420, target.height - bottom - 2)))
    if action == 'keystroke':
        x.key('slash')
        settle(x, target)
        return timed(x, target, lambda: x.key('a'), then=rows)
    if action == 'clear':
        return timed(x, target, lambda: x.key('BackSpace'), then=rows)
    if action == 'filter':
        # Down picks the category filter's next value; Up puts it back.
        x.key('Tab')
        settle(x, target)
        ms = timed(x, target, lambda: x.key('Down'), then=rows)
        settle(x, target)
        x.key('Up')
        return ms
    if action == 'plus':
        # The first row's middle, about 25 px below the header; the + button's box left out.
        row = bottom + 25
        band = region_reader(x, target, (0, row - 12, target.width, 24), (plus_x - 16, plus_x + 16))
        return timed_click(x, target, (plus_x, row), band)
    if action == 'sort':
        return timed_click(x, target, (NAME_X, (top + bottom) // 2), rows)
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


def session_processes(session):
    """(its /proc folder, the fields of its stat after the name) for each process of a session (a
    program target runs in one of its own); processes that end meanwhile are left out."""
    for entry in Path('/proc').iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / 'stat').read_text()
            fields = fields[fields.rindex(')') + 2:].split()
            if int(fields[3]) == session:
                yield entry, fields
        except (OSError, ValueError):
            continue


def pss_kib(entry):
    """The PSS of one process in KiB, 0 when it has ended."""
    try:
        for line in (entry / 'smaps_rollup').read_text().splitlines():
            if line.startswith('Pss:'):
                return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def session_pss_kib(session):
    """The PSS of every process in a session, in KiB."""
    return sum(pss_kib(entry) for entry, _ in session_processes(session))


def english(record):
    """The bench ledger with the page in English (the click positions are the English layout's)."""
    document = json.loads(record)
    settings = json.loads(document['ls']['korvena-zaiko-settings-v1'])
    settings['lang'] = 'en'
    document['ls']['korvena-zaiko-settings-v1'] = json.dumps(settings)
    return json.dumps(document, ensure_ascii=False, separators=(',', ':')).encode('utf-8')


BRAND_AT = (27, 28)               # a pixel of the page's logo, in its top bar
BRAND_COLOUR = (12, 107, 97)      # the logo's ground in the light theme
START_SIDES = ['empty', '100k items']


def near(pixel, colour, slack=24):
    return all(abs(a - b) <= slack for a, b in zip(pixel, colour))


def session_cpu_ms(session):
    """The processor time (user and system) that the processes of a session have used so far."""
    ticks = sum(int(fields[11]) + int(fields[12]) for _, fields in session_processes(session))
    return ticks * 1000 / os.sysconf('SC_CLK_TCK')


def start_once(x, build, root, side, record, extra_env, settle_s):
    """One start of the program at the screen's corner: (ms to the window's first pixels, ms to
    the page's first frame, ms the mapped window stayed one plain colour, {process: PSS KiB},
    processor ms its processes had used by the first frame)."""
    home = root / f'start-{time.monotonic_ns()}'
    home.mkdir()
    (home / 'data.json').write_bytes(record)
    env = dict(os.environ, ZEPHREL_HOME=str(home), XDG_DATA_HOME=str(root / 'xdg'), XDG_CONFIG_HOME=str(root / 'xdg'),
               XDG_CACHE_HOME=str(home / 'cache'))
    env.update(extra_env)
    env.pop('ZEPHREL_SELFTEST', None)
    binary = Path(build) / 'src' / 'app' / 'zephrel'
    width, height = WIDTH, 860
    target = type('Corner', (), {'x': 0, 'y': 0, 'width': width, 'height': height, 'name': side})()
    empty_screen = x.grab(0, 0, width, height)
    started = time.perf_counter()
    process = subprocess.Popen(['unshare', '-n', 'sh', '-c', 'ip link set lo up; exec "$@"', 'sh', str(binary)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    mapped = painted = None
    blank_ms = 0.0
    last = started
    try:
        # Polled gently (the machine has few cores, and the program is what is timed): the
        # logo's pixel every 20 ms, the whole window every 100 ms.
        while painted is None:
            time.sleep(0.02)
            now = time.perf_counter()
            if now - started > 300 or process.poll() is not None:
                raise RuntimeError(f'start {side}: the page never showed')
            brand = x.grab(BRAND_AT[0], BRAND_AT[1], 1, 1)
            if mapped is not None and near((brand[2], brand[1], brand[0]), BRAND_COLOUR):
                try:
                    if side != 'empty':
                        find_list(x, target)
                    painted = now
                    break
                except RuntimeError:
                    pass
            if now - last < 0.1:
                continue
            shot = x.grab(0, 0, width, height)
            if mapped is None and shot != empty_screen:
                mapped = now
            elif mapped is not None and len({shot[i:i + 3] for i in range(0, len(shot), 4 * 97)}) == 1:
                blank_ms += (now - last) * 1000
            last = now
        cpu_ms = session_cpu_ms(process.pid)
        settle(x, target, quiet=settle_s, timeout=300)
        memory = {}
        for entry, _ in session_processes(process.pid):
            try:
                name = (entry / 'comm').read_text().strip()
            except OSError:
                continue
            memory[name] = memory.get(name, 0) + pss_kib(entry)
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        shutil.rmtree(home, ignore_errors=True)
    return (mapped - started) * 1000, (painted - started) * 1000, blank_ms, memory, cpu_ms


def start_main(build, rounds, also):
    load_before = os.getloadavg()
    extra_env = {'LANG': os.environ.get('LANG', 'C.UTF-8')}
    x = X()
    builds = [('', build)] + ([(' also', also)] if also else [])
    records = {'empty': json.dumps({'ls': {'korvena-zaiko-v1': '[]'}}).encode(),
               '100k items': english(ledgers.ledger('string', items=100_000))}
    results = {}
    with tempfile.TemporaryDirectory(prefix='zephrel-bench-start-') as folder:
        root = Path(folder)
        (root / 'xdg' / 'gtk-3.0').mkdir(parents=True)
        (root / 'xdg' / 'gtk-3.0' / 'settings.ini').write_text('[Settings]\ngtk-cursor-blink = false\n')
        for _ in range(rounds):
            for label, tree in builds:
                for side in START_SIDES:
                    got = start_once(x, tree, root, side, records[side], extra_env, settle_s=8.0)
                    results.setdefault(side + label, []).append(got)
    load = os.getloadavg()
    note = f'load {load_before[0]:.1f} before, {load[0]:.1f} after'
    for label, _ in builds:
        empty, large = results['empty' + label], results['100k items' + label]
        median = lambda runs, i: statistics.median(r[i] for r in runs)  # noqa: E731
        ours, peer = median(large, 1), median(empty, 1)
        print(json.dumps({'row': f'start{label}: process start to the first rows on screen, 100k items', 'ours': ours / 1000,
                          'peer': peer / 1000, 'peer_name': 'same with an empty ledger', 'ratio': ours / peer,
                          'goal': '<= 1.5x', 'met': ours / peer <= 1.5,
                          'note': f'median of {len(large)} (runs: {" ".join(f"{r[1] / 1000:.1f}" for r in large)} / '
                                  f'{" ".join(f"{r[1] / 1000:.1f}" for r in empty)} s); '
                                  f'window mapped at {median(large, 0):.0f} / {median(empty, 0):.0f} ms; '
                                  f'blank after mapping {median(large, 2):.0f} / {median(empty, 2):.0f} ms; {note}'}), flush=True)
        ours, peer = median(large, 4), median(empty, 4)
        # Less bent by other work on a loaded machine than the wall-clock time.
        print(json.dumps({'row': f'start{label}: processor time to the first rows, 100k items', 'ours': ours / 1000,
                          'peer': peer / 1000, 'peer_name': 'same with an empty ledger', 'ratio': ours / peer,
                          'note': f'median of {len(large)}; all of its processes, user and system'}), flush=True)
        for process in ('zephrel', 'WebKitWebProces', 'WebKitNetworkPr'):
            a = statistics.median(r[3].get(process, 0) for r in large) / 1024
            b = statistics.median(r[3].get(process, 0) for r in empty) / 1024
            print(json.dumps({'row': f'start{label}: PSS of {process} after the start, 100k items', 'ours': a, 'peer': b,
                              'peer_name': 'empty ledger (MiB, not s)', 'unit': 'MiB', 'absolute': f'+{a - b:.0f} MiB'}), flush=True)
        a = statistics.median(sum(r[3].values()) for r in large) / 1024
        b = statistics.median(sum(r[3].values()) for r in empty) / 1024
        print(json.dumps({'row': f'start{label}: PSS of all processes, 100k items minus empty', 'ours': a, 'peer': b,
                          'peer_name': 'empty ledger (MiB, not s)', 'unit': 'MiB', 'goal': '<= +150 MB',
                          'absolute': f'+{a - b:.0f} MiB', 'met': (a - b) * 1.048576 <= 150}), flush=True)


def main():
    inside()
    args = sys.argv[1:]
    build = os.path.abspath(args[0] if args and not args[0].startswith('--') else 'build')
    rounds = int(args[args.index('--rounds') + 1]) if '--rounds' in args else 5
    shot = Path(args[args.index('--shot') + 1]) if '--shot' in args else None
    others = [os.path.abspath(args[i + 1]) for i, a in enumerate(args) if a == '--also']
    also = others[0] if others else None
    if '--start' in args:
        start_main(build, rounds, also)
        return
    tags = [(o, ' also' + (str(k + 1) if k else '')) for k, o in enumerate(others)]
    actions = [a for a in ACTIONS if a in args[args.index('--actions') + 1].split(',')] if '--actions' in args else ACTIONS
    counts = [int(n) for n in args[args.index('--items') + 1].split(',')] if '--items' in args else [10, 100_000]
    sizes = [(f'{n // 1000}k items' if n >= 1000 and n % 1000 == 0 else f'{n} items', n) for n in counts]
    load_before = os.getloadavg()
    extra_env = {'LANG': os.environ.get('LANG', 'C.UTF-8')}
    x = X()
    targets = []
    with tempfile.TemporaryDirectory(prefix='zephrel-bench-screen-') as folder:
        root = Path(folder)
        try:
            # A blinking caret would count as a change: every window gets GTK's setting that stops it.
            (root / 'xdg' / 'gtk-3.0').mkdir(parents=True)
            (root / 'xdg' / 'gtk-3.0' / 'settings.ini').write_text('[Settings]\ngtk-cursor-blink = false\n')
            targets.append(Target('floor', ['/usr/bin/python3', str(HERE / 'screen' / 'floor.py')],
                                  dict(os.environ, XDG_CONFIG_HOME=str(root / 'xdg')), '^Zephrel floor$', 0, 'floor'))
            records = {name: english(ledgers.ledger('string', items=n)) for name, n in sizes}
            place = 1
            for build_dir, tag in [(build, '')] + tags:
                for name, _ in sizes:
                    targets.append(program_target(build_dir, root, name + tag, records[name], place, extra_env))
                    place += 1
            for target in targets:
                # The first rows, then the page's remaining start-up work (at 100,000 items its
                # background jobs may change nothing on the screen for seconds before the filters
                # fill, hence the long quiet).
                settle(x, target, quiet=10.0, timeout=300)
                if shot:
                    shot.mkdir(parents=True, exist_ok=True)
                    data = x.grab(target.x, target.y, target.width, target.height)
                    save_png(data, target.width, target.height, shot / f'{target.name.replace(" ", "-")}.png')
                if target.kind == 'program':
                    find_list(x, target)  # fails early when the list is not where it is looked for
            memory = {t.name: session_pss_kib(t.process.pid) for t in targets}
            times = {t.name: {a: [] for a in actions} for t in targets}
            rows_times = {t.name: {a: [] for a in actions} for t in targets}
            for round_number in range(rounds):
                for action in actions:  # in this order: see run_action
                    for target in targets:
                        LATER.clear()
                        ms = run_action(x, target, action)
                        if ms is not None:
                            times[target.name][action].append(ms)
                        if LATER.get('ms') is not None:
                            rows_times[target.name][action].append(LATER['ms'])
                        if shot and round_number == 0:
                            # What each action left on the screen, to check that it did what it says.
                            data = settle(x, target)
                            save_png(data, target.width, target.height,
                                     shot / f'{target.name.replace(" ", "-")}-after-{action}.png')
        finally:
            for target in targets:
                target.stop()
    load = os.getloadavg()
    sides = [name for name, _ in sizes] + [name + tag for _, tag in tags for name, _ in sizes]
    for side in sides:
        print(json.dumps({'row': f'window {side}: memory after start, PSS of all processes', 'ours': memory[side] / 1024,
                          'unit': 'MiB', 'note': f'floor window {memory["floor"] / 1024:.0f} MiB'}), flush=True)
    for action in actions:
        floor = times['floor'][action]
        for side in sides:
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
                        f'load {load_before[0]:.1f} before, {load[0]:.1f} after'}), flush=True)
            later = rows_times[side][action]
            if later:
                r = statistics.median(later)
                print(json.dumps({
                    'row': f'window {side}: {NAMES[action]}, key to the rows below the header', 'ours': r / 1000, 'peer': f / 1000,
                    'peer_name': 'bare WebKitGTK window, trivial page', 'ratio': r / f, 'goal': f'<= {GOAL_MS} ms and 1.25x',
                    'absolute': f'{r:.0f} ms of {GOAL_MS}', 'met': r <= GOAL_MS and r / f <= 1.25,
                    'note': f'median of {len(later)}; min {min(later):.0f} ms'}), flush=True)


if __name__ == '__main__':
    main()
