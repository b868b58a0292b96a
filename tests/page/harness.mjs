// Shared set-up of the page tests: Debian's Chromium through playwright-core, the built page as a
// file:// URL, the page assembled the way the host assembles it, and a stand-in for the host's
// command object.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const HERE = dirname(fileURLToPath(import.meta.url));
const BUILT = resolve(HERE, '../../build/src/app');

export const PAGE_PATH = process.env.ZEPHREL_PAGE || join(BUILT, 'zephrel.html');
export const BRIDGE_PATH = process.env.ZEPHREL_BRIDGE || join(dirname(PAGE_PATH), 'bridge.js');
export const SOURCES = resolve(HERE, '../../resources/page/js');
// The project's version as ctest passes it in; any version text serves when run by hand.
export const APP_VERSION = process.env.ZEPHREL_VERSION || 'test-version';

const LAUNCH_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];

export function launch() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: LAUNCH_ARGS });
}

export function pageUrl() {
  return pathToFileURL(PAGE_PATH).href;
}

// As the host writes values into the start-up script: nothing in them can end the element or
// move the HTML parser out of plain script data.
const scriptJson = (value) => JSON.stringify(value).replace(/<\//g, '<\\/').replace(/<(?=!--|script)/gi, '\\u003c');

let assembledDir = null;
let assembledOpenings = 0;

// Opens the page in `page` as the host hands it to its window: the page as built with the
// start-up script (seed, version, bridge) in front of its first "</head>", written to a file of
// its own and loaded from there.
// options: { seedText: script text used as the seed instead of `seed`,
//            unreadable: { kept, reason, data, backup }, the host's notice of a data file it could not read }
export async function openAssembled(page, seed, options = {}) {
  const html = readFileSync(PAGE_PATH, 'utf8');
  const bridge = readFileSync(BRIDGE_PATH, 'utf8');
  const seedText = options.seedText || (seed === null ? 'null' : scriptJson(seed));
  const unreadable = options.unreadable ? `window.__UNREADABLE=${scriptJson(options.unreadable)};` : '';
  const script = `<script>window.__SEED=${seedText};window.__APPVER=${JSON.stringify(APP_VERSION)};${unreadable}\n${bridge}\n</script>\n`;
  const at = html.indexOf('</head>');
  const assembled = at < 0 ? html : html.slice(0, at) + script + html.slice(at);
  if (assembledDir === null) {
    assembledDir = mkdtempSync(join(tmpdir(), 'zephrel-page-'));
    process.on('exit', () => rmSync(assembledDir, { recursive: true, force: true }));
  }
  // Each opening a file of its own, so a page opened again (as after a restore) has its newest seed.
  assembledOpenings += 1;
  const file = join(assembledDir, `index-${assembledOpenings}.html`);
  writeFileSync(file, assembled);
  // A 100,000-item seed takes long to parse on a busy machine.
  await page.goto(pathToFileURL(file).href, { timeout: 180000 });
}

// A stand-in for the host's command object, installed before any script of the page runs. Every
// call is logged in window.__hostLog as { op, args, at }. window.__hostPlan says how to answer:
//   write: true | false | "reject" | "hold" (answer only when window.__release() is called)
//          | "changed": another computer saved window.__hostPlan.disk (a record text, or a function
//          of the text being saved that gives it); as the host
//          does, the save is refused and that text handed over in a cancelable
//          "zephrel-records-changed" event (window.__hostPlan.taken: whether the page took it);
//          the next saves are answered true
//   save: the path to answer save_file with ("" = cancelled), or "reject"
//   pick: "ok" | "bad" | "" | "reject"; url: the open_url answer; folder: true | "reject"
function installMockHost(plan) {
  window.__hostLog = [];
  window.__hostPlan = plan;
  const held = [];
  window.__release = () => {
    while (held.length) held.shift()();
  };
  const log = (op, args) => window.__hostLog.push({ op, args, at: Date.now() });
  const answer = (value, message) => (value === 'reject'
    ? Promise.reject(new Error(message))
    : Promise.resolve(value));
  window.zephrelHost = Object.freeze({
    write_data(given) {
      // As the host object does: a text given in parts is the text they join into.
      const text = Array.isArray(given) ? given.join('') : given;
      log('write_data', [text]);
      const p = window.__hostPlan.write;
      if (p === 'hold') return new Promise((res) => held.push(() => res(true)));
      if (p === 'changed') {
        const disk = typeof window.__hostPlan.disk === 'function' ? window.__hostPlan.disk(text) : window.__hostPlan.disk;
        const event = new CustomEvent('zephrel-records-changed', { cancelable: true, detail: { text: disk } });
        window.__hostPlan.taken = !window.dispatchEvent(event);
        window.__hostPlan.write = true;
        return Promise.resolve(false);
      }
      return answer(p, 'disk full');
    },
    info() {
      log('info', []);
      return Promise.resolve({ path: 'C:\\Users\\mika\\AppData\\Roaming\\Zephrel', backups: 'C:\\Users\\mika\\AppData\\Roaming\\Zephrel\\backups', version: window.__APPVER });
    },
    open_folder() {
      log('open_folder', []);
      return answer(window.__hostPlan.folder, 'access denied');
    },
    open_url(url) {
      log('open_url', [url]);
      return Promise.resolve(window.__hostPlan.url);
    },
    save_file(name, b64) {
      log('save_file', [name, b64]);
      return answer(window.__hostPlan.save, 'read-only target');
    },
    pick_backup() {
      log('pick_backup', []);
      return answer(window.__hostPlan.pick, 'window is gone');
    },
  });
}

export const DEFAULT_PLAN = { write: true, save: 'C:\\Users\\mika\\Downloads\\out.bin', pick: '', url: true, folder: true };

// Local storage that refuses, as a full one does, a write that would take the origin's keys and
// texts over `limit` characters (the web view's quota is a few MB).
function installQuota(limit) {
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function quotaSetItem(key, value) {
    let used = String(key).length + String(value).length;
    for (let i = 0; i < this.length; i += 1) {
      const k = this.key(i);
      if (k !== String(key)) used += k.length + this.getItem(k).length;
    }
    if (used > limit) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    return setItem.call(this, key, value);
  };
}

// A fresh browser context (own local storage) with a page in it.
// options: { host: plan object or null, locale, viewport, storage: {key: text} set before load,
//            quota: the characters local storage takes in all (set after `storage`) }
export async function newPage(browser, options = {}) {
  const context = await browser.newContext({
    locale: options.locale || 'en-US',
    viewport: options.viewport || { width: 1180, height: 860 },
    acceptDownloads: true,
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  if (options.host) await page.addInitScript(installMockHost, { ...DEFAULT_PLAN, ...options.host });
  if (options.storage) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, options.storage);
  }
  if (options.quota) await page.addInitScript(installQuota, options.quota);
  return page;
}

export const ITEMS_KEY = 'korvena-zaiko-v1';
export const SETTINGS_KEY = 'korvena-zaiko-settings-v1';

export function storedItems(page) {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key) || '[]'), ITEMS_KEY);
}

export function item(name, extra = {}) {
  return { id: `t-${name}`, name, cost: 0, qty: 1, category: '', location: '', acquired: '', note: '', ...extra };
}

// What the self-test's write run does in the page, step for step.
export const SELFTEST_WRITE = `(async () => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const res = { native: !!window.__NATIVE, seeded: !!window.__SEED };
  document.querySelector('#btnAdd').click();
  await sleep(300);
  document.querySelector('#iName').value = 'Exe test item';
  document.querySelector('#iCost').value = '100';
  document.querySelector('#iName').closest('form').requestSubmit();
  await sleep(1800);
  res.count = document.querySelector('#sCount').textContent;
  res.infoBlock = !!document.querySelector('.appinfo');
  res.dlGone = !document.getElementById('dlMain') && !document.querySelector('a[download]');
  return res;
})()`;

// Reads the pieces of a stored (uncompressed or deflated) zip file: { name: Buffer }.
export async function unzip(buffer) {
  const { inflateRawSync, crc32 } = await import('node:zlib');
  const eocd = buffer.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (eocd < 0) throw new Error('no end of central directory');
  const count = buffer.readUInt16LE(eocd + 10);
  let at = buffer.readUInt32LE(eocd + 16);
  const files = {};
  for (let i = 0; i < count; i += 1) {
    if (buffer.readUInt32LE(at) !== 0x02014b50) throw new Error(`bad central entry ${i}`);
    const method = buffer.readUInt16LE(at + 10);
    const crc = buffer.readUInt32LE(at + 16);
    const size = buffer.readUInt32LE(at + 20);
    const nameLen = buffer.readUInt16LE(at + 28);
    const extraLen = buffer.readUInt16LE(at + 30);
    const commentLen = buffer.readUInt16LE(at + 32);
    const local = buffer.readUInt32LE(at + 42);
    const name = buffer.subarray(at + 46, at + 46 + nameLen).toString('utf8');
    if (buffer.readUInt32LE(local) !== 0x04034b50) throw new Error(`bad local header for ${name}`);
    const dataAt = local + 30 + buffer.readUInt16LE(local + 26) + buffer.readUInt16LE(local + 28);
    const raw = buffer.subarray(dataAt, dataAt + size);
    const data = method === 0 ? raw : inflateRawSync(raw);
    if (crc32(data) !== crc) throw new Error(`crc mismatch in ${name}`);
    files[name] = data;
    at += 46 + nameLen + extraLen + commentLen;
  }
  return files;
}
