// A one-sheet Office Open XML workbook (.xlsx, ECMA-376) made in the page: typed cells (text,
// whole numbers, quantities that keep their decimals, money, dates), cells computed by a formula
// with their value cached, a bold header row that stays in view, filter buttons on the header, and
// a totals row whose formulas follow the filter.

import { makeZip } from './zip.mjs';

const NS_MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const NS_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const NS_PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships';
const CT = 'application/vnd.openxmlformats-officedocument.spreadsheetml';
const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const MAX_CELL_TEXT = 32767;

// Characters XML 1.0 cannot carry at all (C0 controls other than tab and line ends, U+FFFE/U+FFFF,
// unpaired surrogates) are dropped; the rest is escaped.
const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function xmlText(value) {
  return String(value)
    .replace(NOT_XML, '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

export function columnName(index) {
  let n = index + 1;
  let name = '';
  while (n > 0) {
    const r = (n - 1) % 26;
    name = String.fromCharCode(65 + r) + name;
    n = Math.floor((n - 1) / 26);
  }
  return name;
}

// Days since 1899-12-30, the serial date of spreadsheet programs; "" for text that is no date.
export function dateSerial(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso || '');
  if (!m) return '';
  const ms = Date.UTC(+m[1], +m[2] - 1, +m[3]);
  return (ms - Date.UTC(1899, 11, 30)) / 86400000;
}

function sheetTitle(name) {
  const clean = String(name || 'Sheet1').replace(/[\[\]:*?/\\]/g, ' ').replace(/^'+|'+$/g, '').trim();
  return (clean || 'Sheet1').slice(0, 31);
}

const STYLE = { header: 1, money: 2, date: 3, int: 4, wrap: 5, totalLabel: 6, totalMoney: 7, totalInt: 8, totalBlank: 9, frac: 10, totalFrac: 11 };
const NUMERIC = new Set(['int', 'qty', 'money']);

// Quantities show as many decimals as they have (2.5 stays 2.5, never 3); whole ones show none.
function numberStyle(kind, v, total) {
  if (kind === 'money') return total ? STYLE.totalMoney : STYLE.money;
  const whole = kind === 'int' || Number.isInteger(v);
  if (total) return whole ? STYLE.totalInt : STYLE.totalFrac;
  return whole ? STYLE.int : STYLE.frac;
}

function stylesXml(moneyFormat, dateFormat, font) {
  const f = xmlText(font);
  return XML_HEAD +
    `<styleSheet xmlns="${NS_MAIN}">` +
    `<numFmts count="3"><numFmt numFmtId="164" formatCode="${xmlText(moneyFormat)}"/><numFmt numFmtId="165" formatCode="${xmlText(dateFormat)}"/>` +
    '<numFmt numFmtId="166" formatCode="#,##0.0#########"/></numFmts>' +
    `<fonts count="2"><font><sz val="11"/><name val="${f}"/><family val="2"/></font><font><b/><sz val="11"/><name val="${f}"/><family val="2"/></font></fonts>` +
    '<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>' +
    '<fill><patternFill patternType="solid"><fgColor rgb="FFE3ECEA"/><bgColor indexed="64"/></patternFill></fill></fills>' +
    '<borders count="3"><border><left/><right/><top/><bottom/><diagonal/></border>' +
    '<border><left/><right/><top/><bottom style="thin"><color rgb="FF6B7A78"/></bottom><diagonal/></border>' +
    '<border><left/><right/><top style="thin"><color rgb="FF6B7A78"/></top><bottom/><diagonal/></border></borders>' +
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
    '<cellXfs count="12">' +
    '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>' +
    '<xf numFmtId="0" fontId="1" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" applyBorder="1" applyAlignment="1"><alignment vertical="center"/></xf>' +
    '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
    '<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
    '<xf numFmtId="3" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
    '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment vertical="top" wrapText="1"/></xf>' +
    '<xf numFmtId="0" fontId="1" fillId="0" borderId="2" xfId="0" applyFont="1" applyBorder="1"/>' +
    '<xf numFmtId="164" fontId="1" fillId="0" borderId="2" xfId="0" applyNumberFormat="1" applyFont="1" applyBorder="1"/>' +
    '<xf numFmtId="3" fontId="1" fillId="0" borderId="2" xfId="0" applyNumberFormat="1" applyFont="1" applyBorder="1"/>' +
    '<xf numFmtId="0" fontId="0" fillId="0" borderId="2" xfId="0" applyBorder="1"/>' +
    '<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
    '<xf numFmtId="166" fontId="1" fillId="0" borderId="2" xfId="0" applyNumberFormat="1" applyFont="1" applyBorder="1"/>' +
    '</cellXfs>' +
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
    '</styleSheet>';
}

// sheet: {
//   name: sheet title,
//   columns: [{ header, kind: "text" | "wrap" | "int" | "qty" | "money" | "date", width,
//              total: false to leave the column out of the totals row,
//              formula: (row number) => formula text, the cell's value then being its cached result }],
//   rows: arrays of cell values (text; numbers for int, qty and money; "YYYY-MM-DD" for date),
//   totalsLabel: text for a totals row under the data (summing the numeric columns), or "",
//   moneyFormat: spreadsheet number format of money cells, dateFormat: that of date cells,
//   font: font name, created: Date,
// }
// Gives the bytes of the .xlsx file.
export function makeXlsx(sheet) {
  const columns = sheet.columns;
  const rows = sheet.rows;
  const created = sheet.created || new Date();
  const strings = [];
  const stringIndex = new Map();
  let stringRefs = 0;
  const shared = (text) => {
    stringRefs += 1;
    let i = stringIndex.get(text);
    if (i === undefined) {
      i = strings.length;
      strings.push(text);
      stringIndex.set(text, i);
    }
    return i;
  };

  const lastCol = columnName(columns.length - 1);
  const body = [];
  const headerCells = columns.map((c, ci) =>
    `<c r="${columnName(ci)}1" s="${STYLE.header}" t="s"><v>${shared(String(c.header).slice(0, MAX_CELL_TEXT))}</v></c>`);
  body.push(`<row r="1" spans="1:${columns.length}">${headerCells.join('')}</row>`);

  rows.forEach((row, ri) => {
    const r = ri + 2;
    const cells = [];
    columns.forEach((col, ci) => {
      const ref = `${columnName(ci)}${r}`;
      const v = row[ci];
      if (NUMERIC.has(col.kind)) {
        if (typeof v === 'number' && Number.isFinite(v)) {
          const f = col.formula ? `<f>${xmlText(col.formula(r))}</f>` : '';
          cells.push(`<c r="${ref}" s="${numberStyle(col.kind, v, false)}">${f}<v>${v}</v></c>`);
        }
      } else if (col.kind === 'date') {
        const serial = dateSerial(v);
        if (serial !== '') cells.push(`<c r="${ref}" s="${STYLE.date}"><v>${serial}</v></c>`);
        else if (v) cells.push(`<c r="${ref}" t="s"><v>${shared(String(v))}</v></c>`);
      } else if (v !== undefined && v !== null && v !== '') {
        const s = col.kind === 'wrap' ? ` s="${STYLE.wrap}"` : '';
        cells.push(`<c r="${ref}"${s} t="s"><v>${shared(String(v).slice(0, MAX_CELL_TEXT))}</v></c>`);
      }
    });
    body.push(`<row r="${r}" spans="1:${columns.length}">${cells.join('')}</row>`);
  });

  const lastDataRow = rows.length + 1;
  if (sheet.totalsLabel && rows.length > 0) {
    const r = lastDataRow + 1;
    const cells = columns.map((col, ci) => {
      const ref = `${columnName(ci)}${r}`;
      if (ci === 0) return `<c r="${ref}" s="${STYLE.totalLabel}" t="s"><v>${shared(sheet.totalsLabel)}</v></c>`;
      if (NUMERIC.has(col.kind) && col.total !== false) {
        const letter = columnName(ci);
        let sum = 0;
        for (const row of rows) if (typeof row[ci] === 'number' && Number.isFinite(row[ci])) sum += row[ci];
        sum = Math.round(sum * 1e6) / 1e6;
        const style = numberStyle(col.kind, sum, true);
        // SUBTOTAL(9, ...) sums only the rows that the filter shows; the cached value is the full sum.
        return `<c r="${ref}" s="${style}"><f>SUBTOTAL(9,${letter}2:${letter}${lastDataRow})</f><v>${sum}</v></c>`;
      }
      return `<c r="${ref}" s="${STYLE.totalBlank}"/>`;
    });
    body.push(`<row r="${r}" spans="1:${columns.length}">${cells.join('')}</row>`);
  }

  const lastRow = sheet.totalsLabel && rows.length > 0 ? lastDataRow + 1 : lastDataRow;
  const cols = columns.map((c, ci) =>
    `<col min="${ci + 1}" max="${ci + 1}" width="${c.width || 12}" customWidth="1"/>`).join('');
  const filterRef = `A1:${lastCol}${lastDataRow}`;
  const sheetXml = XML_HEAD +
    `<worksheet xmlns="${NS_MAIN}" xmlns:r="${NS_REL}">` +
    // Printed one page wide, as many pages long as it takes.
    '<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>' +
    `<dimension ref="A1:${lastCol}${lastRow}"/>` +
    '<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>' +
    '<selection pane="bottomLeft" activeCell="A2" sqref="A2"/></sheetView></sheetViews>' +
    '<sheetFormatPr defaultRowHeight="15"/>' +
    `<cols>${cols}</cols>` +
    `<sheetData>${body.join('')}</sheetData>` +
    `<autoFilter ref="${filterRef}"/>` +
    '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>' +
    '<pageSetup orientation="landscape" fitToWidth="1" fitToHeight="0"/>' +
    '</worksheet>';

  const title = sheetTitle(sheet.name);
  const quotedTitle = `'${title.replace(/'/g, "''")}'`;
  const workbookXml = XML_HEAD +
    `<workbook xmlns="${NS_MAIN}" xmlns:r="${NS_REL}">` +
    '<bookViews><workbookView/></bookViews>' +
    `<sheets><sheet name="${xmlText(title)}" sheetId="1" r:id="rId1"/></sheets>` +
    `<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">${xmlText(quotedTitle)}!$A$1:$${lastCol}$${lastDataRow}</definedName></definedNames>` +
    '</workbook>';

  const sst = XML_HEAD +
    `<sst xmlns="${NS_MAIN}" count="${stringRefs}" uniqueCount="${strings.length}">` +
    strings.map((s) => {
      const space = /^\s|\s$|\n/.test(s) ? ' xml:space="preserve"' : '';
      return `<si><t${space}>${xmlText(s)}</t></si>`;
    }).join('') +
    '</sst>';

  const iso = created.toISOString().replace(/\.\d{3}Z$/, 'Z');
  const files = [
    { name: '[Content_Types].xml', data: XML_HEAD +
      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      `<Override PartName="/xl/workbook.xml" ContentType="${CT}.sheet.main+xml"/>` +
      `<Override PartName="/xl/worksheets/sheet1.xml" ContentType="${CT}.worksheet+xml"/>` +
      `<Override PartName="/xl/styles.xml" ContentType="${CT}.styles+xml"/>` +
      `<Override PartName="/xl/sharedStrings.xml" ContentType="${CT}.sharedStrings+xml"/>` +
      '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>' +
      '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>' +
      '</Types>' },
    { name: '_rels/.rels', data: XML_HEAD +
      `<Relationships xmlns="${NS_PKG_REL}">` +
      `<Relationship Id="rId1" Type="${NS_REL}/officeDocument" Target="xl/workbook.xml"/>` +
      '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>' +
      `<Relationship Id="rId3" Type="${NS_REL}/extended-properties" Target="docProps/app.xml"/>` +
      '</Relationships>' },
    { name: 'docProps/core.xml', data: XML_HEAD +
      '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ' +
      'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ' +
      'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
      `<dc:title>${xmlText(title)}</dc:title><dc:creator>Zephrel</dc:creator>` +
      `<dcterms:created xsi:type="dcterms:W3CDTF">${iso}</dcterms:created>` +
      `<dcterms:modified xsi:type="dcterms:W3CDTF">${iso}</dcterms:modified>` +
      '</cp:coreProperties>' },
    { name: 'docProps/app.xml', data: XML_HEAD +
      '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">' +
      '<Application>Zephrel</Application></Properties>' },
    { name: 'xl/workbook.xml', data: workbookXml },
    { name: 'xl/_rels/workbook.xml.rels', data: XML_HEAD +
      `<Relationships xmlns="${NS_PKG_REL}">` +
      `<Relationship Id="rId1" Type="${NS_REL}/worksheet" Target="worksheets/sheet1.xml"/>` +
      `<Relationship Id="rId2" Type="${NS_REL}/styles" Target="styles.xml"/>` +
      `<Relationship Id="rId3" Type="${NS_REL}/sharedStrings" Target="sharedStrings.xml"/>` +
      '</Relationships>' },
    { name: 'xl/worksheets/sheet1.xml', data: sheetXml },
    { name: 'xl/styles.xml', data: stylesXml(sheet.moneyFormat || '#,##0.00', sheet.dateFormat || 'yyyy\\-mm\\-dd', sheet.font || 'Calibri') },
    { name: 'xl/sharedStrings.xml', data: sst },
  ];
  return makeZip(files, created);
}
