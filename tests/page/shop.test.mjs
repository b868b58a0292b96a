// The ledger page as a shop uses it, in Chromium: rows that stay where they are, undo after a
// delete with the mouse, stock marks and the low-stock filter, money and dates by language, the
// narrow layout's toasts and filters, printing every row, restore asked first and told after, and
// failed calls of the host told in plain words.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, newPage, pageUrl, openAssembled, item, storedItems, ITEMS_KEY, SETTINGS_KEY, SOURCES } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const rowNames = (page) => page.$$eval('#rows tr .name-btn', (els) => els.map((e) => e.textContent));

async function openWith(items, { settings, locale, viewport, host } = {}) {
  const storage = { [ITEMS_KEY]: JSON.stringify(items) };
  if (settings) storage[SETTINGS_KEY] = JSON.stringify(settings);
  const page = await newPage(browser, { storage: host ? undefined : storage, locale, viewport, host });
  if (host) await openAssembled(page, { ls: storage });
  else await page.goto(pageUrl());
  return page;
}

const THREE = [
  item('Tape', { qty: 5, updated: '2025-01-01T00:00:00.000Z' }),
  item('Glue', { qty: 5, updated: '2025-01-03T00:00:00.000Z' }),
  item('Pins', { qty: 5, updated: '2025-01-02T00:00:00.000Z' }),
];

test('+ and − leave every row where it is, so the same spot changes the same item', async () => {
  const page = await openWith(THREE);
  assert.deepEqual(await rowNames(page), ['Tape', 'Glue', 'Pins'], 'the order added by default');
  const second = '#rows tr:nth-child(2)';
  for (const act of ['more', 'more', 'less']) await page.click(`${second} [data-act="${act}"]`);
  assert.deepEqual(await rowNames(page), ['Tape', 'Glue', 'Pins']);
  assert.deepEqual(await page.$$eval('#rows .qty-val', (els) => els.map((e) => e.textContent)), ['5', '6', '5']);
  // Every other order stays one choice away, at every width: "last changed" among them.
  for (const width of [1180, 420]) {
    await page.setViewportSize({ width, height: 700 });
    assert.ok(await page.isVisible('#sortSel'), `sort choice visible at ${width}`);
  }
  await page.selectOption('#sortSel', 'updated:desc');
  assert.deepEqual(await rowNames(page), ['Glue', 'Pins', 'Tape']);
  await page.selectOption('#sortSel', 'added:asc');
  assert.deepEqual(await rowNames(page), ['Tape', 'Glue', 'Pins']);
});

// Twelve items whose quantities, values and change times interleave, so that a step moves an item
// past its neighbours under most sorts.
const TWELVE = Array.from({ length: 12 }, (_, i) => item(`Part ${String.fromCharCode(65 + ((i * 5) % 12))}`, {
  qty: 3 + ((i * 7) % 5),
  cost: 10 + ((i * 3) % 4),
  reorder: 4,
  category: ['Tools', 'Paint', ''][i % 3],
  location: `Shelf ${(i * 5) % 4}`,
  acquired: `2024-0${1 + (i % 9)}-1${i % 10}`,
  created: '2025-01-01T00:00:00.000Z',
  updated: `2025-01-${String(10 + i).padStart(2, '0')}T00:00:00.000Z`,
}));

test('under every sort and a filter, repeated clicks on + and − change only the item under the pointer', async () => {
  const { sortItems, SORT_KEYS } = await import(pathToFileURL(join(SOURCES, 'items.mjs')).href);
  const page = await openWith(TWELVE, { settings: { lang: 'en', currency: 'none', sortKey: 'added', sortDir: 'asc' } });
  const stored = async () => new Map((await storedItems(page)).map((i) => [i.id, i]));
  const drawnIds = () => page.$$eval('#rows tr[data-id]', (rows) => rows.map((r) => r.dataset.id));
  const views = [];
  for (const key of SORT_KEYS) for (const dir of ['asc', 'desc']) views.push({ sort: `${key}:${dir}`, stock: '' });
  views.push({ sort: 'qty:asc', stock: 'low' });
  for (const { sort, stock } of views) {
    const label = `${sort}${stock ? ` (${stock} only)` : ''}`;
    await page.mouse.move(2, 2);
    await page.selectOption('#sortSel', sort);
    await page.selectOption('#fStock', stock);
    const before = await stored();
    const shown = await drawnIds();
    const at = Math.min(2, shown.length - 1);
    const target = shown[at];
    const row = `#rows tr:nth-child(${at + 1})`;
    // Every click at the same spot, as a user clicks without moving the mouse.
    const spot = async (act) => {
      const box = await page.locator(`${row} [data-act="${act}"]`).boundingBox();
      return [box.x + box.width / 2, box.y + box.height / 2];
    };
    const [px, py] = await spot('more');
    for (let n = 0; n < 3; n += 1) await page.mouse.click(px, py);
    const [mx, my] = await spot('less');
    for (let n = 0; n < 2; n += 1) await page.mouse.click(mx, my);
    assert.deepEqual(await drawnIds(), shown, `${label}: no row moved while the pointer stayed`);
    const after = await stored();
    for (const [id, was] of before) {
      const now = after.get(id);
      if (id === target) assert.equal(now.qty, was.qty + 1, `${label}: the clicked item took every click`);
      else assert.deepEqual(now, was, `${label}: ${was.name} is untouched`);
    }
    // The pointer gone, the rows take their order (and the filter) again.
    await page.mouse.move(2, 2);
    const items = [...after.values()].filter((i) => stock !== 'low' || i.qty <= i.reorder);
    const [key, dir] = sort.split(':');
    assert.deepEqual(await drawnIds(), sortItems(items, key, dir, 'en-US').map((i) => i.id), `${label}: in order again`);
  }
  assert.deepEqual(page.errors, []);
});

test('after a delete with the mouse the keyboard stays in the list, where Ctrl+Z brings the item back', async () => {
  const page = await openWith(THREE);
  await page.click('#rows tr:nth-child(2) [data-act="delete"]');
  assert.deepEqual(await rowNames(page), ['Tape', 'Pins']);
  assert.equal(await page.evaluate(() => document.activeElement.closest('#list') !== null), true, 'focus is in the list');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Pins', 'on the row that took its place');
  // The toast's Undo is a button in the tab order.
  const undo = page.locator('.toast button', { hasText: 'Undo' });
  assert.equal(await undo.evaluate((b) => b.tabIndex >= 0 && !b.disabled && b.offsetParent !== null), true);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await rowNames(page), ['Tape', 'Glue', 'Pins']);
});

test('low and out-of-stock rows say so in words, and the filter shows just them', async () => {
  const list = [
    item('Plenty', { qty: 20, reorder: 5 }),
    item('Running low', { qty: 5, reorder: 5, unit: 'box', sku: 'RL-1' }),
    item('Gone', { qty: 0 }),
    item('No level', { qty: 1 }),
  ];
  for (const [locale, low, out, label] of [['en-US', 'Low stock', 'Out of stock', 'Stock'], ['ja-JP', '在庫少', '在庫切れ', '在庫']]) {
    const page = await openWith(list, { locale });
    const badges = await page.$$eval('#rows tr', (rows) => rows.map((r) => (r.querySelector('.stock-badge') || { textContent: '' }).textContent));
    assert.deepEqual(badges, ['', low, out, ''], locale);
    assert.match(await page.getAttribute('#rows tr:nth-child(2) .qty-val', 'aria-label'), new RegExp(`5 box, ${low}`));
    assert.equal(await page.textContent('label:has(#fStock) > span'), label);
    await page.selectOption('#fStock', 'low');
    assert.deepEqual(await rowNames(page), ['Running low', 'Gone'], locale);
    await page.fill('#q', 'rl-1');
    // The list follows the search box in the next frame.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
    assert.deepEqual(await rowNames(page), ['Running low'], `${locale}: the code is searched`);
  }
});

test('the currency and the date form follow the language; a chosen currency stays', async () => {
  const list = [item('Drill', { qty: 1, cost: 1234.5, acquired: '2026-12-16' })];
  const page = await openWith(list, { settings: { lang: 'en', currency: 'USD', sortKey: 'name', sortDir: 'asc' } });
  const shown = async () => [await page.textContent('#rows .c-cost'), await page.textContent('#rows .c-date')];
  assert.deepEqual(await shown(), ['$1,234.50', '2026-12-16'], 'settings from before follow the language');
  await page.click('#btnLang');
  assert.deepEqual(await shown(), ['￥1,235', '2026/12/16']);
  await page.click('#rows .name-btn');
  assert.equal(await page.inputValue('#iDate'), '2026/12/16', 'the date field writes the date as the list does');
  await page.fill('#iDate', '2026/1/5');
  await page.click('#btnItemSave');
  assert.equal(await page.textContent('#rows .c-date'), '2026/01/05');
  await page.click('#btnSettings');
  await page.selectOption('#setCurrency', 'EUR');
  await page.click('#dlgSettings [data-close].primary');
  await page.click('#btnLang');
  assert.deepEqual(await shown(), ['€1,234.50', '2026-01-05']);
});

test('items stored before the stock fields open, and stay exactly as stored when saved again', async () => {
  const old = { id: 'o1', name: 'Old ledger item', cost: 2, qty: 3, category: 'Tools', location: '', acquired: '', note: '', created: '2023-01-01T00:00:00.000Z', updated: '2023-01-01T00:00:00.000Z' };
  const page = await openWith([old], { host: {} });
  assert.deepEqual(await rowNames(page), ['Old ledger item']);
  await page.click('#btnAdd');
  await page.fill('#iName', 'New with code');
  await page.fill('#iSku', 'NC-7');
  await page.fill('#iReorder', '2');
  await page.click('#btnItemSave');
  await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'write_data'));
  const saved = await page.evaluate((key) => JSON.parse(JSON.parse(window.__hostLog.filter((c) => c.op === 'write_data').pop().args[0]).ls[key]), ITEMS_KEY);
  assert.equal(JSON.stringify(saved[0]), JSON.stringify(old));
  assert.deepEqual([saved[1].sku, saved[1].reorder, 'unit' in saved[1]], ['NC-7', 2, false]);
});

test('at 420 × 560: one h1, every filter named on screen, one toast at a time no taller than a row', async () => {
  const page = await openWith(THREE, { viewport: { width: 420, height: 560 } });
  assert.equal(await page.locator('h1').count(), 1);
  for (const select of ['#fCat', '#fLoc', '#fStock', '#sortSel']) {
    const label = page.locator(`label:has(${select}) > span`);
    const box = await label.boundingBox();
    assert.ok(box && box.width > 10 && box.height > 5, `${select} has a visible label`);
  }
  for (const act of ['more', 'more', 'less']) await page.click(`#rows tr:nth-child(1) [data-act="${act}"]`);
  await page.click('#rows tr:nth-child(3) [data-act="delete"]');
  const visible = await page.$$eval('.toast', (els) => els.filter((e) => e.offsetParent !== null).map((e) => e.getBoundingClientRect().height));
  const row = await page.$eval('#rows tr[data-id]', (r) => r.getBoundingClientRect().height);
  assert.equal(visible.length, 1);
  assert.ok(visible[0] <= row, `toast ${visible[0]}px, row ${row}px`);
});

test('imported items keep the file\'s order', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'zephrel-order-'));
  const file = join(dir, 'order.csv');
  writeFileSync(file, 'Name,Qty\nZebra tape,1\nAnchor,2\nMitre saw,3\nBolt,4\n');
  const page = await openWith([item('Present')]);
  await page.setInputFiles('#importFile', file);
  await page.click('#btnImportAdd');
  assert.deepEqual(await rowNames(page), ['Present', 'Zebra tape', 'Anchor', 'Mitre saw', 'Bolt']);
});

test('printing prints every row of the current view with its totals, and no controls', async () => {
  const list = Array.from({ length: 400 }, (_, i) => item(`Part ${String(i).padStart(3, '0')}`, { qty: 1, cost: 2, category: i % 2 ? 'Odd' : 'Even' }));
  const page = await openWith(list);
  await page.selectOption('#fCat', 'Odd');
  assert.ok((await page.$$('#rows tr[data-id]')).length < 200, 'the screen draws only some rows');
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('#printArea .print-table tbody tr').count(), 200);
  assert.match(await page.textContent('#printArea .print-table tfoot'), /200.*\$400\.00/s);
  assert.match(await page.textContent('#printArea .print-cats'), /Odd\s*200\s*200\s*\$400\.00/);
  assert.equal(await page.isVisible('#printArea'), true);
  for (const hidden of ['.topbar', '.toolbar', '#list', '#btnAdd']) assert.equal(await page.isVisible(hidden), false, hidden);
  await page.emulateMedia({ media: 'screen' });
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  assert.equal(await page.locator('#printArea *').count(), 0, 'let go after printing');
});

test('totals by category', async () => {
  const page = await openWith([item('A', { qty: 2, cost: 3, category: 'Tools' }), item('B', { qty: 1, cost: 4 }), item('C', { qty: 1.5, cost: 2, category: 'Tools' })]);
  await page.click('#btnByCat');
  const rows = await page.$$eval('#catRows tr', (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
  assert.deepEqual(rows, [['Tools', '2', '3.5', '$9.00'], ['(none)', '1', '1', '$4.00']]);
});

test('a restore asks first, then says what came back and how to go back', async () => {
  const page = await openWith([item('Now')], { host: { pick: 'ok' } });
  await page.click('#btnRestore');
  assert.match(await page.textContent('#dlgRestore'), /before_restore_/);
  await page.click('#dlgRestore [data-close]');
  assert.equal(await page.evaluate(() => window.__hostLog.filter((c) => c.op === 'pick_backup').length), 0, 'cancelled: nothing picked');
  await page.click('#btnRestore');
  await page.click('#btnRestoreGo');
  await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'pick_backup'));
  // The host now loads the page again with the chosen records as its seed.
  const restored = [item('Back then', { updated: '2026-12-14T09:30:00.000Z' })];
  await openAssembled(page, { ls: { [ITEMS_KEY]: JSON.stringify(restored) } });
  const notice = page.locator('[data-notice="restored"]');
  assert.match(await notice.textContent(), /Restored from a backup whose last change was on .*2026.*before_restore_\d{8}_….json/s);
  await notice.getByRole('button', { name: 'Restore a backup…' }).click();
  assert.equal(await page.isVisible('#dlgRestore'), true, 'the way back starts from the same confirmation');
  // A later start says nothing more.
  await page.reload();
  assert.equal(await page.locator('[data-notice="restored"]').count(), 0);
});

test('failed calls of the host are told in plain words in both languages, the system text as detail', async () => {
  const cases = [
    ['en-US', 'The file could not be saved. That file is read-only.', 'Details: read-only target'],
    ['ja-JP', 'ファイルを保存できませんでした。そのファイルは読み取り専用です。', '詳細：read-only target'],
  ];
  for (const [locale, text, detail] of cases) {
    const page = await openWith([item('x')], { host: { save: 'reject' }, locale });
    await page.click('#btnData');
    await page.click('[data-action="export-csv"]');
    const toast = page.locator('.toast.error');
    await toast.waitFor();
    assert.equal(await toast.locator('.toast-detail').textContent(), detail, locale);
    assert.equal((await toast.textContent()).replace(detail, ''), text, locale);
  }
});
