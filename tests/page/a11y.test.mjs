// Every view of the page checked by axe-core (an independent accessibility checker) in Chromium:
// the list, an item's detail, the stock history, stock-take, "To order", reports, the settings
// and the other dialogs, in Japanese and English, at the usual window size and the smallest.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, newPage, openAssembled, item, ITEMS_KEY, SETTINGS_KEY, SOURCES } from './harness.mjs';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const mv = await import(pathToFileURL(join(SOURCES, 'movements.mjs')).href);

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// A shop's few items: units that differ, suppliers, items to order, a history with a move.
const ITEMS = [
  item('Flour', { qty: 6, unit: 'kg', category: 'Food', location: 'Shelf A', cost: 2, price: 3.5, reorder: 8, supplier: 'Mori Foods', contact: '03-1234-5678', sku: 'F-1' }),
  item('Eggs', { qty: 30, unit: 'pcs', category: 'Food', location: 'Fridge', cost: 0.5, reorder: 12 }),
  item('ボールペン 黒', { qty: 2, unit: '本', category: '文具', location: '棚1', cost: 120, price: 150, reorder: 5, supplier: '山田商店' }),
  item('Tape', { qty: 0, category: 'Office', location: 'Shelf A', cost: 3 }),
];

function history() {
  const at = (d, h) => new Date(2025, 2, d, h, 30).getTime();
  const log = new mv.MovementLog();
  log.add([
    { at: at(1, 9), kind: 'open', item: 't-Flour', name: 'Flour', qty: 10, after: 10 },
    { at: at(2, 10), kind: 'out', item: 't-Flour', name: 'Flour', qty: -4, after: 6, person: 'Aiko', note: 'INV-7' },
    { at: at(3, 11), kind: 'move', item: 't-Tape', name: 'Tape', qty: 0, after: 0, from: 'Shop', to: 'Shelf A', person: '佐藤' },
  ]);
  return log.text();
}

// [view, how to open it from the list]; each is closed with Escape after its check.
const VIEWS = [
  ['list', async () => {}],
  ['list, filtered', async (page) => { await page.selectOption('#fCat', 'Food'); }],
  ['data menu', async (page) => { await page.click('#btnData'); }],
  ['item detail', async (page) => { await page.click('#rows tr:nth-child(1) .name-btn'); }],
  ['new item', async (page) => { await page.click('#btnAdd'); }],
  ['stock history', async (page) => { await page.click('#btnHistory'); await page.click('#btnHistClose'); }],
  ['stock-take', async (page) => {
    await page.click('#btnCount');
    await page.fill('#countRows tr:nth-child(1) input', '5');
  }],
  ['to order', async (page) => { await page.click('#btnOrder'); }],
  ['reports', async (page) => { await page.click('#btnReports'); }],
  ['totals by category', async (page) => { await page.click('#btnByCat'); }],
  ['settings', async (page) => { await page.click('#btnSettings'); }],
  ['delete all, asked', async (page) => { await page.click('#btnSettings'); await page.click('#btnClearAll'); }],
  ['help', async (page) => { await page.click('#btnHelp'); }],
];

const SIZES = [{ width: 1180, height: 860 }, { width: 420, height: 560 }];

async function violations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id} (${v.impact}): ${v.help} at ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  return found;
}

for (const lang of ['ja', 'en']) {
  for (const size of SIZES) {
    test(`axe-core finds nothing in any view, ${lang} at ${size.width}×${size.height}`, async () => {
      const page = await newPage(browser, { host: {}, viewport: size, locale: lang === 'ja' ? 'ja-JP' : 'en-US' });
      const settings = JSON.stringify({ lang, currency: 'auto', sortKey: 'added', sortDir: 'asc' });
      await openAssembled(page, { ls: { [SETTINGS_KEY]: settings, [ITEMS_KEY]: JSON.stringify(ITEMS), 'korvena-zaiko-moves-v1': history() } });
      const found = [];
      for (const [view, open] of VIEWS) {
        await open(page);
        for (const v of await violations(page)) found.push(`${view}: ${v}`);
        // Back to the list: each view's dialogs and menus closed, the filters cleared.
        for (let i = 0; i < 3 && (await page.evaluate(() => !!document.querySelector('dialog[open], [role="menu"]:not([hidden])'))); i += 1) {
          await page.keyboard.press('Escape');
        }
        if (await page.isVisible('#btnClearFilters')) await page.click('#btnClearFilters');
      }
      assert.deepEqual(found, []);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
}
