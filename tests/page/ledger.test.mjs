// The page's logic that needs no DOM, in plain node: the view index against the plain reference
// computation of items.mjs at 100,000 items, the changes and their undo, the item form, imports,
// the record text and the sliced jobs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const SOURCES = join(dirname(fileURLToPath(import.meta.url)), '../../resources/page/js');

const load = (name) => import(pathToFileURL(join(SOURCES, name)).href);
const { filterItems, sortItems, distinctValues, normalizeItem, normalizeList, NONE, SORT_KEYS } = await load('items.mjs');
const { ViewIndex } = await load('view-index.mjs');
const { applyChange, History, mergeImport } = await load('ledger.mjs');
const { readItemForm, formValue } = await load('itemform.mjs');
const { recordSteps, recordPartsSteps, itemsSource } = await load('record.mjs');
const { finish, worker, sortInSlices } = await load('work.mjs');

const LOCALE = 'en-US';

// A deterministic ledger: names in Latin, kana (both scripts) and full-width letters; categories
// that differ only in case; empty texts; equal keys; dates and times, some not in the page's own
// form; a long note now and then.
function generate(n, seed = 1) {
  let s = seed;
  const rnd = (m) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s % m;
  };
  const words = ['Drill', 'saw', 'Hammer', 'ノート', 'のーと', 'ＡＢＣ', 'abc', 'ネジ', 'ボルト', 'Glue "strong"', '筆', 'item 2', 'item 10', 'Ünïcode', 'tape\\roll'];
  const cats = ['', '', 'Tools', 'tools', '文具', 'Paint', 'ペン', 'Z', 'a'];
  const items = [];
  for (let i = 0; i < n; i += 1) {
    const loc = rnd(7) === 0 ? '' : `Shelf ${rnd(300)}`;
    const day = `20${10 + rnd(15)}-${String(1 + rnd(12)).padStart(2, '0')}-${String(1 + rnd(28)).padStart(2, '0')}`;
    items.push(normalizeItem({
      id: `g${i}`,
      name: `${words[rnd(words.length)]} ${rnd(5000)}${rnd(9) === 0 ? ` ${words[rnd(words.length)]}` : ''}`,
      qty: rnd(10) === 0 ? 0 : rnd(500),
      cost: rnd(4) === 0 ? rnd(100000) / 100 : rnd(3000),
      category: cats[rnd(cats.length)],
      location: loc,
      acquired: rnd(5) === 0 ? '' : day,
      note: rnd(6) === 0 ? `line one ${rnd(100)}\nカタカナ メモ ${words[rnd(words.length)]}` : '',
      created: '2024-01-01T00:00:00.000Z',
      updated: rnd(50) === 0 ? (rnd(2) ? '' : 'yesterday') : `${day}T${String(rnd(24)).padStart(2, '0')}:00:00.000Z`,
    }, '2024-01-01T00:00:00.000Z'));
  }
  return items;
}

function reference(items, view, key, dir) {
  return sortItems(filterItems(items, view), key, dir, LOCALE);
}

const ids = (list) => list.map((x) => (x.item || x).id);

// Sums of 100,000 prices differ in their last digits with the order of adding (the index keeps
// them compensated); the reference is exact here, as every price has at most two decimals.
function exactTotals(items) {
  let cents = 0;
  let qty = 0;
  for (const i of items) {
    cents += Math.round(i.cost * 100) * i.qty;
    qty += i.qty;
  }
  return { count: items.length, qty, value: cents / 100 };
}

function checkTotals(got, items, label) {
  const want = exactTotals(items);
  if (got.count !== undefined) assert.equal(got.count, want.count, label);
  assert.equal(got.qty, want.qty, label);
  assert.ok(Math.abs(got.value - want.value) <= 1e-6, `${label}: value ${got.value}, not ${want.value}`);
}

function checkQuery(index, items, view, key, dir, label) {
  const got = index.query(view, key, dir);
  const want = reference(items, view, key, dir);
  assert.deepEqual(ids(got.rows), ids(want), label);
  checkTotals(got, want, `${label}: shown totals`);
}

// The filters' values: those of distinctValues; values the collator holds equal may stand in
// either order.
const collator = new Intl.Collator(LOCALE, { numeric: true, sensitivity: 'base' });
function checkValues(got, items, key, label) {
  const want = distinctValues(items, key, LOCALE);
  const canon = (list) => list.slice().sort((a, b) => collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0));
  assert.deepEqual(canon(got.values), canon(want.values), label);
  for (let i = 1; i < got.values.length; i += 1) assert.ok(collator.compare(got.values[i - 1], got.values[i]) <= 0, `${label}: sorted`);
  assert.equal(got.hasEmpty, want.hasEmpty, label);
}

test('at 100,000 items the index gives what the plain computation gives: sort, search, filter, edit, delete', () => {
  const items = generate(100000);
  const index = new ViewIndex(LOCALE);
  index.reset(items);
  // The first rows before the jobs have run.
  for (const [key, dir] of [['updated', 'desc'], ['name', 'asc'], ['qty', 'desc']]) {
    assert.deepEqual(ids(index.peek(key, dir, 40)), ids(reference(items, {}, key, dir).slice(0, 40)), `peek ${key} ${dir}`);
  }
  finish(index.jobs('updated'));

  for (const key of SORT_KEYS) {
    for (const dir of ['asc', 'desc']) checkQuery(index, items, { query: '' }, key, dir, `sort ${key} ${dir}`);
  }
  checkTotals(index.totals(), items, 'totals');
  for (const key of ['category', 'location']) checkValues(index.distinct(key), items, key, `values of ${key}`);

  // Typed one letter at a time (the index narrows its last result), then cleared.
  const typed = ['n', 'no', 'のー', 'のーと', 'のーと ', 'のーと 1', 'のーと 12', 'ABC', 'abc 4', 'ＡＢＣ 4 tools', '"strong"', 'tape\\', 'zzz', ''];
  for (const query of typed) checkQuery(index, items, { query }, 'name', 'asc', `search "${query}"`);
  const views = [
    { query: '', category: 'Tools' },
    { query: '', category: NONE },
    { query: '1', category: '文具', location: '' },
    { query: '', category: '', location: NONE },
    { query: 'drill', location: 'Shelf 7' },
    { query: '2020-', category: 'tools' },
  ];
  for (const view of views) {
    for (const [key, dir] of [['cost', 'desc'], ['location', 'asc'], ['acquired', 'desc']]) {
      checkQuery(index, items, view, key, dir, `${JSON.stringify(view)} ${key} ${dir}`);
    }
  }

  // Edits: a quantity step, a rename, a new category, a delete, an insert in the middle, with the
  // reference list changed alike; every order asked for so far is kept in step.
  let list = items.slice();
  const replace = (i, fields) => {
    const item = { ...list[i], ...fields };
    applyChange(index, { type: 'replace', item });
    list[i] = item;
  };
  replace(10, { qty: list[10].qty + 1 });
  replace(500, { name: 'AAA first of all' });
  replace(501, { category: 'Brand new', name: 'ノート new' });
  replace(502, { category: '', location: '' });
  replace(99999, { updated: '2099-01-01T00:00:00.000Z', cost: 0.1 });
  const gone = list[777];
  applyChange(index, { type: 'remove', id: gone.id });
  list = list.filter((x) => x.id !== gone.id);
  const added = normalizeItem({ id: 'new-1', name: 'のーと inserted', qty: 3, cost: 2, category: 'Tools', location: 'Shelf 7' });
  applyChange(index, { type: 'insert', at: 1234, item: added });
  list.splice(1234, 0, added);
  // The last of a category goes away.
  replace(501, { category: 'Paint' });

  assert.deepEqual(ids(index.items()), ids(list));
  checkTotals(index.totals(), list, 'totals after edits');
  for (const key of SORT_KEYS) {
    for (const dir of ['asc', 'desc']) checkQuery(index, list, { query: '' }, key, dir, `after edits: sort ${key} ${dir}`);
  }
  for (const view of [{ query: 'のーと' }, { query: 'aaa' }, { category: 'Tools', location: 'Shelf 7' }, { query: '', category: NONE }]) {
    checkQuery(index, list, view, 'name', 'desc', `after edits: ${JSON.stringify(view)}`);
  }
  for (const key of ['category', 'location']) checkValues(index.distinct(key), list, key, `after edits: values of ${key}`);
});

test('a search typed, corrected and replaced step by step gives what a fresh search gives', () => {
  const items = generate(4000, 7);
  const index = new ViewIndex(LOCALE);
  index.reset(items);
  finish(index.jobs('name'));
  let list = items.slice();
  // Each step: the search box's text, the filters, and sometimes an edit made before it.
  const steps = [
    // Typed letter by letter, then deleted letter by letter.
    ...['n', 'no', 'not', 'note', 'not', 'no', 'n', ''].map((query) => ({ query })),
    // An input method: kana typed, then replaced by its other script and by a longer reading.
    ...['の', 'のー', 'のーと', 'ノート', 'のーと', 'のー', 'ネ', 'ネジ'].map((query) => ({ query })),
    // A second term growing and shrinking; spaces typed and deleted.
    ...['item', 'item ', 'item 1', 'item 10', 'item 1', 'item ', 'item  2', 'item', ' item ', ''].map((query) => ({ query })),
    // Markup, quotes, a backslash and full-width letters are plain text.
    ...['<', '<b>', '"', '"strong"', '"strong" g', 'tape\\', 'ＡＢＣ', 'abc', 'ａｂｃ 4', 'Ünï'].map((query) => ({ query })),
    // The same letters under filters, the filters changed between two letters.
    { query: 's', category: 'Tools' },
    { query: 'sa', category: 'Tools' },
    { query: 'sa', category: 'tools' },
    { query: 's', category: 'tools', location: NONE },
    { query: 'saw', category: 'tools', location: NONE },
    { query: 'sa', category: NONE, stock: 'low' },
    { query: 's', category: NONE, stock: 'low' },
    { query: '', category: 'Tools' },
    { query: '' },
    // An item edited while a search stands: the steps typed before the edit are not reused.
    { query: 'zq' },
    { query: 'zqx', edit: 5 },
    { query: 'zq' },
    { query: 'z' },
    { query: 'zqxw', edit: 6 },
    { query: 'zq' },
  ];
  for (const [i, step] of steps.entries()) {
    if (step.edit !== undefined) {
      const item = { ...list[step.edit], name: `zqx ${i}` };
      applyChange(index, { type: 'replace', item });
      list[step.edit] = item;
    }
    const view = { query: step.query, category: step.category || '', location: step.location || '', stock: step.stock || '' };
    checkQuery(index, list, view, 'name', 'asc', `step ${i}: ${JSON.stringify(view)}`);
    if (i % 5 === 0) checkQuery(index, list, view, 'qty', 'desc', `step ${i} sorted by quantity: ${JSON.stringify(view)}`);
  }
});

test('an order made after a change ranks the values as they are now, in both directions', () => {
  const items = generate(3000, 11);
  const index = new ViewIndex(LOCALE);
  index.reset(items);
  finish(index.jobs('name'));
  let list = items.slice();
  const cases = [
    // [key, dir, fields the change before it gives the first item]
    ['qty', 'asc', null],
    ['qty', 'desc', { qty: 100000 }],
    ['value', 'desc', null],
    ['value', 'asc', { cost: 0.01 }],
    ['name', 'asc', null],
    ['name', 'desc', { name: '' }],
    ['category', 'desc', { category: 'Aardvark' }],
    ['category', 'asc', null],
  ];
  for (const [key, dir, fields] of cases) {
    if (fields) {
      const item = { ...list[0], ...fields };
      applyChange(index, { type: 'replace', item });
      list = [item, ...list.slice(1)];
    }
    checkQuery(index, list, { query: '' }, key, dir, `${key} ${dir} after ${JSON.stringify(fields)}`);
  }
});

test('changes made while the jobs are still running land in the finished index', () => {
  const items = generate(5000, 7);
  const index = new ViewIndex(LOCALE);
  index.reset(items);
  const jobs = index.jobs('name');
  for (let i = 0; i < 3; i += 1) jobs.next();
  let list = items.slice();
  const item = { ...list[3], name: 'Zed', category: 'Fresh' };
  applyChange(index, { type: 'replace', item });
  list[3] = item;
  for (let i = 0; i < 5; i += 1) jobs.next();
  applyChange(index, { type: 'remove', id: list[0].id });
  list = list.slice(1);
  applyChange(index, { type: 'insert', at: 0, item: normalizeItem({ id: 'x', name: 'カタカナ' }) });
  list.unshift(index.get('x'));
  finish(jobs);
  for (const [view, key, dir] of [[{ query: 'かたかな' }, 'name', 'asc'], [{}, 'category', 'desc'], [{ query: 'zed' }, 'updated', 'desc']]) {
    checkQuery(index, list, view, key, dir, `${JSON.stringify(view)} ${key}`);
  }
  checkValues(index.distinct('category'), list, 'category', 'values');
});

test('searches and filters give the plain scan in every order, after a step, a rename, an add, a delete and their undo', () => {
  // Some items with units, for the totals by unit.
  const units = ['', '', '', 'kg', 'pcs', '個'];
  const items = generate(6000, 3).map((item, i) => (i % 5 === 0 ? normalizeItem({ ...item, unit: units[i % units.length] }) : item));
  const index = new ViewIndex(LOCALE);
  index.reset(items);
  finish(index.jobs('name'));
  let list = items.slice();
  // Searches: one letter (the masks alone answer), case, full-width forms, kana of either script,
  // accents, markup and quotes as plain text, two terms; with and without filters.
  const views = [
    { query: 'a' }, { query: 'A' }, { query: 'Ａ' }, { query: '7' }, { query: 'の' }, { query: 'ノート' },
    { query: 'ünï' }, { query: 'ÜNÏ' }, { query: '<b>' }, { query: '"strong"' }, { query: 'item 1' },
    { query: '', category: 'Tools' }, { query: '', category: 'tools' }, { query: '', category: NONE },
    { query: 'a', category: 'Tools' }, { query: 's', location: NONE }, { query: '', location: 'Shelf 7', category: '' },
    { query: '', stock: 'low' }, { query: 'e', stock: 'low', category: 'Paint' }, { query: '', category: 'Brand new' },
  ];
  const orders = [['name', 'asc'], ['qty', 'desc'], ['added', 'asc'], ['updated', 'desc']];
  const full = (view) => ({ query: '', category: '', location: '', stock: '', ...view });
  const check = (phase) => {
    for (const view of views) {
      // The same search in each order: the first walks its order, the others take its matches.
      for (const [key, dir] of orders) checkQuery(index, list, full(view), key, dir, `${phase}: ${JSON.stringify(view)} ${key} ${dir}`);
      // And back to no search, which leaves the index's order as it is.
      checkQuery(index, list, full({}), 'name', 'asc', `${phase}: cleared after ${JSON.stringify(view)}`);
    }
    const want = new Map();
    for (const item of list) want.set(item.unit || '', (want.get(item.unit || '') || 0) + item.qty);
    const got = index.unitTotals();
    assert.deepEqual([...got.keys()].sort(), [...want.keys()].sort(), `${phase}: units`);
    for (const [unit, qty] of want) assert.ok(Math.abs(got.get(unit) - qty) <= 1e-6, `${phase}: total of "${unit}"`);
  };
  const undos = [];
  const apply = (change) => undos.push(applyChange(index, change));
  const at = (id) => list.findIndex((x) => x.id === id);

  check('at start');
  // A step of a quantity while the rows in quantity order are held (the whole list's, a filter's):
  // the held array stays as it was.
  const tools = list.flatMap((x, i) => (x.category === 'Tools' ? [i] : []));
  for (const [n, view] of [{}, { category: 'Tools' }].entries()) {
    const tool = tools[n];
    const held = index.query(full(view), 'qty', 'desc').rows;
    const heldIds = ids(held);
    index.hold(held);
    const stepped = { ...list[tool], qty: list[tool].qty + 250 };
    apply({ type: 'replace', item: stepped });
    list[tool] = stepped;
    assert.deepEqual(ids(held), heldIds, `the held rows of ${JSON.stringify(view)}`);
    checkQuery(index, list, full(view), 'qty', 'desc', `${JSON.stringify(view)} after the step`);
    index.hold(null);
  }
  check('after a step');
  const renamed = { ...list[41], name: 'Aardvark ＡＢＣ <b>', category: 'Brand new', unit: 'kg' };
  apply({ type: 'replace', item: renamed });
  list[41] = renamed;
  check('after a rename');
  const added = normalizeItem({ id: 'added-1', name: 'のーと Ünïcode', qty: 2, cost: 3, category: 'Tools', location: '', unit: 'box' });
  apply({ type: 'insert', at: 100, item: added });
  list.splice(100, 0, added);
  const gone = list[7];
  apply({ type: 'remove', id: gone.id });
  list.splice(at(gone.id), 1);
  check('after an add and a delete');
  // Undone newest first: the list as it was.
  while (undos.length > 0) applyChange(index, undos.pop());
  list = items.slice();
  assert.deepEqual(ids(index.items()), ids(list));
  check('after their undo');
});

test('undo takes back each kind of change; an older delete comes back without undoing later ones', () => {
  const index = new ViewIndex(LOCALE);
  const base = ['A', 'B', 'C', 'D'].map((name) => normalizeItem({ id: name, name }));
  index.reset(base);
  const history = new History(3);
  const names = () => index.items().map((i) => i.name);
  const apply = (kind, change, extra = {}) => history.record({ kind, inverse: applyChange(index, change), ...extra });
  const undo = (entry) => {
    const plan = history.takeUndo(entry, (id) => index.has(id));
    if (plan) applyChange(index, plan.change);
    return plan;
  };

  apply('edit', { type: 'replace', item: { ...base[1], name: 'B2' } });
  const deleted = apply('delete', { type: 'remove', id: 'C' }, { item: base[2], index: 2 });
  apply('add', { type: 'insert', at: 4, item: normalizeItem({ id: 'E', name: 'E' }) });
  assert.deepEqual(names(), ['A', 'B2', 'D', 'E']);

  // The older delete: C returns to its place, E stays.
  assert.equal(undo(deleted).entry, deleted);
  assert.deepEqual(names(), ['A', 'B2', 'C', 'D', 'E']);
  assert.equal(undo(deleted), null, 'once only');
  undo();
  assert.deepEqual(names(), ['A', 'B2', 'C', 'D']);
  undo();
  assert.deepEqual(names(), ['A', 'B', 'C', 'D']);
  assert.equal(undo(), null, 'nothing left');

  // A whole-list change and the limit of the list.
  apply('clear', { type: 'reset', items: [] });
  assert.deepEqual(names(), []);
  for (const id of ['F', 'G', 'H']) apply('add', { type: 'insert', at: 0, item: normalizeItem({ id, name: id }) });
  assert.equal(history.length, 3, 'the oldest entry fell out');
  undo(); undo(); undo();
  assert.deepEqual(names(), []);
  assert.equal(undo(), null);

  // A delete whose item is back already (by an import, say) is not brought back twice.
  index.reset(base);
  const again = apply('delete', { type: 'remove', id: 'A' }, { item: base[0], index: 0 });
  apply('add', { type: 'insert', at: 0, item: base[0] });
  assert.equal(undo(again), null);
  assert.deepEqual(names(), ['A', 'B', 'C', 'D']);
  assert.equal(applyChange(index, { type: 'remove', id: 'nope' }), null);
});

test('the item form: names are needed, numbers and dates read as typed, empty fields have defaults', () => {
  const none = { sku: '', unit: '', reorder: '', supplier: '', contact: '', orderQty: '', price: '' };
  // [texts, date form, errors, fields]
  const cases = [
    [{ name: ' Drill ', qty: '', cost: '' }, 'iso', {}, { name: 'Drill', qty: 1, cost: 0 }],
    [{ name: 'x', qty: '３', cost: '¥1,200' }, 'iso', {}, { name: 'x', qty: 3, cost: 1200 }],
    [{ name: '', qty: '1', cost: '1' }, 'iso', { name: 'required' }, null],
    [{ name: 'x', qty: '-1', cost: 'abc' }, 'iso', { qty: 'number', cost: 'number' }, null],
    [{ name: 'x', qty: '0', cost: '0.5' }, 'iso', {}, { name: 'x', qty: 0, cost: 0.5 }],
    [{ name: 'x', sku: ' A-12 ', unit: ' box ', reorder: '5' }, 'iso', {}, { name: 'x', qty: 1, cost: 0, sku: 'A-12', unit: 'box', reorder: 5 }],
    [{ name: 'x', reorder: '-2' }, 'iso', { reorder: 'number' }, null],
    [{ name: 'x', acquired: '2024/01/02' }, 'ymd', {}, { name: 'x', qty: 1, cost: 0 }],
    [{ name: 'x', acquired: '01/02/2024' }, 'mdy', {}, { name: 'x', qty: 1, cost: 0 }],
    [{ name: 'x', acquired: '02/01/2024' }, 'dmy', {}, { name: 'x', qty: 1, cost: 0 }],
    [{ name: 'x', acquired: '01/02/2024' }, 'iso', { acquired: 'date' }, null],
    [{ name: 'x', acquired: '2024-02-30' }, 'iso', { acquired: 'date' }, null],
    [{ name: 'x', acquired: '' }, 'iso', {}, { name: 'x', qty: 1, cost: 0, acquired: '' }],
  ];
  for (const [texts, format, errors, fields] of cases) {
    const got = readItemForm({ category: 'c', location: 'l', acquired: '2024-01-02', note: 'n', ...texts }, format);
    assert.deepEqual(got.errors, errors, JSON.stringify(texts));
    if (fields) {
      assert.deepEqual(got.fields, { ...none, category: 'c', location: 'l', acquired: '2024-01-02', note: 'n', ...fields }, JSON.stringify(texts));
    }
  }
  assert.deepEqual([formValue('2', '1.5'), formValue('', ''), formValue('x', '1'), formValue('1', '-2')], [3, 0, null, null]);
});

test('an import replaces the list or is added with clashing ids renewed', () => {
  const present = [normalizeItem({ id: 'a', name: 'A' }), normalizeItem({ id: 'b', name: 'B' })];
  const imported = [normalizeItem({ id: 'b', name: 'B again' }), normalizeItem({ id: 'c', name: 'C' })];
  let n = 0;
  const makeId = () => (n++ === 0 ? 'a' : 'fresh');
  assert.deepEqual(mergeImport(present, imported, true).map((i) => i.id), ['b', 'c']);
  const merged = mergeImport(present, imported, false, makeId);
  assert.deepEqual(merged.map((i) => [i.id, i.name]), [['a', 'A'], ['b', 'B'], ['fresh', 'B again'], ['c', 'C']]);
  assert.equal(imported[0].id, 'b', 'the imported list is left as it was');
});

test('the record text is the document JSON.stringify makes, whatever the items hold', () => {
  const tricky = [
    normalizeItem({ id: 'q', name: 'quote " and \\ backslash', note: 'line\nbreak\ttab\u0001' }),
    normalizeItem({ id: 'u', name: 'emoji 😀 and lone \ud800 surrogate', category: '</script><!--' }),
    normalizeItem({ id: 'j', name: 'ノート', cost: 0.1, qty: 3 }),
  ];
  const settings = JSON.stringify({ lang: 'ja', currency: 'JPY' });
  const cases = [
    [{ 'korvena-zaiko-v1': 'x', 'korvena-zaiko-settings-v1': settings }, tricky],
    [{ 'korvena-zaiko-settings-v1': settings, 'korvena-zaiko-v1': 'x', 'korvena-zaiko-v1-unreadable': '{"a"' }, tricky],
    [{}, []],
    [{ 'korvena-zaiko-settings-v1': settings }, generate(5001, 3)],
  ];
  for (const [entries, items] of cases) {
    const want = JSON.stringify({ ls: { ...entries, 'korvena-zaiko-v1': JSON.stringify(items) } });
    const source = itemsSource(() => items, 1000);
    const steps = recordSteps(entries, { 'korvena-zaiko-v1': source });
    let yields = 0;
    let step = steps.next();
    while (!step.done) {
      yields += 1;
      step = steps.next();
    }
    assert.equal(step.value, want, `${Object.keys(entries)} with ${items.length} items`);
    // Encoding is cut into slices of about a thousand items (a run of up to 1,024 finishes first).
    assert.ok(yields >= Math.ceil(items.length / 2024) - 1, `${yields} slices for ${items.length} items`);
    assert.equal(finish(recordSteps(entries, { 'korvena-zaiko-v1': source })), want, 'made again from the kept runs');
    assert.equal(finish(source.steps(false)), JSON.stringify(items), 'the plain text');
    // The same record in parts (what goes to the host): they join into the text, and each part
    // stays small however many items there are.
    const parts = finish(recordPartsSteps(entries, { 'korvena-zaiko-v1': source }));
    assert.equal(parts.join(''), want, 'the parts join into the record');
    assert.ok(parts.every((part) => typeof part === 'string' && part.length <= 1024 * 400), 'no part holds the whole list');
  }
});

test('the record text stays the whole document after each kind of change, from the runs kept', () => {
  let items = generate(6000, 9);
  const entries = { 'korvena-zaiko-settings-v1': '{"lang":"en"}' };
  const source = itemsSource(() => items, 500);
  const text = () => finish(recordSteps(entries, { 'korvena-zaiko-v1': source }));
  const want = () => JSON.stringify({ ls: { ...entries, 'korvena-zaiko-v1': JSON.stringify(items) } });
  assert.equal(text(), want());
  const changes = [
    ['a step on one item', (list) => list.map((i, k) => (k === 2500 ? { ...i, qty: i.qty + 1 } : i))],
    ['an item added at the end', (list) => [...list, normalizeItem({ id: 'new-1', name: 'Added' })]],
    ['an item added in the middle', (list) => [...list.slice(0, 3000), normalizeItem({ id: 'new-2', name: 'Put back' }), ...list.slice(3000)]],
    ['an item deleted', (list) => list.filter((_, k) => k !== 17)],
    ['two neighbours swapped', (list) => [list[1], list[0], ...list.slice(2)]],
    ['the same objects in another list', (list) => list.slice()],
    ['the first run emptied', (list) => list.slice(400)],
    ['every item new', (list) => list.map((i) => ({ ...i }))],
    ['nothing left', () => []],
    ['one item', () => [normalizeItem({ id: 'only', name: 'Only "one"' })]],
  ];
  for (const [label, change] of changes) {
    items = change(items);
    assert.equal(text(), want(), label);
  }
});

test('a loaded list is known to be exactly as stored only when cleaning changed nothing', () => {
  const clean = generate(3, 5);
  const { created, ...noCreated } = clean[1];
  const reordered = { name: clean[2].name, ...clean[2] };
  const cases = [
    [clean, true],
    [[clean[0], noCreated], false],
    [[clean[0], { ...clean[1], qty: '3' }], false],
    [[reordered], false],
    [[clean[0], { note: 'no name' }], false],
    [[], true],
  ];
  for (const [raw, same] of cases) {
    const got = normalizeList(JSON.parse(JSON.stringify(raw)));
    assert.equal(got.same, same, JSON.stringify(raw).slice(0, 80));
    if (same) assert.equal(JSON.stringify(got.items), JSON.stringify(raw));
  }
});

test('loading a list gives what cleaning each item gives, also for items that are nearly clean', () => {
  const [clean, other] = generate(2, 9).map((item) => ({ ...item, acquired: '2025-03-04' }));
  const off = [
    ['name with a blank around it', { name: ` ${clean.name}` }],
    ['category with a line end', { category: 'Tools\n' }],
    ['location with a blank', { location: 'Shelf 3 ' }],
    ['cost as text', { cost: '1,200' }],
    ['quantity missing', { qty: null }],
    ['no such day', { acquired: '2025-02-30' }],
    ['date in another form', { acquired: '2025/3/4' }],
    ['date as a number', { acquired: 20250304 }],
    ['no id', { id: '' }],
    ['note as a number', { note: 5 }],
    ['creation time missing', { created: undefined }],
    ['a field of stock keeping', { unit: 'box' }],
  ];
  for (const [label, change] of off) {
    const variant = JSON.parse(JSON.stringify({ ...other, ...change }));
    const got = normalizeList([JSON.parse(JSON.stringify(clean)), variant]);
    const want = normalizeItem(JSON.parse(JSON.stringify(variant)), 'now');
    assert.deepEqual(got.items[0], clean, label);
    if (want.id === '' || variant.id === '') assert.ok(got.items[1].id !== '', label);
    assert.deepEqual({ ...got.items[1], id: 0, created: 0, updated: 0 }, { ...want, id: 0, created: 0, updated: 0 }, label);
  }
  // A repeated id is renewed, so every row can be found by its own.
  const twice = normalizeList([clean, { ...clean }].map((item) => JSON.parse(JSON.stringify(item))));
  assert.equal(twice.items.length, 2);
  assert.notEqual(twice.items[0].id, twice.items[1].id);
  assert.equal(twice.same, false);
});

test('sliced jobs: the merge sort is the stable sort; the worker runs queued jobs in turn', async () => {
  const cmp = (a, b) => a.k - b.k;
  for (const n of [0, 1, 15, 16, 17, 100, 1000]) {
    const data = Array.from({ length: n }, (_, i) => ({ k: (i * 7919) % 13, i }));
    const want = data.slice().sort(cmp);
    assert.deepEqual(finish(sortInSlices(data, cmp, 50)), want, `n=${n}`);
  }
  const order = [];
  const job = function* job(name, steps) {
    for (let i = 0; i < steps; i += 1) {
      order.push(`${name}${i}`);
      yield;
    }
  };
  let clock = 0;
  const queued = [];
  const w = worker((fn) => queued.push(fn), 1, () => clock);
  w.add(job('a', 2));
  w.add(job('b', 1));
  const idle = w.idle();
  while (queued.length) {
    clock += 0.5;
    queued.shift()();
    clock += 1;
  }
  await idle;
  assert.deepEqual(order, ['a0', 'a1', 'b0']);
  w.add(job('c', 3));
  w.flush();
  assert.deepEqual(order.slice(3), ['c0', 'c1', 'c2']);
  assert.equal(w.busy, false);
});
