// The stock pages' files: the movements' history as CSV and workbook. No DOM here.

import { csvBytes } from './csv.mjs';
import { makeXlsx } from './xlsx.mjs';
import { dayOf } from './movements.mjs';

export const HISTORY_COLUMNS = [
  { key: 'date', kind: 'date', width: 12 },
  { key: 'time', kind: 'text', width: 8 },
  { key: 'name', kind: 'text', width: 28 },
  { key: 'sku', kind: 'text', width: 12 },
  { key: 'kind', kind: 'text', width: 14 },
  { key: 'qty', kind: 'qty', width: 10 },
  { key: 'after', kind: 'qty', width: 10 },
  { key: 'unit', kind: 'text', width: 8 },
  { key: 'from', kind: 'text', width: 14 },
  { key: 'to', kind: 'text', width: 14 },
  { key: 'note', kind: 'wrap', width: 30 },
  { key: 'person', kind: 'text', width: 14 },
];

export function timeOf(at) {
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

// moves: movements (movements.mjs); item(id): the item now, or null; nameOf(id): the name the log
// keeps; kindLabel(kind): the kind in words. Gives rows of cell values in HISTORY_COLUMNS' order.
export function historyRows(moves, { item, nameOf, kindLabel }) {
  return moves.map((m) => {
    const now = item(m.item);
    const values = {
      date: dayOf(m.at),
      time: timeOf(m.at),
      name: now ? now.name : nameOf(m.item),
      sku: (now && now.sku) || '',
      kind: kindLabel(m.kind),
      qty: m.qty,
      after: m.after,
      unit: (now && now.unit) || '',
      from: m.from,
      to: m.to,
      note: m.note,
      person: m.person,
    };
    return HISTORY_COLUMNS.map((c) => values[c.key]);
  });
}

// headers: { key: title }.
export function historyCsv(rows, headers) {
  return csvBytes([HISTORY_COLUMNS.map((c) => headers[c.key]), ...rows]);
}

export function historyXlsx(rows, headers, options) {
  return makeXlsx({
    name: options.sheetName,
    // Changes of different units do not add up: no totals row.
    columns: HISTORY_COLUMNS.map((c) => ({ header: headers[c.key], kind: c.kind, width: c.width, total: false })),
    rows,
    totalsLabel: '',
    moneyFormat: options.moneyFormat,
    dateFormat: options.dateFormat,
    font: options.font,
    created: options.created,
  });
}
