#!/usr/bin/env python3
"""What the start-up script with a large seed costs WebKitGTK itself, before any script of the page
runs: the page the program assembles for a 100,000-item ledger, opened in a bare web view as the
program opens it (its bytes in one piece, under its file URI; software rendering; 1180x860),
against the same page whose seed text is "null". The page's own script is left out of both, so
that only the engine's work remains: decoding the document, reading the script element's text and
running the script (which makes the seed an object and runs the bridge, here without a host).

    python3 bench/bench_seed.py BUILD_DIR [--rounds N] [--items N]

Needs Xvfb and PyGObject with WebKit2 4.1 (it makes its own display). The program of BUILD_DIR
assembles the page once (its self-test mode, in a data folder of its own). Rounds alternate; the
rows (see bench/run.py) give the time from the load to the second animation frame after the
document's end, and the web process's proportional set size (PSS) once the page has settled. These
are floors for the program's start at that size: the program pays them and then its page's work.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import ledgers  # noqa: E402

SETTLE_S = 6
SEED_START = b'<script>window.__SEED='
SEED_END = b';window.__APPVER='
# Tells the harness that the document is parsed and two frames have been drawn after it.
PAINTED = (b'<script>requestAnimationFrame(() => requestAnimationFrame(() => {'
           b'document.title = "painted"; }));</script>\n')


def assembled_page(build_dir, items, folder):
    """The bytes of app/index.html as the program writes it for a ledger of `items` items."""
    home = Path(folder) / 'home'
    home.mkdir()
    (home / 'data.json').write_bytes(ledgers.ledger('string', items=items))
    env = dict(os.environ, ZEPHREL_HOME=str(home), ZEPHREL_SELFTEST='read',
               DBUS_SESSION_BUS_ADDRESS='disabled:', GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1')
    subprocess.run([str(Path(build_dir) / 'src' / 'app' / 'zephrel')], env=env, check=True, timeout=300,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (home / 'app' / 'index.html').read_bytes()


def variants(page):
    """{"seeded": bytes, "unseeded": bytes}: the page without its own script and its policy (which
    would refuse the harness's script), with the seed as assembled or as "null"."""
    # The start-up script ends at its first end tag (its text holds none); the page's own script
    # is the next script element.
    own = page.index(b'<script>', page.index(b'</script>', page.index(SEED_START)))
    page = page[:own] + PAINTED + page[page.index(b'</script>', own) + len(b'</script>'):]
    policy = page.index(b'<meta http-equiv="Content-Security-Policy"')
    page = page[:policy] + page[page.index(b'>', policy) + 1:]
    start = page.index(SEED_START) + len(SEED_START)
    end = page.index(SEED_END, start)
    return {'seeded': page, 'unseeded': page[:start] + b'null' + page[end:]}


def once(page, uri):
    """(seconds from the load to the painted frame, web process PSS in kB)."""
    import gi
    gi.require_version('Gtk', '3.0')
    gi.require_version('WebKit2', '4.1')
    from gi.repository import GLib, Gtk, WebKit2
    sys.path.insert(0, str(HERE / 'page'))
    from webkit_start import web_process_pss_kb

    settings = WebKit2.Settings()
    settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    view = WebKit2.WebView(web_context=WebKit2.WebContext.new_ephemeral(), settings=settings)
    window = Gtk.Window()
    window.set_default_size(1180, 860)
    window.add(view)
    window.show_all()
    result = {}

    def measure():
        result['pss'] = web_process_pss_kb()
        Gtk.main_quit()
        return False

    def titled(v, _):
        if v.get_title() == 'painted' and 'seconds' not in result:
            result['seconds'] = time.monotonic() - started
            GLib.timeout_add(SETTLE_S * 1000, measure)

    view.connect('notify::title', titled)
    started = time.monotonic()
    view.load_bytes(GLib.Bytes.new(page), 'text/html', 'UTF-8', uri)
    # A page that never paints ends the round (and only this round: the timer goes with it).
    limit = GLib.timeout_add(120_000, Gtk.main_quit)
    Gtk.main()
    if 'pss' in result:
        GLib.source_remove(limit)
    view.terminate_web_process()
    window.destroy()
    if 'pss' not in result:
        raise RuntimeError('the page did not paint within 120 s')
    return result['seconds'], result['pss']


def main():
    if os.environ.get('ZEPHREL_SEED_INSIDE') != '1':
        # A display of its own, and Debian's Python (PyGObject is Debian's).
        env = dict(os.environ, ZEPHREL_SEED_INSIDE='1', DBUS_SESSION_BUS_ADDRESS='disabled:',
                   GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1')
        done = subprocess.run(['xvfb-run', '-a', '-s', '-screen 0 1600x1200x24 -noreset', '/usr/bin/python3',
                               __file__, *sys.argv[1:]], env=env)
        sys.exit(done.returncode)
    args = sys.argv[1:]
    build_dir = args[0] if args and not args[0].startswith('--') else 'build'
    rounds = int(args[args.index('--rounds') + 1]) if '--rounds' in args else 3
    items = int(args[args.index('--items') + 1]) if '--items' in args else 100_000
    folder = tempfile.mkdtemp(prefix='zephrel-seed-')
    try:
        pages = variants(assembled_page(build_dir, items, folder))
        uri = Path(folder, 'home', 'app', 'index.html').as_uri()
        times = {side: [] for side in pages}
        pss = {side: [] for side in pages}
        for r in range(-1, rounds):     # the first round warms the caches and is not counted
            for side, page in pages.items():
                seconds, kb = once(page, uri)
                if r >= 0:
                    times[side].append(seconds)
                    pss[side].append(kb)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    size = f'{items:,} items'
    ours, peer = statistics.median(times['seeded']), statistics.median(times['unseeded'])
    runs = ' '.join(f'{s:.2f}' for s in times['seeded']) + ' / ' + ' '.join(f'{s:.2f}' for s in times['unseeded'])
    print(json.dumps({'row': f'the start-up script with a seed of {size}, bare WebKitGTK view: load to painted',
                      'ours': ours, 'peer': peer, 'peer_name': 'same page, seed "null"',
                      'ratio': ours / peer, 'absolute': f'+{ours - peer:.2f} s',
                      'note': f'median of {rounds} (runs: {runs} s); the page\'s own script left out'}))
    mib = {side: statistics.median(v) / 1024 for side, v in pss.items()}
    print(json.dumps({'row': f'the start-up script with a seed of {size}, bare WebKitGTK view: web process PSS',
                      'ours': mib['seeded'], 'peer': mib['unseeded'], 'peer_name': 'same page, seed "null" (MiB, not s)',
                      'unit': 'MiB', 'absolute': f"+{mib['seeded'] - mib['unseeded']:.0f} MiB"}))


if __name__ == '__main__':
    main()
