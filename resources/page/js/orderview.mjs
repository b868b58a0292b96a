// The "To order" list on the page: items at or below their reorder level by supplier, printable
// and exported as CSV and workbook.

import { $, h } from './dom.mjs';
import { t, lang, locale } from './i18n.mjs';
import { formatNumber, moneyFormatCode, dateFormatCode } from './format.mjs';
import { toOrder, orderRows, ORDER_COLUMNS } from './purchasing.mjs';
import { csvBytes } from './csv.mjs';
import { makeXlsx } from './xlsx.mjs';
import { stamp } from './transfer.mjs';
import { state } from './state.mjs';
import { money, currency, dateFormat } from './listview.mjs';

function num(n) {
  return formatNumber(n, locale());
}

function qtyText(n, item) {
  return num(n) + (item.unit ? ` ${item.unit}` : '');
}

function groups() {
  return toOrder(state.index.items(), locale());
}

function groupTable(g, cls) {
  const cell = (tag, text, c) => h(tag, c ? { class: c } : null, text);
  const title = g.supplier || t('order.noSupplier');
  return h('section', { class: 'order-group' },
    h('h3', null, title, g.contact ? h('span', { class: 'order-contact' }, ` · ${g.contact}`) : null),
    h('table', { class: cls },
      h('caption', { class: 'sr-only' }, title),
      h('thead', null, h('tr', null,
        cell('th', t('col.name')), cell('th', t('col.sku')), cell('th', t('order.have'), 'num'),
        cell('th', t('col.reorder'), 'num'), cell('th', t('order.qty'), 'num'), cell('th', t('order.cost'), 'num'))),
      h('tbody', null, g.rows.map((r) => h('tr', null,
        cell('td', r.item.name), cell('td', r.item.sku || ''), cell('td', qtyText(r.item.qty, r.item), 'num'),
        cell('td', num(r.item.reorder), 'num'), cell('td', qtyText(r.qty, r.item), 'num'), cell('td', money(r.cost), 'num')))),
      h('tfoot', null, h('tr', null, h('th', { colspan: '5', scope: 'row' }, t('order.total')), cell('td', money(g.cost), 'num')))));
}

function draw() {
  const list = groups();
  const count = list.reduce((n, g) => n + g.rows.length, 0);
  const cost = list.reduce((s, g) => s + g.cost, 0);
  $('#orderSummary').textContent = count === 0 ? t('order.none') : t('order.summary', { n: num(count), suppliers: num(list.length), cost: money(Math.round(cost * 1e6) / 1e6) });
  $('#orderGroups').replaceChildren(...list.map((g) => groupTable(g, 'cat-table order-table')));
  for (const id of ['#btnOrderPrint', '#btnOrderCsv', '#btnOrderXlsx']) $(id).disabled = count === 0;
}

export function openOrders() {
  draw();
  $('#dlgOrder').showModal();
}

export function buildOrderSheet() {
  $('#printArea').replaceChildren(
    h('h2', null, `Zephrel — ${t('order.title')}`),
    h('p', null, `${$('#orderSummary').textContent} · ${t('print.made', { when: new Date().toLocaleString(locale()) })}`),
    ...groups().map((g) => groupTable(g, 'print-table')));
}

function headers() {
  const titles = {
    supplier: t('f.supplier'), contact: t('f.contact'), name: t('col.name'), sku: t('col.sku'), qty: t('order.have'),
    reorder: t('col.reorder'), order: t('order.qty'), unit: t('col.unit'), cost: t('col.cost'), total: t('order.cost'),
  };
  return ORDER_COLUMNS.map((c) => titles[c.key]);
}

// (kind: "csv" | "xlsx") -> { name, bytes, mime }
export function orderFile(kind) {
  const rows = orderRows(groups());
  const name = `zephrel-to-order-${stamp()}`;
  if (kind === 'csv') return { name: `${name}.csv`, bytes: csvBytes([headers(), ...rows]), mime: 'text/csv;charset=utf-8' };
  const titles = headers();
  return {
    name: `${name}.xlsx`,
    bytes: makeXlsx({
      name: t('order.title'),
      columns: ORDER_COLUMNS.map((c, i) => ({ header: titles[i], kind: c.kind, width: c.width, total: c.total })),
      rows,
      totalsLabel: t('sheet.total'),
      moneyFormat: moneyFormatCode(currency()),
      dateFormat: dateFormatCode(dateFormat()),
      font: lang() === 'ja' ? 'Yu Gothic' : 'Calibri',
    }),
    mime: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  };
}

export function wireOrders(save) {
  $('#btnOrder').addEventListener('click', openOrders);
  $('#btnOrderPrint').addEventListener('click', () => window.print());
  for (const [id, kind] of [['#btnOrderCsv', 'csv'], ['#btnOrderXlsx', 'xlsx']]) {
    $(id).addEventListener('click', () => {
      const file = orderFile(kind);
      save(file.name, file.bytes, file.mime);
    });
  }
}
