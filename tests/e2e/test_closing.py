"""Every close lets the page's last change reach the disk, at any size of ledger.

At 100,000 items (28 MB) the page takes seconds to make its leaving save on a busy machine. The
window waits for it whoever closes it: the self-test, the user, a signal. Each run checks the record
file and the day's backup, which holds the same bytes.
"""

import datetime
import json
import os
import signal
import sys
import time
import unittest

from ledger_page import CONTACT_LINK, ITEMS_KEY, add_item, keyboard_to_last_link, record_bytes, stored_items
from test_large_ledger import SETTINGS, ledger
from zephrel_e2e import Sandbox, close_window, press, wait_for, wait_window

COUNT = 100_000
# Opening the ledger and the page's first keys; ending after a close. Waited on, with room to spare
# on a loaded machine.
OPEN_TIMEOUT = 600
END_TIMEOUT = 300

ITEMS = None
ORIGINAL = None


def setUpModule():
    global ITEMS, ORIGINAL
    ITEMS = ledger(COUNT)
    ORIGINAL = record_bytes(ITEMS, SETTINGS)


def tearDownModule():
    global ITEMS, ORIGINAL
    ITEMS = ORIGINAL = None


class ClosingTest(unittest.TestCase):

    def sandbox(self):
        sandbox = Sandbox(self)
        sandbox.home.mkdir(parents=True)
        (sandbox.home / 'data.json').write_bytes(ORIGINAL)
        return sandbox

    def assert_kept(self, sandbox, name):
        """The record file holds the ledger with the item `name` added, and so does the day's backup."""
        data = (sandbox.home / 'data.json').read_bytes()
        saved = json.loads(json.loads(data.decode('utf-8'))['ls'][ITEMS_KEY])
        self.assertEqual(len(saved), COUNT + 1, 'the last change was lost')
        self.assertEqual([item['name'] for item in saved if item['name'] == name], [name])
        self.assertEqual([item['id'] for item in saved if item['name'] != name], [item['id'] for item in ITEMS])
        # The backup is named by the day it was written; a run across midnight may see either day.
        days = {datetime.date.today(), datetime.date.today() - datetime.timedelta(days=1)}
        backups = [sandbox.home / 'backups' / f'Zephrel_data_{day.isoformat()}.json' for day in days]
        self.assertIn(data, [path.read_bytes() for path in backups if path.exists()], 'the day\'s backup differs')

    def end(self, process, started):
        _, err = process.communicate(timeout=END_TIMEOUT)
        self.assertEqual(process.returncode, 0, err)
        print(f'\n{self.id()}: ended {time.monotonic() - started:.1f} s after the close', file=sys.stderr)

    def add_then(self, close):
        """Opens the ledger, adds an item as the user does and closes with `close(process, window)`
        as soon as the page has taken the item (its save being made still)."""
        sandbox = self.sandbox()
        process = sandbox.start()
        window = wait_window(process, timeout=OPEN_TIMEOUT)
        keyboard_to_last_link(sandbox, window, timeout=OPEN_TIMEOUT)
        name = f'Added before the close {os.getpid()}'
        add_item(window, name)
        # The dialog gives the keyboard back to "Contact": its answer comes once the keys before it,
        # the new item's among them, have been handled.
        seen = sandbox.handled().count(CONTACT_LINK)
        press(window, 'Return')
        wait_for(lambda: sandbox.handled().count(CONTACT_LINK) > seen, OPEN_TIMEOUT, 'the page to take the item')
        if stored_items(sandbox.home / 'data.json') != ITEMS:
            print(f'\n{self.id()}: the item was saved before the close', file=sys.stderr)
        started = time.monotonic()
        close(process, window)
        self.end(process, started)
        self.assert_kept(sandbox, name)

    def test_write_selftest(self):
        sandbox = self.sandbox()
        started = time.monotonic()
        process = sandbox.start(ZEPHREL_SELFTEST='write')
        _, err = process.communicate(timeout=OPEN_TIMEOUT + END_TIMEOUT)
        self.assertEqual(process.returncode, 0, err)
        print(f'\nwrite self-test with {COUNT} items: {time.monotonic() - started:.1f} s', file=sys.stderr)
        result = json.loads((sandbox.home / 'selftest_write.json').read_text(encoding='utf-8'))
        # The self-test's waits are fixed: a page that has not opened the ledger by then gives none.
        self.assertNotIn('error', result, f'no result from the page (load average {os.getloadavg()[0]:.1f})')
        self.assertEqual(result['count'], f'{COUNT + 1:,}')
        self.assert_kept(sandbox, 'Exe test item')

    def test_users_close_right_after_an_add(self):
        self.add_then(lambda process, window: close_window(window))

    def test_sigterm_right_after_an_add(self):
        self.add_then(lambda process, window: os.kill(process.pid, signal.SIGTERM))


if __name__ == '__main__':
    unittest.main()
