// Stock movements without the page: the stored text and its kept blocks, what each change of the
// ledger moves, and the reports computed from the movements against plain recomputations over a
// generated busy year.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { SOURCES } from './harness.mjs';

const load = (name) => import(pathToFileURL(join(SOURCES, `${name}.mjs`)).href);
const mv = await load('movements');
const ledger = await load('ledger');
const record = await load('record');
const { finish } = await load('work');

// The stored text of a source (record.mjs: steps(quoted) and size()).
const plainOf = (source) => finish(source.steps(false));

// A small deterministic generator, so that a failure can be run again.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const START = new Date(2025, 0, 1, 8, 0, 0).getTime();

// A shop's year: `items` items added on the first day, then `perDay` movements a day between
// 08:00 and 20:00, each after the one before. Gives { items (as they stand at the end), moves }.
function busyYear({ items: count = 400, perDay = 200, days = 365, seed = 7 } = {}) {
  const r = rng(seed);
  const people = ['', 'Aiko', 'Ben', '佐藤'];
  const places = ['Shelf A', 'Shelf B', '倉庫'];
  const items = [];
  const moves = [];
  for (let i = 0; i < count; i += 1) {
    const qty = Math.floor(r() * 50);
    items.push({ id: `it${i}`, name: `Item ${i}`, cost: Math.round(r() * 5000) / 10, qty, location: places[i % 3] });
    moves.push({ at: START + i * 1000, kind: 'open', item: `it${i}`, name: `Item ${i}`, qty, after: qty, person: '' });
  }
  for (let d = 0; d < days; d += 1) {
    let at = START + d * 86400000 + 3600000;
    for (let k = 0; k < perDay; k += 1) {
      at += Math.floor((12 * 3600000) / perDay / 1000) * 1000;
      const item = items[Math.floor(r() * count)];
      const roll = r();
      let kind;
      let qty;
      let from = '';
      let to = '';
      if (roll < 0.45 && item.qty > 0) {
        kind = 'out';
        qty = -Math.max(1, Math.floor(r() * Math.min(5, item.qty)));
      } else if (roll < 0.9) {
        kind = 'in';
        qty = 1 + Math.floor(r() * 20);
      } else if (roll < 0.95) {
        kind = 'count';
        qty = Math.max(0, item.qty + Math.floor(r() * 5) - 2) - item.qty;
      } else {
        kind = 'move';
        qty = 0;
        from = item.location;
        to = places[(places.indexOf(item.location) + 1) % 3];
        item.location = to;
      }
      item.qty += qty;
      const note = r() < 0.1 ? `INV-${d}-${k}` : '';
      moves.push({ at, kind, item: item.id, name: item.name, qty, after: item.qty, note, person: people[k % 4], from, to });
    }
  }
  return { items, moves };
}

const fields = (m) => [m.at, m.kind, m.item, m.qty, m.after, m.note || '', m.person || '', m.from || '', m.to || ''];

test('the stored parts give back every movement, and kept blocks stay equal to the text made afresh', () => {
  const { moves } = busyYear({ items: 30, perDay: 40, days: 120, seed: 3 });
  const read = (log) => {
    const parts = log.parts();
    if (parts.closed !== null) read.closed = plainOf(parts.closed);
    if (parts.head !== null) read.head = plainOf(parts.head);
    return mv.parseMovements(parts.open, read.closed, read.head).list.map(fields);
  };
  for (const size of [0, 1, mv.BLOCK - 1, mv.BLOCK, mv.BLOCK + 1, 3 * mv.BLOCK + 5]) {
    const log = new mv.MovementLog();
    log.add(moves.slice(0, size).map((m) => ({ ...m })));
    const text = log.text();
    const back = mv.parseMovements(text);
    assert.deepEqual(back.list.map(fields), moves.slice(0, size).map(fields), `round trip at ${size}`);
    assert.equal(back.text(), text, `made again the same at ${size}`);
    read.closed = '';
    assert.deepEqual(read(log), moves.slice(0, size).map(fields), `stored in two parts at ${size}`);
    const again = log.parts();
    assert.ok(again.closed === null && again.head === null, 'the closed part and the head are given again only when they changed');
  }
  // Appends after a save, and a removal from the middle (an older change undone), must not leave
  // stale kept blocks behind.
  const log = new mv.MovementLog();
  read.closed = '';
  log.add(moves.slice(0, 2 * mv.BLOCK + 10).map((m) => ({ ...m })));
  read(log);
  log.add(moves.slice(2 * mv.BLOCK + 10, 3 * mv.BLOCK + 20).map((m) => ({ ...m })));
  assert.deepEqual(read(log), moves.slice(0, 3 * mv.BLOCK + 20).map(fields));
  log.remove([log.list[5], log.list[mv.BLOCK + 7]]);
  const expected = moves.slice(0, 3 * mv.BLOCK + 20).filter((m, i) => i !== 5 && i !== mv.BLOCK + 7).map(fields);
  assert.deepEqual(read(log), expected);
  assert.deepEqual(mv.parseMovements(log.text()).list.map(fields), expected);
  // Parts of two different saves do not make a list.
  const other = new mv.MovementLog();
  other.add(moves.slice(0, 10).map((m) => ({ ...m })));
  const theirs = other.parts();
  assert.throws(() => mv.parseMovements(theirs.open, read.closed, read.head));
  assert.throws(() => mv.parseMovements(theirs.open, '', read.head));
  assert.throws(() => mv.parseMovements(theirs.open, '', ''), 'the head is needed');
});

test('a save joins kept quoted blocks into the bytes a whole encoding from scratch gives', () => {
  const { moves } = busyYear({ items: 25, perDay: 60, days: 150, seed: 5 });
  // Notes that escaping must carry: quotes, backslashes, line ends, separators, astral and lone
  // surrogates, an end tag.
  const odd = ['say "ok"', 'C:\\tmp\\x', 'line\nnext\ttab', '\u2028\u2029', '箱 📦', '\ud800 alone', '</script>', '\u0000\u001f'];
  moves.forEach((m, i) => { if (i % 97 === 0) m.note = odd[(i / 97) % odd.length]; });
  const log = new mv.MovementLog();
  const kept = {};
  const save = () => {
    const parts = log.parts();
    if (parts.closed) kept['korvena-zaiko-moves-v1-closed'] = parts.closed;
    if (parts.head) kept['korvena-zaiko-moves-v1-head'] = parts.head;
    const entries = { 'korvena-zaiko-v1': '[]', 'korvena-zaiko-moves-v1': parts.open };
    const text = finish(record.recordSteps(entries, kept));
    // From scratch: a new log of the same movements, every block made and encoded anew.
    const fresh = new mv.MovementLog();
    for (const id of log.ids) fresh.idOf(id);
    for (const person of log.people) fresh.personOf(person);
    fresh.add(log.list.map((m) => ({ ...m, name: log.nameOf(m.item) })));
    const again = fresh.parts();
    const whole = JSON.stringify({ ls: { ...entries, 'korvena-zaiko-moves-v1-closed': plainOf(again.closed), 'korvena-zaiko-moves-v1-head': plainOf(again.head) } });
    return { text, whole };
  };
  const steps = [
    ['a year read in', () => log.add(moves.slice(0, 4 * mv.BLOCK + 3).map((m) => ({ ...m })))],
    ['one more', () => log.add([{ ...moves[4 * mv.BLOCK + 3] }])],
    ['a block filled', () => log.add(moves.slice(4 * mv.BLOCK + 4, 5 * mv.BLOCK).map((m) => ({ ...m })))],
    ['the next begun', () => log.add(moves.slice(5 * mv.BLOCK, 5 * mv.BLOCK + 2).map((m) => ({ ...m })))],
    ['a name changed, a new person', () => {
      const last = log.list[log.list.length - 1];
      log.add([{ ...last, at: last.at + 1000, kind: 'in', qty: 1, after: last.after + 1, name: 'Renamed "箱"', person: 'Zoë' }]);
    }],
    ['an older one undone', () => log.remove([log.list[mv.BLOCK + 1]])],
    ['the newest undone', () => log.remove([log.list[log.list.length - 1]])],
  ];
  for (const [what, step] of steps) {
    step();
    const { text, whole } = save();
    assert.ok(text === whole, `${what}: the saved text is the whole encoding`);
    const ls = JSON.parse(text).ls;
    const back = mv.parseMovements(ls['korvena-zaiko-moves-v1'], ls['korvena-zaiko-moves-v1-closed'], ls['korvena-zaiko-moves-v1-head']);
    assert.deepEqual(back.list.map(fields), log.list.map(fields), what);
  }
  // Read back, the parts are ready without being given again when stored as they are made.
  const ls = JSON.parse(save().text).ls;
  const [closedText, headText] = [ls['korvena-zaiko-moves-v1-closed'], ls['korvena-zaiko-moves-v1-head']];
  const back = mv.parseMovements(ls['korvena-zaiko-moves-v1'], closedText, headText);
  const { closed, head } = back.readied(closedText, headText);
  assert.ok(closed.stored && finish(closed.source.steps(true)) === JSON.stringify(closedText));
  assert.ok(head.stored && finish(head.source.steps(true)) === JSON.stringify(headText));
  const after = back.parts();
  assert.ok(after.closed === null && after.head === null && after.open === ls['korvena-zaiko-moves-v1']);
  const one = mv.parseMovements(log.text()).readied('', '');
  assert.ok(!one.closed.stored && !one.head.stored, 'all in one entry, as stored before: written again');
});

test('stored text that is not a movement list is refused, not half read', () => {
  const good = new mv.MovementLog();
  good.add([{ at: START, kind: 'in', item: 'a', name: 'A', qty: 2, after: 2 }]);
  const doc = JSON.parse(good.text());
  const cases = [
    '', '[]', '{"v":2,"ids":[],"people":[""],"b":[]}', '{"v":1}',
    JSON.stringify({ ...doc, b: [{ ...doc.b[0], k: 'z' }] }),
    JSON.stringify({ ...doc, b: [{ ...doc.b[0], i: [9] }] }),
    JSON.stringify({ ...doc, b: [{ ...doc.b[0], q: ['2'] }] }),
    JSON.stringify({ ...doc, b: [{ ...doc.b[0], k: 'ii' }] }),
  ];
  for (const text of cases) assert.throws(() => mv.parseMovements(text), undefined, text);
});

test('each change of the ledger moves what it should', () => {
  const tape = { id: 'a', name: 'Tape', qty: 5, location: 'Shelf A', cost: 2 };
  const ctx = { at: START, person: 'Aiko' };
  const cases = [
    // [what, change, entry, expected [kind, item, qty, after, from, to]]
    ['+ on a row', { type: 'replace', item: { ...tape, qty: 6 } }, { kind: 'qty' }, [['in', 'a', 1, 6, '', '']]],
    ['− on a row', { type: 'replace', item: { ...tape, qty: 4 } }, { kind: 'qty' }, [['out', 'a', -1, 4, '', '']]],
    ['quantity edited', { type: 'replace', item: { ...tape, qty: 2 } }, { kind: 'edit' }, [['adjust', 'a', -3, 2, '', '']]],
    ['place edited', { type: 'replace', item: { ...tape, location: 'Shelf B' } }, { kind: 'edit' }, [['move', 'a', 0, 5, 'Shelf A', 'Shelf B']]],
    ['name edited only', { type: 'replace', item: { ...tape, name: 'Tape 2' } }, { kind: 'edit' }, []],
    ['received with a reference', { type: 'replace', item: { ...tape, qty: 15 } }, { kind: 'stock', stock: { kind: 'in', note: 'INV-7' } }, [['in', 'a', 10, 15, '', '']]],
    ['counted the same', { type: 'replace', item: { ...tape } }, { kind: 'stock', stock: { kind: 'count' } }, [['count', 'a', 0, 5, '', '']]],
    ['added', { type: 'insert', at: 1, item: { id: 'b', name: 'Glue', qty: 3, location: '' } }, { kind: 'add' }, [['open', 'b', 3, 3, '', '']]],
    ['deleted', { type: 'remove', id: 'a' }, { kind: 'delete' }, [['remove', 'a', -5, 0, '', '']]],
    ['part moved to a new place', { type: 'batch', changes: [
      { type: 'replace', item: { ...tape, qty: 3 } },
      { type: 'insert', at: 1, item: { id: 'c', name: 'Tape', qty: 2, location: 'Shop' } }] },
    { kind: 'stock', stock: { kind: 'move', from: 'Shelf A', to: 'Shop' } },
    [['move', 'a', -2, 3, 'Shelf A', 'Shop'], ['move', 'c', 2, 2, 'Shelf A', 'Shop']]],
    ['whole list replaced', { type: 'reset', items: [] }, { kind: 'import' }, []],
  ];
  for (const [what, change, entry, expected] of cases) {
    const index = fakeIndex([tape]);
    const inverse = ledger.applyChange(index, change);
    const moves = mv.movementsOf(change, inverse, entry, ctx);
    assert.deepEqual(moves.map((m) => [m.kind, m.item, m.qty, m.after, m.from || '', m.to || '']), expected, what);
    for (const m of moves) assert.equal(m.person, 'Aiko', `${what}: the person working`);
    if (entry.stock && entry.stock.note) assert.equal(moves[0].note, entry.stock.note);
  }
});

// Just enough of the view index for applyChange.
function fakeIndex(list) {
  let items = list.slice();
  return {
    get size() { return items.length; },
    get: (id) => items.find((i) => i.id === id),
    insert: (at, item) => { items.splice(at, 0, item); },
    remove: (id) => { const at = items.findIndex((i) => i.id === id); items.splice(at, 1); return at; },
    replace: (item) => { items = items.map((i) => (i.id === item.id ? item : i)); },
    reset: (next) => { items = next.slice(); },
    items: () => items.slice(),
  };
}

test('stock value at a date, from the movements, is what replaying the year day by day gives', () => {
  const { items, moves } = busyYear();
  assert.equal(moves.length - items.length, 73000, 'a busy year: 200 movements a day');
  const log = new mv.MovementLog();
  log.add(moves.map((m) => ({ ...m })));
  // The plain way: replay every movement from the first, noting each item's quantity after each day.
  const qty = new Map();
  const atDayEnd = new Map();
  let next = 0;
  for (let d = 0; d < 365; d += 1) {
    const day = mv.dayOf(START + d * 86400000);
    const end = mv.endOfDay(day);
    while (next < moves.length && moves[next].at < end) {
      qty.set(moves[next].item, moves[next].after);
      next += 1;
    }
    atDayEnd.set(day, new Map(qty));
  }
  const days = ['2024-12-31', '2025-01-01', '2025-02-28', '2025-06-15', '2025-10-31', '2025-12-31'];
  for (const day of days) {
    const plain = atDayEnd.get(day) || new Map();
    let value = 0;
    for (const item of items) value += (plain.get(item.id) || 0) * item.cost;
    const got = mv.stockAt(items, log.list, day);
    assert.equal(got.value, Math.round(value * 1e6) / 1e6, day);
    for (const row of got.rows) assert.equal(row.qty, plain.get(row.item.id), `${day} ${row.item.name}`);
    assert.equal(got.rows.length, items.filter((i) => (plain.get(i.id) || 0) !== 0).length, `${day}: rows`);
  }
});

test('a busy year fits the record: its stored text stays under 10 MB', () => {
  const { moves } = busyYear();
  const log = new mv.MovementLog();
  log.add(moves.map((m) => ({ ...m })));
  const { open, closed, head } = log.parts();
  // Each part stands in the record as a JSON string.
  const stored = Buffer.byteLength(JSON.stringify(open)) + Buffer.byteLength(finish(closed.steps(true))) + Buffer.byteLength(finish(head.steps(true)));
  assert.ok(stored < 10 * 1024 * 1024, `${stored} bytes`);
});

test('after closing a period, and then another, slow movers are what the whole history gives', () => {
  const { items, moves } = busyYear({ items: 60, perDay: 30, days: 365, seed: 13 });
  // Ten items stop moving in March: their last movement falls in the first closed period.
  const sleepers = new Set(items.slice(0, 10).map((i) => i.id));
  const cut = new Date(2025, 2, 15).getTime();
  const list = moves.filter((m) => !(sleepers.has(m.item) && m.at >= cut));
  for (const item of items) {
    const mine = list.filter((m) => m.item === item.id);
    item.qty = mine[mine.length - 1].after;
  }
  const slow = (l, days, now) => mv.slowMovers(items, l, days, now).map((s) => [s.item.id, s.last]);
  const checks = [[30, new Date(2025, 11, 31).getTime()], [120, new Date(2026, 0, 20).getTime()], [400, new Date(2026, 0, 20).getTime()]];
  const whole = checks.map(([days, now]) => slow(list, days, now));
  assert.ok(whole[1].filter(([id]) => sleepers.has(id)).length > 0, 'the fixture has slow movers from the closed period');
  let kept = list;
  for (const day of ['2025-06-30', '2025-09-30']) {
    kept = mv.closePeriod(kept, day, 'carried').kept;
    // As stored and read back.
    const log = new mv.MovementLog();
    log.add(kept.map((m) => ({ ...m })));
    const back = mv.parseMovements(log.text()).list;
    checks.forEach(([days, now], n) => {
      assert.deepEqual(slow(kept, days, now), whole[n], `closed to ${day}, ${days} days`);
      assert.deepEqual(slow(back, days, now), whole[n], `closed to ${day}, ${days} days, read back`);
    });
  }
});

test('history filters, slow movers and the most used items', () => {
  const day = (d, h = 12) => new Date(2025, 2, d, h).getTime();
  const list = [
    { at: day(1), kind: 'open', item: 'a', qty: 10, after: 10, person: '' },
    { at: day(1, 13), kind: 'open', item: 'b', qty: 4, after: 4, person: '' },
    { at: day(2), kind: 'out', item: 'a', qty: -3, after: 7, person: 'Aiko' },
    { at: day(3, 0), kind: 'in', item: 'b', qty: 5, after: 9, person: 'Ben' },
    { at: day(3, 23), kind: 'out', item: 'b', qty: -1, after: 8, person: 'Ben' },
    { at: day(4), kind: 'out', item: 'b', qty: -1, after: 7, person: 'Aiko' },
    { at: day(5), kind: 'out', item: 'a', qty: -2, after: 5, person: 'Aiko' },
  ];
  const pick = (f) => mv.filterMovements(list, f).map((m) => `${m.item}${m.qty}`);
  assert.deepEqual(pick({}), ['a-2', 'b-1', 'b-1', 'b5', 'a-3', 'b4', 'a10'], 'newest first');
  assert.deepEqual(pick({ from: '2025-03-03', to: '2025-03-03' }), ['b-1', 'b5'], 'a day from its first to its last moment');
  assert.deepEqual(pick({ kind: 'out', person: 'Aiko' }), ['a-2', 'b-1', 'a-3']);
  assert.deepEqual(pick({ item: 'b', to: '2025-03-03' }), ['b-1', 'b5', 'b4']);
  assert.deepEqual(mv.mostUsed(list, '2025-03-01', '2025-03-04'), [{ id: 'a', qty: 3, times: 1 }, { id: 'b', qty: 2, times: 2 }]);
  assert.deepEqual(mv.mostUsed(list, '', ''), [{ id: 'a', qty: 5, times: 2 }, { id: 'b', qty: 2, times: 2 }]);
  const items = [{ id: 'a', qty: 5 }, { id: 'b', qty: 7 }, { id: 'c', qty: 1 }, { id: 'd', qty: 0 }];
  const slow = mv.slowMovers(items, list, 2, day(5, 13));
  // c was only added; b last moved a day before, a the same day; d has none left to sell.
  assert.deepEqual(slow.map((s) => s.item.id), ['c']);
  assert.deepEqual(mv.slowMovers(items, list, 1, day(6, 11)).map((s) => s.item.id), ['c', 'b'], 'the longest still first');
});

test('closing a period keeps every stock level from its last day on, with one balance per item', () => {
  const { items, moves } = busyYear({ items: 60, perDay: 50, days: 365, seed: 11 });
  // One item deleted within the period: it carries nothing forward.
  const gone = { id: 'gone', name: 'Gone', cost: 5, qty: 0 };
  const at = new Date(2025, 2, 1, 21).getTime();
  const list = moves.filter((m) => m.at < at)
    .concat([{ at, kind: 'open', item: 'gone', qty: 4, after: 4 }, { at: at + 1000, kind: 'remove', item: 'gone', qty: -4, after: 0 }])
    .concat(moves.filter((m) => m.at >= at));
  const { closed, kept } = mv.closePeriod(list, '2025-06-30', 'carried');
  const end = mv.endOfDay('2025-06-30');
  assert.equal(closed.length, list.filter((m) => m.at < end).length);
  const balances = kept.filter((m) => m.kind === 'balance');
  assert.equal(balances.length, items.length, 'one per item, none for the deleted one');
  for (const b of balances) assert.ok(b.at < end && b.note === 'carried' && b.qty === b.after);
  for (const day of ['2025-06-30', '2025-07-01', '2025-09-15', '2025-12-31']) {
    assert.deepEqual(mv.stockAt(items, kept, day), mv.stockAt(items, list, day), day);
  }
  assert.deepEqual(kept.slice(balances.length), list.filter((m) => m.at >= end), 'the later movements untouched');
  assert.ok(!mv.slowMovers(items, kept, 1, end + 3600000).some((s) => s.last === balances[0].at), 'a balance is no movement');
});
