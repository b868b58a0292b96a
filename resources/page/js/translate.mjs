// The page's texts put into the document: its language, the browser's preferred one, and the
// static texts that the markup marks. The texts themselves are in i18n.mjs.

import { t, useLang } from './i18n.mjs';

export function setLang(next) {
  document.documentElement.lang = useLang(next);
}

export function preferredLang() {
  const list = (navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en']);
  return String(list[0] || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
}

// Fills the static texts of the page: data-i18n (text), data-i18n-placeholder, data-i18n-label
// (aria-label) and data-i18n-title.
export function translateTree(root) {
  for (const el of root.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of root.querySelectorAll('[data-i18n-placeholder]')) el.placeholder = t(el.dataset.i18nPlaceholder);
  for (const el of root.querySelectorAll('[data-i18n-label]')) el.setAttribute('aria-label', t(el.dataset.i18nLabel));
  for (const el of root.querySelectorAll('[data-i18n-title]')) el.title = t(el.dataset.i18nTitle);
}
