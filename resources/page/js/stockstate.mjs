// The stock movements as the page keeps them: the log, who is working, and the changes that move
// stock on purpose (received, used or sold, moved, counted). Every committed change of the ledger
// reaches the log through the state's hooks, and an undo takes its movements back.

import { pageEntries } from './store.mjs';
import { state, hooks, commit, platform, background } from './state.mjs';
import { finish } from './work.mjs';
import { MovementLog, parseMovements, movementsOf, movementTime, closePeriod } from './movements.mjs';
import { normalizeItem } from './items.mjs';

export const MOVES_KEY = 'korvena-zaiko-moves-v1';
// The movements' closed blocks and their item ids, names and people (see MovementLog.parts):
// rewritten only when they change.
export const CLOSED_KEY = 'korvena-zaiko-moves-v1-closed';
export const HEAD_KEY = 'korvena-zaiko-moves-v1-head';
const UNREADABLE = '-unreadable';
export const STOCK_KEY = 'korvena-zaiko-stock-v1';

export const stock = {
  log: new MovementLog(),
  settings: { person: '' },
};

const STOCK_DEFAULTS = { person: '', slowDays: 90 };

// Reads the log and the stock settings from the entries. Gives "" or "unreadable" (the stored
// text was kept aside under its own key and the log starts empty).
export function loadStock() {
  const entries = pageEntries();
  try {
    const parsed = JSON.parse(entries.get(STOCK_KEY) || '{}');
    stock.settings = { ...STOCK_DEFAULTS, ...(parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {}) };
  } catch (e) {
    stock.settings = { ...STOCK_DEFAULTS };
  }
  const text = entries.get(MOVES_KEY);
  const closed = entries.get(CLOSED_KEY);
  const head = entries.get(HEAD_KEY);
  stock.log = new MovementLog();
  if ((text === null || text === '') && closed === null && head === null) return '';
  try {
    stock.log = parseMovements(text, closed || '', head || '');
    background.add(prepareLog(stock.log, closed, head));
  } catch (e) {
    // Kept aside as they are; the next save starts a new history under the keys.
    for (const [key, value] of [[MOVES_KEY, text], [CLOSED_KEY, closed], [HEAD_KEY, head]]) {
      if (value === null) continue;
      entries.set(key + UNREADABLE, value);
      entries.remove(key);
    }
    return 'unreadable';
  }
  return '';
}

// The closed blocks and the head go to the store as sources of their text (record.mjs): a save
// joins their quoted texts, made once, instead of encoding a year's movements again.
function setPart(entries, key, source, unchanged = false) {
  if (key === CLOSED_KEY && source.size() === 0) {
    if (entries.get(key) !== null) entries.remove(key);
  } else if (entries.setLazy) {
    entries.setLazy(key, source, { unchanged });
  } else if (!unchanged) {
    entries.set(key, finish(source.steps(false)));
  }
}

function saveLog() {
  const entries = pageEntries();
  const { open, closed, head } = stock.log.parts();
  if (head) setPart(entries, HEAD_KEY, head);
  if (closed) setPart(entries, CLOSED_KEY, closed);
  entries.set(MOVES_KEY, open);
}

// After a start: the blocks of the log just read are made, and their quoted text, between the
// user's input events, so that even the first save only joins them.
function* prepareLog(log, closedText, headText) {
  yield;
  if (stock.log !== log) return;
  const { closed, head } = log.readied(closedText, headText);
  // Stored in another form (one entry, as before), they are written with the next change.
  if (closed.stored) setPart(pageEntries(), CLOSED_KEY, closed.source, true);
  if (head.stored) setPart(pageEntries(), HEAD_KEY, head.source, true);
  yield* closed.source.steps(true);
  yield* head.source.steps(true);
}

export function saveStockSettings() {
  pageEntries().set(STOCK_KEY, JSON.stringify(stock.settings));
  platform.changed();
}

// Every change with an undo entry records its movements; an import may bring a whole log.
hooks.moved = (change, inverse, entry) => {
  if (entry.movements) {
    const old = stock.log;
    stock.log = entry.movements;
    // The stored parts are another log's now.
    stock.log.forgetGiven();
    saveLog();
    return { log: old };
  }
  const moves = movementsOf(change, inverse, entry, { at: movementTime(), person: stock.settings.person });
  if (moves.length === 0) return null;
  const added = stock.log.add(moves);
  saveLog();
  return { added };
};

hooks.undone = (entry) => {
  const moved = entry && entry.moved;
  if (!moved) return;
  if (moved.log) {
    stock.log = moved.log;
    stock.log.forgetGiven();
  } else {
    stock.log.remove(moved.added);
  }
  saveLog();
};

// ---- changes that move stock on purpose

// kind: "in" (received), "out" (used or sold), "move" (to another location), "count" (counted
// quantity). amount: how many (for "count": the quantity counted). to: the location of a move.
// A move of part of an item's stock goes to the item of the same name and code at that location,
// made when there is none. Gives the undo entry, or null.
export function moveStock(id, kind, amount, { note = '', to = '', what = '' } = {}) {
  const item = state.index.get(id);
  if (!item || !Number.isFinite(amount) || amount < 0) return null;
  const stamp = new Date().toISOString();
  const entry = { kind: 'stock', what, item, stock: { kind, note } };
  if (kind === 'move') {
    const dest = String(to).trim();
    if (dest === item.location || amount === 0) return null;
    entry.stock.from = item.location;
    entry.stock.to = dest;
    if (amount >= item.qty) return commit({ type: 'replace', item: { ...item, location: dest, updated: stamp } }, entry);
    const twin = state.index.items().find((i) => i.id !== id && i.name === item.name && (i.sku || '') === (item.sku || '') && i.location === dest);
    const changes = [{ type: 'replace', item: { ...item, qty: item.qty - amount, updated: stamp } }];
    if (twin) changes.push({ type: 'replace', item: { ...twin, qty: twin.qty + amount, updated: stamp } });
    else {
      const { id: _old, ...rest } = item;
      const copy = normalizeItem({ ...rest, location: dest, qty: amount, created: stamp, updated: stamp });
      changes.push({ type: 'insert', at: state.index.position(id) + 1, item: copy });
    }
    return commit({ type: 'batch', changes }, entry);
  }
  let qty = item.qty;
  if (kind === 'in') qty += amount;
  else if (kind === 'out') qty -= amount;
  else if (kind === 'count') qty = amount;
  else return null;
  if (qty < 0) return null;
  return commit({ type: 'replace', item: { ...item, qty: Math.round(qty * 1e6) / 1e6, updated: stamp } }, entry);
}

// Applies counted quantities (Map id -> counted) as one change: each item whose count differs is
// set to it, recorded as a stock-take adjustment. Gives the undo entry, or null when nothing differs.
export function applyCounts(counts, what) {
  const stamp = new Date().toISOString();
  const changes = [];
  for (const [id, counted] of counts) {
    const item = state.index.get(id);
    if (!item || !Number.isFinite(counted) || counted < 0 || counted === item.qty) continue;
    changes.push({ type: 'replace', item: { ...item, qty: counted, updated: stamp } });
  }
  if (changes.length === 0) return null;
  return commit({ type: 'batch', changes }, { kind: 'stock', what, stock: { kind: 'count', note: '' } });
}

// ---- backups

// The movement log a backup file brings, or null (none, or not readable as one).
export function movementsOfBackup(text) {
  try {
    const doc = JSON.parse(text.replace(/^\uFEFF/, ''));
    const ls = doc && doc.ls && typeof doc.ls === 'object' ? doc.ls : {};
    if (typeof ls[MOVES_KEY] !== 'string' || ls[MOVES_KEY] === '') return null;
    const part = (key) => (typeof ls[key] === 'string' ? ls[key] : '');
    return parseMovements(ls[MOVES_KEY], part(CLOSED_KEY), part(HEAD_KEY));
  } catch (e) {
    return null;
  }
}

// The log after importing `imported` (a log): alone when the list was replaced, else after the
// present movements in time order, with the item ids the import gave (renamed: old id -> new).
export function importedLog(imported, replace, renamed = new Map()) {
  const log = new MovementLog();
  const names = new Map();
  const theirs = imported.list.map((m) => {
    const item = renamed.get(m.item) || m.item;
    names.set(item, imported.nameOf(m.item));
    return { ...m, item };
  });
  const ours = replace ? [] : stock.log.list.map((m) => ({ ...m }));
  if (!replace) for (const id of stock.log.ids) names.set(id, stock.log.nameOf(id));
  const all = ours.concat(theirs);
  // Stable: movements of the same second keep their order, ours first.
  all.sort((a, b) => a.at - b.at);
  log.replace(all, names);
  return log;
}

// Closes the period up to the end of `day`: its movements give way to opening balances (see
// closePeriod). One change, taken back by undo. Gives the undo entry, or null when the period
// holds no movements.
export function closeHistory(day, note, what) {
  const { closed, kept } = closePeriod(stock.log.list, day, note);
  if (closed.length === 0) return null;
  const log = new MovementLog();
  const names = new Map(stock.log.ids.map((id) => [id, stock.log.nameOf(id)]));
  log.replace(kept, names);
  return commit({ type: 'batch', changes: [] }, { kind: 'close', what, movements: log });
}
