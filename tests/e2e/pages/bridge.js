// The bridge script of the test pages: asks for the host object, as the program's own bridge does,
// and marks the page as running inside the host.
document.dispatchEvent(new Event('zephrel-host-wanted'));
window.__NATIVE = !!window.zephrelHost;
