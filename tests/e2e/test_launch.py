"""Start-up: the data folder, the window, the single-instance lock and start-up errors."""

import unittest

from zephrel_e2e import Sandbox, app_version, finish, minimum_size, press, read_json, wait_for, wait_window, window_size


def snapshot(folder):
    """Every file under `folder` but the web view's profile, with its size and change time."""
    return {str(p.relative_to(folder)): (p.stat().st_size, p.stat().st_mtime_ns)
            for p in folder.rglob('*') if p.is_file() and 'webview' not in p.relative_to(folder).parts}


class LaunchTest(unittest.TestCase):

    def test_first_start_then_next_start(self):
        sandbox = Sandbox(self, page='storage.html')
        self.assertFalse(sandbox.home.parent.exists())

        first = sandbox.start()
        window = wait_window(first)
        self.assertEqual(window_size(window), (1180, 860))
        self.assertEqual(minimum_size(window), (420, 560))
        summary = sandbox.summary()
        self.assertEqual(summary, {
            'visits': 1, 'native': True, 'seeded': False, 'version': app_version(),
            'info': {'path': str(sandbox.home), 'backups': str(sandbox.home / 'backups'), 'version': app_version()},
        })
        self.assertTrue((sandbox.home / 'app' / 'index.html').is_file())
        finish(self, first, window)
        # The web view's profile is on this computer, never in a data folder others may share.
        self.assertFalse((sandbox.home / 'webview').exists())
        self.assertEqual(len(list((sandbox.root / 'xdg-cache' / 'Zephrel' / 'webview').iterdir())), 1)

        # The port is free again at once; local storage and the record file carry over.
        second = sandbox.start()
        window = wait_window(second)
        summary = wait_for(lambda: (s := sandbox.summary()) and s['visits'] == 2 and s, what='the second run')
        self.assertTrue(summary['seeded'])
        finish(self, second, window)

    def test_closing_the_window_lets_the_page_send_its_last_change(self):
        sandbox = Sandbox(self, page='leaving.html')
        process = sandbox.start()
        window = wait_window(process)
        sandbox.summary()
        finish(self, process, window)
        self.assertTrue(read_json(sandbox.home / 'data.json').get('left'), 'the last change was not saved')

    def test_relative_data_folder_is_used_as_given(self):
        sandbox = Sandbox(self, page='storage.html')
        process = sandbox.start(cwd=sandbox.root, ZEPHREL_HOME='rel/home')
        window = wait_window(process)
        sandbox.home = sandbox.root / 'rel' / 'home'
        self.assertEqual(sandbox.summary()['info']['path'], 'rel/home')
        finish(self, process, window)

    def test_second_start_shows_the_message_and_touches_nothing(self):
        sandbox = Sandbox(self, page='storage.html')
        first = sandbox.start()
        window = wait_window(first)
        sandbox.summary()
        # The page's save has reached data.json; wait until it has finished with the day's backup
        # too, so the snapshot is not taken in the middle of that write.
        def settled():
            try:
                files = snapshot(sandbox.home)
            except FileNotFoundError:  # a sibling renamed away while it was listed
                return None
            done = any(k.startswith('backups/Zephrel_data_') for k in files)
            return files if done and not any(k.endswith('.tmp') for k in files) else None
        before = wait_for(settled, what='the save to finish')
        other_home = sandbox.root / 'second' / 'home'

        for case, env in [('same data folder', {}),
                          ('other data folder', {'ZEPHREL_HOME': str(other_home)}),
                          ('self-test mode', {'ZEPHREL_SELFTEST': 'write', 'ZEPHREL_HOME': str(other_home)})]:
            with self.subTest(case):
                second = sandbox.start(**env)
                dialog = wait_window(second)
                press(dialog, 'Return')
                out, err = second.communicate(timeout=30)
                self.assertEqual(second.returncode, 0, err)
                self.assertFalse(other_home.parent.exists())
                self.assertEqual(snapshot(sandbox.home), before)

        self.assertIsNone(first.poll())
        finish(self, first, window)

    def test_start_up_errors_end_with_one_line(self):
        cases = [
            # case, page, bridge, environment, whether an error box shows
            ('missing bridge.js', 'storage.html', None, {}, True),
            ('data folder blocked by a file', 'storage.html', 'bridge.js', {'ZEPHREL_HOME': 'blocker/home'}, True),
            ('no display', 'storage.html', 'bridge.js', {'DISPLAY': None}, False),
        ]
        for case, page, bridge, env, with_box in cases:
            with self.subTest(case):
                sandbox = Sandbox(self, page=page, bridge=bridge)
                (sandbox.root / 'blocker').write_text('a file where a folder should be')
                process = sandbox.start(cwd=sandbox.root, **env)
                if with_box:
                    press(wait_window(process), 'Return')
                out, err = process.communicate(timeout=30)
                self.assertEqual(process.returncode, 1)
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith('Zephrel cannot start: '), err)
                self.assertFalse((sandbox.home / 'app').exists())


if __name__ == '__main__':
    unittest.main()
