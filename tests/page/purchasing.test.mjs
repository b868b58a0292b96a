// Purchasing without the page: margins, the quantity to order and the "To order" list by supplier,
// and the item fields it needs read from the form and kept only when given.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { SOURCES } from './harness.mjs';

const load = (name) => import(pathToFileURL(join(SOURCES, `${name}.mjs`)).href);
const purchasing = await load('purchasing');
const items = await load('items');
const itemform = await load('itemform');

test('margin of a sale price, as typed', () => {
  const cases = [
    // [cost, price, margin]
    [80, 100, { amount: 20, percent: 20 }],
    ['1,200', '¥1,500', { amount: 300, percent: 20 }],
    ['', '10', { amount: 10, percent: 100 }],
    [120, 100, { amount: -20, percent: -20 }],
    [1, 3, { amount: 2, percent: 66.7 }],
    [80, '', null],
    [80, 0, null],
    [80, 'abc', null],
  ];
  for (const [cost, price, margin] of cases) assert.deepEqual(purchasing.marginOf(cost, price), margin, `${cost} / ${price}`);
});

test('the To order list: items at or below their level, by supplier, with what to order', () => {
  const list = [
    { id: '1', name: 'Tape', qty: 2, reorder: 5, cost: 100, supplier: 'Beta Co', contact: '03-1234' },
    { id: '2', name: 'Glue', qty: 5, reorder: 5, cost: 50, supplier: 'Beta Co', orderQty: 24, unit: 'tube' },
    { id: '3', name: 'Pins', qty: 6, reorder: 5, cost: 1, supplier: 'Beta Co' },
    { id: '4', name: 'Flour', qty: 0, reorder: 2, cost: 300, supplier: 'Alpha' },
    { id: '5', name: 'Rope', qty: 0, cost: 9 },
    { id: '6', name: 'Wire', qty: 1.5, reorder: 2, cost: 10 },
  ];
  const groups = purchasing.toOrder(list, 'en-US');
  assert.deepEqual(groups.map((g) => [g.supplier, g.contact, g.cost, g.rows.map((r) => [r.item.name, r.qty, r.cost])]), [
    ['Alpha', '', 1200, [['Flour', 4, 1200]]],
    ['Beta Co', '03-1234', 2000, [['Glue', 24, 1200], ['Tape', 8, 800]]],
    ['', '', 25, [['Wire', 2.5, 25]]],
  ]);
  assert.deepEqual(purchasing.orderRows(groups)[1], ['Beta Co', '03-1234', 'Glue', '', 5, 5, 24, 'tube', 50, 1200]);
});

test('purchasing fields are read from the form and kept only when given, so older items keep their shape', () => {
  const base = { name: 'Tape', qty: '2', cost: '80' };
  const cases = [
    [{ price: '100', orderQty: '12', supplier: ' Beta Co ', contact: 'mail@beta.example' }, {}, { price: 100, orderQty: 12, supplier: 'Beta Co', contact: 'mail@beta.example' }],
    [{ price: '', orderQty: '', supplier: '', contact: '' }, {}, {}],
    [{ orderQty: '0' }, { orderQty: 'number' }, null],
    [{ price: '-1' }, { price: 'number' }, null],
  ];
  for (const [typed, errors, kept] of cases) {
    const read = itemform.readItemForm({ ...base, ...typed });
    assert.deepEqual(read.errors, errors, JSON.stringify(typed));
    if (!kept) continue;
    const item = items.normalizeItem({ ...read.fields, id: 'x', created: 'c', updated: 'u' });
    const extra = Object.fromEntries(['price', 'orderQty', 'supplier', 'contact'].filter((k) => k in item).map((k) => [k, item[k]]));
    assert.deepEqual(extra, kept);
    assert.deepEqual(Object.keys(item).slice(-2), ['created', 'updated']);
  }
  const stored = { id: 'a', name: 'Tape', cost: 1, qty: 2, category: '', location: '', acquired: '', note: '', supplier: 'Beta', price: 3, created: 'c', updated: 'u' };
  assert.equal(items.normalizeList([stored]).same, true, 'an item stored with the new fields reads back exactly');
});
