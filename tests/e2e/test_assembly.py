"""The assembled page as app/index.html holds it, and the page the window makes of it."""

import json
import shutil
import unittest
import urllib.parse

from zephrel_e2e import Sandbox, app_version, finish, program_path, read_json, wait_for, wait_window


class AssembledPageTest(unittest.TestCase):

    def test_first_start_writes_the_start_up_script_before_the_head_end(self):
        sandbox = Sandbox(self)
        process = sandbox.start()
        window = wait_window(process)
        page = (program_path().parent / 'zephrel.html').read_text(encoding='utf-8')
        bridge = (program_path().parent / 'bridge.js').read_text(encoding='utf-8')
        at = page.index('</head>')
        script = f'<script>window.__SEED=null;window.__APPVER="{app_version()}";\n{bridge}\n</script>\n'
        index = sandbox.home / 'app' / 'index.html'
        self.assertEqual(index.read_bytes(), (page[:at] + script + page[at:]).encode('utf-8'))
        finish(self, process, window)

    def test_seed_markup_address_and_storage_of_the_page(self):
        sandbox = Sandbox(self, page='assembled.html')
        sandbox.home.mkdir(parents=True)
        record = {'ls': {'note': '</script><!--<script>x', '名前': '在庫'}, 'n': 1.50}
        (sandbox.home / 'data.json').write_text(json.dumps(record, ensure_ascii=False), encoding='utf-8')
        index = sandbox.home / 'app' / 'index.html'
        for visit in (1, 2):
            with self.subTest(visit=visit):
                process = sandbox.start()
                window = wait_window(process)
                summary = wait_for(lambda: (s := sandbox.summary()) and s['visits'] == visit and s, what='the page')
                text = index.read_text(encoding='utf-8')
                if visit == 1:
                    self.assertIn('<script>window.__SEED={"ls": {"note": "<\\/script>\\u003c!--\\u003cscript>x", '
                                  '"名前": "在庫"}, "n": 1.5};', text)
                    self.assertEqual(summary['seed'], record)
                # The window's page has the file's own address, origin and local storage.
                self.assertEqual(summary['href'], index.as_uri())
                self.assertEqual(summary['url'], index.as_uri())
                self.assertEqual(summary['protocol'], 'file:')
                self.assertEqual(summary['scripts'], 2)
                finish(self, process, window)

    def test_page_whose_head_ends_in_upper_case_gets_no_start_up_script(self):
        sandbox = Sandbox(self, page='upper_head.html')
        process = sandbox.start()
        window = wait_window(process)
        reported = sandbox.wait_handled('https://report.example/upper?')
        found = json.loads(urllib.parse.unquote(reported[0].split('?', 1)[1]))
        self.assertEqual(found, {'seed': 'undefined', 'version': 'undefined', 'native': 'undefined',
                                 'host': 'undefined', 'scripts': 1})
        self.assertEqual((sandbox.home / 'app' / 'index.html').read_bytes(), (sandbox.bin / 'zephrel.html').read_bytes())
        finish(self, process, window)


if __name__ == '__main__':
    unittest.main()
