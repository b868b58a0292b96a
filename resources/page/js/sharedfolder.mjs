// Another computer's save into the same data folder (a network share, a synced folder): merged
// into this page's state (merge.mjs) with a short notice; a field that both computers changed
// keeps the later value and offers the other one in a list, where the user can take it instead.

import { h } from './dom.mjs';
import { lang } from './i18n.mjs';
import { normalizeList } from './items.mjs';
import { mergeEntries, ITEMS_KEY, MOVES_KEY, CLOSED_KEY, HEAD_KEY } from './merge.mjs';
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
    copyTitle: 'A sync conflict copy was merged',
    copyBody: (name, n) => `“${name}” held ${n === 1 ? '1 item' : `${n} items`} that this ledger did not have or had otherwise; ${n === 1 ? 'it is' : 'they are'} in the ledger now. The file is kept in the backups folder.`,
    copyNothing: (name) => `“${name}” held nothing this ledger did not have. The file is kept in the backups folder.`,
    unreadableTitle: 'A sync conflict copy could not be read',
    unreadableBody: (name) => `“${name}” beside data.json is no whole Zephrel record file, so nothing was taken from it and it stays where it is.`,
  },
  ja: {
    changed: (n) => `別のコンピューターで${n}件の品目が変更されました`,
    merged: '別のコンピューターでの変更を取り込みました',
    title: '両方のコンピューターで変更されました',
    body: '後の変更を残しています。もう一方の値が正しい場合は選んでください：',
    use: (v) => `「${v}」にする`,
    done: 'このままにする',
    copyTitle: '同期の競合コピーを取り込みました',
    copyBody: (name, n) => `「${name}」にあった${n}件の品目（この台帳になかったもの、または内容が異なるもの）を台帳に取り込みました。ファイルはバックアップフォルダーに保管されます。`,
    copyNothing: (name) => `「${name}」には、この台帳にないものはありませんでした。ファイルはバックアップフォルダーに保管されます。`,
    unreadableTitle: '同期の競合コピーを読み込めませんでした',
    unreadableBody: (name) => `data.json の隣にある「${name}」は Zephrel の記録ファイルとして完全ではないため、何も取り込まず、そのまま残しています。`,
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

// A sync engine's conflict copy shares no known base with this page's records: it may be older
// or newer than them in any part. So nothing in it counts as a delete, and nothing is summed:
// entries only in the copy are taken and every other keeps this page's text; items are merged as
// if added on both sides (by id; where they differ the later update stands and the other value
// is listed for the user); movements are both lists, the copy's that this page lacks added.
export function copyBase(mine, theirs) {
  const base = {};
  for (const key of Object.keys(theirs)) {
    if (key !== ITEMS_KEY && key in mine) base[key] = theirs[key];
  }
  for (const key of [MOVES_KEY, CLOSED_KEY, HEAD_KEY]) {
    if (key in mine) base[key] = mine[key];
    else delete base[key];
  }
  return base;
}

function copyNotice(name, changed) {
  showNotice(`conflict-copy:${name}`, () => {
    const s = say();
    return { kind: 'info', title: s.copyTitle, body: [changed > 0 ? s.copyBody(name, changed) : s.copyNothing(name)], dismissable: true };
  });
}

function unreadableCopyNotice(name) {
  showNotice(`conflict-copy-unreadable:${name}`, () => {
    const s = say();
    return { kind: 'warn', title: s.unreadableTitle, body: [s.unreadableBody(name)], dismissable: true };
  });
}

// Takes the records another computer saved, or a sync engine's conflict copy (copy: its file
// name): gives true once they are merged into the state.
export function mergeOtherSave({ base, mine, theirs, copy = null }) {
  const merged = mergeEntries(copy === null ? base : copyBase(mine, theirs), mine, theirs);
  if (copy === null && !merged.newHere) {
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
  if (copy !== null) copyNotice(copy, merged.changed);
  else toast(merged.changed > 0 ? say().changed(merged.changed) : say().merged);
  offerConflicts(merged.conflicts);
  return true;
}

export function wireSharedFolder(given) {
  platform = given;
  platform.onRecordsChanged(mergeOtherSave);
  // The host names a conflict copy that is no record document once; it stays where it is.
  window.addEventListener('zephrel-conflict-copy-unreadable', (event) => {
    const name = event.detail && event.detail.name;
    if (typeof name !== 'string') return;
    unreadableCopyNotice(name);
    event.preventDefault();
  });
}
