// Stock-take: the count sheet of a location (on screen and printed), the counted quantities typed
// in, the differences shown before they are applied as stock-take adjustments (one undo).

import { $, h } from './dom.mjs';
import { t, locale } from './i18n.mjs';
import { NONE, parseNumber } from './items.mjs';
import { formatNumber } from './format.mjs';
import { countDifferences } from './movements.mjs';
import { applyCounts } from './stockstate.mjs';
import { state, undo } from './state.mjs';
import { money } from './listview.mjs';
import { toast } from './toasts.mjs';

// id -> the text typed as counted, kept while the dialog is open (across locations).
let typed = new Map();

function num(n) {
  return formatNumber(n, locale());
}

function locationItems() {
  const loc = $('#countLoc').value;
  const collator = new Intl.Collator(locale(), { numeric: true, sensitivity: 'base' });
  return state.index.items()
    .filter((item) => loc === '' || (loc === NONE ? item.location === '' : item.location === loc))
    .sort((a, b) => collator.compare(a.name, b.name));
}

// The counts typed so far that read as quantities: Map id -> counted; and the ids that do not.
function readCounts() {
  const counted = new Map();
  const wrong = new Set();
  for (const [id, text] of typed) {
    if (text.trim() === '') continue;
    const n = parseNumber(text);
    if (Number.isFinite(n) && n >= 0) counted.set(id, n);
    else wrong.add(id);
  }
  return { counted, wrong };
}

function fillLocations() {
  const sel = $('#countLoc');
  const was = sel.value;
  const { values, hasEmpty } = state.index.distinct('location');
  const options = [h('option', { value: '' }, t('filter.all')), ...values.map((v) => h('option', { value: v }, v))];
  if (hasEmpty && values.length > 0) options.push(h('option', { value: NONE }, t('filter.none')));
  sel.replaceChildren(...options);
  sel.value = [...sel.options].some((o) => o.value === was) ? was : '';
}

function diffText(diff) {
  return diff > 0 ? `+${num(diff)}` : num(diff);
}

function drawRows() {
  const rows = locationItems().map((item) => {
    const input = h('input', {
      type: 'text', inputmode: 'decimal', autocomplete: 'off', class: 'count-input',
      'aria-label': t('count.countedOf', { name: item.name }), dataset: { id: item.id },
    });
    input.value = typed.get(item.id) || '';
    return h('tr', { dataset: { id: item.id } },
      h('th', { scope: 'row' }, item.name),
      h('td', null, item.sku || ''),
      h('td', { class: 'num' }, num(item.qty) + (item.unit ? ` ${item.unit}` : '')),
      h('td', { class: 'num' }, input),
      h('td', { class: 'num count-diff' }));
  });
  $('#countRows').replaceChildren(...rows);
  drawDifferences();
}

// The differences as typed, in each row and in the summary; Apply is offered only when some differ
// and every count reads as a quantity.
function drawDifferences() {
  const { counted, wrong } = readCounts();
  const all = state.index.items().filter((item) => counted.has(item.id));
  const { rows, value } = countDifferences(all, counted);
  const byId = new Map(rows.map((r) => [r.item.id, r]));
  for (const tr of $('#countRows').children) {
    const id = tr.dataset.id;
    const cell = tr.querySelector('.count-diff');
    const input = tr.querySelector('input');
    input.setAttribute('aria-invalid', wrong.has(id) ? 'true' : 'false');
    const r = byId.get(id);
    cell.textContent = wrong.has(id) ? t('count.notNumber') : r ? diffText(r.diff) : counted.has(id) ? '±0' : '';
    tr.classList.toggle('count-differs', Boolean(r));
  }
  let summary;
  if (wrong.size > 0) summary = t('count.fix', { n: num(wrong.size) });
  else if (counted.size === 0) summary = t('count.none');
  else if (rows.length === 0) summary = t('count.same', { n: num(counted.size) });
  else summary = t('count.differ', { n: num(rows.length), counted: num(counted.size), value: money(value) });
  $('#countSummary').textContent = summary;
  $('#btnCountApply').disabled = wrong.size > 0 || rows.length === 0;
  $('#btnCountApply').textContent = rows.length > 0 ? t('count.applyN', { n: num(rows.length) }) : t('count.apply');
}

export function openStockTake() {
  typed = new Map();
  fillLocations();
  drawRows();
  $('#dlgCount').showModal();
}

function apply() {
  const { counted, wrong } = readCounts();
  if (wrong.size > 0) return;
  const entry = applyCounts(counted, t('count.what'));
  if (!entry) return;
  const n = entry.moved && entry.moved.added ? entry.moved.added.length : 0;
  $('#dlgCount').close();
  toast(t('count.applied', { n: num(n) }), { action: t('btn.undo'), onAction: () => undo(entry), timeout: 9000 });
}

// The count sheet for the printed page: the items of the location with a blank column to count into.
export function buildCountSheet() {
  const loc = $('#countLoc');
  const place = loc.value === '' ? t('filter.all') : loc.options[loc.selectedIndex].textContent;
  const cell = (tag, text, cls) => h(tag, cls ? { class: cls } : null, text);
  const rows = locationItems().map((item) => h('tr', null,
    cell('td', item.name), cell('td', item.sku || ''), cell('td', item.location),
    cell('td', num(item.qty) + (item.unit ? ` ${item.unit}` : ''), 'num'), cell('td', typed.get(item.id) || '', 'count-box')));
  $('#printArea').replaceChildren(
    h('h2', null, `Zephrel — ${t('count.sheet', { place })}`),
    h('p', null, t('print.made', { when: new Date().toLocaleString(locale()) })),
    h('table', { class: 'print-table' },
      h('thead', null, h('tr', null, cell('th', t('col.name')), cell('th', t('col.sku')), cell('th', t('col.location')),
        cell('th', t('count.expected'), 'num'), cell('th', t('count.counted')))),
      h('tbody', null, rows)),
    h('p', null, t('count.signed')));
}

export function wireStockTake() {
  $('#btnCount').addEventListener('click', openStockTake);
  $('#countLoc').addEventListener('change', drawRows);
  $('#countRows').addEventListener('input', (event) => {
    const id = event.target.dataset.id;
    if (!id) return;
    typed.set(id, event.target.value);
    drawDifferences();
  });
  // Enter goes on to the next count, as on a paper sheet.
  $('#countRows').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing || !event.target.dataset.id) return;
    event.preventDefault();
    const inputs = [...$('#countRows').querySelectorAll('input')];
    const next = inputs[inputs.indexOf(event.target) + 1];
    if (next) next.focus();
    else $('#btnCountApply').focus();
  });
  $('#btnCountApply').addEventListener('click', apply);
  $('#btnCountPrint').addEventListener('click', () => window.print());
}
