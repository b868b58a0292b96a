// Drawing the ledger: the totals, the filters' lists, the sort state, and the rows. Only the rows
// in and near the window are in the document (with spacers standing for the others), so a list of
// 100,000 items draws as fast as one of ten. The table keeps its row semantics for screen readers:
// aria-rowcount tells the whole count, aria-rowindex each drawn row's place. The row that holds
// the keyboard's focus stays drawn while it is scrolled away, so focus never falls out of the list.

import { $, h, icon, setText, setHidden, setAttr } from './dom.mjs';
import { t, lang, locale } from './i18n.mjs';
import { NONE, itemValue, stockState } from './items.mjs';
import { formatNumber, formatMoney, formatDate, currencyFor, dateFormatFor } from './format.mjs';
import { state, background, hooks } from './state.mjs';

const OVERSCAN = 6;           // rows drawn beyond each edge of the window
const FIRST_ROWS = 60;        // rows drawn at start, before the index is whole
const SORT_KEYS_SHOWN = ['added', 'updated', 'name', 'category', 'location', 'qty', 'cost', 'value', 'acquired'];

const list = {
  rows: [],          // entries shown, in order (the index's own array; read only)
  count: 0,          // how many rows there are (more than rows.length while only peeked)
  partial: false,    // rows holds only the first ones (start-up)
  estimate: 49,      // height that every row not drawn counts as (measured once per layout)
  measured: '',      // the layout (width, language, formats) the estimate and column widths are for
  shift: 0,          // px added to the spacer above the rows, so drawn rows keep their place
  drawnRows: null,   // the rows array of the last draw, to know a scroll from a new list
  drawn: new Map(),  // item id -> { item, tr, entry } of the rows in the document
  spacers: [],       // the spacer rows by their place (see spacer)
  stamp: '',         // language and currency the drawn rows were made for
  keep: null,        // { id, act }: the control in a row that has the keyboard's focus
  frame: 0,
  waiting: false,    // a full draw is due when the index's jobs are done
  counted: [],       // entries the filtered totals count (the query's, also while rows are held)
};

// The entries that the totals of a filtered view count.
export function countedRows() {
  return list.counted;
}

// The rows as they stood when the user stepped or edited one of them: the order stays until the
// pointer leaves the rows, the keyboard leaves them, or the user acts elsewhere (another change,
// a search, a filter, a sort), as spreadsheets and mail clients do. Otherwise a row would move
// from under the pointer after a + under a sort by quantity, and the next click would change
// another item.
const held = {
  rows: null,       // the entries in the order shown, or null
  index: null,      // the index they belong to
  view: '',         // the view they were shown for
  version: -1,      // the index's version they are good for
  armed: false,     // the change about to be applied is one the rows are held for
};

let onEmptyAction = null;
let drawnValues = { category: -2, location: -2, lists: -2, stamp: '' };

export function currency() {
  return currencyFor(state.settings.currency, lang());
}

export function money(n) {
  return formatMoney(n, locale(), currency());
}

export function dateFormat() {
  return dateFormatFor(state.settings.dateFormat, lang());
}

export function dateText(iso) {
  return formatDate(iso, dateFormat());
}

export function isFiltered() {
  return Boolean(state.view.query.trim() || state.view.category || state.view.location || state.view.stock);
}

// ---------------------------------------------------------------- rows held in place

function viewKey() {
  const v = state.view;
  return [v.query, v.category, v.location, v.stock || '', state.settings.sortKey, state.settings.sortDir].join('\u0000');
}

// Call just before changing an item from its row (a step, an edit): the rows stay as they are.
export function keepRows() {
  if (!held.rows) {
    if (list.count === 0) return;
    needRows(list.count);
    // Not a copy (100,000 entries take JavaScriptCore milliseconds): the index copies its order
    // before it moves an entry in the rows held.
    held.rows = list.rows;
    held.index = state.index;
    held.index.hold(held.rows);
    held.view = viewKey();
  }
  held.armed = true;
}

// The rows take their order again.
export function releaseRows() {
  if (!held.rows) return;
  held.index.hold(null);
  held.rows = null;
  held.index = null;
  held.armed = false;
  hooks.render();
}

// The held rows, if they still stand for what the user sees: only the held change, or none, since
// they were taken, and the same view of the same index.
function heldRows() {
  if (!held.rows) return null;
  const index = state.index;
  const same = held.index === index && held.view === viewKey() && (held.armed || held.version === index.version);
  held.armed = false;
  if (!same) {
    held.index.hold(null);
    held.rows = null;
    held.index = null;
    return null;
  }
  held.version = index.version;
  return held.rows;
}

function pointerMoved(event) {
  if (!held.rows) return;
  const target = event.target;
  if (!(target && target.closest && target.closest('#rows'))) releaseRows();
}

export function wireHeldRows() {
  document.addEventListener('pointermove', pointerMoved, { passive: true });
  document.addEventListener('pointerdown', pointerMoved, { passive: true });
  document.documentElement.addEventListener('pointerleave', releaseRows);
  $('#rows').addEventListener('focusout', (event) => {
    const to = event.relatedTarget;
    if (to && !(to.closest && to.closest('#rows'))) releaseRows();
  });
}

// ---------------------------------------------------------------- the whole view

const soon = { waiting: false, draw: null };

// Calls `drawAll` (the page's whole draw) in the frame after the one now due: the letter typed shows
// at once, and the list follows in the next frame. Several calls before then draw once, with the
// view as it then is. Frames, not a timer: in a busy WebKitGTK window a timer waits behind the
// painting for a long time.
export function drawAfterPaint(drawAll) {
  soon.draw = drawAll;
  if (soon.waiting) return;
  soon.waiting = true;
  requestAnimationFrame(() => requestAnimationFrame(() => {
    soon.waiting = false;
    const due = soon.draw;
    soon.draw = null;
    if (due) due();
  }));
}

// Everything that depends on the list and the view; `emptyActions` { add, clear } for the empty
// states' button.
export function render(emptyActions) {
  soon.draw = null;  // drawn now: a draw waiting for the frame has nothing left to do
  if (emptyActions) onEmptyAction = emptyActions;
  const index = state.index;
  const all = index.totals();
  // Only what changed is written: a card, a note or a flag written again as it was still costs a
  // layout and a repaint of its own.
  setText($('#sCount'), formatNumber(all.count, locale()));
  setText($('#sQty'), formatNumber(all.qty, locale()));
  setText($('#sValue'), money(all.value));

  const { sortKey, sortDir } = state.settings;
  let shown;
  const kept = heldRows();
  if (kept) {
    if (!index.dicts) drawAgainWhenIdle();
    const q = isFiltered() ? index.query(state.view, sortKey, sortDir) : { qty: all.qty, value: all.value };
    shown = { rows: kept, count: kept.length, qty: q.qty, value: q.value, partial: false, counted: q.rows };
  } else if (!isFiltered() && !index.orderReady(sortKey, sortDir) && index.size > FIRST_ROWS) {
    // At start (or a column not sorted yet): the first rows now, the whole order once the
    // index's jobs have run.
    shown = { rows: index.peek(sortKey, sortDir, FIRST_ROWS), count: index.size, qty: all.qty, value: all.value, partial: true };
    drawAgainWhenIdle();
  } else {
    // An order that needs no job (the order added) still waits for the filters' values.
    if (!index.dicts) drawAgainWhenIdle();
    const q = index.query(state.view, sortKey, sortDir);
    shown = { rows: q.rows, count: q.rows.length, qty: q.qty, value: q.value, partial: false };
  }
  list.rows = shown.rows;
  list.count = shown.count;
  list.partial = shown.partial;
  list.counted = shown.counted || shown.rows;

  if (index.dicts) renderValueLists();

  const filtered = isFiltered();
  setHidden($('#filterNote'), !filtered || all.count === 0);
  setText($('#filterText'), t('filtered', { shown: formatNumber(shown.count, locale()), total: formatNumber(all.count, locale()) }));

  const foot = $('#tfoot');
  setHidden(foot, !filtered || shown.count === 0);
  if (!foot.hidden) {
    setText($('#fQty'), formatNumber(shown.qty, locale()));
    setText($('#fValue'), money(shown.value));
  }

  const table = $('#list');
  if (all.count === 0) {
    showEmpty(t('empty.title'), t('empty.body'), t('empty.add'), onEmptyAction && onEmptyAction.add);
  } else if (shown.count === 0) {
    showEmpty(t('nomatch.title'), t('nomatch.body'), t('nomatch.clear'), onEmptyAction && onEmptyAction.clear);
  } else {
    setHidden($('#empty'), true);
  }
  table.classList.toggle('is-empty', shown.count === 0);
  setHidden($('.filters'), all.count === 0);
  const clearAll = $('#btnClearAll');
  if (clearAll.disabled !== (all.count === 0)) clearAll.disabled = all.count === 0;
  setHidden($('#list thead'), shown.count === 0);
  setAttr(table, 'aria-rowcount', String(shown.count + 1 + (foot.hidden ? 0 : 1)));
  setAttr(foot.querySelector('tr'), 'aria-rowindex', String(shown.count + 2));

  renderSortState();
  draw();
}

function drawAgainWhenIdle() {
  if (list.waiting) return;
  list.waiting = true;
  background.idle().then(() => {
    list.waiting = false;
    hooks.render();
  });
}

function showEmpty(title, body, action, onAction) {
  setHidden($('#empty'), false);
  setText($('#emptyTitle'), title);
  setText($('#emptyBody'), body);
  const btn = $('#emptyAction');
  setText(btn, action);
  btn.onclick = onAction || null;
}

// The filters and the form's suggestions change only when a value comes or goes.
function renderValueLists() {
  const index = state.index;
  const stamp = `${locale()}`;
  const cat = index.changes('category');
  const loc = index.changes('location');
  const sameStamp = drawnValues.stamp === stamp;
  if (!sameStamp || cat !== drawnValues.category) fillFilter($('#fCat'), 'category', '#catList');
  if (!sameStamp || loc !== drawnValues.location) fillFilter($('#fLoc'), 'location', '#locList');
  // A chosen value that no item has any more stays listed (see fillFilter): check the choice.
  for (const [sel, key] of [['#fCat', 'category'], ['#fLoc', 'location']]) {
    if ($(sel).value !== state.view[key]) fillFilter($(sel), key, key === 'category' ? '#catList' : '#locList');
  }
  drawnValues = { category: cat, location: loc, stamp };
}

function fillFilter(select, key, datalist) {
  const { values, hasEmpty } = state.index.distinct(key);
  const current = state.view[key];
  const options = [h('option', { value: '' }, t('filter.all'))];
  for (const v of values) options.push(h('option', { value: v }, clip(v)));
  if (hasEmpty && values.length > 0) options.push(h('option', { value: NONE }, t('filter.none')));
  // A chosen value that no item has any more stays listed, so the choice does not jump silently.
  if (current && current !== NONE && !values.includes(current)) options.push(h('option', { value: current }, clip(current)));
  select.replaceChildren(...options);
  select.value = current;
  $(datalist).replaceChildren(...values.map((v) => h('option', { value: v })));
}

function renderSortState() {
  const { sortKey, sortDir } = state.settings;
  for (const th of document.querySelectorAll('#list thead th[data-sort]')) {
    if (th.dataset.sort === sortKey) setAttr(th, 'aria-sort', sortDir === 'desc' ? 'descending' : 'ascending');
    else if (th.hasAttribute('aria-sort')) th.removeAttribute('aria-sort');
  }
  const sel = $('#sortSel');
  const stamp = `${locale()}`;
  if (sel.dataset.stamp !== stamp) {
    const opts = [];
    for (const key of SORT_KEYS_SHOWN) {
      for (const dir of ['asc', 'desc']) {
        const arrow = dir === 'asc' ? '↑' : '↓';
        opts.push(h('option', { value: `${key}:${dir}` }, `${t(`col.${key}`)} ${arrow}`));
      }
    }
    sel.replaceChildren(...opts);
    sel.dataset.stamp = stamp;
  }
  if (sel.value !== `${sortKey}:${sortDir}`) sel.value = `${sortKey}:${sortDir}`;
}

// ---------------------------------------------------------------- rows

function dash() {
  return h('span', { class: 'dash', 'aria-hidden': 'true' }, '—');
}

// A row shows at most this many characters of any text: a pasted document in a name or a note
// costs a row what a short text costs. The whole text stays in the item and its form.
const SHOWN_CHARS = 200;

function clip(text) {
  if (text.length <= SHOWN_CHARS) return text;
  let end = SHOWN_CHARS;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;  // not half of a surrogate pair
  return `${text.slice(0, end)}…`;
}

// The note's first line with text in it, clipped, found without splitting the whole note.
function firstNoteLine(note) {
  for (let start = 0; start < note.length;) {
    let end = note.indexOf('\n', start);
    if (end < 0) end = note.length;
    const line = clip(note.slice(start, Math.min(end, start + SHOWN_CHARS + 1)));
    if (line.trim() !== '') return line;
    start = end + 1;
  }
  return '';
}

function rowFor(whole) {
  // Everything a row shows comes from clipped texts; the handlers find the item by its id.
  const item = { ...whole, name: clip(whole.name), category: clip(whole.category), location: clip(whole.location),
    sku: whole.sku && clip(whole.sku), unit: whole.unit && clip(whole.unit) };
  const name = item.name;
  const noteLine = firstNoteLine(whole.note);
  const metaBits = [];
  if (item.category) metaBits.push(h('span', { class: 'chip' }, item.category));
  if (item.location) metaBits.push(h('span', null, item.location));
  metaBits.push(h('span', null, `@ ${money(item.cost)}`));
  if (item.acquired) metaBits.push(h('span', null, dateText(item.acquired)));
  const stock = stockState(item);
  // Low and out-of-stock rows say so in words (and an icon), not by colour alone.
  const badge = stock ? h('span', { class: `stock-badge ${stock}` }, icon('alert', 'small'), t(stock === 'out' ? 'stock.out' : 'stock.low')) : null;
  const qtyText = formatNumber(item.qty, locale()) + (item.unit ? ` ${item.unit}` : '');
  return h('tr', { class: stock ? `stock-${stock}` : null, dataset: { id: item.id } },
    h('td', { class: 'c-name' },
      h('button', { type: 'button', class: 'name-btn', dataset: { act: 'edit' }, title: t('row.edit', { name }) }, name),
      item.sku ? h('span', { class: 'sku' }, item.sku) : null,
      noteLine ? h('div', { class: 'note' }, noteLine) : null),
    h('td', { class: 'c-cat' },
      h('span', { class: 'wide-only' }, item.category ? h('span', { class: 'chip', title: item.category }, item.category) : dash()),
      h('div', { class: 'meta' }, metaBits)),
    h('td', { class: 'c-loc' }, item.location ? h('span', { class: 'cell-text' }, item.location) : dash()),
    // The stepper keeps its place whether a stock mark stands beside it or not: the next click on
    // + or − lands where the last one did.
    h('td', { class: 'c-qty num' }, h('div', { class: 'qty-cell' },
      h('span', { class: 'stepper' },
        h('button', { type: 'button', class: 'btn ghost', dataset: { act: 'less' }, 'aria-label': t('row.less', { name }), disabled: item.qty <= 0 }, icon('minus', 'small')),
        h('span', { class: 'qty-val', 'aria-label': `${t('row.qtyOf', { name })}: ${qtyText}${stock ? `, ${t(stock === 'out' ? 'stock.out' : 'stock.low')}` : ''}` }, qtyText),
        h('button', { type: 'button', class: 'btn ghost', dataset: { act: 'more' }, 'aria-label': t('row.more', { name }) }, icon('plus', 'small'))),
      badge)),
    h('td', { class: 'c-cost num' }, money(item.cost)),
    h('td', { class: 'c-value num' }, money(itemValue(item))),
    h('td', { class: 'c-date' }, item.acquired ? dateText(item.acquired) : dash()),
    h('td', { class: 'c-act' },
      h('button', { type: 'button', class: 'btn ghost icon-only small', dataset: { act: 'edit' }, 'aria-label': t('row.edit', { name }), title: t('row.edit', { name }) }, icon('edit')),
      h('button', { type: 'button', class: 'btn ghost icon-only small del', dataset: { act: 'delete' }, 'aria-label': t('row.delete', { name }), title: t('row.delete', { name }) }, icon('trash'))));
}

// A spacer stands for `rows` rows at the current estimate (kept on it to resize it in place). Each
// place has its spacer for good (`slot`: 0 above the rows, 1 below, 2 and on around a focused row
// drawn apart), so a draw that only changes their heights moves no node.
function spacer(rows, slot) {
  let tr = list.spacers[slot];
  if (!tr) {
    const td = h('td', { colspan: '8' });
    tr = h('tr', { class: 'spacer', 'aria-hidden': 'true' }, td);
    list.spacers[slot] = tr;
  }
  if (tr.spacerRows !== rows || tr.spacerHeight !== list.estimate) {
    tr.spacerRows = rows;
    sizeSpacer(tr);
  }
  return tr;
}

function sizeSpacer(tr) {
  tr.spacerHeight = list.estimate;
  const shift = tr === list.spacers[0] ? list.shift : 0;
  const height = `${Math.max(0, tr.spacerRows * list.estimate + shift)}px`;
  if (tr.style.height === height) return;
  tr.style.height = height;
  tr.firstChild.style.height = height;
}

// Every row not drawn counts as the estimate (the drawn rows' average height when the layout was
// first measured): a row's top is one multiplication, with no walk over 100,000 rows at each draw.
// The estimate stays put while the user scrolls: a change would move the rows in view, and the
// correction (a scroll) would stop a scroll the browser is animating (WebKitGTK's Home and Page
// keys) or bring End back from the end. Rows drawn at their real heights are kept in place by the
// shift of the spacer above them instead (see draw).
function rowAt(y) {
  return Math.max(0, Math.min(list.count - 1, Math.floor((y - list.shift) / list.estimate)));
}

// The rows the whole list is needed for; at start only the first ones are known.
function needRows(upTo) {
  if (list.partial && upTo >= list.rows.length) {
    list.partial = false;
    const q = state.index.query(state.view, state.settings.sortKey, state.settings.sortDir);
    list.rows = q.rows;
  }
}

function focusedControl() {
  const active = document.activeElement;
  const row = active && active.closest ? active.closest('#rows tr[data-id]') : null;
  return row ? { id: row.dataset.id, act: active.dataset.act || '' } : null;
}

// Puts the rows in and near the window into the document.
export function draw() {
  cancelAnimationFrame(list.frame);
  list.frame = 0;
  const tbody = $('#rows');
  const stamp = `${locale()}|${currency()}|${dateFormat()}`;
  if (stamp !== list.stamp) {
    list.drawn.clear();
    list.stamp = stamp;
  }
  const focus = focusedControl() || list.keep;
  const n = list.count;
  if (n === 0) {
    tbody.replaceChildren();
    list.drawn.clear();
    if (list.keep && document.activeElement === document.body) $('#list').focus({ preventScroll: true });
    return;
  }
  const box = tbody.getBoundingClientRect();
  const viewTop = Math.max(0, -box.top);
  const viewBottom = Math.max(viewTop, window.innerHeight - box.top);
  const first = Math.max(0, rowAt(viewTop) - OVERSCAN);
  const last = Math.min(n - 1, rowAt(viewBottom) + OVERSCAN);
  needRows(last);
  const h = list.estimate;
  const wanted = [];
  for (let i = first; i <= last; i += 1) wanted.push(i);
  // The focused row stays in the document wherever it is.
  if (focus) {
    const e = state.index.byId.get(focus.id);
    const at = e ? list.rows.indexOf(e) : -1;
    if (at >= 0 && (at < first || at > last)) {
      wanted.push(at);
      wanted.sort((a, b) => a - b);
    }
  }
  // A scroll of the same list: a drawn row in the window that stays drawn holds its place on the
  // screen while rows above it come and go (WebKitGTK keeps no scroll anchor).
  const scrolled = list.drawnRows === list.rows;
  let anchor = null;
  let anchorTop = 0;
  if (scrolled) {
    for (const cached of list.drawn.values()) {
      const at = Number(cached.tr.getAttribute('aria-rowindex')) - 2;
      if (at < first || at > last || list.rows[at] !== cached.entry) continue;
      const r = cached.tr.getBoundingClientRect();
      if (r.bottom <= 0) continue;
      anchor = cached;
      anchorTop = r.top;
      break;
    }
  }
  if (!anchor && list.shift !== 0) {
    // A jump (End, the scroll bar, a new list): rows stand where the estimate puts them.
    list.shift = 0;
    if (list.spacers[0]) sizeSpacer(list.spacers[0]);
  }
  list.drawnRows = list.rows;
  const parts = [];
  const keep = new Map();
  let next = 0;
  let gaps = 0;
  for (const i of wanted) {
    if (i > next) parts.push(spacer(i - next, next === 0 ? 0 : 2 + gaps++));
    const e = list.rows[i];
    const item = e.item;
    let cached = list.drawn.get(item.id);
    if (!cached) {
      cached = { item, tr: rowFor(item), entry: e };
    } else if (cached.item !== item) {
      // The item changed (a step, an edit): its row is brought up to date in place, so that only
      // what differs is painted again and the pressed button keeps the keyboard.
      const fresh = rowFor(item);
      fresh.setAttribute('aria-rowindex', cached.tr.getAttribute('aria-rowindex'));
      morph(cached.tr, fresh);
      cached.item = item;
    }
    cached.entry = e;
    const rowIndex = String(i + 2);
    if (cached.tr.getAttribute('aria-rowindex') !== rowIndex) cached.tr.setAttribute('aria-rowindex', rowIndex);
    keep.set(item.id, cached);
    parts.push(cached.tr);
    next = i + 1;
  }
  if (next < n) parts.push(spacer(n - next, 1));
  list.drawn = keep;
  // Only what changed moves: rows kept in place keep their focus and their hover.
  syncChildren(tbody, parts);
  if (focus) {
    const now = focusedControl();
    // A control made dead in place (− at 0) would drop the keyboard at the next frame.
    if (!now || now.id !== focus.id || now.act !== focus.act || document.activeElement.disabled) {
      const cached = keep.get(focus.id);
      if (cached) {
        const target = cached.tr.querySelector(`[data-act="${focus.act}"]:not([disabled])`) || cached.tr.querySelector('.name-btn');
        if (target) target.focus({ preventScroll: true });
      } else if (focusedControl() === null && list.keep && document.activeElement === document.body) {
        // The item is gone (deleted, or filtered out): the row that took its place, so that the
        // keyboard stays in the list (where Ctrl+Z undoes the delete); the table when none is left.
        const at = Math.min(list.keep.at, n - 1);
        const next = at >= 0 && list.rows[at] ? keep.get(list.rows[at].item.id) : null;
        const target = next && next.tr.querySelector('.name-btn');
        if (target) target.focus({ preventScroll: true });
        else $('#list').focus({ preventScroll: true });
      }
    }
  }
  if (anchor && keep.get(anchor.item.id) === anchor) {
    const moved = anchor.tr.getBoundingClientRect().top - anchorTop;
    if (Math.abs(moved) >= 0.5) {
      if (parts[0] === list.spacers[0]) {
        list.shift -= moved;
        sizeSpacer(list.spacers[0]);
      } else {
        // The list's top is drawn: nothing above takes the difference, the window does.
        window.scrollBy(0, moved);
      }
    }
  }
  if (parts[0] !== list.spacers[0] && list.shift !== 0) list.shift = 0;
  measure(keep, rowAt(viewTop));
}

// Makes the drawn `old` equal to `fresh` (made anew for the same place), changing only the texts,
// attributes and nodes that differ.
function morph(old, fresh) {
  if (old.nodeType !== fresh.nodeType || old.nodeName !== fresh.nodeName) {
    old.replaceWith(fresh);
    return;
  }
  if (old.nodeType === Node.TEXT_NODE) {
    if (old.data !== fresh.data) old.data = fresh.data;
    return;
  }
  for (const name of old.getAttributeNames()) if (!fresh.hasAttribute(name)) old.removeAttribute(name);
  for (const name of fresh.getAttributeNames()) {
    const value = fresh.getAttribute(name);
    if (old.getAttribute(name) !== value) old.setAttribute(name, value);
  }
  // Children pair up in order: a mark that comes or goes stands last in its parent.
  const was = [...old.childNodes];
  const now = [...fresh.childNodes];
  const both = Math.min(was.length, now.length);
  for (let i = 0; i < both; i += 1) morph(was[i], now[i]);
  for (let i = both; i < was.length; i += 1) was[i].remove();
  for (let i = both; i < now.length; i += 1) old.append(now[i]);
}

// Keeps the children of `parent` equal to `nodes`, moving as few as it can.
function syncChildren(parent, nodes) {
  let cur = parent.firstChild;
  for (const node of nodes) {
    if (cur === node) {
      cur = cur.nextSibling;
      continue;
    }
    parent.insertBefore(node, cur);
  }
  while (cur) {
    const nextNode = cur.nextSibling;
    cur.remove();
    cur = nextNode;
  }
}

// Once per layout (the window's width, the language and formats), with the first rows drawn: the
// columns take the widths they have now for good, so that the rows that come later (scrolled to,
// found, sorted up) never make them shift; and the drawn rows' average height becomes the
// estimate. Later draws measure nothing: the engine lays the page out in its own frame.
function measure(drawn, top) {
  const layout = `${window.innerWidth}|${list.stamp}`;
  if (list.measured === layout || drawn.size === 0) return;
  list.measured = layout;
  lockColumns();
  let sum = 0;
  let count = 0;
  for (const cached of drawn.values()) {
    const height = cached.tr.getBoundingClientRect().height;
    if (height <= 0) continue;
    sum += height;
    count += 1;
  }
  if (count === 0) {
    list.measured = '';
    return;
  }
  const estimate = Math.round((sum / count) * 10) / 10;
  if (Math.abs(estimate - list.estimate) > 1) {
    resizeSpacers(estimate, top);
    schedule();
  }
}

// The items whose numbers are the longest in the list (quantity, price, value): the rows that
// would widen a column of figures when they are scrolled to.
function widestItems() {
  const most = { qty: -1, cost: -1, value: -1 };
  const picks = {};
  for (const e of state.index.entries) {
    const item = e.item;
    const value = Math.abs(itemValue(item));
    const qty = Math.abs(item.qty);
    const cost = Math.abs(item.cost);
    if (qty > most.qty) { most.qty = qty; picks.qty = item; }
    if (cost > most.cost) { most.cost = cost; picks.cost = item; }
    if (value > most.value) { most.value = value; picks.value = item; }
  }
  return [...new Set(Object.values(picks))];
}

// The columns take the widths that the table's automatic layout gives them now, with the rows
// drawn and, for a moment, the rows of the longest figures; then the table is laid out as fixed
// with these widths, so that no row it holds later moves a column (texts are clipped and wrap;
// only a figure longer than any in the list when this ran can overflow its cell).
function lockColumns() {
  const table = $('#list');
  const heads = [...table.querySelectorAll('thead th')];
  table.style.tableLayout = '';
  for (const th of heads) th.style.width = '';
  const probes = widestItems().map(rowFor);
  $('#rows').append(...probes);
  const widths = heads.map((th) => {
    const style = getComputedStyle(th);
    return th.getBoundingClientRect().width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  });
  for (const tr of probes) tr.remove();
  heads.forEach((th, i) => {
    th.style.width = `${Math.max(0, widths[i])}px`;
  });
  table.style.tableLayout = 'fixed';
}

// The spacers take the new estimate at once, and the window moves by what changed above row `top`
// (the first in view), so that row stays where it is: without this (WebKitGTK keeps no scroll
// anchor), a list whose rows below are taller than those above slid away from where End or the
// scroll bar had put it.
function resizeSpacers(estimate, top) {
  const change = estimate - list.estimate;
  list.estimate = estimate;
  let above = 0;
  let anchored = false;
  for (let node = $('#rows').firstChild; node; node = node.nextSibling) {
    if (node.spacerRows === undefined) {
      if (Number(node.getAttribute('aria-rowindex')) - 2 >= top) anchored = true;
      continue;
    }
    if (!anchored) above += node.spacerRows;
    sizeSpacer(node);
  }
  if (above > 0) window.scrollBy(0, above * change);
}

// Draws on the next frame (scrolling, resizing); several calls in one frame draw once.
export function schedule() {
  if (!list.frame) list.frame = requestAnimationFrame(draw);
}

export function rememberFocus(event) {
  const row = event.target.closest && event.target.closest('#rows tr[data-id]');
  list.keep = row ? { id: row.dataset.id, act: event.target.dataset.act || '', at: Number(row.getAttribute('aria-rowindex')) - 2 } : null;
}

export function forgetFocus(event) {
  const to = event.relatedTarget;
  if (to && !(to.closest && to.closest('#rows'))) list.keep = null;
}

// Where the header row ends in the window when it sticks to the window's top (under the top bar).
function stuckHeadBottom() {
  const head = $('#list thead');
  if (!head || head.hidden) return 0;
  const th = head.querySelector('th');
  return (th ? parseFloat(getComputedStyle(th).top) || 0 : 0) + head.getBoundingClientRect().height;
}

// Where the header row ends in the window (the rows above it are hidden under it): where it stands,
// or, stuck or not, at least where its sticky place ends.
function headBottom() {
  const head = $('#list thead');
  if (!head || head.hidden) return 0;
  return Math.max(0, head.getBoundingClientRect().bottom, stuckHeadBottom());
}

// Scrolls so that row i is whole in the window (below the sticky header), then draws. The first
// row takes the window to the page's top, the last one to the list's end, as in any list.
function reveal(i) {
  const h = list.estimate;
  const box = $('#rows').getBoundingClientRect();
  const cached = list.drawn.get(list.rows[i].item.id);
  // A drawn row is where it is; another is where the spacers put it.
  const rect = cached ? cached.tr.getBoundingClientRect() : { top: box.top + list.shift + i * h, bottom: box.top + list.shift + (i + 1) * h };
  const fit = () => {
    if (i === 0) window.scrollTo(0, 0);
    const top = headBottom();
    const row = list.drawn.get(list.rows[i].item.id);
    const r = row ? row.tr.getBoundingClientRect() : i > 0 && rect;
    if (!r) return;
    if (r.top < top) window.scrollBy(0, r.top - top - 4);
    else if (r.bottom > window.innerHeight) window.scrollBy(0, r.bottom - window.innerHeight + 4);
  };
  fit();
  draw();
  // Drawn now: put it right by its real place (the rows drawn around it may differ from the
  // estimate); the rows that brings into the window are drawn with the scroll's frame.
  if (list.drawn.get(list.rows[i].item.id)) fit();
}

// Home and End on the page itself (not in a field, a dialog or a row): the page's top and end at
// once. The browser's own keys animate the way in WebKitGTK, millions of pixels at 100,000 rows,
// and the rows drawn on the way change the page's height under the animation.
export function onPageKey(event) {
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || event.defaultPrevented) return false;
  if (event.key !== 'Home' && event.key !== 'End') return false;
  const target = event.target;
  if (target && target.closest && target.closest('input, textarea, select, [contenteditable], dialog, #rows')) return false;
  event.preventDefault();
  const end = () => document.documentElement.scrollHeight - window.innerHeight;
  window.scrollTo(0, event.key === 'Home' ? 0 : end());
  draw();
  if (event.key === 'End' && window.scrollY !== end()) {
    window.scrollTo(0, end());
    draw();
  }
  return true;
}

// Moves the keyboard from a row's control to the same control of row `to`.
export function focusRow(to, act) {
  if (list.count === 0) return;
  const i = Math.max(0, Math.min(list.count - 1, to));
  needRows(i);
  reveal(i);
  const item = list.rows[i].item;
  const cached = list.drawn.get(item.id);
  if (!cached) return;
  const target = cached.tr.querySelector(`[data-act="${act}"]:not([disabled])`) || cached.tr.querySelector('.name-btn');
  // Already in the window: the browser's own scroll into view knows nothing of the sticky header.
  if (target) target.focus({ preventScroll: true });
}

// Arrow keys, Page Up/Down, Home and End between rows, on the control the keyboard is on.
export function onRowKey(event) {
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const row = event.target.closest && event.target.closest('#rows tr[data-id]');
  if (!row) return;
  const e = state.index.byId.get(row.dataset.id);
  const at = e ? list.rows.indexOf(e) : -1;
  if (at < 0) return;
  // A page: the rows that the window shows below the header, less one kept in view.
  const page = Math.max(1, Math.floor((window.innerHeight - stuckHeadBottom()) / list.estimate) - 1);
  const moves = { ArrowDown: at + 1, ArrowUp: at - 1, PageDown: at + page, PageUp: at - page, Home: 0, End: list.count - 1 };
  if (!(event.key in moves)) return;
  event.preventDefault();
  focusRow(moves[event.key], event.target.dataset.act || 'edit');
}

export function flashRow(id) {
  const e = state.index.byId.get(id);
  const at = e ? list.rows.indexOf(e) : -1;
  if (at < 0) return;
  reveal(at);
  const cached = list.drawn.get(id);
  if (!cached) return;
  cached.tr.classList.add('flash');
  setTimeout(() => cached.tr.classList.remove('flash'), 1400);
}
