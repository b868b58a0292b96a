"""The ledger page's CSV export, saved through the real save dialog."""

import datetime
import math
import unittest

from ledger_page import export_csv_dialog, item, keyboard_to_last_link, record_bytes
from zephrel_e2e import Sandbox, finish, press, type_text, visible_windows, wait_for, wait_window

SETTINGS = {'lang': 'ja', 'currency': 'JPY', 'sortKey': 'updated', 'sortDir': 'desc'}
ITEMS = [
    item(1, '六角ボルト M8', cost=12.5, qty=120, category='金物', location='倉庫 A', acquired='2024-03-05',
         note='ステンレス, "A2"\n2 箱'),
    item(2, 'Cable ties', cost=0.1, qty=3, category='Consumables'),
    item(3, '養生テープ', cost=380, qty=0, location='棚 3'),
]
# The column titles of the Japanese page, in the export's column order.
HEADERS = ['品名', '品番・コード', 'カテゴリ', '保管場所', '数量', '単位', '単価', '金額', '発注点', '取得日', 'メモ',
           '仕入先', '仕入先の連絡先', '発注数量', '販売価格', '粗利']
# The save dialog speaks the page's language.
SAVE_TITLE = '^保存$'


def js_number(value):
    """A number as JavaScript's String() writes it (for the plain values used here)."""
    return str(int(value)) if float(value).is_integer() else repr(float(value))


def csv_field(text):
    return '"' + text.replace('"', '""') + '"' if any(ch in text for ch in '",\r\n') else text


def expected_csv(items):
    """The bytes the page makes for `items`: UTF-8 with a byte-order mark, a header row, CR LF after
    every record, newest change first (the page's sort), value = cost x qty rounded to 6 places; no
    purchasing fields, so those columns and the margin are empty."""
    rows = [HEADERS]
    for entry in sorted(items, key=lambda i: i['updated'], reverse=True):
        value = math.floor(entry['cost'] * entry['qty'] * 1e6 + 0.5) / 1e6
        rows.append([entry['name'], '', entry['category'], entry['location'], js_number(entry['qty']), '',
                     js_number(entry['cost']), js_number(value), '', entry['acquired'], entry['note'],
                     '', '', '', '', ''])
    return ('\ufeff' + ''.join(','.join(csv_field(f) for f in row) + '\r\n' for row in rows)).encode('utf-8')


def files_in(folder):
    return sorted(p.name for p in folder.iterdir())


class ExportTest(unittest.TestCase):

    def test_csv_export_writes_the_pages_bytes_where_chosen_or_nothing(self):
        sandbox = Sandbox(self)
        sandbox.home.mkdir(parents=True)
        (sandbox.home / 'data.json').write_bytes(record_bytes(ITEMS, SETTINGS))
        user_home = sandbox.root / 'user'
        downloads = user_home / 'Downloads'
        downloads.mkdir(parents=True)
        elsewhere = sandbox.root / 'exports'
        elsewhere.mkdir()
        expected = expected_csv(ITEMS)
        self.assertIn('"ステンレス, ""A2""\n2 箱"'.encode('utf-8'), expected)

        process = sandbox.start(HOME=str(user_home))
        window = wait_window(process)
        keyboard_to_last_link(sandbox, window)

        with self.subTest('proposed name in the Downloads folder'):
            day = datetime.date.today()
            press(export_csv_dialog(process, window, SAVE_TITLE), 'Return')
            candidates = {downloads / f'zephrel-inventory-{d:%Y-%m-%d}.csv'
                          for d in (day, datetime.date.today())}
            written = wait_for(lambda: [p for p in candidates if p.exists()], what='the export in Downloads')
            self.assertEqual(written[0].read_bytes(), expected)
            self.assertEqual(files_in(downloads), [written[0].name])

        with self.subTest('path typed into the dialog'):
            target = elsewhere / 'stock list.csv'
            dialog = export_csv_dialog(process, window, SAVE_TITLE)
            press(dialog, 'ctrl+a')
            type_text(dialog, str(target))
            press(dialog, 'Return')
            wait_for(target.exists, what='the export at the typed path')
            self.assertEqual(target.read_bytes(), expected)
            self.assertEqual(files_in(elsewhere), [target.name])

        with self.subTest('dialog cancelled'):
            before = (files_in(downloads), files_in(elsewhere))
            press(export_csv_dialog(process, window, SAVE_TITLE), 'Escape')
            wait_for(lambda: not visible_windows(process.pid, SAVE_TITLE), what='the dialog to close')
            finish(self, process, window)
            self.assertEqual((files_in(downloads), files_in(elsewhere)), before)

        # Exporting is no change to the records.
        self.assertEqual((sandbox.home / 'data.json').read_bytes(), record_bytes(ITEMS, SETTINGS))


if __name__ == '__main__':
    unittest.main()
