// Numbers, money and dates as the chosen language (or the user's own choice) writes them.

import { parseDate } from './items.mjs';

// "auto" follows the language: yen for Japanese, dollars otherwise.
export const CURRENCIES = ['auto', 'JPY', 'USD', 'EUR', 'GBP', 'none'];

// Date forms: "auto" follows the language (2026/12/16 in Japanese, 2026-12-16 otherwise).
export const DATE_FORMATS = ['auto', 'iso', 'ymd', 'mdy', 'dmy'];

const cache = new Map();
function formatter(loc, currency) {
  const key = `${loc}|${currency}`;
  let f = cache.get(key);
  if (!f) {
    f = currency === 'none' || !currency
      ? new Intl.NumberFormat(loc, { maximumFractionDigits: 2 })
      : new Intl.NumberFormat(loc, { style: 'currency', currency, maximumFractionDigits: currency === 'JPY' ? 0 : 2, minimumFractionDigits: currency === 'JPY' ? 0 : 2 });
    cache.set(key, f);
  }
  return f;
}

export function formatNumber(n, loc) {
  return formatter(loc, 'none').format(n);
}

export function formatMoney(n, loc, currency) {
  return formatter(loc, currency).format(n);
}

export function defaultCurrency(lang) {
  return lang === 'ja' ? 'JPY' : 'USD';
}

// The currency a setting stands for in a language.
export function currencyFor(setting, lang) {
  return !setting || setting === 'auto' || !CURRENCIES.includes(setting) ? defaultCurrency(lang) : setting;
}

export function dateFormatFor(setting, lang) {
  if (!setting || setting === 'auto' || !DATE_FORMATS.includes(setting)) return lang === 'ja' ? 'ymd' : 'iso';
  return setting;
}

// Spreadsheet number formats for money cells; yen has no decimals, as on the screen.
export function moneyFormatCode(currency) {
  switch (currency) {
    case 'JPY': return '"¥"#,##0';
    case 'USD': return '"$"#,##0.00';
    case 'EUR': return '"€"#,##0.00';
    case 'GBP': return '"£"#,##0.00';
    default: return '#,##0.00';
  }
}

export function dateFormatCode(format) {
  switch (format) {
    case 'ymd': return 'yyyy\\/mm\\/dd';
    case 'mdy': return 'mm\\/dd\\/yyyy';
    case 'dmy': return 'dd\\/mm\\/yyyy';
    default: return 'yyyy\\-mm\\-dd';
  }
}

// iso: a stored "YYYY-MM-DD"; format: "iso" | "ymd" | "mdy" | "dmy" (see dateFormatFor).
export function formatDate(iso, format) {
  if (!iso) return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return iso;
  switch (format) {
    case 'ymd': return `${m[1]}/${m[2]}/${m[3]}`;
    case 'mdy': return `${m[2]}/${m[3]}/${m[1]}`;
    case 'dmy': return `${m[3]}/${m[2]}/${m[1]}`;
    default: return iso;
  }
}

// How the date field shows its form while empty.
export function datePattern(format) {
  return { ymd: 'YYYY/MM/DD', mdy: 'MM/DD/YYYY', dmy: 'DD/MM/YYYY' }[format] || 'YYYY-MM-DD';
}

// A typed date read in the chosen form: "YYYY-MM-DD" or "" when it is no date. Year-first
// forms are always understood; day and month come first only in the forms that put them there.
export function parseDateAs(text, format) {
  const value = String(text || '').normalize('NFKC').trim();
  if (value === '') return '';
  const m = /^(\d{1,2})\s*[-/.]\s*(\d{1,2})\s*[-/.]\s*(\d{4})$/.exec(value);
  if (m && (format === 'mdy' || format === 'dmy')) {
    const [month, day] = format === 'mdy' ? [m[1], m[2]] : [m[2], m[1]];
    return parseDate(`${m[3]}-${month}-${day}`);
  }
  return parseDate(value);
}
