// What goes out of the page as files (CSV, spreadsheet, backup copy) and what comes back in.

import { csvBytes, parseCsv, unguardText } from './csv.mjs';
import { makeXlsx, columnName } from './xlsx.mjs';
import { normalizeList, itemValue, foldForSearch } from './items.mjs';
import { ITEMS_KEY } from './store.mjs';
import { readJsonLeniently } from './lenient.mjs';

// Column order of the CSV and spreadsheet exports; "value" and "margin" are derived and ignored on
// import. In the spreadsheet they are formulas (quantity × unit price, sale price − unit price),
// and only quantity and value are totalled (a sum of unit prices means nothing). The purchasing
// columns come after the older ones, so that readers of those find them where they were.
export const EXPORT_COLUMNS = [
  { key: 'name', kind: 'text', width: 30 },
  { key: 'sku', kind: 'text', width: 14 },
  { key: 'category', kind: 'text', width: 16 },
  { key: 'location', kind: 'text', width: 16 },
  { key: 'qty', kind: 'qty', width: 10 },
  { key: 'unit', kind: 'text', width: 8 },
  { key: 'cost', kind: 'money', width: 13, total: false },
  { key: 'value', kind: 'money', width: 14, product: ['qty', 'cost'] },
  { key: 'reorder', kind: 'qty', width: 12, total: false },
  { key: 'acquired', kind: 'date', width: 12 },
  { key: 'note', kind: 'wrap', width: 40 },
  { key: 'supplier', kind: 'text', width: 22 },
  { key: 'contact', kind: 'text', width: 22 },
  { key: 'orderQty', kind: 'qty', width: 12, total: false },
  { key: 'price', kind: 'money', width: 13, total: false },
  { key: 'margin', kind: 'money', width: 13, total: false, difference: ['price', 'cost'] },
];

export const EXPORT_KEYS = EXPORT_COLUMNS.map((c) => c.key);

function round6(n) {
  return Math.round(n * 1e6) / 1e6;
}

// The fields an item may lack (older items have none of them) export as empty cells.
function cellValue(item, key) {
  if (key === 'value') return round6(itemValue(item));
  if (key === 'margin') return item.price === undefined ? '' : round6(item.price - item.cost);
  const v = item[key];
  return v === undefined || v === null ? '' : v;
}

// headers: { key: column title in the chosen language }.
export function csvExport(items, headers) {
  const rows = [EXPORT_COLUMNS.map((c) => headers[c.key])];
  for (const item of items) rows.push(EXPORT_COLUMNS.map((c) => cellValue(item, c.key)));
  return csvBytes(rows);
}

function formulaOf(column) {
  const [keys, op] = column.product ? [column.product, '*'] : column.difference ? [column.difference, '-'] : [null, ''];
  return keys ? (r) => keys.map((k) => `${columnName(EXPORT_KEYS.indexOf(k))}${r}`).join(op) : undefined;
}

export function xlsxExport(items, headers, options) {
  return makeXlsx({
    name: options.sheetName,
    columns: EXPORT_COLUMNS.map((c) => ({
      header: headers[c.key],
      kind: c.kind,
      width: c.width,
      total: c.total,
      formula: formulaOf(c),
    })),
    rows: items.map((item) => EXPORT_COLUMNS.map((c) => cellValue(item, c.key))),
    totalsLabel: options.totalsLabel,
    moneyFormat: options.moneyFormat,
    dateFormat: options.dateFormat,
    font: options.font,
    created: options.created,
  });
}

// A backup copy is a record document ({"ls": {...}}), the same form as the host's data file, so
// that it can be restored by the desktop app as well as imported here.
export function backupText(entries, created = new Date()) {
  const doc = { app: 'Zephrel', exported: created.toISOString(), ls: entries };
  return JSON.stringify(doc, null, 1) + '\n';
}

export function stamp(date = new Date()) {
  const p = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())}`;
}

// ---- import

// Column titles understood in a CSV header row, after folding (see foldForSearch).
const HEADER_ALIASES = {
  name: ['name', 'item', 'item name', 'product', 'title', '品名', '名前', '品目', '名称', '商品名'],
  category: ['category', 'type', 'group', 'カテゴリ', 'カテゴリー', '分類', '種類', '種別'],
  location: ['location', 'place', 'where', 'storage', '保管場所', '場所', '置き場所', '保管先'],
  qty: ['qty', 'quantity', 'count', 'amount', 'stock', '数量', '個数', '数', '在庫数'],
  cost: ['unit price', 'cost', 'price', 'unit cost', 'price each', '単価', '価格', '値段', '金額(単価)'],
  acquired: ['acquired', 'acquired on', 'date', 'purchase date', 'purchased', 'bought', '取得日', '購入日', '日付'],
  note: ['note', 'notes', 'memo', 'comment', 'comments', 'description', 'メモ', '備考', '説明', 'コメント'],
  sku: ['sku', 'code', 'item code', 'product code', 'sku/code', 'sku / code', 'part number', '品番', 'コード', '商品コード', '品番/コード', '品番・コード', '型番'],
  unit: ['unit', 'units', 'uom', '単位'],
  reorder: ['reorder level', 'reorder point', 'reorder', 'minimum', 'min stock', '発注点', '最低在庫', '発注レベル'],
  supplier: ['supplier', 'vendor', 'supplier name', '仕入先', '仕入れ先', '仕入先名', '取引先'],
  contact: ['supplier contact', 'contact', '仕入先の連絡先', '連絡先'],
  orderQty: ['order quantity', 'order qty', 'reorder quantity', '発注数量', '発注数'],
  price: ['sale price', 'selling price', 'retail price', '販売価格', '売価', '売値'],
  id: ['id'],
  created: ['created'],
  updated: ['updated'],
};

const ALIAS_TO_KEY = new Map();
for (const [key, names] of Object.entries(HEADER_ALIASES)) {
  for (const n of names) ALIAS_TO_KEY.set(foldForSearch(n), key);
}

function headerKey(title) {
  return ALIAS_TO_KEY.get(foldForSearch(title).trim().replace(/\s+/g, ' ')) || '';
}

// Text from a file's bytes: UTF-8 (with or without a byte-order mark), UTF-16 with its mark, or
// else Shift_JIS, which Japanese spreadsheet programs use for "CSV" by default.
export function decodeText(bytes) {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (e) {
    try {
      return new TextDecoder('shift_jis').decode(bytes);
    } catch (e2) {
      return new TextDecoder('utf-8').decode(bytes);
    }
  }
}

// The items' stored text, read as far as it is whole: a list cut short gives its whole items
// (notes gets "cut").
function storedList(stored, notes) {
  if (typeof stored !== 'string') return stored;
  try {
    return JSON.parse(stored);
  } catch (e) {
    const read = readJsonLeniently(stored, 1);
    if (!read) throw e;
    notes.push(read.cut ? 'cut' : 'trailing');
    return read.value;
  }
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function itemsFromJson(value, notes = []) {
  if (Array.isArray(value)) return value;
  if (value && typeof value === 'object') {
    if (isObject(value.ls)) {
      const stored = value.ls[ITEMS_KEY];
      if (stored === undefined || stored === null || stored === '') return [];
      const list = storedList(stored, notes);
      return Array.isArray(list) ? list : null;
    }
    if (Array.isArray(value.items)) return value.items;
  }
  return null;
}

function itemsFromCsv(text) {
  const rows = parseCsv(text);
  if (rows.length === 0) return null;
  const keys = rows[0].map(headerKey);
  if (!keys.includes('name')) return null;
  return rows.slice(1).map((row) => {
    const raw = {};
    keys.forEach((key, i) => {
      if (key && raw[key] === undefined && row[i] !== undefined) raw[key] = unguardText(row[i]);
    });
    // Quantity and price cells left empty mean "not given", not zero.
    if (raw.qty !== undefined && raw.qty.trim() === '') delete raw.qty;
    return raw;
  });
}

// Reads a chosen file's bytes. Gives { items, skipped, kind: "json" | "csv", notes }, or null when
// the file is neither a backup nor a CSV file with a recognisable header row. A JSON file is read
// leniently (lenient.mjs): notes holds "trailing" when text after the document was left out and
// "cut" when the file ended early and only its whole items were taken.
export function parseImport(bytes) {
  const text = decodeText(bytes).replace(/^\uFEFF/, '');
  const head = text.trimStart()[0];
  let raw = null;
  let kind = 'csv';
  const notes = [];
  if (head === '{' || head === '[') {
    kind = 'json';
    try {
      // A list's items are taken whole or not at all; a record's items are in one string, read
      // as far as it goes.
      let whole = readJsonLeniently(text, 1);
      if (whole && whole.cut && !Array.isArray(whole.value)) whole = readJsonLeniently(text);
      if (whole) {
        if (whole.rest.trim() !== '') notes.push('trailing');
        if (whole.cut) notes.push('cut');
        raw = itemsFromJson(whole.value, notes);
      }
    } catch (e) {
      raw = null;
    }
  } else {
    raw = itemsFromCsv(text);
  }
  if (raw === null) return null;
  const { items, dropped } = normalizeList(raw);
  return { items, skipped: dropped, kind, notes: [...new Set(notes)] };
}

// A record file's bytes (the host's data file or a daily backup), read as leniently as an import.
// Gives null when no record document can be made out of them, else { items, skipped, entries,
// notes }: entries holds the record's other entries (key -> stored text), notes what was set
// right on the way: "bom", "crlf", "trailing", "cut", "encoding" (not UTF-8).
export function readRecordBytes(bytes) {
  const notes = [];
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) notes.push('bom');
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (e) {
    notes.push('encoding');
    text = decodeText(bytes);
  }
  text = text.replace(/^\uFEFF/, '');
  if (text.includes('\r\n')) notes.push('crlf');
  const read = readJsonLeniently(text);
  if (!read || !isObject(read.value) || !isObject(read.value.ls)) return null;
  if (read.rest.trim() !== '') notes.push('trailing');
  if (read.cut) notes.push('cut');
  let raw;
  try {
    raw = itemsFromJson(read.value, notes);
  } catch (e) {
    raw = null;
  }
  if (raw === null) return null;
  const { items, dropped } = normalizeList(raw);
  const entries = {};
  for (const [key, value] of Object.entries(read.value.ls)) {
    if (key !== ITEMS_KEY && value !== null && value !== undefined) entries[key] = typeof value === 'string' ? value : JSON.stringify(value);
  }
  return { items, skipped: dropped, entries, notes: [...new Set(notes)] };
}
