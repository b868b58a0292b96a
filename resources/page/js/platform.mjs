// Where the page runs: inside the desktop host (through the bridge script's window.zephrelBridge)
// or in a plain browser. The rest of the page asks this module, never the globals.

export const LINKS = {
  // Placeholders until the product's real addresses are settled.
  download: 'https://zephrel.example/download',
  help: 'https://zephrel.example/help',
  mail: 'mailto:support@zephrel.example',
};

// Set by the page: the browser's download of a made file (download.mjs), which needs the document.
export const platformHooks = {
  download() {
    throw new Error('this page has no download');
  },
};

const browser = {
  native: false,
  // The page keeps its own entries (store.mjs).
  entries: null,
  seeded: false,
  seedProblem: '',
  unreadableRecord: null,
  loaded() {},
  changed() {},
  settingsChanged() {},
  onStatus() {},
  onRecordsChanged() {},
  // Gives { downloaded: name }.
  async saveFile(name, bytes, mime) {
    platformHooks.download(name, bytes, mime);
    return { downloaded: name };
  },
};

// The host's notice that data.json was there but could not be read, or null: { kept (its path),
// reason (the reader's words), data (the kept bytes in Base64, absent when too large to hand
// over), backup: null | { name, date, data } (the newest daily backup that reads as a record) }.
function unreadableRecord(win) {
  const u = win.__UNREADABLE;
  if (!u || typeof u !== 'object') return null;
  const b = u.backup;
  return {
    kept: typeof u.kept === 'string' ? u.kept : '',
    reason: typeof u.reason === 'string' ? u.reason : '',
    data: typeof u.data === 'string' ? u.data : null,
    backup: b && typeof b === 'object' && typeof b.data === 'string'
      ? { name: String(b.name || ''), date: String(b.date || ''), data: b.data }
      : null,
  };
}

function host(bridge, win) {
  return {
    native: true,
    entries: bridge.entries || null,
    // Started from the record file (not from local storage alone).
    seeded: Boolean(win.__SEED),
    // Why the seed could not be taken whole, or ''.
    seedProblem: typeof bridge.seedProblem === 'string' ? bridge.seedProblem : '',
    unreadableRecord: unreadableRecord(win),
    // Saving starts only once the page says it has its state whole.
    loaded: () => (bridge.loaded ? bridge.loaded() : undefined),
    changed: () => bridge.changed(),
    settingsChanged: () => (bridge.settingsChanged ? bridge.settingsChanged() : bridge.changed()),
    onStatus: (listener) => bridge.onStatus(listener),
    // Another computer's save into the data folder, to merge (bridge.js).
    onRecordsChanged: (listener) => (bridge.onRecordsChanged ? bridge.onRecordsChanged(listener) : undefined),
    // Gives { path } or { cancelled: true }; a failed call rejects.
    async saveFile(name, bytes) {
      const path = await bridge.saveFile(name, bytes);
      return path === '' ? { cancelled: true } : { path };
    },
    info: () => bridge.info(),
    openFolder: () => bridge.openFolder(),
    openUrl: (url) => bridge.openUrl(url),
    restore: () => bridge.restore(),
  };
}

export function detectPlatform(win = window) {
  const bridge = win.zephrelBridge;
  return win.__NATIVE && bridge ? host(bridge, win) : browser;
}
