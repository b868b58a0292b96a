// The page's state: entries of key -> stored text. Every key of the page starts with KEY_PREFIX.
//
// Inside the host the entries are the bridge's (seeded from the record file, sent whole to it after
// every change); local storage holds only a copy, which may be refused. In a plain browser they
// live here, read from local storage at start and written back to it at every change. Either way
// the page works from the entries, and a write that local storage refuses is reported through
// onStorageProblem, never dropped in silence.

import { normalizeList } from './items.mjs';
import { finish } from './work.mjs';
import { ownKeys, storage } from './storage.mjs';

export const ITEMS_KEY = 'korvena-zaiko-v1';
export const SETTINGS_KEY = 'korvena-zaiko-settings-v1';
// Where text that could not be read as items is kept, so that it is not lost by the next save.
export const UNREADABLE_KEY = 'korvena-zaiko-v1-unreadable';

function messageOf(error) {
  return (error && error.message) || String(error);
}

// The browser's entries: a map in memory, loaded from local storage and written through to it.
// A refused write keeps the new text in memory and leaves the last stored text in place, so a
// closed tab comes back with the newest state that could be stored.
export function browserEntries(ls = storage()) {
  const map = new Map();
  const failures = new Map();
  const listeners = [];
  let reported = '';
  if (ls) {
    for (const key of ownKeys(ls)) map.set(key, ls.getItem(key));
  }
  const problem = () => (failures.size ? { keys: [...failures.keys()], message: failures.values().next().value } : null);
  const report = () => {
    const now = problem();
    const signature = now ? `${now.keys.join('\n')}\n${now.message}` : '';
    if (signature === reported) return;
    reported = signature;
    for (const fn of listeners.slice()) fn(now);
  };
  const attempt = (key, write) => {
    try {
      if (!ls) throw new Error('local storage is not available');
      write();
      failures.delete(key);
    } catch (e) {
      failures.set(key, messageOf(e));
    }
    report();
  };
  // Texts made from a source (see setLazy): key -> { source, stop, refusedSize }.
  const lazy = new Map();
  const textOf = (key) => (lazy.has(key) ? finish(lazy.get(key).source.steps(false)) : map.get(key));
  return {
    get: (key) => (map.has(key) ? textOf(key) : null),
    set(key, text) {
      lazy.delete(key);
      map.set(key, String(text));
      attempt(key, () => ls.setItem(key, String(text)));
    },
    // The text of `key` is made from `source` ({ steps(quoted), size() }, record.mjs) and
    // written in slices: a small list within this call, a large one between input events. A text
    // that local storage refused is not tried again until the source holds fewer items.
    // unchanged: the source gives the text stored already; nothing is written.
    setLazy(key, source, { unchanged = false } = {}) {
      const old = lazy.get(key);
      if (old && old.stop) old.stop();
      const job = { source, stop: null, refusedSize: old ? old.refusedSize : Infinity };
      lazy.set(key, job);
      map.set(key, '');
      if (unchanged) return;
      const size = source.size();
      if (size >= job.refusedSize) return;
      const steps = source.steps(false);
      const slice = () => {
        job.stop = null;
        const until = performance.now() + 8;
        for (;;) {
          const step = steps.next();
          if (step.done) {
            attempt(key, () => ls.setItem(key, step.value));
            job.refusedSize = failures.has(key) ? size : Infinity;
            return;
          }
          if (performance.now() >= until) break;
        }
        const timer = setTimeout(slice, 0);
        job.stop = () => clearTimeout(timer);
      };
      slice();
    },
    remove(key) {
      lazy.delete(key);
      map.delete(key);
      attempt(key, () => ls.removeItem(key));
    },
    all: () => Object.fromEntries([...map.keys()].map((key) => [key, textOf(key)])),
    onCacheProblem(listener) {
      listeners.push(listener);
      listener(problem());
    },
  };
}

let entries = null;

// Chooses where the entries live: the host's (from platform.entries) or the browser's own.
export function openStore(hostEntries) {
  entries = hostEntries || browserEntries();
  return entries;
}

function store() {
  return entries || openStore(null);
}

// listener(null | { keys, message }): local storage has started or stopped refusing writes.
export function onStorageProblem(listener) {
  store().onCacheProblem(listener);
}

// Gives { items, problem, same }: problem is "" or "unreadable" (the stored text was kept aside);
// same: the items are exactly those stored (nothing was cleaned), so the stored text can be made
// again from them.
export function loadItems() {
  const s = store();
  const raw = s.get(ITEMS_KEY);
  if (raw === null || raw === '') return { items: [], problem: '' };
  let parsed;
  try {
    parsed = JSON.parse(raw);
    if (!Array.isArray(parsed)) throw new Error('not a list');
  } catch (e) {
    s.set(UNREADABLE_KEY, raw);
    s.remove(ITEMS_KEY);
    return { items: [], problem: 'unreadable' };
  }
  const { items, same } = normalizeList(parsed);
  return { items, problem: '', same };
}

export function saveItems(items) {
  store().set(ITEMS_KEY, JSON.stringify(items));
}

// The items as a source of their text (record.mjs itemsSource): the text is made when it is sent
// or stored, in slices, instead of at every change.
export function saveItemsFrom(source) {
  const s = store();
  if (s.setLazy) s.setLazy(ITEMS_KEY, source);
  else s.set(ITEMS_KEY, finish(source.steps(false)));
}

// The items just loaded, as their source from now on: the stored text is let go (at 100,000
// items it holds some 56 MB) and nothing is written. Only for items loaded exactly as stored.
export function holdItemsFrom(source) {
  const s = store();
  if (s.setLazy && s.get(ITEMS_KEY) !== null) s.setLazy(ITEMS_KEY, source, { unchanged: true });
}

// The default order is the order items were added in: an edit or a +/− never moves a row, so the
// next click lands on the same item.
export const DEFAULT_SETTINGS = { lang: '', currency: 'auto', sortKey: 'added', sortDir: 'asc' };

export function loadSettings() {
  let stored = {};
  try {
    const parsed = JSON.parse(store().get(SETTINGS_KEY) || '{}');
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) stored = parsed;
  } catch (e) {
    stored = {};
  }
  return { ...DEFAULT_SETTINGS, ...stored };
}

export function saveSettings(settings) {
  store().set(SETTINGS_KEY, JSON.stringify(settings));
}

// The entries themselves, for the keys that other modules keep (get, set, setLazy, remove).
export function pageEntries() {
  return store();
}

// Every key of the page with its stored text: the "ls" member of a backup document.
export function ownEntries() {
  return store().all();
}
