// The page's pure modules run directly in node: CSV, ZIP, the spreadsheet writer, Base64, number
// and date reading, search folding, and reading imported files.
import test from 'node:test';
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';
import { SOURCES, unzip } from './harness.mjs';

const load = (name) => import(pathToFileURL(join(SOURCES, `${name}.mjs`)).href);
const csv = await load('csv');
const zip = await load('zip');
const xlsx = await load('xlsx');
const b64 = await load('base64');
const items = await load('items');
const transfer = await load('transfer');

test('CSV fields are quoted only when needed, quotes doubled, records end in CR LF', () => {
  const cases = [
    [['plain', '1'], 'plain,1\r\n'],
    [['a,b', 'x'], '"a,b",x\r\n'],
    [['say "hi"'], '"say ""hi"""\r\n'],
    [['two\nlines', 'cr\rhere'], '"two\nlines","cr\rhere"\r\n'],
    [['', null, undefined, 0], ',,,0\r\n'],
    [[' padded '], ' padded \r\n'],
    [['日本語の品名', '¥1,200'], '日本語の品名,"¥1,200"\r\n'],
  ];
  for (const [row, expected] of cases) assert.equal(csv.toCsv([row]), expected, JSON.stringify(row));
});

test('CSV bytes start with the UTF-8 byte-order mark', () => {
  const bytes = csv.csvBytes([['品名'], ['テスト']]);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(Buffer.from(bytes.subarray(3)).toString('utf8'), '品名\r\nテスト\r\n');
});

test('CSV parsing reads what the writer writes, and common variants', () => {
  const rows = [['name', 'note'], ['a "b", c', 'line1\r\nline2'], ['', 'x'], ['日本', '']];
  assert.deepEqual(csv.parseCsv('\uFEFF' + csv.toCsv(rows)), rows);
  const cases = [
    ['a,b\nc,d', [['a', 'b'], ['c', 'd']]],
    ['a,b\rc,d\r', [['a', 'b'], ['c', 'd']]],
    ['a;b;c\n1;2;3\n', [['a', 'b', 'c'], ['1', '2', '3']]],
    ['a\tb\n1\t2', [['a', 'b'], ['1', '2']]],
    ['a,b\n\n\nc,d\n', [['a', 'b'], ['c', 'd']]],
    ['a,\n', [['a', '']]],
    ['"unterminated,x', [['unterminated,x']]],
    ['5"4,x', [['5"4', 'x']]],
    ['', []],
  ];
  for (const [text, expected] of cases) assert.deepEqual(csv.parseCsv(text), expected, JSON.stringify(text));
});

test('Base64 matches node for every length around the padding cases', () => {
  for (const n of [0, 1, 2, 3, 4, 5, 100, 70000]) {
    const bytes = new Uint8Array(n).map((_, i) => (i * 37 + n) & 0xff);
    assert.equal(b64.bytesToBase64(bytes), Buffer.from(bytes).toString('base64'), `length ${n}`);
  }
});

test('the ZIP writer makes an archive that a reader opens, CRCs and UTF-8 names included', async () => {
  const bytes = zip.makeZip([
    { name: 'a.txt', data: 'hello' },
    { name: 'dir/日本.xml', data: '<x>データ</x>' },
    { name: 'empty', data: new Uint8Array(0) },
  ], new Date(2025, 2, 14, 10, 30, 0));
  const files = await unzip(Buffer.from(bytes));
  assert.deepEqual(Object.keys(files), ['a.txt', 'dir/日本.xml', 'empty']);
  assert.equal(files['a.txt'].toString(), 'hello');
  assert.equal(files['dir/日本.xml'].toString(), '<x>データ</x>');
  assert.equal(files.empty.length, 0);
  assert.equal(zip.crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
});

test('the spreadsheet has typed cells, shared strings, a totals row and the needed parts', async () => {
  const bytes = xlsx.makeXlsx({
    name: 'In[v]entory',
    columns: [
      { header: 'Name', kind: 'text' }, { header: 'Qty', kind: 'int' },
      { header: 'Cost', kind: 'money' }, { header: 'Acquired', kind: 'date' },
      { header: 'Note', kind: 'wrap' },
    ],
    rows: [
      ['Tape & <glue>', 3, 1.5, '2024-02-29', ' padded\nnote '],
      ['テープ', 2, 100, '', 'bad\u0001char'],
    ],
    totalsLabel: 'Total',
    moneyFormat: '"¥"#,##0',
    created: new Date(Date.UTC(2025, 0, 2, 3, 4, 5)),
  });
  const files = await unzip(Buffer.from(bytes));
  for (const part of ['[Content_Types].xml', '_rels/.rels', 'xl/workbook.xml', 'xl/_rels/workbook.xml.rels',
    'xl/worksheets/sheet1.xml', 'xl/styles.xml', 'xl/sharedStrings.xml', 'docProps/core.xml', 'docProps/app.xml']) {
    assert.ok(files[part], `missing ${part}`);
  }
  const sheet = files['xl/worksheets/sheet1.xml'].toString();
  const sst = files['xl/sharedStrings.xml'].toString();
  const strings = [...sst.matchAll(/<t[^>]*>([^<]*)<\/t>/g)].map((m) => m[1]);
  assert.deepEqual(strings, ['Name', 'Qty', 'Cost', 'Acquired', 'Note', 'Tape &amp; &lt;glue&gt;', ' padded\nnote ', 'テープ', 'badchar', 'Total']);
  assert.match(sst, /<t xml:space="preserve"> padded/);
  assert.match(sheet, /<c r="B2" s="4"><v>3<\/v><\/c>/);
  assert.match(sheet, /<c r="C2" s="2"><v>1.5<\/v><\/c>/);
  assert.match(sheet, /<c r="D2" s="3"><v>45351<\/v><\/c>/, '2024-02-29 is serial 45351');
  assert.doesNotMatch(sheet, /r="D3"/, 'an empty date leaves no cell');
  assert.match(sheet, /<c r="B4" s="8"><f>SUBTOTAL\(9,B2:B3\)<\/f><v>5<\/v><\/c>/);
  assert.match(sheet, /<c r="C4" s="7"><f>SUBTOTAL\(9,C2:C3\)<\/f><v>101.5<\/v><\/c>/);
  assert.match(sheet, /<autoFilter ref="A1:E3"\/>/);
  assert.match(sheet, /<dimension ref="A1:E4"\/>/);
  const workbook = files['xl/workbook.xml'].toString();
  assert.match(workbook, /<sheet name="In v entory"/);
  assert.match(workbook, /'In v entory'!\$A\$1:\$E\$3/);
  assert.match(files['xl/styles.xml'].toString(), /formatCode="&quot;¥&quot;#,##0"/);
});

test('spreadsheet helpers: column names, date serials, XML text', () => {
  assert.deepEqual([0, 25, 26, 27, 701, 702].map(xlsx.columnName), ['A', 'Z', 'AA', 'AB', 'ZZ', 'AAA']);
  assert.equal(xlsx.dateSerial('1900-03-01'), 61);
  assert.equal(xlsx.dateSerial('2025-01-01'), 45658);
  assert.equal(xlsx.dateSerial('2025/01/01'), '');
  assert.equal(xlsx.xmlText('a\u0000b\uD800c\uFFFE"d"'), 'abc&quot;d&quot;');
  assert.equal(xlsx.xmlText('😀'), '😀');
});

test('numbers and dates are read the way people type them', () => {
  const numbers = [
    ['100', 100], ['1,200', 1200], ['¥1,200', 1200], ['$ 3.50', 3.5], ['１２３', 123], ['1200円', 1200],
    ['-5', -5], ['.5', 0.5], [7, 7], ['', NaN], ['abc', NaN], ['1.2.3', NaN], [Infinity, NaN], [null, NaN],
  ];
  for (const [input, expected] of numbers) assert.deepEqual(items.parseNumber(input), expected, String(input));
  const dates = [
    ['2025-03-04', '2025-03-04'], ['2025/3/4', '2025-03-04'], ['2025年3月4日', '2025-03-04'],
    ['2025.03.04', '2025-03-04'], ['2024-02-29', '2024-02-29'], ['2025-02-29', ''], ['2025-13-01', ''],
    ['2025-03-04T10:00:00Z', '2025-03-04'], ['03/04/2025', ''], ['', ''], [null, ''],
  ];
  for (const [input, expected] of dates) assert.equal(items.parseDate(input), expected, String(input));
});

test('items are cleaned: a name is needed, the rest gets defaults, repeated ids are renewed', () => {
  assert.equal(items.normalizeItem({ name: '  ' }), null);
  assert.equal(items.normalizeItem('text'), null);
  const item = items.normalizeItem({ name: ' Box ', cost: '1,000', qty: 'x', acquired: '2025/1/2', category: 3 });
  assert.equal(item.name, 'Box');
  assert.equal(item.cost, 1000);
  assert.equal(item.qty, 1);
  assert.equal(item.acquired, '2025-01-02');
  assert.equal(item.category, '3');
  assert.equal(typeof item.id, 'string');
  const { items: list, dropped } = items.normalizeList([{ id: 'a', name: 'x' }, { id: 'a', name: 'y' }, { name: '' }, null]);
  assert.equal(dropped, 2);
  assert.equal(list.length, 2);
  assert.notEqual(list[0].id, list[1].id);
});

test('search folds case, width and kana; filters match categories and the empty value', () => {
  const list = [
    items.normalizeItem({ id: '1', name: 'カメラ Body', category: 'AV', location: '' }),
    items.normalizeItem({ id: '2', name: 'ｶﾒﾗ strap', category: '', location: 'Shelf' }),
    items.normalizeItem({ id: '3', name: 'Tripod', category: 'AV', location: 'Shelf', note: 'かめら用' }),
  ];
  const ids = (view) => items.filterItems(list, { query: '', category: '', location: '', ...view }).map((i) => i.id);
  assert.deepEqual(ids({ query: 'かめら' }), ['1', '2', '3']);
  assert.deepEqual(ids({ query: 'BODY' }), ['1']);
  assert.deepEqual(ids({ query: 'カメラ shelf' }), ['2', '3']);
  assert.deepEqual(ids({ category: 'AV' }), ['1', '3']);
  assert.deepEqual(ids({ category: items.NONE }), ['2']);
  assert.deepEqual(ids({ location: items.NONE }), ['1']);
});

test('sorting keeps empty texts last in both directions and is stable', () => {
  const list = [
    { id: 'a', name: 'b', category: '', qty: 2, cost: 1 },
    { id: 'b', name: 'a10', category: 'y', qty: 1, cost: 5 },
    { id: 'c', name: 'a9', category: 'x', qty: 2, cost: 2 },
  ];
  const order = (key, dir) => items.sortItems(list, key, dir, 'en').map((i) => i.id).join('');
  assert.equal(order('name', 'asc'), 'cba');
  assert.equal(order('name', 'desc'), 'abc');
  assert.equal(order('category', 'asc'), 'cba');
  assert.equal(order('category', 'desc'), 'bca');
  assert.equal(order('qty', 'desc'), 'acb');
  assert.equal(order('value', 'desc'), 'bca');
  assert.deepEqual(items.totals([{ qty: 3, cost: 0.1 }, { qty: 1, cost: 0.2 }]), { count: 2, qty: 4, value: 0.5 });
});

test('imports read backups, plain lists and CSV files in English, Japanese and Shift_JIS', () => {
  const enc = (s) => new TextEncoder().encode(s);
  const stored = JSON.stringify([{ name: 'Saw', qty: 2 }, { name: '' }]);
  const backup = transfer.parseImport(enc(JSON.stringify({ ls: { 'korvena-zaiko-v1': stored } })));
  assert.equal(backup.kind, 'json');
  assert.deepEqual(backup.items.map((i) => [i.name, i.qty]), [['Saw', 2]]);
  assert.equal(backup.skipped, 1);
  assert.deepEqual(transfer.parseImport(enc('{"ls": {}}')).items, []);
  assert.deepEqual(transfer.parseImport(enc('[{"name":"x"}]')).items.map((i) => i.name), ['x']);
  assert.deepEqual(transfer.parseImport(enc('{"items":[{"name":"y"}]}')).items.map((i) => i.name), ['y']);

  const ja = transfer.parseImport(enc('\uFEFF品名,数量,単価,金額,取得日,備考\r\n鉛筆,12,"1,100",13200,2025/4/1,HB\r\n,1,1,,,\r\n'));
  assert.equal(ja.kind, 'csv');
  assert.equal(ja.skipped, 1);
  assert.deepEqual(ja.items.map((i) => [i.name, i.qty, i.cost, i.acquired, i.note]), [['鉛筆', 12, 1100, '2025-04-01', 'HB']]);

  const en = transfer.parseImport(enc('Item Name;Quantity;Price\nGlue;;2.5\n'));
  assert.deepEqual(en.items.map((i) => [i.name, i.qty, i.cost]), [['Glue', 1, 2.5]]);

  // "品名,数量\r\nはさみ,3\r\n" in Shift_JIS, as Japanese Excel saves "CSV".
  const sjis = Uint8Array.from([0x95, 0x69, 0x96, 0xbc, 0x2c, 0x90, 0x94, 0x97, 0xca, 0x0d, 0x0a,
    0x82, 0xcd, 0x82, 0xb3, 0x82, 0xdd, 0x2c, 0x33, 0x0d, 0x0a]);
  assert.deepEqual(transfer.parseImport(sjis).items.map((i) => [i.name, i.qty]), [['はさみ', 3]]);

  for (const bad of ['{"nope": 1}', '{broken', 'just,some\n1,2\n', '']) {
    assert.equal(transfer.parseImport(enc(bad)), null, bad);
  }
});

test('a backup copy is a record document that the host would accept', () => {
  const text = transfer.backupText({ 'korvena-zaiko-v1': '[{"name":"a"}]' }, new Date(Date.UTC(2025, 0, 1)));
  const doc = JSON.parse(text);
  assert.equal(typeof doc.ls, 'object');
  assert.equal(doc.ls['korvena-zaiko-v1'], '[{"name":"a"}]');
  assert.equal(doc.exported, '2025-01-01T00:00:00.000Z');
  assert.ok(!text.startsWith('\uFEFF'));
});

test('a damaged JSON file is read as far as it is whole: the first value, a cut closed, half-written parts dropped', async () => {
  const { readJsonLeniently } = await load('lenient');
  const cases = [
    // text, keepDepth, value, rest, cut
    ['{"a":1} trailing words', Infinity, { a: 1 }, ' trailing words', false],
    ['[1,2]\r\n\x1a', Infinity, [1, 2], '\r\n\x1a', false],
    ['{"a":[1,2,3', Infinity, { a: [1, 2] }, '', true],
    ['{"a":"half a str', Infinity, { a: 'half a str' }, '', true],
    ['{"a":"escape \\', Infinity, { a: 'escape ' }, '', true],
    ['{"a":"escape \\u00', Infinity, { a: 'escape ' }, '', true],
    ['{"a":"slash \\\\', Infinity, { a: 'slash \\' }, '', true],
    ['{"a":1,"b', Infinity, { a: 1 }, '', true],
    ['{"a":1,"b":', Infinity, { a: 1 }, '', true],
    ['{"a":tru', Infinity, {}, '', true],
    ['{"a":1 "b":2}', Infinity, { a: 1 }, '', true],
    ['[{"n":"x"},{"n":"y', 1, [{ n: 'x' }], '', true],
    ['[{"n":"x"},{"n":[1', 1, [{ n: 'x' }], '', true],
    ['[{"n":"x"},{"n":"y', Infinity, [{ n: 'x' }, { n: 'y' }], '', true],
  ];
  for (const [text, depth, value, rest, cut] of cases) {
    assert.deepEqual(readJsonLeniently(text, depth), { value, rest, cut }, JSON.stringify(text));
  }
  for (const text of ['', '   ', 'garbage', '}']) assert.equal(readJsonLeniently(text), null, JSON.stringify(text));

  // A record whose items' string was cut: the whole items come back, and the cut is told.
  const enc = (s) => new TextEncoder().encode(s);
  const list = [{ name: 'One "1"' }, { name: 'Two\\2' }, { name: 'Three' }];
  const record = JSON.stringify({ ls: { 'korvena-zaiko-v1': JSON.stringify(list) } });
  const cutRecord = transfer.parseImport(enc(record.slice(0, record.indexOf('Three'))));
  assert.deepEqual(cutRecord.items.map((i) => i.name), ['One "1"', 'Two\\2']);
  assert.deepEqual(cutRecord.notes, ['cut']);
  const trailing = transfer.parseImport(enc(`${record}\n{"second": "document"}`));
  assert.deepEqual([trailing.items.length, trailing.notes], [3, ['trailing']]);
  const read = transfer.readRecordBytes(Uint8Array.from([0xef, 0xbb, 0xbf, ...enc(JSON.stringify(JSON.parse(record), null, 1).replace(/\n/g, '\r\n'))]));
  assert.deepEqual([read.items.length, read.notes], [3, ['bom', 'crlf']]);
  assert.equal(transfer.readRecordBytes(enc('[1,2,3]')), null, 'a list is no record');
});
