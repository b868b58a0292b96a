// The ledger page: wiring the user's actions to the state (state.mjs) and the drawing
// (listview.mjs), and the start. The other concerns live beside it: toasts.mjs, savestate.mjs,
// dialog.mjs (the item dialog), menu.mjs, porting.mjs (export and import), hostpanel.mjs,
// notices.mjs.

import { $, h, setHidden } from './dom.mjs';
import { t, lang, locale, LANGS } from './i18n.mjs';
import { setLang, preferredLang, translateTree } from './translate.mjs';
import { openStore, onStorageProblem, loadItems, loadSettings, saveSettings, SETTINGS_KEY, DEFAULT_SETTINGS } from './store.mjs';
import { refreshNotices, hideNotice, storageNotice, startProblemNotice, recoveryNotice } from './notices.mjs';
import { readRecordBytes } from './transfer.mjs';
import { base64ToBytes } from './base64.mjs';
import { platformHooks } from './platform.mjs';
import { download } from './download.mjs';
import { formatNumber, formatMoney, formatDate, currencyFor, dateFormatFor, CURRENCIES, DATE_FORMATS } from './format.mjs';
import {
  state, platform, hooks, loadList, holdLoadedItems, followLocale, persistSettings, undo, updateItem, deleteItem, replaceAll,
} from './state.mjs';
import { render, schedule, flashRow, onRowKey, onPageKey, rememberFocus, forgetFocus, keepRows, wireHeldRows, drawAfterPaint } from './listview.mjs';
import { wirePrint, categoryRows, categoryTotalRow } from './print.mjs';
import { todayIso } from './items.mjs';
import { toast, showBanner, hideBanner, messageOf } from './toasts.mjs';
import { refreshSaveState, watchSaves, setSaveState, setStorageProblem } from './savestate.mjs';
import { openItemDialog, openAdd, wireItemDialog } from './dialog.mjs';
import { wireMenu, closeMenu } from './menu.mjs';
import { exportAs, wirePorting, chooseImportFile } from './porting.mjs';
import { setupHost, setupBrowser, restoredNotice } from './hostpanel.mjs';
import { startStock, wireStock, translateStock, itemDialogOpened, listDrawn } from './stockview.mjs';
import { dialogHooks } from './dialog.mjs';
import { wireSharedFolder } from './sharedfolder.mjs';

// Columns whose first click sorts the largest or newest first.
const NUMERIC_KEYS = new Set(['qty', 'cost', 'value', 'updated']);

const UNITS = {
  en: ['pcs', 'box', 'pack', 'set', 'pair', 'roll', 'kg', 'g', 'L', 'mL', 'm'],
  ja: ['個', '箱', '本', '枚', '袋', 'セット', '組', '巻', 'kg', 'g', 'L', 'mL', 'm'],
};

function draw() {
  render({ add: openAdd, clear: clearFilters });
  setHidden($('#btnByCat'), state.index.size === 0);
  listDrawn();
}

hooks.render = draw;
hooks.flash = flashRow;
hooks.toast = toast;
platformHooks.download = download;

function applyLanguage() {
  setLang(state.settings.lang);
  translateTree(document);
  const other = lang() === 'ja' ? 'en' : 'ja';
  const btn = $('#btnLang');
  const label = btn.querySelector('.lang-now');
  label.textContent = other === 'ja' ? '日本語' : 'English';
  label.lang = other;
  for (const radio of document.querySelectorAll('input[name="setLang"]')) radio.checked = radio.value === lang();
  const currency = $('#setCurrency');
  const moneyLabel = (c) => (c === 'none' ? t('currency.none') : `${c} (${formatMoney(1234.5, locale(), c)})`);
  currency.replaceChildren(...CURRENCIES.map((c) => h('option', { value: c },
    c === 'auto' ? t('settings.auto', { example: formatMoney(1234.5, locale(), currencyFor('auto', lang())) }) : moneyLabel(c))));
  currency.value = state.settings.currency;
  const today = todayIso();
  $('#setDate').replaceChildren(...DATE_FORMATS.map((f) => h('option', { value: f },
    f === 'auto' ? t('settings.auto', { example: formatDate(today, dateFormatFor('auto', lang())) }) : formatDate(today, f))));
  $('#setDate').value = state.settings.dateFormat;
  $('#unitList').replaceChildren(...UNITS[lang()].map((u) => h('option', { value: u })));
  $('#dlMain') && ($('#dlMain').textContent = t('browser.get'));
  translateStock();
  followLocale();
  refreshNotices();
  refreshSaveState();
  draw();
}

function clearFilters() {
  state.view = { query: '', category: '', location: '', stock: '' };
  $('#q').value = '';
  $('#fStock').value = '';
  draw();
  $('#q').focus();
}

function setSort(key, dir) {
  state.settings.sortKey = key;
  state.settings.sortDir = dir;
  persistSettings();
  draw();
}

function printList() {
  closeMenu(false);
  window.print();
}

function isTyping(target) {
  return target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

function wire() {
  $('#btnAdd').addEventListener('click', openAdd);
  wireItemDialog();

  for (const dlg of document.querySelectorAll('dialog')) {
    dlg.addEventListener('click', (event) => {
      if (event.target.closest('[data-close]')) dlg.close();
      // A click on the backdrop (the dialog element itself, outside its box) closes it.
      else if (event.target === dlg) {
        const r = dlg.getBoundingClientRect();
        const inside = event.clientX >= r.left && event.clientX <= r.right && event.clientY >= r.top && event.clientY <= r.bottom;
        if (!inside) dlg.close();
      }
    });
  }

  const rows = $('#rows');
  rows.addEventListener('click', (event) => {
    const btn = event.target.closest('[data-act]');
    if (!btn) return;
    const id = btn.closest('tr').dataset.id;
    const item = state.index.get(id);
    if (!item) return;
    switch (btn.dataset.act) {
      case 'edit': openItemDialog(item); break;
      case 'delete': deleteItem(id); break;
      case 'more':
        keepRows();
        updateItem(id, { qty: item.qty + 1 }, 'qty');
        break;
      case 'less':
        if (item.qty <= 0) break;
        keepRows();
        updateItem(id, { qty: Math.max(0, item.qty - 1) }, 'qty');
        break;
      default: break;
    }
  });
  rows.addEventListener('keydown', onRowKey);
  wireHeldRows();
  rows.addEventListener('focusin', rememberFocus);
  rows.addEventListener('focusout', forgetFocus);
  window.addEventListener('scroll', schedule, { passive: true });
  window.addEventListener('resize', schedule);

  // The letter typed is painted first, the list in the next frame: the index answers a keystroke
  // within a frame even at 100,000 items, but drawing the rows costs more than the box's change.
  $('#q').addEventListener('input', (e) => { state.view.query = e.target.value; drawAfterPaint(draw); });
  $('#fCat').addEventListener('change', (e) => { state.view.category = e.target.value; draw(); });
  $('#fLoc').addEventListener('change', (e) => { state.view.location = e.target.value; draw(); });
  $('#fStock').addEventListener('change', (e) => { state.view.stock = e.target.value; draw(); });
  $('#btnClearFilters').addEventListener('click', clearFilters);
  $('#sortSel').addEventListener('change', (e) => {
    const [key, dir] = e.target.value.split(':');
    setSort(key, dir);
  });
  for (const th of document.querySelectorAll('#list thead th[data-sort]')) {
    th.querySelector('button').addEventListener('click', () => {
      const key = th.dataset.sort;
      const { sortKey, sortDir } = state.settings;
      if (key === sortKey) setSort(key, sortDir === 'asc' ? 'desc' : 'asc');
      else setSort(key, NUMERIC_KEYS.has(key) ? 'desc' : 'asc');
    });
  }

  $('#btnLang').addEventListener('click', () => {
    state.settings.lang = lang() === 'ja' ? 'en' : 'ja';
    persistSettings();
    applyLanguage();
  });
  for (const radio of document.querySelectorAll('input[name="setLang"]')) {
    radio.addEventListener('change', () => {
      if (!radio.checked || !LANGS.includes(radio.value)) return;
      state.settings.lang = radio.value;
      persistSettings();
      applyLanguage();
    });
  }
  $('#setCurrency').addEventListener('change', (e) => {
    state.settings.currency = e.target.value;
    persistSettings();
    draw();
  });
  $('#setDate').addEventListener('change', (e) => {
    state.settings.dateFormat = e.target.value;
    persistSettings();
    draw();
  });
  $('#btnByCat').addEventListener('click', () => {
    const shown = state.index.query(state.view, state.settings.sortKey, state.settings.sortDir).rows;
    $('#catRows').replaceChildren(...categoryRows(shown));
    $('#catFoot').replaceChildren(categoryTotalRow(shown));
    $('#dlgCats').showModal();
  });
  wirePrint();
  $('#btnSettings').addEventListener('click', () => $('#dlgSettings').showModal());
  $('#btnHelp').addEventListener('click', () => $('#dlgHelp').showModal());
  $('#btnClearAll').addEventListener('click', () => {
    if (state.index.size === 0) return;
    $('#confirmText').textContent = t('clear.confirm', { n: formatNumber(state.index.size, locale()) });
    $('#dlgConfirm').showModal();
  });
  $('#btnConfirmOk').addEventListener('click', () => {
    $('#dlgConfirm').close();
    $('#dlgSettings').close();
    const entry = replaceAll([], 'clear', t('what.clear'));
    if (entry) toast(t('toast.cleared'), { action: t('btn.undo'), onAction: () => undo(entry), timeout: 9000 });
  });

  wireMenu((action) => {
    if (action === 'import') chooseImportFile();
    else if (action === 'print') printList();
    else exportAs(action.replace('export-', ''));
  });
  wirePorting();
  $('#bannerClose').addEventListener('click', () => hideBanner());

  document.addEventListener('keydown', (event) => {
    if (document.querySelector('dialog[open]')) return;
    if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'z') {
      if (isTyping(event.target)) return;
      event.preventDefault();
      undo();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey || isTyping(event.target)) return;
    if (onPageKey(event)) return;
    if (event.key === '/') {
      event.preventDefault();
      $('#q').focus();
      $('#q').select();
    } else if (event.key === 'n' || event.key === 'N') {
      event.preventDefault();
      openAdd();
    }
  });
}

// ---------------------------------------------------------------- start

// After a start that could not take the record file whole, the user chose to go on: from now on
// the page saves, beginning with the state as it stands.
function goOnAfterFailedStart() {
  hideNotice('start');
  platform.loaded();
  platform.changed();
}

function restoreFromNotice() {
  $('#btnRestore').click();
}

// Marks the first frame that shows the list (for the start-up benchmark): the second animation
// frame after drawing begins once the first one has been painted.
function markPainted() {
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (performance.mark) performance.mark('zephrel-first-rows');
  }));
}

function cleanSettings(settings) {
  if (!LANGS.includes(settings.lang)) settings.lang = preferredLang();
  if (settings.dateFormat === undefined) {
    // Settings from before the formats could be chosen: the currency then always came from the
    // language at first start, so it follows the language unless the user picked another one.
    if (settings.currency === currencyFor('auto', settings.lang)) settings.currency = 'auto';
    settings.dateFormat = 'auto';
  }
  if (!CURRENCIES.includes(settings.currency)) settings.currency = 'auto';
  if (!DATE_FORMATS.includes(settings.dateFormat)) settings.dateFormat = 'auto';
  return settings;
}

// ---------------------------------------------------------------- a data file that could not be read

// A record (readRecordBytes) from the host's Base64 text, or null.
function recordFrom(base64) {
  if (typeof base64 !== 'string') return null;
  try {
    return readRecordBytes(base64ToBytes(base64));
  } catch (e) {
    return null;
  }
}

// Why the file could not be read, in the page's words: from what the lenient reading set right.
function whyUnreadable(unreadable, kept) {
  if (unreadable.data === null) return /256 MiB/.test(unreadable.reason) ? 'large' : 'other';
  if (!kept) return 'damaged';
  return ['bom', 'encoding', 'cut', 'trailing'].find((note) => kept.notes.includes(note)) || 'other';
}

// Makes a record read from a file the ledger: its settings, when it has them, and its items.
function takeRecord(record, what) {
  const text = record.entries[SETTINGS_KEY];
  if (typeof text === 'string') {
    try {
      const parsed = JSON.parse(text);
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
        state.settings = cleanSettings({ ...DEFAULT_SETTINGS, ...parsed });
        saveSettings(state.settings);
      }
    } catch (e) {
      // The settings stay as they are.
    }
  }
  replaceAll(record.items, 'recover', what);
  applyLanguage();
}

// The user's pick: from now on the page saves, beginning with the ledger as it then stands.
function settleRecovery(message) {
  hideNotice('unreadable');
  platform.loaded();
  platform.changed();
  toast(message, { timeout: 8000 });
}

function offerRecovery(unreadable, windowCount) {
  const kept = recordFrom(unreadable.data);
  const backup = unreadable.backup ? recordFrom(unreadable.backup.data) : null;
  const date = unreadable.backup ? unreadable.backup.date : '';
  const n = (count) => formatNumber(count, locale());
  recoveryNotice(unreadable, {
    why: whyUnreadable(unreadable, kept),
    found: kept ? { count: kept.items.length, cut: kept.notes.includes('cut') } : null,
    onKept: () => {
      takeRecord(kept, t('recover.useKept'));
      settleRecovery(t('recover.done', { n: n(kept.items.length) }));
    },
    backup: backup ? { date, count: backup.items.length } : null,
    onBackup: () => {
      takeRecord(backup, t('recover.useBackup', { date, n: n(backup.items.length) }));
      settleRecovery(t('recover.restored', { date, n: n(backup.items.length) }));
    },
    onEmpty: () => {
      if (state.index.size > 0) replaceAll([], 'clear', t('what.clear'));
      settleRecovery(t('recover.started'));
    },
    windowCount,
    onWindow: () => settleRecovery(t('recover.goneOn')),
  });
}

function start() {
  openStore(platform.entries);
  // Why the page could not start from the record file whole; while set, nothing is saved.
  let startProblem = platform.seedProblem;
  const unreadable = platform.unreadableRecord;
  state.settings = cleanSettings(loadSettings());
  let loaded = { items: [], problem: '' };
  try {
    loaded = loadItems();
  } catch (e) {
    startProblem = startProblem || messageOf(e);
  }
  if (loaded.problem === 'unreadable' && platform.seeded) startProblem = startProblem || t('start.itemsUnreadable');
  setLang(state.settings.lang);
  loadList(loaded.items);
  startStock();
  wire();
  wireStock();
  dialogHooks.opened = itemDialogOpened;
  // Started from the record file (or with nothing to save): the window shows what is stored. Not
  // so while a data file that could not be read waits for the user's choice.
  let initial = window.__SEED || loaded.items.length === 0 ? { type: 'saved' } : null;
  if (unreadable && platform.native) initial = { type: 'held' };
  watchSaves(platform, initial);
  if (platform.native) {
    setupHost(platform);
    wireSharedFolder(platform);
  } else {
    setupBrowser();
  }
  onStorageProblem((problem) => {
    storageNotice(problem, { native: platform.native, onExport: () => exportAs('json') });
    setStorageProblem(problem);
  });
  try {
    applyLanguage();
  } catch (e) {
    // Drawn empty, so the user can still choose; the entries keep what the record file gave.
    startProblem = startProblem || messageOf(e);
    loadList([]);
    applyLanguage();
  }
  markPainted();
  if (platform.native) restoredNotice(state.index.items(), { onRestore: restoreFromNotice });
  if (unreadable) {
    // Nothing is sent until the user picks a way on; the copies are read once the list shows.
    const windowCount = state.index.size;
    setTimeout(() => offerRecovery(unreadable, windowCount), 0);
  } else if (startProblem) {
    startProblemNotice(startProblem, { onContinue: goOnAfterFailedStart, onRestore: platform.native ? restoreFromNotice : null });
    if (platform.native) setSaveState({ type: 'held' });
  } else {
    if (loaded.problem === 'unreadable') showBanner(t('load.title'), t('load.unreadable'));
    else if (loaded.same) holdLoadedItems();
    platform.loaded();
  }
  document.documentElement.classList.add(platform.native ? 'in-host' : 'in-browser');
}

start();
