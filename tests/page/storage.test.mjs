// Where the page keeps its state, and what happens when that fails: a local storage that refuses
// writes (its quota), a seed the page cannot start from, and the host's notice of a data file it
// could not read. In every case the user is told, and the host is never sent less than was loaded.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, newPage, openAssembled, item, ITEMS_KEY, SETTINGS_KEY, pageUrl } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const UNREADABLE_KEY = 'korvena-zaiko-v1-unreadable';
const SETTINGS = { lang: 'en', currency: 'JPY', sortKey: 'name', sortDir: 'asc' };

// A ledger of n items as a shop keeps it: Japanese and English names, some that look like markup.
function ledger(n) {
  const names = ['六角ボルト M6', 'Packing tape <b>50 mm</b>', '段ボール箱（大）', '<img src=x onerror=alert(1)>', 'Label roll "A4"'];
  const places = ['倉庫 A', 'Shelf 3', '', '事務所'];
  return Array.from({ length: n }, (_, i) => item(`${names[i % names.length]} #${i}`, {
    id: `q${i}`,
    qty: i % 17,
    cost: (i % 50) * 10,
    category: i % 3 ? '消耗品' : 'Tools & <parts>',
    location: places[i % places.length],
    note: i % 7 ? '' : `入荷 ${i} 件\nsecond line`,
    created: '2025-03-01T09:00:00.000Z',
    updated: `2025-03-01T09:${String(i % 60).padStart(2, '0')}:00.000Z`,
  }));
}

function seedOf(items, settings = SETTINGS) {
  return { ls: { [ITEMS_KEY]: JSON.stringify(items), [SETTINGS_KEY]: JSON.stringify(settings) } };
}

async function openHost(browserOptions, seed, assembleOptions) {
  const page = await newPage(browser, { host: {}, ...browserOptions });
  await openAssembled(page, seed, assembleOptions);
  return page;
}

const writes = (page) => page.evaluate(() => window.__hostLog.filter((c) => c.op === 'write_data').map((c) => JSON.parse(c.args[0])));
const itemsIn = (doc) => JSON.parse(doc.ls[ITEMS_KEY]);

async function addItem(page, name, note = '') {
  await page.click('#btnAdd');
  await page.fill('#iName', name);
  if (note) await page.fill('#iNote', note);
  await page.click('#btnItemSave');
}

test('in the host a ledger too large for local storage is loaded, shown and saved whole', async () => {
  const seeded = ledger(3000);
  const stale = { [ITEMS_KEY]: JSON.stringify([item('Stale copy')]), 'korvena-zaiko-old': 'x' };
  const page = await openHost({ storage: stale, quota: 100000 }, seedOf(seeded));
  assert.equal(await page.textContent('#sCount'), '3,000');

  // The copy in local storage is refused; none that disagrees with the record file is left behind.
  const ls = await page.evaluate(() => ({ ...localStorage }));
  assert.equal(ls[ITEMS_KEY], undefined);
  assert.equal(ls['korvena-zaiko-old'], undefined);
  assert.equal(ls[SETTINGS_KEY], JSON.stringify(SETTINGS));

  // The user is told, calmly: the record file holds everything.
  const note = page.locator('[data-notice="storage"]');
  assert.equal(await note.getAttribute('role'), 'status');
  assert.match(await note.textContent(), /kept in the data file/);
  assert.deepEqual(await writes(page), [], 'starting is no change');

  await addItem(page, 'After the refusal');
  await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'write_data'));
  await page.click('#btnLang');
  await page.waitForFunction(() => window.__hostLog.filter((c) => c.op === 'write_data').length >= 2);
  const sent = await writes(page);
  for (const doc of sent) {
    assert.equal(typeof doc.ls[ITEMS_KEY], 'string', 'every save holds the items');
    const items = itemsIn(doc);
    assert.equal(items.length, 3001, 'every save holds the whole ledger');
    assert.deepEqual(items.slice(0, 3000), seeded);
    assert.equal(items[3000].name, 'After the refusal');
  }
  assert.equal(JSON.parse(sent[sent.length - 1].ls[SETTINGS_KEY]).lang, 'ja');

  // One note, in the page's language, not one per change; put away, it stays away.
  assert.equal(await page.locator('[data-notice]').count(), 1);
  assert.match(await note.textContent(), /データファイルに保存されています/);
  assert.equal(await page.locator('.toast.error').count(), 0);
  await note.locator('[data-dismiss]').click();
  await page.click('#rows tr:first-child [data-act="more"]');
  await page.waitForFunction(() => window.__hostLog.filter((c) => c.op === 'write_data').length >= 3);
  assert.equal(await page.locator('[data-notice]').count(), 0);

  // A backup copy made in the page holds the whole ledger too.
  await page.click('#btnData');
  await page.click('[data-action="export-json"]');
  await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'save_file'));
  const b64 = await page.evaluate(() => window.__hostLog.find((c) => c.op === 'save_file').args[1]);
  assert.equal(JSON.parse(JSON.parse(Buffer.from(b64, 'base64').toString('utf8')).ls[ITEMS_KEY]).length, 3001);
  assert.deepEqual(page.errors, []);
});

test('in a browser a change that cannot be stored stays in the tab, with a lasting warning and a backup export', async () => {
  const stored = ledger(10);
  const storage = { [ITEMS_KEY]: JSON.stringify(stored), [SETTINGS_KEY]: JSON.stringify(SETTINGS) };
  const used = Object.entries(storage).reduce((n, [k, v]) => n + k.length + v.length, 0);
  const page = await newPage(browser, { storage, quota: used + 600 });
  await page.goto(pageUrl());
  assert.equal(await page.locator('[data-notice]').count(), 0);

  await addItem(page, 'Too much to store', '長いメモ '.repeat(200));
  assert.equal(await page.textContent('#sCount'), '11', 'the change is made in the page');
  const warning = page.locator('[data-notice="storage"]');
  assert.equal(await warning.getAttribute('role'), 'alert');
  assert.match(await warning.textContent(), /not stored.*quota has been exceeded.*lost when it is closed/s);
  assert.equal(await warning.locator('[data-dismiss]').count(), 0, 'it cannot be put away while it holds');
  assert.equal(await page.getAttribute('#saveState', 'data-state'), 'failed', 'the header does not claim it is stored');
  assert.deepEqual(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), ITEMS_KEY)), stored,
    'local storage keeps the last list it took');

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    warning.getByRole('button', { name: 'Export a backup' }).click(),
  ]);
  const backup = JSON.parse(readFileSync(await download.path(), 'utf8'));
  assert.deepEqual(JSON.parse(backup.ls[ITEMS_KEY]).map((i) => i.name), [...stored.map((i) => i.name), 'Too much to store']);

  // In Japanese too; and once the list fits again the warning goes.
  await page.click('#btnLang');
  assert.equal(await warning.getByRole('button').textContent(), 'バックアップを書き出す');
  assert.match(await warning.textContent(), /保存されていません/);
  await page.click('#rows tr:has-text("Too much to store") [data-act="delete"]');
  await page.waitForSelector('[data-notice="storage"]', { state: 'detached' });
  assert.equal(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), ITEMS_KEY)).length, 10);
  assert.equal(await page.getAttribute('#saveState', 'data-state'), 'saved');
  assert.deepEqual(page.errors, []);
});

test('a seed the page cannot start from is told, and nothing is saved until the user goes on', async () => {
  const cases = [
    ['items text cut off', { seed: { ls: { [ITEMS_KEY]: '[{"id":"a","name":"Cut off' } } }, '[{"id":"a","name":"Cut off'],
    ['items that are not a list', { seed: { ls: { [ITEMS_KEY]: '{"name":"one"}' } } }, '{"name":"one"}'],
    ['entries that are not an object', { seed: { ls: ['x'] } }, undefined],
    ['an error while taking the seed', { seedText: '{ls: {get "korvena-zaiko-v1"() { throw new Error("seed broke"); }}}' }, undefined],
  ];
  for (const [label, { seed = null, seedText }, keptAside] of cases) {
    const page = await openHost({}, seed, { seedText });
    const notice = page.locator('[data-notice="start"]');
    assert.equal(await notice.getAttribute('role'), 'alert', label);
    assert.match(await notice.textContent(), /could not be opened.*nothing is saved until you choose/s, label);
    assert.equal(await page.getAttribute('#saveState', 'data-state'), 'held', label);

    // Changes meanwhile, and leaving the page, send nothing: the record file stays as it was.
    await addItem(page, 'Typed meanwhile');
    await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    await page.waitForTimeout(300);
    assert.deepEqual(await writes(page), [], label);

    await notice.getByRole('button', { name: 'Go on with this list' }).click();
    await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'write_data'));
    const [doc] = await writes(page);
    assert.deepEqual(itemsIn(doc).map((i) => i.name), ['Typed meanwhile'], label);
    assert.equal(doc.ls[UNREADABLE_KEY], keptAside, `${label}: what could not be read is kept aside`);
    assert.equal(await notice.count(), 0, label);
    await page.waitForFunction(() => document.querySelector('#saveState').dataset.state === 'saved');
    assert.deepEqual(page.errors, [], label);
  }
});

test('from a failed start the user can restore a backup, with nothing saved first', async () => {
  const page = await openHost({ host: { pick: '' } }, { ls: { [ITEMS_KEY]: 'not json' } });
  await addItem(page, 'Typed meanwhile');
  await page.locator('[data-notice="start"]').getByRole('button', { name: 'Restore a backup…' }).click();
  await page.click('#btnRestoreGo');
  await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'pick_backup'));
  // Cancelled: still held, still nothing sent.
  await page.waitForTimeout(300);
  assert.deepEqual(await writes(page), []);
  assert.equal(await page.locator('[data-notice="start"]').count(), 1);
});

// The record text as the page writes it, settings first, and its bytes in Base64 as the host hands
// them over.
function recordText(items, settings = SETTINGS) {
  return JSON.stringify({ ls: { [SETTINGS_KEY]: JSON.stringify(settings), [ITEMS_KEY]: JSON.stringify(items) } });
}
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

// Every change of the header's save state, from the page's first script on.
async function watchSaveState(page) {
  await page.addInitScript(() => {
    window.__saveStates = [];
    document.addEventListener('DOMContentLoaded', () => {
      const el = document.querySelector('#saveState');
      const note = () => window.__saveStates.push(`${el.dataset.state || ''}:${el.textContent}`);
      note();
      new MutationObserver(note).observe(el, { attributes: true, childList: true, characterData: true, subtree: true });
    });
  });
}

const KEPT = 'C:\\Users\\mika\\AppData\\Roaming\\Zephrel\\backups\\unreadable_data_20261216_070000.json';

test('a data file that could not be read comes back with every item through the notice, and nothing is written before the pick', async () => {
  const items = ledger(40);
  const whole = recordText(items);
  const older = { name: 'Zephrel_data_2026-12-15.json', date: '2026-12-15', data: b64(Buffer.from(recordText(items.slice(0, 38)))) };
  const newest = { name: 'Zephrel_data_2026-12-16.json', date: '2026-12-16', data: b64(Buffer.from(whole)) };
  const cutInItems = whole.slice(0, whole.indexOf('#30') + 2);
  const crlf = JSON.stringify(JSON.parse(whole), null, 1).replace(/\n/g, '\r\n');
  const cases = [
    // label, kept bytes, reason, newest backup, what the notice says, the button to pick, items kept
    ['a byte-order mark', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(whole)]), 'begins with a byte-order mark (U+FEFF)', older,
      /begins with a byte-order mark.*40 items recovered/s, 'Use the recovered items', 40],
    ['cut short after the items', Buffer.from(whole.slice(0, -2)), 'unexpected end of the text inside an object', older,
      /ends too early.*40 items recovered/s, 'Use the recovered items', 40],
    ['cut short among the items', Buffer.from(cutInItems), 'unterminated string', newest,
      /ends too early.*30 items recovered.*items after the cut are not in it/s, 'Restore the backup of 2026-12-16 (40 items)', 40],
    ['CR LF and an end-of-file mark', Buffer.concat([Buffer.from(crlf), Buffer.from('\r\n\x1a')]), 'unexpected text after the value', older,
      /more text follows the end of the records.*40 items recovered/s, 'Use the recovered items', 40],
  ];
  for (const [label, bytes, reason, backup, says, pick, count] of cases) {
    const page = await newPage(browser, { host: {} });
    await watchSaveState(page);
    await openAssembled(page, null, { unreadable: { kept: KEPT, reason, data: b64(bytes), backup } });
    const notice = page.locator('[data-notice="unreadable"]');
    assert.match(await notice.textContent(), says, label);
    // In this order: the kept copy (when it gives items back), the newest backup, an empty start.
    const labels = await notice.locator('.notice-actions button').allTextContents();
    assert.deepEqual(labels, ['Use the recovered items', `Restore the backup of ${backup.date} (${backup === older ? 38 : 40} items)`, 'Start empty',
    ], label);
    await page.waitForTimeout(300);
    assert.deepEqual(await writes(page), [], `${label}: nothing written before the pick`);

    await notice.getByRole('button', { name: pick }).click();
    await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'write_data'));
    const [doc] = await writes(page);
    assert.deepEqual(itemsIn(doc).map((i) => [i.id, i.name, i.qty, i.cost]), items.slice(0, count).map((i) => [i.id, i.name, i.qty, i.cost]), label);
    assert.deepEqual(JSON.parse(doc.ls[SETTINGS_KEY]).currency, 'JPY', `${label}: the record's settings came back too`);
    assert.equal(await page.textContent('#sCount'), String(count), label);
    assert.equal(await notice.count(), 0, label);
    await page.waitForFunction(() => document.querySelector('#saveState').dataset.state === 'saved');
    const states = await page.evaluate(() => window.__saveStates);
    const firstSaved = states.findIndex((x) => x.startsWith('saved'));
    assert.ok(firstSaved > 0 && states.slice(0, firstSaved).every((x) => !/All changes saved/.test(x)), `${label}: "all saved" only after the pick: ${states}`);
    assert.ok(states.slice(0, firstSaved).some((x) => x.startsWith('held')), `${label}: held until the pick`);
    assert.deepEqual(page.errors, [], label);
  }
});

test('the unreadable file\'s notice: the reason in the page\'s language, the reader\'s words under Details, the path as text', async () => {
  const kept = 'C:\\Users\\<b>mika</b>&amp;\\AppData\\Roaming\\Zephrel\\backups\\unreadable_data_20261216_070000.json';
  const reason = 'begins with a byte-order mark <i>EF BB BF</i>';
  const data = b64(Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(recordText(ledger(3)))]));
  const cases = [
    ['en-US', /could not be read: it begins with a byte-order mark\..*kept unchanged as C:\\Users\\<b>mika<\/b>&amp;.*nothing is written until you do.*3 items recovered/s, 'Details', 'Start empty', 'Go on with the list shown here'],
    ['ja-JP', /読み込めませんでした：先頭にバイト順マーク.*変更せずに次の名前で保管しました：C:\\Users\\<b>mika<\/b>&amp;.*選ぶまで何も書き込みません.*3 件を復旧できます/s, '詳細', '空の台帳で始める', 'ここに表示されている一覧で続ける'],
  ];
  for (const [locale, text, details, empty, goOn] of cases) {
    const cached = { [ITEMS_KEY]: JSON.stringify([item('Cached here')]) };
    const page = await openHost({ locale, storage: cached }, null, { unreadable: { kept, reason, data, backup: null } });
    const notice = page.locator('[data-notice="unreadable"]');
    assert.match(await notice.textContent(), text, locale);
    assert.equal(await notice.locator('.path').textContent(), kept, locale);
    assert.equal(await notice.locator('summary').textContent(), details, locale);
    assert.equal(await notice.locator('details code').textContent(), reason, locale);
    assert.equal(await notice.locator('b, i').count(), 0, `${locale}: markup stays text`);
    assert.equal(await page.getAttribute('#saveState', 'data-state'), 'held', locale);

    // The window's own copy is shown meanwhile; changes to it are held like everything else.
    assert.equal(await page.textContent('#sCount'), '1');
    await addItem(page, 'Added beside the notice');
    await page.waitForTimeout(300);
    assert.deepEqual(await writes(page), [], locale);
    const labels = await notice.locator('.notice-actions button').allTextContents();
    assert.deepEqual(labels.slice(1), [empty, goOn], `${locale}: nothing to recover from the backups; the list shown here comes last`);

    await notice.getByRole('button', { name: empty }).click();
    await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'write_data'));
    assert.deepEqual(itemsIn((await writes(page))[0]), [], `${locale}: started empty`);
    assert.deepEqual(page.errors, [], locale);
  }
});

test('a data file too large to hand over: the backup and an empty start are offered', async () => {
  const items = ledger(5);
  const backup = { name: 'Zephrel_data_2026-12-14.json', date: '2026-12-14', data: b64(Buffer.from(recordText(items))) };
  const page = await openHost({}, null, { unreadable: { kept: KEPT, reason: "larger than the reader's limit of 256 MiB", backup } });
  const notice = page.locator('[data-notice="unreadable"]');
  assert.match(await notice.textContent(), /larger than 256 MiB.*Nothing could be recovered from the kept copy/s);
  assert.deepEqual(await notice.locator('.notice-actions button').allTextContents(), ['Restore the backup of 2026-12-14 (5 items)', 'Start empty']);
  await notice.getByRole('button', { name: 'Restore the backup of 2026-12-14 (5 items)' }).click();
  await page.waitForFunction(() => window.__hostLog.some((c) => c.op === 'write_data'));
  assert.deepEqual(itemsIn((await writes(page))[0]).map((i) => i.id), items.map((i) => i.id));
  assert.deepEqual(page.errors, []);
});
