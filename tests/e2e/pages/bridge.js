// The bridge script of the test pages: marks the page as running inside the host.
window.__NATIVE = !!window.zephrelHost;
