// The page's state in local storage. Every key of the page starts with KEY_PREFIX; the bridge
// sends exactly those keys to the host and seeds them back at start.

import { normalizeList } from './items.mjs';

export const KEY_PREFIX = 'korvena-zaiko-';
export const ITEMS_KEY = 'korvena-zaiko-v1';
export const SETTINGS_KEY = 'korvena-zaiko-settings-v1';
// Where text that could not be read as items is kept, so that it is not lost by the next save.
export const UNREADABLE_KEY = 'korvena-zaiko-v1-unreadable';

function storage() {
  try {
    return window.localStorage;
  } catch (e) {
    return null;
  }
}

// Gives { items, problem }: problem is "" or "unreadable" (the stored text was kept aside).
export function loadItems() {
  const ls = storage();
  const raw = ls ? ls.getItem(ITEMS_KEY) : null;
  if (raw === null || raw === '') return { items: [], problem: '' };
  try {
    const parsed = JSON.parse(raw);
    if (!Array.isArray(parsed)) throw new Error('not a list');
    return { items: normalizeList(parsed).items, problem: '' };
  } catch (e) {
    ls.setItem(UNREADABLE_KEY, raw);
    ls.removeItem(ITEMS_KEY);
    return { items: [], problem: 'unreadable' };
  }
}

export function saveItems(items) {
  const ls = storage();
  if (!ls) throw new Error('local storage is not available');
  ls.setItem(ITEMS_KEY, JSON.stringify(items));
}

export const DEFAULT_SETTINGS = { lang: '', currency: '', sortKey: 'updated', sortDir: 'desc' };

export function loadSettings() {
  const ls = storage();
  let stored = {};
  try {
    const parsed = JSON.parse((ls && ls.getItem(SETTINGS_KEY)) || '{}');
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) stored = parsed;
  } catch (e) {
    stored = {};
  }
  return { ...DEFAULT_SETTINGS, ...stored };
}

export function saveSettings(settings) {
  const ls = storage();
  if (!ls) throw new Error('local storage is not available');
  ls.setItem(SETTINGS_KEY, JSON.stringify(settings));
}

// Every key of the page with its stored text: the "ls" member of a backup document.
export function ownEntries() {
  const ls = storage();
  const out = {};
  if (!ls) return out;
  for (let i = 0; i < ls.length; i += 1) {
    const key = ls.key(i);
    if (key !== null && key.startsWith(KEY_PREFIX)) out[key] = ls.getItem(key);
  }
  return out;
}
