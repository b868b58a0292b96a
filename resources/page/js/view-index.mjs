// What the list shows, kept ready for a ledger of any size: the search text of every item (folded
// once), the sorted order of every column asked for (kept in step with each change instead of
// sorted again), the distinct categories and locations with their counts, and the totals.
// Results are exactly those of filterItems, sortItems, distinctValues and totals in items.mjs;
// only the work differs. No DOM here.
//
// The costly parts (folding 100,000 texts, sorting 100,000 names with the collator) are jobs that
// run in slices after the first rows are shown (see work.mjs); asking for a result before its job
// has ended finishes that job at once.

import { NONE, foldForSearch, itemValue, searchText, stockState } from './items.mjs';
import { finish, sortInSlices } from './work.mjs';

const TEXT_KEYS = ['name', 'category', 'location', 'acquired', 'updated'];
const NUMBER_KEYS = ['qty', 'cost', 'value'];

// Texts whose collator order is their plain order: dates and times as the page writes them. Equal
// length and a fixed place for every non-digit make the numeric collation compare digit runs of
// equal length, which is the plain comparison.
const PLAIN_RE = /^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}:\d{2}(\.\d{3})?Z)?$/;

function hayOf(item) {
  return foldForSearch(searchText(item));
}

// Which characters a folded text holds, in two 32-bit words: a bit of its own for each of a-z and
// 0-9, the other characters sharing the remaining bits by their code. A text can hold a term only
// if it has every bit the term has; for a term of one letter or digit the bit is the answer.
function maskOf(text) {
  let lo = 0;
  let hi = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c >= 97 && c <= 122) lo |= 1 << (c - 97);
    else if (c >= 48 && c <= 57) hi |= 1 << (c - 48);
    else if (c > 32) {
      const bucket = c % 28;
      if (bucket < 6) lo |= 1 << (26 + bucket);
      else hi |= 1 << (4 + bucket);
    }
  }
  return { lo, hi };
}

// The entry's search text and its mask.
function fold(e) {
  e.hay = hayOf(e.item);
  const { lo, hi } = maskOf(e.hay);
  e.lo = lo;
  e.hi = hi;
}

function numberOf(item, key) {
  const v = key === 'value' ? itemValue(item) : item[key];
  return v === 0 ? 0 : v;   // -0 sorts as 0
}

// A running sum that stays exact to the last digit shown while 100,000 values are added and taken
// away again (Neumaier's compensated sum): the totals do not drift with the edits.
class Sum {
  constructor() {
    this.s = 0;
    this.c = 0;
  }

  add(x) {
    const t = this.s + x;
    if (Math.abs(this.s) >= Math.abs(x)) this.c += (this.s - t) + x;
    else this.c += (x - t) + this.s;
    this.s = t;
  }

  get value() {
    return this.s + this.c;
  }
}

const round6 = (n) => Math.round(n * 1e6) / 1e6;

// Steps of a search kept for going back (see matchStep): each holds the matches of one prefix.
const TRAIL_STEPS = 24;

// Lists of the entries that pass the filters (and a search's first letter) kept in step with the
// changes (see kept): the last ones asked, at most 8 bytes an entry each.
const KEPT_LISTS = 6;

// Whether entry `e` passes the filters of kept list `k` and holds its letter.
function passes(k, e) {
  const item = e.item;
  if (k.cat && (k.cat === NONE ? item.category !== '' : item.category !== k.cat)) return false;
  if (k.loc && (k.loc === NONE ? item.location !== '' : item.location !== k.loc)) return false;
  if (k.low && stockState(item) === '') return false;
  return (e.lo & k.lo) === k.lo && (e.hi & k.hi) === k.hi;
}

function termsOf(query) {
  return foldForSearch(query || '').split(/\s+/).filter(Boolean);
}

// The distinct non-empty values of one text column, sorted by the collator once, then kept sorted
// as values come and go. Each record: { value, count, rank, eq, plain }; records that compare
// equal share a rank, so ties fall back on the list's order as in sortItems.
class Dict {
  constructor(compare) {
    this.compare = compare;
    this.map = new Map();
    this.sorted = null;     // array of records once the sorting job has ended
    this.empty = 0;         // items with "" here
    this.changes = 0;       // grows whenever the set of values changes
  }

  add(value) {
    if (value === '') {
      this.empty += 1;
      return null;
    }
    let rec = this.map.get(value);
    if (rec) {
      rec.count += 1;
      return rec;
    }
    rec = { value, count: 1, rank: -1, eq: false, plain: PLAIN_RE.test(value), placed: false };
    this.map.set(value, rec);
    this.changes += 1;
    if (this.sorted) this.place(rec);
    return rec;
  }

  drop(rec) {
    if (rec === null) {
      this.empty -= 1;
      return;
    }
    rec.count -= 1;
    if (rec.count > 0) return;
    this.map.delete(rec.value);
    this.changes += 1;
    if (!this.sorted || !rec.placed) return;
    const at = this.sorted.indexOf(rec, this.lowerBound(rec));
    this.sorted.splice(at, 1);
    rec.placed = false;
    const next = this.sorted[at];
    if (next) next.eq = at > 0 && this.compare(this.sorted[at - 1], next) === 0;
    this.renumber(at);
  }

  lowerBound(rec) {
    return lowerBound(this.sorted, rec, (a, b) => this.compare(a, b));
  }

  // A new value goes after those equal to it (as a later first appearance would).
  place(rec) {
    const s = this.sorted;
    let lo = 0;
    let hi = s.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.compare(s[mid], rec) <= 0) lo = mid + 1;
      else hi = mid;
    }
    s.splice(lo, 0, rec);
    rec.placed = true;
    rec.eq = lo > 0 && this.compare(s[lo - 1], rec) === 0;
    const next = s[lo + 1];
    if (next) next.eq = this.compare(rec, next) === 0;
    this.renumber(lo);
  }

  renumber(from) {
    const s = this.sorted;
    let rank = from > 0 ? s[from - 1].rank : -1;
    for (let i = from; i < s.length; i += 1) {
      if (!(i > 0 && s[i].eq)) rank += 1;
      s[i].rank = rank;
    }
  }

  // One job per dictionary, shared by whoever runs it first.
  sortJob() {
    if (!this.job) this.job = this.sortSteps();
    return this.job;
  }

  * sortSteps() {
    const recs = [...this.map.values()];
    yield* sortInSlices(recs, this.compare);
    const live = recs.filter((r) => r.count > 0 && this.map.get(r.value) === r);
    for (let i = 0; i < live.length; i += 1) {
      live[i].eq = i > 0 && this.compare(live[i - 1], live[i]) === 0;
      live[i].placed = true;
    }
    this.sorted = live;
    this.renumber(0);
    // Values that came while the job ran.
    for (const rec of this.map.values()) if (!rec.placed) this.place(rec);
  }

  maxRank() {
    return this.sorted.length > 0 ? this.sorted[this.sorted.length - 1].rank : -1;
  }

  values() {
    return this.sorted.map((r) => r.value);
  }
}

// The first place in the sorted `order` whose entry does not sort before `e`.
function lowerBound(order, e, cmp) {
  let lo = 0;
  let hi = order.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (cmp(order[mid], e) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export class ViewIndex {
  constructor(locale) {
    const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
    // The collator is slow at 100,000 texts; texts in the page's own date forms skip it.
    this.compareText = (a, b) => (a.plain && b.plain && a.value.length === b.value.length
      ? (a.value < b.value ? -1 : a.value > b.value ? 1 : 0)
      : collator.compare(a.value, b.value));
    this.collator = collator;
    this.locale = locale;
    this.reset([]);
  }

  // Starts again from a whole list. Cheap: the sorting and folding are left to jobs().
  reset(items) {
    this.entries = new Array(items.length);
    this.byId = new Map();
    this.qty = new Sum();
    this.value = new Sum();
    this.units = new Map();     // unit -> { items, qty: Sum }
    for (let i = 0; i < items.length; i += 1) {
      const item = items[i];
      const e = { item, pos: i, hay: null, lo: 0, hi: 0, mark: 0, r: null };
      this.entries[i] = e;
      this.byId.set(item.id, e);
      this.count(item, 1);
    }
    this.dicts = null;          // built by the first job
    this.orders = new Map();    // "key:dir" -> entries in that order
    this.keptLists = new Map(); // see kept(), the last asked last
    this.hayDone = items.length === 0;
    this.trail = [];            // the searches typed so far, for narrowing (see matchStep)
    this.gen = 0;
    this.version = (this.version || 0) + 1;
    this.tasks = {};
    this.held = null;
  }

  get size() {
    return this.entries.length;
  }

  has(id) {
    return this.byId.has(id);
  }

  get(id) {
    const e = this.byId.get(id);
    return e ? e.item : undefined;
  }

  // The list's position of an item, or -1.
  position(id) {
    const e = this.byId.get(id);
    return e ? e.pos : -1;
  }

  items() {
    return this.entries.map((e) => e.item);
  }

  totals() {
    return { count: this.entries.length, qty: round6(this.qty.value), value: round6(this.value.value) };
  }

  // ---- the jobs that make the index whole

  // The background work, in the order the page needs it: the values of each column, the search
  // texts, the order of the current sort, the filters' values, then the other columns.
  * jobs(sortKey) {
    yield* this.dictJob();
    yield* this.hayJob();
    const dict = this.dicts[sortKey];
    if (dict && !dict.sorted) yield* dict.sortJob();
    for (const key of ['category', 'location']) if (!this.dicts[key].sorted) yield* this.dicts[key].sortJob();
    for (const key of TEXT_KEYS) if (!this.dicts[key].sorted) yield* this.dicts[key].sortJob();
  }

  dictJob() {
    if (!this.tasks.dicts) this.tasks.dicts = this.dictSteps();
    return this.tasks.dicts;
  }

  hayJob() {
    if (!this.tasks.hay) this.tasks.hay = this.haySteps();
    return this.tasks.hay;
  }

  * dictSteps() {
    const tasks = this.tasks;
    const dicts = {};
    for (const key of TEXT_KEYS) dicts[key] = new Dict(this.compareText);
    const entries = this.entries;
    for (let i = 0; i < entries.length; i += 1) {
      const e = entries[i];
      const r = {};
      for (const key of TEXT_KEYS) r[key] = dicts[key].add(e.item[key]);
      e.r = r;
      if (i % 4000 === 3999) yield;
    }
    // A reset while this ran has made it moot.
    if (this.tasks === tasks) this.dicts = dicts;
  }

  * haySteps() {
    const tasks = this.tasks;
    const entries = this.entries;
    for (let i = 0; i < entries.length; i += 1) {
      if (entries[i].hay === null) fold(entries[i]);
      if (i % 2000 === 1999) yield;
    }
    // Changes between slices may have shifted entries past the loop: a last pass without a break.
    if (this.tasks !== tasks) return;
    for (const e of entries) if (e.hay === null) fold(e);
    this.hayDone = true;
  }

  ensureDicts() {
    if (!this.dicts) finish(this.dictJob());
  }

  ensureSorted(key) {
    this.ensureDicts();
    const dict = this.dicts[key];
    if (dict && !dict.sorted) finish(dict.sortJob());
  }

  ensureHay() {
    if (!this.hayDone) finish(this.hayJob());
  }

  // ---- comparing entries as sortItems does: by the column, empty texts last, then list order

  comparator(key, dir) {
    const sign = dir === 'desc' ? -1 : 1;
    // "added": the list's own order, which no edit changes.
    if (key === 'added') return (a, b) => sign * (a.pos - b.pos);
    if (NUMBER_KEYS.includes(key)) {
      return (a, b) => (sign * (numberOf(a.item, key) - numberOf(b.item, key))) || (a.pos - b.pos);
    }
    return (a, b) => {
      const ra = a.r[key];
      const rb = b.r[key];
      if (ra === rb || (ra && rb && ra.rank === rb.rank)) return a.pos - b.pos;
      if (ra === null) return 1;
      if (rb === null) return -1;
      return sign * (ra.rank - rb.rank);
    };
  }

  // Each entry's rank in column `key` (equal values share one; an empty text -1) and the top rank.
  // Both directions use them: kept for the last column asked, until the next change.
  ranksOf(key) {
    const kept = this.ranks;
    if (kept && kept.key === key && kept.version === this.version) return kept;
    const n = this.entries.length;
    const ranks = new Int32Array(n);
    let top;
    if (NUMBER_KEYS.includes(key)) {
      const values = new Float64Array(n);
      for (let i = 0; i < n; i += 1) values[i] = numberOf(this.entries[i].item, key);
      const sorted = values.slice().sort();
      let m = 0;
      for (let i = 0; i < n; i += 1) if (i === 0 || sorted[i] !== sorted[m - 1]) sorted[m++] = sorted[i];
      for (let i = 0; i < n; i += 1) {
        let lo = 0;
        let hi = m - 1;
        while (lo < hi) {
          const mid = (lo + hi) >>> 1;
          if (sorted[mid] < values[i]) lo = mid + 1;
          else hi = mid;
        }
        ranks[i] = lo;
      }
      top = m - 1;
    } else {
      this.ensureSorted(key);
      for (let i = 0; i < n; i += 1) {
        const rec = this.entries[i].r[key];
        ranks[i] = rec === null ? -1 : rec.rank;
      }
      top = this.dicts[key].maxRank();
    }
    this.ranks = { key, version: this.version, ranks, top };
    return this.ranks;
  }

  // The whole list in one order: a counting sort on the rank. It is stable, so equal values keep
  // the list's order (as the comparator's tie-break on position) in both directions, and empty
  // texts come last.
  order(key, dir) {
    const name = `${key}:${dir}`;
    let order = this.orders.get(name);
    if (order) return order;
    if (key === 'added') {
      order = dir === 'desc' ? this.entries.slice().reverse() : this.entries.slice();
      this.orders.set(name, order);
      return order;
    }
    const n = this.entries.length;
    const { ranks, top } = this.ranksOf(key);
    const desc = dir === 'desc';
    const start = new Int32Array(top + 3);
    for (let i = 0; i < n; i += 1) {
      const r = ranks[i] < 0 ? top + 1 : desc ? top - ranks[i] : ranks[i];
      start[r + 1] += 1;
    }
    for (let r = 1; r < start.length; r += 1) start[r] += start[r - 1];
    order = new Array(n);
    for (let i = 0; i < n; i += 1) {
      const r = ranks[i] < 0 ? top + 1 : desc ? top - ranks[i] : ranks[i];
      order[start[r]++] = this.entries[i];
    }
    this.orders.set(name, order);
    return order;
  }

  // Whether order(key, dir) is quick now: made already, numbers, or the column's values sorted.
  orderReady(key, dir) {
    return this.orders.has(`${key}:${dir}`) || key === 'added' || NUMBER_KEYS.includes(key) || Boolean(this.dicts && this.dicts[key].sorted);
  }

  // The first `count` entries of an order without sorting everything: for the first rows at
  // start, before the jobs have run. Compares values as sortItems does.
  peek(key, dir, count) {
    const cached = this.orders.get(`${key}:${dir}`);
    if (cached) return cached.slice(0, count);
    if (key === 'added') return this.order(key, dir).slice(0, count);
    const sign = dir === 'desc' ? -1 : 1;
    let cmp;
    if (NUMBER_KEYS.includes(key)) {
      cmp = (a, b) => (sign * (numberOf(a.item, key) - numberOf(b.item, key))) || (a.pos - b.pos);
    } else {
      // Texts all in one of the page's date forms compare plainly; others by the collator.
      let plainLength = -1;
      for (const e of this.entries) {
        const v = e.item[key];
        if (v === '') continue;
        if (plainLength === -1 && PLAIN_RE.test(v)) plainLength = v.length;
        if (v.length !== plainLength || !PLAIN_RE.test(v)) {
          plainLength = -2;
          break;
        }
      }
      const compare = plainLength >= 0 ? (x, y) => (x < y ? -1 : 1) : this.collator.compare;
      cmp = (a, b) => {
        const x = a.item[key];
        const y = b.item[key];
        let c;
        if (x === '' || y === '') c = x === y ? 0 : x === '' ? 1 : -1;
        else c = x === y ? 0 : sign * compare(x, y);
        return c || a.pos - b.pos;
      };
    }
    const best = [];
    for (const e of this.entries) {
      if (best.length === count && cmp(e, best[count - 1]) >= 0) continue;
      let lo = 0;
      let hi = best.length;
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (cmp(best[mid], e) < 0) lo = mid + 1;
        else hi = mid;
      }
      best.splice(lo, 0, e);
      if (best.length > count) best.pop();
    }
    return best;
  }

  // ---- what the list shows

  // view: { query, category, location } as in filterItems. Gives { rows: entries in order, qty,
  // value } where qty and value are the totals of the rows shown. `rows` may be the index's own
  // array: read it, never change it.
  query(view, key, dir) {
    const order = this.order(key, dir);
    const terms = termsOf(view.query);
    const cat = view.category || '';
    const loc = view.location || '';
    const low = view.stock === 'low';
    if (terms.length === 0 && !cat && !loc && !low) {
      const t = this.totals();
      this.trail = [];
      return { rows: order, qty: t.qty, value: t.value };
    }
    const name = `${key}:${dir}`;
    const step = this.matchStep(terms, cat, loc, low, name);
    if (step.shownFor === name) return step.shown;
    const { matched } = step;
    step.shownFor = name;
    if (step.orderName === name) {
      // Found in this order, with the totals added up on the way: nothing more to do.
      step.shown = { rows: matched, qty: round6(step.qty), value: round6(step.value) };
      return step.shown;
    }
    let rows;
    if (matched.length === order.length) {
      rows = order;
    } else if (matched.length * 16 < order.length) {
      // Few matches: sorting them is cheaper than a pass over the whole order.
      rows = matched.slice().sort(this.comparator(key, dir));
    } else {
      this.gen += 1;
      const gen = this.gen;
      for (let i = 0; i < matched.length; i += 1) matched[i].mark = gen;
      rows = [];
      for (let i = 0; i < order.length; i += 1) if (order[i].mark === gen) rows.push(order[i]);
    }
    const qty = new Sum();
    const value = new Sum();
    for (const e of rows) {
      qty.add(e.item.qty);
      value.add(itemValue(e.item));
    }
    step.shown = { rows, qty: round6(qty.value), value: round6(value.value) };
    return step.shown;
  }

  // The entries that match, from the trail of the searches typed so far: each step's folded text
  // begins with the one before it, so every term of a step holds a term of the step before and
  // its matches are among that step's. Typing on tests only the last step's matches again;
  // deleting letters, or an input method replacing the last ones, goes back to a step already
  // made. A change of the filters or of any item starts a new trail.
  // A new trail walks the order `orderName` ("key:dir", made already), so its matches come in that
  // order (as do the later steps', taken from them) and need no second pass to be sorted; the
  // totals of the matches are added up on the way. JavaScriptCore makes an array of 100,000 slowly:
  // one array per step, no more.
  matchStep(terms, cat, loc, low, orderName) {
    const folded = terms.join(' ');
    let trail = this.trail;
    const base = trail[0];
    if (!base || base.version !== this.version || base.cat !== cat || base.loc !== loc || base.low !== low) trail = [];
    while (trail.length > 0 && !folded.startsWith(trail[trail.length - 1].folded)) trail.pop();
    this.trail = trail;
    const last = trail[trail.length - 1];
    if (last && last.folded === folded) return last;
    const order = last ? last.orderName : orderName;
    // Only the terms the last step did not hold are tested again: its last one may have grown.
    const from = last ? last.terms.length - 1 : 0;
    if (terms.length > 0) this.ensureHay();
    const { lo, hi } = maskOf(terms.slice(Math.max(0, from)).join(''));
    // One letter or digit alone: the masks answer without reading the texts.
    const exact = terms.length === 1 && terms[0].length === 1 && /[a-z0-9]/.test(terms[0]);
    const step = {
      version: this.version, cat, loc, low, folded, terms, matched: null, orderName: order, qty: 0, value: 0, shownFor: '', shown: null,
    };
    trail.push(step);
    // A long query keeps its broadest steps and its newest ones.
    if (trail.length > TRAIL_STEPS) trail.splice(1, 1);
    const filtered = Boolean(cat || loc || low);
    if (!last && (terms.length === 0 || exact)) {
      const k = this.kept(order, cat, loc, low, exact ? terms[0] : '');
      step.matched = k.rows;
      step.qty = k.qty.value;
      step.value = k.value.value;
      return step;
    }
    const candidates = last ? last.matched : filtered ? this.kept(order, cat, loc, low, '').rows : this.orders.get(order);
    const matched = [];
    // The matches' totals, compensated as Sum does.
    let qs = 0;
    let qc = 0;
    let vs = 0;
    let vc = 0;
    for (let i = 0; i < candidates.length; i += 1) {
      const e = candidates[i];
      const item = e.item;
      if ((e.lo & lo) !== lo || (e.hi & hi) !== hi) continue;
      if (!exact) {
        let ok = true;
        for (let t = Math.max(0, from); t < terms.length; t += 1) {
          if (!e.hay.includes(terms[t])) {
            ok = false;
            break;
          }
        }
        if (!ok) continue;
      }
      matched.push(e);
      const q = item.qty;
      let s = qs + q;
      qc += Math.abs(qs) >= Math.abs(q) ? (qs - s) + q : (q - s) + qs;
      qs = s;
      const v = item.cost * item.qty;
      s = vs + v;
      vc += Math.abs(vs) >= Math.abs(v) ? (vs - s) + v : (v - s) + vs;
      vs = s;
    }
    step.matched = matched;
    step.qty = qs + qc;
    step.value = vs + vc;
    return step;
  }

  // The entries that pass the filters and hold `letter` (a search's first letter or digit, or ""),
  // in the order `name`, with their totals. Kept for the last few asked and in step with every
  // change: choosing a filter again, or typing a first letter again, is a lookup.
  kept(name, cat, loc, low, letter) {
    const id = `${name}\u0000${cat}\u0000${loc}\u0000${low ? 1 : 0}\u0000${letter}`;
    let k = this.keptLists.get(id);
    if (k) {
      this.keptLists.delete(id);
      this.keptLists.set(id, k);
      return k;
    }
    const [key, dir] = name.split(':');
    const { lo, hi } = maskOf(letter);
    k = { key, dir, cat, loc, low, lo, hi, rows: [], qty: new Sum(), value: new Sum() };
    for (const e of this.orders.get(name)) {
      if (!passes(k, e)) continue;
      k.rows.push(e);
      k.qty.add(e.item.qty);
      k.value.add(itemValue(e.item));
    }
    this.keptLists.set(id, k);
    if (this.keptLists.size > KEPT_LISTS) this.keptLists.delete(this.keptLists.keys().next().value);
    return k;
  }

  // Takes entry `e` out of the kept lists it is in (before a change) or puts it in (`sign` 1,
  // after): a held list is copied first, as the orders are.
  keep(e, sign) {
    for (const k of this.keptLists.values()) {
      if (!passes(k, e)) continue;
      if (k.rows === this.held) k.rows = k.rows.slice();
      const at = lowerBound(k.rows, e, this.comparator(k.key, k.dir));
      if (sign > 0) k.rows.splice(at, 0, e);
      else k.rows.splice(k.rows[at] === e ? at : k.rows.indexOf(e), 1);
      k.qty.add(sign * e.item.qty);
      k.value.add(sign * itemValue(e.item));
    }
  }

  // The values offered by a filter (as distinctValues): { values, hasEmpty, changes }.
  distinct(key) {
    this.ensureSorted(key);
    const dict = this.dicts[key];
    return { values: dict.values(), hasEmpty: dict.empty > 0, changes: dict.changes };
  }

  // How often the values of a column have changed; cheap, for redrawing lists only when needed.
  changes(key) {
    return this.dicts ? this.dicts[key].changes : -1;
  }

  // ---- changes, each kept in step everywhere

  attach(e) {
    const r = {};
    for (const key of TEXT_KEYS) r[key] = this.dicts[key].add(e.item[key]);
    e.r = r;
    if (this.hayDone) fold(e);
    this.count(e.item, 1);
  }

  detach(e) {
    for (const key of TEXT_KEYS) this.dicts[key].drop(e.r[key]);
    this.count(e.item, -1);
  }

  // An item into (sign 1) or out of (-1) the totals, the whole list's and its unit's.
  count(item, sign) {
    this.qty.add(sign * item.qty);
    this.value.add(sign * itemValue(item));
    const unit = item.unit || '';
    let u = this.units.get(unit);
    if (!u) {
      u = { items: 0, qty: new Sum() };
      this.units.set(unit, u);
    }
    u.items += sign;
    u.qty.add(sign * item.qty);
    if (u.items === 0) this.units.delete(unit);
  }

  // The total quantity unit by unit (items without a unit under ""), as unitsOf in print.mjs
  // gives it for the whole list: a Map in the order the units came.
  unitTotals() {
    const out = new Map();
    for (const [unit, u] of this.units) out.set(unit, round6(u.qty.value));
    return out;
  }

  // The rows that a view holds on to (an order or a kept list, kept in place while the user steps
  // an item) are never changed under it: a change that moves an entry in them moves it in a copy,
  // which the index keeps instead. `rows` null lets go.
  hold(rows) {
    this.held = rows;
  }

  // The orders to change: every one, or (`keys` given) those of the columns in `keys`.
  ordersOf(keys) {
    const out = [];
    for (const [name, order] of this.orders) {
      const [key, dir] = name.split(':');
      if (keys && !keys.has(key)) continue;
      if (order === this.held) {
        const copy = order.slice();
        this.orders.set(name, copy);
        out.push([key, dir, copy]);
      } else {
        out.push([key, dir, order]);
      }
    }
    return out;
  }

  unorder(e, keys) {
    for (const [key, dir, order] of this.ordersOf(keys)) {
      const lo = lowerBound(order, e, this.comparator(key, dir));
      order.splice(order[lo] === e ? lo : order.indexOf(e), 1);
    }
  }

  reorder(e, keys) {
    for (const [key, dir, order] of this.ordersOf(keys)) order.splice(lowerBound(order, e, this.comparator(key, dir)), 0, e);
  }

  changed() {
    this.version += 1;
    this.trail = [];
  }

  // A change waits for the records of every entry: the job that makes them walks the list by
  // position, which the change would shift under it.
  insert(at, item) {
    this.ensureDicts();
    const e = { item, pos: at, hay: null, lo: 0, hi: 0, mark: 0, r: null };
    this.entries.splice(at, 0, e);
    for (let i = at + 1; i < this.entries.length; i += 1) this.entries[i].pos = i;
    this.byId.set(item.id, e);
    this.attach(e);
    this.reorder(e);
    this.keep(e, 1);
    this.changed();
  }

  // Gives the position the item had.
  remove(id) {
    const e = this.byId.get(id);
    if (!e) return -1;
    this.ensureDicts();
    this.keep(e, -1);
    this.unorder(e);
    this.detach(e);
    const at = e.pos;
    this.entries.splice(at, 1);
    for (let i = at; i < this.entries.length; i += 1) this.entries[i].pos = i;
    this.byId.delete(id);
    this.changed();
    return at;
  }

  // Only what the change touches moves: a step of the quantity leaves the name order, the search
  // text and the name's value record as they were.
  replace(item) {
    const e = this.byId.get(item.id);
    if (!e) return;
    this.ensureDicts();
    const old = e.item;
    const keys = new Set();
    for (const key of TEXT_KEYS) if (old[key] !== item[key]) keys.add(key);
    for (const key of NUMBER_KEYS) if (numberOf(old, key) !== numberOf(item, key)) keys.add(key);
    this.keep(e, -1);
    this.unorder(e, keys);
    // The new values are counted before the old ones go: a value or unit the item keeps never
    // leaves its list, so a step of the quantity changes neither the filters nor the units' order.
    e.item = item;
    for (const key of keys) {
      if (!this.dicts[key]) continue;
      const was = e.r[key];
      e.r[key] = this.dicts[key].add(item[key]);
      this.dicts[key].drop(was);
    }
    this.count(item, 1);
    this.count(old, -1);
    if (e.hay !== null && searchText(old) !== searchText(item)) {
      e.hay = null;
      if (this.hayDone) fold(e);
    }
    this.reorder(e, keys);
    this.keep(e, 1);
    this.changed();
  }
}
