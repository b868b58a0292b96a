"""Deterministic record files shaped like real ones, for the benchmarks.

A real record file is what the page saves: {"ls": {"korvena-zaiko-v1": "<the items array as JSON
text, inside a string>", "korvena-zaiko-settings-v1": "<settings as JSON text>"}}, written
compactly (JSON.stringify). "string" ledgers have that shape; "nested" ledgers hold the same items
as JSON values instead of strings, so the reader meets many small objects rather than one long
string.
"""

import json
import random

WORDS = ['ボールペン', 'ノート', '消しゴム', '定規', 'ホチキス', 'クリップ', '封筒', '付箋', 'Pencil', 'Marker',
         'Stapler', 'Binder', '黒', '赤', '青', 'A4', 'B5', '詰め替え', 'Kabel "lang"', 'Tür/Schloss']
CATEGORIES = ['文具', '事務用品', 'Tools', '消耗品', '']
PLACES = ['倉庫A', '倉庫B', '店頭', 'Shelf 3', '事務所', '']


def item(rng, i):
    name = ' '.join(rng.choice(WORDS) for _ in range(1 + rng.randrange(3)))
    stamp = f'2025-{1 + rng.randrange(12):02d}-{1 + rng.randrange(28):02d}T0{rng.randrange(10)}:1{rng.randrange(10)}:00.000Z'
    return {
        'id': f'i{i:06x}{rng.randrange(1 << 30):08x}',
        'name': name,
        'cost': rng.randrange(100000) / 100 if rng.randrange(3) else rng.randrange(5000),
        'qty': rng.randrange(500),
        'category': rng.choice(CATEGORIES),
        'location': rng.choice(PLACES),
        'acquired': stamp[:10] if rng.randrange(2) else '',
        'note': rng.choice(['', '', 'line one\nline two', '"fragile"', '要冷蔵 <注意>', 'tab\there']),
        'created': stamp,
        'updated': stamp,
    }


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(',', ':'))


def ledger(kind, items=None, target_bytes=None, seed=20251216):
    """The bytes of a record file: `items` items, or as many as reach `target_bytes`."""
    rng = random.Random(seed)
    settings = {'sort': 'name', 'dir': 1, 'lang': 'ja', 'lowStock': 5}
    made = []

    def document():
        if kind == 'string':
            ls = {'korvena-zaiko-v1': compact(made), 'korvena-zaiko-settings-v1': compact(settings)}
        else:
            ls = {'korvena-zaiko-v1': made, 'korvena-zaiko-settings-v1': settings}
        return compact({'ls': ls}).encode('utf-8')

    if items is not None:
        made.extend(item(rng, i) for i in range(items))
        return document()
    made.extend(item(rng, i) for i in range(1000))
    while True:
        data = document()
        if len(data) >= target_bytes:
            return data
        # Items are alike in size: add about as many as the rest needs, plus a few.
        per_item = len(data) / len(made)
        for _ in range(int((target_bytes - len(data)) / per_item) + 8):
            made.append(item(rng, len(made)))
