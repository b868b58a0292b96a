// The record document the host stores, {"ls": {key: text, ...}}, built in slices. The items' text
// is itself JSON inside a JSON string, so at 100,000 items it is encoded twice over ~28 MB: made
// anew at every save it would hold the save back for seconds on a busy machine. So the encoded
// text is kept in runs of a few hundred items, and a save after a step or an edit encodes only the
// run that changed and joins the rest (the engines join strings as ropes, without copying). Runs
// end after items whose id hashes to a mark, so an item added or deleted changes one run, not all
// that follow it. Escaping is the same character by character, so the runs join into the text
// JSON.stringify makes of the whole. No DOM here.

const RUN_MARK = 255;      // a run ends after an item whose id hash has these low bits: ~256 items
const RUN_MAX = 1024;      // and after this many items at the most
const runs = new WeakMap();   // first item of a run -> { items, text, closed } (items never change in place)

// An item's JSON text, encoded again to stand inside a JSON string (without the quotes).
export function itemText(item) {
  return JSON.stringify(JSON.stringify(item)).slice(1, -1);
}

function endsRun(item) {
  const id = String(item.id);
  let h = 0;
  for (let i = 0; i < id.length; i += 1) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return (h & RUN_MARK) === RUN_MARK;
}

function sameRun(kept, items, start, end) {
  if (kept.length !== end - start) return false;
  for (let i = start; i < end; i += 1) if (kept[i - start] !== items[i]) return false;
  return true;
}

// The items' text, in slices: quoted, as it stands inside the record document (a JSON string
// literal, quotes included), or plain, as JSON.stringify(items) gives it (for local storage and
// backups). Generators that yield after about `per` items encoded (or many more only joined) and
// return the text.
export function* quotedItemsSteps(items, per = 2000) {
  const parts = yield* quotedItemsParts(items, per);
  let out = '';
  for (const part of parts) out += part;
  return out;
}

// The same text as quotedItemsSteps, as the list of its parts: the kept runs themselves and the
// separators between them. Joined into one string, the ~28 MB text of 100,000 items is copied
// whole the first time anything reads it (a tenth of a second, in one task, on the page's
// thread); parts can be read a few at a time.
export function* quotedItemsParts(items, per = 2000) {
  const parts = ['"['];
  let budget = per * 8;
  let start = 0;
  while (start < items.length) {
    const first = items[start];
    let run = runs.get(first);
    let end = run ? start + run.items.length : start;
    // A kept run that still holds the same items ends where it did (its end comes from their ids),
    // unless it ended with the list and items have come after it.
    if (!run || !(run.closed || end === items.length) || !sameRun(run.items, items, start, end)) {
      end = start;
      let closed = false;
      while (end < items.length && !closed) {
        end += 1;
        closed = endsRun(items[end - 1]) || end - start === RUN_MAX;
      }
      const part = items.slice(start, end);
      run = { items: part, text: part.map(itemText).join(','), closed };
      runs.set(first, run);
      budget -= (end - start) * 7;
    }
    budget -= end - start;
    if (start > 0) parts.push(',');
    parts.push(run.text);
    start = end;
    if (budget <= 0 && start < items.length) {
      budget = per * 8;
      yield;
    }
  }
  parts.push(']"');
  return parts;
}

// Encodes the runs not kept yet, in slices: run in the background after a start, so that even the
// first save only joins kept texts.
export function* encodeSteps(items, per = 2000) {
  yield* quotedItemsSteps(items, per);
}

export function* plainItemsSteps(items, per = 2000) {
  let out = '[';
  for (let i = 0; i < items.length; i += per) {
    const end = Math.min(i + per, items.length);
    const part = new Array(end - i);
    for (let j = i; j < end; j += 1) part[j - i] = JSON.stringify(items[j]);
    out += (i > 0 ? ',' : '') + part.join(',');
    if (end < items.length) yield;
  }
  return `${out}]`;
}

// What the store keeps for the items key instead of a text: the text is made when it is needed,
// from the list as it is then. steps(quoted) as above; quotedParts() the quoted text's parts
// (quotedItemsParts); size() the number of items.
export function itemsSource(getItems, per = 2000, count = () => getItems().length) {
  return {
    steps: (quoted) => (quoted ? quotedItemsSteps(getItems(), per) : plainItemsSteps(getItems(), per)),
    quotedParts: () => quotedItemsParts(getItems(), per),
    size: count,
  };
}

// The record document {"ls": {...}} of `entries` (key -> stored text, in their order), where the
// keys in `sources` have their text made by a source as above. The same text as
// JSON.stringify({ ls: entries-with-made-texts }); the bridge builds its record the same way.
export function* recordSteps(entries, sources) {
  const parts = yield* recordPartsSteps(entries, sources);
  let out = '';
  for (const part of parts) out += part;
  return out;
}

// The same record as the list of its parts, which join into recordSteps' text: a source's
// quotedParts() where it has them, its whole quoted text where not.
export function* recordPartsSteps(entries, sources) {
  const keys = Object.keys(entries);
  for (const key of Object.keys(sources)) if (!keys.includes(key)) keys.push(key);
  const parts = ['{"ls":{'];
  for (let k = 0; k < keys.length; k += 1) {
    const key = keys[k];
    parts.push(`${k > 0 ? ',' : ''}${JSON.stringify(key)}:`);
    const source = sources[key];
    if (source && source.quotedParts) parts.push(...(yield* source.quotedParts()));
    else parts.push(source ? yield* source.steps(true) : JSON.stringify(entries[key]));
  }
  parts.push('}}');
  return parts;
}
