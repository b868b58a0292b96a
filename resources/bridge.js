// Bridge between the ledger page and the Zephrel desktop host.
//
// The host runs this script in its start-up script, before the page's body exists, with
// window.__SEED (the stored record document, or null) and window.__APPVER already set. Inside the
// host, window.zephrelHost is the host's command object: write_data, info, open_folder, open_url,
// save_file and pick_backup, each returning a promise. In a plain browser it is undefined.
//
// What the bridge does:
//  - makes the page start from the seed: the seed's "ls" entries go into local storage before the
//    page's own script reads its state (and the page's keys that the seed lacks are removed);
//  - inside the host sets window.__NATIVE and offers the page window.zephrelBridge, which sends
//    the whole state to write_data after every change, one call at a time, and reports how that
//    went; turns exports into save_file calls; and runs a restore so that the page being replaced
//    never saves over the restored records.
//
// The host inserts this text into a script element unescaped: it must never hold an end tag of a
// script element, nor the start of one or of an HTML comment.
(function () {
  'use strict';

  // Every local-storage key of the page starts with this (the items key is "korvena-zaiko-v1").
  var KEY_PREFIX = 'korvena-zaiko-';

  function storage() {
    try {
      return window.localStorage;
    } catch (e) {
      return null;
    }
  }

  function ownKeys(ls) {
    var keys = [];
    for (var i = 0; i < ls.length; i += 1) {
      var key = ls.key(i);
      if (key !== null && key.indexOf(KEY_PREFIX) === 0) keys.push(key);
    }
    return keys;
  }

  function applySeed(seed) {
    if (seed === null || typeof seed !== 'object') return;
    var entries = seed.ls;
    if (entries === null || typeof entries !== 'object' || Array.isArray(entries)) return;
    var ls = storage();
    if (!ls) return;
    ownKeys(ls).forEach(function (key) {
      if (!Object.prototype.hasOwnProperty.call(entries, key)) ls.removeItem(key);
    });
    Object.keys(entries).forEach(function (key) {
      var value = entries[key];
      ls.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));
    });
  }

  // The record document of the page's whole state: {"ls": {key: stored text, ...}}.
  function recordText() {
    var ls = storage();
    var entries = {};
    if (ls) {
      ownKeys(ls).forEach(function (key) {
        entries[key] = ls.getItem(key);
      });
    }
    return JSON.stringify({ ls: entries });
  }

  function base64(bytes) {
    var binary = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function errorText(error) {
    if (error && typeof error.message === 'string' && error.message !== '') return error.message;
    return String(error);
  }

  try {
    applySeed(window.__SEED);
  } catch (e) {
    // A full or refused storage leaves the page on what it had; the host still holds the seed.
  }

  var host = window.zephrelHost;
  var native = host !== null && typeof host === 'object' && typeof host.write_data === 'function';
  window.__NATIVE = native;
  if (!native) return;

  // ---- saving: at most one write_data in flight; the newest state goes out after it returns.
  var dirty = false;        // a change that has not been sent yet
  var inFlight = false;
  var timer = 0;
  var held = false;         // while the restore dialog is open
  var replaced = false;     // after a restore: this page is being replaced and must not save
  var leaving = false;      // after pagehide: failures can no longer be shown
  var idleWaiters = [];
  var listeners = [];
  var lastStatus = null;

  function emit(status) {
    lastStatus = status;
    listeners.slice().forEach(function (fn) {
      try {
        fn(status);
      } catch (e) {
        // One broken listener must not stop the others or the saving.
      }
    });
  }

  function settleIdle() {
    if (inFlight || dirty) return;
    var waiters = idleWaiters;
    idleWaiters = [];
    waiters.forEach(function (resolve) { resolve(); });
  }

  function pump() {
    timer = 0;
    if (inFlight || !dirty || held || replaced) {
      settleIdle();
      return;
    }
    dirty = false;
    inFlight = true;
    emit({ type: 'saving' });
    var call;
    try {
      call = Promise.resolve(host.write_data(recordText()));
    } catch (e) {
      call = Promise.reject(e);
    }
    call.then(function (result) {
      inFlight = false;
      if (result === true) {
        if (!dirty) emit({ type: 'saved' });
      } else {
        emit({ type: 'failed', reason: 'refused', message: '' });
      }
    }, function (error) {
      inFlight = false;
      if (!replaced && !leaving) emit({ type: 'failed', reason: 'error', message: errorText(error) });
    }).then(function () {
      if (dirty) schedule();
      else settleIdle();
    });
  }

  // The zero delay joins the changes of one task (an import, an undo) into one save.
  function schedule() {
    if (!timer) timer = setTimeout(pump, 0);
  }

  function changed() {
    if (replaced) return;
    dirty = true;
    schedule();
  }

  function flush() {
    return new Promise(function (resolve) {
      idleWaiters.push(resolve);
      if (timer) {
        clearTimeout(timer);
        pump();
      } else {
        settleIdle();
      }
    });
  }

  // A change not yet sent goes out now, even beside a call in flight: after this the page is gone,
  // and the next start would seed it from the record file without that change.
  function flushOnLeave() {
    if (replaced || !dirty) return;
    clearTimeout(timer);
    timer = 0;
    dirty = false;
    try {
      Promise.resolve(host.write_data(recordText())).catch(function () {});
    } catch (e) {
      // Nothing can be shown any more.
    }
  }
  window.addEventListener('beforeunload', flushOnLeave);
  window.addEventListener('pagehide', function () {
    flushOnLeave();
    leaving = true;
  });

  // A promise that never settles: the answer of a page that is being replaced.
  function never() {
    return new Promise(function () {});
  }

  function restore() {
    if (replaced) return never();
    return flush().then(function () {
      held = true;
      return host.pick_backup();
    }).then(function (result) {
      if (result === 'ok') {
        // The host has already told the window to load the page with the restored records.
        replaced = true;
        clearTimeout(timer);
        return 'ok';
      }
      held = false;
      if (dirty) schedule();
      return result === 'bad' ? 'bad' : '';
    }, function (error) {
      held = false;
      if (replaced || leaving) return never();
      if (dirty) schedule();
      // The host turns away calls from a page that it is replacing; when that is why the call
      // failed, this page goes away within moments, and the failure is no news to the user.
      return new Promise(function (resolve, reject) {
        setTimeout(function () {
          if (!leaving) reject(error);
        }, 1500);
      });
    });
  }

  window.zephrelBridge = Object.freeze({
    native: true,
    version: typeof window.__APPVER === 'string' ? window.__APPVER : '',
    // Call after every committed change; the state is read from local storage when it is sent.
    changed: changed,
    // Resolves when every change so far has been sent and answered.
    flush: flush,
    // listener({type: "saving" | "saved" | "failed", reason: "refused" | "error", message}).
    onStatus: function (listener) {
      listeners.push(listener);
      if (lastStatus) listener(lastStatus);
    },
    // Gives the written file's path, or "" when the user cancelled; a failed call rejects.
    saveFile: function (name, bytes) {
      return Promise.resolve(host.save_file(String(name), base64(bytes))).then(function (path) {
        return typeof path === 'string' ? path : '';
      });
    },
    info: function () { return Promise.resolve(host.info()); },
    openFolder: function () { return Promise.resolve(host.open_folder()); },
    openUrl: function (url) { return Promise.resolve(host.open_url(String(url))); },
    // Gives "ok" (this page is being replaced), "bad" (not a backup) or "" (cancelled).
    restore: restore,
  });
})();
