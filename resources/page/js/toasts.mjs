// Short messages that go by themselves (toasts), and the banner for what needs an answer.

import { $, h, icon } from './dom.mjs';
import { t } from './i18n.mjs';

// options: { error, action (label), onAction, timeout }. Gives a function that closes it.
export function toast(message, options = {}) {
  const box = $('#toasts');
  // The box is a polite live region; errors interrupt.
  const el = h('div', { class: options.error ? 'toast error' : 'toast', role: options.error ? 'alert' : null },
    h('span', { class: 'toast-text' }, message));
  let timer = 0;
  const close = () => {
    clearTimeout(timer);
    el.remove();
  };
  if (options.action) {
    // Only the newest change offers its undo; an older offer would undo something else by now.
    for (const old of box.querySelectorAll('.toast.has-action')) old.remove();
    el.classList.add('has-action');
    el.append(h('button', { type: 'button', class: 'btn', onclick: () => { close(); options.onAction(); } }, options.action));
  }
  el.append(h('button', { type: 'button', class: 'btn icon-only', 'aria-label': t('btn.dismiss'), onclick: close }, icon('x', 'small')));
  box.append(el);
  while (box.children.length > 3) box.firstElementChild.remove();
  const timeout = options.timeout || (options.error ? 12000 : 4500);
  const arm = () => { timer = setTimeout(close, timeout); };
  // A message stays while the pointer or the keyboard is on it.
  el.addEventListener('mouseenter', () => clearTimeout(timer));
  el.addEventListener('mouseleave', arm);
  el.addEventListener('focusin', () => clearTimeout(timer));
  arm();
  return close;
}

// action: { label, run, kind } — kind names the matter, so that hideBanner(kind) only hides it.
export function showBanner(title, body, action) {
  const banner = $('#banner');
  $('#bannerTitle').textContent = title;
  $('#bannerBody').textContent = body;
  const btn = $('#bannerAction');
  btn.hidden = !action;
  if (action) {
    btn.textContent = action.label;
    btn.onclick = action.run;
  }
  banner.dataset.kind = (action && action.kind) || '';
  banner.hidden = false;
}

export function hideBanner(kind) {
  const banner = $('#banner');
  if (kind === undefined || banner.dataset.kind === kind) banner.hidden = true;
}

export function messageOf(error) {
  return (error && error.message) || String(error);
}
