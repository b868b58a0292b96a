// The page's actions in Chromium (Debian's /usr/bin/chromium through playwright-core from
// tests/page): the small and the large page open side by side, rounds alternate between them.
//
//   node bench/page/chromium.mjs SMALL.html LARGE.html ROUNDS ACTIONS_JSON
//
// Prints one JSON object: { action: { small: [ms...], large: [ms...] }, ... }.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(HERE, '../../tests/page/package.json'));
const { chromium } = require('playwright-core');

const [small, large, roundsText, actionsJson] = process.argv.slice(2);
const rounds = Number(roundsText);
const actions = JSON.parse(actionsJson);
const driver = readFileSync(join(HERE, 'driver.js'), 'utf8');
const longest = readFileSync(join(HERE, 'longest.js'), 'utf8');

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--disable-renderer-backgrounding', '--disable-background-timer-throttling'],
});
try {
  const open = async (file) => {
    const context = await browser.newContext({ viewport: { width: 1180, height: 860 }, locale: 'en-US' });
    const page = await context.newPage();
    await page.goto(pathToFileURL(file).href, { timeout: 120000 });
    await page.waitForSelector('#rows tr[data-id]', { timeout: 120000 });
    return page;
  };
  const pages = { small: await open(small), large: await open(large) };
  // The index's jobs and the first save's texts are done before anything is timed.
  await Promise.all(Object.values(pages).map((p) => p.waitForTimeout(4000)));
  const out = {};
  const run = (page, action) => page.evaluate(`(${driver})(${JSON.stringify(action)})`);
  for (let r = -1; r < rounds; r += 1) {   // round -1 warms up and is not kept
    for (const action of actions) {
      for (const side of ['small', 'large']) {
        if (action === 'keystroke') await run(pages[side], 'prepare-keystroke');
        const ms = await run(pages[side], action);
        if (r >= 0) ((out[action] ||= { small: [], large: [] })[side]).push(ms);
      }
    }
    for (const side of ['small', 'large']) {
      const ms = await pages[side].evaluate(`(${longest})()`);
      if (r >= 0) ((out.longest ||= { small: [], large: [] })[side]).push(ms);
    }
  }
  process.stdout.write(`${JSON.stringify(out)}\n`);
} finally {
  await browser.close();
}
