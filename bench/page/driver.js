// One timed action in the ledger page, run from outside (Chromium's evaluate or WebKit's
// call_async_javascript_function): an expression of a function of the action's name that gives
// the milliseconds from the user's input to the frame that shows its result.
//
// "Shows" is measured honestly: the time runs from just before the input event is dispatched until
// a task queued from the next animation frame runs, i.e. after that frame's style, layout and
// paint. Before each action every save in flight is sent and answered, and the page is left a
// moment, so that one action's aftermath is not charged to the next.
(async (action) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const $ = (s) => document.querySelector(s);
  const fire = (el, type) => el.dispatchEvent(new Event(type, { bubbles: true }));

  if (window.zephrelBridge) await window.zephrelBridge.flush();
  await pause(150);
  await frame();

  const actions = {
    // One letter typed into the empty search box, then the box cleared.
    keystroke: () => { $('#q').value = 'n'; fire($('#q'), 'input'); },
    clear: () => { $('#q').value = ''; fire($('#q'), 'input'); },
    // A filter chosen (the first category), and then "all" again.
    filter: () => {
      const sel = $('#fCat');
      sel.value = sel.value === '' ? sel.options[1].value : '';
      fire(sel, 'change');
    },
    // A step on the first row's quantity: the change, its save (made in slices) and the row again.
    plus: () => $('#rows tr[data-id] [data-act="more"]').click(),
  };
  let run = actions[action];
  if (!run && action.startsWith('sort:')) {
    // The sort menu (the narrow layout's; the column headers do the same): ascending, or
    // descending when it is ascending already.
    const key = action.slice(5);
    run = () => {
      const sel = $('#sortSel');
      sel.value = sel.value === `${key}:asc` ? `${key}:desc` : `${key}:asc`;
      fire(sel, 'change');
    };
  }
  if (!run && action === 'prepare-keystroke') {
    // The search is timed from an empty box.
    actions.clear();
    await afterPaint();
    return 0;
  }
  if (action === 'save') {
    // From the step's click to the host's write_data being called with the record that holds it.
    const started = new Promise((resolve) => { window.__onWrite = () => resolve(performance.now()); });
    const t0 = performance.now();
    actions.plus();
    const at = await started;
    window.__onWrite = null;
    return at - t0;
  }
  if (!run) throw new Error(`no action ${action}`);
  const t0 = performance.now();
  run();
  await afterPaint();
  return performance.now() - t0;
})
