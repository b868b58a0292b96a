// A text of any length in an item (a pasted document: megabytes, with or without spaces and line
// breaks) shows in its row as a bounded prefix; the item and its form keep the whole text.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, newPage, openAssembled, ITEMS_KEY, SETTINGS_KEY } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const BIG = 3_000_000;
const SHOWN = 201;  // the prefix and its ellipsis

test('megabyte names, notes, categories and places show as a prefix in the row and whole in the form', async () => {
  const stamp = '2025-03-01T09:00:00.000Z';
  const base = { qty: 1, cost: 2, created: stamp, updated: stamp };
  const items = [
    { ...base, id: 'name', name: `N${'x'.repeat(BIG)}`, note: '' },
    { ...base, id: 'note', name: 'Long note', note: `\n\n${'word '.repeat(BIG / 5)}\nsecond line` },
    { ...base, id: 'lines', name: 'Many lines', note: `${'\n'.repeat(BIG)}last` },
    { ...base, id: 'cat', name: 'Long category', category: `C${'é'.repeat(BIG)}`, location: `L${'😀'.repeat(BIG / 2)}` },
    { ...base, id: 'short', name: 'Short', note: 'fine', category: 'Tools', location: 'Shelf' },
  ];
  const page = await newPage(browser, { host: {}, viewport: { width: 1180, height: 860 } });
  await openAssembled(page, { ls: { [ITEMS_KEY]: JSON.stringify(items), [SETTINGS_KEY]: JSON.stringify({ lang: 'en', sortKey: 'added', sortDir: 'asc' }) } });

  const rows = await page.$$eval('#rows tr[data-id]', (trs) => trs.map((tr) => ({
    id: tr.dataset.id,
    texts: [...tr.querySelectorAll('*')].filter((el) => el.children.length === 0).map((el) => el.textContent),
    attributes: [...tr.querySelectorAll('*')].flatMap((el) => ['title', 'aria-label'].map((a) => el.getAttribute(a) || '')),
  })));
  assert.deepEqual(rows.map((r) => r.id), items.map((i) => i.id));
  for (const row of rows) {
    for (const text of row.texts) assert.ok(text.length <= SHOWN, `${row.id}: a row text of ${text.length} characters`);
    for (const text of row.attributes) assert.ok(text.length <= 2 * SHOWN, `${row.id}: a label of ${text.length} characters`);
    assert.ok(row.texts.every((text) => !/[\ud800-\udbff]$|^[\udc00-\udfff]/.test(text.replace(/…$/, ''))), `${row.id}: no half characters`);
  }
  const noteShown = rows.find((r) => r.id === 'note').texts;
  assert.ok(noteShown.some((text) => text.startsWith('word word') && text.endsWith('…')), 'the first line with text, cut');
  assert.ok(rows.find((r) => r.id === 'lines').texts.includes('last'), 'blank lines are passed over');
  assert.ok(rows.find((r) => r.id === 'short').texts.includes('fine'), 'a short note shows whole');
  for (const select of ['#fCat', '#fLoc']) {
    const options = await page.$$eval(`${select} option`, (os) => os.map((o) => [o.value.length, o.textContent.length]));
    assert.ok(options.some(([value]) => value > BIG), `${select}: the long value is offered whole`);
    assert.ok(options.every(([, text]) => text <= SHOWN), `${select}: option texts are prefixes`);
  }

  await page.click('#rows tr[data-id="name"] .name-btn');
  assert.equal((await page.inputValue('#iName')).length, BIG + 1, 'the form holds the whole name');
  await page.keyboard.press('Escape');
  await page.click('#rows tr[data-id="note"] .name-btn');
  assert.equal(await page.inputValue('#iNote'), items[1].note, 'and the whole note');
  await page.close();
});
