// The ledger's items: their shape, cleaning of stored or imported data, search, filter, sort and
// totals. Nothing here touches the page or the storage.
//
// An item: { id, name, cost, qty, category, location, acquired, note, created, updated }, and only
// when given: sku, unit, reorder (level), supplier, contact, orderQty (ordered at a time), price
// (sale price).
//   cost: unit price, a number; qty: a number; acquired: "YYYY-MM-DD" or "";
//   created/updated: ISO times. Only "name" is required of stored data.

export const NONE = '\u0000none';   // filter value for "no category" / "no location"

let idCounter = 0;
export function newId() {
  idCounter += 1;
  return `i${Date.now().toString(36)}${idCounter.toString(36)}${Math.random().toString(36).slice(2, 7)}`;
}

export function todayIso(date = new Date()) {
  const p = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())}`;
}

// Numbers as people type them: "1,200", "¥1,200", " 3.5 ", full-width digits.
export function parseNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN;
  if (value === null || value === undefined) return NaN;
  const text = String(value).normalize('NFKC').replace(/[\s,'_]/g, '').replace(/^[^\d.+-]+|[^\d.]+$/g, '');
  if (text === '' || !/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(text)) return NaN;
  return Number(text);
}

const ISO_DATE_RE = /^\d{4}-\d{2}-\d{2}$/;

// Dates as "2025-03-04", "2025/3/4", "2025.03.04" or "2025年3月4日"; anything else gives "".
export function parseDate(value) {
  if (value === null || value === undefined) return '';
  // The page's own form, as stored: checked without the costly normalization (100,000 at start).
  if (typeof value === 'string' && value.length === 10 && ISO_DATE_RE.test(value)) {
    const y = +value.slice(0, 4);
    const mo = +value.slice(5, 7);
    const d = +value.slice(8, 10);
    const probe = new Date(Date.UTC(y, mo - 1, d));
    const real = probe.getUTCFullYear() === y && probe.getUTCMonth() === mo - 1 && probe.getUTCDate() === d;
    return real ? value : '';
  }
  const text = String(value).normalize('NFKC').trim();
  const m = /^(\d{4})\s*[-/.年]\s*(\d{1,2})\s*[-/.月]\s*(\d{1,2})\s*日?(?:[T\s].*)?$/.exec(text);
  if (!m) return '';
  const y = +m[1];
  const mo = +m[2];
  const d = +m[3];
  const probe = new Date(Date.UTC(y, mo - 1, d));
  if (probe.getUTCFullYear() !== y || probe.getUTCMonth() !== mo - 1 || probe.getUTCDate() !== d) return '';
  return `${m[1]}-${String(mo).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

function text(value) {
  if (value === null || value === undefined) return '';
  return String(value);
}

// Makes a clean item from any object (stored, imported or typed in); null when it has no name.
export function normalizeItem(raw, now = new Date().toISOString()) {
  if (!raw || typeof raw !== 'object') return null;
  const name = text(raw.name).trim();
  if (name === '') return null;
  const cost = parseNumber(raw.cost);
  const qty = parseNumber(raw.qty);
  const item = {
    id: typeof raw.id === 'string' && raw.id !== '' ? raw.id : newId(),
    name,
    cost: Number.isFinite(cost) ? cost : 0,
    qty: Number.isFinite(qty) ? qty : 1,
    category: text(raw.category).trim(),
    location: text(raw.location).trim(),
    acquired: parseDate(raw.acquired),
    note: text(raw.note),
  };
  // The stock-keeping fields are there only when given: an item stored before they existed keeps
  // its shape (and its stored text) exactly.
  const sku = raw.sku === undefined ? '' : text(raw.sku).trim();
  if (sku !== '') item.sku = sku;
  const unit = raw.unit === undefined ? '' : text(raw.unit).trim();
  if (unit !== '') item.unit = unit;
  const reorder = raw.reorder === undefined || raw.reorder === '' ? NaN : parseNumber(raw.reorder);
  if (Number.isFinite(reorder) && reorder >= 0) item.reorder = reorder;
  // Purchasing: who supplies it, how many are ordered at a time, what it sells for.
  const supplier = raw.supplier === undefined ? '' : text(raw.supplier).trim();
  if (supplier !== '') item.supplier = supplier;
  const contact = raw.contact === undefined ? '' : text(raw.contact).trim();
  if (contact !== '') item.contact = contact;
  const orderQty = raw.orderQty === undefined || raw.orderQty === '' ? NaN : parseNumber(raw.orderQty);
  if (Number.isFinite(orderQty) && orderQty > 0) item.orderQty = orderQty;
  const price = raw.price === undefined || raw.price === '' ? NaN : parseNumber(raw.price);
  if (Number.isFinite(price) && price >= 0) item.price = price;
  item.created = typeof raw.created === 'string' ? raw.created : now;
  item.updated = typeof raw.updated === 'string' ? raw.updated : now;
  return item;
}

// "out" when none is left, "low" at or under the item's reorder level, else "".
export function stockState(item) {
  if (item.qty <= 0) return 'out';
  if (item.reorder !== undefined && item.qty <= item.reorder) return 'low';
  return '';
}

// The search text of an item: every field the user reads in its row.
export function searchText(item) {
  return `${item.name}\n${item.category}\n${item.location}\n${item.note}\n${item.acquired}\n${item.sku || ''}\n${item.unit || ''}`;
}

// Cleans a whole list; items without a name are dropped and repeated ids are renewed, so that
// every row can be found by its id.
// `same` tells that every item was clean already: the same members in the same order with the
// same values, so that JSON.stringify of the result gives what JSON.stringify gave for the list.
export function normalizeList(list) {
  const seen = new Set();
  const out = [];
  let dropped = 0;
  let same = true;
  // One time for all: the clock read per item would cost half a second at 100,000.
  const now = new Date().toISOString();
  for (const raw of Array.isArray(list) ? list : []) {
    if (isCleanStored(raw) && !seen.has(raw.id)) {
      seen.add(raw.id);
      out.push(raw);
      continue;
    }
    const item = normalizeItem(raw, now);
    if (!item) {
      dropped += 1;
      same = false;
      continue;
    }
    if (seen.has(item.id)) item.id = newId();
    seen.add(item.id);
    out.push(item);
    if (same) same = sameItem(raw, item);
  }
  return { items: out, dropped, same };
}

const ITEM_KEYS = ['id', 'name', 'cost', 'qty', 'category', 'location', 'acquired', 'note', 'created', 'updated'];

// An item exactly as normalizeItem would make it (the page's own stored form): taken as it is.
// At 100,000 items, making each one again cost half a second of the start and as many objects.
function isCleanStored(raw) {
  if (!raw || typeof raw !== 'object') return false;
  let i = 0;
  for (const key in raw) {
    if (key !== ITEM_KEYS[i]) return false;
    i += 1;
  }
  if (i !== ITEM_KEYS.length) return false;
  const { id, name, cost, qty, category, location, acquired, note, created, updated } = raw;
  return typeof id === 'string' && id !== '' && typeof name === 'string' && name !== '' && name.trim() === name
    && typeof cost === 'number' && Number.isFinite(cost) && typeof qty === 'number' && Number.isFinite(qty)
    && typeof category === 'string' && category.trim() === category
    && typeof location === 'string' && location.trim() === location
    && typeof acquired === 'string' && (acquired === '' || parseDate(acquired) === acquired)
    && typeof note === 'string' && typeof created === 'string' && typeof updated === 'string';
}

function sameItem(raw, item) {
  const plain = item.sku === undefined && item.unit === undefined && item.reorder === undefined && item.supplier === undefined &&
    item.contact === undefined && item.orderQty === undefined && item.price === undefined;
  const keys = plain ? ITEM_KEYS : Object.keys(item);
  let i = 0;
  for (const key in raw) {
    if (key !== keys[i] || !Object.is(raw[key], item[key])) return false;
    i += 1;
  }
  return i === keys.length;
}

export function itemValue(item) {
  return item.cost * item.qty;
}

// Folds the differences that should not matter when searching Japanese and English text:
// full-width and half-width forms, letter case, and katakana against hiragana.
export function foldForSearch(value) {
  return String(value)
    .normalize('NFKC')
    .toLowerCase()
    .replace(/[\u30a1-\u30f6]/g, (ch) => String.fromCharCode(ch.charCodeAt(0) - 0x60));
}

// view: { query, category, location, stock } — category/location: "" for all, NONE for empty
// ones; stock: "" for all, "low" for items at or under their reorder level or out of stock.
export function filterItems(items, view) {
  const terms = foldForSearch(view.query || '').split(/\s+/).filter(Boolean);
  return items.filter((item) => {
    if (view.category && (view.category === NONE ? item.category !== '' : item.category !== view.category)) return false;
    if (view.location && (view.location === NONE ? item.location !== '' : item.location !== view.location)) return false;
    if (view.stock === 'low' && stockState(item) === '') return false;
    if (terms.length === 0) return true;
    const hay = foldForSearch(searchText(item));
    return terms.every((t) => hay.includes(t));
  });
}

export const SORT_KEYS = ['added', 'name', 'category', 'location', 'qty', 'cost', 'value', 'acquired', 'updated'];

// Sorts a copy. Empty texts go last in either direction; equal keys keep the list's order.
export function sortItems(items, key, dir, locale) {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const sign = dir === 'desc' ? -1 : 1;
  const get = key === 'value' ? itemValue : (item) => item[key];
  return items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => {
      if (key === 'added') return sign * (a.index - b.index);
      const x = get(a.item);
      const y = get(b.item);
      let c;
      if (typeof x === 'number' && typeof y === 'number') {
        c = sign * (x - y);
      } else {
        const xe = x === '' || x === undefined;
        const ye = y === '' || y === undefined;
        if (xe || ye) c = xe === ye ? 0 : xe ? 1 : -1;
        else c = sign * collator.compare(String(x), String(y));
      }
      return c || a.index - b.index;
    })
    .map((e) => e.item);
}

export function totals(items) {
  let qty = 0;
  let value = 0;
  for (const item of items) {
    qty += item.qty;
    value += itemValue(item);
  }
  // Sums of prices like 0.1 + 0.2 are shown rounded, never as 0.30000000000000004.
  return { count: items.length, qty: Math.round(qty * 1e6) / 1e6, value: Math.round(value * 1e6) / 1e6 };
}

export function distinctValues(items, key, locale) {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const set = new Set();
  let hasEmpty = false;
  for (const item of items) {
    if (item[key] === '') hasEmpty = true;
    else set.add(item[key]);
  }
  return { values: [...set].sort(collator.compare), hasEmpty };
}
