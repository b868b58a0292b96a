// Reports from the movements: the stock's value at the end of a chosen day, slow movers (nothing
// moved for N days) and the most used items of a period.

import { $, h } from './dom.mjs';
import { t, locale } from './i18n.mjs';
import { parseNumber, todayIso } from './items.mjs';
import { formatNumber } from './format.mjs';
import { stockAt, slowMovers, mostUsed, dayOf } from './movements.mjs';
import { stock, saveStockSettings } from './stockstate.mjs';
import { state } from './state.mjs';
import { money, dateText } from './listview.mjs';

const ROWS = 200;

function num(n) {
  return formatNumber(n, locale());
}

function itemName(id) {
  const item = state.index.get(id);
  return item ? item.name : stock.log.nameOf(id);
}

function cells(values, numeric) {
  return h('tr', null, values.map((v, i) => (i === 0 ? h('th', { scope: 'row' }, v) : h('td', numeric.includes(i) ? { class: 'num' } : null, v))));
}

function drawValue() {
  const day = $('#repDay').value || todayIso();
  const { value, rows } = stockAt(state.index.items(), stock.log.list, day);
  rows.sort((a, b) => b.value - a.value);
  $('#repValueSummary').textContent = t('rep.valueSummary', { day: dateText(day), value: money(value), n: num(rows.length) });
  $('#repValueRows').replaceChildren(...rows.slice(0, ROWS).map((r) =>
    cells([r.item.name, num(r.qty) + (r.item.unit ? ` ${r.item.unit}` : ''), money(r.value)], [1, 2])));
}

function drawSlow() {
  const days = parseNumber($('#repSlowDays').value);
  if (!(Number.isFinite(days) && days >= 0)) {
    $('#repSlowSummary').textContent = t('rep.badDays');
    $('#repSlowDays').setAttribute('aria-invalid', 'true');
    $('#repSlowRows').replaceChildren();
    return;
  }
  $('#repSlowDays').setAttribute('aria-invalid', 'false');
  const slow = slowMovers(state.index.items(), stock.log.list, days);
  const value = slow.reduce((s, r) => s + r.item.qty * r.item.cost, 0);
  $('#repSlowSummary').textContent = t('rep.slowSummary', { n: num(slow.length), days: num(days), value: money(Math.round(value * 1e6) / 1e6) });
  $('#repSlowRows').replaceChildren(...slow.slice(0, ROWS).map((r) =>
    cells([r.item.name, r.last ? dateText(dayOf(r.last)) : t('rep.never'), num(r.item.qty) + (r.item.unit ? ` ${r.item.unit}` : ''), money(r.item.qty * r.item.cost)], [2, 3])));
  if (stock.settings.slowDays !== days) {
    stock.settings.slowDays = days;
    saveStockSettings();
  }
}

function drawUsed() {
  const used = mostUsed(stock.log.list, $('#repFrom').value, $('#repTo').value);
  $('#repUsedSummary').textContent = used.length === 0 ? t('rep.usedNone') : t('rep.usedSummary', { n: num(used.length) });
  $('#repUsedRows').replaceChildren(...used.slice(0, ROWS).map((u) => {
    const item = state.index.get(u.id);
    return cells([itemName(u.id), num(u.qty) + (item && item.unit ? ` ${item.unit}` : ''), num(u.times)], [1, 2]);
  }));
}

export function openReports() {
  const today = todayIso();
  if (!$('#repDay').value) $('#repDay').value = today;
  $('#repSlowDays').value = String(stock.settings.slowDays);
  if (!$('#repTo').value) $('#repTo').value = today;
  if (!$('#repFrom').value) {
    const d = new Date();
    d.setDate(d.getDate() - 29);
    $('#repFrom').value = todayIso(d);
  }
  drawValue();
  drawSlow();
  drawUsed();
  $('#dlgReports').showModal();
}

export function wireReports() {
  $('#btnReports').addEventListener('click', openReports);
  $('#repDay').addEventListener('change', drawValue);
  $('#repSlowDays').addEventListener('change', drawSlow);
  $('#repFrom').addEventListener('change', drawUsed);
  $('#repTo').addEventListener('change', drawUsed);
}
