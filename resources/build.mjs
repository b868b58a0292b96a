#!/usr/bin/env node
// Builds the ledger page "zephrel.html" as one self-contained file from its sources in page/,
// and beside it the bridge script "bridge.js", with the page's modules that its source names in it.
//
//   node build.mjs OUT_DIR
//
// Needs node 18 or later and no npm package. The page's scripts are ES modules (page/js/*.mjs) so
// that the tests can import the pure ones directly; here they are joined into one classic inline
// script, each module in a scope of its own, in the order of their imports.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, realpathSync, writeFileSync, mkdirSync, renameSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const HERE = dirname(fileURLToPath(import.meta.url));
const PAGE_DIR = join(HERE, 'page');
const JS_DIR = join(PAGE_DIR, 'js');
const ENTRY = 'app.mjs';

// The modules that never reach the document, not even through the modules they import: the tests
// load them in node, and they hold the page's state and logic apart from its drawing.
export const DOM_FREE = [
  'base64', 'csv', 'format', 'i18n', 'itemform', 'items', 'ledger', 'lenient', 'merge', 'movements', 'platform',
  'purchasing', 'record', 'state', 'stock-texts', 'stockexport', 'stockstate', 'storage', 'store', 'transfer',
  'view-index', 'work', 'xlsx', 'zip',
];

class BuildError extends Error {}

function fail(message) {
  throw new BuildError(message);
}

function read(path) {
  return readFileSync(path, 'utf8').replace(/\r\n?/g, '\n');
}

const IMPORT_RE = /^import\s*\{([^}]*)\}\s*from\s*'\.\/([\w-]+)\.mjs';[ \t]*$/gm;
const EXPORT_RE = /^export\s+(?:async\s+)?(function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm;

function parseModule(name, dir = JS_DIR) {
  const source = read(join(dir, `${name}.mjs`));
  const imports = [];
  for (const m of source.matchAll(IMPORT_RE)) {
    const names = m[1].split(',').map((s) => s.trim()).filter(Boolean);
    imports.push({ from: m[2], names });
  }
  if (/^\s*import\b/m.test(source.replace(IMPORT_RE, ''))) {
    fail(`${name}.mjs: only "import { a, b } from './x.mjs';" is understood`);
  }
  if (/^export\s+(default|\{|\*)/m.test(source)) {
    fail(`${name}.mjs: only "export function/const/let/class NAME" is understood`);
  }
  const exports = [...source.matchAll(EXPORT_RE)].map((m) => m[2]);
  return { name, source, imports, exports };
}

// The code of a module without its comments, and with the insides of its strings, templates
// (but not the code in their ${...}) and regular expressions emptied: "the record document" in a
// comment is no use of the DOM.
export function codeOf(source) {
  let out = '';
  let i = 0;
  const braces = [];  // per open ${ or {: true when its } goes back into a template
  const regexMayFollow = () => {
    const before = out.trimEnd();
    const last = before.slice(-1);
    return last === '' || '(,=:[!&|?{};+-*%<>~^'.includes(last) || /\b(return|typeof|case|of|in|else|do|yield|await|void|delete|new|instanceof)$/.test(before);
  };
  const skipQuoted = (quote) => {
    i += 1;
    while (i < source.length && source[i] !== quote) i += source[i] === '\\' ? 2 : 1;
    i += 1;
  };
  // From inside a template up to its end (gives false) or to a ${ (gives true).
  const skipTemplate = () => {
    while (i < source.length) {
      if (source[i] === '\\') i += 2;
      else if (source[i] === '`') { i += 1; return false; }
      else if (source[i] === '$' && source[i + 1] === '{') { i += 2; return true; }
      else i += 1;
    }
    return false;
  };
  while (i < source.length) {
    const c = source[i];
    const next = source[i + 1];
    if (c === '/' && next === '/') {
      while (i < source.length && source[i] !== '\n') i += 1;
    } else if (c === '/' && next === '*') {
      const end = source.indexOf('*/', i + 2);
      i = end < 0 ? source.length : end + 2;
      out += ' ';
    } else if (c === "'" || c === '"') {
      skipQuoted(c);
      out += c + c;
    } else if (c === '`') {
      i += 1;
      out += '`';
      if (skipTemplate()) { out += '${'; braces.push(true); } else out += '`';
    } else if (c === '/' && regexMayFollow()) {
      let inClass = false;
      i += 1;
      while (i < source.length && (source[i] !== '/' || inClass) && source[i] !== '\n') {
        if (source[i] === '\\') i += 1;
        else if (source[i] === '[') inClass = true;
        else if (source[i] === ']') inClass = false;
        i += 1;
      }
      i += 1;
      out += '/~/';
    } else if (c === '{') {
      braces.push(false);
      out += c;
      i += 1;
    } else if (c === '}' && braces.length > 0 && braces[braces.length - 1]) {
      braces.pop();
      i += 1;
      out += '}';
      if (skipTemplate()) { out += '${'; braces.push(true); } else out += '`';
    } else {
      if (c === '}') braces.pop();
      out += c;
      i += 1;
    }
  }
  return out;
}

// What only the document, or the browser window around it, gives: globals, element members, and
// the window's own events and views. (window.localStorage or window.zephrelBridge are no DOM.)
const DOM_USE = new RegExp([
  '(?<![.\\w$])(document|navigator|requestAnimationFrame|cancelAnimationFrame|getComputedStyle|matchMedia|HTML\\w*Element|Element|Node|NodeList|MutationObserver|ResizeObserver|IntersectionObserver|DOMParser)(?![\\w$])',
  '\\.(querySelector|querySelectorAll|getElementById|createElement|createElementNS|createTextNode|textContent|innerHTML|outerHTML|classList|dataset|setAttribute|removeAttribute|appendChild|replaceChildren|closest|getBoundingClientRect|scrollIntoView|showModal)(?![\\w$])',
  '(?<![.\\w$])window\\.(document|print|addEventListener|removeEventListener|dispatchEvent|location|open|scroll\\w*|inner(Width|Height)|getSelection)(?![\\w$])',
].join('|'));

// The first use of the DOM in a module's source ("document", ".querySelector", ...), or null.
export function domUseIn(source) {
  const m = codeOf(source).match(DOM_USE);
  return m ? m[0] : null;
}

// For each of `names` that reaches the DOM, itself or through its imports: { module, chain (the
// modules from it to the one that touches the DOM), use (what that one uses) }.
export function domReaches(names, dir = JS_DIR) {
  const modules = new Map();
  const load = (name) => {
    if (!modules.has(name)) modules.set(name, parseModule(name, dir));
    return modules.get(name);
  };
  const found = new Map();  // name -> { chain, use } or null, once known
  const reach = (name, active) => {
    if (found.has(name)) return found.get(name);
    if (active.has(name)) return null;  // a cycle; refused by the bundling
    active.add(name);
    const mod = load(name);
    const use = domUseIn(mod.source);
    let result = use ? { chain: [name], use } : null;
    for (const imp of mod.imports) {
      if (result) break;
      const below = reach(imp.from, active);
      if (below) result = { chain: [name, ...below.chain], use: below.use };
    }
    active.delete(name);
    found.set(name, result);
    return result;
  };
  const out = [];
  for (const name of names) {
    const hit = reach(name, new Set());
    if (hit) out.push({ module: name, ...hit });
  }
  return out;
}

function checkDomFree() {
  for (const name of DOM_FREE) {
    if (!existsSync(join(JS_DIR, `${name}.mjs`))) fail(`DOM_FREE names ${name}.mjs, which does not exist`);
  }
  const hits = domReaches(DOM_FREE).map(({ module, chain, use }) => {
    const how = chain.length > 1
      ? `it imports ${chain.slice(1).map((n) => `${n}.mjs`).join(', which imports ')}, which uses ${use}`
      : `it uses ${use}`;
    return `${module}.mjs is kept free of the DOM (DOM_FREE), but ${how}`;
  });
  if (hits.length > 0) fail(hits.join('\n'));
}

// Depth-first from `entries`, so every module comes after the modules it imports.
function collect(entries, importer = '(entry)') {
  const order = [];
  const state = new Map();
  const visit = (name, from) => {
    if (state.get(name) === 'done') return;
    if (state.get(name) === 'active') fail(`import cycle through ${name}.mjs (from ${from}.mjs)`);
    state.set(name, 'active');
    const mod = parseModule(name);
    for (const imp of mod.imports) {
      visit(imp.from, name);
    }
    state.set(name, 'done');
    order.push(mod);
  };
  for (const name of entries) visit(name, importer);
  const byName = new Map(order.map((m) => [m.name, m]));
  for (const mod of order) {
    for (const imp of mod.imports) {
      for (const n of imp.names) {
        if (!byName.get(imp.from).exports.includes(n)) fail(`${mod.name}.mjs imports ${n}, which ${imp.from}.mjs does not export`);
      }
    }
  }
  return order;
}

const scopeOf = (name) => `$m_${name.replace(/-/g, '_')}`;

// The modules in `order`, each in a scope of its own; an import takes its names from the scope of
// the module it names.
function scopes(order) {
  const parts = [];
  for (const mod of order) {
    const body = mod.source
      .replace(IMPORT_RE, (_, names, from) => `const {${names.trim()}} = ${scopeOf(from)};`)
      .replace(/^export\s+/gm, '');
    parts.push(`// ---- ${mod.name}.mjs\nconst ${scopeOf(mod.name)} = (() => {\n${body.trimEnd()}\nreturn { ${mod.exports.join(', ')} };\n})();`);
  }
  return parts.join('\n');
}

function bundle() {
  return ["'use strict';", scopes(collect([ENTRY.replace(/\.mjs$/, '')]))].join('\n');
}

// Text that would end the inline element early or confuse the HTML parser's script states.
function checkInline(label, text, tag) {
  const bad = [`</${tag}`, '<!--'];
  if (tag === 'script') bad.push('<script');
  for (const b of bad) {
    if (text.toLowerCase().includes(b)) fail(`${label} holds "${b}", which cannot stand inside an inline <${tag}>`);
  }
  if (text.includes('</head>')) fail(`${label} holds "</head>"; the host puts its start-up script before the first one`);
}

// The page's content policy lets only its own inline script run: the policy names that script by
// its hash, so a script that markup in user data might ever smuggle in, or an inline event handler,
// is refused. The host's start-up script runs before the policy applies and needs no entry here.
function allowOwnScriptOnly(out) {
  const scripts = [...out.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/gi)];
  if (scripts.length !== 1 || !scripts[0][0].startsWith('<script>')) fail('the page must hold exactly one inline <script>, with no attributes');
  const markup = out.replace(/<(script|style)\b[^>]*>[\s\S]*?<\/\1>/gi, '');
  const handler = markup.match(/<[^>]*\son[a-z]+\s*=/i);
  if (handler) fail(`inline event handlers cannot run under the page's policy: ${handler[0]}`);
  if (/javascript:/i.test(markup)) fail("javascript: links cannot run under the page's policy");
  if (/setAttribute\(\s*['"`]on/i.test(scripts[0][1])) fail('the page script sets an event handler attribute, which the policy refuses');
  const hash = createHash('sha256').update(scripts[0][1], 'utf8').digest('base64');
  const marker = 'script-src @SCRIPT_HASH@;';
  if (out.split(marker).length !== 2) fail(`index.html's content-security policy must hold "${marker}" once`);
  return out.replace(marker, () => `script-src 'sha256-${hash}';`);
}

function buildPage() {
  const template = read(join(PAGE_DIR, 'index.html'));
  const css = read(join(PAGE_DIR, 'style.css'));
  const js = bundle();
  checkInline('style.css', css, 'style');
  checkInline('the page script', js, 'script');
  const out = template
    .replace('/*@STYLE@*/', () => css.trimEnd())
    .replace('/*@SCRIPT@*/', () => js);
  if (out === template || out.includes('/*@STYLE@*/') || out.includes('/*@SCRIPT@*/')) {
    fail('index.html lacks the /*@STYLE@*/ or /*@SCRIPT@*/ marker');
  }
  const head = out.indexOf('</head>');
  if (head < 0 || out.indexOf('</head>', head + 1) >= 0) fail('the page must hold "</head>" exactly once');
  // The host's start-up script goes in front of "</head>" and must run; the policy follows
  // right after it, where the HTML parser still puts it into the head, so it rules every script
  // after the start-up script (a policy in a <meta> applies from where it is inserted).
  const afterHead = out.slice(head + '</head>'.length).trimStart();
  const policy = afterHead.match(/^<meta http-equiv="Content-Security-Policy" content="([^"]*)">/);
  if (!policy) fail('the content-security policy must follow "</head>" directly');
  const scriptSrc = policy[1].split(';').map((d) => d.trim()).find((d) => d.startsWith('script-src'));
  if (!scriptSrc || /'unsafe-inline'|'unsafe-eval'/.test(scriptSrc)) {
    fail("the policy's script-src must name the page's own script only, with no 'unsafe-inline'");
  }
  if (out.slice(0, head).includes('<meta http-equiv')) fail('no policy may stand in front of the start-up script');
  if (out.slice(0, head).includes('<script')) {
    fail('no script may run in the head before the start-up script');
  }
  return allowOwnScriptOnly(out);
}

// What the bridge shares with the page it names in one block of lines at the top of its function,
//   // @import { a, b } from './x.mjs';
// (x.mjs in page/js). The block becomes those modules, each in a scope of its own as in the page,
// and the names taken from them: the bridge runs the very code that the tests run on the modules.
const BRIDGE_IMPORT_RE = /^[ \t]*\/\/ @import\s*\{([^}]*)\}\s*from\s*'\.\/([\w-]+)\.mjs';[ \t]*\n/gm;

function buildBridge() {
  const source = read(join(HERE, 'bridge.js'));
  const imports = [...source.matchAll(BRIDGE_IMPORT_RE)].map((m) => ({
    from: m[2], names: m[1].split(',').map((n) => n.trim()).filter(Boolean), start: m.index, end: m.index + m[0].length,
  }));
  if ((source.match(/^[ \t]*\/\/ @import/gm) || []).length !== imports.length) {
    fail("bridge.js: only whole lines \"// @import { a, b } from './x.mjs';\" are understood");
  }
  let text = source;
  if (imports.length > 0) {
    if (imports.some((imp, k) => k > 0 && imp.start !== imports[k - 1].end)) fail("bridge.js: its @import lines must stand together");
    const order = collect(imports.map((imp) => imp.from), 'bridge.js');
    for (const imp of imports) {
      const mod = order.find((m) => m.name === imp.from);
      for (const n of imp.names) if (!mod.exports.includes(n)) fail(`bridge.js imports ${n}, which ${imp.from}.mjs does not export`);
    }
    // The bridge runs in the head, before the page's body exists.
    const withDom = order.find((m) => !DOM_FREE.includes(m.name));
    if (withDom) fail(`bridge.js may take only modules kept free of the DOM (DOM_FREE), not ${withDom.name}.mjs`);
    const taken = imports.map((imp) => `  const { ${imp.names.join(', ')} } = ${scopeOf(imp.from)};\n`).join('');
    text = `${source.slice(0, imports[0].start)}${scopes(order)}\n${taken}${source.slice(imports[imports.length - 1].end)}`;
  }
  if (/<\/script/i.test(text) || /<!--|<script/i.test(text)) {
    fail('bridge.js is inserted into a script element unescaped: it must not hold "</script", "<script" or "<!--"');
  }
  try {
    new vm.Script(text, { filename: 'bridge.js' });
  } catch (e) {
    fail(`bridge.js as built is no script: ${e.message}`);
  }
  return text;
}

function writeAtomically(path, text) {
  const tmp = `${path}.tmp`;
  writeFileSync(tmp, text, 'utf8');
  renameSync(tmp, path);
}

function main(outDir) {
  if (!outDir) fail('usage: node build.mjs OUT_DIR');
  checkDomFree();
  const page = buildPage();
  const bridge = buildBridge();
  mkdirSync(resolve(outDir), { recursive: true });
  writeAtomically(join(outDir, 'zephrel.html'), page);
  writeAtomically(join(outDir, 'bridge.js'), bridge);
}

// Run as a program (also through a symbolic link); the tests import the checks above.
if (process.argv[1] && realpathSync(process.argv[1]) === realpathSync(fileURLToPath(import.meta.url))) {
  try {
    main(process.argv[2]);
  } catch (e) {
    if (!(e instanceof BuildError)) throw e;
    process.stderr.write(`build.mjs: ${e.message}\n`);
    process.exit(1);
  }
}
