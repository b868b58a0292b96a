// Merging this page's records with what another computer saved into the same data folder, each
// against the records both started from (the base: what this page last loaded or saved). No DOM.
//
// Items, by id: added on either side kept; changed on one side, that change; deleted on one side
// and unchanged on the other, deleted (changed on the other: kept, a change outweighs a delete);
// the same field changed on both sides to different values, the value of the side whose item was
// updated later stands and the other is given back as a conflict for the user to choose. The
// quantity is not a field to choose: both sides' changes count (base + mine − base + theirs −
// base), as the movements that made them do. Movements: both sides' new ones kept, in time order.

import { parseMovements } from './movements.mjs';
import { finish } from './work.mjs';

export const ITEMS_KEY = 'korvena-zaiko-v1';
export const MOVES_KEY = 'korvena-zaiko-moves-v1';
export const CLOSED_KEY = 'korvena-zaiko-moves-v1-closed';
export const HEAD_KEY = 'korvena-zaiko-moves-v1-head';
const MOVEMENT_KEYS = [MOVES_KEY, CLOSED_KEY, HEAD_KEY];

function same(a, b) {
  if (a === b) return true;
  return JSON.stringify(a) === JSON.stringify(b);
}

function byId(list) {
  const map = new Map();
  for (const item of Array.isArray(list) ? list : []) {
    if (item && typeof item === 'object' && typeof item.id === 'string') map.set(item.id, item);
  }
  return map;
}

function round6(n) {
  return Math.round(n * 1e6) / 1e6;
}

// One item present on both sides (base may be undefined: added on both with one id).
function mergeItem(base = {}, mine, theirs, conflicts) {
  const theirsNewer = String(theirs.updated || '') > String(mine.updated || '');
  const out = {};
  const fields = new Set([...Object.keys(mine), ...Object.keys(theirs), ...Object.keys(base)]);
  for (const field of fields) {
    const b = base[field];
    const m = mine[field];
    const t = theirs[field];
    let value;
    if (field === 'qty' && Number.isFinite(b) && Number.isFinite(m) && Number.isFinite(t)) {
      value = round6(b + (m - b) + (t - b));
    } else if (field === 'updated') {
      value = theirsNewer ? t : m;
    } else if (same(m, b)) {
      value = t;
    } else if (same(t, b) || same(m, t)) {
      value = m;
    } else {
      value = theirsNewer ? t : m;
      conflicts.push({
        id: mine.id, name: mine.name, field,
        kept: value, other: theirsNewer ? m : t, otherSide: theirsNewer ? 'mine' : 'theirs',
      });
    }
    if (value !== undefined) out[field] = value;
  }
  return out;
}

// JSON text of a value with every object's members in name order.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value).sort().map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

function sameItem(x, y) {
  return JSON.stringify(x) === JSON.stringify(y) || canonical(x) === canonical(y);
}

// { items, conflicts, changed, apart }: changed counts the items that differ from mine (added,
// changed or deleted by the other side), apart those that differ from theirs (whatever the order
// of their fields); conflicts: [{ id, name, field, kept, other, otherSide }].
export function mergeItems(base, mine, theirs) {
  const b = byId(base);
  const m = byId(mine);
  const t = byId(theirs);
  const conflicts = [];
  const items = [];
  let changed = 0;
  let apart = 0;
  const take = (id) => {
    const bi = b.get(id);
    const mi = m.get(id);
    const ti = t.get(id);
    if (mi && ti) {
      if (same(mi, ti)) return mi;
      const merged = mergeItem(bi, mi, ti, conflicts);
      if (!same(merged, mi)) changed += 1;
      if (!sameItem(merged, ti)) apart += 1;
      return merged;
    }
    if (mi) {
      // Not there: added here, or deleted there. A delete there takes an item unchanged here.
      if (bi && same(mi, bi)) {
        changed += 1;
        return null;
      }
      apart += 1;
      return mi;
    }
    if (ti) {
      if (bi && same(ti, bi)) {
        apart += 1;  // deleted here, unchanged there
        return null;
      }
      changed += 1;
      return ti;
    }
    return null;
  };
  for (const id of m.keys()) {
    const item = take(id);
    if (item) items.push(item);
  }
  for (const id of t.keys()) {
    if (m.has(id)) continue;
    const item = take(id);
    if (item) items.push(item);
  }
  return { items, conflicts, changed, apart };
}

function movementKey(m) {
  return JSON.stringify([m.at, m.kind, m.item, m.qty, m.note, m.person, m.from, m.to]);
}

// The movements of `list` that `base` does not have (each one of base stands for one equal movement).
function newMovements(base, list) {
  const known = new Map();
  for (const m of base) known.set(movementKey(m), (known.get(movementKey(m)) || 0) + 1);
  const added = [];
  for (const m of list) {
    const key = movementKey(m);
    const left = known.get(key) || 0;
    if (left > 0) known.set(key, left - 1);
    else added.push(m);
  }
  return added;
}

// Every movement of mine, and those of theirs that the base did not have, in time order (mine
// first among equal times).
//
// quantities: item id -> its merged quantity. Each side counted the quantity after its movements
// from what it knew; where the merged order ends elsewhere, the new movements of an item count back
// from its merged quantity, so the history shows the quantities the item had in this order.
export function mergeMovementLists(base, mine, theirs, quantities = new Map()) {
  const added = newMovements(base, theirs);
  const fresh = new Set(newMovements(base, mine).concat(added));
  const list = mine.concat(added);
  const merged = list.map((m, i) => [m, i]).sort((x, y) => x[0].at - y[0].at || x[1] - y[1]).map(([m]) => m);
  const positions = new Map();  // item -> its movements' places in merged
  merged.forEach((m, i) => {
    const places = positions.get(m.item);
    if (places) places.push(i);
    else positions.set(m.item, [i]);
  });
  for (const [id, places] of positions) {
    let now = quantities.get(id);
    if (!Number.isFinite(now) || merged[places[places.length - 1]].after === now) continue;
    for (let j = places.length - 1; j >= 0 && fresh.has(merged[places[j]]); j -= 1) {
      const m = merged[places[j]];
      if (m.after !== now) merged[places[j]] = { ...m, after: now };
      now = round6(now - m.qty);
    }
  }
  return merged;
}

function parseItems(text) {
  if (text === null || text === undefined) return [];
  const list = JSON.parse(text);
  if (!Array.isArray(list)) throw new Error('the items are no list');
  return list;
}

function logOf(entries) {
  const text = entries[MOVES_KEY];
  if (text === undefined || text === null || text === '') return null;
  return parseMovements(text, entries[CLOSED_KEY] || '', entries[HEAD_KEY] || '');
}

// Three sets of entries (key -> stored text): gives { entries, conflicts, changed, newHere,
// newThere }, the merged entries holding every key of mine and theirs. Keys other than the items
// and the movements are taken from the side that changed them, mine when both did. Throws when the
// items or movements of a side cannot be read: such entries are not merged by guesswork.
// newHere: the merged entries hold records that mine do not; newThere: records that theirs do not.
// The same records in another form (another order of items, fields or movements of one second)
// are no news: a merge with no news there must not be saved over theirs, or the other computer
// would take the save for a change, merge it and save it back, and so on for ever.
export function mergeEntries(base, mine, theirs) {
  const entries = {};
  let conflicts = [];
  let changed = 0;
  let items = [];
  let newHere = false;
  let newThere = false;
  const keys = new Set([...Object.keys(mine), ...Object.keys(theirs)]);
  for (const key of keys) {
    if (key === ITEMS_KEY || MOVEMENT_KEYS.includes(key)) continue;
    const b = base[key];
    const m = mine[key];
    const t = theirs[key];
    if (m === undefined) {
      if (t !== b) entries[key] = t;
    } else if (same(m, b) && t !== undefined) {
      entries[key] = t;
    } else if (!(same(m, b) && t === undefined)) {
      entries[key] = m;
    }
    if (entries[key] !== m) newHere = true;
    if (entries[key] !== t) newThere = true;
  }
  if (mine[ITEMS_KEY] !== undefined || theirs[ITEMS_KEY] !== undefined) {
    const merged = mergeItems(parseItems(base[ITEMS_KEY]), parseItems(mine[ITEMS_KEY]), parseItems(theirs[ITEMS_KEY]));
    entries[ITEMS_KEY] = JSON.stringify(merged.items);
    items = merged.items;
    conflicts = merged.conflicts;
    changed = merged.changed;
    if (merged.changed > 0) newHere = true;
    if (merged.apart > 0) newThere = true;
  }
  const mineLog = logOf(mine);
  const theirsLog = logOf(theirs);
  if (mineLog || theirsLog) {
    const baseLog = logOf(base);
    const quantities = new Map(items.map((item) => [item.id, item.qty]));
    const mineList = mineLog ? mineLog.list : [];
    const theirsList = theirsLog ? theirsLog.list : [];
    const list = mergeMovementLists(baseLog ? baseLog.list : [], mineList, theirsList, quantities);
    // The merged list is mine and what theirs added.
    if (list.length !== mineList.length) newHere = true;
    if (list.length !== theirsList.length || newMovements(theirsList, list).length > 0) newThere = true;
    const names = new Map([...(theirsLog ? theirsLog.names : []), ...(mineLog ? mineLog.names : [])]);
    const log = mineLog || theirsLog;
    log.replace(list, names);
    // Every part as text: the merged entries replace what the page holds under these keys.
    log.forgetGiven();
    const { open, closed, head } = log.parts();
    entries[MOVES_KEY] = open;
    const closedText = finish(closed.steps(false));
    if (closedText) entries[CLOSED_KEY] = closedText;
    entries[HEAD_KEY] = finish(head.steps(false));
  }
  return { entries, conflicts, changed, newHere, newThere };
}
