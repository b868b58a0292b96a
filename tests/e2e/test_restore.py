"""Restoring a backup from the ledger page's data block, through the real open dialog."""

import datetime
import json
import re
import unittest

from ledger_page import (SETTINGS_KEY, add_item, item, keyboard_to_last_link, record_bytes, restore_dialog,
                         stored_items)
from zephrel_e2e import Sandbox, finish, press, read_json, type_text, visible_windows, wait_for, wait_window

SETTINGS = {'lang': 'en', 'currency': 'USD', 'sortKey': 'updated', 'sortDir': 'desc'}
CURRENT = [item(1, 'Old bolt', cost=2, qty=40), item(2, 'Old nut', cost=1, qty=90)]
BACKUP = [item(3, '六角ボルト M6', cost=12.5, qty=8, location='倉庫 A'), item(4, 'Restored washer', qty=300)]
BACKUP_SETTINGS = {**SETTINGS, 'currency': 'EUR'}
# Not today's name: the restore itself must add no daily backup.
DAILY_BACKUP = 'Zephrel_data_2025-01-10.json'
SNAPSHOT = re.compile(r'^before_restore_(\d{8}_\d{6})\.json$')


def names(items):
    return [entry['name'] for entry in items]


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait(timeout=30)


def today_backup():
    return f'Zephrel_data_{datetime.date.today():%Y-%m-%d}.json'


class RestoreTest(unittest.TestCase):

    def start(self, chosen_bytes):
        """A data folder with the current records and one earlier daily backup; the running program."""
        sandbox = Sandbox(self)
        backups = sandbox.home / 'backups'
        backups.mkdir(parents=True)
        (sandbox.home / 'data.json').write_bytes(record_bytes(CURRENT, SETTINGS))
        chosen = backups / DAILY_BACKUP
        chosen.write_bytes(chosen_bytes)
        process = sandbox.start()
        return sandbox, process, wait_window(process), chosen

    def choose(self, dialog, path):
        press(dialog, 'ctrl+l')
        type_text(dialog, str(path))
        press(dialog, 'Return')

    def test_a_chosen_backup_becomes_the_record_file_and_the_page(self):
        restored = record_bytes(BACKUP, BACKUP_SETTINGS)
        sandbox, process, window, chosen = self.start(restored)
        data_file = sandbox.home / 'data.json'
        before = data_file.read_bytes()

        dialog = restore_dialog(sandbox, process, window)
        started = datetime.datetime.now().replace(microsecond=0)
        self.choose(dialog, chosen)
        wait_for(lambda: data_file.read_bytes() == restored, what='the record file to hold the backup')
        ended = datetime.datetime.now()

        snapshots = [p for p in chosen.parent.iterdir() if SNAPSHOT.match(p.name)]
        self.assertEqual(len(snapshots), 1, sorted(p.name for p in chosen.parent.iterdir()))
        self.assertEqual(snapshots[0].read_bytes(), before)
        stamp = datetime.datetime.strptime(SNAPSHOT.match(snapshots[0].name).group(1), '%Y%m%d_%H%M%S')
        self.assertTrue(started <= stamp <= ended, f'{stamp} not within {started}..{ended}')
        self.assertEqual(chosen.read_bytes(), restored)

        # Once the reloaded page takes keys the page that asked for the restore is gone: it has
        # saved nothing over the restored records, and the restore wrote no daily backup.
        keyboard_to_last_link(sandbox, window)
        self.assertEqual(data_file.read_bytes(), restored)
        self.assertEqual(sorted(p.name for p in chosen.parent.iterdir()), sorted([DAILY_BACKUP, snapshots[0].name]))

        # The reloaded page holds the restored items: its next save is them plus the one added.
        add_item(window, 'Added after restore')
        saved = wait_for(lambda: (items := stored_items(data_file)) and len(items) == 3 and items,
                         what='the page to save the added item')
        self.assertEqual(names(saved), names(BACKUP) + ['Added after restore'])
        self.assertEqual(saved[:2], BACKUP)
        self.assertEqual(json.loads(read_json(data_file)['ls'][SETTINGS_KEY]), BACKUP_SETTINGS)
        # The day's backup is written just after the record file: wait for the save to finish.
        backup = chosen.parent / today_backup()
        wait_for(lambda: backup.exists() and backup.read_bytes() == data_file.read_bytes(),
                 what="today's backup to hold the record file's bytes")
        self.assertEqual(snapshots[0].read_bytes(), before)
        finish(self, process, window)

    def test_a_cancelled_or_refused_choice_changes_nothing(self):
        good = record_bytes(BACKUP, BACKUP_SETTINGS)
        # case, bytes of the backup in the dialog's folder, whether the user chooses it
        cases = [
            ('dialog cancelled', good, False),
            ('file with a byte-order mark', b'\xef\xbb\xbf' + good, True),
        ]
        for case, offered, chosen in cases:
            with self.subTest(case):
                sandbox, process, window, offered_file = self.start(offered)
                try:
                    self.check_nothing_restored(sandbox, process, window, offered_file, offered, chosen)
                finally:
                    stop(process)  # a failed case must not keep the single-instance lock from the next

    def check_nothing_restored(self, sandbox, process, window, offered_file, offered, chosen):
        data_file = sandbox.home / 'data.json'
        before = data_file.read_bytes()
        dialog = restore_dialog(sandbox, process, window)
        if chosen:
            self.choose(dialog, offered_file)
            # The page says that nothing was restored, in a banner whose button offers the dialog again.
            dialog = self.dialog_from_banner(process, window)
        press(dialog, 'Escape')
        wait_for(lambda: not self.open_dialogs(process), what='the dialog to close')
        self.assertEqual(data_file.read_bytes(), before)

        # The page goes on saving its own items (the dialog held its saves back only while open).
        add_item(window, 'Added after cancel')
        saved = wait_for(lambda: (items := stored_items(data_file)) and len(items) == 3 and items,
                         what='the page to save the added item')
        self.assertEqual(names(saved), names(CURRENT) + ['Added after cancel'])
        finish(self, process, window)
        # No snapshot was written; the backup offered stays as it was.
        self.assertEqual(sorted(p.name for p in offered_file.parent.iterdir()), sorted([DAILY_BACKUP, today_backup()]))
        self.assertEqual(offered_file.read_bytes(), offered)

    @staticmethod
    def open_dialogs(process):
        return visible_windows(process.pid, '^Open$')

    def dialog_from_banner(self, process, window, attempts=5):
        """Presses the banner's button ("Restore a backup…"); gives the open dialog it brings back.

        The "bad" answer reaches the page just after the dialog closes; keys that come before it
        land on the Settings button instead, whose dialog Escape closes again.
        """
        for _ in range(attempts):
            # From the search field back over the banner's close button to its action.
            press(window, 'slash', 'shift+Tab', 'shift+Tab', 'Return')
            try:
                return wait_window(process, '^Open$', timeout=2)
            except AssertionError:
                press(window, 'Escape')
        raise AssertionError('no banner offered the dialog again')


if __name__ == '__main__':
    unittest.main()
