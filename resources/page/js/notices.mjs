// Lasting notices under the header: things the user must know that stay until they are resolved
// (unlike toasts, which go by themselves). Each has an id; showing it again replaces its content.
//
// A notice is described by a function, called again when the language changes, that gives
//   { kind: "warn" | "info", title, body: [text or nodes], actions: [{ label, run }], dismissable,
//     details: technical text shown under "Details" }
// Text goes in as text nodes only (dom.mjs h()).

import { $, h, icon } from './dom.mjs';
import { t, locale } from './i18n.mjs';
import { formatNumber } from './format.mjs';

const shown = new Map();        // id -> describe
const dismissed = new Set();    // ids the user closed; they stay closed until hidden for good

function box() {
  return $('#notices');
}

function render(id, describe) {
  const n = describe();
  const warn = n.kind === 'warn';
  const actions = (n.actions || []).map((a) => h('button', { type: 'button', class: 'btn small', onclick: a.run }, a.label));
  if (n.dismissable) {
    actions.push(h('button', {
      type: 'button', class: 'btn ghost icon-only small', 'aria-label': t('btn.dismiss'), title: t('btn.dismiss'),
      dataset: { dismiss: '' },
      onclick: () => {
        dismissed.add(id);
        shown.delete(id);
        remove(id);
      },
    }, icon('x', 'small')));
  }
  return h('div', { class: `notice ${warn ? 'warn' : 'info'}`, role: warn ? 'alert' : 'status', dataset: { notice: id } },
    icon(warn ? 'alert' : 'shield'),
    h('div', { class: 'notice-text' }, h('strong', null, n.title), ' ', h('span', null, n.body),
      n.details ? h('details', { class: 'notice-details' }, h('summary', null, t('recover.details')), h('code', null, n.details)) : null),
    actions.length ? h('div', { class: 'notice-actions' }, actions) : null);
}

function find(id) {
  return [...box().children].find((el) => el.dataset.notice === id) || null;
}

function remove(id) {
  const el = find(id);
  if (el) el.remove();
}

export function showNotice(id, describe) {
  if (dismissed.has(id)) return;
  shown.set(id, describe);
  const el = render(id, describe);
  const old = find(id);
  if (old) old.replaceWith(el);
  else box().append(el);
}

// The matter is settled: the notice goes, and a later one of the same id is shown again.
export function hideNotice(id) {
  shown.delete(id);
  dismissed.delete(id);
  remove(id);
}

export function isNoticeShown(id) {
  return shown.has(id);
}

// Draws every notice again in the current language.
export function refreshNotices() {
  for (const [id, describe] of shown) {
    const old = find(id);
    const el = render(id, describe);
    if (old) old.replaceWith(el);
  }
}

// ---------------------------------------------------------------- the notices of the page

// Local storage refused a write (null: it takes them again). Inside the host the record file holds
// everything, so a calm note that can be put away; in a browser the newest changes live only in
// this tab, so a warning that stays, with the way to keep them.
export function storageNotice(problem, { native, onExport }) {
  if (!problem) {
    hideNotice('storage');
    return;
  }
  if (native) {
    showNotice('storage', () => ({ kind: 'info', title: t('store.hostTitle'), body: [t('store.hostBody')], dismissable: true }));
  } else {
    showNotice('storage', () => ({
      kind: 'warn',
      title: t('store.browserTitle'),
      body: [t('store.browserBody', { msg: problem.message.replace(/\.$/, '') })],
      actions: [{ label: t('store.export'), run: onExport }],
    }));
  }
}

// The page could not start from the record file's contents; nothing is saved until the user
// picks a way on (onRestore is null where there are no backups to restore).
export function startProblemNotice(reason, { onContinue, onRestore }) {
  showNotice('start', () => ({
    kind: 'warn',
    title: t('start.title'),
    body: [t('start.body', { msg: reason })],
    actions: [onRestore && { label: t('info.restore'), run: onRestore }, { label: t('start.continue'), run: onContinue }].filter(Boolean),
  }));
}

// The host found data.json but could not read it, and kept its bytes in the backups folder. Nothing
// is saved until the user picks a way on, offered in this order: the items recovered from the
// kept copy, the newest daily backup, an empty ledger, and this window's own copy when it has one.
// offer: { why: reason key, found: null | { count, cut }, onKept, backup: null | { date, count },
//          onBackup, onEmpty, windowCount, onWindow }
export function recoveryNotice(record, offer) {
  const n = (count) => formatNumber(count, locale());
  showNotice('unreadable', () => {
    const found = offer.found;
    const body = [
      record.kept ? [t('recover.kept'), h('code', { class: 'path' }, record.kept)] : t('recover.keptSomewhere'),
      t('recover.choose'),
    ];
    if (found) {
      body.push(' ', h('span', { class: 'recover-found' }, found.count === 1 ? t('recover.foundOne') : t('recover.found', { n: n(found.count) })));
      if (found.cut) body.push(' ', t('recover.foundCut'));
    } else {
      body.push(' ', t('recover.foundNone'));
    }
    const actions = [];
    if (found && found.count > 0) actions.push({ label: t('recover.useKept'), run: offer.onKept });
    if (offer.backup) actions.push({ label: t('recover.useBackup', { date: offer.backup.date, n: n(offer.backup.count) }), run: offer.onBackup });
    actions.push({ label: t('recover.empty'), run: offer.onEmpty });
    if (offer.windowCount > 0) actions.push({ label: t('recover.useWindow'), run: offer.onWindow });
    return {
      kind: 'warn',
      title: t('recover.title', { why: t(`recover.why.${offer.why}`) }),
      body,
      actions,
      details: record.reason || '',
    };
  });
}
