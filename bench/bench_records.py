#!/usr/bin/env python3
"""zephrel-records check and seed as whole processes against CPython's json module on the same bytes.

    python3 bench/bench_records.py BUILD_DIR [--rounds N]

For a string-heavy and a nested ledger of about 20 MB (bench/ledgers.py), each process is timed
from start to exit (wall clock, output to /dev/null): `zephrel-records check FILE` against a Python
process running json.loads on the file's bytes, and `zephrel-records seed FILE` against one running
json.loads then json.dumps(ensure_ascii=False) to its output. The two sides take turns, N rounds;
the ratio is the peer's time over ours, from the fastest round of each (on a busy machine the
fastest is the steadier figure), with the ratio of the medians and that of the CPU time (user
and system, from the process's own accounting) beside it.

Prints one JSON line per row (see bench/run.py).
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ledgers  # noqa: E402

LOADS = 'import json, sys\njson.loads(open(sys.argv[1], "rb").read())\n'
LOADS_DUMPS = ('import json, sys\n'
               'sys.stdout.write(json.dumps(json.loads(open(sys.argv[1], "rb").read()), ensure_ascii=False))\n')


def timed(command):
    """Wall-clock seconds from start to exit, and the CPU seconds (user and system) it used."""
    start = time.perf_counter()
    with subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=dict(os.environ, PYTHONIOENCODING='utf-8')) as process:
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def compare(ours, peer, rounds):
    subprocess.run(ours, stdout=subprocess.DEVNULL, check=True)  # warm the file cache, fail early
    mine, theirs = [], []
    for _ in range(rounds):
        mine.append(timed(ours))
        theirs.append(timed(peer))
    return mine, theirs


def row(name, mine, theirs, peer_name, goal_ratio):
    """A row for a goal of the peer being `goal_ratio` times slower (or more)."""
    wall_mine, wall_theirs = [m[0] for m in mine], [t[0] for t in theirs]
    cpu_mine, cpu_theirs = [m[1] for m in mine], [t[1] for t in theirs]
    ratio = min(wall_theirs) / min(wall_mine)
    return {
        'row': name, 'ours': min(wall_mine), 'peer': min(wall_theirs), 'peer_name': peer_name,
        'ratio': ratio, 'ratio_median': statistics.median(wall_theirs) / statistics.median(wall_mine),
        'ratio_cpu': min(cpu_theirs) / max(min(cpu_mine), 1e-3),
        'goal': f'>= {goal_ratio}x', 'met': ratio >= goal_ratio,
    }


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else 'build'
    rounds = int(sys.argv[sys.argv.index('--rounds') + 1]) if '--rounds' in sys.argv else 7
    tool = os.path.join(build_dir, 'src', 'tools', 'zephrel-records')
    with tempfile.TemporaryDirectory() as folder:
        for kind in ('string', 'nested'):
            path = os.path.join(folder, f'{kind}.json')
            data = ledgers.ledger(kind, target_bytes=20_000_000)
            with open(path, 'wb') as f:
                f.write(data)
            megabytes = len(data) / 1e6
            for verb, script, peer_name in (('check', LOADS, 'python3 json.loads'),
                                            ('seed', LOADS_DUMPS, 'python3 json.loads+dumps')):
                mine, theirs = compare([tool, verb, path], [sys.executable, '-c', script, path], rounds)
                name = f'zephrel-records {verb}, {kind} ledger {megabytes:.0f} MB (process)'
                print(json.dumps(row(name, mine, theirs, peer_name, 5), ensure_ascii=False), flush=True)


if __name__ == '__main__':
    main()
