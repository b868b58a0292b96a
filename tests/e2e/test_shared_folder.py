"""Two computers on one data folder: two real instances, each in a network namespace of its own
(so each holds its own lock port, as on two machines), saving into the same folder at once."""

import json
import os
import subprocess
import sys
import time
import unittest

from zephrel_e2e import NO_RESULT, Sandbox, finish, read_json, wait_for, wait_window

ITEMS_KEY = 'korvena-zaiko-v1'


def ledger(count):
    items = [{'id': f'seed-{n}', 'name': f'Seed item {n}', 'cost': 100, 'qty': 1, 'category': '', 'location': '',
              'acquired': '', 'note': '', 'created': '2026-12-01T09:00:00.000Z',
              'updated': '2026-12-01T09:00:00.000Z'} for n in range(count)]
    return {'ls': {ITEMS_KEY: json.dumps(items, ensure_ascii=False)}}


def items_in(path):
    record = read_json(path)
    return json.loads(record['ls'][ITEMS_KEY]) if record else []


class SharedFolderTest(unittest.TestCase):

    def start_elsewhere(self, sandbox, **env):
        """The program in a network namespace of its own: another computer, as far as it can tell."""
        if os.geteuid() != 0:
            self.skipTest('needs a network namespace of its own (unshare -n), here only as root')
        process = subprocess.Popen(
            ['unshare', '-n', 'sh', '-c', 'ip link set lo up && exec "$0"', str(sandbox.bin / 'zephrel')],
            env=sandbox.env(**env), cwd=sandbox.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        sandbox.processes.append(process)
        return process

    def test_adds_made_at_once_on_two_computers_are_both_kept(self):
        sandbox = Sandbox(self)
        sandbox.home.mkdir(parents=True)
        data_file = sandbox.home / 'data.json'
        data_file.write_text(json.dumps(ledger(10)), encoding='utf-8')

        for attempt in (1, 2):
            first = self.start_elsewhere(sandbox, ZEPHREL_SELFTEST='write')
            second = self.start_elsewhere(sandbox, ZEPHREL_SELFTEST='write')
            for process in (first, second):
                _, err = process.communicate(timeout=180)
                self.assertEqual(process.returncode, 0, err)
            result = (sandbox.home / 'selftest_write.json').read_bytes()
            if result != NO_RESULT:
                break
            # A machine loaded enough makes a page miss the self-test's fixed waits: once more.
            data_file.write_text(json.dumps(ledger(10)), encoding='utf-8')

        items = items_in(data_file)
        added = [item for item in items if item['name'] == 'Exe test item']
        self.assertEqual(len(items), 12, [item['name'] for item in items])
        self.assertEqual(len({item['id'] for item in added}), 2, 'one item added on each computer')
        self.assertFalse((sandbox.home / 'data.json.lock').exists(), 'the save lock was let go')

    def test_a_save_made_elsewhere_shows_while_this_computer_is_idle(self):
        sandbox = Sandbox(self)
        sandbox.home.mkdir(parents=True)
        data_file = sandbox.home / 'data.json'
        data_file.write_text(json.dumps(ledger(3)), encoding='utf-8')
        process = self.start_elsewhere(sandbox)
        window = wait_window(process)
        time.sleep(4)  # the page has loaded and sits idle

        # Another computer's save, as it lands: written beside and renamed into place.
        theirs = ledger(3)
        items = json.loads(theirs['ls'][ITEMS_KEY])
        items.append(dict(items[0], id='elsewhere', name='Added elsewhere'))
        theirs['ls'][ITEMS_KEY] = json.dumps(items)
        text = json.dumps(theirs, indent=1)
        (sandbox.home / 'elsewhere.tmp').write_text(text, encoding='utf-8')
        saved = time.monotonic()
        os.replace(sandbox.home / 'elsewhere.tmp', data_file)

        # The page takes it in and saves the merge in its own form.
        wait_for(lambda: data_file.read_text(encoding='utf-8') != text, timeout=60, what='the merge to be saved')
        took = time.monotonic() - saved
        print(f'\nthe other computer\'s save reached the page and came back merged in {took:.2f} s', file=sys.stderr)
        self.assertEqual(sorted(item['name'] for item in items_in(data_file)),
                         sorted(item['name'] for item in items))
        finish(self, process, window)

    def test_a_conflict_copy_found_at_start_is_merged_and_kept_in_backups(self):
        sandbox = Sandbox(self)
        sandbox.home.mkdir(parents=True)
        data_file = sandbox.home / 'data.json'
        data_file.write_text(json.dumps(ledger(3)), encoding='utf-8')
        # The till's version, which a sync engine kept beside data.json: one item added there.
        theirs = ledger(3)
        items = json.loads(theirs['ls'][ITEMS_KEY])
        items.append(dict(items[0], id='on-the-till', name='Added on the till'))
        theirs['ls'][ITEMS_KEY] = json.dumps(items)
        copy = sandbox.home / "data (till's conflicted copy 2026-12-16).json"
        copy.write_text(json.dumps(theirs), encoding='utf-8')
        broken = sandbox.home / 'data-TILL-2.json'
        broken.write_text('{"ls": {"korv', encoding='utf-8')

        process = self.start_elsewhere(sandbox)
        window = wait_window(process)
        wait_for(lambda: not copy.exists(), timeout=90, what='the copy to be merged and put away')
        self.assertIn('Added on the till', [item['name'] for item in items_in(data_file)])
        self.assertEqual(len(items_in(data_file)), 4)
        kept = [path for path in (sandbox.home / 'backups').iterdir() if path.name.startswith('conflict_copy_')]
        self.assertEqual([path.name[len('conflict_copy_YYYYmmdd_HHMMSS_'):] for path in kept], [copy.name])
        self.assertEqual(json.loads(kept[0].read_text(encoding='utf-8')), theirs)
        self.assertEqual(broken.read_text(encoding='utf-8'), '{"ls": {"korv', 'left where it is')
        finish(self, process, window)


if __name__ == '__main__':
    unittest.main()
