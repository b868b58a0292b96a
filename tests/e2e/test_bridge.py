"""The page's script interface: calls and failed calls, who may reach the host, where links go,
large records, dialogs, and calls from a page that a restore replaces."""

import json
import unittest
import urllib.parse

from zephrel_e2e import Sandbox, app_version, finish, press, read_json, type_text, wait_window

OPERATIONS = ['info', 'open_folder', 'open_url', 'pick_backup', 'save_file', 'write_data']


def failed(result):
    return not result['ok'] and isinstance(result['error'], str) and result['error'] != ''


class BridgeTest(unittest.TestCase):

    def start(self, page, **options):
        sandbox = Sandbox(self, page=page, **options)
        process = sandbox.start()
        return sandbox, process, wait_window(process)

    def test_calls_give_results_or_fail_with_a_message(self):
        sandbox, process, window = self.start('calls.html', folder_handler='broken')
        sandbox.wait_handled('https://done.example/calls')
        summary = sandbox.summary()
        home = str(sandbox.home)

        self.assertEqual(summary['methods'], OPERATIONS)
        self.assertTrue(summary['frozen'])
        self.assertFalse(summary['replaceable'])
        self.assertEqual(summary['webkit'], 'undefined')
        self.assertEqual(summary['info'], {'ok': True, 'value': {
            'path': home, 'backups': home + '/backups', 'version': app_version()}})
        # Forged replies settled nothing, and the host's channel was never offered again.
        self.assertEqual(summary['forged_info'], summary['info'])
        self.assertEqual(summary['ports_seen'], 0)
        self.assertEqual(summary['write_parts'], {'ok': True, 'value': True})
        for name in ['write_invalid', 'write_number', 'write_nul', 'write_parts_number', 'url_refused', 'url_object']:
            self.assertEqual(summary[name], {'ok': True, 'value': False}, name)
        self.assertEqual(summary['url_ok'], {'ok': True, 'value': True})
        # Missing or extra arguments, a text that UTF-8 cannot hold (a lone surrogate) and a folder
        # the desktop refuses are failed calls.
        for name in ['info_extra', 'write_missing', 'write_lone', 'write_parts_split', 'url_missing', 'save_missing',
                     'folder_refused']:
            self.assertTrue(failed(summary[name]), f'{name}: {summary[name]}')
        for name in ['write_lone', 'info_split', 'write_parts_split']:
            self.assertIn('lone surrogate', summary[name].get('error', ''), name)

        # 31 saves sent at once ran in order: the last one sent is what the files hold.
        stored = read_json(sandbox.home / 'data.json')
        self.assertIn('summary', stored)
        backups = list((sandbox.home / 'backups').glob('Zephrel_data_*.json'))
        self.assertEqual([read_json(b) for b in backups], [stored])
        self.assertEqual(sorted(sandbox.handled()), ['https://done.example/calls', 'https://example.com/calls?a=1&b=%20x#top'])
        finish(self, process, window)

    def test_frames_and_other_pages_cannot_reach_the_host(self):
        sandbox, process, window = self.start('isolation.html')
        done = sandbox.wait_handled('https://done.example/isolation')
        summary = json.loads(urllib.parse.unquote(done[0].split('?', 1)[1]))
        top = summary['top']
        self.assertEqual((top['host'], top['webkit'], top['texts']), ('object', 'undefined', 'refused'))
        # Once the page has held a frame, its own calls and those of what a frame left behind
        # are refused, also after the frames are gone.
        self.assertEqual(top['after'], {'ok': False})
        self.assertEqual(top['leftBehind'], {'ok': False})
        reports = {report['name']: report for report in summary['reports']}
        # The page itself in a frame, and a frame the page wrote, run but see no host of their
        # own. The written frame shares the page's origin and reaches the parent's host object
        # (the page's file in a frame is an origin of its own to WebKit). Frames from srcdoc and
        # data: URLs are not loaded at all.
        self.assertEqual(sorted(reports), ['child', 'written'])
        for report in reports.values():
            self.assertEqual((report['host'], report['webkit']), ('undefined', 'undefined'), report)
        self.assertEqual(reports['written']['parent'], 'object')
        finish(self, process, window)
        self.assertEqual([uri for uri in sandbox.handled() if 'frame.example' in uri], [])

    def test_links_go_to_the_desktop_and_the_page_stays(self):
        sandbox, process, window = self.start('links.html', extra_pages=['other.html'])
        summary = sandbox.summary()
        self.assertEqual(summary, {'folder': True, 'alive': True,
                                   'href': sandbox.home.joinpath('app', 'index.html').as_uri()})
        finish(self, process, window)
        self.assertEqual(sorted(sandbox.handled()), sorted([
            str(sandbox.home),  # the desktop hands a folder to its handler as a path
            'https://example.com/link?x=1#frag',
            'mailto:someone@example.com?subject=Hi%20there',
            'http://example.org/blank',
            'https://example.net/opened',
            'https://example.com/assigned',
        ]))

    def test_a_20_mb_record_is_stored_byte_for_byte(self):
        chunk = 'Zephrel ledger \u00fc\u20ac\U0001F600 0123456789 \\"quoted\\" \\n '
        expected = ('{"ls": {}, "pad": "aaaaaaaaaaaaaaaaaaaaaaaaaaaa", "big": "' + chunk * 420000 + '"}').encode('utf-8')
        self.assertGreater(len(expected), 20 * 1024 * 1024)
        # Given as one text, and as the parts it joins into.
        for page in ['big.html', 'big_parts.html']:
            with self.subTest(page=page):
                sandbox, process, window = self.start(page)
                done = sandbox.wait_handled('https://done.example/big', timeout=60)
                self.assertIn('stored=true', done[0])
                self.assertTrue((sandbox.home / 'data.json').read_bytes() == expected, 'the stored bytes differ')
                finish(self, process, window)

    def test_a_restore_refuses_calls_from_the_page_it_replaces(self):
        sandbox = Sandbox(self, page='restore.html')
        chosen = sandbox.home / 'backups' / 'chosen.json'
        chosen.parent.mkdir(parents=True)
        chosen.write_bytes('{"ls": {"a": {"name": "caf\u00e9"}}, "from": "backup"}'.encode('utf-8'))
        process = sandbox.start()
        window = wait_window(process)

        dialog = wait_window(process, '^Open$')
        press(dialog, 'ctrl+l')
        type_text(dialog, str(chosen))
        press(dialog, 'Return')

        done = sandbox.wait_handled('https://done.example/restored')
        seed = json.loads(urllib.parse.unquote(done[0].split('?', 1)[1]))
        self.assertEqual(seed, json.loads(chosen.read_text(encoding='utf-8')))
        finish(self, process, window)
        # The save that the replaced page sent after asking for the restore never ran.
        self.assertEqual((sandbox.home / 'data.json').read_bytes(), chosen.read_bytes())
        self.assertEqual(list((sandbox.home / 'backups').glob('Zephrel_data_*')), [])

    def test_save_dialog_writes_the_chosen_file_or_nothing(self):
        sandbox, process, window = self.start('save.html')
        target = sandbox.root / 'report.csv'

        dialog = wait_window(process, '^Save$')
        press(dialog, 'ctrl+a')
        type_text(dialog, str(target))
        press(dialog, 'Return')
        first = sandbox.wait_handled('https://done.example/first')
        self.assertEqual(urllib.parse.unquote(first[0].split('?', 1)[1]), 'ok:' + str(target))
        self.assertEqual(target.read_bytes(), b'name,cost\nbolt,100\n')

        press(wait_window(process, '^Save$'), 'Escape')
        second = sandbox.wait_handled('https://done.example/second')
        self.assertEqual(urllib.parse.unquote(second[0].split('?', 1)[1]), 'ok:')
        finish(self, process, window)


if __name__ == '__main__':
    unittest.main()
