// Numbers, money and dates as the chosen language writes them.

export const CURRENCIES = ['JPY', 'USD', 'EUR', 'GBP', 'none'];

const cache = new Map();
function formatter(loc, currency) {
  const key = `${loc}|${currency}`;
  let f = cache.get(key);
  if (!f) {
    f = currency === 'none' || !currency
      ? new Intl.NumberFormat(loc, { maximumFractionDigits: 2 })
      : new Intl.NumberFormat(loc, { style: 'currency', currency, maximumFractionDigits: 2, minimumFractionDigits: currency === 'JPY' ? 0 : 2 });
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

// Spreadsheet number formats for money cells.
export function moneyFormatCode(currency) {
  switch (currency) {
    case 'JPY': return '"¥"#,##0';
    case 'USD': return '"$"#,##0.00';
    case 'EUR': return '"€"#,##0.00';
    case 'GBP': return '"£"#,##0.00';
    default: return '#,##0.00';
  }
}

export function formatDate(iso, loc) {
  if (!iso) return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return iso;
  return loc.startsWith('ja') ? `${m[1]}/${m[2]}/${m[3]}` : iso;
}

export function defaultCurrency(lang) {
  return lang === 'ja' ? 'JPY' : 'USD';
}
