// Merging this computer's records with another computer's save into the same data folder, against
// the records both started from: a table of cases for the items, the movements, and whole entries.
import test from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const SOURCES = join(dirname(fileURLToPath(import.meta.url)), '../../resources/page/js');
const load = (name) => import(pathToFileURL(join(SOURCES, name)).href);
const { mergeItems, mergeMovementLists, mergeEntries, ITEMS_KEY, MOVES_KEY, CLOSED_KEY, HEAD_KEY } = await load('merge.mjs');
const { MovementLog, parseMovements } = await load('movements.mjs');
const { finish } = await load('work.mjs');

const T0 = '2026-12-16T10:00:00.000Z';
const T1 = '2026-12-16T10:05:00.000Z';
const T2 = '2026-12-16T10:06:00.000Z';

const item = (id, fields = {}) => ({ id, name: `item ${id}`, cost: 100, qty: 5, category: '', updated: T0, ...fields });

test('items merge per item and field against the base', () => {
  const a = item('a');
  const b = item('b');
  const cases = [
    {
      name: 'an item added on each side: both kept',
      base: [a], mine: [a, item('m')], theirs: [a, item('t')],
      items: [a, item('m'), item('t')], changed: 1,
    },
    {
      name: 'different items edited on each side: both edits',
      base: [a, b], mine: [item('a', { name: 'A2', updated: T1 }), b], theirs: [a, item('b', { cost: 7, updated: T1 })],
      items: [item('a', { name: 'A2', updated: T1 }), item('b', { cost: 7, updated: T1 })], changed: 1,
    },
    {
      name: 'different fields of one item: both',
      base: [a], mine: [item('a', { name: 'A2', updated: T1 })], theirs: [item('a', { cost: 9, updated: T2 })],
      items: [item('a', { name: 'A2', cost: 9, updated: T2 })], changed: 1,
    },
    {
      name: '+2 here and -1 there: the sum of both',
      base: [a], mine: [item('a', { qty: 7, updated: T1 })], theirs: [item('a', { qty: 4, updated: T2 })],
      items: [item('a', { qty: 6, updated: T2 })], changed: 1,
    },
    {
      name: 'the same field on both: the later update stands, the other is offered',
      base: [a], mine: [item('a', { name: 'Mine', updated: T2 })], theirs: [item('a', { name: 'Theirs', updated: T1 })],
      items: [item('a', { name: 'Mine', updated: T2 })], changed: 0,
      conflicts: [{ id: 'a', name: 'Mine', field: 'name', kept: 'Mine', other: 'Theirs', otherSide: 'theirs' }],
    },
    {
      name: 'the same field on both, theirs later',
      base: [a], mine: [item('a', { category: 'x', updated: T1 })], theirs: [item('a', { category: 'y', updated: T2 })],
      items: [item('a', { category: 'y', updated: T2 })], changed: 1,
      conflicts: [{ id: 'a', name: 'item a', field: 'category', kept: 'y', other: 'x', otherSide: 'mine' }],
    },
    {
      name: 'the same change on both: no conflict',
      base: [a], mine: [item('a', { cost: 3, updated: T1 })], theirs: [item('a', { cost: 3, updated: T1 })],
      items: [item('a', { cost: 3, updated: T1 })], changed: 0,
    },
    {
      name: 'deleted there, unchanged here: deleted',
      base: [a, b], mine: [a, b], theirs: [b], items: [b], changed: 1,
    },
    {
      name: 'deleted here, unchanged there: stays deleted',
      base: [a, b], mine: [b], theirs: [a, b], items: [b], changed: 0,
    },
    {
      name: 'deleted there, changed here: the change is kept',
      base: [a], mine: [item('a', { note: 'kept', updated: T1 })], theirs: [],
      items: [item('a', { note: 'kept', updated: T1 })], changed: 0,
    },
    {
      name: 'deleted here, changed there: the change is kept',
      base: [a], mine: [], theirs: [item('a', { note: 'kept', updated: T1 })],
      items: [item('a', { note: 'kept', updated: T1 })], changed: 1,
    },
    {
      name: 'a field given only on one side (a new sku): taken',
      base: [a], mine: [a], theirs: [item('a', { sku: 'X-1', updated: T1 })],
      items: [item('a', { sku: 'X-1', updated: T1 })], changed: 1,
    },
  ];
  for (const c of cases) {
    const merged = mergeItems(c.base, c.mine, c.theirs);
    assert.deepEqual(merged.items, c.items, c.name);
    assert.equal(merged.changed, c.changed, c.name);
    assert.deepEqual(merged.conflicts, c.conflicts || [], c.name);
  }
});

const move = (at, qty, itemId = 'a', kind = qty >= 0 ? 'in' : 'out') => ({
  at, kind, item: itemId, qty, after: 0, note: '', person: '', from: '', to: '',
});

test('movements: both sides\' new ones kept in time order, the shared ones once', () => {
  const base = [move(1000, 5)];
  const mine = [move(1000, 5), move(3000, 2)];
  const theirs = [move(1000, 5), move(2000, -1), move(3000, 2, 'b')];
  assert.deepEqual(mergeMovementLists(base, mine, theirs), [move(1000, 5), move(2000, -1), move(3000, 2), move(3000, 2, 'b')]);
  // The same movement made twice (two receipts of 2 in one second) counts twice.
  assert.deepEqual(mergeMovementLists([], [move(1000, 2)], [move(1000, 2)]), [move(1000, 2), move(1000, 2)]);
});

test('movements: where both sides moved an item, the quantities after them follow the merged order', () => {
  const at = (m, after) => ({ ...m, after });
  const plus = move(1000, 1);
  const minus = move(1000, -1);
  const cases = [
    {
      // The till's +1 saved first (12 -> 13); the office's -1 (12 -> 11) refused and merged.
      name: 'the office merges the till\'s +1 into its -1 of the same second',
      base: [], mine: [at(minus, 11)], theirs: [at(plus, 13)], quantity: 12,
      after: [at(minus, 11), at(plus, 12)],
    },
    {
      name: 'the till takes the office\'s merge, its own +1 first',
      base: [at(plus, 13)], mine: [at(plus, 13)], theirs: [at(minus, 11), at(plus, 12)], quantity: 12,
      after: [at(plus, 13), at(minus, 12)],
    },
    {
      name: 'one side\'s movements alone stay as they are',
      base: [at(move(500, 5), 5)], mine: [at(move(500, 5), 5)], theirs: [at(move(500, 5), 5), at(move(900, -2), 3)],
      quantity: 3, after: [at(move(500, 5), 5), at(move(900, -2), 3)],
    },
    {
      name: 'older movements keep theirs, the new ones count back from the merged quantity',
      base: [at(move(500, 5), 5)], mine: [at(move(500, 5), 5), at(move(2000, 2), 7)],
      theirs: [at(move(500, 5), 5), at(move(1500, -1), 4), at(move(2500, -3), 1)], quantity: 3,
      after: [at(move(500, 5), 5), at(move(1500, -1), 4), at(move(2000, 2), 6), at(move(2500, -3), 3)],
    },
  ];
  for (const c of cases) {
    assert.deepEqual(mergeMovementLists(c.base, c.mine, c.theirs, new Map([['a', c.quantity]])), c.after, c.name);
  }
});

test('whole entries: items, movements and the other keys together', () => {
  // A log as the page stores it: the open block, the closed blocks (none here) and the head.
  const logEntries = (list) => {
    const log = new MovementLog();
    log.add(list.map((m) => ({ ...m })));
    const { open, head } = log.parts();
    return { [MOVES_KEY]: open, [HEAD_KEY]: finish(head.steps(false)) };
  };
  const base = { [ITEMS_KEY]: JSON.stringify([item('a')]), ...logEntries([move(1000, 5)]), 'korvena-zaiko-settings-v1': '{"s":1}' };
  const mine = {
    [ITEMS_KEY]: JSON.stringify([item('a', { qty: 7, updated: T1 })]),
    ...logEntries([move(1000, 5), move(2000, 2)]),
    'korvena-zaiko-settings-v1': '{"s":1}',
  };
  const theirs = {
    [ITEMS_KEY]: JSON.stringify([item('a', { qty: 4, updated: T2 }), item('t')]),
    ...logEntries([move(1000, 5), move(3000, -1)]),
    'korvena-zaiko-settings-v1': '{"s":2}',
  };
  const merged = mergeEntries(base, mine, theirs);
  assert.deepEqual(JSON.parse(merged.entries[ITEMS_KEY]), [item('a', { qty: 6, updated: T2 }), item('t')]);
  assert.deepEqual(parseMovements(merged.entries[MOVES_KEY], merged.entries[CLOSED_KEY] || '', merged.entries[HEAD_KEY]).list.map((m) => [m.at, m.qty]), [[1000, 5], [2000, 2], [3000, -1]]);
  assert.equal(merged.entries['korvena-zaiko-settings-v1'], '{"s":2}');
  assert.equal(merged.changed, 2);
  assert.deepEqual(merged.conflicts, []);
  // Items that cannot be read are not merged by guesswork.
  assert.throws(() => mergeEntries(base, mine, { [ITEMS_KEY]: '{"not": "a list"}' }));
});

test('the same records in either computer\'s form are no news; any change is, on its side', () => {
  const logEntries = (list) => {
    const log = new MovementLog();
    log.add(list.map((m) => ({ ...m })));
    const { open, head } = log.parts();
    return { [MOVES_KEY]: open, [HEAD_KEY]: finish(head.steps(false)) };
  };
  const plus = { ...move(1000, 1), after: 13 };
  const minus = { ...move(1000, -1), after: 12 };
  const a = item('a', { qty: 12 });
  const b = item('b');
  const settings = { 'korvena-zaiko-settings-v1': '{"s":1}' };
  const till = { [ITEMS_KEY]: JSON.stringify([a, b]), ...logEntries([plus, minus]), ...settings };
  // The office's form: entries, items and fields in another order, the movements of one second
  // the other way round, each with the quantity after it in that order.
  const reversed = (value) => Object.fromEntries(Object.entries(value).reverse());
  const office = reversed({
    ...settings, ...logEntries([{ ...minus, after: 11 }, { ...plus, after: 12 }]),
    [ITEMS_KEY]: JSON.stringify([reversed(b), reversed(a)]),
  });
  const changes = [
    ['none', {}],
    ['an item\'s field', { [ITEMS_KEY]: JSON.stringify([item('a', { qty: 12, note: 'x', updated: T1 }), b]) }],
    ['an item more', { [ITEMS_KEY]: JSON.stringify([a, b, item('c')]) }],
    ['an item less', { [ITEMS_KEY]: JSON.stringify([a]) }],
    ['a movement more', logEntries([plus, minus, move(2000, 1, 'b')])],
    ['another entry', { 'korvena-zaiko-settings-v1': '{"s":2}' }],
    ['an entry more', { 'korvena-zaiko-stock-v1': '{}' }],
  ];
  const news = (base, mine, theirs) => {
    const merged = mergeEntries(base, mine, theirs);
    return [merged.newHere, merged.newThere];
  };
  for (const [name, change] of changes) {
    const changed = name !== 'none';
    // Made there: news here only. Made here: news there only.
    assert.deepEqual(news(till, till, { ...office, ...change }), [changed, false], `${name} there`);
    assert.deepEqual(news(office, { ...till, ...change }, office), [false, changed], `${name} here`);
  }
});
