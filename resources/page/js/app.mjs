// The ledger page: state, rendering and the user's actions.
//
// Every committed change goes the same way: the new state is written to the store first (store.mjs:
// the page's entries, copied to local storage where it takes them), then the platform is told
// (inside the host the bridge sends the whole state to the data file), then the page is drawn again.

import { $, h, icon } from './dom.mjs';
import { t, setLang, lang, locale, preferredLang, translateTree, LANGS } from './i18n.mjs';
import {
  NONE, newId, todayIso, parseNumber, normalizeItem, itemValue, filterItems, sortItems, totals,
  distinctValues,
} from './items.mjs';
import { openStore, onStorageProblem, loadItems, saveItems, loadSettings, saveSettings, ownEntries } from './store.mjs';
import { refreshNotices, hideNotice, storageNotice, startProblemNotice, unreadableRecordNotice } from './notices.mjs';
import { formatNumber, formatMoney, formatDate, moneyFormatCode, defaultCurrency, CURRENCIES } from './format.mjs';
import { csvExport, xlsxExport, backupText, stamp, parseImport } from './transfer.mjs';
import { detectPlatform, LINKS } from './platform.mjs';

const platform = detectPlatform();

const state = {
  items: [],
  settings: null,
  view: { query: '', category: '', location: '' },
  editingId: null,
  history: [],      // [{ items, what, kind, item }], newest last
  pendingImport: null,
};
const HISTORY_LIMIT = 50;
const NUMERIC_KEYS = new Set(['qty', 'cost', 'value', 'updated']);

// ---------------------------------------------------------------- state changes

function persistSettings() {
  try {
    saveSettings(state.settings);
  } catch (e) {
    showBanner(t('save.failed'), t('storage.failed', { msg: e.message }));
    return;
  }
  platform.changed();
}

// Replaces the item list; what/kind/item describe the change for undo. Gives false when the
// browser refused to store it (the change is then not made).
function commit(nextItems, change) {
  try {
    saveItems(nextItems);
  } catch (e) {
    showBanner(t('save.failed'), t('storage.failed', { msg: e.message }));
    return false;
  }
  if (change && change.kind !== 'undo') {
    state.history.push({ items: state.items, ...change });
    if (state.history.length > HISTORY_LIMIT) state.history.shift();
  }
  state.items = nextItems;
  platform.changed();
  render();
  return true;
}

function undo(entry) {
  const top = state.history[state.history.length - 1];
  if (!top) {
    toast(t('toast.nothingToUndo'));
    return;
  }
  if (entry && entry !== top) {
    // Later changes came after this one: bring the deleted item back without undoing them.
    if (entry.kind !== 'delete' || state.items.some((i) => i.id === entry.item.id)) return;
    const at = Math.min(entry.index, state.items.length);
    const next = [...state.items.slice(0, at), entry.item, ...state.items.slice(at)];
    state.history.splice(state.history.indexOf(entry), 1);
    if (commit(next, { kind: 'undo' })) toast(t('toast.undone', { what: entry.what }));
    return;
  }
  state.history.pop();
  if (commit(top.items, { kind: 'undo' })) {
    toast(t('toast.undone', { what: top.what }));
    if (top.item) flashRow(top.item.id);
  }
}

function now() {
  return new Date().toISOString();
}

function addItem(fields) {
  const stamp_ = now();
  const item = normalizeItem({ ...fields, id: newId(), created: stamp_, updated: stamp_ });
  if (!item) return;
  if (commit([...state.items, item], { kind: 'add', what: t('what.add', { name: item.name }), item })) {
    toast(t('toast.added', { name: item.name }));
    flashRow(item.id);
  }
}

function updateItem(id, fields, kind = 'edit') {
  const index = state.items.findIndex((i) => i.id === id);
  if (index < 0) return;
  const old = state.items[index];
  const item = normalizeItem({ ...old, ...fields, id, updated: now() });
  if (!item) return;
  const next = state.items.slice();
  next[index] = item;
  const what = t(kind === 'qty' ? 'what.qty' : 'what.edit', { name: item.name });
  if (commit(next, { kind, what, item }) && kind === 'edit') {
    toast(t('toast.edited', { name: item.name }));
    flashRow(id);
  }
}

function deleteItem(id) {
  const index = state.items.findIndex((i) => i.id === id);
  if (index < 0) return;
  const item = state.items[index];
  const entry = { kind: 'delete', what: t('what.delete', { name: item.name }), item, index };
  if (commit(state.items.filter((i) => i.id !== id), entry)) {
    toast(t('toast.deleted', { name: item.name }), { action: t('btn.undo'), onAction: () => undo(state.history.find((e) => e.item === item && e.kind === 'delete')), timeout: 9000 });
  }
}

// ---------------------------------------------------------------- rendering

function money(n) {
  return formatMoney(n, locale(), state.settings.currency);
}

function isFiltered() {
  return Boolean(state.view.query.trim() || state.view.category || state.view.location);
}

function visibleItems() {
  const filtered = filterItems(state.items, state.view);
  return sortItems(filtered, state.settings.sortKey, state.settings.sortDir, locale());
}

function render() {
  const all = totals(state.items);
  $('#sCount').textContent = formatNumber(all.count, locale());
  $('#sQty').textContent = formatNumber(all.qty, locale());
  $('#sValue').textContent = money(all.value);

  renderFilterOptions();
  const shown = visibleItems();
  renderRows(shown);

  const filtered = isFiltered();
  const note = $('#filterNote');
  note.hidden = !filtered || state.items.length === 0;
  $('#filterText').textContent = t('filtered', { shown: formatNumber(shown.length, locale()), total: formatNumber(all.count, locale()) });

  const foot = $('#tfoot');
  foot.hidden = !filtered || shown.length === 0;
  if (!foot.hidden) {
    const sum = totals(shown);
    $('#fQty').textContent = formatNumber(sum.qty, locale());
    $('#fValue').textContent = money(sum.value);
  }

  const empty = $('#empty');
  const table = $('#list');
  if (state.items.length === 0) {
    showEmpty(t('empty.title'), t('empty.body'), t('empty.add'), openAdd);
  } else if (shown.length === 0) {
    showEmpty(t('nomatch.title'), t('nomatch.body'), t('nomatch.clear'), clearFilters);
  } else {
    empty.hidden = true;
  }
  table.classList.toggle('is-empty', shown.length === 0);
  $('.filters').hidden = state.items.length === 0;
  $('#btnClearAll').disabled = state.items.length === 0;
  $('#list thead').hidden = shown.length === 0;

  renderSortState();
  renderDatalists();
}

function showEmpty(title, body, action, onAction) {
  const empty = $('#empty');
  empty.hidden = false;
  $('#emptyTitle').textContent = title;
  $('#emptyBody').textContent = body;
  const btn = $('#emptyAction');
  btn.textContent = action;
  btn.onclick = onAction;
}

function renderFilterOptions() {
  fillFilter($('#fCat'), 'category');
  fillFilter($('#fLoc'), 'location');
}

function fillFilter(select, key) {
  const { values, hasEmpty } = distinctValues(state.items, key, locale());
  const current = state.view[key];
  const options = [h('option', { value: '' }, t('filter.all'))];
  for (const v of values) options.push(h('option', { value: v }, v));
  if (hasEmpty && values.length > 0) options.push(h('option', { value: NONE }, t('filter.none')));
  // A chosen value that no item has any more stays listed, so the choice does not jump silently.
  if (current && current !== NONE && !values.includes(current)) options.push(h('option', { value: current }, current));
  select.replaceChildren(...options);
  select.value = current;
}

function renderDatalists() {
  for (const [id, key] of [['#catList', 'category'], ['#locList', 'location']]) {
    const { values } = distinctValues(state.items, key, locale());
    $(id).replaceChildren(...values.map((v) => h('option', { value: v })));
  }
}

function renderSortState() {
  const { sortKey, sortDir } = state.settings;
  for (const th of document.querySelectorAll('#list thead th[data-sort]')) {
    if (th.dataset.sort === sortKey) th.setAttribute('aria-sort', sortDir === 'desc' ? 'descending' : 'ascending');
    else th.removeAttribute('aria-sort');
  }
  const sel = $('#sortSel');
  const keys = ['updated', 'name', 'category', 'location', 'qty', 'cost', 'value', 'acquired'];
  const opts = [];
  for (const key of keys) {
    for (const dir of ['asc', 'desc']) {
      const arrow = dir === 'asc' ? '↑' : '↓';
      opts.push(h('option', { value: `${key}:${dir}` }, `${t(`col.${key}`)} ${arrow}`));
    }
  }
  sel.replaceChildren(...opts);
  sel.value = `${sortKey}:${sortDir}`;
}

function dash() {
  return h('span', { class: 'dash', 'aria-hidden': 'true' }, '—');
}

function rowFor(item) {
  const name = item.name;
  const firstNoteLine = item.note.split('\n').find((l) => l.trim() !== '') || '';
  const metaBits = [];
  if (item.category) metaBits.push(h('span', { class: 'chip' }, item.category));
  if (item.location) metaBits.push(h('span', null, item.location));
  metaBits.push(h('span', null, `@ ${money(item.cost)}`));
  if (item.acquired) metaBits.push(h('span', null, formatDate(item.acquired, locale())));
  return h('tr', { dataset: { id: item.id } },
    h('td', { class: 'c-name' },
      h('button', { type: 'button', class: 'name-btn', dataset: { act: 'edit' }, title: t('row.edit', { name }) }, name),
      firstNoteLine ? h('div', { class: 'note' }, firstNoteLine) : null),
    h('td', { class: 'c-cat' },
      h('span', { class: 'wide-only' }, item.category ? h('span', { class: 'chip', title: item.category }, item.category) : dash()),
      h('div', { class: 'meta' }, metaBits)),
    h('td', { class: 'c-loc' }, item.location ? h('span', { class: 'cell-text' }, item.location) : dash()),
    h('td', { class: 'c-qty num' },
      h('span', { class: 'stepper' },
        h('button', { type: 'button', class: 'btn ghost', dataset: { act: 'less' }, 'aria-label': t('row.less', { name }), disabled: item.qty <= 0 }, icon('minus', 'small')),
        h('span', { class: 'qty-val', 'aria-label': t('row.qtyOf', { name }) }, formatNumber(item.qty, locale())),
        h('button', { type: 'button', class: 'btn ghost', dataset: { act: 'more' }, 'aria-label': t('row.more', { name }) }, icon('plus', 'small')))),
    h('td', { class: 'c-cost num' }, money(item.cost)),
    h('td', { class: 'c-value num' }, money(itemValue(item))),
    h('td', { class: 'c-date' }, item.acquired ? formatDate(item.acquired, locale()) : dash()),
    h('td', { class: 'c-act' },
      h('button', { type: 'button', class: 'btn ghost icon-only small', dataset: { act: 'edit' }, 'aria-label': t('row.edit', { name }), title: t('row.edit', { name }) }, icon('edit')),
      h('button', { type: 'button', class: 'btn ghost icon-only small del', dataset: { act: 'delete' }, 'aria-label': t('row.delete', { name }), title: t('row.delete', { name }) }, icon('trash'))));
}

function renderRows(items) {
  // Drawing anew must not lose the keyboard's place, e.g. on a quantity button pressed twice.
  const active = document.activeElement;
  const activeRow = active && active.closest ? active.closest('#rows tr') : null;
  const keep = activeRow ? { id: activeRow.dataset.id, act: active.dataset.act } : null;
  const frag = document.createDocumentFragment();
  for (const item of items) frag.append(rowFor(item));
  $('#rows').replaceChildren(frag);
  if (keep) {
    const row = document.querySelector(`#rows tr[data-id="${CSS.escape(keep.id)}"]`);
    const target = row && (row.querySelector(`[data-act="${keep.act}"]:not([disabled])`) || row.querySelector('.name-btn'));
    if (target) target.focus();
    else $('#q').focus();
  }
}

function flashRow(id) {
  const row = document.querySelector(`#rows tr[data-id="${CSS.escape(id)}"]`);
  if (!row) return;
  row.classList.add('flash');
  row.scrollIntoView({ block: 'nearest' });
  setTimeout(() => row.classList.remove('flash'), 1400);
}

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
  currency.replaceChildren(...CURRENCIES.map((c) => h('option', { value: c }, c === 'none' ? t('currency.none') : `${c} (${formatMoney(1234.5, locale(), c)})`)));
  currency.value = state.settings.currency;
  $('#dlMain') && ($('#dlMain').textContent = t('browser.get'));
  refreshNotices();
  refreshSaveState();
  render();
}

// ---------------------------------------------------------------- toasts and banner

function toast(message, options = {}) {
  const box = $('#toasts');
  // The box is a polite live region; errors interrupt.
  const el = h('div', { class: options.error ? 'toast error' : 'toast', role: options.error ? 'alert' : null },
    h('span', { class: 'toast-text' }, message));
  let timer = 0;
  const close = () => {
    clearTimeout(timer);
    el.remove();
  };
  if (options.action) {
    // Only the newest change offers its undo; an older offer would undo something else by now.
    for (const old of box.querySelectorAll('.toast.has-action')) old.remove();
    el.classList.add('has-action');
    el.append(h('button', { type: 'button', class: 'btn', onclick: () => { close(); options.onAction(); } }, options.action));
  }
  el.append(h('button', { type: 'button', class: 'btn icon-only', 'aria-label': t('btn.dismiss'), onclick: close }, icon('x', 'small')));
  box.append(el);
  while (box.children.length > 3) box.firstElementChild.remove();
  const timeout = options.timeout || (options.error ? 12000 : 4500);
  const arm = () => { timer = setTimeout(close, timeout); };
  // A message stays while the pointer or the keyboard is on it.
  el.addEventListener('mouseenter', () => clearTimeout(timer));
  el.addEventListener('mouseleave', arm);
  el.addEventListener('focusin', () => clearTimeout(timer));
  arm();
  return close;
}

function showBanner(title, body, action) {
  const banner = $('#banner');
  $('#bannerTitle').textContent = title;
  $('#bannerBody').textContent = body;
  const btn = $('#bannerAction');
  btn.hidden = !action;
  if (action) {
    btn.textContent = action.label;
    btn.onclick = action.run;
  }
  banner.dataset.kind = (action && action.kind) || '';
  banner.hidden = false;
}

function hideBanner(kind) {
  const banner = $('#banner');
  if (kind === undefined || banner.dataset.kind === kind) banner.hidden = true;
}

// ---------------------------------------------------------------- save state (host and browser)

let saveStatus = { type: 'idle' };
let savingTimer = 0;

function refreshSaveState() {
  const el = $('#saveState');
  if (!platform.native) {
    el.textContent = t('save.browser');
    el.dataset.state = 'saved';
    el.title = t('save.browser');
    return;
  }
  const s = saveStatus.type;
  const key = { failed: 'save.failed', saving: 'save.saving', saved: 'save.saved', held: 'save.held' }[s] || '';
  el.textContent = key ? t(key) : '';
  el.title = key ? t(key) : '';
  el.dataset.state = s;
  if (s === 'failed') {
    const body = saveStatus.reason === 'refused'
      ? t('save.refusedMsg')
      : t('save.errorMsg', { msg: saveStatus.message || '?' });
    showBanner(t('save.failed'), `${body} ${t('save.kept')}`, { label: t('save.retry'), run: () => platform.changed(), kind: 'save' });
  } else if (s === 'saved') {
    hideBanner('save');
  }
}

function onSaveStatus(status) {
  clearTimeout(savingTimer);
  if (status.type === 'saving') {
    // Quick saves would only flicker; say "Saving…" when one takes a moment.
    savingTimer = setTimeout(() => { saveStatus = status; refreshSaveState(); }, 400);
    return;
  }
  saveStatus = status;
  refreshSaveState();
}

// ---------------------------------------------------------------- item dialog

const form = () => $('#itemForm');

function setFieldError(input, errorEl, message) {
  input.setAttribute('aria-invalid', message ? 'true' : 'false');
  errorEl.hidden = !message;
  errorEl.textContent = message || '';
}

function clearErrors() {
  setFieldError($('#iName'), $('#eName'), '');
  setFieldError($('#iQty'), $('#eQty'), '');
  setFieldError($('#iCost'), $('#eCost'), '');
}

function openItemDialog(item) {
  state.editingId = item ? item.id : null;
  clearErrors();
  $('#dlgItemTitle').textContent = t(item ? 'dlg.edit' : 'dlg.add');
  $('#btnItemSave').textContent = t(item ? 'btn.save' : 'btn.addConfirm');
  $('#btnItemDelete').hidden = !item;
  const v = state.view;
  $('#iName').value = item ? item.name : '';
  $('#iQty').value = item ? String(item.qty) : '1';
  $('#iCost').value = item ? String(item.cost) : '';
  $('#iCat').value = item ? item.category : (v.category && v.category !== NONE ? v.category : '');
  $('#iLoc').value = item ? item.location : (v.location && v.location !== NONE ? v.location : '');
  $('#iDate').value = item ? item.acquired : todayIso();
  $('#iNote').value = item ? item.note : '';
  updateValueHint();
  const dlg = $('#dlgItem');
  if (!dlg.open) dlg.showModal();
  $('#iName').focus();
}

function openAdd() {
  closeMenu();
  openItemDialog(null);
}

function updateValueHint() {
  const costText = $('#iCost').value.trim();
  const qtyText = $('#iQty').value.trim();
  const cost = costText === '' ? 0 : parseNumber(costText);
  const qty = qtyText === '' ? 1 : parseNumber(qtyText);
  const hint = $('#iValue');
  hint.textContent = Number.isFinite(cost) && Number.isFinite(qty) && cost >= 0 && qty >= 0
    ? t('f.value', { value: money(cost * qty) })
    : '';
}

// Reads the fields as they stand (they may have been set by a script, with no input event).
function readForm() {
  const name = $('#iName').value.trim();
  const costText = $('#iCost').value.trim();
  const qtyText = $('#iQty').value.trim();
  const cost = costText === '' ? 0 : parseNumber(costText);
  const qty = qtyText === '' ? 1 : parseNumber(qtyText);
  const errors = [];
  setFieldError($('#iName'), $('#eName'), name ? '' : t('err.name'));
  if (!name) errors.push($('#iName'));
  const costOk = Number.isFinite(cost) && cost >= 0;
  setFieldError($('#iCost'), $('#eCost'), costOk ? '' : t('err.number'));
  if (!costOk) errors.push($('#iCost'));
  const qtyOk = Number.isFinite(qty) && qty >= 0;
  setFieldError($('#iQty'), $('#eQty'), qtyOk ? '' : t('err.number'));
  if (!qtyOk) errors.push($('#iQty'));
  return {
    errors,
    fields: {
      name,
      cost,
      qty,
      category: $('#iCat').value,
      location: $('#iLoc').value,
      acquired: $('#iDate').value,
      note: $('#iNote').value,
    },
  };
}

function onItemSubmit(event) {
  event.preventDefault();
  const { errors, fields } = readForm();
  if (errors.length > 0) {
    const order = [$('#iName'), $('#iQty'), $('#iCost')];
    order.find((el) => errors.includes(el)).focus();
    return;
  }
  if (state.editingId) updateItem(state.editingId, fields);
  else addItem(fields);
  const dlg = $('#dlgItem');
  if (dlg.open) dlg.close();
  state.editingId = null;
}

// ---------------------------------------------------------------- menu

function openMenu() {
  const menu = $('#menuData');
  menu.hidden = false;
  $('#btnData').setAttribute('aria-expanded', 'true');
  menu.querySelector('[role="menuitem"]').focus();
}

function closeMenu(returnFocus) {
  const menu = $('#menuData');
  if (menu.hidden) return;
  menu.hidden = true;
  $('#btnData').setAttribute('aria-expanded', 'false');
  if (returnFocus) $('#btnData').focus();
}

function onMenuKey(event) {
  const items = [...$('#menuData').querySelectorAll('[role="menuitem"]')];
  const i = items.indexOf(document.activeElement);
  const go = (n) => { event.preventDefault(); items[(n + items.length) % items.length].focus(); };
  switch (event.key) {
    case 'ArrowDown': go(i + 1); break;
    case 'ArrowUp': go(i - 1); break;
    case 'Home': go(0); break;
    case 'End': go(items.length - 1); break;
    case 'Escape': event.preventDefault(); closeMenu(true); break;
    case 'Tab': closeMenu(false); break;
    default: break;
  }
}

// ---------------------------------------------------------------- export and import

function exportHeaders() {
  const keys = ['name', 'category', 'location', 'qty', 'cost', 'value', 'acquired', 'note'];
  return Object.fromEntries(keys.map((k) => [k, t(`col.${k}`)]));
}

function exportOrder() {
  return sortItems(state.items, state.settings.sortKey, state.settings.sortDir, locale());
}

async function exportAs(kind) {
  closeMenu(false);
  const day = stamp();
  let name;
  let bytes;
  let mime;
  if (kind === 'csv') {
    name = `zephrel-inventory-${day}.csv`;
    bytes = csvExport(exportOrder(), exportHeaders());
    mime = 'text/csv;charset=utf-8';
  } else if (kind === 'xlsx') {
    name = `zephrel-inventory-${day}.xlsx`;
    bytes = xlsxExport(exportOrder(), exportHeaders(), {
      sheetName: t('sheet.name'),
      totalsLabel: t('sheet.total'),
      moneyFormat: moneyFormatCode(state.settings.currency),
      font: lang() === 'ja' ? 'Yu Gothic' : 'Calibri',
    });
    mime = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
  } else {
    name = `zephrel-backup-${day}.json`;
    bytes = new TextEncoder().encode(backupText(ownEntries()));
    mime = 'application/json';
  }
  try {
    const result = await platform.saveFile(name, bytes, mime);
    if (result.path) toast(t('export.saved', { path: result.path }), { timeout: 8000 });
    else if (result.downloaded) toast(t('export.downloaded', { name: result.downloaded }));
    else toast(t('export.cancelled'));
  } catch (e) {
    toast(t('export.failed', { msg: messageOf(e) }), { error: true });
  }
}

function messageOf(error) {
  return (error && error.message) || String(error);
}

async function onImportFile() {
  const input = $('#importFile');
  const file = input.files && input.files[0];
  input.value = '';
  if (!file) return;
  let parsed = null;
  try {
    parsed = parseImport(new Uint8Array(await file.arrayBuffer()));
  } catch (e) {
    parsed = null;
  }
  if (!parsed) {
    toast(t('import.bad', { file: file.name }), { error: true });
    return;
  }
  if (parsed.items.length === 0) {
    toast(t('import.none', { file: file.name }), { error: true });
    return;
  }
  state.pendingImport = parsed;
  $('#importFound').textContent = t('import.found', { file: file.name, n: formatNumber(parsed.items.length, locale()) });
  const skipped = $('#importSkipped');
  skipped.hidden = parsed.skipped === 0;
  skipped.textContent = t('import.skipped', { n: parsed.skipped });
  const preview = parsed.items.slice(0, 6).map((item) =>
    h('li', null, h('span', null, item.name), h('span', null, `${formatNumber(item.qty, locale())} × ${money(item.cost)}`)));
  if (parsed.items.length > 6) preview.push(h('li', null, h('span', null, '…'), h('span', null, '')));
  $('#importPreview').replaceChildren(...preview);
  $('#importReplaceNote').textContent = state.items.length > 0 ? t('import.replaceNote', { n: state.items.length }) : '';
  $('#btnImportReplace').hidden = state.items.length === 0;
  $('#dlgImport').showModal();
}

function finishImport(replace) {
  const parsed = state.pendingImport;
  state.pendingImport = null;
  $('#dlgImport').close();
  if (!parsed) return;
  let next;
  if (replace) {
    next = parsed.items;
  } else {
    const taken = new Set(state.items.map((i) => i.id));
    const added = parsed.items.map((item) => (taken.has(item.id) ? { ...item, id: newId() } : item));
    next = [...state.items, ...added];
  }
  if (commit(next, { kind: 'import', what: t('what.import') })) {
    const entry = state.history[state.history.length - 1];
    toast(t('import.done', { n: formatNumber(parsed.items.length, locale()) }), { action: t('btn.undo'), onAction: () => undo(entry), timeout: 9000 });
  }
}

// ---------------------------------------------------------------- host block

function setupHost() {
  $('#browserInfo').remove();
  $('#hostInfo').hidden = false;
  const fill = (info) => {
    $('#infoPath').textContent = info && info.path ? info.path : t('info.unknown');
    $('#infoBackups').textContent = info && info.backups ? info.backups : t('info.unknown');
    $('#infoVersion').textContent = info && info.version ? info.version : (window.__APPVER || t('info.unknown'));
  };
  platform.info().then(fill, () => fill(null));
  $('#btnOpenFolder').addEventListener('click', () => {
    platform.openFolder().catch((e) => toast(t('folder.failed', { msg: messageOf(e) }), { error: true }));
  });
  $('#btnRestore').addEventListener('click', async () => {
    const btn = $('#btnRestore');
    btn.disabled = true;
    try {
      const result = await platform.restore();
      if (result === 'ok') {
        showBanner(t('restore.restoring'), '');
        return;
      }
      if (result === 'bad') {
        showBanner(t('restore.badTitle'), t('restore.bad'), { label: t('info.restore'), run: () => { hideBanner(); btn.click(); }, kind: 'restore' });
      }
    } catch (e) {
      toast(t('restore.failed', { msg: messageOf(e) }), { error: true });
    } finally {
      btn.disabled = false;
    }
  });
  // Outside links go to the desktop's browser or mail program, never into this window.
  document.addEventListener('click', (event) => {
    const a = event.target.closest && event.target.closest('a[href]');
    if (!a) return;
    const href = a.getAttribute('href');
    if (!/^(https?|mailto):/.test(href)) return;
    event.preventDefault();
    platform.openUrl(href).then((ok) => { if (ok !== true) toast(t('link.failed'), { error: true }); },
      () => toast(t('link.failed'), { error: true }));
  });
  // Started from the record file (or with nothing to save): the window shows what is stored.
  if (window.__SEED || state.items.length === 0) saveStatus = { type: 'saved' };
  platform.onStatus(onSaveStatus);
  $('#footVersion').textContent = window.__APPVER ? `Zephrel ${window.__APPVER}` : '';
}

function setupBrowser() {
  $('#hostInfo').remove();
  const promo = $('#browserInfo');
  promo.hidden = false;
  const link = h('a', { id: 'dlMain', class: 'btn primary', href: LINKS.download, target: '_blank', rel: 'noopener noreferrer' },
    icon('desktop'), h('span', null, t('browser.get')));
  promo.querySelector('div').append(link);
}

// ---------------------------------------------------------------- wiring

function clearFilters() {
  state.view = { query: '', category: '', location: '' };
  $('#q').value = '';
  render();
  $('#q').focus();
}

function setSort(key, dir) {
  state.settings.sortKey = key;
  state.settings.sortDir = dir;
  persistSettings();
  render();
}

function isTyping(target) {
  return target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

function wire() {
  $('#btnAdd').addEventListener('click', openAdd);
  form().addEventListener('submit', onItemSubmit);
  $('#iCost').addEventListener('input', updateValueHint);
  $('#iQty').addEventListener('input', updateValueHint);
  $('#btnItemDelete').addEventListener('click', () => {
    const id = state.editingId;
    $('#dlgItem').close();
    if (id) deleteItem(id);
  });
  $('#dlgItem').addEventListener('close', () => { state.editingId = null; });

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

  $('#rows').addEventListener('click', (event) => {
    const btn = event.target.closest('[data-act]');
    if (!btn) return;
    const id = btn.closest('tr').dataset.id;
    const item = state.items.find((i) => i.id === id);
    if (!item) return;
    switch (btn.dataset.act) {
      case 'edit': openItemDialog(item); break;
      case 'delete': deleteItem(id); break;
      case 'more': updateItem(id, { qty: item.qty + 1 }, 'qty'); break;
      case 'less': if (item.qty > 0) updateItem(id, { qty: Math.max(0, item.qty - 1) }, 'qty'); break;
      default: break;
    }
  });

  $('#q').addEventListener('input', (e) => { state.view.query = e.target.value; render(); });
  $('#fCat').addEventListener('change', (e) => { state.view.category = e.target.value; render(); });
  $('#fLoc').addEventListener('change', (e) => { state.view.location = e.target.value; render(); });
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
    render();
  });
  $('#btnSettings').addEventListener('click', () => $('#dlgSettings').showModal());
  $('#btnHelp').addEventListener('click', () => $('#dlgHelp').showModal());
  $('#btnClearAll').addEventListener('click', () => {
    if (state.items.length === 0) return;
    $('#confirmText').textContent = t('clear.confirm', { n: formatNumber(state.items.length, locale()) });
    $('#dlgConfirm').showModal();
  });
  $('#btnConfirmOk').addEventListener('click', () => {
    $('#dlgConfirm').close();
    $('#dlgSettings').close();
    if (commit([], { kind: 'clear', what: t('what.clear') })) {
      const entry = state.history[state.history.length - 1];
      toast(t('toast.cleared'), { action: t('btn.undo'), onAction: () => undo(entry), timeout: 9000 });
    }
  });

  $('#btnData').addEventListener('click', () => ($('#menuData').hidden ? openMenu() : closeMenu(true)));
  $('#menuData').addEventListener('keydown', onMenuKey);
  $('#menuData').addEventListener('click', (event) => {
    const item = event.target.closest('[data-action]');
    if (!item) return;
    const action = item.dataset.action;
    if (action === 'import') {
      closeMenu(false);
      $('#importFile').click();
    } else {
      exportAs(action.replace('export-', ''));
    }
  });
  document.addEventListener('pointerdown', (event) => {
    if (!event.target.closest('.menu-wrap')) closeMenu(false);
  });
  $('#importFile').addEventListener('change', onImportFile);
  $('#btnImportAdd').addEventListener('click', () => finishImport(false));
  $('#btnImportReplace').addEventListener('click', () => finishImport(true));
  $('#dlgImport').addEventListener('close', () => { state.pendingImport = null; });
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

function start() {
  openStore(platform.entries);
  // Why the page could not start from the record file whole; while set, nothing is saved.
  let startProblem = platform.seedProblem;
  state.settings = loadSettings();
  if (!LANGS.includes(state.settings.lang)) state.settings.lang = preferredLang();
  if (!CURRENCIES.includes(state.settings.currency)) state.settings.currency = defaultCurrency(state.settings.lang);
  let loaded = { items: [], problem: '' };
  try {
    loaded = loadItems();
  } catch (e) {
    startProblem = startProblem || messageOf(e);
  }
  if (loaded.problem === 'unreadable' && platform.seeded) startProblem = startProblem || t('start.itemsUnreadable');
  state.items = loaded.items;
  wire();
  if (platform.native) setupHost();
  else setupBrowser();
  onStorageProblem((problem) => storageNotice(problem, { native: platform.native, onExport: () => exportAs('json') }));
  try {
    applyLanguage();
  } catch (e) {
    // Drawn empty, so the user can still choose; the entries keep what the record file gave.
    startProblem = startProblem || messageOf(e);
    state.items = [];
    applyLanguage();
  }
  if (platform.unreadableRecord) unreadableRecordNotice(platform.unreadableRecord, { onRestore: restoreFromNotice });
  if (startProblem) {
    startProblemNotice(startProblem, { onContinue: goOnAfterFailedStart, onRestore: restoreFromNotice });
    if (platform.native) {
      saveStatus = { type: 'held' };
      refreshSaveState();
    }
  } else {
    if (loaded.problem === 'unreadable') showBanner(t('load.title'), t('load.unreadable'));
    platform.loaded();
  }
  document.documentElement.classList.add(platform.native ? 'in-host' : 'in-browser');
}

start();
