// Where the page runs: inside the desktop host (through the bridge script's window.zephrelBridge)
// or in a plain browser. The rest of the page asks this module, never the globals.

export const LINKS = {
  // Placeholders until the product's real addresses are settled.
  download: 'https://zephrel.example/download',
  help: 'https://zephrel.example/help',
  mail: 'mailto:support@zephrel.example',
};

function download(name, bytes, mime) {
  const url = URL.createObjectURL(new Blob([bytes], { type: mime }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  // The download has taken its copy by then; revoking at once can cancel it in some engines.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

const browser = {
  native: false,
  changed() {},
  onStatus() {},
  // Gives { downloaded: name }.
  async saveFile(name, bytes, mime) {
    download(name, bytes, mime);
    return { downloaded: name };
  },
};

function host(bridge) {
  return {
    native: true,
    changed: () => bridge.changed(),
    onStatus: (listener) => bridge.onStatus(listener),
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
  return win.__NATIVE && bridge ? host(bridge) : browser;
}
