"""Self-test mode: the program drives its own page, writes what the page showed and ends."""

import datetime
import json
import re
import unittest

from zephrel_e2e import Sandbox, read_json, run_selftest, wait_for


class SelfTestTest(unittest.TestCase):

    def result(self, sandbox, mode):
        path = sandbox.home / f'selftest_{mode}.json'
        text = path.read_text(encoding='utf-8')
        record = json.loads(text)
        # The page's own JSON.stringify: compact, members in a fixed order.
        self.assertEqual(text, json.dumps(record, ensure_ascii=False, separators=(',', ':')))
        return record

    def test_write_then_read_on_one_data_folder(self):
        sandbox = Sandbox(self)

        run_selftest(self, sandbox, 'write')
        written = self.result(sandbox, 'write')
        self.assertEqual(list(written), ['native', 'seeded', 'count', 'infoBlock', 'dlGone'])
        self.assertIs(written['native'], True)
        self.assertIs(written['seeded'], False)
        self.assertRegex(written['count'], r'^\D*1\D*$', 'the count shows one item')
        self.assertIs(written['infoBlock'], True)
        self.assertIs(written['dlGone'], True)

        # The page saved the added item: the record file and today's backup hold the same bytes.
        data = (sandbox.home / 'data.json').read_bytes()
        backup = sandbox.home / 'backups' / f'Zephrel_data_{datetime.date.today():%Y-%m-%d}.json'
        self.assertEqual(backup.read_bytes(), data)
        self.assertIn('Exe test item', json.dumps(read_json(sandbox.home / 'data.json'), ensure_ascii=False))

        run_selftest(self, sandbox, 'read')
        read = self.result(sandbox, 'read')
        self.assertEqual(list(read), ['native', 'seeded', 'count', 'names'])
        self.assertIs(read['native'], True)
        self.assertIs(read['seeded'], True)
        self.assertEqual(read['count'], written['count'])
        self.assertEqual(read['names'], ['Exe test item'])

        # Without a record file the page starts unseeded, from the local storage it kept.
        (sandbox.home / 'data.json').unlink()
        run_selftest(self, sandbox, 'read')
        read = self.result(sandbox, 'read')
        self.assertIs(read['seeded'], False)
        self.assertEqual(read['names'], ['Exe test item'])

    def test_the_page_runs_no_inline_script_but_its_own(self):
        # Markup that runs wherever inline script may: a script element and an event handler, each
        # handing a link to the desktop, put before the page's own script. Under the page's policy
        # as built neither runs and the page works as ever; with the policy opened to inline script
        # both run, which shows that the markup would.
        injected = ('<script>zephrelHost.open_url("https://injected.example/script")</script>'
                    '<img alt="" src="data:," onerror="zephrelHost.open_url(\'https://injected.example/handler\')">')
        for opened in (True, False):
            with self.subTest(policy='opened to inline script' if opened else 'as built'):
                sandbox = Sandbox(self)
                page_file = sandbox.bin / 'zephrel.html'
                page = page_file.read_text(encoding='utf-8').replace('<body>', '<body>' + injected, 1)
                if opened:
                    page, count = re.subn(r"script-src 'sha256-[^']+'", "script-src 'unsafe-inline'", page)
                    self.assertEqual(count, 1)
                page_file.write_text(page, encoding='utf-8')

                run_selftest(self, sandbox, 'write')
                written = self.result(sandbox, 'write')
                self.assertIs(written['native'], True)
                self.assertRegex(written['count'], r'^\D*1\D*$', 'the page added its item')
                self.assertIn('Exe test item', json.dumps(read_json(sandbox.home / 'data.json'), ensure_ascii=False))
                if opened:
                    both = ['https://injected.example/handler', 'https://injected.example/script']
                    wait_for(lambda: sorted(sandbox.handled()) == both, what='both injected links')
                else:
                    # Either would have run as the page was parsed, seconds before the self-test
                    # ended; the calls of a page are answered before the program ends.
                    self.assertEqual(sandbox.handled(), [])

    def test_without_a_data_folder_variable_no_file_is_written(self):
        sandbox = Sandbox(self)
        appdata = sandbox.root / 'appdata'
        run_selftest(self, sandbox, 'read', ZEPHREL_HOME=None, APPDATA=str(appdata))
        home = appdata / 'Zephrel'
        self.assertTrue((home / 'app' / 'index.html').is_file())
        self.assertEqual(sorted(p.name for p in sandbox.root.rglob('selftest_*')), [])

    def test_a_page_that_never_answers_gives_no_result(self):
        # "Read" differs from "read" in case: it runs the write script, which finds no form here.
        sandbox = Sandbox(self, page='no_ledger.html')
        run_selftest(self, sandbox, 'Read', retry=False)
        self.assertEqual((sandbox.home / 'selftest_Read.json').read_bytes(), b'{"error": "no result"}')
        self.assertFalse((sandbox.home / 'selftest_read.json').exists())


if __name__ == '__main__':
    unittest.main()
