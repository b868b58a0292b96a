// The printed list: the rows of the current view (search, filters and order as on the screen),
// all of them, with the totals and the totals by category. The screen draws only the rows in the
// window, so the printed table is made just before printing and let go right after.

import { $, h } from './dom.mjs';
import { t, locale } from './i18n.mjs';
import { itemValue, stockState } from './items.mjs';
import { formatNumber } from './format.mjs';
import { state } from './state.mjs';
import { money, dateText, isFiltered } from './listview.mjs';

// The totals of each category over entries ({ item }), in the collator's order, "no category"
// last: [{ name, count, qty, value }].
export function totalsByCategory(entries, loc) {
  const map = new Map();
  for (const { item } of entries) {
    let rec = map.get(item.category);
    if (!rec) {
      rec = { name: item.category, count: 0, qty: 0, value: 0, units: new Map() };
      map.set(item.category, rec);
    }
    rec.count += 1;
    rec.qty += item.qty;
    rec.value += itemValue(item);
    const unit = item.unit || '';
    rec.units.set(unit, (rec.units.get(unit) || 0) + item.qty);
  }
  const collator = new Intl.Collator(loc, { numeric: true, sensitivity: 'base' });
  const round = (n) => Math.round(n * 1e6) / 1e6;
  return [...map.values()]
    .map((r) => ({ ...r, qty: round(r.qty), value: round(r.value) }))
    .sort((a, b) => (a.name === '' ? 1 : b.name === '' ? -1 : collator.compare(a.name, b.name)));
}

function cell(tag, text, cls) {
  return h(tag, cls ? { class: cls } : null, text);
}

// The quantities of entries ({ item }) by unit: Map unit -> quantity.
export function unitsOf(entries) {
  const units = new Map();
  for (const { item } of entries) units.set(item.unit || '', (units.get(item.unit || '') || 0) + item.qty);
  return units;
}

// A quantity over items of different units is told unit by unit ("6 kg · 30 pcs"): added up it
// would mean nothing.
export function qtyByUnit(qty, units) {
  if (units.size <= 1) return formatNumber(qty, locale());
  return unitParts(units).join(' · ');
}

// The parts of that text, one per unit ("6 kg"), the items without a unit last.
export function unitParts(units) {
  const collator = new Intl.Collator(locale(), { numeric: true, sensitivity: 'base' });
  return [...units.entries()]
    .sort((a, b) => (a[0] === '' ? 1 : b[0] === '' ? -1 : collator.compare(a[0], b[0])))
    .map(([unit, n]) => formatNumber(Math.round(n * 1e6) / 1e6, locale()) + (unit ? ` ${unit}` : ''));
}

export function categoryRows(entries) {
  return totalsByCategory(entries, locale()).map((r) => h('tr', null,
    cell('th', r.name || t('filter.none')),
    cell('td', formatNumber(r.count, locale()), 'num'),
    cell('td', qtyByUnit(r.qty, r.units), 'num'),
    cell('td', money(r.value), 'num')));
}

// The grand total under the categories.
export function categoryTotalRow(entries) {
  let count = 0;
  let qty = 0;
  let value = 0;
  const units = new Map();
  for (const { item } of entries) {
    count += 1;
    qty += item.qty;
    value += itemValue(item);
    units.set(item.unit || '', (units.get(item.unit || '') || 0) + item.qty);
  }
  const round = (n) => Math.round(n * 1e6) / 1e6;
  return h('tr', { class: 'grand-total' },
    cell('th', t('cats.all')),
    cell('td', formatNumber(count, locale()), 'num'),
    cell('td', qtyByUnit(round(qty), units), 'num'),
    cell('td', money(round(value)), 'num'));
}

export function buildPrint() {
  const { sortKey, sortDir } = state.settings;
  const q = state.index.query(state.view, sortKey, sortDir);
  const loc = locale();
  const head = ['name', 'sku', 'category', 'location', 'qty', 'cost', 'value', 'acquired'];
  const numeric = new Set(['qty', 'cost', 'value']);
  const body = document.createDocumentFragment();
  for (const { item } of q.rows) {
    const stock = stockState(item);
    const qty = formatNumber(item.qty, loc) + (item.unit ? ` ${item.unit}` : '') + (stock ? ` (${t(stock === 'out' ? 'stock.out' : 'stock.low')})` : '');
    const tr = document.createElement('tr');
    const values = [item.name, item.sku || '', item.category, item.location, qty, money(item.cost), money(itemValue(item)), dateText(item.acquired)];
    values.forEach((v, i) => {
      const td = document.createElement('td');
      if (numeric.has(head[i])) td.className = 'num';
      td.textContent = v;
      tr.append(td);
    });
    body.append(tr);
  }
  const total = state.index.size;
  const summary = isFiltered()
    ? t('print.filtered', { shown: formatNumber(q.rows.length, loc), total: formatNumber(total, loc) })
    : t('print.all', { n: formatNumber(total, loc) });
  const when = new Date().toLocaleString(loc);
  const table = h('table', { class: 'print-table' },
    h('thead', null, h('tr', null, head.map((k) => cell('th', t(`col.${k}`), numeric.has(k) ? 'num' : null)))),
    h('tbody', null, body),
    h('tfoot', null, h('tr', null,
      h('th', { colspan: '4' }, t('foot.shown')),
      cell('td', qtyByUnit(q.qty, unitsOf(q.rows)), 'num'),
      cell('td', ''),
      cell('td', money(q.value), 'num'),
      cell('td', ''))));
  const cats = h('table', { class: 'print-cats' },
    h('caption', null, t('cats.title')),
    h('thead', null, h('tr', null, cell('th', t('col.category')), cell('th', t('stat.items'), 'num'), cell('th', t('col.qty'), 'num'), cell('th', t('col.value'), 'num'))),
    h('tbody', null, categoryRows(q.rows)),
    h('tfoot', null, categoryTotalRow(q.rows)));
  $('#printArea').replaceChildren(
    h('h2', null, `Zephrel — ${t('print.title')}`),
    h('p', null, `${summary} · ${t('print.made', { when })}`),
    table,
    cats);
}

export function clearPrint() {
  $('#printArea').replaceChildren();
}

// Set while a view of its own is open (a count sheet, the history): it fills the printed page
// instead of the list. Gives true when it did.
export const printHooks = { build() { return false; } };

export function wirePrint() {
  window.addEventListener('beforeprint', () => {
    if (!printHooks.build()) buildPrint();
  });
  window.addEventListener('afterprint', clearPrint);
}

