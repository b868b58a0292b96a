"""The web process ending under a running window: the page comes back, from the record file."""

import json
import os
import signal
import subprocess
import unittest

from zephrel_e2e import Sandbox, finish, read_json, wait_for, wait_window


def web_processes(pid):
    found = subprocess.run(['pgrep', '-P', str(pid), '-f', 'WebKitWebProcess'], capture_output=True, text=True)
    return [int(line) for line in found.stdout.split()]


class WebProcessTest(unittest.TestCase):

    def test_a_killed_web_process_brings_the_page_back_seeded_from_the_record_file(self):
        sandbox = Sandbox(self, page='reloaded.html')
        sandbox.home.mkdir(parents=True)
        data_file = sandbox.home / 'data.json'
        data_file.write_text(json.dumps({'ls': {}, 'loads': 5}), encoding='utf-8')
        process = sandbox.start()
        window = wait_window(process)
        loads = lambda: (read_json(data_file) or {}).get('loads')  # noqa: E731
        wait_for(lambda: loads() == 6, what='the first page to save')

        for expected in (7, 8):
            killed = web_processes(process.pid)
            self.assertEqual(len(killed), 1, killed)
            os.kill(killed[0], signal.SIGKILL)
            # The page assembled at the start holds the seed 5: only a page made anew from the
            # record file counts on from what the last page saved.
            wait_for(lambda: loads() == expected, what=f'the page to come back and save {expected}')
            self.assertNotEqual(web_processes(process.pid), killed)
        self.assertIsNone(process.poll())
        finish(self, process, window)


if __name__ == '__main__':
    unittest.main()
