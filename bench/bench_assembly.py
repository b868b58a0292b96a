#!/usr/bin/env python3
"""Page assembly of a 100,000-item record file against reading it and durably writing as much.

    python3 bench/bench_assembly.py BUILD_DIR [--rounds N]

Generates the record file (bench/ledgers.py) and runs build/bench/bench_page_assembly on it with
the build's own page resources; that prints the row (see bench/run.py).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ledgers  # noqa: E402


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else 'build'
    rounds = sys.argv[sys.argv.index('--rounds') + 1] if '--rounds' in sys.argv else '9'
    with tempfile.TemporaryDirectory() as folder:
        record = os.path.join(folder, 'data.json')
        with open(record, 'wb') as f:
            f.write(ledgers.ledger('string', items=100_000))
        subprocess.run([os.path.join(build_dir, 'bench', 'bench_page_assembly'),
                        os.path.join(build_dir, 'src', 'app'), record, rounds], check=True)


if __name__ == '__main__':
    main()
