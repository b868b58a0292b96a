// CSV as RFC 4180 describes it: CR LF between records, fields quoted when they hold a comma, a
// quotation mark or a line break, quotation marks doubled inside quoted fields.

const BOM = '\uFEFF';

// A text cell that begins with =, +, -, @, a tab or a carriage return is taken for a formula by
// spreadsheet programs (an item named =HYPERLINK(...) would run on opening). Such a text is written
// behind an apostrophe, which spreadsheet programs show as text and hide. So that reading the file
// back gives exactly what was typed, a text that begins with an apostrophe followed by one of
// those characters or by another apostrophe gets one too; reading takes off one apostrophe only
// in that same case. A name like '90s stays as it is both ways.
const FORMULA_START = /^[=+\-@\t\r]/;

function needsGuard(text) {
  return FORMULA_START.test(text) || (text[0] === "'" && (FORMULA_START.test(text.slice(1)) || text[1] === "'"));
}

export function guardText(text) {
  return needsGuard(text) ? `'${text}` : text;
}

export function unguardText(text) {
  return text[0] === "'" && needsGuard(text.slice(1)) ? text.slice(1) : text;
}

// Numbers are written as they are (a negative quantity stays a number); texts are guarded.
function csvField(value) {
  const text = value === null || value === undefined ? '' : typeof value === 'string' ? guardText(value) : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function toCsv(rows) {
  return rows.map((row) => row.map(csvField).join(',')).join('\r\n') + '\r\n';
}

// Spreadsheet programs take a file as UTF-8 only when it starts with a byte-order mark; without
// one, Japanese Excel reads it as Shift_JIS and shows garbage.
export function csvBytes(rows) {
  return new TextEncoder().encode(BOM + toCsv(rows));
}

// Picks the separator that the first record uses most: comma, semicolon or tab.
function guessDelimiter(text) {
  const counts = { ',': 0, ';': 0, '\t': 0 };
  let quoted = false;
  for (const ch of text) {
    if (ch === '"') quoted = !quoted;
    else if (!quoted && (ch === '\n' || ch === '\r')) break;
    else if (!quoted && ch in counts) counts[ch] += 1;
  }
  let best = ',';
  for (const d of [';', '\t']) if (counts[d] > counts[best]) best = d;
  return best;
}

// Reads CSV text into an array of records (arrays of strings). Lenient where files in the wild
// differ from the RFC: LF or CR alone end a record too, a quotation mark inside an unquoted field
// is kept as is, and a missing closing quote runs to the end of the text.
export function parseCsv(input, delimiter) {
  const text = input.startsWith(BOM) ? input.slice(1) : input;
  const sep = delimiter || guessDelimiter(text);
  const rows = [];
  let row = [];
  let field = '';
  let i = 0;
  let quoted = false;
  let fieldStarted = false;
  const endField = () => {
    row.push(field);
    field = '';
    fieldStarted = false;
  };
  const endRow = () => {
    endField();
    rows.push(row);
    row = [];
  };
  while (i < text.length) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
      } else {
        field += ch;
      }
      i += 1;
      continue;
    }
    if (ch === '"' && !fieldStarted) {
      quoted = true;
      fieldStarted = true;
    } else if (ch === sep) {
      endField();
    } else if (ch === '\r' || ch === '\n') {
      endRow();
      if (ch === '\r' && text[i + 1] === '\n') i += 1;
    } else {
      field += ch;
      fieldStarted = true;
    }
    i += 1;
  }
  if (fieldStarted || row.length > 0) endRow();
  // Blank lines carry no record.
  return rows.filter((r) => r.length > 1 || r[0] !== '');
}
