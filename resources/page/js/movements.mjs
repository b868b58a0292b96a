// Stock movements: every change of an item's quantity (or place) kept with its time, kind,
// quantity, the quantity after it, a reason or reference and the person who made it. No DOM here.
//
// A movement: { at, kind, item, qty, after, note, person, from, to }, and for a balance carried
// forward last: the time of the item's last movement before it (0 or absent: none)
//   at: milliseconds since 1970, whole seconds; item: the item's id;
//   qty: the signed change of that item's quantity (0 when a whole item changed its place);
//   after: the item's quantity after it; from/to: locations of a move ("" otherwise).
//
// Stored text (a busy year holds ~73,000 movements, so it is kept small): columns in blocks of
// BLOCK movements; item ids, names and people once each, rows pointing at them by number.
//   block: {"t0":first time in s,"t":[seconds after the previous],"k":"kind letters",
//           "i":[id numbers],"q":[…],"a":[…],"p":[person number, 0 = none],
//           "n":{row:note},"f":{row:from},"o":{row:to}}   (rows counted within the block)
//           and, in a block with balances that have one, "l":{row:last, in s}
// Stored in three parts (see parts()), so that a save writes little more than the newest block:
//   open:   {"v":2,"ids":count,"people":count,"closed":count,"b":[the newest block]}
//   head:   {"ids":[…],"names":[…],"people":[…]}   (changes with a new item, name or person)
//   closed: [block,…]                                 (changes when a block fills up)
// or as one text (text(), and as stored before): {"v":1,"ids":[…],"names":[…],"people":[…],
// "closed":count,"b":[block,…]} with the closed blocks, when counted, in their own part.
// A closed block's text is made once and kept, and so is its text quoted as it stands in the
// record document (a JSON string): a save encodes the newest block only and joins the rest.

import { finish } from './work.mjs';

// balance: the quantity carried forward when a period was closed.
export const KINDS = ['open', 'in', 'out', 'count', 'adjust', 'move', 'remove', 'balance'];
const LETTER = { open: 'o', in: 'i', out: 'u', count: 'c', adjust: 'a', move: 'm', remove: 'r', balance: 'b' };
const KIND_OF = Object.fromEntries(Object.entries(LETTER).map(([k, l]) => [l, k]));
export const BLOCK = 512;

// The time of a movement made now: whole seconds, as stored.
export function movementTime(date = new Date()) {
  return Math.floor(date.getTime() / 1000) * 1000;
}

function round6(n) {
  return Math.round(n * 1e6) / 1e6;
}

export class MovementLog {
  constructor() {
    this.list = [];
    this.ids = [];              // item ids in the order first met (never reordered: blocks point at them)
    this.idNumber = new Map();  // id -> its number in ids
    this.names = new Map();     // id -> the item's name when last seen
    this.people = [''];
    this.personNumber = new Map([['', 0]]);
    this.cache = [];            // block number -> { text, quoted } for closed blocks (quoted: made when first asked)
    this.closedVersion = 0;     // counts the changes of the closed blocks
    this.closedGiven = -1;      // closedVersion when parts() last gave their text
    this.headVersion = 0;       // counts the changes of ids, names and people
    this.headGiven = -1;        // headVersion when parts() last gave their text
    this.dirtyFrom = 0;         // blocks from this movement on are made anew
    this.version = 0;
  }

  get size() {
    return this.list.length;
  }

  idOf(id) {
    let n = this.idNumber.get(id);
    if (n === undefined) {
      n = this.ids.length;
      this.ids.push(id);
      this.idNumber.set(id, n);
      this.headVersion += 1;
    }
    return n;
  }

  personOf(name) {
    let n = this.personNumber.get(name);
    if (n === undefined) {
      n = this.people.length;
      this.people.push(name);
      this.personNumber.set(name, n);
      this.headVersion += 1;
    }
    return n;
  }

  nameOf(id) {
    return this.names.has(id) ? this.names.get(id) : '';
  }

  // Adds movements (in time order, after the present ones); `name` of each keeps the item's name.
  add(moves) {
    for (const m of moves) {
      this.idOf(m.item);
      if (m.name !== undefined && this.names.get(m.item) !== m.name) {
        this.names.set(m.item, m.name);
        this.headVersion += 1;
      }
      this.personOf(m.person || '');
      const clean = {
        at: m.at, kind: m.kind, item: m.item, qty: round6(m.qty), after: round6(m.after),
        note: m.note || '', person: m.person || '', from: m.from || '', to: m.to || '',
      };
      if (m.last) clean.last = Math.floor(m.last / 1000) * 1000;
      this.list.push(clean);
      m.stored = clean;
    }
    this.version += 1;
    return moves.map((m) => m.stored);
  }

  // Takes the given movements (objects of this log) out again, wherever they stand.
  remove(moves) {
    const gone = new Set(moves);
    if (gone.size === 0) return;
    let first = this.list.length;
    let left = gone.size;
    for (let i = this.list.length - 1; i >= 0 && left > 0; i -= 1) {
      if (gone.has(this.list[i])) {
        left -= 1;
        first = i;
      }
    }
    this.list = this.list.filter((m) => !gone.has(m));
    this.dirtyFrom = Math.min(this.dirtyFrom, first);
    this.version += 1;
  }

  // A whole new list (a restore from an imported backup).
  replace(list, names = new Map()) {
    const fresh = new MovementLog();
    for (const [id, name] of names) fresh.names.set(id, name);
    fresh.add(list.map((m) => ({ ...m })));
    Object.assign(this, fresh);
    this.version += 1;
  }

  // ---- the stored text

  blockText(b) {
    const start = b * BLOCK;
    const end = Math.min(start + BLOCK, this.list.length);
    const t = [];
    const i = [];
    const q = [];
    const a = [];
    const p = [];
    let k = '';
    const n = {};
    const f = {};
    const o = {};
    let l = null;
    const t0 = Math.floor(this.list[start].at / 1000);
    let prev = t0;
    for (let r = start; r < end; r += 1) {
      const m = this.list[r];
      const s = Math.floor(m.at / 1000);
      t.push(s - prev);
      prev = s;
      k += LETTER[m.kind];
      i.push(this.idOf(m.item));
      q.push(m.qty);
      a.push(m.after);
      p.push(this.personOf(m.person));
      if (m.note) n[r - start] = m.note;
      if (m.from) f[r - start] = m.from;
      if (m.to) o[r - start] = m.to;
      if (m.last) (l || (l = {}))[r - start] = Math.floor(m.last / 1000);
    }
    return JSON.stringify(l ? { t0, t, k, i, q, a, p, n, f, o, l } : { t0, t, k, i, q, a, p, n, f, o });
  }

  // The blocks, made anew from the first changed one on: { closed: [{ text, quoted }], open: text }.
  blocks() {
    const count = Math.ceil(this.list.length / BLOCK);
    const keep = Math.min(this.cache.length, Math.floor(this.dirtyFrom / BLOCK), count);
    if (keep < this.cache.length) {
      this.cache.length = keep;
      this.closedVersion += 1;
    }
    for (let b = this.cache.length; b < count; b += 1) {
      const text = this.blockText(b);
      // The newest block is still open: it is never kept.
      if ((b + 1) * BLOCK > this.list.length) {
        this.dirtyFrom = this.cache.length * BLOCK;
        return { closed: this.cache.slice(), open: text };
      }
      this.cache.push({ text, quoted: null });
      this.closedVersion += 1;
    }
    this.dirtyFrom = this.cache.length * BLOCK;
    return { closed: this.cache.slice(), open: '' };
  }

  headText() {
    return `{"ids":${JSON.stringify(this.ids)},"names":${JSON.stringify(this.ids.map((id) => this.nameOf(id)))},"people":${JSON.stringify(this.people)}}`;
  }

  // The whole log as one text (a file of its own, a test).
  text() {
    const { closed, open } = this.blocks();
    const blocks = closed.map((c) => c.text).concat(open ? [open] : []).join(',');
    return `{"v":1,${this.headText().slice(1, -1)},"closed":0,"b":[${blocks}]}`;
  }

  // The log as it is stored (see above): open, its text; closed and head, null when they are as
  // given last time, else a source of their text (record.mjs: { steps(quoted), size() }; a closed
  // source of size 0 stands for no closed blocks).
  parts() {
    const { closed, open } = this.blocks();
    let closedPart = null;
    if (this.closedVersion !== this.closedGiven) {
      closedPart = closedSource(closed);
      this.closedGiven = this.closedVersion;
    }
    let headPart = null;
    if (this.headVersion !== this.headGiven) {
      headPart = textSource(this.headText(), this.ids.length);
      this.headGiven = this.headVersion;
    }
    const text = `{"v":2,"ids":${this.ids.length},"people":${this.people.length},"closed":${closed.length},"b":[${open}]}`;
    return { open: text, closed: closedPart, head: headPart };
  }

  // The next parts() gives every part again (the entries hold another log's).
  forgetGiven() {
    this.closedGiven = -1;
    this.headGiven = -1;
  }

  // After the log was read: its blocks made, and the sources of its closed blocks' and head's
  // text (see parts), each with stored: whether the stored text is what it makes, so that it need
  // not be given again.
  readied(closedText, headText) {
    const { closed } = this.blocks();
    const closedPart = closedSource(closed);
    const headPart = textSource(this.headText(), this.ids.length);
    const out = {
      closed: { source: closedPart, stored: (closedText || '') === finish(closedPart.steps(false)) },
      head: { source: headPart, stored: headText === finish(headPart.steps(false)) },
    };
    if (out.closed.stored) this.closedGiven = this.closedVersion;
    if (out.head.stored) this.headGiven = this.headVersion;
    return out;
  }
}

// A text as a source (record.mjs), its quoted form made once.
function textSource(text, count) {
  let quoted = null;
  return {
    * steps(wantQuoted) {
      if (!wantQuoted) return text;
      if (quoted === null) quoted = JSON.stringify(text);
      return quoted;
    },
    size: () => count,
  };
}

// The closed blocks' stored text, "[block,…]" ('' for none), made when asked: quoted, as it stands
// in the record document, from each block's quoted text, made once (the escaping is the same
// character by character, so the parts join into JSON.stringify of the whole); yields after each
// block it had to quote.
function closedSource(blocks) {
  const count = blocks.length * BLOCK;
  return {
    * steps(quoted) {
      if (blocks.length === 0) return quoted ? '""' : '';
      let out = quoted ? '"[' : '[';
      for (let b = 0; b < blocks.length; b += 1) {
        const block = blocks[b];
        if (quoted && block.quoted === null) {
          block.quoted = JSON.stringify(block.text).slice(1, -1);
          yield;
        }
        out += (b > 0 ? ',' : '') + (quoted ? block.quoted : block.text);
      }
      return out + (quoted ? ']"' : ']');
    },
    size: () => count,
  };
}

// Reads a stored log: the text of parts().open with the closed blocks' and the head's texts, or
// of text() (or as stored before, with the closed blocks' text when it counts any). Throws on text
// that is not one, or parts that do not belong together.
export function parseMovements(text, closedText = '', headText = '') {
  const doc = JSON.parse(text);
  if (!doc || (doc.v !== 1 && doc.v !== 2) || !Array.isArray(doc.b)) throw new Error('not a movement list');
  let head = doc;
  if (doc.v === 2) {
    head = headText ? JSON.parse(headText) : null;
    if (!head || !Array.isArray(head.ids) || !Array.isArray(head.people) || head.ids.length !== doc.ids || head.people.length !== doc.people) throw new Error('the item names do not belong to this list');
  }
  if (!Array.isArray(head.ids) || !Array.isArray(head.people)) throw new Error('not a movement list');
  const closed = closedText ? JSON.parse(closedText) : [];
  if (!Array.isArray(closed) || closed.length !== (doc.closed || 0)) throw new Error('the closed movements do not belong to this list');
  doc.b = closed.concat(doc.b);
  const names = Array.isArray(head.names) ? head.names : [];
  const list = [];
  for (const block of doc.b) {
    const { t0, t, k, i, q, a, p } = block;
    if (!Number.isFinite(t0) || !Array.isArray(t) || typeof k !== 'string' || k.length !== t.length) throw new Error('bad block');
    let s = t0;
    for (let r = 0; r < t.length; r += 1) {
      s += t[r];
      const kind = KIND_OF[k[r]];
      const item = head.ids[i[r]];
      if (!kind || typeof item !== 'string' || !Number.isFinite(q[r]) || !Number.isFinite(a[r])) throw new Error('bad movement');
      list.push({
        at: s * 1000, kind, item, qty: q[r], after: a[r],
        note: (block.n && block.n[r]) || '', person: head.people[p[r]] || '',
        from: (block.f && block.f[r]) || '', to: (block.o && block.o[r]) || '',
        last: block.l && Number.isFinite(block.l[r]) ? block.l[r] * 1000 : 0,
      });
    }
  }
  const log = new MovementLog();
  // The ids keep their numbers, so that the stored blocks would be made the same again.
  for (const id of head.ids) log.idOf(id);
  head.ids.forEach((id, n) => { if (typeof names[n] === 'string') log.names.set(id, names[n]); });
  for (const person of head.people) log.personOf(String(person));
  log.add(list);
  return log;
}

// ---- what a change of the ledger moves

// The movements that a committed change makes. change/inverse as ledger.mjs applies them; entry:
// the undo entry's description ({ kind, stock: { kind, note, from, to } } for a movement asked for
// by name); context: { at, person }. Whole new lists (imports, clearing all) make none.
export function movementsOf(change, inverse, entry, context) {
  const base = { at: context.at, person: context.person || '', note: (entry && entry.stock && entry.stock.note) || '' };
  const out = [];
  const one = (type, before, after) => {
    if (type === 'insert') {
      // Part of a stock moved to a place where the item was not yet: it arrives by the move.
      const moved = entry && entry.stock && entry.stock.kind === 'move';
      out.push({ ...base, kind: moved ? 'move' : 'open', item: after.id, name: after.name, qty: after.qty, after: after.qty,
        from: moved ? entry.stock.from : '', to: moved ? entry.stock.to : '' });
      return;
    }
    if (type === 'remove') {
      out.push({ ...base, kind: 'remove', item: before.id, name: before.name, qty: -before.qty, after: 0 });
      return;
    }
    const asked = entry && entry.stock ? entry.stock.kind : '';
    const diff = round6(after.qty - before.qty);
    if (before.location !== after.location) {
      out.push({ ...base, kind: 'move', item: after.id, name: after.name, qty: diff, after: after.qty, from: before.location, to: after.location });
      return;
    }
    if (diff === 0 && asked !== 'count') return;
    let kind = asked;
    if (!kind) kind = entry && entry.kind === 'qty' ? (diff > 0 ? 'in' : 'out') : 'adjust';
    out.push({ ...base, kind, item: after.id, name: after.name, qty: diff, after: after.qty, from: asked === 'move' ? entry.stock.from : '', to: asked === 'move' ? entry.stock.to : '' });
  };
  const walk = (c, inv) => {
    if (c.type === 'insert') one('insert', null, c.item);
    else if (c.type === 'remove') one('remove', inv.item, null);
    else if (c.type === 'replace') one('replace', inv.item, c.item);
    else if (c.type === 'batch') for (const [sub, subInv] of inv.done) walk(sub, subInv);
  };
  walk(change, inverse);
  return out;
}

// ---- reading the movements

// The local day "YYYY-MM-DD" of a time.
export function dayOf(at) {
  const d = new Date(at);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

// Local midnight after the day "YYYY-MM-DD" (the first moment not in it).
export function endOfDay(day) {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d + 1).getTime();
}

function startOfDay(day) {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d).getTime();
}

// filter: { from, to: "YYYY-MM-DD" or "" (both days included), kind: "" or a kind, item: "" or an
// id, person: "" or a name }. Gives the movements that pass, newest first.
export function filterMovements(list, filter = {}) {
  const from = filter.from ? startOfDay(filter.from) : -Infinity;
  const to = filter.to ? endOfDay(filter.to) : Infinity;
  const out = [];
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const m = list[i];
    if (m.at < from || m.at >= to) continue;
    if (filter.kind && m.kind !== filter.kind) continue;
    if (filter.item && m.item !== filter.item) continue;
    if (filter.person && m.person !== filter.person) continue;
    out.push(m);
  }
  return out;
}

// Each item's quantity at the moment `when` (ms): today's quantity with every later change taken
// back. Gives Map id -> quantity for the items given.
export function quantitiesAt(items, list, when) {
  const qty = new Map(items.map((item) => [item.id, item.qty]));
  for (let i = list.length - 1; i >= 0 && list[i].at >= when; i -= 1) {
    const m = list[i];
    if (qty.has(m.item)) qty.set(m.item, qty.get(m.item) - m.qty);
  }
  for (const [id, q] of qty) qty.set(id, round6(q));
  return qty;
}

// The stock at the end of the day "YYYY-MM-DD", at today's unit prices: { qty, value, rows }
// with rows [{ item, qty, value }] for items that held any.
export function stockAt(items, list, day) {
  const qty = quantitiesAt(items, list, endOfDay(day));
  let value = 0;
  const rows = [];
  for (const item of items) {
    const q = qty.get(item.id);
    if (q === 0) continue;
    rows.push({ item, qty: q, value: round6(q * item.cost) });
    value += q * item.cost;
  }
  return { value: round6(value), rows };
}

// Items with no movement (other than being added) since `days` days before `now`, the longest
// still first: [{ item, last }] (last: time of the newest movement, or 0). A balance carried
// forward brings the time of its item's last movement in the closed period.
export function slowMovers(items, list, days, now = Date.now()) {
  const last = new Map();
  for (const m of list) {
    if (m.kind === 'balance') {
      if (m.last && !(last.get(m.item) >= m.last)) last.set(m.item, m.last);
    } else if (m.kind !== 'open') {
      last.set(m.item, m.at);
    }
  }
  const since = now - days * 86400000;
  return items
    .filter((item) => item.qty > 0 && !((last.get(item.id) || 0) >= since))
    .map((item) => ({ item, last: last.get(item.id) || 0 }))
    .sort((a, b) => a.last - b.last);
}

// What went out (used or sold) per item between the days (both included), most first:
// [{ id, qty, times }].
export function mostUsed(list, from, to) {
  const sums = new Map();
  for (const m of filterMovements(list, { from, to, kind: 'out' })) {
    const s = sums.get(m.item) || { id: m.item, qty: 0, times: 0 };
    s.qty = round6(s.qty - m.qty);
    s.times += 1;
    sums.set(m.item, s);
  }
  return [...sums.values()].sort((a, b) => b.qty - a.qty || b.times - a.times);
}

// ---- stock-take

// The differences a count shows. items: the items counted; counted: Map id -> quantity counted
// (items not in it were not counted). Gives { rows: [{ item, counted, diff, value }] of the items
// whose count differs, value: the value of all differences at the items' unit prices }.
export function countDifferences(items, counted) {
  const rows = [];
  let value = 0;
  for (const item of items) {
    if (!counted.has(item.id)) continue;
    const c = counted.get(item.id);
    const diff = round6(c - item.qty);
    if (diff === 0) continue;
    rows.push({ item, counted: c, diff, value: round6(diff * item.cost) });
    value += diff * item.cost;
  }
  return { rows, value: round6(value) };
}

// ---- closing a period

// The movements after closing the period that ends with the day "YYYY-MM-DD": those of the period
// give way to one opening balance per item they touched (its quantity at the end of the day, at
// that moment, with the time of its last movement other than being added; none for an item
// deleted by then). Gives { closed: the period's movements, kept: the list that replaces them }.
export function closePeriod(list, day, note = '') {
  const end = endOfDay(day);
  const closed = [];
  const last = new Map();
  const moved = new Map();
  let i = 0;
  for (; i < list.length && list[i].at < end; i += 1) {
    const m = list[i];
    closed.push(m);
    last.set(m.item, m);
    if (m.kind === 'balance') {
      if (m.last && !(moved.get(m.item) >= m.last)) moved.set(m.item, m.last);
    } else if (m.kind !== 'open') {
      moved.set(m.item, m.at);
    }
  }
  const at = Math.floor((end - 1) / 1000) * 1000;
  const opening = [];
  for (const [item, m] of last) {
    if (m.kind === 'remove') continue;
    opening.push({ at, kind: 'balance', item, qty: m.after, after: m.after, note, person: '', from: '', to: '', last: moved.get(item) || 0 });
  }
  return { closed, kept: opening.concat(list.slice(i)) };
}
