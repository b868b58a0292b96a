// Stock movements on the page, in Chromium inside a stand-in host: what each change records and
// what undo takes back, an older record file saved unchanged but for what the user changed, the
// history's filters and its exports read back by independent readers, and backups that carry the
// movements.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, newPage, openAssembled, item, ITEMS_KEY, SETTINGS_KEY, SOURCES } from './harness.mjs';

const load = (name) => import(pathToFileURL(join(SOURCES, `${name}.mjs`)).href);
const mv = await load('movements');
const csv = await load('csv');

const MOVES_KEY = 'korvena-zaiko-moves-v1';
const STOCK_KEY = 'korvena-zaiko-stock-v1';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// Stored as the page stores them, so that a text made again from them is the same text.
const stored = (name, extra) => {
  const { sku, ...rest } = item(name, extra);
  return { ...rest, ...(sku ? { sku } : {}), created: '2025-01-01T00:00:00.000Z', updated: '2025-01-01T00:00:00.000Z' };
};
const THREE = [
  stored('Tape', { qty: 5, location: 'Shelf A', sku: 'T-1' }),
  stored('Glue', { qty: 5, location: 'Shelf A' }),
  stored('Pins', { qty: 5 }),
];

async function openHost(ls, options = {}) {
  const page = await newPage(browser, { host: {}, locale: options.locale, viewport: options.viewport });
  await openAssembled(page, { ls });
  return page;
}

// The newest record the page sent to the host, once every change has been sent.
async function lastRecord(page) {
  await page.evaluate(() => window.zephrelBridge.flush());
  return page.evaluate(() => {
    const writes = window.__hostLog.filter((e) => e.op === 'write_data');
    return writes.length ? JSON.parse(writes[writes.length - 1].args[0]) : null;
  });
}

const CLOSED_KEY = `${MOVES_KEY}-closed`;

function movesOf(record) {
  const text = record && record.ls[MOVES_KEY];
  return text ? mv.parseMovements(text, record.ls[CLOSED_KEY] || '', record.ls[`${MOVES_KEY}-head`] || '').list : [];
}

async function storedMoves(page) {
  return movesOf(await lastRecord(page));
}

const brief = (m) => [m.kind, m.item, m.qty, m.after, m.person, m.note, m.from, m.to];

async function setPerson(page, name) {
  await page.click('#btnSettings');
  await page.fill('#setPerson', name);
  await page.press('#setPerson', 'Tab');
  await page.click('#dlgSettings .dialog-foot [data-close]');
}

test('+, −, an edit, a receipt with its invoice and a move each record a movement with who did it; undo takes each back', async () => {
  const ls = { [ITEMS_KEY]: JSON.stringify(THREE) };
  const page = await openHost(ls);
  await setPerson(page, 'Aiko');
  await page.click('#rows tr:nth-child(1) [data-act="more"]');
  await page.click('#rows tr:nth-child(2) [data-act="less"]');
  // The quantity typed over in the item dialog: a correction.
  await page.click('#rows tr:nth-child(3) .name-btn');
  await page.fill('#iQty', '9');
  await page.click('#btnItemSave');
  // Received with an invoice number, then part of it moved to the shop, from the item's dialog.
  await page.click('#rows tr:nth-child(1) .name-btn');
  await page.selectOption('#mvKind', 'in');
  await page.fill('#mvQty', '10');
  await page.fill('#mvNote', 'INV-2025-118');
  await page.press('#mvNote', 'Enter');
  assert.equal(await page.inputValue('#iQty'), '16', 'the form shows the quantity after the movement');
  await page.selectOption('#mvKind', 'move');
  await page.fill('#mvQty', '4');
  await page.fill('#mvTo', 'Shop');
  await page.click('#btnMove');
  assert.deepEqual(await page.$$eval('#mvTimeline li .tl-kind', (els) => els.map((e) => e.textContent)), ['Moved', 'Received', 'Received']);
  // Saving the dialog afterwards keeps what the movements did.
  await page.click('#btnItemSave');
  const moves = await storedMoves(page);
  const shop = (await lastRecord(page)).ls[ITEMS_KEY];
  const shopItem = JSON.parse(shop).find((i) => i.location === 'Shop');
  assert.ok(shopItem, 'the moved part is an item at its new place');
  assert.equal(shopItem.sku, 'T-1');
  assert.deepEqual(moves.map(brief), [
    ['in', 't-Tape', 1, 6, 'Aiko', '', '', ''],
    ['out', 't-Glue', -1, 4, 'Aiko', '', '', ''],
    ['adjust', 't-Pins', 4, 9, 'Aiko', '', '', ''],
    ['in', 't-Tape', 10, 16, 'Aiko', 'INV-2025-118', '', ''],
    ['move', 't-Tape', -4, 12, 'Aiko', '', 'Shelf A', 'Shop'],
    ['move', shopItem.id, 4, 4, 'Aiko', '', 'Shelf A', 'Shop'],
  ]);
  for (const m of moves) assert.ok(Math.abs(m.at - Date.now()) < 120000, 'stamped with the time');
  // Undo, newest first: the movements of each change go with it (the dialog's save moved nothing,
  // the move took two).
  for (const n of [6, 4, 3, 2, 1, 0]) {
    await page.keyboard.press('Control+z');
    assert.equal((await storedMoves(page)).length, n, `after undo, ${n} left`);
  }
  const record = await lastRecord(page);
  assert.equal(record.ls[ITEMS_KEY], ls[ITEMS_KEY], 'every change undone: the items as they were, byte for byte');
  assert.equal(JSON.parse(record.ls[STOCK_KEY]).person, 'Aiko');
  assert.deepEqual(page.errors, []);
});

test('an older record file opens as it was and saves its items unchanged but for the one changed', async () => {
  // As an older version stored them: no stock fields, members in their old order, Japanese text.
  const old = [
    { id: 'a1', name: 'ボールペン 黒', cost: 120, qty: 30, category: '文具', location: '棚1', acquired: '2024-04-01', note: '"quoted"\nline', created: '2024-04-01T00:00:00.000Z', updated: '2024-04-01T00:00:00.000Z' },
    { id: 'a2', name: 'Paper A4', cost: 4.5, qty: 0.5, category: '', location: '', acquired: '', note: '', created: '2024-05-01T00:00:00.000Z', updated: '2024-05-02T00:00:00.000Z' },
    { id: 'a3', name: 'Tape', cost: 0, qty: 2, category: '', location: '', acquired: '', note: '', created: '2024-06-01T00:00:00.000Z', updated: '2024-06-01T00:00:00.000Z' },
  ];
  const ls = { [SETTINGS_KEY]: '{"lang":"ja","currency":"JPY","sortKey":"added","sortDir":"asc"}', [ITEMS_KEY]: JSON.stringify(old) };
  const page = await openHost(ls);
  assert.equal(await page.textContent('#sCount'), '3');
  await page.click('#rows tr:nth-child(2) [data-act="more"]');
  const record = await lastRecord(page);
  const saved = JSON.parse(record.ls[ITEMS_KEY]);
  const expected = old.map((i) => (i.id === 'a2' ? { ...i, qty: 1.5, updated: saved[1].updated } : i));
  assert.equal(record.ls[ITEMS_KEY], JSON.stringify(expected));
  assert.equal(record.ls[SETTINGS_KEY], ls[SETTINGS_KEY]);
  assert.deepEqual(Object.keys(record.ls).slice(0, 2), [SETTINGS_KEY, ITEMS_KEY], 'the keys keep their order');
  assert.deepEqual(movesOf(record).map(brief), [['in', 'a2', 1, 1.5, '', '', '', '']]);
});

test('a movement history that cannot be read is kept aside and said so, and the ledger works on', async () => {
  const ls = { [ITEMS_KEY]: JSON.stringify(THREE), [MOVES_KEY]: '{"v":1,"ids":[' };
  const page = await openHost(ls);
  assert.equal(await page.isVisible('#banner'), true);
  assert.match(await page.textContent('#bannerBody'), /history could not be read/);
  await page.click('#rows tr:nth-child(1) [data-act="more"]');
  const record = await lastRecord(page);
  assert.equal(record.ls[`${MOVES_KEY}-unreadable`], ls[MOVES_KEY], 'the text is kept as it was');
  assert.equal(movesOf(record).length, 1);
});

// The movement entries made from scratch: the record's log read and every part encoded anew.
function freshParts(ls) {
  const log = mv.parseMovements(ls[MOVES_KEY], ls[CLOSED_KEY] || '', ls[`${MOVES_KEY}-head`] || '');
  const { open, closed, head } = log.parts();
  const text = (source) => {
    const steps = source.steps(false);
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
    }
  };
  return { [MOVES_KEY]: open, [CLOSED_KEY]: closed.size() ? text(closed) : undefined, [`${MOVES_KEY}-head`]: text(head) };
}

test('with a long history a save reuses the kept parts and still sends what a whole encoding gives', async () => {
  // Stored as before, in one entry, and a block less two movements long: the clicks fill it.
  const log = new mv.MovementLog();
  const odd = ['say "ok"', 'C:\\x', 'a\nb', '\u2028', '箱 📦', '</script>'];
  const start = new Date(2025, 0, 6, 9).getTime();
  log.add(Array.from({ length: 2 * mv.BLOCK - 2 }, (_, n) => ({
    at: start + n * 60000, kind: n % 2 ? 'out' : 'in', item: THREE[n % 3].id, name: THREE[n % 3].name,
    qty: n % 2 ? -1 : 1, after: 5, note: odd[n % 7] || '', person: ['', 'Aiko', '佐藤'][n % 3],
  })));
  const page = await openHost({ [ITEMS_KEY]: JSON.stringify(THREE), [MOVES_KEY]: log.text() });
  const check = async (what) => {
    await page.evaluate(() => window.zephrelBridge.flush());
    const { raw, copies } = await page.evaluate(() => {
      const writes = window.__hostLog.filter((e) => e.op === 'write_data');
      const keys = ['korvena-zaiko-moves-v1', 'korvena-zaiko-moves-v1-closed', 'korvena-zaiko-moves-v1-head'];
      return { raw: writes[writes.length - 1].args[0], copies: keys.map((k) => localStorage.getItem(k)) };
    });
    const ls = JSON.parse(raw).ls;
    assert.ok(raw === JSON.stringify(JSON.parse(raw)), `${what}: the record is the document's own encoding`);
    const fresh = freshParts(ls);
    for (const key of Object.keys(fresh)) assert.ok(ls[key] === fresh[key], `${what}: ${key} as made from scratch`);
    assert.deepEqual(copies, [ls[MOVES_KEY], ls[CLOSED_KEY], ls[`${MOVES_KEY}-head`]], `${what}: local storage holds the same`);
    return ls;
  };
  await page.click('#rows tr:nth-child(1) [data-act="more"]');
  const first = await check('written in parts');
  assert.equal(movesOf({ ls: first }).length, 2 * mv.BLOCK - 1);
  await page.click('#rows tr:nth-child(2) [data-act="more"]');
  const filled = await check('a block filled');
  assert.notEqual(filled[CLOSED_KEY], first[CLOSED_KEY]);
  await page.click('#rows tr:nth-child(3) [data-act="more"]');
  assert.equal((await check('the next begun'))[CLOSED_KEY], filled[CLOSED_KEY]);
  await setPerson(page, 'Ben N.');
  await page.click('#rows tr:nth-child(3) [data-act="less"]');
  await check('a new person');
  for (const n of [1, 2]) {
    await page.keyboard.press('Control+z');
    await check(`undone ${n}`);
  }
  // Opened again from the record: a change sends the parts it does not touch as they were.
  const again = await openHost(await check('the last'));
  await again.click('#rows tr:nth-child(1) [data-act="more"]');
  const next = (await lastRecord(again)).ls;
  const last = await check('the last');
  assert.equal(next[CLOSED_KEY], last[CLOSED_KEY]);
  assert.equal(next[`${MOVES_KEY}-head`], last[`${MOVES_KEY}-head`]);
  assert.equal(movesOf({ ls: next }).length, movesOf({ ls: last }).length + 1);
  assert.deepEqual(page.errors, []);
});

// A log of a few days, made as the page would store it.
function sampleLog() {
  const at = (d, h) => new Date(2025, 2, d, h, 30).getTime();
  const log = new mv.MovementLog();
  log.add([
    { at: at(1, 9), kind: 'open', item: 't-Tape', name: 'Tape', qty: 5, after: 5, person: '' },
    { at: at(1, 9), kind: 'open', item: 't-Glue', name: 'Glue', qty: 5, after: 5, person: '' },
    { at: at(2, 10), kind: 'in', item: 't-Tape', name: 'Tape', qty: 12, after: 17, note: '=INV "7"', person: 'Aiko' },
    { at: at(3, 11), kind: 'out', item: 't-Glue', name: 'Glue', qty: -2, after: 3, person: 'Ben' },
    { at: at(4, 12), kind: 'out', item: 't-Tape', name: 'Tape', qty: -12, after: 5, person: 'Aiko' },
    { at: at(5, 13), kind: 'move', item: 't-Glue', name: 'Glue', qty: 0, after: 3, from: 'Shelf A', to: '倉庫', person: 'Ben' },
    { at: at(6, 14), kind: 'remove', item: 'gone', name: 'Old stock', qty: -1, after: 0, person: 'Ben' },
  ]);
  return log;
}

async function saved(page) {
  const calls = await page.evaluate(() => window.__hostLog.filter((e) => e.op === 'save_file').map((e) => e.args));
  const [name, b64] = calls[calls.length - 1];
  return { name, bytes: Buffer.from(b64, 'base64') };
}

function readWorkbook(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'zephrel-hist-'));
  try {
    const file = join(dir, 'history.xlsx');
    writeFileSync(file, bytes);
    const script = `
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(json.dumps({'rows': [[c.value for c in row] for row in ws.iter_rows()],
                  'fit': [ws.sheet_properties.pageSetUpPr.fitToPage if ws.sheet_properties.pageSetUpPr else None, ws.page_setup.fitToWidth, ws.page_setup.fitToHeight]}, default=str))
`;
    return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the history of the whole ledger: filters by date, kind, item and person; CSV and workbook hold what is shown', async () => {
  const ls = { [ITEMS_KEY]: JSON.stringify(THREE), [MOVES_KEY]: sampleLog().text() };
  const page = await openHost(ls);
  await page.click('#btnHistory');
  const rowItems = () => page.$$eval('#histRows tr', (trs) => trs.map((tr) => tr.children[1].textContent));
  assert.deepEqual(await rowItems(), ['Old stock', 'Glue', 'Tape', 'Glue', 'Tape', 'Glue', 'Tape'], 'newest first, a deleted item by its name');
  await page.selectOption('#histPerson', 'Aiko');
  assert.deepEqual(await rowItems(), ['Tape', 'Tape']);
  await page.selectOption('#histPerson', '');
  await page.selectOption('#histKind', 'out');
  assert.deepEqual(await rowItems(), ['Tape', 'Glue']);
  await page.selectOption('#histKind', '');
  await page.fill('#histFrom', '2025-03-02');
  await page.fill('#histTo', '2025-03-05');
  await page.dispatchEvent('#histTo', 'change');
  assert.deepEqual(await rowItems(), ['Glue', 'Tape', 'Glue', 'Tape']);
  await page.selectOption('#histItem', 't-Glue');
  assert.deepEqual(await rowItems(), ['Glue', 'Glue']);
  assert.match(await page.textContent('#histRows tr:first-child'), /Shelf A → 倉庫/);

  await page.selectOption('#histItem', '');
  await page.click('#btnHistCsv');
  const file = await saved(page);
  assert.match(file.name, /^zephrel-history-\d{4}-\d{2}-\d{2}\.csv$/);
  const rows = csv.parseCsv(new TextDecoder().decode(file.bytes).replace(/^\uFEFF/, ''));
  assert.deepEqual(rows[0].slice(0, 7), ['Date', 'Time', 'Name', 'SKU / code', 'Kind', 'Change', 'After']);
  assert.deepEqual(rows.slice(1).map((r) => [r[0], r[2], r[4], r[5], r[6]]), [
    ['2025-03-05', 'Glue', 'Moved', '0', '3'],
    ['2025-03-04', 'Tape', 'Used or sold', '-12', '5'],
    ['2025-03-03', 'Glue', 'Used or sold', '-2', '3'],
    ['2025-03-02', 'Tape', 'Received', '12', '17'],
  ]);
  const tapeIn = rows[4];
  assert.equal(tapeIn[3], 'T-1');
  assert.equal(csv.unguardText(tapeIn[10]), '=INV "7"', 'a reference that looks like a formula comes back as typed');

  await page.click('#btnHistXlsx');
  const book = readWorkbook((await saved(page)).bytes);
  assert.deepEqual(book.rows.slice(1).map((r) => [String(r[0]).slice(0, 10), r[1], r[2], r[4], r[5], r[6], r[10], r[11]]), [
    ['2025-03-05', '13:30', 'Glue', 'Moved', 0, 3, null, 'Ben'],
    ['2025-03-04', '12:30', 'Tape', 'Used or sold', -12, 5, null, 'Aiko'],
    ['2025-03-03', '11:30', 'Glue', 'Used or sold', -2, 3, null, 'Ben'],
    ['2025-03-02', '10:30', 'Tape', 'Received', 12, 17, '=INV "7"', 'Aiko'],
  ]);
  assert.equal(book.rows.length, 5, 'no totals row: changes of different units do not add up');
  assert.deepEqual(page.errors, []);
});

test('a backup copy carries the movements, and importing it brings them back', async () => {
  const ls = { [ITEMS_KEY]: JSON.stringify(THREE), [MOVES_KEY]: sampleLog().text() };
  const page = await openHost(ls);
  await page.click('#btnData');
  await page.click('[data-action="export-json"]');
  const backup = (await saved(page)).bytes;
  assert.equal(JSON.parse(backup.toString('utf8')).ls[MOVES_KEY], ls[MOVES_KEY]);

  // A new ledger with a history of its own takes the backup in, added: both histories, the
  // clashing ids renamed in the movements as in the items.
  const mine = new mv.MovementLog();
  mine.add([{ at: new Date(2025, 2, 3, 12).getTime(), kind: 'in', item: 't-Tape', name: 'Tape', qty: 1, after: 2, person: 'Chie' }]);
  const other = await openHost({ [ITEMS_KEY]: JSON.stringify([item('Tape', { qty: 2 })]), [MOVES_KEY]: mine.text() });
  const dir = mkdtempSync(join(tmpdir(), 'zephrel-backup-'));
  try {
    const path = join(dir, 'backup.json');
    writeFileSync(path, backup);
    await other.setInputFiles('#importFile', path);
    await other.click('#btnImportAdd');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const record = await lastRecord(other);
  const items = JSON.parse(record.ls[ITEMS_KEY]);
  assert.equal(items.length, 4);
  const renamedTape = items[1].id;
  assert.notEqual(renamedTape, 't-Tape');
  const moves = movesOf(record);
  assert.deepEqual(moves.map((m) => [m.item, m.qty, m.person]), [
    ['t-Tape', 5, ''], ['t-Glue', 5, ''], [renamedTape, 12, 'Aiko'], ['t-Glue', -2, 'Ben'],
    ['t-Tape', 1, 'Chie'], [renamedTape, -12, 'Aiko'], ['t-Glue', 0, 'Ben'], ['gone', -1, 'Ben'],
  ].map(([id, qty, person]) => [id === 't-Tape' && qty === 5 ? renamedTape : id, qty, person]));
  // Undoing the import gives back the history as it was.
  await other.keyboard.press('Control+z');
  assert.deepEqual((await storedMoves(other)).map((m) => [m.item, m.person]), [['t-Tape', 'Chie']]);
  assert.deepEqual(other.errors, []);
});

test('stock-take: a location\'s count sheet, the differences shown before they are applied as one change', async () => {
  const list = [
    stored('Tape', { qty: 5, location: 'Shelf A', cost: 2 }),
    stored('Glue', { qty: 5, location: 'Shelf A', cost: 3, unit: 'tube' }),
    stored('Pins', { qty: 5, location: 'Shelf A', cost: 1 }),
    stored('Flour', { qty: 8, location: 'Back room', cost: 4 }),
  ];
  const page = await openHost({ [ITEMS_KEY]: JSON.stringify(list) });
  await setPerson(page, 'Chie');
  await page.click('#btnCount');
  await page.selectOption('#countLoc', 'Shelf A');
  assert.deepEqual(await page.$$eval('#countRows th', (els) => els.map((e) => e.textContent)), ['Glue', 'Pins', 'Tape'], 'the location\'s items, by name');
  // The printed sheet (Ctrl+P from the dialog) lists them with a column to count into.
  await page.evaluate(() => { window.__printed = 0; window.print = () => { window.__printed += 1; window.dispatchEvent(new Event('beforeprint')); }; });
  await page.keyboard.press('Control+p');
  assert.equal(await page.evaluate(() => window.__printed), 1);
  assert.match(await page.textContent('#printArea h2'), /Count sheet: Shelf A/);
  assert.deepEqual(await page.$$eval('#printArea tbody tr', (trs) => trs.map((tr) => tr.children[0].textContent)), ['Glue', 'Pins', 'Tape']);

  const count = (name) => `#countRows input[aria-label="Counted quantity of “${name}”"]`;
  await page.fill(count('Glue'), '5');
  await page.fill(count('Pins'), 'x');
  await page.fill(count('Tape'), '３');
  assert.match(await page.textContent('#countSummary'), /1 counts are not numbers/);
  assert.equal(await page.isDisabled('#btnCountApply'), true, 'nothing is applied while a count cannot be read');
  await page.fill(count('Pins'), '7');
  assert.equal(await page.textContent('#countSummary'), '2 of 3 counted differ from the ledger; value of the differences: -$2.00.');
  assert.deepEqual(await page.$$eval('#countRows .count-diff', (els) => els.map((e) => e.textContent)), ['±0', '+2', '-2']);
  await page.click('#btnCountApply');
  const record = await lastRecord(page);
  assert.deepEqual(JSON.parse(record.ls[ITEMS_KEY]).map((i) => i.qty), [3, 5, 7, 8]);
  assert.deepEqual(movesOf(record).map(brief), [
    ['count', 't-Pins', 2, 7, 'Chie', '', '', ''],
    ['count', 't-Tape', -2, 3, 'Chie', '', '', ''],
  ]);
  // One undo takes the whole stock-take back.
  await page.keyboard.press('Control+z');
  const back = await lastRecord(page);
  assert.equal(back.ls[ITEMS_KEY], JSON.stringify(list));
  assert.deepEqual(movesOf(back), []);
  assert.deepEqual(page.errors, []);
});

test('purchasing: sale price with its margin in the item dialog; the To order list by supplier, printed and exported', async () => {
  const list = [
    stored('Tape', { qty: 2, reorder: 5, cost: 100 }),
    stored('Glue', { qty: 9, reorder: 5, cost: 50 }),
    stored('Flour', { qty: 0, reorder: 2, cost: 300, unit: 'kg' }),
  ];
  const page = await openHost({ [ITEMS_KEY]: JSON.stringify(list) });
  await page.click('#rows tr:nth-child(1) .name-btn');
  await page.fill('#iPrice', '125');
  assert.equal(await page.textContent('#hPrice'), 'Margin $25.00 (20% of the price)');
  await page.fill('#iSupplier', 'Beta Co');
  await page.fill('#iContact', '03-1234-5678');
  await page.fill('#iOrderQty', '10');
  await page.click('#btnItemSave');
  const kept = JSON.parse((await lastRecord(page)).ls[ITEMS_KEY]);
  assert.deepEqual(Object.keys(kept[0]), ['id', 'name', 'cost', 'qty', 'category', 'location', 'acquired', 'note', 'reorder', 'supplier', 'contact', 'orderQty', 'price', 'created', 'updated']);
  assert.deepEqual(Object.keys(kept[1]), Object.keys(list[1]), 'the other items keep their shape');

  await page.click('#btnOrder');
  assert.equal(await page.textContent('#orderSummary'), '2 items to order from 2 suppliers, about $2,200.00 at the unit prices.');
  assert.deepEqual(await page.$$eval('#orderGroups h3', (els) => els.map((e) => e.textContent)), ['Beta Co · 03-1234-5678', 'No supplier given']);
  assert.deepEqual(await page.$$eval('#orderGroups tbody tr', (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent))), [
    ['Tape', '', '2', '5', '10', '$1,000.00'],
    ['Flour', '', '0 kg', '2', '4 kg', '$1,200.00'],
  ]);
  await page.evaluate(() => { window.print = () => window.dispatchEvent(new Event('beforeprint')); });
  await page.click('#btnOrderPrint');
  assert.match(await page.textContent('#printArea h2'), /To order/);
  assert.equal(await page.$$eval('#printArea tbody tr', (trs) => trs.length), 2);

  await page.click('#btnOrderCsv');
  const file = await saved(page);
  assert.match(file.name, /^zephrel-to-order-\d{4}-\d{2}-\d{2}\.csv$/);
  const rows = csv.parseCsv(new TextDecoder().decode(file.bytes).replace(/^\uFEFF/, ''));
  assert.deepEqual(rows.slice(1).map((r) => [r[0], r[2], r[6], r[9]]), [['Beta Co', 'Tape', '10', '1000'], ['', 'Flour', '4', '1200']]);
  await page.click('#btnOrderXlsx');
  const book = readWorkbook((await saved(page)).bytes);
  assert.deepEqual(book.rows.map((r) => [r[0], r[2], r[6], r[9]]), [
    ['Supplier', 'Name', 'To order', 'Cost'],
    ['Beta Co', 'Tape', 10, 1000],
    [null, 'Flour', 4, 1200],
    ['Total', null, null, '=SUBTOTAL(9,J2:J3)'],
  ], 'only the cost is totalled: quantities of different units do not add up');
  assert.deepEqual(page.errors, []);
});

test('a scanned code and its Enter in the search box go to the item with that exact code, + ready; an unknown code says so', async () => {
  const list = [
    stored('Tape', { qty: 5, sku: 'TP-100' }),
    stored('Tape, wide', { qty: 2, sku: 'TP-1000' }),
    ...Array.from({ length: 80 }, (_, i) => stored(`Filler ${i}`, { qty: 1, sku: `F-${i}` })),
    stored('Glue', { qty: 3, sku: '4901234567894' }),
  ];
  const page = await openHost({ [ITEMS_KEY]: JSON.stringify(list) }, { viewport: { width: 420, height: 560 } });
  await page.click('#q');
  // A scanner: the whole code within milliseconds, then Enter.
  await page.keyboard.type('4901234567894');
  await page.keyboard.press('Enter');
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    const row = el.closest('tr[data-id]');
    return row ? `${row.dataset.id}:${el.dataset.act}` : el.id;
  });
  assert.equal(await focused(), 't-Glue:more', 'the + of the scanned item has the keyboard');
  assert.equal(await page.inputValue('#q'), '', 'the box is clear for the next scan');
  assert.equal(await page.evaluate(() => {
    const r = document.querySelector('#rows tr[data-id="t-Glue"]').getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  }), true, 'its row is in view');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert.deepEqual((await storedMoves(page)).map(brief), [['in', 't-Glue', 1, 4, '', '', '', ''], ['in', 't-Glue', 1, 5, '', '', '', '']]);

  // Exact codes only: TP-100 is not TP-1000 (which the search alone would also show).
  await page.click('#q');
  await page.keyboard.type('TP-100');
  await page.keyboard.press('Enter');
  assert.equal(await focused(), 't-Tape:more');

  await page.click('#q');
  await page.keyboard.type('0000000000');
  await page.keyboard.press('Enter');
  assert.match(await page.textContent('#toasts'), /No item has the code “0000000000”/);
  assert.equal(await page.inputValue('#q'), '0000000000', 'an unknown code stays, to be seen');
  assert.deepEqual(page.errors, []);
});

test('totals tell quantities unit by unit where units differ, categories end with a grand total; the workbook prints one page wide', async () => {
  const list = [
    stored('Flour', { qty: 6, unit: 'kg', category: 'Food', cost: 2 }),
    stored('Eggs', { qty: 30, unit: 'pcs', category: 'Food', cost: 0.5 }),
    stored('Salt', { qty: 1, category: 'Food', cost: 1 }),
    stored('Pens', { qty: 12, unit: 'pcs', category: 'Office', cost: 1 }),
  ];
  const page = await openHost({ [ITEMS_KEY]: JSON.stringify(list) });
  assert.equal(await page.textContent('#sQty'), '6 kg · 42 pcs · 1', 'the total quantity too');
  await page.fill('#q', 'Flour');
  // The list follows the search box in the next frame.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
  assert.equal(await page.textContent('#sQty'), '6 kg · 42 pcs · 1', 'the whole ledger\'s, whatever the search');
  assert.equal(await page.textContent('#fQty'), '6', 'the rows shown, of one unit: one number');
  await page.click('#btnClearFilters');
  await page.selectOption('#fCat', 'Food');
  assert.equal(await page.textContent('#fQty'), '6 kg · 30 pcs · 1', 'the rows shown, unit by unit');
  await page.click('#rows tr:nth-child(2) [data-act="more"]');
  assert.equal(await page.textContent('#fQty'), '6 kg · 31 pcs · 1', 'following a change');
  await page.keyboard.press('Control+z');
  await page.fill('#q', 'Salt');
  // The list follows the search box in the next frame.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
  assert.equal(await page.textContent('#fQty'), '1', 'and a narrower search');
  await page.click('#btnClearFilters');
  await page.click('#rows tr:nth-child(1) [data-act="more"]');
  assert.equal(await page.textContent('#sQty'), '7 kg · 42 pcs · 1', 'and it follows the changes');
  await page.keyboard.press('Control+z');
  await page.click('#btnByCat');
  const table = () => page.$$eval('#catTable tbody tr, #catTable tfoot tr', (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
  assert.deepEqual(await table(), [
    ['Food', '3', '6 kg · 30 pcs · 1', '$28.00'],
    ['Office', '1', '12', '$12.00'],
    ['All categories', '4', '6 kg · 42 pcs · 1', '$40.00'],
  ]);
  await page.keyboard.press('Escape');
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  assert.deepEqual(await page.$$eval('#printArea .print-cats tfoot td', (tds) => tds.map((c) => c.textContent)), ['4', '6 kg · 42 pcs · 1', '$40.00']);
  assert.equal(await page.textContent('#printArea .print-table tfoot td.num'), '6 kg · 42 pcs · 1', 'the printed list\'s total too');

  await page.click('#btnData');
  await page.click('[data-action="export-xlsx"]');
  const book = readWorkbook((await saved(page)).bytes);
  assert.deepEqual(book.fit, [true, 1, 0], 'fit to one page wide, any number of pages long');
});

test('reports: stock value at the end of a day from the movements, slow movers, most used in a period', async () => {
  const list = [stored('Tape', { qty: 5, cost: 2 }), stored('Glue', { qty: 3, cost: 3, unit: 'tube' }), stored('Wire', { qty: 0, cost: 9 })];
  const page = await openHost({ [ITEMS_KEY]: JSON.stringify(list), [MOVES_KEY]: sampleLog().text() });
  await page.click('#btnReports');
  const rows = (id) => page.$$eval(`${id} tr`, (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
  const day = async (value) => {
    await page.fill('#repDay', value);
    await page.dispatchEvent('#repDay', 'change');
  };
  await day('2025-03-03');
  assert.equal(await page.textContent('#repValueSummary'), 'At the end of 2025-03-03: $43.00 in 2 items.');
  assert.deepEqual(await rows('#repValueRows'), [['Tape', '17', '$34.00'], ['Glue', '3 tube', '$9.00']]);
  await day('2025-02-28');
  assert.equal(await page.textContent('#repValueSummary'), 'At the end of 2025-02-28: $0.00 in 0 items.');

  // Nothing has moved since March 2025; Wire has none left, so it holds nothing up.
  assert.deepEqual(await rows('#repSlowRows'), [['Tape', '2025-03-04', '5', '$10.00'], ['Glue', '2025-03-05', '3 tube', '$9.00']]);
  await page.fill('#repSlowDays', 'many');
  await page.dispatchEvent('#repSlowDays', 'change');
  assert.equal(await page.textContent('#repSlowSummary'), 'Enter a number of days.');

  await page.fill('#repFrom', '2025-03-01');
  await page.fill('#repTo', '2025-03-31');
  await page.dispatchEvent('#repTo', 'change');
  assert.deepEqual(await rows('#repUsedRows'), [['Tape', '12', '1'], ['Glue', '2 tube', '1']]);
  await page.fill('#repTo', '2025-03-03');
  await page.dispatchEvent('#repTo', 'change');
  assert.deepEqual(await rows('#repUsedRows'), [['Glue', '2 tube', '1']]);
  assert.deepEqual(page.errors, []);
});

test('closing a period: the movements go to a file first; only once it is saved are they replaced by balances; undo brings them back', async () => {
  const list = [stored('Tape', { qty: 5, cost: 2 }), stored('Glue', { qty: 3, cost: 3 })];
  const ls = { [ITEMS_KEY]: JSON.stringify(list), [MOVES_KEY]: sampleLog().text() };
  const page = await openHost(ls);
  await page.click('#btnHistory');
  await page.click('#btnHistClose');
  await page.fill('#histCloseDay', '2025-03-03');
  // The save dialog cancelled: nothing is closed.
  await page.evaluate(() => { window.__hostPlan.save = ''; });
  await page.click('#btnHistCloseGo');
  await page.waitForSelector('#eHistClose:not([hidden])');
  assert.match(await page.textContent('#eHistClose'), /nothing was closed/);
  assert.equal((await storedMoves(page)).length, 0, 'nothing was saved at all');

  await page.evaluate(() => { window.__hostPlan.save = 'C:\\Users\\mika\\Documents\\history.csv'; });
  await page.click('#btnHistCloseGo');
  await page.waitForSelector('#histClose[hidden]', { state: 'attached' });
  const file = await saved(page);
  assert.equal(file.name, 'zephrel-history-to-2025-03-03.csv');
  const rows = csv.parseCsv(new TextDecoder().decode(file.bytes).replace(/^\uFEFF/, ''));
  assert.deepEqual(rows.slice(1).map((r) => [r[0], r[2], r[5]]), [
    ['2025-03-03', 'Glue', '-2'], ['2025-03-02', 'Tape', '12'], ['2025-03-01', 'Glue', '5'], ['2025-03-01', 'Tape', '5'],
  ]);
  const moves = await storedMoves(page);
  assert.deepEqual(moves.map((m) => [m.kind, m.item, m.qty, m.after]), [
    ['balance', 't-Tape', 17, 17], ['balance', 't-Glue', 3, 3],
    ['out', 't-Tape', -12, 5], ['move', 't-Glue', 0, 3], ['remove', 'gone', -1, 0],
  ]);
  assert.deepEqual(await page.$$eval('#histRows tr', (trs) => trs.map((tr) => tr.children[2].textContent)),
    ['Deleted', 'Moved', 'Used or sold', 'Carried forward', 'Carried forward']);
  await page.click('#dlgHistory .dialog-foot [data-close]');
  await page.keyboard.press('Control+z');
  assert.equal((await storedMoves(page)).length, 7, 'undo: the whole history again');
  assert.deepEqual(page.errors, []);
});
