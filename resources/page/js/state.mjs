// The page's state and every change to the ledger, with undo.
//
// Every committed change goes the same way: it is applied to the index (which holds the list and
// keeps its search, sort and totals in step), its inverse goes on the undo list, the store is told
// that the items changed (their text is made later, in slices, when it is sent or stored), the
// platform is told (inside the host the bridge sends the whole state to the data file), and the
// list is drawn again.

import { t, locale } from './i18n.mjs';
import { newId, normalizeItem } from './items.mjs';
import { saveItemsFrom, holdItemsFrom, saveSettings } from './store.mjs';
import { ViewIndex } from './view-index.mjs';
import { applyChange, History } from './ledger.mjs';
import { worker } from './work.mjs';
import { itemsSource, encodeSteps } from './record.mjs';
import { detectPlatform } from './platform.mjs';

export const platform = detectPlatform();

export const state = {
  index: new ViewIndex('en-US'),
  settings: null,
  view: { query: '', category: '', location: '' },
  editingId: null,
  history: new History(),
  pendingImport: null,
};

// Set by the page: draw the list again; show an item's row for a moment; note what a committed
// change moved (gives what undo must take back) and take it back; tell the user what was done
// (toasts.mjs toast: message, options).
export const hooks = { render() {}, flash() {}, moved() { return null; }, undone() {}, toast() {} };

// The index's jobs and the record text's slices run here, between the user's input events.
export const background = worker((fn) => setTimeout(fn, 0));

const itemsText = itemsSource(() => state.index.items(), 500, () => state.index.size);

// Starts the index on a whole list; its costly parts follow in slices.
export function loadList(items) {
  const index = new ViewIndex(locale());
  index.reset(items);
  state.index = index;
  background.add(index.jobs(state.settings.sortKey));
  // Inside the host every save sends the items' text: encoded ahead, the first save only joins it.
  if (platform.native) background.add(encodeSteps(items));
  // The filters' values and the whole order come with the jobs' end.
  background.idle().then(() => {
    if (state.index === index) hooks.render();
  });
}

// After a start that took the stored items whole: they are made from the list from now on.
export function holdLoadedItems() {
  holdItemsFrom(itemsText);
}

// The collator follows the language: a new language sorts anew.
export function followLocale() {
  if (state.index.locale === locale()) return;
  loadList(state.index.items());
}

// A view setting alone does not rewrite the items: it goes out with the next save, on leaving, or
// after a quiet moment (the bridge's settingsChanged).
export function persistSettings() {
  saveSettings(state.settings);
  platform.settingsChanged();
}

// Applies a change; entry ({ kind, what, item, index }) describes it on the undo list (none for
// an undo itself). Gives the undo entry, or null when the change did not apply.
export function commit(change, entry) {
  const inverse = applyChange(state.index, change);
  if (!inverse) return null;
  const moved = entry ? hooks.moved(change, inverse, entry) : null;
  const recorded = entry ? state.history.record({ ...entry, inverse, moved }) : null;
  if (change.type === 'reset') background.add(state.index.jobs(state.settings.sortKey));
  saveItemsFrom(itemsText);
  platform.changed();
  hooks.render();
  return recorded || true;
}

export function undo(entry) {
  if (state.history.length === 0) {
    hooks.toast(t('toast.nothingToUndo'));
    return;
  }
  const plan = state.history.takeUndo(entry, (id) => state.index.has(id));
  if (!plan) return;
  if (!commit(plan.change)) return;
  hooks.undone(plan.entry);
  hooks.toast(t('toast.undone', { what: plan.entry.what }));
  if (plan.entry.item && state.index.has(plan.entry.item.id)) hooks.flash(plan.entry.item.id);
}

function now() {
  return new Date().toISOString();
}

export function addItem(fields) {
  const stamp = now();
  const item = normalizeItem({ ...fields, id: newId(), created: stamp, updated: stamp });
  if (!item) return;
  if (commit({ type: 'insert', at: state.index.size, item }, { kind: 'add', what: t('what.add', { name: item.name }), item })) {
    hooks.toast(t('toast.added', { name: item.name }));
    hooks.flash(item.id);
  }
}

export function updateItem(id, fields, kind = 'edit') {
  const old = state.index.get(id);
  if (!old) return;
  const item = normalizeItem({ ...old, ...fields, id, updated: now() });
  if (!item) return;
  const what = t(kind === 'qty' ? 'what.qty' : 'what.edit', { name: item.name });
  if (commit({ type: 'replace', item }, { kind, what, item }) && kind === 'edit') {
    hooks.toast(t('toast.edited', { name: item.name }));
    hooks.flash(id);
  }
}

export function deleteItem(id) {
  const item = state.index.get(id);
  if (!item) return;
  const entry = { kind: 'delete', what: t('what.delete', { name: item.name }), item, index: state.index.position(id) };
  if (commit({ type: 'remove', id }, entry)) {
    hooks.toast(t('toast.deleted', { name: item.name }), { action: t('btn.undo'), onAction: () => undo(state.history.deleteOf(item)), timeout: 9000 });
  }
}

// A whole new list (an import, deleting all); gives the undo entry. extra: more of the entry (the
// movements an import brings).
export function replaceAll(items, kind, what, extra = {}) {
  const entry = commit({ type: 'reset', items }, { ...extra, kind, what });
  return entry && entry !== true ? entry : null;
}
