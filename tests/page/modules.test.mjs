// The page's modules kept free of the DOM (build.mjs DOM_FREE) stay so, also through what they
// import; the build refuses the page otherwise. Here: the check on the real sources, and that it
// sees a use of the DOM where one is and none in comments, strings or regular expressions.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const BUILD = join(dirname(fileURLToPath(import.meta.url)), '../../resources/build.mjs');
const { DOM_FREE, domReaches, domUseIn } = await import(pathToFileURL(BUILD).href);

test('no module kept free of the DOM reaches it', () => {
  assert.deepEqual(domReaches(DOM_FREE), []);
});

test('a use of the DOM is found in code, not in what only names it', () => {
  const cases = [
    // [what, module source, the use found or null]
    ['comments and strings', "// the record document\nexport const a = 'document.body' + \"document\";", null],
    ['a template\'s text', 'export const a = (x) => `document ${x} body`;', null],
    ['a regular expression', 'export const re = /document\\.body/;\nexport const b = (s) => s.replace(/[/]document/g, "");', null],
    ['the window\'s storage and globals', 'export const s = (win = window) => [window.localStorage, win.__SEED];', null],
    ['a member that is no element\'s', 'export const a = (o) => o.document + o.dataSet;', null],
    ['the document', 'export const a = () => document.title;', 'document'],
    ['code inside a template', 'export const a = () => `${1 + `${document.title}`}`;', 'document'],
    ['after a division', 'export const a = (x) => x / 2 / document.y;', 'document'],
    ['after a comment holding a quote', "// it's\nexport const a = () => navigator.language;", 'navigator'],
    ['an element given in', "export const a = (el) => el.querySelector('b');", '.querySelector'],
    ['the window\'s events', "window.addEventListener('x', () => {});", 'window.addEventListener'],
  ];
  for (const [what, source, use] of cases) assert.equal(domUseIn(source), use, what);
});

test('a module that imports the DOM through another is named with the way there', (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'zephrel-modules-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const files = {
    'logic.mjs': "import { helper } from './middle.mjs';\nimport { plain } from './plain.mjs';\nexport function f() { return helper() + plain(); }",
    'middle.mjs': "import { $ } from './view.mjs';\nexport function helper() { return $('#x'); }",
    'view.mjs': '// Elements.\nexport function $(selector) { return document.querySelector(selector); }',
    'plain.mjs': "// The record document.\nexport function plain() { return 'document'; }",
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  assert.deepEqual(domReaches(['plain', 'logic', 'middle'], dir), [
    { module: 'logic', chain: ['logic', 'middle', 'view'], use: 'document' },
    { module: 'middle', chain: ['middle', 'view'], use: 'document' },
  ]);
});
