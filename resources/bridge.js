// Bridge between the ledger page and the Zephrel desktop host.
//
// The host runs this script in its start-up script, before the first "</head>" and so before any
// script of the page, with
// window.__SEED (the stored record document, or null) and window.__APPVER already set. Inside the
// host, window.zephrelHost is the host's command object: write_data, info, open_folder, open_url,
// save_file and pick_backup, each returning a promise. In a plain browser it is undefined.
//
// What the bridge does:
//  - makes the page start from the seed. Inside the host the record file is the truth: the seed's
//    "ls" entries are the page's state, kept here in memory (window.zephrelBridge.entries) and
//    copied into local storage only as a cache, which may refuse them (its quota is a few MB); a
//    refused copy is reported to the page, and a stale copy is removed rather than left behind.
//    In a plain browser the bridge only sets window.__NATIVE to false.
//  - inside the host sets window.__NATIVE and offers the page window.zephrelBridge, which sends
//    the whole state to write_data after every change, one call at a time, and reports how that
//    went; turns exports into save_file calls; and runs a restore so that the page being replaced
//    never saves over the restored records.
//  - sends nothing until the page says that it has loaded its state whole (loaded()): a page that
//    could not start from the seed must not replace the record file with the little it has.
//
// The start-up script must stay fit to stand inside a script element unescaped: this text must
// never hold an end tag of a script element, nor the start of one or of an HTML comment.
//
// build.mjs makes the shipped bridge.js from this source: the page's own modules (page/js) that
// the "@import" lines name take the place of those lines, so the bridge runs the code that the
// page's tests run. They touch no DOM: the bridge runs before the page's body exists.
(function () {
  'use strict';

  // @import { storage, ownKeys } from './storage.mjs';
  // @import { finish } from './work.mjs';
  // @import { recordSteps, recordPartsSteps } from './record.mjs';
  // @import { bytesToBase64 } from './base64.mjs';

  function has(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key);
  }

  function errorText(error) {
    if (error && typeof error.message === 'string' && error.message !== '') return error.message;
    return String(error);
  }

  // ---- the page's state: key -> stored text. Local storage is only a copy of it.
  var entries = Object.create(null);  // null prototype: any key, "__proto__" too, is an entry
  var seedProblem = '';     // why the page could not be given the seed whole, or ''
  var cacheFailures = Object.create(null);  // key -> why local storage did not take its latest text
  var cacheListeners = [];
  var cacheReported = '';

  function cacheProblem() {
    var keys = Object.keys(cacheFailures);
    return keys.length ? { keys: keys, message: cacheFailures[keys[0]] } : null;
  }

  function signatureOf(problem) {
    return problem ? problem.keys.join('\n') + '\n' + problem.message : '';
  }

  function reportCache() {
    var problem = cacheProblem();
    var signature = signatureOf(problem);
    if (signature === cacheReported) return;
    cacheReported = signature;
    cacheListeners.slice().forEach(function (fn) {
      try {
        fn(problem);
      } catch (e) {
        // One broken listener must not stop the others.
      }
    });
  }

  function cacheSet(key, text) {
    var ls = storage();
    try {
      if (!ls) throw new Error('local storage is not available');
      ls.setItem(key, text);
      delete cacheFailures[key];
    } catch (e) {
      cacheFailures[key] = errorText(e);
      // An older copy would disagree with the state: the cache holds the latest text or nothing.
      try {
        if (ls) ls.removeItem(key);
      } catch (e2) {
        // Reported above already.
      }
    }
  }

  function cacheRemove(key) {
    var ls = storage();
    try {
      if (ls) ls.removeItem(key);
      delete cacheFailures[key];
    } catch (e) {
      cacheFailures[key] = errorText(e);
    }
  }

  function textOf(value) {
    return typeof value === 'string' ? value : JSON.stringify(value);
  }

  function startEntries(seed) {
    var ls = storage();
    if (seed === null || seed === undefined) {
      // No record file: the page goes on from what local storage kept.
      if (ls) ownKeys(ls).forEach(function (key) { entries[key] = ls.getItem(key); });
      return;
    }
    var given = typeof seed === 'object' ? seed.ls : undefined;
    if (given === null || typeof given !== 'object' || Array.isArray(given)) {
      seedProblem = 'the record holds no entries';
      return;
    }
    Object.keys(given).forEach(function (key) {
      entries[key] = textOf(given[key]);
    });
    if (ls) {
      ownKeys(ls).forEach(function (key) {
        if (!has(entries, key)) cacheRemove(key);
      });
    }
    Object.keys(entries).forEach(function (key) {
      // A copy that holds the text already stays: written again at every start, it would cost a
      // write of the whole ledger (megabytes) for nothing.
      try {
        if (ls && ls.getItem(key) === entries[key]) return;
      } catch (e) {
        // Written below, which reports what is wrong.
      }
      cacheSet(key, entries[key]);
    });
  }

  try {
    startEntries(window.__SEED);
    // The entries hold the seed's texts now; the seed's own copy is let go (its truth value, which
    // says that the page started from the record file, stays).
    if (window.__SEED && typeof window.__SEED === 'object' && !seedProblem) window.__SEED.ls = null;
  } catch (e) {
    seedProblem = errorText(e) || 'the record could not be taken';
  }
  cacheReported = signatureOf(cacheProblem());

  // ---- texts made on demand. At 100,000 items the items' text is ~28 MB and is encoded twice in
  // the record (JSON inside a JSON string): made in one piece at every change it would stop the
  // page for a long moment. The page can hand over a source instead of the text (setLazy); the
  // record is then built from it in slices between input events.
  //   source.steps(quoted): an iterator that yields now and then and returns the text, as a JSON
  //   string literal when quoted; source.size(): how many items it holds.
  var lazy = Object.create(null);   // key -> source
  var uncopied = Object.create(null);  // key -> true while local storage lacks its source's newest text
  var refusedSize = Object.create(null);  // key -> size of the copy local storage last refused

  // Runs `steps` in slices of ~8 ms: the first at once, the rest between other tasks; then
  // done(value) or done(undefined, error). Gives a function that abandons it.
  function runSliced(steps, done) {
    var stopped = false;
    function slice() {
      if (stopped) return;
      var until = Date.now() + 8;
      try {
        for (;;) {
          var step = steps.next();
          if (step.done) {
            done(step.value);
            return;
          }
          if (Date.now() >= until) break;
        }
      } catch (e) {
        done(undefined, e);
        return;
      }
      setTimeout(slice, 0);
    }
    slice();
    return function () { stopped = true; };
  }

  function textOfEntry(key) {
    return has(lazy, key) ? finish(lazy[key].steps(false)) : entries[key];
  }

  // The record document of the page's whole state: {"ls": {key: stored text, ...}}, the same text
  // as JSON.stringify({ ls: texts }). Every key of lazy is one of entries.
  function recordText() {
    return finish(recordSteps(entries, lazy));
  }

  // The copy of a made text in local storage, in slices, once for each text given (a closed year
  // of movements would otherwise be copied again at every save). A copy that local storage
  // refused is not tried again until the source holds fewer items: at the quota it would only
  // cost time.
  var cacheRuns = Object.create(null);  // key -> abandon function of the copy being made
  function copyLazy(key) {
    var source = lazy[key];
    if (!source || !uncopied[key]) return;
    delete uncopied[key];
    if (cacheRuns[key]) cacheRuns[key]();
    var size = source.size();
    if (has(refusedSize, key) && size >= refusedSize[key]) return;
    cacheRuns[key] = runSliced(source.steps(false), function (text, error) {
      delete cacheRuns[key];
      if (lazy[key] !== source) return;
      if (error) {
        cacheFailures[key] = errorText(error);
      } else {
        cacheSet(key, text);
        if (has(cacheFailures, key)) refusedSize[key] = size;
        else delete refusedSize[key];
      }
      reportCache();
    });
  }

  // Inside the host the host object is made on request, so that a page without this script has
  // none; in a browser nothing answers.
  if (!window.zephrelHost) document.dispatchEvent(new Event('zephrel-host-wanted'));
  var host = window.zephrelHost;
  var native = host !== null && typeof host === 'object' && typeof host.write_data === 'function';
  window.__NATIVE = native;
  if (!native) return;

  // ---- saving: at most one write_data in flight; the newest state goes out after it returns.
  // A view setting (sort, language, formats) changes a few bytes beside ~28 MB of items at 100,000:
  // it is not worth a write of its own while the user works. Every record holds every entry, so it
  // goes out with the next save of the items, on leaving, or after this long without input.
  var SETTLE_MS = 15000;
  var dirty = false;        // a change that has not been sent yet
  var settingsDirty = false;  // a setting changed since the last record was begun
  var settleTimer = 0;
  var inFlight = false;
  var writesOut = 0;        // write_data calls not answered yet: more than one only when leaving
  var due = false;           // a pump is queued
  var held = false;         // while the restore dialog is open
  var replaced = false;     // after a restore: this page is being replaced and must not save
  var leaving = false;      // after pagehide: failures can no longer be shown
  var loaded = false;       // the page has its state whole; until then nothing is sent
  var idleWaiters = [];
  var listeners = [];
  var lastStatus = null;

  // ---- another computer saved into the same data folder (a shared or synced folder). The host
  // refuses a save over its records and hands them over in a cancelable "zephrel-records-changed"
  // event; the page merges them with its own against the base, the records both started from
  // (what this page last loaded or saved), and the merged state goes out in the next save.
  // Without a merging page the event is not taken, and the host goes on refusing: nothing of
  // either computer's is lost.
  var baseEntries = Object.create(null);  // key -> text, while baseText is null
  Object.keys(entries).forEach(function (key) { baseEntries[key] = entries[key]; });
  var baseText = null;        // the record last saved (a text, or the parts it was sent in), read
                              // only when a merge needs it
  var mergeListener = null;
  var mergedWhileSaving = false;

  function entriesOfText(text) {
    var ls = JSON.parse(typeof text === 'string' ? text : text.join('')).ls;
    var out = Object.create(null);
    Object.keys(ls).forEach(function (key) { out[key] = textOf(ls[key]); });
    return out;
  }

  // The user is in the middle of an edit: a field has the focus or a dialog is open.
  function editing() {
    var active = document.activeElement;
    if (active &&
        (active.tagName === 'TEXTAREA' || active.tagName === 'SELECT' || active.isContentEditable ||
         (active.tagName === 'INPUT' && !/^(button|submit|reset|checkbox|radio|search)$/.test(active.type))))
      return true;
    return document.querySelector('dialog[open]') !== null;
  }

  window.addEventListener('zephrel-records-changed', function (event) {
    if (replaced || leaving || !loaded || !mergeListener) return;
    // Found while the host looked, not on a refused save: left for its next look while the user
    // edits, and while a save is on its way (it was made without these records, and the host
    // must still refuse it).
    // A sync engine's conflict copy beside the record file (its name): merged like another
    // computer's save, but it is not what the record file holds, so the base stays, and the merge
    // goes out in a save even when it brought nothing (the host keeps the copy once it is stored).
    var copy = event.detail && typeof event.detail.copy === 'string' ? event.detail.copy : null;
    var watched = copy !== null || Boolean(event.detail && event.detail.watch);
    // The one sent on leaving counts too: it is out though no save is marked in flight.
    if (watched && (inFlight || writesOut > 0 || editing())) return;
    // A save sent beside the refused one (on leaving) was made without these records too: taken
    // in, they would let it through over them.
    if (writesOut > 1) return;
    var theirs;
    try {
      theirs = entriesOfText(event.detail.text);
      var mine = Object.create(null);
      Object.keys(entries).forEach(function (key) { mine[key] = textOfEntry(key); });
      var base = copy !== null ? null : baseText === null ? baseEntries : entriesOfText(baseText);
      if (!mergeListener({ base: base, mine: mine, theirs: theirs, copy: copy })) return;
    } catch (e) {
      // Not taken: the host keeps their records and refuses ours until a merge succeeds.
      return;
    }
    event.preventDefault();
    if (copy !== null) {
      changed();
      return;
    }
    baseText = null;
    baseEntries = theirs;
    if (!watched) mergedWhileSaving = true;
  });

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
    if (inFlight || (dirty && loaded)) return;
    var waiters = idleWaiters;
    idleWaiters = [];
    waiters.forEach(function (resolve) { resolve(); });
  }

  var building = null;       // abandons the record being built, while one is

  // host.write_data(text), counted in writesOut until it is answered. The text may be given as a
  // list of the parts it joins into.
  function write(text) {
    var call;
    writesOut++;
    try {
      call = Promise.resolve(host.write_data(text));
    } catch (e) {
      call = Promise.reject(e);
    }
    var answered = function () { writesOut--; };
    call.then(answered, answered);
    return call;
  }

  function send(text) {
    write(text).then(function (result) {
      inFlight = false;
      if (result === true) {
        baseText = text;
        baseEntries = null;
        if (!dirty) emit({ type: 'saved' });
      } else if (mergedWhileSaving) {
        // Refused because another computer had saved; the merge of both goes out next, unless
        // their records held all of ours already.
        mergedWhileSaving = false;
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

  function pump() {
    due = false;
    if (inFlight || !dirty || held || replaced || !loaded) {
      settleIdle();
      return;
    }
    dirty = false;
    settingsDirty = false;
    clearTimeout(settleTimer);
    settleTimer = 0;
    inFlight = true;
    emit({ type: 'saving' });
    // A small ledger's record is made within the first slice, so it goes out in this task. It goes
    // in its parts: joined into one text here, the first read of it would copy it whole, at
    // 100,000 items a tenth of a second and more in which the page answers nothing.
    building = runSliced(recordPartsSteps(entries, lazy), function (text, error) {
      building = null;
      if (replaced) {
        inFlight = false;
        settleIdle();
        return;
      }
      if (error) {
        inFlight = false;
        emit({ type: 'failed', reason: 'error', message: errorText(error) });
        settleIdle();
        return;
      }
      send(text);
      Object.keys(lazy).forEach(copyLazy);
    });
  }

  // A microtask joins the changes of one handler (an import, an undo) into one save, and starts it
  // before the engine paints: the record of a step is on its way while its frame is drawn (a
  // timer would wait behind that frame, ~0.4 s in a busy WebKitGTK window).
  function schedule() {
    if (due) return;
    due = true;
    queueMicrotask(whenPaused);
  }

  // A large record holds the page for a long moment while it is handed to the host (at 100,000
  // items the call's ~30 MB text is copied and checked whole, 1-2 s on a loaded machine), and no
  // frame is drawn meanwhile: it goes out once the user has paused, so that a click or a key right
  // after a change (a sort after a +) is answered first. A flush, a restore and leaving the page
  // send it at once.
  var LARGE_ITEMS = 5000;
  var PAUSE_MS = 600;
  var lastInput = 0;
  var pauseTimer = 0;

  function largeRecord() {
    var items = 0;
    Object.keys(lazy).forEach(function (key) { items += lazy[key].size(); });
    return items >= LARGE_ITEMS;
  }

  function whenPaused() {
    clearTimeout(pauseTimer);
    pauseTimer = 0;
    if (!due) return;
    var wait = largeRecord() ? lastInput + PAUSE_MS - Date.now() : 0;
    if (wait > 0 && !inFlight && !held && !replaced && loaded) {
      if (lastStatus === null || lastStatus.type !== 'saving') emit({ type: 'saving' });
      pauseTimer = setTimeout(whenPaused, wait);
      return;
    }
    pump();
  }

  function changed() {
    if (replaced) return;
    dirty = true;
    schedule();
  }

  function settle() {
    settleTimer = 0;
    if (settingsDirty) changed();
  }

  function settingsChanged() {
    if (replaced) return;
    settingsDirty = true;
    clearTimeout(settleTimer);
    settleTimer = setTimeout(settle, SETTLE_MS);
  }

  // The pause counts from the user's last input, so the write does not land while they work.
  function stillBusy() {
    lastInput = Date.now();
    if (!settleTimer) return;
    clearTimeout(settleTimer);
    settleTimer = setTimeout(settle, SETTLE_MS);
  }
  window.addEventListener('pointerdown', stillBusy, { capture: true, passive: true });
  window.addEventListener('keydown', stillBusy, { capture: true, passive: true });

  function flush() {
    return new Promise(function (resolve) {
      idleWaiters.push(resolve);
      if (settingsDirty && !dirty && !replaced) {
        dirty = true;
        due = true;
      }
      if (due) {
        pump();
      } else {
        settleIdle();
      }
    });
  }

  // A change not yet sent goes out now, even beside a call in flight: after this the page is gone,
  // and the next start would seed it from the record file without that change.
  function flushOnLeave() {
    if (replaced || !loaded || !(dirty || settingsDirty || building)) return;
    due = false;
    clearTimeout(settleTimer);
    settleTimer = 0;
    dirty = false;
    settingsDirty = false;
    if (building) {
      // The record being built in slices would come too late: it is made whole now instead.
      building();
      building = null;
      inFlight = false;
    }
    try {
      write(recordText()).catch(function () {});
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
        due = false;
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
    // Call after every committed change; the whole state is sent from entries.
    changed: changed,
    // Call after a view setting changed (its entry set already): it goes out with the next save,
    // on leaving, or after a quiet pause.
    settingsChanged: settingsChanged,
    // The page's state, key -> stored text, starting as the seed gave it. get(key) gives the text
    // or null; set and remove change the state, then try the copy in local storage.
    // onCacheProblem(listener) hears null or {keys, message} whenever local storage starts or
    // stops refusing the copy (at once with the present state).
    entries: Object.freeze({
      get: function (key) {
        return has(entries, key) ? textOfEntry(key) : null;
      },
      set: function (key, text) {
        delete lazy[key];
        delete uncopied[key];
        entries[key] = String(text);
        cacheSet(key, entries[key]);
        reportCache();
      },
      // The text of `key` is made from `source` when it is needed (see setLazy above); the copy in
      // local storage follows when the record is sent.
      // options.unchanged: the source gives the text the key holds already (local storage has it).
      setLazy: function (key, source, options) {
        lazy[key] = source;
        if (options && options.unchanged) delete uncopied[key];
        else uncopied[key] = true;
        // Local storage that refused the seed's text refuses as many items again.
        if (has(cacheFailures, key) && !has(refusedSize, key)) refusedSize[key] = source.size();
        // The text the key had is made from the source from now on; kept, it would only hold
        // memory (at 100,000 items some 56 MB).
        entries[key] = '';
      },
      remove: function (key) {
        delete lazy[key];
        delete uncopied[key];
        delete entries[key];
        cacheRemove(key);
        reportCache();
      },
      all: function () {
        var copy = Object.create(null);
        Object.keys(entries).forEach(function (key) {
          copy[key] = textOfEntry(key);
        });
        return copy;
      },
      onCacheProblem: function (listener) {
        cacheListeners.push(listener);
        listener(cacheProblem());
      },
    }),
    // Why the seed could not be taken whole ('' when it was).
    seedProblem: seedProblem,
    // The page has its state whole: from now on changes are sent. A page that could not start
    // from the seed calls it only when the user chooses to go on.
    loaded: function () {
      loaded = true;
      if (dirty) schedule();
    },
    // Resolves when every change so far has been sent and answered.
    flush: flush,
    // listener({type: "saving" | "saved" | "failed", reason: "refused" | "error", message}).
    onStatus: function (listener) {
      listeners.push(listener);
      if (lastStatus) listener(lastStatus);
    },
    // Gives the written file's path, or "" when the user cancelled; a failed call rejects.
    saveFile: function (name, bytes) {
      return Promise.resolve(host.save_file(String(name), bytesToBase64(bytes))).then(function (path) {
        return typeof path === 'string' ? path : '';
      });
    },
    info: function () { return Promise.resolve(host.info()); },
    openFolder: function () { return Promise.resolve(host.open_folder()); },
    openUrl: function (url) { return Promise.resolve(host.open_url(String(url))); },
    // Gives "ok" (this page is being replaced), "bad" (not a backup) or "" (cancelled).
    restore: restore,
    // listener({base, mine, theirs, copy}) (each key -> stored text), called when another computer's
    // save into the data folder refused ours: the page applies the merge of the three to its state
    // (which then reports changed()) and gives true, or gives false or throws to leave it. For a
    // sync engine's conflict copy, copy is its file name and base null (no common base is known).
    onRecordsChanged: function (listener) {
      mergeListener = listener;
    },
  });
})();
