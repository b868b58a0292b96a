// The stock movements on the page: the movement form and timeline in the item dialog, the "who is
// working" setting, and the stock history of the whole ledger with its filters and exports.

import { $, h } from './dom.mjs';
import { t, lang, locale } from './i18n.mjs';
import { parseNumber } from './items.mjs';
import { formatNumber, moneyFormatCode, dateFormatCode } from './format.mjs';
import { KINDS, filterMovements, dayOf, endOfDay } from './movements.mjs';
import { stock, loadStock, saveStockSettings, moveStock, closeHistory } from './stockstate.mjs';
import { historyRows, historyCsv, historyXlsx, HISTORY_COLUMNS, timeOf } from './stockexport.mjs';
import { state, platform, hooks, undo } from './state.mjs';
import { dateText, currency, dateFormat, countedRows } from './listview.mjs';
import { stamp } from './transfer.mjs';
import { toast, showBanner, failureToast } from './toasts.mjs';
import { printHooks, unitParts, unitsOf } from './print.mjs';
import { wireStockTake, buildCountSheet } from './stocktake.mjs';
import { wireOrders, buildOrderSheet } from './orderview.mjs';
import { wireReports } from './reports.mjs';

const TIMELINE_ROWS = 30;
const HISTORY_ROWS = 300;
const FORM_KINDS = ['in', 'out', 'move', 'count'];
// From this many movements on, the history offers closing a period (a busy shop's year).
const CLOSE_OFFER = 60000;

export function kindLabel(kind) {
  return t(`kind.${kind}`);
}

export function whenText(at) {
  return `${dateText(dayOf(at))} ${timeOf(at)}`;
}

function num(n) {
  return formatNumber(n, locale());
}

function changeText(m) {
  if (m.kind === 'move' && m.qty === 0) return num(m.after);
  return m.qty > 0 ? `+${num(m.qty)}` : num(m.qty);
}

function detailText(m) {
  const bits = [];
  if (m.kind === 'move') bits.push(t('mv.fromTo', { from: m.from || t('mv.nowhere'), to: m.to || t('mv.nowhere') }));
  if (m.note) bits.push(m.note);
  return bits.join(' · ');
}

function itemName(id) {
  const item = state.index.get(id);
  return item ? item.name : stock.log.nameOf(id);
}

// ---- the item dialog's part

let dialogItemId = null;

function fillKinds() {
  const sel = $('#mvKind');
  const was = sel.value || 'in';
  sel.replaceChildren(...FORM_KINDS.map((k) => h('option', { value: k }, kindLabel(k))));
  sel.value = was;
  onKindChange();
}

function onKindChange() {
  const kind = $('#mvKind').value;
  $('#mvToField').hidden = kind !== 'move';
  $('#mvQtyLabel').textContent = t(kind === 'count' ? 'mv.counted' : 'mv.qty');
}

function setMoveError(message) {
  $('#eMove').hidden = !message;
  $('#eMove').textContent = message || '';
  $('#mvQty').setAttribute('aria-invalid', message ? 'true' : 'false');
}

function drawTimeline() {
  const list = $('#mvTimeline');
  if (!dialogItemId) return;
  const moves = filterMovements(stock.log.list, { item: dialogItemId });
  const shown = moves.slice(0, TIMELINE_ROWS).map((m) => h('li', null,
    h('span', { class: 'tl-when' }, whenText(m.at)),
    h('span', { class: `tl-kind k-${m.kind}` }, kindLabel(m.kind)),
    h('span', { class: 'tl-qty' }, `${changeText(m)} → ${num(m.after)}`),
    detailText(m) ? h('span', { class: 'tl-note' }, detailText(m)) : null,
    m.person ? h('span', { class: 'tl-person' }, m.person) : null));
  if (moves.length === 0) shown.push(h('li', { class: 'muted' }, t('mv.none')));
  if (moves.length > TIMELINE_ROWS) shown.push(h('li', { class: 'muted' }, t('mv.more', { n: num(moves.length - TIMELINE_ROWS) })));
  list.replaceChildren(...shown);
}

// The item dialog was opened (item null: adding one).
export function itemDialogOpened(item) {
  dialogItemId = item ? item.id : null;
  $('#itemStock').hidden = !item;
  const suppliers = new Set();
  for (const i of state.index.items()) if (i.supplier) suppliers.add(i.supplier);
  $('#supplierList').replaceChildren(...[...suppliers].sort().map((v) => h('option', { value: v })));
  setMoveError('');
  $('#mvQty').value = '';
  $('#mvNote').value = '';
  $('#mvTo').value = '';
  fillKinds();
  drawTimeline();
}

function recordFromForm() {
  const item = state.index.get(dialogItemId);
  if (!item) return;
  const kind = $('#mvKind').value;
  const amount = parseNumber($('#mvQty').value);
  if (!Number.isFinite(amount) || amount < 0 || (amount === 0 && kind !== 'count')) {
    setMoveError(t('mv.badQty'));
    $('#mvQty').focus();
    return;
  }
  if ((kind === 'out' || kind === 'move') && amount > item.qty) {
    setMoveError(t('mv.tooMany', { n: num(item.qty) }));
    $('#mvQty').focus();
    return;
  }
  const to = $('#mvTo').value.trim();
  if (kind === 'move' && to === item.location) {
    setMoveError(t('mv.sameTo'));
    $('#mvTo').focus();
    return;
  }
  const what = t('mv.what', { kind: kindLabel(kind), name: item.name });
  const entry = moveStock(item.id, kind, amount, { note: $('#mvNote').value.trim(), to, what });
  if (!entry) return;
  setMoveError('');
  const now = state.index.get(item.id);
  // The form shows the item as it is now, so that saving it does not undo the movement.
  $('#iQty').value = String(now.qty);
  $('#iLoc').value = now.location;
  $('#mvQty').value = '';
  $('#mvNote').value = '';
  toast(t('mv.done', { kind: kindLabel(kind), name: item.name }));
  drawTimeline();
}

// ---- the whole ledger's history

function selectOptions(sel, options) {
  const was = sel.value;
  sel.replaceChildren(...options.map(([value, label]) => h('option', { value }, label)));
  sel.value = options.some(([v]) => v === was) ? was : '';
}

function historyFilter() {
  return {
    from: $('#histFrom').value,
    to: $('#histTo').value,
    kind: $('#histKind').value,
    item: $('#histItem').value,
    person: $('#histPerson').value,
  };
}

function historyMoves() {
  return filterMovements(stock.log.list, historyFilter());
}

function fillHistoryChoices() {
  selectOptions($('#histKind'), [['', t('hist.all')], ...KINDS.map((k) => [k, kindLabel(k)])]);
  const collator = new Intl.Collator(locale(), { numeric: true, sensitivity: 'base' });
  const seen = [...new Set(stock.log.list.map((m) => m.item))]
    .map((id) => [id, itemName(id)])
    .sort((a, b) => collator.compare(a[1], b[1]));
  selectOptions($('#histItem'), [['', t('hist.all')], ...seen]);
  const people = [...new Set(stock.log.list.map((m) => m.person))].sort(collator.compare);
  selectOptions($('#histPerson'), [['', t('hist.all')], ...people.filter((p) => p !== '').map((p) => [p, p])]);
}

function drawHistory() {
  const moves = historyMoves();
  const rows = moves.slice(0, HISTORY_ROWS).map((m) => h('tr', null,
    h('td', { class: 'nowrap' }, whenText(m.at)),
    h('td', null, itemName(m.item)),
    h('td', null, kindLabel(m.kind)),
    h('td', { class: 'num' }, changeText(m)),
    h('td', { class: 'num' }, num(m.after)),
    h('td', null, detailText(m)),
    h('td', null, m.person)));
  $('#histRows').replaceChildren(...rows);
  $('#histSummary').textContent = moves.length === 0 ? t('hist.empty')
    : moves.length > HISTORY_ROWS ? t('hist.shown', { n: num(moves.length), shown: num(HISTORY_ROWS) })
      : t('hist.count', { n: num(moves.length) });
  // A long history makes every save longer: say so, with the way out.
  if (stock.log.size >= CLOSE_OFFER) $('#histSummary').textContent += ` ${t('close.offer', { n: num(stock.log.size) })}`;
}

export function openHistory(filter = {}) {
  fillHistoryChoices();
  for (const [key, id] of [['from', '#histFrom'], ['to', '#histTo'], ['kind', '#histKind'], ['item', '#histItem'], ['person', '#histPerson']]) {
    if (filter[key] !== undefined) $(id).value = filter[key];
  }
  drawHistory();
  if (!$('#dlgHistory').open) $('#dlgHistory').showModal();
}

function historyHeaders() {
  const titles = {
    date: t('hist.date'), time: t('hist.time'), name: t('col.name'), sku: t('col.sku'), kind: t('hist.kind'),
    qty: t('hist.change'), after: t('hist.after'), unit: t('col.unit'), from: t('hist.from'), to: t('mv.to'),
    note: t('mv.note'), person: t('hist.person'),
  };
  return Object.fromEntries(HISTORY_COLUMNS.map((c) => [c.key, titles[c.key]]));
}

// Saves an export file through the platform, with the same words as the list's exports. Gives
// true when the file was saved (or downloaded).
export async function saveExport(name, bytes, mime) {
  try {
    const result = await platform.saveFile(name, bytes, mime);
    if (result.path) toast(t('export.saved', { path: result.path }), { timeout: 8000 });
    else if (result.downloaded) toast(t('export.downloaded', { name: result.downloaded }));
    else toast(t('export.cancelled'));
    return Boolean(result.path || result.downloaded);
  } catch (e) {
    failureToast('export.failed', e);
    return false;
  }
}

// Closing a period: its movements are exported first, and only once the file is saved are they
// replaced by one opening balance per item.
function setCloseError(message) {
  $('#eHistClose').hidden = !message;
  $('#eHistClose').textContent = message || '';
}

function toggleClose() {
  const box = $('#histClose');
  box.hidden = !box.hidden;
  $('#btnHistClose').setAttribute('aria-expanded', String(!box.hidden));
  setCloseError('');
  if (!box.hidden) {
    if (!$('#histCloseDay').value) {
      const d = new Date();
      d.setDate(0);
      $('#histCloseDay').value = dayOf(d.getTime());
    }
    $('#histCloseDay').focus();
  }
}

async function closeFromHistory() {
  const day = $('#histCloseDay').value;
  if (!day) {
    setCloseError(t('close.noDay'));
    return;
  }
  const end = endOfDay(day);
  const moves = stock.log.list.filter((m) => m.at < end).reverse();
  if (moves.length === 0) {
    setCloseError(t('close.nothing', { day: dateText(day) }));
    return;
  }
  setCloseError('');
  const rows = historyRows(moves, { item: (id) => state.index.get(id), nameOf: (id) => stock.log.nameOf(id), kindLabel });
  const saved = await saveExport(`${t('hist.file')}-${t('close.fileTo')}-${day}.csv`, historyCsv(rows, historyHeaders()), 'text/csv;charset=utf-8');
  if (!saved) {
    setCloseError(t('close.notSaved'));
    return;
  }
  const entry = closeHistory(day, t('close.note', { day: dateText(day) }), t('close.what'));
  if (!entry) return;
  $('#histClose').hidden = true;
  $('#btnHistClose').setAttribute('aria-expanded', 'false');
  fillHistoryChoices();
  drawHistory();
  toast(t('close.done', { n: num(moves.length), day: dateText(day) }), { action: t('btn.undo'), onAction: () => undo(entry), timeout: 12000 });
}

function exportHistory(kind) {
  const rows = historyRows(historyMoves(), { item: (id) => state.index.get(id), nameOf: (id) => stock.log.nameOf(id), kindLabel });
  const name = `${t('hist.file')}-${stamp()}`;
  if (kind === 'csv') {
    saveExport(`${name}.csv`, historyCsv(rows, historyHeaders()), 'text/csv;charset=utf-8');
  } else {
    saveExport(`${name}.xlsx`, historyXlsx(rows, historyHeaders(), {
      sheetName: t('hist.sheet'),
      moneyFormat: moneyFormatCode(currency()),
      dateFormat: dateFormatCode(dateFormat()),
      font: lang() === 'ja' ? 'Yu Gothic' : 'Calibri',
    }), 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
  }
}

// The history as printed: the rows the filters give, all of them.
function buildHistorySheet() {
  const cell = (tag, text, cls) => h(tag, cls ? { class: cls } : null, text);
  const rows = historyMoves().map((m) => h('tr', null,
    cell('td', whenText(m.at)), cell('td', itemName(m.item)), cell('td', kindLabel(m.kind)),
    cell('td', changeText(m), 'num'), cell('td', num(m.after), 'num'), cell('td', detailText(m)), cell('td', m.person)));
  $('#printArea').replaceChildren(
    h('h2', null, `Zephrel — ${t('hist.print')}`),
    h('p', null, `${$('#histSummary').textContent} · ${t('print.made', { when: new Date().toLocaleString(locale()) })}`),
    h('table', { class: 'print-table' },
      h('thead', null, h('tr', null, ['hist.when', 'col.name', 'hist.kind', 'hist.change', 'hist.after', 'hist.detail', 'hist.person']
        .map((k) => cell('th', t(k), k === 'hist.change' || k === 'hist.after' ? 'num' : null)))),
      h('tbody', null, rows)));
}

// What is printed: the view that is open (Ctrl+P prints it from anywhere on the page).
function buildOwnPrint() {
  if ($('#dlgCount').open) buildCountSheet();
  else if ($('#dlgOrder').open) buildOrderSheet();
  else if ($('#dlgHistory').open) buildHistorySheet();
  else return false;
  return true;
}

// ---- scanner

function findBySku(code) {
  const want = code.normalize('NFKC').trim();
  if (want === '') return null;
  return state.index.items().find((item) => item.sku && item.sku.normalize('NFKC') === want) || null;
}

// Enter in the search box, as a scanner ends a code: an exact code goes to its item, with the
// keyboard on its + button, and the box is cleared for the next code. A code that no item has and
// that finds nothing else either is said so, and stays in the box to be seen.
function onSearchKey(event) {
  if (event.key !== 'Enter' || event.isComposing) return;
  const q = event.target;
  const item = findBySku(q.value);
  if (!item) {
    const shown = state.index.query(state.view, state.settings.sortKey, state.settings.sortDir).rows.length;
    if (q.value.trim() !== '' && shown === 0) toast(t('scan.none', { code: q.value.trim() }), { error: true });
    return;
  }
  event.preventDefault();
  q.value = '';
  state.view.query = '';
  hooks.render();
  hooks.flash(item.id);
  const plus = document.querySelector(`#rows tr[data-id="${CSS.escape(item.id)}"] [data-act="more"]`);
  if (plus) plus.focus();
  toast(t('scan.found', { name: item.name }));
}

// ---- start

// After the list's start: the log is read; a log that could not be read is said so.
export function startStock() {
  const problem = loadStock();
  if (problem === 'unreadable') showBanner(t('load.title'), t('load.movesUnreadable'));
}

export function wireStock() {
  $('#mvKind').addEventListener('change', onKindChange);
  $('#btnMove').addEventListener('click', recordFromForm);
  // Enter in the movement's fields records it; the item form around them is not sent.
  for (const id of ['#mvQty', '#mvNote', '#mvTo']) {
    $(id).addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || event.isComposing) return;
      event.preventDefault();
      recordFromForm();
    });
  }
  $('#setPerson').value = stock.settings.person;
  $('#setPerson').addEventListener('change', (e) => {
    stock.settings.person = e.target.value.trim();
    e.target.value = stock.settings.person;
    saveStockSettings();
  });
  $('#btnHistory').addEventListener('click', () => openHistory());
  wireStockTake();
  $('#q').addEventListener('keydown', onSearchKey);
  wireOrders(saveExport);
  wireReports();
  printHooks.build = buildOwnPrint;
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'p') {
      event.preventDefault();
      window.print();
    }
  });
  for (const id of ['#histFrom', '#histTo', '#histKind', '#histItem', '#histPerson']) $(id).addEventListener('change', drawHistory);
  $('#btnHistCsv').addEventListener('click', () => exportHistory('csv'));
  $('#btnHistXlsx').addEventListener('click', () => exportHistory('xlsx'));
  $('#btnHistClose').addEventListener('click', toggleClose);
  $('#btnHistCloseGo').addEventListener('click', closeFromHistory);
  // A committed change (an undo too) may change the totals by unit and the open views.
  const render = hooks.render;
  hooks.render = () => {
    changed = true;
    render();
  };
}

// "6 kg · 30 pcs", a line break only between units, never inside one.
function showByUnit(el, units) {
  el.replaceChildren(...unitParts(units).flatMap((part, i) => (i > 0 ? [' · '] : []).concat(h('span', { class: 'unit-qty' }, part))));
}

// The quantities by unit, counted again only after a change (the list is drawn at every
// keystroke of a search, over up to 100,000 items).
const shownUnits = { rows: null, index: null, version: -1, units: new Map() };
let changed = false;

// After the list was drawn: the total quantity unit by unit where units differ (added up it
// would mean nothing), and the open views after a change.
export function listDrawn() {
  const index = state.index;
  const units = index.unitTotals();
  const el = $('#sQty');
  el.classList.toggle('by-unit', units.size > 1);
  if (units.size > 1) showByUnit(el, units);
  // The filtered rows' total in the list's foot, the same way.
  if (!$('#tfoot').hidden) {
    const rows = countedRows();
    if (shownUnits.rows !== rows || shownUnits.index !== index || shownUnits.version !== index.version) {
      shownUnits.rows = rows;
      shownUnits.index = index;
      shownUnits.version = index.version;
      // One unit in the whole list: the rows shown have no other, and need no pass.
      shownUnits.units = units.size > 1 ? unitsOf(rows) : units;
    }
    const foot = $('#fQty');
    foot.classList.toggle('by-unit', shownUnits.units.size > 1);
    if (shownUnits.units.size > 1) showByUnit(foot, shownUnits.units);
  }
  if (!changed) return;
  changed = false;
  if ($('#dlgItem').open) drawTimeline();
  if ($('#dlgHistory').open) drawHistory();
}

// The texts that are made, not translated from the markup.
export function translateStock() {
  fillKinds();
  if ($('#dlgHistory').open) openHistory();
}
