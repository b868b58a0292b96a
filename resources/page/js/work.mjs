// Long jobs cut into slices, so that typing and scrolling never wait behind them. A job is a
// generator that yields now and then; between slices the page gets its turn. No DOM here: the
// caller says how to wait for the next turn.

// Runs a job to its end at once (in tests, or when its result is needed now).
export function finish(job) {
  if (!job) return undefined;
  for (;;) {
    const step = job.next();
    if (step.done) return step.value;
  }
}

// Runs jobs one after another in slices of about sliceMs; `later(fn)` queues the next slice (a
// macrotask, so that input events come first). Gives { add(job), flush(), idle() }.
export function worker(later, sliceMs = 8, now = () => performance.now()) {
  const queue = [];
  let armed = false;
  let waiters = [];

  function settle() {
    const list = waiters;
    waiters = [];
    for (const fn of list) fn();
  }

  function slice() {
    armed = false;
    const until = now() + sliceMs;
    while (queue.length > 0) {
      const step = queue[0].next();
      if (step.done) queue.shift();
      if (now() >= until) break;
    }
    if (queue.length > 0) arm();
    else settle();
  }

  function arm() {
    if (armed) return;
    armed = true;
    later(slice);
  }

  return {
    add(job) {
      queue.push(job);
      arm();
    },
    // Ends every queued job now; for the moment their results are needed.
    flush() {
      while (queue.length > 0) finish(queue.shift());
      settle();
    },
    // Resolves when the queue is empty.
    idle() {
      if (queue.length === 0) return Promise.resolve();
      return new Promise((resolve) => waiters.push(resolve));
    },
    get busy() {
      return queue.length > 0;
    },
  };
}

// A stable merge sort that yields every `every` comparisons (Array.prototype.sort cannot be cut).
export function* sortInSlices(array, compare, every = 2000) {
  const n = array.length;
  let src = array.slice();
  let dst = new Array(n);
  let budget = every;
  // Short runs by insertion first: fewer passes, fewer yields.
  const RUN = 16;
  for (let lo = 0; lo < n; lo += RUN) {
    const hi = Math.min(lo + RUN, n);
    for (let i = lo + 1; i < hi; i += 1) {
      const x = src[i];
      let j = i - 1;
      while (j >= lo && compare(src[j], x) > 0) {
        src[j + 1] = src[j];
        j -= 1;
        budget -= 1;
      }
      budget -= 1;
      src[j + 1] = x;
    }
    if (budget <= 0) {
      budget = every;
      yield;
    }
  }
  for (let width = RUN; width < n; width *= 2) {
    for (let lo = 0; lo < n; lo += 2 * width) {
      const mid = Math.min(lo + width, n);
      const hi = Math.min(lo + 2 * width, n);
      let i = lo;
      let j = mid;
      let k = lo;
      while (i < mid && j < hi) {
        // "<= 0" keeps equal elements in their order.
        if (compare(src[i], src[j]) <= 0) dst[k++] = src[i++];
        else dst[k++] = src[j++];
        budget -= 1;
        if (budget <= 0) {
          budget = every;
          yield;
        }
      }
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    [src, dst] = [dst, src];
  }
  for (let i = 0; i < n; i += 1) array[i] = src[i];
  return array;
}
