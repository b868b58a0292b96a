// The page assembled as the host assembles it (seed, version and bridge.js in the start-up script)
// with a stand-in for the host's command object: seeding, saving, exports, the info block, restore.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  launch, newPage, openAssembled, storedItems, item, SELFTEST_WRITE, ITEMS_KEY, SETTINGS_KEY, BRIDGE_PATH,
  APP_VERSION,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

function seedOf(items, settings) {
  const ls = { [ITEMS_KEY]: JSON.stringify(items) };
  if (settings) ls[SETTINGS_KEY] = JSON.stringify(settings);
  return { ls };
}

// plan: how the stand-in host answers (see harness.mjs); storage: local storage before the start.
async function openHost({ seed = null, plan = {}, storage, locale } = {}) {
  const page = await newPage(browser, { host: plan, storage, locale });
  await openAssembled(page, seed);
  return page;
}

function hostLog(page, op) {
  return page.evaluate((name) => window.__hostLog.filter((c) => !name || c.op === name), op);
}

async function waitForCalls(page, op, n) {
  await page.waitForFunction(([name, count]) => window.__hostLog.filter((c) => c.op === name).length >= count, [op, n]);
  return hostLog(page, op);
}

const sent = (call) => JSON.parse(call.args[0]);

async function addItem(page, name) {
  await page.click('#btnAdd');
  await page.fill('#iName', name);
  await page.click('#btnItemSave');
}

test('bridge.js holds nothing that could end or confuse the script element it is put in', () => {
  const text = readFileSync(BRIDGE_PATH, 'utf8');
  assert.doesNotMatch(text, /<\/script/i);
  assert.doesNotMatch(text, /<script|<!--/i);
});

test('the self-test write run: a native page adds the item, shows the info block and no download link', async () => {
  const page = await openHost();
  const res = await page.evaluate(SELFTEST_WRITE);
  assert.deepEqual(res, { native: true, seeded: false, count: '1', infoBlock: true, dlGone: true });
  const writes = await hostLog(page, 'write_data');
  // The host closes the window as soon as it has read the result: the save must be out by then.
  assert.ok(writes.length >= 1, 'the add reached write_data within the self-test\'s wait');
  const doc = sent(writes[writes.length - 1]);
  assert.deepEqual(Object.keys(doc), ['ls']);
  const saved = JSON.parse(doc.ls[ITEMS_KEY]);
  assert.deepEqual(saved.map((i) => [i.name, i.cost]), [['Exe test item', 100]]);
  assert.deepEqual(doc.ls, await page.evaluate(() => ({ ...localStorage })), 'every key of the page, as stored');
  assert.equal(await page.$('#dlMain'), null);
  assert.equal(await page.$('a[download]'), null);
  assert.deepEqual(page.errors, []);
});

test('the seed lands in local storage before the page reads it, and stays in place', async () => {
  const seed = seedOf([item('Seeded one'), item('種子 </script> two')], { lang: 'ja', currency: 'JPY', sortKey: 'name', sortDir: 'asc' });
  seed.ls['korvena-zaiko-extra'] = { not: 'text' };
  const stale = { [ITEMS_KEY]: JSON.stringify([item('Stale')]), 'korvena-zaiko-old': 'x', 'other-app': 'kept' };
  const page = await openHost({ seed, storage: stale });
  // What the self-test's read run looks at, 800 ms after the start.
  await page.waitForTimeout(800);
  const res = await page.evaluate(() => ({
    native: !!window.__NATIVE,
    seeded: !!window.__SEED,
    count: document.querySelector('#sCount').textContent,
    names: JSON.parse(localStorage.getItem('korvena-zaiko-v1') || '[]').map((i) => i.name),
  }));
  assert.deepEqual(res, { native: true, seeded: true, count: '2', names: ['Seeded one', '種子 </script> two'] });
  const ls = await page.evaluate(() => ({ ...localStorage }));
  assert.equal(ls['korvena-zaiko-old'], undefined, 'a page key the seed lacks is removed');
  assert.equal(ls['other-app'], 'kept', 'keys of others are left alone');
  assert.equal(ls['korvena-zaiko-extra'], '{"not":"text"}');
  assert.equal(await page.getAttribute('html', 'lang'), 'ja', 'settings come from the seed too');
  assert.equal(await page.$$eval('#rows .name-btn', (els) => els.length), 2);
  assert.deepEqual(await hostLog(page, 'write_data'), [], 'starting is no change');
});

test('a start writes into local storage only the copies that differ from the seed', async () => {
  const seed = seedOf([item('Kept one'), item('Kept two')], { lang: 'en', currency: 'JPY', sortKey: 'name', sortDir: 'asc' });
  const cases = [
    ['the same text', seed.ls[ITEMS_KEY], []],
    ['an older text', JSON.stringify([item('Older')]), [ITEMS_KEY]],
    ['no copy', undefined, [ITEMS_KEY]],
  ];
  for (const [label, copy, written] of cases) {
    const storage = { [SETTINGS_KEY]: seed.ls[SETTINGS_KEY] };
    if (copy !== undefined) storage[ITEMS_KEY] = copy;
    const page = await newPage(browser, { host: {}, storage });
    await page.addInitScript(() => {
      window.__written = [];
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function countedSetItem(key, value) {
        window.__written.push(key);
        return setItem.call(this, key, value);
      };
    });
    await openAssembled(page, seed);
    assert.deepEqual(await page.evaluate(() => window.__written), written, label);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), ITEMS_KEY), seed.ls[ITEMS_KEY], label);
    assert.equal(await page.textContent('#sCount'), '2', label);
    await page.context().close();
  }
});

test('with no seed the page keeps what local storage holds', async () => {
  const page = await openHost({ seed: null, storage: { [ITEMS_KEY]: JSON.stringify([item('Local')]) } });
  assert.equal(await page.textContent('#sCount'), '1');
  assert.equal(await page.evaluate(() => window.__SEED), null);
});

test('saves: one call in flight, the newest whole state after it; every kind of change is sent', async () => {
  const page = await openHost({ seed: seedOf([item('A'), item('B')]), plan: { write: 'hold' } });
  await addItem(page, 'C');
  await waitForCalls(page, 'write_data', 1);
  await addItem(page, 'D');
  await page.click('#rows tr:has-text("A") [data-act="delete"]');
  await page.waitForTimeout(200);
  assert.equal((await hostLog(page, 'write_data')).length, 1, 'no second call while one is in flight');
  await page.evaluate(() => { window.__hostPlan.write = true; window.__release(); });
  const writes = await waitForCalls(page, 'write_data', 2);
  await page.waitForTimeout(200);
  assert.equal((await hostLog(page, 'write_data')).length, 2, 'the waiting changes went out as one');
  assert.deepEqual(JSON.parse(sent(writes[1]).ls[ITEMS_KEY]).map((i) => i.name), ['B', 'C', 'D']);
  assert.equal(await page.getAttribute('#saveState', 'data-state'), 'saved');

  // The language and the sort go out with the next change of the items (an undo here), not alone.
  const count = async () => (await hostLog(page, 'write_data')).length;
  const before = await count();
  await page.click('#btnLang');
  await page.click('th[data-sort="qty"] button');
  await page.waitForTimeout(500);
  assert.equal(await count(), before, 'view settings alone write nothing');
  await page.click('.toast button.btn:not(.icon-only)').catch(() => page.keyboard.press('Control+z'));
  await waitForCalls(page, 'write_data', before + 1);
  const last = sent((await hostLog(page, 'write_data')).pop());
  assert.equal(last.ls[ITEMS_KEY], await page.evaluate((k) => localStorage.getItem(k), ITEMS_KEY));
  assert.deepEqual(JSON.parse(last.ls[SETTINGS_KEY]), { ...JSON.parse(last.ls[SETTINGS_KEY]), lang: 'ja', sortKey: 'qty', sortDir: 'desc' });
  assert.deepEqual(page.errors, []);
});

test('what write_data receives is the text JSON.stringify makes of the whole state, after each kind of edit', async () => {
  // The items' text is joined from runs encoded at earlier saves: each save must still be the plain
  // JSON.stringify form, byte for byte, of the document and of the items inside it.
  const odd = 'Quote " back\\slash \u2028 ☃ 😀 </script>';
  const page = await openHost({ seed: seedOf(Array.from({ length: 3000 }, (_, i) => item(`Part ${i}`, { note: i % 7 ? '' : odd })), { lang: 'en' }) });
  const row = (name) => `#rows tr:has(.name-btn:text-is("${name}"))`;
  const edits = [
    ['a + on a row', async () => page.click(`${row('Part 1')} [data-act="more"]`), (items) => items[1].qty === 2],
    ['a − on a row', async () => page.click(`${row('Part 2')} [data-act="less"]`), (items) => items[2].qty === 0],
    ['an item added', async () => addItem(page, `Added ${odd}`), (items) => items.at(-1).name === `Added ${odd}` && items.length === 3001],
    ['an item renamed', async () => {
      await page.click(`${row('Part 3')} .name-btn`);
      await page.fill('#iName', `Renamed ${odd}`);
      await page.click('#btnItemSave');
    }, (items) => items[3].name === `Renamed ${odd}`],
    ['an item deleted', async () => page.click(`${row('Part 0')} [data-act="delete"]`), (items) => items[0].name === 'Part 1' && items.length === 3000],
    ['the delete undone', async () => page.keyboard.press('Control+z'), (items) => items[0].name === 'Part 0' && items.length === 3001],
  ];
  for (const [label, edit, check] of edits) {
    const before = (await hostLog(page, 'write_data')).length;
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForSelector(row('Part 4'));
    await edit();
    const text = (await waitForCalls(page, 'write_data', before + 1)).at(-1).args[0];
    const doc = JSON.parse(text);
    assert.equal(text, JSON.stringify(doc), `${label}: the document`);
    const items = JSON.parse(doc.ls[ITEMS_KEY]);
    assert.equal(doc.ls[ITEMS_KEY], JSON.stringify(items), `${label}: the items' text`);
    assert.ok(check(items), `${label}: the change is in it`);
  }
  assert.deepEqual(page.errors, []);
});

test('a view setting alone is written after a quiet pause or on leaving, never lost and never at once', async () => {
  for (const how of ['pause', 'leave']) {
    const page = await newPage(browser, { host: {} });
    await page.clock.install();
    await openAssembled(page, seedOf([item('A'), item('B')], { lang: 'en', sortKey: 'added', sortDir: 'asc' }));
    await page.selectOption('#sortSel', 'name:desc');
    await page.clock.runFor(5000);
    await page.selectOption('#sortSel', 'qty:desc');
    await page.clock.runFor(10000);
    assert.deepEqual(await hostLog(page, 'write_data'), [], `${how}: nothing within 15 s of the last change`);
    if (how === 'pause') await page.clock.runFor(6000);
    else await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    const writes = await waitForCalls(page, 'write_data', 1);
    assert.equal(writes.length, 1, how);
    const doc = sent(writes[0]);
    assert.deepEqual([JSON.parse(doc.ls[SETTINGS_KEY]).sortKey, JSON.parse(doc.ls[SETTINGS_KEY]).sortDir], ['qty', 'desc'], how);
    assert.deepEqual(JSON.parse(doc.ls[ITEMS_KEY]).map((i) => i.name), ['A', 'B'], `${how}: with the items as they are`);
    assert.deepEqual(page.errors, [], how);
  }
});

test('a large ledger goes out once the user pauses: a click right after a change comes first; leaving sends it at once', async () => {
  // Handing the host a large record holds the page for a moment: not while the user is at work.
  const many = Array.from({ length: 6000 }, (_, i) => item(`Part ${i}`));
  for (const how of ['pause', 'leave']) {
    const page = await newPage(browser, { host: {} });
    await page.clock.install();
    await openAssembled(page, seedOf(many, { lang: 'en', sortKey: 'added', sortDir: 'asc' }));
    await page.evaluate(() => {
      window.__inputs = [];
      window.addEventListener('pointerdown', () => window.__inputs.push(Date.now()), true);
    });
    // The page's clock stands still while the user clicks twice, 300 ms apart.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.click('#rows tr[aria-rowindex="2"] [data-act="more"]');
    await page.clock.runFor(300);
    await page.click('#list thead th[data-sort="qty"] button');
    await page.clock.runFor(500);
    assert.deepEqual(await hostLog(page, 'write_data'), [], `${how}: nothing sent while the user clicks`);
    if (how === 'pause') await page.clock.runFor(200);
    else await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    const writes = await waitForCalls(page, 'write_data', 1);
    assert.equal(writes.length, 1, how);
    const [plus, sort] = await page.evaluate(() => window.__inputs);
    assert.equal(sort - plus, 300, how);
    if (how === 'pause') assert.equal(writes[0].at - sort, 600, 'sent once the user paused');
    const saved = JSON.parse(sent(writes[0]).ls[ITEMS_KEY]);
    assert.deepEqual([saved.length, saved[0].name, saved[0].qty], [6000, 'Part 0', 2], how);
    assert.deepEqual(page.errors, [], how);
  }
  // A small ledger goes out at once.
  const page = await openHost({ seed: seedOf([item('A')], { lang: 'en' }) });
  await page.click('#rows tr[aria-rowindex="2"] [data-act="more"]');
  assert.equal((await waitForCalls(page, 'write_data', 1)).length, 1);
});

test('a refused or failed save is shown to the user, and the data stays in local storage', async () => {
  for (const [write, pattern] of [[false, /did not accept/], ['reject', /disk full/]]) {
    const page = await openHost({ plan: { write } });
    await addItem(page, `Kept ${write}`);
    await page.waitForSelector('#banner:not([hidden])');
    assert.match(await page.textContent('#banner'), pattern);
    assert.equal(await page.getAttribute('#saveState', 'data-state'), 'failed');
    assert.deepEqual((await storedItems(page)).map((i) => i.name), [`Kept ${write}`]);
    // "Try again" sends the state again; once the host takes it the warning goes away.
    await page.evaluate(() => { window.__hostPlan.write = true; });
    await page.click('#bannerAction');
    await page.waitForSelector('#banner', { state: 'hidden' });
    assert.equal(await page.getAttribute('#saveState', 'data-state'), 'saved');
  }
});

test('a change not yet sent goes out when the page is left', async () => {
  const page = await openHost({ plan: { write: 'hold' } });
  await addItem(page, 'First');
  await waitForCalls(page, 'write_data', 1);
  await addItem(page, 'Second');
  // Leave the page while the first save is still in flight; the log survives in the window.
  const log = await page.evaluate(() => {
    window.dispatchEvent(new Event('beforeunload'));
    return window.__hostLog.filter((c) => c.op === 'write_data').map((c) => JSON.parse(JSON.parse(c.args[0]).ls['korvena-zaiko-v1']).map((i) => i.name));
  });
  assert.deepEqual(log, [['First'], ['First', 'Second']]);
});

test('exports go through save_file with the file in Base64, and the path or a cancel is shown', async () => {
  const seed = seedOf([item('Glue "strong"', { qty: 2, cost: 300 }), item('糊', { qty: 1, cost: 120 })], { lang: 'en', currency: 'JPY', sortKey: 'name', sortDir: 'asc' });
  const page = await openHost({ seed, plan: { save: 'C:\\Users\\mika\\Downloads\\list.csv' } });
  const run = async (action) => {
    const before = (await hostLog(page, 'save_file')).length;
    await page.click('#btnData');
    await page.click(`[data-action="${action}"]`);
    const calls = await waitForCalls(page, 'save_file', before + 1);
    const [name, b64] = calls[calls.length - 1].args;
    assert.match(b64, /^[A-Za-z0-9+/]*={0,2}$/, 'standard Base64');
    return { name, bytes: Buffer.from(b64, 'base64') };
  };
  const csv = await run('export-csv');
  assert.match(csv.name, /^zephrel-inventory-\d{4}-\d{2}-\d{2}\.csv$/);
  assert.equal(csv.bytes.toString('utf8'),
    '\uFEFFName,SKU / code,Category,Location,Qty,Unit,Unit price,Value,Reorder level,Acquired,Note,' +
    'Supplier,Supplier contact,Order quantity,Sale price,Margin\r\n' +
    '"Glue ""strong""",,,,2,,300,600,,,,,,,,\r\n' +
    '糊,,,,1,,120,120,,,,,,,,\r\n');
  await page.waitForSelector('.toast:has-text("Saved to C:\\\\Users\\\\mika\\\\Downloads\\\\list.csv")');

  const xlsx = await run('export-xlsx');
  assert.equal(xlsx.bytes.subarray(0, 4).toString('hex'), '504b0304');

  const json = await run('export-json');
  assert.deepEqual(JSON.parse(json.bytes.toString('utf8')).ls, await page.evaluate(() => ({ ...localStorage })));

  await page.evaluate(() => { window.__hostPlan.save = ''; });
  await run('export-csv');
  await page.waitForSelector('.toast:has-text("Nothing was saved")');
  await page.evaluate(() => { window.__hostPlan.save = 'reject'; });
  await run('export-csv');
  await page.waitForSelector('.toast.error:has-text("read-only target")');
  assert.equal(await page.$('a[download]'), null);
  assert.deepEqual(page.errors, []);
});

test('the info block shows the folders and version; its buttons and the links call the host', async () => {
  const page = await openHost({ plan: { folder: 'reject', url: false } });
  await page.waitForFunction((version) => document.querySelector('#infoVersion').textContent === version, APP_VERSION);
  assert.equal(await page.textContent('#infoPath'), 'C:\\Users\\mika\\AppData\\Roaming\\Zephrel');
  assert.equal(await page.textContent('#infoBackups'), 'C:\\Users\\mika\\AppData\\Roaming\\Zephrel\\backups');
  assert.equal(await page.$('#browserInfo'), null);

  await page.click('#btnOpenFolder');
  await page.waitForSelector('.toast.error:has-text("access denied")');
  assert.equal((await hostLog(page, 'open_folder')).length, 1);

  await page.click('#lnkHelp');
  await page.click('#lnkMail');
  const urls = (await waitForCalls(page, 'open_url', 2)).map((c) => c.args[0]);
  assert.deepEqual(urls, ['https://zephrel.example/help', 'mailto:support@zephrel.example']);
  assert.equal(page.url().startsWith('file:'), true, 'the window did not navigate');
  await page.waitForSelector('.toast.error:has-text("could not be opened")');
});

test('restore: pending saves go first; "bad" and a failure are told, "" says nothing, "ok" ends saving', async () => {
  const cases = [
    ['bad', async (page) => { await page.waitForSelector('#banner:not([hidden])'); assert.match(await page.textContent('#banner'), /not a Zephrel backup/); }],
    ['', async (page) => { await page.waitForTimeout(300); assert.equal(await page.isVisible('#banner'), false); assert.equal(await page.$('.toast.error'), null); }],
    ['reject', async (page) => { await page.waitForSelector('.toast.error:has-text("window is gone")', { timeout: 4000 }); }],
  ];
  for (const [pick, check] of cases) {
    const page = await openHost({ plan: { pick } });
    await addItem(page, 'Before restore');
    await page.click('#btnRestore');
    // Asked first, naming the copy kept of the ledger as it is.
    assert.match(await page.textContent('#dlgRestore[open]'), /Replace the current ledger with a backup\?.*before_restore_/s);
    assert.equal((await hostLog(page, 'pick_backup')).length, 0, 'nothing is picked before the answer');
    await page.click('#btnRestoreGo');
    await waitForCalls(page, 'pick_backup', 1);
    const ops = (await hostLog(page)).map((c) => c.op).filter((op) => op !== 'info');
    assert.deepEqual(ops.slice(-2), ['write_data', 'pick_backup'], `${JSON.stringify(pick)}: the save went before the dialog`);
    await check(page);
    assert.equal(await page.isEnabled('#btnRestore'), true);
  }

  const page = await openHost({ plan: { pick: 'ok' } });
  await addItem(page, 'Replaced soon');
  await page.click('#btnRestore');
  await page.click('#btnRestoreGo');
  await waitForCalls(page, 'pick_backup', 1);
  const writes = (await hostLog(page, 'write_data')).length;
  await addItem(page, 'After ok');
  await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
  await page.waitForTimeout(300);
  assert.equal((await hostLog(page, 'write_data')).length, writes, 'the replaced page saves nothing more');
  assert.equal(await page.$('.toast.error'), null);
});
