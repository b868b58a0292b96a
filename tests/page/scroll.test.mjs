// Scrolling 100,000 rows whose heights differ (a note adds a line): the End, Home and Page keys and
// the scroll bar land where asked, and the list stays there once the real heights are measured.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, newPage, openAssembled, ITEMS_KEY, SETTINGS_KEY, SOURCES } from './harness.mjs';

const { normalizeItem } = await import(pathToFileURL(join(SOURCES, 'items.mjs')).href);

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const N = 100000;

// The second half carries two-line notes and longer places: rows there are taller than the ones
// the list starts with, and a table laid out by the rows it holds would widen its columns there.
function ledger() {
  return Array.from({ length: N }, (_, i) => normalizeItem({
    id: `r${i}`,
    name: `Part ${i}`,
    qty: 1 + (i % 9),
    cost: i >= N / 2 ? 123456.75 : 2,
    location: i >= N / 2 ? `Warehouse building ${i % 97} north` : 'A',
    note: i >= N / 2 ? `batch ${i}\nsecond line` : '',
    created: '2025-03-01T09:00:00.000Z',
    updated: '2025-03-01T09:00:00.000Z',
  }, '2025-03-01T09:00:00.000Z'));
}

// The rows (their index in the list, 0-based) whose tops are inside the window below the header.
const rowsInView = (page) => page.evaluate(() => {
  const headBottom = document.querySelector('#list thead').getBoundingClientRect().bottom;
  const seen = [];
  for (const tr of document.querySelectorAll('#rows tr[data-id]')) {
    const r = tr.getBoundingClientRect();
    if (r.bottom > Math.max(0, headBottom) && r.top < window.innerHeight) seen.push(Number(tr.getAttribute('aria-rowindex')) - 2);
  }
  return seen;
});

// Where each drawn row stands against the window: { at (index in the list), top, bottom } with the
// header row's bottom and the window's height.
const placeOf = (page) => page.evaluate(() => ({
  head: document.querySelector('#list thead').getBoundingClientRect().bottom,
  height: window.innerHeight,
  rows: [...document.querySelectorAll('#rows tr[data-id]')].map((tr) => {
    const r = tr.getBoundingClientRect();
    return { at: Number(tr.getAttribute('aria-rowindex')) - 2, top: r.top, bottom: r.bottom };
  }),
  columns: [...document.querySelectorAll('#list thead th')].map((th) => th.getBoundingClientRect().width),
}));

// Row `at` is drawn, whole, between the header and the window's bottom edge.
function assertWhole(place, at, label) {
  const row = place.rows.find((r) => r.at === at);
  assert.ok(row, `${label}: row ${at} is drawn`);
  assert.ok(row.top >= place.head - 0.5 && row.bottom <= place.height + 0.5,
    `${label}: row ${at} whole below the header (${row.top}..${row.bottom}, header ends at ${place.head}, window ${place.height})`);
}

// What is in view now, and again after the page has had time to measure and draw again: the same
// rows at the same places (nothing corrects itself late), with the columns as wide as at start.
let startColumns = null;
async function staysAt(page, label, check) {
  check(await rowsInView(page), `${label}, at once`);
  const now = await placeOf(page);
  await page.waitForTimeout(1200);
  check(await rowsInView(page), `${label}, a moment later`);
  const later = await placeOf(page);
  const first = later.rows.find((r) => r.bottom > later.head);
  const was = now.rows.find((r) => r.at === first.at);
  assert.ok(was && Math.abs(was.top - first.top) < 1, `${label}: row ${first.at} stays at ${was && was.top} (${first.top})`);
  assert.deepEqual(later.columns.map(Math.round), startColumns.map(Math.round), `${label}: the columns keep their widths`);
}

test('100,000 rows of mixed heights: keys and the scroll bar land where asked and stay there', async () => {
  const settings = { lang: 'en', currency: 'none', sortKey: 'added', sortDir: 'asc' };
  const page = await newPage(browser, { host: {}, viewport: { width: 1180, height: 860 } });
  await openAssembled(page, { ls: { [ITEMS_KEY]: JSON.stringify(ledger()), [SETTINGS_KEY]: JSON.stringify(settings) } });
  // WebKitGTK keeps no scroll anchor when content above the window changes height; Chromium
  // does unless told not to. The list must hold its place by itself.
  await page.addStyleTag({ content: '* { overflow-anchor: none !important; }' });
  startColumns = (await placeOf(page)).columns;
  const focusedAt = () => page.evaluate(() => Number(document.activeElement.closest('tr').getAttribute('aria-rowindex')) - 2);

  // The keyboard on the page itself: its top and its end.
  await page.keyboard.press('End');
  await staysAt(page, 'End on the page', (rows, label) => assert.ok(rows.includes(N - 1), `${label}: the last row shows (${rows[0]}…${rows.at(-1)})`));
  assertWhole(await placeOf(page), N - 1, 'End on the page');
  assert.ok(await page.evaluate(() => Math.abs(window.scrollY + window.innerHeight - document.documentElement.scrollHeight) < 1), 'End on the page reaches its end');
  await page.keyboard.press('Home');
  await staysAt(page, 'Home on the page', (rows, label) => assert.ok(rows.includes(0), `${label}: the first row shows (${rows[0]}…${rows.at(-1)})`));
  assert.equal(await page.evaluate(() => window.scrollY), 0, 'Home on the page reaches its top');

  // The keyboard on a row.
  await page.focus('#rows tr[aria-rowindex="2"] .name-btn');
  await page.keyboard.press('End');
  await staysAt(page, 'End', (rows, label) => assert.ok(rows.includes(N - 1), `${label}: the last row shows (${rows[0]}…${rows.at(-1)})`));
  assertWhole(await placeOf(page), N - 1, 'End');
  await page.keyboard.press('Home');
  await staysAt(page, 'Home after End', (rows, label) => assert.ok(rows.includes(0), `${label}: the first row shows (${rows[0]}…${rows.at(-1)})`));
  assertWhole(await placeOf(page), 0, 'Home after End');
  assert.equal(await focusedAt(), 0, 'Home after End: the first row has the keyboard');

  // Page Down goes past the rows in view, by no more than a window of the shortest rows.
  const page1 = await placeOf(page);
  const lastWhole = Math.max(...page1.rows.filter((r) => r.top >= page1.head && r.bottom <= page1.height).map((r) => r.at));
  const perWindow = Math.ceil(page1.height / Math.min(...page1.rows.map((r) => r.bottom - r.top)));
  await page.keyboard.press('PageDown');
  const focused = await focusedAt();
  assert.ok(focused > lastWhole && focused <= lastWhole + perWindow, `Page Down moves a page, past row ${lastWhole} (to ${focused})`);
  assertWhole(await placeOf(page), focused, 'Page Down');
  await staysAt(page, 'Page Down', (rows, label) => assert.ok(rows.includes(focused), `${label}: row ${focused} shows (${rows[0]}…${rows.at(-1)})`));
  await page.keyboard.press('End');
  await page.keyboard.press('PageUp');
  const up = await page.evaluate(() => Number(document.activeElement.closest('tr').getAttribute('aria-rowindex')) - 2);
  assert.ok(up < N - 5 && up > N - 40, `Page Up from the end moves a page (to ${up})`);
  await staysAt(page, 'Page Up', (rows, label) => assert.ok(rows.includes(up), `${label}: row ${up} shows (${rows[0]}…${rows.at(-1)})`));

  // The scroll bar dragged to 3/4 of the way: rows about 3/4 down the list, where they stay.
  for (const at of [0.75, 0.5, 0.25]) {
    await page.evaluate((f) => window.scrollTo(0, f * (document.documentElement.scrollHeight - window.innerHeight)), at);
    await page.waitForTimeout(100);
    const first = (await rowsInView(page))[0];
    assert.ok(Math.abs(first - at * N) < N * 0.1, `scroll bar at ${at}: rows near ${at * N} (${first})`);
    await staysAt(page, `scroll bar at ${at}`, (rows, label) => assert.ok(Math.abs(rows[0] - first) <= 1, `${label}: still at ${first} (${rows[0]})`));
  }
  await page.close();
});
