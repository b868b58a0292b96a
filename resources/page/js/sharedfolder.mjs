// Another computer's save into the same data folder (a network share, a synced folder): merged
// into this page's state (merge.mjs) with a short notice; a field that both computers changed
// keeps the later value and offers the other one in a list, where the user can take it instead.

import { h } from './dom.mjs';
import { lang } from './i18n.mjs';
import { normalizeList } from './items.mjs';
import { mergeEntries, ITEMS_KEY } from './merge.mjs';
import { showNotice, hideNotice } from './notices.mjs';
import { state, commit, updateItem } from './state.mjs';
import { loadStock } from './stockstate.mjs';
import { pageEntries } from './store.mjs';
import { toast } from './toasts.mjs';

const TEXTS = {
  en: {
    changed: (n) => (n === 1 ? '1 item changed on another computer' : `${n} items changed on another computer`),
    merged: 'Changes from another computer were merged',
    title: 'Changed on both computers',
    body: 'The later change is kept. Take the other value where it is the right one:',
    use: (v) => `Use “${v}”`,
    done: 'Keep these',
  },
  ja: {
    changed: (n) => `別のコンピューターで${n}件の品目が変更されました`,
    merged: '別のコンピューターでの変更を取り込みました',
    title: '両方のコンピューターで変更されました',
    body: '後の変更を残しています。もう一方の値が正しい場合は選んでください：',
    use: (v) => `「${v}」にする`,
    done: 'このままにする',
  },
};

function say() {
  return String(lang()).startsWith('ja') ? TEXTS.ja : TEXTS.en;
}

function shown(value) {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

let open = [];  // conflicts still offered

function conflictNotice() {
  if (open.length === 0) {
    hideNotice('merge-conflicts');
    return;
  }
  showNotice('merge-conflicts', () => {
    const s = say();
    return {
      kind: 'info',
      title: s.title,
      body: [s.body, h('ul', { class: 'merge-conflicts' }, open.map((c) => h('li', null,
        `${c.name} · ${c.field}: “${shown(c.kept)}” `,
        h('button', {
          type: 'button',
          class: 'btn small',
          onclick: () => {
            open = open.filter((o) => o !== c);
            if (state.index.has(c.id)) updateItem(c.id, { [c.field]: c.other });
            conflictNotice();
          },
        }, s.use(shown(c.other))))))],
      actions: [{ label: s.done, run: () => { open = []; conflictNotice(); } }],
    };
  });
}

function offerConflicts(conflicts) {
  if (conflicts.length === 0) return;
  open = open.filter((o) => !conflicts.some((c) => c.id === o.id && c.field === o.field)).concat(conflicts);
  conflictNotice();
}

let platform = null;

// Takes the records another computer saved: gives true once they are merged into the state.
export function mergeOtherSave({ base, mine, theirs }) {
  const merged = mergeEntries(base, mine, theirs);
  if (!merged.newHere) {
    // Nothing new here. Saved again only when ours is not all there: a save of the same records
    // in this computer's form would have the other computer merge it back, and so on for ever.
    if (platform && merged.newThere) platform.changed();
    offerConflicts(merged.conflicts);
    return true;
  }
  const { items } = normalizeList(JSON.parse(merged.entries[ITEMS_KEY] || '[]'));
  const entries = pageEntries();
  for (const key of Object.keys(mine)) {
    if (key !== ITEMS_KEY && !(key in merged.entries)) entries.remove(key);
  }
  for (const [key, text] of Object.entries(merged.entries)) {
    if (key !== ITEMS_KEY && text !== mine[key]) entries.set(key, text);
  }
  loadStock();
  // A whole new list without an undo entry: undoing it would take the other computer's work away.
  commit({ type: 'reset', items });
  toast(merged.changed > 0 ? say().changed(merged.changed) : say().merged);
  offerConflicts(merged.conflicts);
  return true;
}

export function wireSharedFolder(given) {
  platform = given;
  platform.onRecordsChanged(mergeOtherSave);
}
