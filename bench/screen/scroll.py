#!/usr/bin/env python3
"""Scrolling and a save at 100,000 items in the real program window, read from the screen.

    python3 bench/screen/scroll.py BUILD_DIR [--also OTHER_BUILD_DIR] [--rounds N] [--shot DIR]
                                             [--items N]

For each build, one window with the bench ledger (bench/ledgers.py, English), rounds interleaved:
- End and Home with the keyboard on the page (the browser's own scrolling) and with it on a row's +
  (the list's own moves), and Page Down on the row: the time from the key to the first changed
  pixels, and to the last change before the window stayed still for QUIET seconds (a list that
  corrects itself late, or keeps redrawing a band, shows here);
- a + on the first row, then at once a sort (a click on Name) while the + is being saved: the time
  from the sort's click to the rows' change.
--shot DIR keeps each window's picture after each step of the first round (to see where a key
landed: the first row right under the header after Home, the last one above the window's edge
after End). Needs what bench_screen.py needs.
"""

import json
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import bench_screen as screen  # noqa: E402
import ledgers  # noqa: E402

QUIET = 6.0
NEUTRAL = (640, 28)   # the top bar between the brand and its buttons: a click there leaves the keyboard on the page


def settle_times(x, target, send, quiet=QUIET, timeout=60):
    """(ms to the first change, ms to the last change before `quiet` seconds of stillness)."""
    screen.settle(x, target, quiet=1.0)
    grab = lambda: x.grab(target.x, target.y, target.width, target.height)  # noqa: E731
    last = grab()
    started = time.perf_counter()
    send()
    first = final = None
    since = time.perf_counter()
    while time.perf_counter() - since < quiet and time.perf_counter() - started < timeout:
        now = grab()
        if now != last:
            at = (time.perf_counter() - started) * 1000
            if first is None:
                first = at
            final = at
            last, since = now, time.perf_counter()
        time.sleep(0.01)
    return first, final


def shoot(x, target, shot, name):
    if not shot:
        return
    shot.mkdir(parents=True, exist_ok=True)
    data = x.grab(target.x, target.y, target.width, target.height)
    screen.save_png(data, target.width, target.height, shot / f'{target.name.replace(" ", "-")}-{name}.png')


def plus_at(x, target):
    top, bottom, plus_x = screen.find_list(x, target)
    return top, bottom, (plus_x, bottom + 25)


def steps(x, target, shot, first_round):
    """One round on one window: {step: (first ms, settled ms)}."""
    out = {}
    screen.focus(target)
    x.park_pointer(target.x + target.width - 5, target.y + target.height - 5)

    def key(name, step):
        out[step] = settle_times(x, target, lambda: x.key(name))
        if first_round:
            shoot(x, target, shot, step)

    x.click(target.x + NEUTRAL[0], target.y + NEUTRAL[1])
    x.park_pointer(target.x + target.width - 5, target.y + target.height - 5)
    key('End', 'page End')
    key('Home', 'page Home')
    # The keyboard onto the first row without changing it: its name opens the item's form, and
    # Escape closes it, leaving the keyboard on the name.
    _, bottom, _ = plus_at(x, target)
    x.click(target.x + screen.NAME_X - 20, target.y + bottom + 20)
    screen.settle(x, target, quiet=1.0)
    x.key('Escape')
    x.park_pointer(target.x + target.width - 5, target.y + target.height - 5)
    screen.settle(x, target, quiet=1.0)
    if first_round:
        shoot(x, target, shot, 'row focused')
    key('End', 'row End')
    key('Home', 'row Home')
    key('Next', 'row PageDown')
    key('Home', 'row Home again')
    # A + and a sort, at once when the + shows and a second later: the sort's frame comes while the
    # + is being saved.
    for after, step in ((0, 'sort right after a +'), (1.0, 'sort 1 s after a +')):
        top, bottom, plus = plus_at(x, target)
        band = screen.region_reader(x, target, (0, plus[1] - 12, target.width, 24), (plus[0] - 16, plus[0] + 16))
        rows = screen.region_reader(x, target, (0, bottom + 2, target.width, min(420, target.height - bottom - 2)))
        x.park_pointer(target.x + plus[0], target.y + plus[1])
        out[f'+ (before a {step})'] = (screen.timed(x, target, x.press, read=band), None)
        x.park_pointer(target.x + screen.NAME_X, target.y + (top + bottom) // 2)
        time.sleep(after)
        before = rows()
        started = time.perf_counter()
        x.press()
        sort_ms = None
        while sort_ms is None and time.perf_counter() - started < 30:
            if rows() != before:
                sort_ms = (time.perf_counter() - started) * 1000
        out[step] = (sort_ms, None)
        if first_round:
            shoot(x, target, shot, 'sorted')
        screen.settle(x, target, quiet=3.0)
    x.park_pointer(target.x + target.width - 5, target.y + target.height - 5)
    return out


def main():
    screen.inside()
    args = sys.argv[1:]
    build = os.path.abspath(args[0] if args and not args[0].startswith('--') else 'build')
    rounds = int(args[args.index('--rounds') + 1]) if '--rounds' in args else 3
    shot = Path(args[args.index('--shot') + 1]) if '--shot' in args else None
    also = os.path.abspath(args[args.index('--also') + 1]) if '--also' in args else None
    items = int(args[args.index('--items') + 1]) if '--items' in args else 100_000
    load_before = os.getloadavg()
    x = screen.X()
    targets = []
    results = {}
    with tempfile.TemporaryDirectory(prefix='zephrel-bench-scroll-') as folder:
        root = Path(folder)
        try:
            (root / 'xdg' / 'gtk-3.0').mkdir(parents=True)
            (root / 'xdg' / 'gtk-3.0').joinpath('settings.ini').write_text('[Settings]\ngtk-cursor-blink = false\n')
            record = screen.english(ledgers.ledger('string', items=items))
            for place, (tree, tag) in enumerate([(build, 'this')] + ([(also, 'also')] if also else [])):
                targets.append(screen.program_target(tree, root, tag, record, place, {'LANG': os.environ.get('LANG', 'C.UTF-8')}))
            for target in targets:
                screen.settle(x, target, quiet=10.0, timeout=300)
                screen.find_list(x, target)
            for round_number in range(rounds):
                for target in targets:
                    for step, got in steps(x, target, shot, round_number == 0).items():
                        results.setdefault((target.name, step), []).append(got)
        finally:
            for target in targets:
                target.stop()
    load = os.getloadavg()
    note = f'load {load_before[0]:.1f} before, {load[0]:.1f} after; {items} items'
    for (name, step), runs in results.items():
        firsts = [r[0] for r in runs if r[0] is not None]
        finals = [r[1] for r in runs if r[1] is not None]
        row = {'row': f'{name}: {step}', 'unit': 'ms',
               'first': round(statistics.median(firsts)) if firsts else None,
               'firsts': [round(v) for v in firsts], 'note': note}
        if finals:
            row['settled'] = round(statistics.median(finals))
            row['settled_runs'] = [round(v) for v in finals]
        print(json.dumps(row, ensure_ascii=False), flush=True)


if __name__ == '__main__':
    main()
