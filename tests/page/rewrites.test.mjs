// What the user's actions write into the document. WebKitGTK lays out and paints again whatever is
// written, even a text or a flag that equals what was there, and each such write that lands after
// the action's own frame (a save's answer) costs a frame of its own: an action writes only what
// changes.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, newPage, openAssembled, item, ITEMS_KEY, SETTINGS_KEY } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// Ten items, one location held by a single item (a step of its quantity must not fill the
// location filter again) and units of one kind.
const ITEMS = [
  item('Drill', { qty: 3, cost: 120, category: 'Tools', location: 'Shelf 1' }),
  item('Saw', { qty: 5, cost: 30, category: 'Tools', location: 'Shelf 1' }),
  item('Glue', { qty: 12, cost: 4, category: 'Supplies', location: 'Shelf 2' }),
  item('Tape', { qty: 40, cost: 2, category: 'Supplies', location: 'Shelf 2' }),
  item('Pen', { qty: 100, cost: 1, category: 'Office', location: 'Desk' }),
  item('Paper', { qty: 8, cost: 6, category: 'Office', location: 'Desk' }),
  item('Hammer', { qty: 2, cost: 25, category: 'Tools', location: 'Shelf 3' }),
  item('Nails', { qty: 900, cost: 0.02, category: 'Supplies', location: 'Shelf 3' }),
  item('Ladder', { qty: 1, cost: 80, category: 'Tools', location: 'Garage' }),
  item('Stapler', { qty: 4, cost: 9, category: 'Office', location: 'Desk' }),
];

async function openLedger(plan = {}) {
  const page = await newPage(browser, { host: plan });
  const settings = { lang: 'en', sortKey: 'name', sortDir: 'asc' };
  await openAssembled(page, { ls: { [ITEMS_KEY]: JSON.stringify(ITEMS), [SETTINGS_KEY]: JSON.stringify(settings) } });
  await page.waitForSelector('#rows tr[data-id]');
  await page.waitForFunction(() => document.querySelector('#saveState').dataset.state === 'saved');
  return page;
}

// Records every change of the document from now on, in window.__writes.
function watchWrites(page) {
  return page.evaluate(() => {
    const name = (node) => {
      const el = node.nodeType === Node.TEXT_NODE ? node.parentNode : node;
      return el.id ? `#${el.id}` : `${el.tagName.toLowerCase()}${el.closest('[id]') ? ` in #${el.closest('[id]').id}` : ''}`;
    };
    const same = (a, b) => a.length === b.length && a.length > 0
      && a.every((n, i) => (n.outerHTML ?? n.data) === (b[i].outerHTML ?? b[i].data));
    window.__writes = [];
    window.__observer = new MutationObserver((records) => {
      for (const r of records) {
        const target = name(r.target);
        if (r.type === 'attributes') {
          window.__writes.push({ target, what: `@${r.attributeName}`, old: r.oldValue, now: r.target.getAttribute(r.attributeName) });
        } else if (r.type === 'characterData') {
          window.__writes.push({ target, what: 'text', old: r.oldValue, now: r.target.data });
        } else {
          const removed = [...r.removedNodes];
          const added = [...r.addedNodes];
          window.__writes.push({ target, what: 'children', equal: same(removed, added) });
        }
      }
    });
    window.__observer.observe(document.body, {
      subtree: true, childList: true, attributes: true, characterData: true, attributeOldValue: true, characterDataOldValue: true,
    });
  });
}

// The writes since watchWrites once the page is quiet: the save answered, the list drawn.
async function writesAfter(page) {
  await page.waitForFunction(() => document.querySelector('#saveState').dataset.state === 'saved');
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 50)))));
  return page.evaluate(() => {
    window.__observer.takeRecords();
    window.__observer.disconnect();
    return window.__writes;
  });
}

// A write that left its target as it was: children replaced by equal ones, or a text or an
// attribute set to its old value (only the last write of each counts, as one in between may differ).
function equalWrites(writes) {
  const last = new Map();
  for (const w of writes) last.set(`${w.target} ${w.what}`, w);
  return writes.filter((w) => (w.what === 'children' ? w.equal : last.get(`${w.target} ${w.what}`) === w && w.old === w.now));
}

const ACTIONS = [
  ['a search keystroke', async (page) => {
    await page.focus('#q');
    await page.keyboard.type('a');
  }],
  ['clearing the search', async (page) => {
    await page.fill('#q', 'a');
    await page.waitForFunction(() => document.querySelectorAll('#rows tr[data-id]').length < 10);
    await watchWrites(page);
    await page.keyboard.press('Backspace');
  }, { watched: true }],
  ['a filter change', async (page) => {
    await page.selectOption('#fCat', 'Tools');
  }],
  ['a + on a row (its location held by no other item)', async (page) => {
    await page.click('#rows tr:has-text("Ladder") [data-act="more"]');
  }],
  ['a sort by name', async (page) => {
    await page.click('#list thead th[data-sort="name"] button');
  }],
];

test('an action writes nothing that equals what is there: the cards, the notes, the filters, the header', async () => {
  for (const [label, act, options = {}] of ACTIONS) {
    const page = await openLedger();
    if (!options.watched) await watchWrites(page);
    await act(page);
    const writes = await writesAfter(page);
    assert.ok(writes.length > 0, `${label}: something changed`);
    assert.deepEqual(equalWrites(writes), [], `${label}: written as it was`);
    await page.context().close();
  }
});

test('a + writes what it changes: the row, the totals that moved, and nothing in the header or the filters', async () => {
  const page = await openLedger();
  await watchWrites(page);
  await page.click('#rows tr:has-text("Ladder") [data-act="more"]');
  const writes = await writesAfter(page);
  const targets = new Set(writes.map((w) => w.target));
  assert.ok(targets.has('#sQty') && targets.has('#sValue'), [...targets].join(', '));
  for (const untouched of ['#sCount', '#saveState', '#fLoc', '#fCat', '#locList', '#catList', '#filterText', '#banner']) {
    assert.ok(!targets.has(untouched), `${untouched} is written: ${[...targets].join(', ')}`);
  }
  assert.equal(await page.textContent('#rows tr:has-text("Ladder") .qty-val'), '2');
  await page.context().close();
});

test('the save state is written when it changes, and only then', async () => {
  const cases = [
    // [host's answer to write_data, state after the +, the save state's writes expected]
    [true, 'saved', 0],
    ['reject', 'failed', 1],
    [false, 'failed', 1],
  ];
  for (const [answer, state, expected] of cases) {
    const page = await openLedger();
    await page.evaluate((a) => { window.__hostPlan.write = a; }, answer);
    await watchWrites(page);
    await page.click('#rows tr:has-text("Pen") [data-act="more"]');
    await page.waitForFunction((s) => document.querySelector('#saveState').dataset.state === s, state);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const writes = await page.evaluate(() => { window.__observer.disconnect(); return window.__writes; });
    const status = writes.filter((w) => w.target === '#saveState' && w.what === '@data-state');
    assert.equal(status.length, expected, `answer ${answer}: ${JSON.stringify(status)}`);
    if (state === 'failed') assert.equal(await page.isVisible('#banner'), true, `answer ${answer}: the banner tells`);
    await page.context().close();
  }
});
