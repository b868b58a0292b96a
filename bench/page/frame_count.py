#!/usr/bin/env python3
"""Frames per action in the real program's window: how many times the web process paints after a
key press or a click, when, how large a part of the window each frame carries, and what each
changed on the screen, beside the bare WebKitGTK window of bench/screen/floor.py.

    python3 bench/page/frame_count.py BUILD_DIR [--rounds N] [--items N] [--also OTHER_BUILD_DIR]...
                                      [--actions A,B] [--window MS]

Without accelerated compositing (the program's setting) the web process hands every frame to the
UI process in a shared-memory buffer of its own, sized to the damaged rectangle: one
memfd_create("WebKitSharedMemory") and its ftruncate per frame, which perf sees at the syscall's
tracepoint with its time (strace, stopping the process at every call, would slow what is measured).
Smaller buffers (about 1 kB: messages, not pictures) are left out. The processor time of all the
window's processes over each watch is printed too (less bent by other work than wall-clock time). The actions are those of
bench/bench_screen.py, sent the same way (XTest); each is watched for --window ms (1200 unless
given), and the window's pixels are read back meanwhile, so that each frame's change on the screen
(its bounding box in window pixels, or "same pixels") stands beside it. Every round's frames are
printed (times in ms from the input), then per action the median count of frames (those of at most
96 KiB apart: the overlay scroll bar's fade after a click) and of changes seen on the screen.

Needs Xvfb, xdotool, perf (as root) and PyGObject with WebKit2 4.1 (runs itself under xvfb-run, each
window in a network namespace of its own like bench_screen.py).
"""

import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import bench_screen as bs  # noqa: E402
import ledgers  # noqa: E402

SMALLEST_FRAME = 16 * 1024  # bytes; the buffers below this size carry no picture
# Frames of at most this many KiB are counted apart: a strip at the window's edge, where the overlay
# scroll bar, shown by a click, fades out in some twenty frames from about 0.7 s after it.
SMALL_KIB = 96
LINE = re.compile(r'\s(\d+\.\d+):\s+syscalls:sys_enter_ftruncate:\s+fd: 0x[0-9a-f]+, length: 0x([0-9a-f]+)')


def inside():
    if os.environ.get('ZEPHREL_FRAMES_INSIDE') == '1':
        return
    env = dict(os.environ, ZEPHREL_FRAMES_INSIDE='1', ZEPHREL_SCREEN_INSIDE='1', DBUS_SESSION_BUS_ADDRESS='disabled:',
               GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1')
    done = subprocess.run(['xvfb-run', '-a', '-s', '-screen 0 6200x1000x24 -noreset', sys.executable, *sys.argv], env=env)
    sys.exit(done.returncode)


def web_process(session):
    """The web process that shows the page among the processes of a session (a target runs in one
    of its own): of several (one kept warm for a next page), the one that has worked most."""
    found = {}
    for entry, fields in bs.session_processes(session):
        try:
            if (entry / 'comm').read_text().startswith('WebKitWebProces'):
                found[int(entry.name)] = int(fields[11]) + int(fields[12])
        except OSError:
            continue
    if not found:
        raise RuntimeError('no web process')
    return max(found, key=found.get)


def frames_of(path):
    """(monotonic time, bytes) of each picture buffer the web process sized (the web process
    truncates no other file)."""
    out = subprocess.run(['perf', 'script', '-i', str(path)], capture_output=True, text=True).stdout
    frames = []
    for line in out.splitlines():
        m = LINE.search(line)
        if m and int(m.group(2), 16) >= SMALLEST_FRAME:
            frames.append((float(m.group(1)), int(m.group(2), 16)))
    return frames


def bbox(before, after, width, height):
    """The bounding box (x, y, w, h) of the pixels that differ, or None."""
    stride = len(before) // height
    rows = [y for y in range(height) if before[y * stride:(y + 1) * stride] != after[y * stride:(y + 1) * stride]]
    if not rows:
        return None
    x0, x1 = width, -1
    for y in rows:
        a, b = before[y * stride:(y + 1) * stride], after[y * stride:(y + 1) * stride]
        for px in range(width):
            if a[px * 4:px * 4 + 3] != b[px * 4:px * 4 + 3]:
                x0 = min(x0, px)
                break
        for px in range(width - 1, -1, -1):
            if a[px * 4:px * 4 + 3] != b[px * 4:px * 4 + 3]:
                x1 = max(x1, px)
                break
    return (x0, rows[0], x1 - x0 + 1, rows[-1] - rows[0] + 1)


def watch(x, target, send, window_ms):
    """Sends, then reads the window's pixels back for window_ms: (monotonic time of the send,
    [(ms, bounding box of the change from the picture before)], processor ms of the window's
    processes meanwhile)."""
    bs.settle(x, target)
    last = x.grab(target.x, target.y, target.width, target.height)
    shots = []
    cpu = bs.session_cpu_ms(target.process.pid)
    started_wall = time.monotonic()
    started = time.perf_counter()
    send()
    while (time.perf_counter() - started) * 1000 < window_ms:
        now = x.grab(target.x, target.y, target.width, target.height)
        if now != last:
            shots.append(((time.perf_counter() - started) * 1000, now, last))
            last = now
    cpu = bs.session_cpu_ms(target.process.pid) - cpu
    changes = [(ms, bbox(before, now, target.width, target.height)) for ms, now, before in shots]
    return started_wall, changes, cpu


def act(x, target, action, window_ms):
    """bench_screen.run_action's inputs, watched instead of timed."""
    bs.focus(target)
    x.park_pointer(target.x + target.width - 5, target.y + target.height - 5)
    if target.kind == 'floor':
        if action in ('keystroke', 'clear', 'filter'):
            x.click(target.x + bs.FLOOR_INPUT[0], target.y + bs.FLOOR_INPUT[1])
            x.park_pointer(target.x + target.width - 5, target.y + target.height - 5)
            return watch(x, target, lambda: x.key('BackSpace' if action == 'clear' else 'a'), window_ms)
        x.park_pointer(target.x + bs.FLOOR_BUTTON[0], target.y + bs.FLOOR_BUTTON[1])
        return watch(x, target, x.press, window_ms)
    top, bottom, plus_x = bs.find_list(x, target)
    if action == 'keystroke':
        x.key('slash')
        bs.settle(x, target)
        return watch(x, target, lambda: x.key('a'), window_ms)
    if action == 'clear':
        return watch(x, target, lambda: x.key('BackSpace'), window_ms)
    if action == 'filter':
        x.key('Tab')
        bs.settle(x, target)
        got = watch(x, target, lambda: x.key('Down'), window_ms)
        bs.settle(x, target)
        x.key('Up')
        return got
    if action == 'plus':
        x.park_pointer(target.x + plus_x, target.y + bottom + 25)
        return watch(x, target, x.press, window_ms)
    if action == 'sort':
        x.park_pointer(target.x + bs.NAME_X, target.y + (top + bottom) // 2)
        return watch(x, target, x.press, window_ms)
    raise ValueError(action)


def main():
    inside()
    args = sys.argv[1:]
    build = os.path.abspath(args[0])
    rounds = int(args[args.index('--rounds') + 1]) if '--rounds' in args else 3
    items = int(args[args.index('--items') + 1]) if '--items' in args else 10
    window_ms = float(args[args.index('--window') + 1]) if '--window' in args else 1200
    others = [os.path.abspath(args[i + 1]) for i, a in enumerate(args) if a == '--also']
    actions = [a for a in bs.ACTIONS if a in args[args.index('--actions') + 1].split(',')] if '--actions' in args else bs.ACTIONS
    x = bs.X()
    targets = []
    tracers = []
    seen = {}
    with tempfile.TemporaryDirectory(prefix='zephrel-frames-') as folder:
        root = Path(folder)
        try:
            (root / 'xdg' / 'gtk-3.0').mkdir(parents=True)
            (root / 'xdg' / 'gtk-3.0' / 'settings.ini').write_text('[Settings]\ngtk-cursor-blink = false\n')
            targets.append(bs.Target('floor', ['/usr/bin/python3', str(HERE.parent / 'screen' / 'floor.py')],
                                     dict(os.environ, XDG_CONFIG_HOME=str(root / 'xdg')), '^Zephrel floor$', 0, 'floor'))
            record = bs.english(ledgers.ledger('string', items=items))
            extra_env = {'LANG': os.environ.get('LANG', 'C.UTF-8')}
            for place, (tree, tag) in enumerate([(build, 'this')] + [(o, f'also{k + 1}' if k else 'also') for k, o in enumerate(others)]):
                targets.append(bs.program_target(tree, root, tag, record, place + 1, extra_env))
            for target in targets:
                bs.settle(x, target, quiet=5.0, timeout=300)
                log = root / f'{target.name}.perf'
                tracers.append(subprocess.Popen(['perf', 'record', '-q', '-e', 'syscalls:sys_enter_ftruncate', '-k', 'CLOCK_MONOTONIC',
                                                 '-o', str(log), '-p', str(web_process(target.process.pid))],
                                                stdout=subprocess.DEVNULL, stderr=open(root / f'{target.name}.err', 'w')))
                target.log = log
            time.sleep(1.0)
            for r in range(rounds):
                for action in actions:
                    for target in targets:
                        seen.setdefault((target.name, action), []).append(act(x, target, action, window_ms))
            time.sleep(0.5)
        finally:
            for tracer in tracers:
                tracer.send_signal(signal.SIGINT)
                tracer.wait()
            for target in targets:
                target.stop()
        frames = {t.name: frames_of(t.log) for t in targets}
        for t in targets:
            if not frames[t.name]:
                print(f'{t.name}: no frames seen; perf said:', (root / f'{t.name}.err').read_text()[-500:], file=sys.stderr)
    print(f'load average {os.getloadavg()[0]:.1f}; {items} items; frames (ms from the input, buffer KiB) and the screen\'s changes '
          '(ms, bounding box x,y,w,h in the window)')
    summary = []
    for action in actions:
        for target in targets:
            counts = []
            for wall, changes, cpu in seen[(target.name, action)]:
                mine = [(round((at - wall) * 1000), size // 1024) for at, size in frames[target.name]
                        if wall <= at <= wall + window_ms / 1000]
                small = sum(1 for _, kib in mine if kib <= SMALL_KIB)
                counts.append((len(mine) - small, small, len(changes), cpu))
                shown = ' '.join(f'{ms}:{kib}K' for ms, kib in mine)
                seen_text = ' '.join(f'{ms:.0f}:{box[0]},{box[1]},{box[2]},{box[3]}' if box else f'{ms:.0f}:?' for ms, box in changes)
                print(f'{action:<10} {target.name:<6} cpu {cpu:4.0f} ms, frames {len(mine)}: {shown:<40} screen: {seen_text}')
            summary.append((action, target.name, *(statistics.median(c[k] for c in counts) for k in range(4))))
    print(f'medians per action: frames over {SMALL_KIB} KiB + smaller ones / changes seen on the screen, processor ms')
    for action, name, f, small, c, cpu in summary:
        print(f'  {action:<10} {name:<6} {f:g} + {small:g} / {c:g}  {cpu:4.0f} ms')


if __name__ == '__main__':
    main()
