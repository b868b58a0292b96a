// The ledger's changes and their undo. A change is a small description applied to the index
// (view-index.mjs), which holds the list; applying one gives the change that takes it back, so
// that undo never needs a copy of a 100,000-item list. No DOM here.
//
//   { type: 'insert', at, item }   { type: 'remove', id }   { type: 'replace', item }
//   { type: 'reset', items }       (a whole new list: an import, clearing all, a restore of a list)
//   { type: 'batch', changes }     (several changes taken back as one, e.g. a stock-take)

import { newId } from './items.mjs';

export const HISTORY_LIMIT = 50;

// Applies a change; gives its inverse, or null when it could not apply (an unknown id).
export function applyChange(index, change) {
  switch (change.type) {
    case 'insert': {
      const at = Math.max(0, Math.min(change.at, index.size));
      index.insert(at, change.item);
      return { type: 'remove', id: change.item.id };
    }
    case 'remove': {
      const item = index.get(change.id);
      if (!item) return null;
      const at = index.remove(change.id);
      return { type: 'insert', at, item };
    }
    case 'replace': {
      const old = index.get(change.item.id);
      if (!old) return null;
      index.replace(change.item);
      return { type: 'replace', item: old };
    }
    case 'reset': {
      const old = index.items();
      index.reset(change.items);
      return { type: 'reset', items: old };
    }
    case 'batch': {
      // done: each change that applied with its inverse, for those who read what happened.
      const done = [];
      for (const c of change.changes) {
        const inv = applyChange(index, c);
        if (inv) done.push([c, inv]);
      }
      return { type: 'batch', changes: done.map(([, inv]) => inv).reverse(), done };
    }
    default:
      throw new Error(`unknown change ${change.type}`);
  }
}

// The undo list: entries { kind, what, item, index, inverse }, newest last, at most `limit`.
export class History {
  constructor(limit = HISTORY_LIMIT) {
    this.limit = limit;
    this.entries = [];
  }

  get length() {
    return this.entries.length;
  }

  top() {
    return this.entries[this.entries.length - 1];
  }

  record(entry) {
    this.entries.push(entry);
    if (this.entries.length > this.limit) this.entries.shift();
    return entry;
  }

  // The delete entry of an item, for the undo offered in its toast.
  deleteOf(item) {
    return this.entries.find((e) => e.item === item && e.kind === 'delete');
  }

  // What undoing `entry` (default: the newest) does: { entry, change } to apply, or null when
  // there is nothing to undo or the entry no longer applies. Taking the plan out of the list is
  // part of making it; apply the change right after.
  //  - the newest change is taken back exactly;
  //  - an older delete brings its item back at its old place (or the end) without undoing the
  //    changes that came after it, unless the item is back already.
  takeUndo(entry, has) {
    const top = this.top();
    if (!top) return null;
    if (entry && entry !== top) {
      const at = this.entries.indexOf(entry);
      if (at < 0 || entry.kind !== 'delete' || has(entry.item.id)) return null;
      this.entries.splice(at, 1);
      return { entry, change: { type: 'insert', at: entry.index, item: entry.item } };
    }
    this.entries.pop();
    return { entry: top, change: top.inverse };
  }
}

// The list after an import: the imported items alone, or added after the present ones with ids
// renewed where they clash.
export function mergeImport(present, imported, replace, makeId = newId) {
  if (replace) return imported.slice();
  const taken = new Set(present.map((i) => i.id));
  const added = imported.map((item) => {
    if (!taken.has(item.id)) {
      taken.add(item.id);
      return item;
    }
    let id = makeId();
    while (taken.has(id)) id = makeId();
    taken.add(id);
    return { ...item, id };
  });
  return present.concat(added);
}
