"""A ledger far larger than the web view's local storage takes opens whole and is saved whole.

The page's local storage has a quota of a few MB; a 20,000-item ledger is about 6 MB of JSON. The
program's self-test runs report what the page shows (its item count) and add an item through the
page's form, which is all these tests need to see.
"""

import json
import sys
import time
import unittest

from ledger_page import ITEMS_KEY, record_bytes
from zephrel_e2e import Sandbox, run_selftest

# Opening a ledger this size took about a minute, and adding an item to it over three, on a loaded
# machine while every row was drawn at once: wait on the result, with room to spare.
RUN_TIMEOUT = 700
COUNT = 20000
SETTINGS = {'lang': 'en', 'currency': 'JPY', 'sortKey': 'updated', 'sortDir': 'desc'}


def ledger(count):
    """Items as a shop keeps them, the same at every run: Japanese text, names that look like markup."""
    names = ['六角ボルト M{n}', 'Packing tape <b>{n} mm</b>', '段ボール箱（大） {n}', '</script> label {n}',
             'Label roll "A{n}" & co', 'ねじ 〈特注〉 {n}']
    places = ['倉庫 A', 'Shelf 3', '', '事務所 2F']
    items = []
    for i in range(count):
        stamp = f'2025-{1 + i % 12:02d}-{1 + i % 28:02d}T{i % 24:02d}:{i % 60:02d}:00.000Z'
        items.append({
            'id': f'L{i:05d}', 'name': names[i % len(names)].format(n=i), 'cost': (i % 97) * 12.5,
            'qty': i % 41, 'category': '消耗品' if i % 3 else 'Tools <&> parts', 'location': places[i % len(places)],
            'acquired': f'2024-{1 + i % 12:02d}-{1 + i % 28:02d}' if i % 5 else '',
            'note': f'入荷 {i} 件\n二行目' if i % 7 == 0 else '', 'created': stamp, 'updated': stamp,
        })
    return items


class LargeLedgerTest(unittest.TestCase):

    def run_selftest(self, sandbox, mode):
        started = time.monotonic()
        run_selftest(self, sandbox, mode, timeout=RUN_TIMEOUT)
        print(f'\n{mode} run with {COUNT} items: {time.monotonic() - started:.1f} s', file=sys.stderr)
        return json.loads((sandbox.home / f'selftest_{mode}.json').read_text(encoding='utf-8'))

    def test_twenty_thousand_items_open_whole_and_one_more_is_saved_with_them(self):
        sandbox = Sandbox(self)
        items = ledger(COUNT)
        original = record_bytes(items, SETTINGS)
        self.assertGreater(len(original), 5_000_000, 'larger than the local-storage quota')
        data_file = sandbox.home / 'data.json'
        sandbox.home.mkdir(parents=True)
        data_file.write_bytes(original)

        read = self.run_selftest(sandbox, 'read')
        self.assertIs(read['seeded'], True)
        self.assertEqual(read['count'], '20,000')
        # Local storage is only a copy, kept when it fits: never one that disagrees with the file.
        self.assertIn(read['names'], ([], [item['name'] for item in items]))
        self.assertEqual(data_file.read_bytes(), original, 'opening is no change')

        written = self.run_selftest(sandbox, 'write')
        self.assertEqual(written['count'], '20,001')
        saved = json.loads(json.loads(data_file.read_text(encoding='utf-8'))['ls'][ITEMS_KEY])
        self.assertEqual(len(saved), COUNT + 1)
        self.assertEqual(saved[:COUNT], items, 'every item of the ledger kept as it was')
        self.assertEqual((saved[COUNT]['name'], saved[COUNT]['cost']), ('Exe test item', 100))


if __name__ == '__main__':
    unittest.main()
