// Purchasing: the margin of a sale price, and the "To order" list: items at or below their reorder
// level, grouped by supplier, with the quantity to order. No DOM here.

import { parseNumber } from './items.mjs';

function round6(n) {
  return Math.round(n * 1e6) / 1e6;
}

// The margin of selling at `price` what costs `cost` (texts as typed, or numbers): { amount,
// percent (of the price, one decimal) }, or null when either is missing or the price is 0.
export function marginOf(cost, price) {
  const c = typeof cost === 'number' ? cost : String(cost || '').trim() === '' ? 0 : parseNumber(cost);
  const p = typeof price === 'number' ? price : String(price || '').trim() === '' ? NaN : parseNumber(price);
  if (!Number.isFinite(c) || !Number.isFinite(p) || p <= 0) return null;
  return { amount: round6(p - c), percent: Math.round(((p - c) / p) * 1000) / 10 };
}

// How many of an item to order: its order quantity when it has one, else enough to bring the
// stock back to twice its reorder level (at least one).
export function orderQuantity(item) {
  if (item.orderQty !== undefined) return item.orderQty;
  return Math.max(1, round6(item.reorder * 2 - item.qty));
}

// Items at or below their reorder level, by supplier: [{ supplier, contact, rows: [{ item, qty,
// cost }], cost }] in the collator's order, the items without a supplier last.
export function toOrder(items, locale) {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const groups = new Map();
  for (const item of items) {
    if (item.reorder === undefined || item.qty > item.reorder) continue;
    const name = item.supplier || '';
    let g = groups.get(name);
    if (!g) {
      g = { supplier: name, contact: '', rows: [], cost: 0 };
      groups.set(name, g);
    }
    if (!g.contact && item.contact) g.contact = item.contact;
    const qty = orderQuantity(item);
    g.rows.push({ item, qty, cost: round6(qty * item.cost) });
    g.cost += qty * item.cost;
  }
  for (const g of groups.values()) {
    g.cost = round6(g.cost);
    g.rows.sort((a, b) => collator.compare(a.item.name, b.item.name));
  }
  return [...groups.values()].sort((a, b) => (a.supplier === '' ? 1 : b.supplier === '' ? -1 : collator.compare(a.supplier, b.supplier)));
}

export const ORDER_COLUMNS = [
  { key: 'supplier', kind: 'text', width: 22 },
  { key: 'contact', kind: 'text', width: 22 },
  { key: 'name', kind: 'text', width: 28 },
  { key: 'sku', kind: 'text', width: 12 },
  { key: 'qty', kind: 'qty', width: 10, total: false },
  { key: 'reorder', kind: 'qty', width: 10, total: false },
  { key: 'order', kind: 'qty', width: 10, total: false },
  { key: 'unit', kind: 'text', width: 8 },
  { key: 'cost', kind: 'money', width: 12, total: false },
  { key: 'total', kind: 'money', width: 14 },
];

// The list's rows as cells in ORDER_COLUMNS' order.
export function orderRows(groups) {
  const rows = [];
  for (const g of groups) {
    for (const r of g.rows) {
      const values = {
        supplier: g.supplier, contact: g.contact, name: r.item.name, sku: r.item.sku || '', qty: r.item.qty,
        reorder: r.item.reorder, order: r.qty, unit: r.item.unit || '', cost: r.item.cost, total: r.cost,
      };
      rows.push(ORDER_COLUMNS.map((c) => values[c.key]));
    }
  }
  return rows;
}
