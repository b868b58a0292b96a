// The page with 100,000 items in Chromium, assembled as the host assembles it: what it shows after
// a search, a sort, a filter, an edit and a delete is what the plain computation of items.mjs
// gives; only the rows in view are drawn, yet the keyboard and screen readers reach every row.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, newPage, openAssembled, ITEMS_KEY, SETTINGS_KEY, SOURCES } from './harness.mjs';

const { filterItems, sortItems, normalizeItem, NONE } = await import(pathToFileURL(join(SOURCES, 'items.mjs')).href);

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const N = 100000;
const LOCALE = 'en-US';

function ledger(n) {
  const words = ['Drill', 'saw', 'ノート', 'のーと', 'ＡＢＣ', 'ネジ', 'Glue "strong"', '<b>tag</b>', 'item 2', 'item 10'];
  const cats = ['', 'Tools', '文具', 'Paint', 'ペン'];
  return Array.from({ length: n }, (_, i) => normalizeItem({
    id: `s${i}`,
    name: `${words[(i * 7) % words.length]} ${(i * 7919) % 10007}`,
    qty: (i * 13) % 41,
    cost: ((i * 31) % 997) / 4,
    category: cats[(i * 11) % cats.length],
    location: i % 9 ? `Shelf ${(i * 3) % 250}` : '',
    acquired: i % 5 ? `20${10 + (i % 15)}-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}` : '',
    note: i % 6 ? '' : `メモ ${i}\nsecond line`,
    created: '2025-03-01T09:00:00.000Z',
    updated: `2025-03-${String(1 + (i % 28)).padStart(2, '0')}T09:${String(i % 60).padStart(2, '0')}:00.000Z`,
  }, '2025-03-01T09:00:00.000Z'));
}

const drawnIds = (page) => page.$$eval('#rows tr[data-id]', (rows) => rows.map((r) => [r.dataset.id, Number(r.getAttribute('aria-rowindex'))]));

// The drawn rows are a run of the reference list at their aria-rowindex (header row is 1).
async function checkDrawn(page, want, label) {
  const drawn = await drawnIds(page);
  assert.ok(drawn.length > 0 && drawn.length < 120, `${label}: ${drawn.length} rows drawn`);
  for (const [id, rowIndex] of drawn) assert.equal(id, want[rowIndex - 2].id, `${label}: row ${rowIndex}`);
  assert.equal(await page.getAttribute('#list', 'aria-rowcount'), String(want.length + 1 + (await page.isVisible('#tfoot tr') ? 1 : 0)), `${label}: row count`);
}

// A choice in a select, as the user makes it (the sort select shows in the narrow layout only).
async function choose(page, selector, value) {
  await page.$eval(selector, (el, v) => {
    el.value = v;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
  assert.equal(await page.inputValue(selector), value, `${selector} offers ${value}`);
}

test('100,000 items: search, sort by every column, filter, edit and delete show what the plain computation gives', async () => {
  let items = ledger(N);
  const settings = { lang: 'en', currency: 'none', sortKey: 'updated', sortDir: 'desc' };
  const page = await newPage(browser, { host: {}, viewport: { width: 1180, height: 860 } });
  await openAssembled(page, { ls: { [ITEMS_KEY]: JSON.stringify(items), [SETTINGS_KEY]: JSON.stringify(settings) } });
  assert.equal(await page.textContent('#sCount'), '100,000');
  await checkDrawn(page, sortItems(items, 'updated', 'desc', LOCALE), 'at start');

  for (const key of ['name', 'category', 'location', 'qty', 'cost', 'value', 'acquired', 'updated']) {
    for (const dir of ['asc', 'desc']) {
      await choose(page, '#sortSel', `${key}:${dir}`);
      await checkDrawn(page, sortItems(items, key, dir, LOCALE), `sort ${key} ${dir}`);
    }
  }
  // The end of the list, reached by scrolling: the spacers add up.
  await choose(page, '#sortSel', 'cost:asc');
  const byCost = sortItems(items, 'cost', 'asc', LOCALE);
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await page.waitForTimeout(300);
  const tail = await drawnIds(page);
  assert.equal(tail[tail.length - 1][1], N + 1, 'the last row is drawn at the bottom');
  await checkDrawn(page, byCost, 'scrolled to the end');
  await page.evaluate(() => window.scrollTo(0, 0));

  for (const [query, category, location] of [['のーと 1', '', ''], ['abc', 'Tools', ''], ['', NONE, ''], ['', '文具', 'Shelf 3'], ['"strong"', '', NONE], ['zzz', '', '']]) {
    await page.fill('#q', query);
    await choose(page, '#fCat', category);
    await choose(page, '#fLoc', location);
    const want = sortItems(filterItems(items, { query, category, location }), 'cost', 'asc', LOCALE);
    assert.match(await page.textContent('#filterText'), new RegExp(`\\b${want.length.toLocaleString('en-US')} of 100,000`), `${query}/${category}/${location}`);
    if (want.length > 0) await checkDrawn(page, want, `search "${query}" in ${category}/${location}`);
    else assert.equal(await page.isVisible('#empty'), true);
  }
  await page.click('#btnClearFilters');

  // A quantity step on the first row, then a delete: the saved record holds the whole list.
  const first = byCost[0];
  await page.click(`#rows tr[data-id="${first.id}"] [data-act="more"]`);
  await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'write_data'));
  items = items.map((i) => (i.id === first.id ? { ...i, qty: i.qty + 1 } : i));
  await page.click(`#rows tr[data-id="${byCost[1].id}"] [data-act="delete"]`);
  items = items.filter((i) => i.id !== byCost[1].id);
  assert.equal(await page.textContent('#sCount'), '99,999');
  // Every change so far sent and answered.
  await page.evaluate(() => window.zephrelBridge.flush());
  const saved = await page.evaluate(([key, stepped, gone]) => {
    const calls = window.__hostLog.filter((c) => c.op === 'write_data');
    const list = JSON.parse(JSON.parse(calls[calls.length - 1].args[0]).ls[key]);
    return { ids: list.map((i) => i.id), qty: list.find((i) => i.id === stepped).qty, gone: list.some((i) => i.id === gone) };
  }, [ITEMS_KEY, first.id, byCost[1].id]);
  assert.deepEqual(saved.ids, items.map((i) => i.id), 'the whole list, in its order');
  assert.equal(saved.qty, first.qty + 1);
  assert.equal(saved.gone, false);
  await checkDrawn(page, sortItems(items, 'cost', 'asc', LOCALE), 'after the edits');
  assert.equal(await page.textContent(`#rows tr[data-id="${first.id}"] .qty-val`), String(first.qty + 1));
  assert.deepEqual(page.errors, []);
});

test('100,000 items: the arrow keys move between rows, and the focused row stays while scrolled away', async () => {
  const items = ledger(N);
  const settings = { lang: 'en', currency: 'none', sortKey: 'qty', sortDir: 'desc' };
  const page = await newPage(browser, { host: {}, viewport: { width: 420, height: 560 } });
  await openAssembled(page, { ls: { [ITEMS_KEY]: JSON.stringify(items), [SETTINGS_KEY]: JSON.stringify(settings) } });
  const want = sortItems(items, 'qty', 'desc', LOCALE);
  // The filters' values follow once the index is whole, with no action of the user's.
  await page.waitForFunction(() => [...document.querySelectorAll('#fCat option')].some((o) => o.value === 'Tools'), null, { timeout: 60000 });
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    const row = el && el.closest('#rows tr[data-id]');
    return row ? [row.dataset.id, el.dataset.act] : null;
  });
  await page.focus(`#rows tr[data-id="${want[0].id}"] [data-act="more"]`);
  for (let i = 0; i < 30; i += 1) await page.keyboard.press('ArrowDown');
  assert.deepEqual(await focused(), [want[30].id, 'more'], 'thirty rows down, on the same control');
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await focused(), [want[29].id, 'more']);
  await page.keyboard.press('End');
  assert.deepEqual(await focused(), [want[N - 1].id, 'more'], 'End goes to the last row');
  await page.keyboard.press('Home');
  assert.deepEqual(await focused(), [want[0].id, 'more']);

  // Scrolled far away and back, the focus is where it was; a step there keeps it there too.
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight / 2));
  await page.waitForTimeout(300);
  assert.deepEqual(await focused(), [want[0].id, 'more']);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.waitForTimeout(300);
  await page.keyboard.press('Enter');
  assert.deepEqual(await focused(), [want[0].id, 'more'], 'after a step');
  assert.equal(await page.textContent(`#rows tr[data-id="${want[0].id}"] .qty-val`), String(want[0].qty + 1));
  // In the narrow layout every drawn row still says where it stands.
  const indexes = await page.$$eval('#rows tr[data-id]', (rows) => rows.map((r) => r.getAttribute('aria-rowindex')));
  assert.ok(indexes.every((x) => Number(x) >= 2));
  assert.deepEqual(page.errors, []);
});

test('100,000 items: a sort change writes nothing by itself; it goes out with the next save and on leaving', async () => {
  const items = ledger(N);
  const settings = { lang: 'en', currency: 'none', sortKey: 'added', sortDir: 'asc' };
  const page = await newPage(browser, { host: {}, viewport: { width: 1180, height: 860 } });
  await openAssembled(page, { ls: { [ITEMS_KEY]: JSON.stringify(items), [SETTINGS_KEY]: JSON.stringify(settings) } });
  const writes = () => page.evaluate(() => window.__hostLog.filter((c) => c.op === 'write_data').map((c) => c.args[0]));
  const settingsIn = (text) => JSON.parse(JSON.parse(text).ls[SETTINGS_KEY]);
  for (const sort of ['qty:desc', 'name:asc', 'updated:desc']) await choose(page, '#sortSel', sort);
  await page.waitForTimeout(2000);
  assert.equal((await writes()).length, 0, 'no write for a sort change');

  const top = sortItems(items, 'updated', 'desc', LOCALE)[0];
  await page.click(`#rows tr[data-id="${top.id}"] [data-act="more"]`);
  await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'write_data'));
  await page.evaluate(() => window.zephrelBridge.flush());
  let sent = await writes();
  assert.equal(sent.length, 1, 'one write for the step, with the sort in it');
  assert.deepEqual([settingsIn(sent[0]).sortKey, settingsIn(sent[0]).sortDir], ['updated', 'desc']);
  assert.equal(JSON.parse(JSON.parse(sent[0]).ls[ITEMS_KEY]).find((i) => i.id === top.id).qty, top.qty + 1);

  await choose(page, '#sortSel', 'cost:asc');
  await page.waitForTimeout(1000);
  assert.equal((await writes()).length, 1, 'still nothing for the sort alone');
  await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
  sent = await writes();
  // On a machine so busy that the quiet pause ran out meanwhile, that pause may have sent it first.
  assert.ok(sent.length >= 2, 'leaving sends it');
  const last = sent[sent.length - 1];
  assert.deepEqual([settingsIn(last).sortKey, settingsIn(last).sortDir], ['cost', 'asc']);
  assert.equal(JSON.parse(JSON.parse(last).ls[ITEMS_KEY]).length, N);
  assert.deepEqual(page.errors, []);
});
