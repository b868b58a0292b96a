#!/usr/bin/env python3
"""The record reader and the seed writer against CPython's json module, in one run.

    bench/bench_records.py [BUILD_DIR]      (default: build)

bench_records writes its generated ~20 MB ledger to a temporary file; this script times
json.loads and json.dumps(ensure_ascii=False) on that same file and prints how many times faster
the native side is. Both sides are timed alike: in CPU time of the process (user and system, so
page faults count), with a parsed tree freed inside the timing. Native and Python rounds take
turns and the best round of each side counts, so that other work on the machine weighs on both
sides alike and as little as it can.
"""

import gc
import json
import os
import subprocess
import sys
import tempfile
import time

ROUNDS = 5


def native_round(binary, doc_path, best):
    env = dict(os.environ, ZEPHREL_BENCH_DOC=doc_path)
    out = subprocess.run([binary, "--benchmark_format=json"], env=env, check=True,
                         capture_output=True, text=True).stdout
    for run in json.loads(out)["benchmarks"]:
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
        seconds = run["cpu_time"] * scale
        best[run["name"]] = min(seconds, best.get(run["name"], seconds))


def timed(action):
    start = time.process_time()
    action()
    return time.process_time() - start


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    binary = os.path.join(build_dir, "bench", "bench_records")
    native, loads, dumps = {}, [], []
    with tempfile.TemporaryDirectory() as folder:
        doc_path = os.path.join(folder, "ledger.json")
        for _ in range(ROUNDS):
            native_round(binary, doc_path, native)
            with open(doc_path, encoding="utf-8") as f:
                text = f.read()
            gc.disable()  # the json module's own speed, not the collector's
            loads.append(timed(lambda: json.loads(text)))
            tree = json.loads(text)
            dumps.append(timed(lambda: json.dumps(tree, ensure_ascii=False)))
            del tree
            gc.enable()

    size_mb = len(text.encode("utf-8")) / 1e6
    rows = [
        ("read: parse_record_document vs json.loads", native["BM_ParseRecordDocument"], min(loads)),
        ("read: read_json_text (file) vs json.loads", native["BM_ReadJsonText"], min(loads)),
        ("check: is_record_document vs json.loads", native["BM_IsRecordDocument"], min(loads)),
        ("write: to_json_text vs json.dumps", native["BM_ToJsonText"], min(dumps)),
        ("write: seed_text vs json.dumps", native["BM_SeedText"], min(dumps)),
    ]
    print(f"ledger: {size_mb:.1f} MB; best of {ROUNDS} alternating rounds; goal: at least 5x CPython")
    for name, ours, theirs in rows:
        print(f"  {name:45s} {theirs / ours:6.1f}x  ({ours * 1e3:.0f} ms vs {theirs * 1e3:.0f} ms)")


if __name__ == "__main__":
    main()
