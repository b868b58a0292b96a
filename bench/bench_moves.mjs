// What a busy year of stock movements (200 a day, 73,000) costs a save: the record's size and the
// time from a click on ＋ until the record reaches the host, in headless Chromium with a stand-in
// host, against the same items without movements. Run from tests/page's packages:
//   node bench/bench_moves.mjs [items ...]        (after `node resources/build.mjs build/src/app`)
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, newPage, openAssembled, SOURCES } from '../tests/page/harness.mjs';

const mv = await import(pathToFileURL(join(SOURCES, 'movements.mjs')).href);
const { finish } = await import(pathToFileURL(join(SOURCES, 'work.mjs')).href);
const ITEMS_KEY = 'korvena-zaiko-v1';
const MOVES_KEY = 'korvena-zaiko-moves-v1';
const CLOSED_KEY = 'korvena-zaiko-moves-v1-closed';
const HEAD_KEY = 'korvena-zaiko-moves-v1-head';
const ROUNDS = 25;

function itemsOf(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: `i${i}`, name: `Item ${i} ボールペン`, cost: 120 + (i % 50), qty: 10 + (i % 40), category: `Cat ${i % 12}`,
    location: `Shelf ${i % 9}`, acquired: '2025-01-02', note: '', sku: `SKU-${i}`, unit: 'pcs',
    created: '2025-01-01T00:00:00.000Z', updated: '2025-01-01T00:00:00.000Z',
  }));
}

function year(items) {
  const log = new mv.MovementLog();
  const start = new Date(2025, 0, 1, 8).getTime();
  const moves = items.map((it, i) => ({ at: start + i * 1000, kind: 'open', item: it.id, name: it.name, qty: it.qty, after: it.qty }));
  const qty = items.map((it) => it.qty);
  let s = 1;
  const r = () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 2 ** 32; };
  for (let d = 0; d < 365; d += 1) {
    for (let k = 0; k < 200; k += 1) {
      const i = Math.floor(r() * items.length);
      const out = r() < 0.5 && qty[i] > 0;
      const q = out ? -1 - Math.floor(r() * Math.min(3, qty[i] - 1)) : 1 + Math.floor(r() * 12);
      qty[i] += q;
      moves.push({ at: start + d * 86400000 + k * 216000, kind: out ? 'out' : 'in', item: items[i].id, name: items[i].name,
        qty: q, after: qty[i], note: r() < 0.1 ? `INV-${d}-${k}` : '', person: ['', 'Aiko', 'Ben'][k % 3] });
    }
  }
  log.add(moves);
  return log;
}

async function open(browser, ls) {
  const page = await newPage(browser, { host: {} });
  await openAssembled(page, { ls });
  await page.waitForTimeout(500);
  return page;
}

// One save: a click on ＋ until the host has answered the record it brought.
function saveOnce(page) {
  return page.evaluate(async () => {
    await window.zephrelBridge.flush();
    const before = window.__hostLog.length;
    const t0 = performance.now();
    document.querySelector(`#rows tr:nth-child(${1 + (window.__round = (window.__round || 0) + 1) % 5}) [data-act="more"]`).click();
    await window.zephrelBridge.flush();
    const ms = performance.now() - t0;
    const write = window.__hostLog.slice(before).find((e) => e.op === 'write_data');
    return { ms, size: write ? new TextEncoder().encode(write.args[0]).length : 0 };
  });
}

// The pages' saves in turns, so that a change of the machine's load falls on all alike.
async function measure(pages) {
  const times = pages.map(() => []);
  const sizes = pages.map(() => 0);
  for (let i = 0; i < ROUNDS; i += 1) {
    for (let p = 0; p < pages.length; p += 1) {
      const r = await saveOnce(pages[p]);
      times[p].push(r.ms);
      sizes[p] = r.size;
    }
  }
  return times.map((list, p) => {
    list.sort((a, b) => a - b);
    return { median: list[Math.floor(list.length / 2)], size: sizes[p] };
  });
}

const browser = await launch();
console.log(`load: ${execFileSync('uptime', { encoding: 'utf8' }).trim()}`);
console.log(`items    movements  record bytes   save ms (median of ${ROUNDS}, taken in turns)`);
for (const n of (process.argv.slice(2).length ? process.argv.slice(2).map(Number) : [500, 2000, 10000])) {
  const items = itemsOf(n);
  const log = year(items);
  // Stored as the page stores it: the closed blocks and the head in entries of their own.
  const { open: openText, closed, head } = log.parts();
  const pages = [
    await open(browser, { [ITEMS_KEY]: JSON.stringify(items) }),
    await open(browser, { [ITEMS_KEY]: JSON.stringify(items), [MOVES_KEY]: openText, [CLOSED_KEY]: finish(closed.steps(false)), [HEAD_KEY]: finish(head.steps(false)) }),
  ];
  const [plain, busy] = await measure(pages);
  for (const page of pages) await page.context().close();
  for (const [label, r] of [['0', plain], [String(log.size), busy]]) {
    console.log(`${String(n).padStart(6)} ${label.padStart(10)} ${String(r.size).padStart(13)} ${r.median.toFixed(1).padStart(12)}`);
  }
  console.log(`        ratio ${(busy.size / plain.size).toFixed(2)}x bytes, ${(busy.median / plain.median).toFixed(2)}x time`);
}
console.log(`load: ${execFileSync('uptime', { encoding: 'utf8' }).trim()}`);
await browser.close();
