// The record document the host stores, {"ls": {key: text, ...}}, built in slices. The items' text
// is itself JSON inside a JSON string, so at 100,000 items it is encoded twice over ~28 MB: one
// JSON.stringify of the whole would stop the page for a long moment at every save. Here each
// item's doubly encoded text is made once (items never change in place: an edit makes a new
// object) and the texts are joined a slice at a time. No DOM here.

const cache = new WeakMap();

// An item's JSON text, encoded again to stand inside a JSON string (without the quotes).
export function itemText(item) {
  let text = cache.get(item);
  if (text === undefined) {
    text = JSON.stringify(JSON.stringify(item)).slice(1, -1);
    cache.set(item, text);
  }
  return text;
}

// Builds the record text: `entries` in their order, the stored texts of the page's keys, except
// that the text of `itemsKey` is made from `items` (as JSON.stringify(items) would make it).
// A generator: it yields every `per` items; its return value is the text. The same text as
//   JSON.stringify({ ls: { ...entries, [itemsKey]: JSON.stringify(items) } }).
export function* recordSteps(entries, itemsKey, items, per = 2000) {
  const keys = Object.keys(entries);
  if (!keys.includes(itemsKey)) keys.push(itemsKey);
  // Pieces are joined with "+": the engines keep such a join as a rope and copy the whole only
  // once, when the text is sent.
  let out = '{"ls":{';
  for (let k = 0; k < keys.length; k += 1) {
    const key = keys[k];
    out += `${k > 0 ? ',' : ''}${JSON.stringify(key)}:`;
    if (key !== itemsKey) {
      out += JSON.stringify(entries[key]);
      continue;
    }
    out += '"[';
    for (let i = 0; i < items.length; i += per) {
      const end = Math.min(i + per, items.length);
      const part = new Array(end - i);
      for (let j = i; j < end; j += 1) part[j - i] = itemText(items[j]);
      out += (i > 0 ? ',' : '') + part.join(',');
      if (end < items.length) yield;
    }
    out += ']"';
  }
  return `${out}}}`;
}

// Makes the cached texts ahead of the first save, in slices.
export function* warmSteps(items, per = 1000) {
  for (let i = 0; i < items.length; i += 1) {
    itemText(items[i]);
    if (i % per === per - 1) yield;
  }
}
