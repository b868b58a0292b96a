// Reading JSON that is not quite whole, as a damaged file may hold it: the first whole value is
// taken and whatever follows it is set aside; a text cut short is closed where it was cut (a
// string is ended with any half-written escape dropped, a member or element left half-written is
// dropped, open arrays and objects are closed). Text damaged in the middle is read up to the
// damage in the same way. No DOM here.

const WS = new Set([' ', '\t', '\n', '\r']);
const ATOM = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?|true|false|null/y;

// The index just past the closing quote of the string that opens at `at`, or -1 if it never ends.
function stringEnd(text, at) {
  let i = at + 1;
  for (;;) {
    const quote = text.indexOf('"', i);
    if (quote < 0) return -1;
    let slashes = 0;
    for (let j = quote - 1; text[j] === '\\'; j -= 1) slashes += 1;
    if (slashes % 2 === 0) return quote + 1;
    i = quote + 1;
  }
}

// The content of a string cut at the end of `text`, without a half-written escape.
function cutStringText(text) {
  let end = text.length;
  const escape = /\\(?:u[0-9a-fA-F]{0,3})?$/.exec(text);
  if (escape) {
    let slashes = 0;
    for (let j = escape.index; j >= 0 && text[j] === '\\'; j -= 1) slashes += 1;
    // An even run of backslashes ends in a whole escape ("\\"); only a lone one begins a new one.
    if (slashes % 2 === 1) end = escape.index;
  }
  return text.slice(0, end);
}

// Gives { value, rest, cut } or null when not even the beginning of a value is there: `rest` is
// the text after the first whole value, `cut` whether the value had to be closed or cut back.
// keepDepth: how deep an array or object (or a string in one) may stand and still be kept half
// read; a deeper one is dropped whole (1 for a list whose elements must be whole).
export function readJsonLeniently(text, keepDepth = Infinity) {
  try {
    return { value: JSON.parse(text), rest: '', cut: false };
  } catch (e) {
    // Read it piece by piece below.
  }
  const n = text.length;
  const stack = [];              // closing characters of the open arrays and objects
  let expect = 'value';          // value | valueOrEnd | key | keyOrEnd | colon | next
  let safe = -1;                 // text.slice(0, safe) + safeClose is a whole value
  let safeClose = '';
  let i = 0;
  let cutAt = -1;                // a string value opened here was cut off
  const closers = () => stack.slice().reverse().join('');
  const markSafe = () => {
    if (stack.length > keepDepth) return;
    safe = i;
    safeClose = closers();
  };
  let end = -1;
  const afterValue = () => {
    if (stack.length === 0) end = i;
    else {
      expect = 'next';
      markSafe();
    }
  };
  while (end < 0) {
    while (i < n && WS.has(text[i])) i += 1;
    if (i >= n) break;
    const c = text[i];
    if (expect === 'value' || expect === 'valueOrEnd') {
      if (expect === 'valueOrEnd' && c === ']') {
        stack.pop();
        i += 1;
        afterValue();
      } else if (c === '{' || c === '[') {
        stack.push(c === '{' ? '}' : ']');
        i += 1;
        expect = c === '{' ? 'keyOrEnd' : 'valueOrEnd';
        markSafe();
      } else if (c === '"') {
        const stop = stringEnd(text, i);
        if (stop < 0) {
          cutAt = i;
          break;
        }
        i = stop;
        afterValue();
      } else {
        ATOM.lastIndex = i;
        const m = ATOM.exec(text);
        // A number running into the end may have lost digits: it counts as cut.
        if (!m || i + m[0].length >= n) break;
        i += m[0].length;
        afterValue();
      }
    } else if (expect === 'keyOrEnd' && c === '}') {
      stack.pop();
      i += 1;
      afterValue();
    } else if (expect === 'key' || expect === 'keyOrEnd') {
      const stop = c === '"' ? stringEnd(text, i) : -1;
      if (stop < 0) break;
      i = stop;
      expect = 'colon';
    } else if (expect === 'colon') {
      if (c !== ':') break;
      i += 1;
      expect = 'value';
    } else {
      const top = stack[stack.length - 1];
      if (c === ',') {
        i += 1;
        expect = top === '}' ? 'key' : 'value';
      } else if (c === top) {
        stack.pop();
        i += 1;
        afterValue();
      } else {
        break;
      }
    }
  }
  if (end >= 0) {
    try {
      return { value: JSON.parse(text.slice(0, end)), rest: text.slice(end), cut: false };
    } catch (e) {
      return null;
    }
  }
  const tries = [];
  if (cutAt >= 0 && stack.length <= keepDepth) tries.push(`${text.slice(0, cutAt)}"${cutStringText(text.slice(cutAt + 1))}"${closers()}`);
  if (safe >= 0) tries.push(text.slice(0, safe) + safeClose);
  for (const candidate of tries) {
    try {
      return { value: JSON.parse(candidate), rest: '', cut: true };
    } catch (e) {
      // The next, shorter reading.
    }
  }
  return null;
}
