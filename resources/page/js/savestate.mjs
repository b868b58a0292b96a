// The save state in the header: inside the host, how the last save to the data file went; in a
// plain browser, that the ledger lives in this browser.

import { $, setText, setAttr } from './dom.mjs';
import { t } from './i18n.mjs';
import { showBanner, hideBanner } from './toasts.mjs';

let platform = null;
let status = { type: 'idle' };
let savingTimer = 0;
// In a browser, local storage refusing the newest state: null or { keys, message }.
let storageProblem = null;

export function refreshSaveState() {
  const el = $('#saveState');
  if (!platform.native) {
    const key = storageProblem ? 'save.failed' : 'save.browser';
    setText(el, t(key));
    setAttr(el, 'data-state', storageProblem ? 'failed' : 'saved');
    setAttr(el, 'title', t(key));
    return;
  }
  const s = status.type;
  const key = { failed: 'save.failed', saving: 'save.saving', saved: 'save.saved', held: 'save.held' }[s] || '';
  // A save's answer that leaves the words as they were paints no frame of its own.
  setText(el, key ? t(key) : '');
  setAttr(el, 'title', key ? t(key) : '');
  setAttr(el, 'data-state', s);
  if (s === 'failed') {
    const body = status.reason === 'refused'
      ? t('save.refusedMsg')
      : t('save.errorMsg', { msg: status.message || '?' });
    showBanner(t('save.failed'), `${body} ${t('save.kept')}`, { label: t('save.retry'), run: () => platform.changed(), kind: 'save' });
  } else if (s === 'saved') {
    hideBanner('save');
  }
}

function onSaveStatus(next) {
  clearTimeout(savingTimer);
  if (next.type === 'saving') {
    // Quick saves would only flicker; say "Saving…" when one takes a moment.
    savingTimer = setTimeout(() => { status = next; refreshSaveState(); }, 400);
    return;
  }
  status = next;
  refreshSaveState();
}

// initial: the state shown before the first save ({ type: 'saved' } when the window shows what is
// stored).
export function watchSaves(given, initial) {
  platform = given;
  if (initial) status = initial;
  if (platform.native) platform.onStatus(onSaveStatus);
}

export function setStorageProblem(problem) {
  storageProblem = problem;
  refreshSaveState();
}

export function setSaveState(next) {
  status = next;
  refreshSaveState();
}
