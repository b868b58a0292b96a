#!/usr/bin/env python3
"""Bridge benchmark: the round trip of a small call (info) from the page to the host and back,
against the floor of a bare round trip through the same WebKit message channel (bench_bare_host).

Run under a display, e.g.:
    xvfb-run -a python3 bench/bridge/run_bridge_bench.py --build build
Both programs load bench.html; rounds alternate between them and the medians are compared.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
QUIET_ENV = {'DBUS_SESSION_BUS_ADDRESS': 'disabled:', 'GSETTINGS_BACKEND': 'memory', 'NO_AT_BRIDGE': '1'}


def host_round(program, work):
    """µs per info() call through the real program's bridge."""
    folder = Path(tempfile.mkdtemp(dir=work))
    shutil.copy2(program, folder / 'zephrel')
    shutil.copy2(HERE / 'bench.html', folder / 'zephrel.html')
    (folder / 'bridge.js').write_text('window.__NATIVE = !!window.zephrelHost;\n')
    home = folder / 'home'
    env = dict(os.environ, ZEPHREL_HOME=str(home), **QUIET_ENV)
    process = subprocess.Popen([str(folder / 'zephrel')], env=env, stdout=subprocess.DEVNULL, stderr=None)
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            try:
                return json.loads((home / 'data.json').read_text())['bench']['us']
            except (FileNotFoundError, ValueError, KeyError):
                if process.poll() is not None:
                    raise SystemExit(f'zephrel ended early: {process.stderr.read().decode()}')
                time.sleep(0.2)
        raise SystemExit('zephrel gave no figure')
    finally:
        process.send_signal(signal.SIGTERM) if False else __import__("subprocess").run(["xdotool","search","--name","^Zephrel$","windowclose"], capture_output=True)
        process.wait()


def bare_round(program, work):
    """µs per round trip through the bare channel."""
    profile = Path(tempfile.mkdtemp(dir=work))
    out = subprocess.run([str(program), str(HERE / 'bench.html'), str(profile)], env=dict(os.environ, **QUIET_ENV),
                         capture_output=True, text=True, timeout=120, check=True).stdout
    return json.loads(out.strip().splitlines()[-1])['us']


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default='build', help='the build folder (default: build)')
    parser.add_argument('--rounds', type=int, default=5)
    args = parser.parse_args()
    if not os.environ.get('DISPLAY'):
        raise SystemExit('needs a display: run under xvfb-run')
    build = Path(args.build)
    program = build / 'src' / 'app' / 'zephrel'
    bare = build / 'bench' / 'bridge' / 'bench_bare_host'

    host_us, bare_us = [], []
    with tempfile.TemporaryDirectory(prefix='zephrel-bench-') as work:
        for round_number in range(args.rounds):
            bare_us.append(bare_round(bare, work))
            host_us.append(host_round(program, work))
            print(f'round {round_number + 1}: bare {bare_us[-1]:7.1f} µs   host {host_us[-1]:7.1f} µs   '
                  f'ratio {host_us[-1] / bare_us[-1]:.3f}', flush=True)
    ratio = statistics.median(host_us) / statistics.median(bare_us)
    print(f'median: bare {statistics.median(bare_us):.1f} µs, host {statistics.median(host_us):.1f} µs per call; '
          f'host / bare = {ratio:.3f} (goal <= 1.10)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
