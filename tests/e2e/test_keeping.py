"""What the user has is never dropped: an unreadable record file, a planted link, a signal."""

import base64
import os
import signal
import subprocess
import unittest

from zephrel_e2e import Sandbox, read_json, wait_for, wait_window


def start_in_own_group(sandbox):
    """Starts the program as a terminal starts a job: in a process group of its own."""
    process = subprocess.Popen([str(sandbox.bin / 'zephrel')], env=sandbox.env(), cwd=sandbox.root,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    sandbox.processes.append(process)
    return process


class KeepingTest(unittest.TestCase):

    def test_unreadable_record_file_is_kept_and_the_page_told(self):
        sandbox = Sandbox(self, page='leaving.html')
        sandbox.home.mkdir(parents=True)
        damaged = b'\xef\xbb\xbf{"ls": {"korvena-zaiko-v1": "[{\\"name\\": \\"bolt\\"}]"}}'
        (sandbox.home / 'data.json').write_bytes(damaged)

        process = sandbox.start()
        window = wait_window(process)
        # The page saves at once, with what it was told; the kept copy stays beside the new record file.
        summary = sandbox.summary()
        kept = list((sandbox.home / 'backups').glob('unreadable_data_*.json'))
        self.assertEqual(len(kept), 1)
        self.assertRegex(kept[0].name, r'^unreadable_data_\d{8}_\d{6}\.json$')
        self.assertEqual(kept[0].read_bytes(), damaged)
        # With the kept bytes themselves, for the page to recover from; no daily backup to offer.
        self.assertEqual(summary['unreadable'], {
            'kept': str(kept[0]), 'reason': 'line 1, column 1: begins with a byte-order mark (U+FEFF)',
            'data': base64.b64encode(damaged).decode('ascii'), 'backup': None})

        os.kill(process.pid, signal.SIGTERM)
        process.communicate(timeout=30)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(kept[0].read_bytes(), damaged)
        self.assertEqual(len(list((sandbox.home / 'backups').glob('unreadable_data_*.json'))), 1)

    def test_links_at_temporary_names_are_not_followed(self):
        sandbox = Sandbox(self, page='leaving.html')
        outside = sandbox.root / 'outside'
        outside.mkdir()
        for name in ('data.json.tmp', 'app/index.html.tmp'):
            target = outside / name.replace('/', '_')
            target.write_text('precious')
            link = sandbox.home / name
            link.parent.mkdir(parents=True, exist_ok=True)
            link.symlink_to(target)

        process = sandbox.start()
        wait_window(process)
        sandbox.summary()
        os.kill(process.pid, signal.SIGTERM)
        process.communicate(timeout=30)

        for target in outside.iterdir():
            self.assertEqual(target.read_text(), 'precious', target.name)
        for name in ('data.json', 'app/index.html'):
            self.assertFalse((sandbox.home / name).is_symlink(), name)
            self.assertTrue((sandbox.home / name).is_file(), name)
        self.assertTrue(read_json(sandbox.home / 'data.json')['summary']['loaded'])

    def test_signals_close_the_window_as_the_user_does(self):
        # The page saves its last change only when it is left (beforeunload). Ctrl+C in a terminal
        # and the end of a session signal the web view's helper processes too, not only the program.
        for sig, whole_group in ((signal.SIGTERM, False), (signal.SIGINT, True), (signal.SIGTERM, True)):
            with self.subTest(signal=sig.name, whole_group=whole_group):
                sandbox = Sandbox(self, page='leaving.html')
                process = start_in_own_group(sandbox)
                wait_window(process)
                sandbox.summary()
                if whole_group:
                    os.killpg(process.pid, sig)
                else:
                    os.kill(process.pid, sig)
                _, err = process.communicate(timeout=30)
                self.assertEqual(process.returncode, 0, err)
                self.assertTrue(read_json(sandbox.home / 'data.json').get('left'), 'the last change was not saved')


if __name__ == '__main__':
    unittest.main()
