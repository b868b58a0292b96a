"""Item texts that look like HTML markup to the page's parser still open the ledger."""

import json
import unittest

from zephrel_e2e import Sandbox, run_selftest


def item(name, note=''):
    return {'id': 'i-' + str(abs(hash(name))), 'name': name, 'cost': 120, 'qty': 2, 'category': '',
            'location': '', 'acquired': '', 'note': note, 'created': '2025-01-02T03:04:05.000Z',
            'updated': '2025-01-02T03:04:05.000Z'}


class HostileSeedTest(unittest.TestCase):

    def test_markup_in_names_and_notes_opens_the_ledger(self):
        # "<!--" then "<script" inside the start-up script's element would make the parser skip
        # its end tag, and the whole page would become script: a blank window at every start.
        # (No "-->" anywhere: it would take the parser back out of those states.)
        items = [item('<!--<script>'), item('Pen', note='<ScRiPt><!-- </SCRIPT')]
        sandbox = Sandbox(self)
        sandbox.home.mkdir(parents=True)
        document = {'ls': {'korvena-zaiko-v1': json.dumps(items, ensure_ascii=False, separators=(',', ':'))}}
        (sandbox.home / 'data.json').write_text(json.dumps(document), encoding='utf-8')

        run_selftest(self, sandbox, 'read')
        read = json.loads((sandbox.home / 'selftest_read.json').read_text(encoding='utf-8'))
        self.assertNotIn('error', read, 'the page never answered: a blank window')
        self.assertIs(read['seeded'], True)
        self.assertIs(read['native'], True)
        self.assertEqual(read['names'], ['<!--<script>', 'Pen'])
        self.assertRegex(read['count'], r'^\D*2\D*$', 'the count shows two items')


if __name__ == '__main__':
    unittest.main()
