// Placeholder bridge.
window.__NATIVE = !!window.zephrelHost;
