// The built ledger page in a plain browser (no host): what a user does with it, and the files it
// hands out as downloads.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  launch, newPage, pageUrl, storedItems, item, unzip, SELFTEST_WRITE, ITEMS_KEY, SETTINGS_KEY, PAGE_PATH,
} from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function open(options = {}) {
  const page = await newPage(browser, options);
  await page.goto(pageUrl());
  return page;
}

async function addThroughForm(page, fields) {
  await page.click('#btnAdd');
  await page.fill('#iName', fields.name);
  if (fields.qty !== undefined) await page.fill('#iQty', String(fields.qty));
  if (fields.cost !== undefined) await page.fill('#iCost', String(fields.cost));
  if (fields.category !== undefined) await page.fill('#iCat', fields.category);
  if (fields.location !== undefined) await page.fill('#iLoc', fields.location);
  if (fields.note !== undefined) await page.fill('#iNote', fields.note);
  await page.click('#btnItemSave');
}

// The list follows a search or a filter in the frame after the box's own change: wait for it.
function listFollowed(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
}

function rowNames(page) {
  return page.$$eval('#rows tr .name-btn', (els) => els.map((e) => e.textContent));
}

async function download(page, action) {
  await page.click('#btnData');
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(`[data-action="${action}"]`)]);
  return { name: dl.suggestedFilename(), bytes: readFileSync(await dl.path()) };
}

const SAMPLE = [
  item('Drill', { qty: 2, cost: 12000, category: 'Tools', location: 'Shed', acquired: '2024-05-01' }),
  item('ノート "A5"', { qty: 30, cost: 150, category: '文具', location: '棚, 2段目', note: '罫線\n横' }),
  item('Saw', { qty: 1, cost: 3500.5, category: 'Tools', location: '' }),
];

test('the page is one file with its content-security policy right after its head and no outside references', () => {
  const html = readFileSync(PAGE_PATH, 'utf8');
  assert.match(html, /^<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">/);
  assert.equal(html.split('</head>').length, 2, 'exactly one </head>');
  // Right after "</head>": the host's start-up script, put in front of it, runs before the policy
  // applies, and every script after it is ruled by the policy.
  assert.match(html, /<\/head>\n<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'sha256-[A-Za-z0-9+\/]{43}='; style-src 'unsafe-inline'; img-src data: blob:; font-src data:; connect-src 'none'; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'">\n<body>/);
  assert.doesNotMatch(html.slice(0, html.indexOf('</head>')), /<script|http-equiv/i);
  assert.doesNotMatch(html, /<(script|link|img|iframe)[^>]+(src|href)="(https?:|\/\/)/i);
  assert.doesNotMatch(html, /@import|url\((?!data:)/);
});

test('what the self-test does adds one item, and a plain browser shows the download link', async () => {
  const page = await open();
  const res = await page.evaluate(SELFTEST_WRITE);
  assert.deepEqual(res, { native: false, seeded: false, count: '1', infoBlock: false, dlGone: false });
  const stored = await storedItems(page);
  assert.deepEqual(stored.map((i) => [i.name, i.cost, i.qty]), [['Exe test item', 100, 1]]);
  assert.equal(await page.isVisible('#dlMain'), true);
  assert.equal(await page.isVisible('.appinfo'), false);
  assert.deepEqual(page.errors, []);
});

test('clicking Add opens the form and adds nothing by itself; a nameless item is refused', async () => {
  const page = await open();
  await page.click('#btnAdd');
  assert.equal(await page.isVisible('#dlgItem'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'iName');
  assert.equal(await page.textContent('#sCount'), '0');
  await page.click('#btnItemSave');
  assert.equal(await page.isVisible('#eName'), true);
  await page.fill('#iName', 'x');
  await page.fill('#iCost', 'abc');
  await page.click('#btnItemSave');
  assert.equal(await page.getAttribute('#iCost', 'aria-invalid'), 'true');
  assert.equal(await page.textContent('#sCount'), '0');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#dlgItem'), false);
  assert.equal((await storedItems(page)).length, 0);
});

test('add, edit in the dialog, change a quantity in place, delete and undo', async () => {
  const page = await open();
  await addThroughForm(page, { name: 'Hammer', qty: 3, cost: '1,200', category: 'Tools', location: 'Shed' });
  await addThroughForm(page, { name: '<img src=x onerror="window.__pwned=1">', cost: 5 });
  assert.equal(await page.textContent('#sCount'), '2');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.ok((await rowNames(page)).includes('<img src=x onerror="window.__pwned=1">'), 'user text is shown as text');

  await page.click('#rows tr:has-text("Hammer") .name-btn');
  assert.equal(await page.inputValue('#iName'), 'Hammer');
  assert.equal(await page.inputValue('#iCost'), '1200');
  await page.fill('#iName', 'Claw hammer');
  await page.fill('#iNote', 'red handle');
  await page.click('#btnItemSave');
  let stored = await storedItems(page);
  const hammer = stored.find((i) => i.name === 'Claw hammer');
  assert.deepEqual([hammer.qty, hammer.cost, hammer.category, hammer.location, hammer.note], [3, 1200, 'Tools', 'Shed', 'red handle']);
  assert.equal(stored.length, 2);

  await page.click('#rows tr:has-text("Claw hammer") [data-act="more"]');
  await page.click('#rows tr:has-text("Claw hammer") [data-act="more"]');
  await page.click('#rows tr:has-text("Claw hammer") [data-act="less"]');
  stored = await storedItems(page);
  assert.equal(stored.find((i) => i.name === 'Claw hammer').qty, 4);
  assert.equal(await page.textContent('#sQty'), '5');

  await page.click('#rows tr:has-text("Claw hammer") [data-act="delete"]');
  assert.equal(await page.textContent('#sCount'), '1');
  assert.equal((await storedItems(page)).length, 1);
  await page.click('.toast button:has-text("Undo")');
  assert.equal(await page.textContent('#sCount'), '2');
  stored = await storedItems(page);
  assert.deepEqual(stored.map((i) => i.name), ['Claw hammer', '<img src=x onerror="window.__pwned=1">'], 'back in its place');

  // Ctrl+Z undoes the last change (here the undone delete is not redone; the last quantity step is).
  await page.click('h1, .brand');
  await page.keyboard.press('Control+z');
  assert.equal((await storedItems(page)).find((i) => i.name === 'Claw hammer').qty, 5);
  assert.deepEqual(page.errors, []);
});

test('a step on a row changes that row in place and the totals, and nothing else in the list', async () => {
  const items = Array.from({ length: 12 }, (_, i) => item(`Part ${i}`, { qty: i, cost: 2.5, category: 'Tools', note: i === 3 ? '<b>bold</b>' : '' }));
  const page = await open({ storage: { [ITEMS_KEY]: JSON.stringify(items) } });
  // Steps from 0 (the − button comes alive), on a row with markup in its note, and back down.
  const cases = [
    { id: 't-Part 0', act: 'more', qty: '1', value: '2.50', total: 67 },
    { id: 't-Part 3', act: 'more', qty: '4', value: '10.00', total: 68 },
    { id: 't-Part 3', act: 'less', qty: '3', value: '7.50', total: 67 },
    { id: 't-Part 0', act: 'less', qty: '0', value: '0.00', total: 66 },
  ];
  for (const c of cases) {
    const selector = `#rows tr[data-id="${c.id}"] [data-act="${c.act}"]`;
    await page.evaluate(({ id, act }) => {
      const row = document.querySelector(`#rows tr[data-id="${id}"]`);
      window.__before = { row, button: row.querySelector(`[data-act="${act}"]`), others: [...document.querySelectorAll('#rows tr')].filter((tr) => tr !== row) };
      window.__touched = [];
      window.__watch = new MutationObserver((records) => window.__touched.push(...records.map((r) => r.target)));
      window.__watch.observe(document.querySelector('#rows'), { subtree: true, childList: true, attributes: true, characterData: true });
    }, c);
    await page.click(selector);
    const got = await page.evaluate(({ id }) => {
      window.__touched.push(...window.__watch.takeRecords().map((r) => r.target));
      window.__watch.disconnect();
      const { row, button, others } = window.__before;
      const now = document.querySelector(`#rows tr[data-id="${id}"]`);
      return {
        sameRow: now === row,
        sameButton: now.contains(button),
        // A − that goes dead at 0 hands the keyboard to its row's name.
        focused: document.activeElement === (button.disabled ? row.querySelector('.name-btn') : button),
        outside: window.__touched.filter((node) => !row.contains(node)).length,
        othersKept: others.every((tr) => tr.isConnected),
        qty: row.querySelector('.qty-val').textContent,
        value: row.querySelector('.c-value').textContent.replace(/[^\d.]/g, ''),
        lessDisabled: row.querySelector('[data-act="less"]').disabled,
        note: row.querySelector('.note') && row.querySelector('.note').textContent,
      };
    }, c);
    const label = `${c.act} on ${c.id}`;
    assert.deepEqual([got.sameRow, got.sameButton, got.focused], [true, true, true], `${label}: the row and its button stay, with the keyboard`);
    assert.equal(got.outside, 0, `${label}: nothing outside the row changed in the list`);
    assert.equal(got.othersKept, true, label);
    assert.deepEqual([got.qty, got.value, got.lessDisabled], [c.qty, c.value, c.qty === '0'], label);
    if (c.id === 't-Part 3') assert.equal(got.note, '<b>bold</b>', `${label}: the note stays text`);
    assert.equal(await page.textContent('#sQty'), String(c.total), `${label}: the total`);
  }
  assert.deepEqual((await storedItems(page)).map((i) => i.qty), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  assert.deepEqual(page.errors, []);
});

test('rows taking a new order keep the keyboard on its item', async () => {
  const items = ['A', 'B', 'C', 'D', 'E', 'F'].map((name, i) => item(name, { qty: i + 1, cost: 1 }));
  const page = await open({ storage: { [ITEMS_KEY]: JSON.stringify(items) } });
  await page.selectOption('#sortSel', 'qty:desc');
  assert.deepEqual(await rowNames(page), ['F', 'E', 'D', 'C', 'B', 'A']);
  // Steps on the last row: the rows hold their order while the pointer stays on them.
  for (let n = 0; n < 6; n += 1) await page.click('#rows tr[data-id="t-A"] [data-act="more"]');
  assert.deepEqual(await rowNames(page), ['F', 'E', 'D', 'C', 'B', 'A']);
  await page.mouse.move(2, 2);
  assert.deepEqual(await rowNames(page), ['A', 'F', 'E', 'D', 'C', 'B'], 'in order again once the pointer left');
  const got = await page.evaluate(() => {
    const active = document.activeElement;
    return { id: active.closest('tr') && active.closest('tr').dataset.id, act: active.dataset.act };
  });
  assert.deepEqual([got.id, got.act], ['t-A', 'more'], 'the keyboard is on the + of the item it was on');
  assert.deepEqual(page.errors, []);
});

test('search as you type, filters, and sorting by every column', async () => {
  const page = await open({ storage: { [ITEMS_KEY]: JSON.stringify(SAMPLE) } });
  assert.equal(await page.textContent('#sCount'), '3');
  await page.fill('#q', 'のーと');
  await listFollowed(page);
  assert.deepEqual(await rowNames(page), ['ノート "A5"']);
  assert.equal(await page.isVisible('#filterNote'), true);
  assert.equal(await page.textContent('#sCount'), '3', 'the count is of all items');
  await page.fill('#q', 'zzz');
  await listFollowed(page);
  assert.equal(await page.isVisible('#empty'), true);
  await page.click('#emptyAction');
  assert.equal(await page.inputValue('#q'), '');

  await page.selectOption('#fCat', 'Tools');
  await listFollowed(page);
  assert.deepEqual((await rowNames(page)).sort(), ['Drill', 'Saw']);
  assert.equal(await page.textContent('#fQty'), '3');
  await page.selectOption('#fCat', '');
  await page.selectOption('#fLoc', { label: '(none)' });
  await listFollowed(page);
  assert.deepEqual(await rowNames(page), ['Saw']);
  await page.selectOption('#fLoc', '');
  await listFollowed(page);

  const cases = [
    ['name', 'asc', ['Drill', 'Saw', 'ノート "A5"']],
    ['name', 'desc', ['ノート "A5"', 'Saw', 'Drill']],
    ['qty', 'desc', ['ノート "A5"', 'Drill', 'Saw']],
    ['qty', 'asc', ['Saw', 'Drill', 'ノート "A5"']],
    ['cost', 'desc', ['Drill', 'Saw', 'ノート "A5"']],
    ['value', 'desc', ['Drill', 'ノート "A5"', 'Saw']],
    ['category', 'asc', ['Drill', 'Saw', 'ノート "A5"']],
    ['location', 'asc', ['Drill', 'ノート "A5"', 'Saw']],
    ['acquired', 'asc', ['Drill', 'ノート "A5"', 'Saw']],
  ];
  for (const [key, dir, expected] of cases) {
    for (let i = 0; i < 2; i += 1) {
      const now = await page.getAttribute(`th[data-sort="${key}"]`, 'aria-sort');
      if (now === (dir === 'asc' ? 'ascending' : 'descending')) break;
      await page.click(`th[data-sort="${key}"] button`);
    }
    assert.deepEqual(await rowNames(page), expected, `${key} ${dir}`);
  }
  const settings = await page.evaluate((k) => JSON.parse(localStorage.getItem(k)), SETTINGS_KEY);
  assert.deepEqual([settings.sortKey, settings.sortDir], ['acquired', 'asc']);
  await page.reload();
  assert.equal(await page.getAttribute('th[data-sort="acquired"]', 'aria-sort'), 'ascending', 'the sort is remembered');
});

test('exports: CSV with BOM and CR LF, a real .xlsx, and a JSON backup of every entry', async () => {
  const page = await open({ storage: { [ITEMS_KEY]: JSON.stringify(SAMPLE), [SETTINGS_KEY]: JSON.stringify({ lang: 'en', currency: 'JPY', sortKey: 'name', sortDir: 'asc' }) } });

  const csvFile = await download(page, 'export-csv');
  assert.match(csvFile.name, /^zephrel-inventory-\d{4}-\d{2}-\d{2}\.csv$/);
  assert.deepEqual([...csvFile.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(csvFile.bytes.subarray(3).toString('utf8'),
    'Name,SKU / code,Category,Location,Qty,Unit,Unit price,Value,Reorder level,Acquired,Note,' +
    'Supplier,Supplier contact,Order quantity,Sale price,Margin\r\n' +
    'Drill,,Tools,Shed,2,,12000,24000,,2024-05-01,,,,,,\r\n' +
    'Saw,,Tools,,1,,3500.5,3500.5,,,,,,,,\r\n' +
    '"ノート ""A5""",,文具,"棚, 2段目",30,,150,4500,,,"罫線\n横",,,,,\r\n');

  const xlsxFile = await download(page, 'export-xlsx');
  assert.match(xlsxFile.name, /\.xlsx$/);
  const parts = await unzip(xlsxFile.bytes);
  const sheet = parts['xl/worksheets/sheet1.xml'].toString();
  const sst = parts['xl/sharedStrings.xml'].toString();
  assert.match(sst, /<t>ノート &quot;A5&quot;<\/t>/);
  assert.match(sheet, /<c r="E2" s="4"><v>2<\/v><\/c><c r="G2" s="2"><v>12000<\/v><\/c><c r="H2" s="2"><f>E2\*G2<\/f><v>24000<\/v><\/c>/);
  assert.match(sheet, /<f>SUBTOTAL\(9,H2:H4\)<\/f><v>32000.5<\/v>/);
  assert.match(parts['xl/styles.xml'].toString(), /&quot;¥&quot;#,##0/);
  // Every part is well-formed XML, as Chromium's parser sees it.
  for (const [name, data] of Object.entries(parts)) {
    const error = await page.evaluate((text) => {
      const doc = new DOMParser().parseFromString(text, 'application/xml');
      const err = doc.getElementsByTagName('parsererror')[0];
      return err ? err.textContent : '';
    }, data.toString('utf8'));
    assert.equal(error, '', name);
  }

  const jsonFile = await download(page, 'export-json');
  assert.match(jsonFile.name, /^zephrel-backup-\d{4}-\d{2}-\d{2}\.json$/);
  const doc = JSON.parse(jsonFile.bytes.toString('utf8'));
  assert.deepEqual(Object.keys(doc.ls).sort(), [ITEMS_KEY, SETTINGS_KEY].sort());
  assert.deepEqual(JSON.parse(doc.ls[ITEMS_KEY]).map((i) => i.name), SAMPLE.map((i) => i.name));
  assert.equal(await page.$('a[download]'), null, 'the temporary download link is gone again');
  assert.deepEqual(page.errors, []);
});

test('import of a JSON backup and of a CSV file, adding or replacing, with undo', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'zephrel-import-'));
  const backup = join(dir, 'backup.json');
  writeFileSync(backup, JSON.stringify({ ls: { [ITEMS_KEY]: JSON.stringify([item('From backup', { qty: 4 })]) } }));
  const csvPath = join(dir, 'list.csv');
  writeFileSync(csvPath, '\uFEFF品名,数量,単価,カテゴリ\r\n筆,3,200,文具\r\n消しゴム,10,80,文具\r\n');
  const badPath = join(dir, 'photo.csv');
  writeFileSync(badPath, 'a,b\n1,2\n');

  const page = await open({ storage: { [ITEMS_KEY]: JSON.stringify(SAMPLE) } });
  await page.setInputFiles('#importFile', csvPath);
  await page.waitForSelector('#dlgImport[open]');
  assert.match(await page.textContent('#importFound'), /list\.csv: 2 items found/);
  await page.click('#btnImportAdd');
  assert.equal(await page.textContent('#sCount'), '5');
  assert.deepEqual((await storedItems(page)).slice(3).map((i) => [i.name, i.qty, i.cost, i.category]), [['筆', 3, 200, '文具'], ['消しゴム', 10, 80, '文具']]);

  await page.setInputFiles('#importFile', backup);
  await page.click('#btnImportReplace');
  assert.deepEqual((await storedItems(page)).map((i) => [i.name, i.qty]), [['From backup', 4]]);
  assert.equal(await page.locator('.toast button:has-text("Undo")').count(), 1, 'only the newest change offers undo');
  await page.click('.toast button:has-text("Undo")');
  assert.equal((await storedItems(page)).length, 5);

  await page.setInputFiles('#importFile', badPath);
  assert.match(await page.textContent('.toast.error'), /photo\.csv/);
  assert.equal((await storedItems(page)).length, 5);
  assert.deepEqual(page.errors, []);
});

test('the language switches between English and Japanese and is remembered', async () => {
  const page = await open({ locale: 'en-US' });
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await page.textContent('#btnAdd'), 'Add item');
  await page.click('#btnLang');
  assert.equal(await page.getAttribute('html', 'lang'), 'ja');
  assert.equal(await page.textContent('#btnAdd'), '品目を追加');
  assert.equal(await page.textContent('th[data-sort="name"]'), '品名');
  assert.equal(await page.getAttribute('#q', 'placeholder'), '品名・メモ・場所で検索…');
  await page.reload();
  assert.equal(await page.getAttribute('html', 'lang'), 'ja');
  assert.equal(await page.textContent('#dlMain'), 'デスクトップ版を入手');

  const fresh = await open({ locale: 'ja-JP' });
  assert.equal(await fresh.getAttribute('html', 'lang'), 'ja', 'a Japanese browser starts in Japanese');
});

test('keyboard: N opens the form, / goes to search, the menu works with arrows and Escape', async () => {
  const page = await open();
  await page.keyboard.press('n');
  assert.equal(await page.isVisible('#dlgItem'), true);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#dlgItem', { state: 'hidden' });
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
  await page.focus('#btnData');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('#btnData', 'aria-expanded'), 'true');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'export-xlsx');
  await page.keyboard.press('End');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'import');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#menuData'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnData');
});

test('stored text that is not a list is set aside, not overwritten', async () => {
  const page = await open({ storage: { [ITEMS_KEY]: '{"not":"a list"}' } });
  assert.equal(await page.isVisible('#banner'), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('korvena-zaiko-v1-unreadable')), '{"not":"a list"}');
  assert.equal(await page.textContent('#sCount'), '0');
});
