#!/usr/bin/env python3
"""The ledger page at 100,000 items against the same page at 10, in one run.

    python3 bench/bench_page.py BUILD_DIR [--rounds N]

Rows (one JSON object per line, see bench/run.py):
- in WebKitGTK's web view (bench/page/webkit_view.py) and in Chromium (bench/page/chromium.mjs),
  the page assembled as the host assembles it, with a stand-in host whose write_data answers at
  once: one search keystroke, clearing the search, sorting by each column, a filter change and a
  +/- on a row, each from the input to the frame that shows it (bench/page/driver.js); the time
  from a +/- to the host's write_data call with the record that holds it (goal 250 ms); and the
  longest task while a +/- is made and saved (bench/page/longest.js). Goal: 50 ms each at
  100,000 items; the ratio is against the same action at 10 items, timed in turns with it.
- the real program's window opening a 100,000-item record file, from the start of the process to
  the first frame that shows rows, against the same with an empty ledger (goal 1.5x); the page
  reports that frame's time (its performance mark, in wall-clock time) through open_url to a
  recording desktop handler, as the end-to-end tests do.
- the web process's proportional set size with 100,000 items against an empty ledger, a few
  seconds after the first rows (goal: at most 150 MB more).

Needs the build's program and page, tests/page's npm packages, Debian's chromium, PyGObject with
WebKit2 4.1, Xvfb. It runs itself in a private network namespace (the program's instance lock is
a machine-wide port) under its own Xvfb display.
"""

import base64
import hashlib
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import ledgers  # noqa: E402

ACTIONS = ['keystroke', 'clear', 'filter', 'plus', 'save'] + [f'sort:{k}' for k in
                                                        ('name', 'category', 'location', 'qty', 'cost', 'value', 'acquired', 'updated')]
NAMES = {'keystroke': 'one search keystroke', 'clear': 'clearing the search', 'filter': 'a filter change',
         'plus': 'a +/- on a row', 'save': 'a +/- to its write_data call', 'longest': 'longest task during a +/- and its save'}
GOAL_MS = 50
# A step's record is on its way to the host within this (the save runs between input events).
GOALS_MS = {'save': 250}

MOCK_HOST = """window.zephrelHost = Object.freeze({
  write_data: function (text) { if (window.__onWrite) window.__onWrite(); return Promise.resolve(true); },
  info: function () { return Promise.resolve({ path: '/tmp/zephrel', backups: '/tmp/zephrel/backups', version: '0.3.0' }); },
  open_folder: function () { return Promise.resolve(true); },
  open_url: function () { return Promise.resolve(true); },
  save_file: function () { return Promise.resolve(''); },
  pick_backup: function () { return Promise.resolve(''); }
});"""

REPORTER = """<script>
(function () {
  function look() {
    var marks = performance.getEntriesByName('zephrel-first-rows');
    if (!marks.length) { requestAnimationFrame(look); return; }
    var at = performance.timeOrigin + marks[0].startTime;
    window.zephrelBridge.openUrl('https://zephrel.example/bench?painted=' + at.toFixed(1));
  }
  look();
})();
</script>
"""


def inside():
    """Runs again in a private network namespace under Xvfb, unless already there."""
    if os.environ.get('ZEPHREL_BENCH_INSIDE') == '1':
        return
    env = dict(os.environ, ZEPHREL_BENCH_INSIDE='1', DBUS_SESSION_BUS_ADDRESS='disabled:',
               GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1')
    script = 'ip link set lo up; exec xvfb-run -a -s "-screen 0 2400x1000x24 -noreset" "$@"'
    done = subprocess.run(['unshare', '-n', 'sh', '-c', script, 'sh', sys.executable, *sys.argv], env=env)
    sys.exit(done.returncode)


def seed_script(record_text):
    seed = record_text.replace('</', '<\\/').replace('<!--', '\\u003c!--').replace('<script', '\\u003cscript')
    return f'window.__SEED={seed};window.__APPVER="0.3.0";\n'


def allowing(page, script_body):
    """`page` whose content policy also lets the inline script `script_body` run."""
    digest = base64.b64encode(hashlib.sha256(script_body.encode('utf-8')).digest()).decode()
    changed, count = re.subn(r"script-src ('sha256-[^']+')", lambda m: f"script-src {m.group(1)} 'sha256-{digest}'", page)
    if count != 1:
        raise RuntimeError("the page's content policy names no script hash")
    return changed


def assembled(page, bridge, record_text, path):
    body = f'{seed_script(record_text)}{MOCK_HOST}\n{bridge}\n'
    page = allowing(page, body)
    at = page.index('</head>')
    path.write_text(page[:at] + f'<script>{body}</script>\n' + page[at:], encoding='utf-8')
    return path


def start_script(bridge, record_text, path):
    path.write_text(f'{seed_script(record_text)}{MOCK_HOST}\n{bridge}\n', encoding='utf-8')
    return path


def median_ms(values):
    return statistics.median(values)


def action_rows(engine, results):
    rows = []
    for action in ACTIONS + ['longest']:
        if action not in results:
            continue
        large = median_ms(results[action]['large'])
        small = median_ms(results[action]['small'])
        goal = GOALS_MS.get(action, GOAL_MS)
        name = NAMES.get(action) or f'sorting by {action[5:]}'
        rows.append({
            'row': f'{engine} 100k: {name}', 'ours': large / 1000, 'peer': small / 1000,
            'peer_name': 'same at 10 items', 'ratio': large / small if small > 0 else 0.0,
            'goal': f'<= {goal} ms', 'absolute': f'{large:.0f} ms of {goal}', 'met': large <= goal,
            'note': f'median of {len(results[action]["large"])}',
        })
    return rows


# ---- the real window ------------------------------------------------------------------------

def descendants(pid):
    children = {}
    for entry in Path('/proc').iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / 'stat').read_text()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(')') + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry.name))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def web_process_pss_kb(pid):
    total = 0
    for child in descendants(pid):
        try:
            comm = Path(f'/proc/{child}/comm').read_text().strip()
            if not comm.startswith('WebKitWebProces'):
                continue
            for line in Path(f'/proc/{child}/smaps_rollup').read_text().splitlines():
                if line.startswith('Pss:'):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total


class Window:
    """A private copy of the program whose page reports its first rows, and a recording desktop."""

    def __init__(self, build, root):
        self.root = root
        app = Path(build) / 'src' / 'app'
        self.bin = root / 'bin'
        self.bin.mkdir()
        shutil.copy2(app / 'zephrel', self.bin / 'zephrel')
        shutil.copy2(app / 'bridge.js', self.bin / 'bridge.js')
        page = (app / 'zephrel.html').read_text(encoding='utf-8')
        page = allowing(page, REPORTER[len('<script>'):-len('</script>\n')])
        at = page.rindex('</body>')
        (self.bin / 'zephrel.html').write_text(page[:at] + REPORTER + page[at:], encoding='utf-8')
        self.log = root / 'handled.txt'
        handler = root / 'handler.sh'
        handler.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.log}"\n')
        handler.chmod(0o755)
        apps = root / 'xdg-data' / 'applications'
        apps.mkdir(parents=True)
        (root / 'xdg-config').mkdir()
        (apps / 'bench-handler.desktop').write_text(
            f'[Desktop Entry]\nType=Application\nName=bench\nNoDisplay=true\nExec={handler} %u\n'
            'MimeType=x-scheme-handler/https;\n')
        (root / 'xdg-config' / 'mimeapps.list').write_text(
            '[Default Applications]\nx-scheme-handler/https=bench-handler.desktop\n')

    def run(self, record, settle):
        """Starts the program on `record`; gives (seconds to the first rows, web process PSS kB)."""
        home = self.root / f'home-{time.monotonic_ns()}'
        home.mkdir()
        (home / 'data.json').write_bytes(record)
        if self.log.exists():
            self.log.unlink()
        env = dict(os.environ, ZEPHREL_HOME=str(home), XDG_DATA_HOME=str(self.root / 'xdg-data'),
                   XDG_CONFIG_HOME=str(self.root / 'xdg-config'))
        env.pop('ZEPHREL_SELFTEST', None)
        started = time.time()
        process = subprocess.Popen([str(self.bin / 'zephrel')], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            deadline = time.monotonic() + 180
            painted = None
            while painted is None:
                if time.monotonic() > deadline or process.poll() is not None:
                    raise RuntimeError('the window did not report its first rows')
                if self.log.exists():
                    for line in self.log.read_text().splitlines():
                        if 'painted=' in line:
                            painted = float(line.split('painted=')[1]) / 1000
                time.sleep(0.02)
            time.sleep(settle)
            pss = web_process_pss_kb(process.pid)
        finally:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
            shutil.rmtree(home, ignore_errors=True)
        return painted - started, pss


def window_rows(build, rounds, root):
    window = Window(build, root)
    empty = json.dumps({'ls': {'korvena-zaiko-v1': '[]'}}).encode()
    large = ledgers.ledger('string', items=100_000)
    starts = {'empty': [], 'large': []}
    pss = {'empty': [], 'large': []}
    for _ in range(rounds):
        for side, record in (('empty', empty), ('large', large)):
            seconds, kb = window.run(record, settle=8)
            starts[side].append(seconds)
            pss[side].append(kb)
    ours, peer = statistics.median(starts['large']), statistics.median(starts['empty'])
    mem_large, mem_empty = statistics.median(pss['large']) / 1024, statistics.median(pss['empty']) / 1024
    return [
        {'row': 'window: start to first rows, 100k items (28 MB file)', 'ours': ours, 'peer': peer,
         'peer_name': 'same with an empty ledger', 'ratio': ours / peer, 'goal': '<= 1.5x', 'met': ours / peer <= 1.5,
         'note': f'median of {rounds}'},
        {'row': 'window: web process PSS, 100k items', 'ours': mem_large, 'peer': mem_empty,
         'peer_name': 'empty ledger (MB, not s)', 'ratio': mem_large / mem_empty, 'goal': '<= empty + 150 MB',
         'absolute': f'+{mem_large - mem_empty:.0f} MB', 'met': mem_large - mem_empty <= 150},
    ]


def main():
    inside()
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith('--') else 'build')
    rounds = int(sys.argv[sys.argv.index('--rounds') + 1]) if '--rounds' in sys.argv else 5
    app = Path(build) / 'src' / 'app'
    page = (app / 'zephrel.html').read_text(encoding='utf-8')
    bridge = (app / 'bridge.js').read_text(encoding='utf-8')
    with tempfile.TemporaryDirectory(prefix='zephrel-bench-page-') as folder:
        root = Path(folder)
        small = assembled(page, bridge, ledgers.ledger('string', items=10).decode(), root / 'small.html')
        large = assembled(page, bridge, ledgers.ledger('string', items=100_000).decode(), root / 'large.html')
        actions = json.dumps(ACTIONS)
        runs = [
            ('WebKitGTK', ['/usr/bin/python3', str(HERE / 'page' / 'webkit_view.py'), str(small), str(large), str(rounds), actions]),
            ('Chromium', ['node', str(HERE / 'page' / 'chromium.mjs'), str(small), str(large), str(rounds), actions]),
        ]
        for engine, command in runs:
            done = subprocess.run(command, capture_output=True, text=True)
            if done.returncode != 0:
                sys.stderr.write(done.stderr)
                print(json.dumps({'row': f'{engine}: FAILED', 'goal': '', 'met': False}), flush=True)
                continue
            for row in action_rows(engine, json.loads(done.stdout.strip().splitlines()[-1])):
                print(json.dumps(row), flush=True)
        plain = root / 'page.html'
        plain.write_text(page, encoding='utf-8')
        empty_js = start_script(bridge, json.dumps({'ls': {'korvena-zaiko-v1': '[]'}}), root / 'empty.js')
        large_js = start_script(bridge, ledgers.ledger('string', items=100_000).decode(), root / 'large.js')
        done = subprocess.run(['/usr/bin/python3', str(HERE / 'page' / 'webkit_start.py'), str(plain), str(empty_js),
                               str(large_js), str(max(3, rounds))], capture_output=True, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stderr)
            print(json.dumps({'row': 'web view start: FAILED', 'goal': '', 'met': False}), flush=True)
        else:
            times = json.loads(done.stdout.strip().splitlines()[-1])
            ours, peer = statistics.median(times['large']), statistics.median(times['empty'])
            print(json.dumps({
                'row': 'WebKitGTK: start to first rows, 100k, start-up script as a user script', 'ours': ours, 'peer': peer,
                'peer_name': 'same with an empty ledger', 'ratio': ours / peer, 'goal': '<= 1.5x', 'met': ours / peer <= 1.5,
                'note': f'median of {len(times["large"])}; the page\'s own start'}), flush=True)
            mem_large, mem_empty = statistics.median(times['pss_large']) / 1024, statistics.median(times['pss_empty']) / 1024
            print(json.dumps({
                'row': 'WebKitGTK: web process PSS, 100k, start-up script as a user script', 'ours': mem_large,
                'peer': mem_empty, 'peer_name': 'empty ledger (MB, not s)', 'ratio': mem_large / mem_empty,
                'goal': '<= empty + 150 MB', 'absolute': f'+{mem_large - mem_empty:.0f} MB',
                'met': mem_large - mem_empty <= 150}), flush=True)
        window_root = root / 'window'
        window_root.mkdir()
        for row in window_rows(build, max(1, min(rounds, 3)), window_root):
            print(json.dumps(row), flush=True)


if __name__ == '__main__':
    main()
