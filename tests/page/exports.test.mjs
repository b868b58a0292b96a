// What leaves the page as files, read back as the programs that open them read them: the CSV
// guard against formulas with its exact round trip, and the workbook read by openpyxl (an
// independent reader, from Debian), formulas and cached values both. Also the stock-keeping
// fields of older and newer items, and the money and date forms.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { SOURCES } from './harness.mjs';

const load = (name) => import(pathToFileURL(join(SOURCES, `${name}.mjs`)).href);
const csv = await load('csv');
const transfer = await load('transfer');
const items = await load('items');
const format = await load('format');
const i18n = await load('i18n');

const HEADERS = Object.fromEntries(transfer.EXPORT_KEYS.map((k) => [k, k]));

test('CSV: a text that a spreadsheet would run as a formula is written as text and read back as typed', () => {
  // [typed, as written in the cell]
  const cases = [
    ['=HYPERLINK("http://x","click")', '"\'=HYPERLINK(""http://x"",""click"")"'],
    ['+1', "'+1"],
    ['-5 spare', "'-5 spare"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tindent', "'\tindent"],
    ['\rcr', '"\'\rcr"'],
    // An apostrophe of the user's own: left alone unless it is followed by what would be taken off.
    ["'90s poster", "'90s poster"],
    ["'=not a formula", "''=not a formula"],
    ["''", "'''"],
    ["'", "'"],
    ['a=b', 'a=b'],
    ['', ''],
  ];
  for (const [typed, written] of cases) {
    assert.equal(csv.toCsv([[typed]]), `${written}\r\n`, JSON.stringify(typed));
    assert.deepEqual(csv.parseCsv(csv.toCsv([['x', typed]])).map((r) => csv.unguardText(r[1])), [typed], `round trip ${JSON.stringify(typed)}`);
  }
  assert.equal(csv.toCsv([[-5, 0.5]]), '-5,0.5\r\n', 'numbers stay numbers');
});

test('CSV export and import give back every field, guarded names, stock and purchasing fields included', () => {
  const list = [
    items.normalizeItem({
      id: 'a', name: '=cmd|" /C calc"!A0', qty: 2.5, cost: 4, sku: '-SKU-1', unit: 'kg', reorder: 3, note: '@home', category: '+cat',
      supplier: '=Acme, "West"', contact: '+81 3-1234-5678', orderQty: 12.5, price: 6.5,
    }),
    items.normalizeItem({ id: 'b', name: "'quoted'", qty: 1, cost: 0 }),
    items.normalizeItem({ id: 'c', name: '紙', qty: 3, cost: 120, supplier: '山田商店', price: 0 }),
  ];
  const fields = (i) => [i.name, i.qty, i.cost, i.sku, i.unit, i.reorder, i.note, i.category, i.supplier, i.contact, i.orderQty, i.price];
  // With the column titles of each language, as the page writes them.
  for (const lang of ['en', 'ja']) {
    const headers = Object.fromEntries(transfer.EXPORT_KEYS.map((k) => [k, i18n.STRINGS[lang][`col.${k}`]]));
    assert.ok(Object.values(headers).every((title) => typeof title === 'string' && title !== ''), lang);
    const bytes = transfer.csvExport(list, headers);
    const back = transfer.parseImport(bytes).items;
    assert.deepEqual(back.map(fields), list.map(fields), lang);
    const rows = csv.parseCsv(new TextDecoder().decode(bytes).replace(/^\uFEFF/, ''));
    assert.deepEqual(rows.map((r) => r[transfer.EXPORT_KEYS.indexOf('margin')]), [headers.margin, '2.5', '', '-120'], `${lang}: the margin, sale price less unit price`);
  }
});

test('the export keeps its older columns first, in their places, and adds the purchasing ones after them', () => {
  assert.deepEqual(transfer.EXPORT_KEYS, [
    'name', 'sku', 'category', 'location', 'qty', 'unit', 'cost', 'value', 'reorder', 'acquired', 'note',
    'supplier', 'contact', 'orderQty', 'price', 'margin',
  ]);
});

// openpyxl reads the workbook twice: as written (formulas) and as a spreadsheet program shows it
// before recalculating (the cached values).
function readWithOpenpyxl(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'zephrel-xlsx-'));
  try {
    const file = join(dir, 'book.xlsx');
    writeFileSync(file, bytes);
    const script = `
import json, sys, openpyxl
out = {}
for cached in (False, True):
    ws = openpyxl.load_workbook(sys.argv[1], data_only=cached).active
    out['values' if cached else 'formulas'] = [[c.value for c in row] for row in ws.iter_rows()]
    out['formats'] = [[c.number_format for c in row] for row in ws.iter_rows()]
print(json.dumps(out, default=str))
`;
    return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the workbook, read by openpyxl: decimals kept, Value a formula with its value cached, totals only where they mean something', () => {
  const list = [
    items.normalizeItem({ id: 'a', name: 'Rope', qty: 2.5, cost: 40, unit: 'm', sku: 'R-1', reorder: 1.5, acquired: '2024-02-29', supplier: 'Tanaka', contact: 'tanaka@example.jp', orderQty: 10, price: 55.5 }),
    items.normalizeItem({ id: 'b', name: 'Old item', qty: 123, cost: 0.1 }),
  ];
  const bytes = transfer.xlsxExport(list, HEADERS, { sheetName: 'Inventory', totalsLabel: 'Total', moneyFormat: format.moneyFormatCode('JPY'), dateFormat: format.dateFormatCode('ymd') });
  const { formulas, values, formats } = readWithOpenpyxl(Buffer.from(bytes));
  const col = (key) => transfer.EXPORT_KEYS.indexOf(key);
  const letter = (key) => String.fromCharCode(65 + col(key));
  assert.deepEqual(formulas[0], transfer.EXPORT_KEYS);
  // Row 2: every field, the value as quantity × unit price.
  assert.equal(values[1][col('qty')], 2.5);
  assert.equal(formats[1][col('qty')], '#,##0.0#########', '2.5 shows as 2.5, not 3');
  assert.equal(formats[2][col('qty')], '#,##0', 'a whole quantity shows no decimals');
  assert.equal(formulas[1][col('value')], `=${letter('qty')}2*${letter('cost')}2`);
  assert.equal(values[1][col('value')], 100);
  assert.equal(values[2][col('value')], 12.3);
  assert.deepEqual([values[1][col('sku')], values[1][col('unit')], values[1][col('reorder')]], ['R-1', 'm', 1.5]);
  assert.deepEqual([values[2][col('sku')], values[2][col('unit')], values[2][col('reorder')]], [null, null, null], 'an item without the new fields leaves them empty');
  assert.match(String(values[1][col('acquired')]), /^2024-02-29/);
  assert.equal(formats[1][col('acquired')], 'yyyy\\/mm\\/dd');
  assert.equal(formats[1][col('cost')], '"¥"#,##0');
  // Totals: quantity and value, never unit price or reorder level.
  const total = 3;
  assert.equal(values[total][0], 'Total');
  assert.equal(formulas[total][col('qty')], `=SUBTOTAL(9,${letter('qty')}2:${letter('qty')}3)`);
  assert.equal(values[total][col('qty')], 125.5);
  assert.equal(formats[total][col('qty')], '#,##0.0#########', 'a total of 125.5 shows as 125.5, not 126');
  assert.equal(values[total][col('value')], 112.3);
  assert.equal(formulas[total][col('cost')], null);
  assert.equal(formulas[total][col('reorder')], null);
  // Purchasing: the margin a formula of sale price and unit price; none without a sale price.
  assert.deepEqual(['supplier', 'contact', 'orderQty', 'price'].map((k) => values[1][col(k)]), ['Tanaka', 'tanaka@example.jp', 10, 55.5]);
  assert.equal(formulas[1][col('margin')], `=${letter('price')}2-${letter('cost')}2`);
  assert.equal(values[1][col('margin')], 15.5);
  assert.equal(formats[1][col('price')], formats[1][col('cost')], 'money, as the unit price');
  assert.deepEqual(['supplier', 'contact', 'orderQty', 'price', 'margin'].map((k) => values[2][col(k)]), [null, null, null, null, null]);
  for (const k of ['orderQty', 'price', 'margin']) assert.equal(formulas[total][col(k)], null, `no total of ${k}`);
});

test('items stored before the stock fields open unchanged; new ones carry them only when given', () => {
  const old = { id: 'o', name: 'Old', cost: 1, qty: 2, category: '', location: '', acquired: '', note: '', created: '2024-01-01T00:00:00.000Z', updated: '2024-01-01T00:00:00.000Z' };
  const withFields = items.normalizeItem({ ...old, id: 'n', sku: 'A1', unit: 'box', reorder: '4' });
  const roundTripped = JSON.parse(JSON.stringify(withFields));
  const { items: list, same } = items.normalizeList([old, roundTripped]);
  assert.equal(same, true, 'both are taken as stored');
  assert.deepEqual(Object.keys(list[0]), Object.keys(old));
  assert.equal(JSON.stringify(list[0]), JSON.stringify(old));
  assert.deepEqual([list[1].sku, list[1].unit, list[1].reorder], ['A1', 'box', 4]);
  const cleared = items.normalizeItem({ ...roundTripped, sku: '', unit: ' ', reorder: '' });
  assert.deepEqual(Object.keys(cleared), Object.keys(old), 'emptied fields go away');
});

test('stock state: out at zero or less, low at or under the reorder level, none without a level', () => {
  const cases = [
    [{ qty: 0 }, 'out'], [{ qty: -1, reorder: 5 }, 'out'], [{ qty: 5, reorder: 5 }, 'low'], [{ qty: 4.5, reorder: 5 }, 'low'],
    [{ qty: 6, reorder: 5 }, ''], [{ qty: 1 }, ''], [{ qty: 1, reorder: 0 }, ''],
  ];
  for (const [fields, want] of cases) assert.equal(items.stockState(items.normalizeItem({ name: 'x', ...fields })), want, JSON.stringify(fields));
  const list = cases.map(([fields], i) => items.normalizeItem({ id: String(i), name: `x${i}`, ...fields }));
  assert.deepEqual(items.filterItems(list, { query: '', stock: 'low' }).map((i) => i.id), ['0', '1', '2', '3']);
  const found = items.filterItems([items.normalizeItem({ name: 'Bolt', sku: 'ZX-900', unit: 'box' })], { query: 'zx-9' });
  assert.equal(found.length, 1, 'the code is searched');
});

test('money and dates follow the language unless the user chose a form', () => {
  const cases = [
    // [currency setting, language, money of 1234.5, date setting, date]
    ['auto', 'en', '$1,234.50', 'auto', '2026-12-16'],
    ['auto', 'ja', '￥1,235', 'auto', '2026/12/16'],
    ['EUR', 'ja', '€1,234.50', 'mdy', '12/16/2026'],
    ['none', 'en', '1,234.5', 'dmy', '16/12/2026'],
  ];
  for (const [cur, lang, money, dateSetting, date] of cases) {
    const loc = lang === 'ja' ? 'ja-JP' : 'en-US';
    assert.equal(format.formatMoney(1234.5, loc, format.currencyFor(cur, lang)), money, `${cur} ${lang}`);
    const form = format.dateFormatFor(dateSetting, lang);
    assert.equal(format.formatDate('2026-12-16', form), date, `${dateSetting} ${lang}`);
    assert.equal(format.parseDateAs(date, form), '2026-12-16', `${date} reads back`);
  }
});
