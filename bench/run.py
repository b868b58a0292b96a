#!/usr/bin/env python3
"""Every benchmark in one run, as one table of ratios measured side by side.

    python3 bench/run.py BUILD_DIR [--quick]

BUILD_DIR must be configured with -DZEPHREL_BUILD_BENCH=ON and built. The machine's load
(uptime) is printed first and again last: every figure is a ratio against a floor or a peer timed
in the same run, but a busy machine still widens them.

Adding a row: append one entry to SUBBENCHMARKS below. An entry is a name and a command line
(`{build}` is replaced by BUILD_DIR, `{source}` by the source folder, `{rounds}` by the number of
rounds: 7, or 3 with --quick). The command prints, among any other output, one JSON object per
line for each row:

    {"row": "what was measured", "ours": seconds, "peer": seconds, "peer_name": "what we compare to",
     "ratio": number, "goal": "<= 1.3x" or ">= 5x", "met": true or false}

and may add "ratio_median" (the ratio of the medians when "ratio" is of the fastest rounds),
"ratio_cpu" (of CPU time), "absolute" (text for an absolute goal, e.g. "38 ms of 50") and "note".
Lines that are not such objects are passed through to stderr, so a command's own report stays
visible. A command that fails is reported in the table and the others still run.
"""

import json
import os
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SUBBENCHMARKS = [
    ('records tool', [sys.executable, '{source}/bench/bench_records.py', '{build}', '--rounds', '{rounds}']),
    ('page assembly', [sys.executable, '{source}/bench/bench_assembly.py', '{build}', '--rounds', '{rounds}']),
    # The ledger page at 100,000 items in WebKitGTK, Chromium and the real window (needs Xvfb,
    # chromium and tests/page's npm packages; it makes its own display and network namespace).
    ('page', [sys.executable, '{source}/bench/bench_page.py', '{build}', '--rounds', '{rounds}']),
    # Key press to changed pixels in the real window at 10 and 100,000 items, against a bare
    # WebKitGTK window (needs Xvfb and xdotool; it makes its own display).
    ('screen', [sys.executable, '{source}/bench/bench_screen.py', '{build}', '--rounds', '{rounds}']),
    # What WebKitGTK alone spends on a 100,000-item start-up script: the floor of the large start
    # (needs Xvfb; it makes its own display).
    ('seed', [sys.executable, '{source}/bench/bench_seed.py', '{build}', '--rounds', '{rounds}']),
    ('write_data', ['{build}/bench/bench_write_data', '--benchmark_filter=/20/',
                    '--benchmark_repetitions={rounds}', '--benchmark_enable_random_interleaving=true']),
]


def uptime():
    return subprocess.run(['uptime'], capture_output=True, text=True).stdout.strip()


def run(name, command):
    rows = []
    done = subprocess.run(command, capture_output=True, text=True)
    for line in done.stdout.splitlines():
        try:
            row = json.loads(line)
        except ValueError:
            row = None
        if isinstance(row, dict) and 'row' in row:
            rows.append(row)
        else:
            print(line, file=sys.stderr)
    if done.returncode != 0 or not rows:
        sys.stderr.write(done.stderr)
        rows.append({'row': f'{name}: FAILED (exit {done.returncode})', 'goal': '', 'met': False})
    return rows


def cell(row, key, form):
    return form.format(row[key]) if isinstance(row.get(key), (int, float)) else ''


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    rounds = '3' if '--quick' in sys.argv else '7'
    print(f'load at start: {uptime()}', flush=True)
    rows = []
    for name, command in SUBBENCHMARKS:
        argv = [part.format(build=build, source=SOURCE, rounds=rounds) for part in command]
        print(f'running {name} ...', file=sys.stderr, flush=True)
        rows.extend(run(name, argv))
    print(f'load at end:   {uptime()}')
    header = ('row', 'ours', 'peer', 'ratio', 'median', 'cpu', 'goal', 'met', 'compared with')
    table = [header]
    for row in rows:
        table.append((
            row['row'], cell(row, 'ours', '{:.3f} s'), cell(row, 'peer', '{:.3f} s'), cell(row, 'ratio', '{:.2f}x'),
            cell(row, 'ratio_median', '{:.2f}x'), cell(row, 'ratio_cpu', '{:.2f}x'),
            row.get('goal', '') + (f" ({row['absolute']})" if row.get('absolute') else ''),
            'yes' if row.get('met') else 'NO', row.get('peer_name', '') + (f" ({row['note']})" if row.get('note') else ''),
        ))
    widths = [max(len(line[i]) for line in table) for i in range(len(header))]
    for i, line in enumerate(table):
        print('  '.join(text.ljust(width) for text, width in zip(line, widths)).rstrip())
        if i == 0:
            print('  '.join('-' * width for width in widths))


if __name__ == '__main__':
    main()
