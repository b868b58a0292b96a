// Another computer's save into the same data folder, in the page assembled as the host assembles
// it, with a stand-in host that refuses a save over the other computer's records and hands them
// over, as the host does: the page merges, tells the user, and sends the merge.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, newPage, openAssembled, item, ITEMS_KEY } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const T0 = '2026-12-16T10:00:00.000Z';
const T9 = '2099-01-01T00:00:00.000Z';
const recordOf = (items) => ({ ls: { [ITEMS_KEY]: JSON.stringify(items) } });
const writes = (page) => page.evaluate(() => window.__hostLog.filter((c) => c.op === 'write_data').map((c) => JSON.parse(c.args[0])));
const itemsOf = (record) => JSON.parse(record.ls[ITEMS_KEY]);

async function addItem(page, name) {
  await page.click('#btnAdd');
  await page.fill('#iName', name);
  await page.click('#btnItemSave');
}

test('a save refused over another computer\'s records merges both and sends the merge', async () => {
  const a = item('A', { qty: 5, updated: T0 });
  const b = item('B', { updated: T0 });
  const page = await newPage(browser, { host: { write: true } });
  await openAssembled(page, recordOf([a, b]));
  await page.waitForSelector('#rows tr');
  // Meanwhile the other computer took one A out and added C.
  const theirs = [{ ...a, qty: 4, updated: T9 }, b, item('C', { updated: T9 })];
  await page.evaluate((disk) => { window.__hostPlan.write = 'changed'; window.__hostPlan.disk = disk; }, JSON.stringify(recordOf(theirs)));

  await addItem(page, 'Mine');
  await page.waitForFunction(() => window.__hostLog.filter((c) => c.op === 'write_data').length >= 2);
  await page.waitForFunction(() => document.querySelector('#saveState').dataset.state === 'saved');
  assert.equal(await page.evaluate(() => window.__hostPlan.taken), true);
  const sent = await writes(page);
  const merged = itemsOf(sent[sent.length - 1]);
  assert.deepEqual(merged.map((i) => [i.name, i.qty]), [['A', 4], ['B', 1], ['Mine', 1], ['C', 1]]);
  assert.match(await page.textContent('#toasts'), /2 items changed on another computer/);
  assert.equal(await page.locator('#rows tr:has-text("C")').count(), 1);
  assert.deepEqual(page.errors, []);
});

test('the same field changed on both: the later value stands and the other can be taken', async () => {
  const b = item('B', { note: 'base', updated: T0 });
  const page = await newPage(browser, { host: { write: true } });
  await openAssembled(page, recordOf([b]));
  await page.waitForSelector('#rows tr');
  await page.evaluate((disk) => { window.__hostPlan.write = 'changed'; window.__hostPlan.disk = disk; },
    JSON.stringify(recordOf([{ ...b, note: 'theirs', updated: T9 }])));
  // This computer's change of the same field, made through the page's own state.
  await page.click('#rows tr:has-text("B") [data-act="edit"]');
  await page.fill('#iNote', 'mine');
  await page.click('#btnItemSave');
  await page.waitForSelector('[data-notice="merge-conflicts"]');
  const notice = await page.textContent('[data-notice="merge-conflicts"]');
  assert.match(notice, /note: “theirs”/);
  await page.click('[data-notice="merge-conflicts"] li button');
  await page.waitForFunction(() => !document.querySelector('[data-notice="merge-conflicts"]'));
  await page.waitForFunction(() => {
    const w = window.__hostLog.filter((c) => c.op === 'write_data');
    return JSON.parse(JSON.parse(w[w.length - 1].args[0]).ls['korvena-zaiko-v1'])[0].note === 'mine';
  });
  assert.deepEqual(page.errors, []);
});

// The records as the other computer stores them: the same, in another order of entries, items
// and fields (written out again where the page calls it).
function otherForm(text) {
  const reversed = (value) => Object.fromEntries(Object.entries(value).reverse());
  const ls = reversed(JSON.parse(text).ls);
  ls['korvena-zaiko-v1'] = JSON.stringify(JSON.parse(ls['korvena-zaiko-v1']).reverse().map(reversed));
  return JSON.stringify({ ls });
}

test('the same records saved in the other computer\'s form are taken in without a save or a word', async () => {
  const page = await newPage(browser, { host: { write: true } });
  await openAssembled(page, recordOf([item('A', { qty: 5, updated: T0 }), item('B', { updated: T0 })]));
  await page.waitForSelector('#rows tr');
  await addItem(page, 'Mine');
  await page.waitForFunction(() => document.querySelector('#saveState').dataset.state === 'saved');
  const sent = (await writes(page)).length;
  // Found while looking: the other computer took in our save and saved it in its own form.
  const taken = await page.evaluate(async (text) => {
    const event = new CustomEvent('zephrel-records-changed', { cancelable: true, detail: { text, watch: true } });
    const result = !window.dispatchEvent(event);
    await window.zephrelBridge.flush();
    return result;
  }, otherForm(JSON.stringify((await writes(page))[sent - 1])));
  assert.equal(taken, true);
  // Saved back, it would be the other computer's change to take in, and so on every few seconds.
  assert.equal((await writes(page)).length, sent);
  assert.doesNotMatch(await page.textContent('#toasts'), /another computer/);
  assert.deepEqual(page.errors, []);
});

test('a save refused over records that hold it already is not saved again', async () => {
  const page = await newPage(browser, { host: { write: true } });
  await openAssembled(page, recordOf([item('A', { note: 'base', updated: T0 })]));
  await page.waitForSelector('#rows tr');
  // The other computer saved the same records first (our change, in its form).
  await page.evaluate(() => {
    window.__hostPlan.write = 'changed';
    window.__hostPlan.disk = (text) => {
      const reversed = (value) => Object.fromEntries(Object.entries(value).reverse());
      const ls = reversed(JSON.parse(text).ls);
      ls['korvena-zaiko-v1'] = JSON.stringify(JSON.parse(ls['korvena-zaiko-v1']).reverse().map(reversed));
      return JSON.stringify({ ls });
    };
  });
  await page.click('#rows tr:has-text("A") [data-act="edit"]');
  await page.fill('#iNote', 'both');
  await page.click('#btnItemSave');
  await page.waitForFunction(() => document.querySelector('#saveState').dataset.state === 'saved');
  assert.equal(await page.evaluate(() => window.__hostPlan.taken), true);
  assert.equal((await writes(page)).length, 1);
  assert.deepEqual(page.errors, []);
});

// A sync engine's conflict copy beside data.json, handed over by the host as it does.
const offerCopy = (page, record, copy) => page.evaluate(({ text, name }) => !window.dispatchEvent(new CustomEvent(
  'zephrel-records-changed', { cancelable: true, detail: { text, watch: true, copy: name } })), { text: JSON.stringify(record), name: copy });
const COPY = "data (till's conflicted copy 2026-12-16).json";

test('a conflict copy\'s items are merged in: nothing it lacks is deleted, nothing is summed', async () => {
  const a = item('A', { qty: 5, note: 'now', updated: T9 });
  const b = item('B', { qty: 2, updated: T0 });
  const d = item('D', { updated: T0 });
  const page = await newPage(browser, { host: { write: true } });
  await openAssembled(page, recordOf([a, b, d]));
  await page.waitForSelector('#rows tr');
  // The copy: an older A, B changed there later, C added there, D not there (made before it).
  const copy = recordOf([{ ...a, qty: 3, note: 'old', updated: T0 }, { ...b, qty: 7, updated: '2030-01-01T00:00:00.000Z' }, item('C', { updated: T0 })]);

  // While the user edits a field it is left for the host's next look.
  await page.click('#btnAdd');
  assert.equal(await offerCopy(page, copy, COPY), false);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog[open]'));

  const before = (await writes(page)).length;
  assert.equal(await offerCopy(page, copy, COPY), true);
  await page.waitForFunction((n) => window.__hostLog.filter((c) => c.op === 'write_data').length > n, before);
  const sent = await writes(page);
  const merged = itemsOf(sent[sent.length - 1]);
  assert.deepEqual(merged.map((i) => [i.name, i.qty, i.note]), [['A', 5, 'now'], ['B', 7, ''], ['D', 1, ''], ['C', 1, '']]);
  const notice = await page.textContent(`[data-notice="conflict-copy:${COPY}"]`);
  assert.match(notice, /“data \(till's conflicted copy 2026-12-16\)\.json” held 2 items/);
  // Where the two differ, the other value is offered to the user.
  assert.match(await page.textContent('[data-notice="merge-conflicts"]'), /A · note: “now”/);

  assert.deepEqual(page.errors, []);
});

test('a conflict copy that is no record document is named in a notice', async () => {
  const page = await newPage(browser, { host: { write: true } });
  await openAssembled(page, recordOf([item('A')]));
  await page.waitForSelector('#rows tr');
  const name = 'data.sync-conflict-20261216-184500-ABCD3FG.json';
  const shown = await page.evaluate((n) => !window.dispatchEvent(new CustomEvent('zephrel-conflict-copy-unreadable', { cancelable: true, detail: { name: n } })), name);
  assert.equal(shown, true);
  assert.match(await page.textContent(`[data-notice="conflict-copy-unreadable:${name}"]`), /data\.sync-conflict-20261216-184500-ABCD3FG\.json” beside data\.json/);
  assert.equal((await writes(page)).length, 0);
  assert.deepEqual(page.errors, []);
});

test('leaving beside a save in flight, the page takes no other computer\'s records: its last save was made without them', async () => {
  const a = item('A', { qty: 5, updated: T0 });
  const page = await newPage(browser, { host: { write: 'hold' } });
  await openAssembled(page, recordOf([a]));
  await page.waitForSelector('#rows tr');
  await addItem(page, 'First');
  await page.waitForFunction(() => window.__hostLog.filter((c) => c.op === 'write_data').length === 1);
  // A change while that save is on its way, then the window closes: the change goes out at once,
  // beside the first save.
  await addItem(page, 'Second');
  await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
  assert.equal((await writes(page)).length, 2);
  // The host refuses the first save over the other computer's records. Were they taken, the host
  // would count them as this page's and store the second save, which lacks them, over them.
  const theirs = recordOf([{ ...a, qty: 4, updated: T9 }, item('C', { updated: T9 })]);
  const taken = await page.evaluate((text) => !window.dispatchEvent(new CustomEvent(
    'zephrel-records-changed', { cancelable: true, detail: { text } })), JSON.stringify(theirs));
  assert.equal(taken, false);
  assert.deepEqual(page.errors, []);
});
