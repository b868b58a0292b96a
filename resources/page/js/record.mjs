// The record document the host stores, {"ls": {key: text, ...}}, built in slices. The items' text
// is itself JSON inside a JSON string, so at 100,000 items it is encoded twice over ~28 MB: one
// JSON.stringify of the whole would stop the page for a long moment at every save. Here the items
// are encoded a slice at a time, both times (escaping is the same character by character, so the
// pieces join into the whole). Their texts are not kept between saves: at 100,000 items that
// would hold ~58 MB for a save that runs between input events anyway. No DOM here.

// An item's JSON text, encoded again to stand inside a JSON string (without the quotes).
export function itemText(item) {
  return JSON.stringify(JSON.stringify(item)).slice(1, -1);
}

// The items' text, in slices: quoted, as it stands inside the record document (a JSON string
// literal, quotes included), or plain, as JSON.stringify(items) gives it (for local storage and
// backups). Generators that yield every `per` items and return the text. Pieces are joined with
// "+": the engines keep such a join as a rope and copy the whole only once, when it is used.
export function* quotedItemsSteps(items, per = 2000) {
  let out = '"[';
  for (let i = 0; i < items.length; i += per) {
    const end = Math.min(i + per, items.length);
    const part = new Array(end - i);
    for (let j = i; j < end; j += 1) part[j - i] = itemText(items[j]);
    out += (i > 0 ? ',' : '') + part.join(',');
    if (end < items.length) yield;
  }
  return `${out}]"`;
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
// from the list as it is then. steps(quoted) as above; size() the number of items.
export function itemsSource(getItems, per = 2000, count = () => getItems().length) {
  return {
    steps: (quoted) => (quoted ? quotedItemsSteps(getItems(), per) : plainItemsSteps(getItems(), per)),
    size: count,
  };
}

// The record document {"ls": {...}} of `entries` (key -> stored text, in their order), where the
// keys in `sources` have their text made by a source as above. The same text as
// JSON.stringify({ ls: entries-with-made-texts }); the bridge builds its record the same way.
export function* recordSteps(entries, sources) {
  const keys = Object.keys(entries);
  for (const key of Object.keys(sources)) if (!keys.includes(key)) keys.push(key);
  let out = '{"ls":{';
  for (let k = 0; k < keys.length; k += 1) {
    const key = keys[k];
    out += `${k > 0 ? ',' : ''}${JSON.stringify(key)}:`;
    out += sources[key] ? yield* sources[key].steps(true) : JSON.stringify(entries[key]);
  }
  return `${out}}}`;
}
