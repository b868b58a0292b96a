// The page's list actions at 100,000 items in node, on the page's own modules (no DOM): what the
// index does for a search keystroke, clearing it, a filter change, a + on a row and a sort, each
// the median of some rounds. The items are shaped like bench/ledgers.py's.
//   node bench/bench_index.mjs [items] [rounds]
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const SOURCES = join(dirname(fileURLToPath(import.meta.url)), '../resources/page/js');
const load = (name) => import(pathToFileURL(join(SOURCES, name)).href);
const { normalizeList } = await load('items.mjs');
const { ViewIndex } = await load('view-index.mjs');
const { applyChange } = await load('ledger.mjs');
const { finish } = await load('work.mjs');

const N = Number(process.argv[2] || 100000);
const ROUNDS = Number(process.argv[3] || 9);

const WORDS = ['ボールペン', 'ノート', '消しゴム', '定規', 'ホチキス', 'クリップ', '封筒', '付箋', 'Pencil', 'Marker',
  'Stapler', 'Binder', '黒', '赤', '青', 'A4', 'B5', '詰め替え', 'Kabel "lang"', 'Tür/Schloss'];
const CATEGORIES = ['文具', '事務用品', 'Tools', '消耗品', ''];
const PLACES = ['倉庫A', '倉庫B', '店頭', 'Shelf 3', '事務所', ''];
const NOTES = ['', '', 'line one\nline two', '"fragile"', '要冷蔵 <注意>', 'tab\there'];

function ledger(n) {
  let s = 20251216;
  const rnd = (m) => {
    // mulberry32
    s = (s + 0x6d2b79f5) | 0;
    let x = Math.imul(s ^ (s >>> 15), 1 | s);
    x = (x + Math.imul(x ^ (x >>> 7), 61 | x)) ^ x;
    return ((x ^ (x >>> 14)) >>> 0) % m;
  };
  const pick = (list) => list[rnd(list.length)];
  const items = [];
  for (let i = 0; i < n; i += 1) {
    const words = [];
    for (let k = 1 + rnd(3); k > 0; k -= 1) words.push(pick(WORDS));
    const stamp = `2025-${String(1 + rnd(12)).padStart(2, '0')}-${String(1 + rnd(28)).padStart(2, '0')}T0${rnd(10)}:1${rnd(10)}:00.000Z`;
    items.push({
      id: `i${i.toString(16)}`, name: words.join(' '), cost: rnd(3) ? rnd(100000) / 100 : rnd(5000), qty: rnd(500),
      category: pick(CATEGORIES), location: pick(PLACES), acquired: rnd(2) ? stamp.slice(0, 10) : '', note: pick(NOTES),
      created: stamp, updated: stamp,
    });
  }
  return normalizeList(items).items;
}

function median(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  return s[s.length >> 1];
}

const times = {};
function time(name, fn) {
  const t0 = performance.now();
  const out = fn();
  (times[name] ||= []).push(performance.now() - t0);
  return out;
}

const items = ledger(N);
const index = new ViewIndex('en-US');
let t0 = performance.now();
index.reset(items);
const resetMs = performance.now() - t0;
t0 = performance.now();
finish(index.jobs('added'));
const jobsMs = performance.now() - t0;
const all = { query: '', category: '', location: '', stock: '' };
const firstCat = index.distinct('category').values[0];
let sortDir = 'asc';
for (let r = 0; r < ROUNDS; r += 1) {
  time('search keystroke "a"', () => index.query({ ...all, query: 'a' }, 'added', 'asc'));
  time('search second letter "ab"', () => index.query({ ...all, query: 'ab' }, 'added', 'asc'));
  time('search clear', () => index.query(all, 'added', 'asc'));
  time('filter change', () => index.query({ ...all, category: firstCat }, 'added', 'asc'));
  time('filter back to all', () => index.query(all, 'added', 'asc'));
  const item = index.entries[r].item;
  time('+ on a row (unfiltered)', () => {
    applyChange(index, { type: 'replace', item: { ...item, qty: item.qty + 1, updated: new Date().toISOString() } });
    return index.query(all, 'added', 'asc');
  });
  time('sort by name (made once, then kept)', () => index.query(all, 'name', sortDir));
  sortDir = sortDir === 'asc' ? 'desc' : 'asc';
  time('first search letter after a +', () => {
    const it = index.entries[r + 100].item;
    applyChange(index, { type: 'replace', item: { ...it, qty: it.qty + 1 } });
    return index.query({ ...all, query: 'e' }, 'added', 'asc');
  });
  time('filter change after a +', () => {
    const it = index.entries[r + 200].item;
    applyChange(index, { type: 'replace', item: { ...it, qty: it.qty + 1 } });
    return index.query({ ...all, category: firstCat }, 'added', 'asc');
  });
  index.query(all, 'added', 'asc');
}
console.log(`${N} items, ${ROUNDS} rounds: reset ${resetMs.toFixed(1)} ms, jobs ${jobsMs.toFixed(0)} ms; heap ${(process.memoryUsage().heapUsed / 1048576).toFixed(0)} MB`);
for (const [name, xs] of Object.entries(times)) console.log(`${name.padEnd(40)} median ${median(xs).toFixed(2)} ms  (min ${Math.min(...xs).toFixed(2)}, max ${Math.max(...xs).toFixed(2)})`);
