// Short messages that go by themselves (toasts), and the banner for what needs an answer.

import { $, h, icon } from './dom.mjs';
import { t } from './i18n.mjs';

// options: { error, action (label), onAction, timeout, detail (smaller text under the message) }.
// Gives a function that closes it.
export function toast(message, options = {}) {
  const box = $('#toasts');
  // The box is a polite live region; errors interrupt.
  const el = h('div', { class: options.error ? 'toast error' : 'toast', role: options.error ? 'alert' : null },
    h('span', { class: 'toast-text' }, message,
      options.detail ? h('span', { class: 'toast-detail' }, options.detail) : null));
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
  if (!banner.hidden && (kind === undefined || banner.dataset.kind === kind)) banner.hidden = true;
}

export function messageOf(error) {
  return (error && error.message) || String(error);
}

// The system's words for the usual failures, in any of the forms the desktop's libraries use.
const REASONS = [
  ['host.denied', /permission denied|access (is )?denied|not permitted|EACCES|EPERM/i],
  ['host.full', /no space|disk (is )?full|quota|ENOSPC/i],
  ['host.readonly', /read-only|readonly|EROFS/i],
  ['host.busy', /busy|in use|used by another|sharing violation|locked|EBUSY/i],
  ['host.missing', /no such file|not found|does not exist|cannot find|ENOENT/i],
];

// A failed call of the desktop app in plain words: what failed, why as the user would say it,
// and the system's own text as a detail.
export function plainFailure(error) {
  const msg = messageOf(error);
  const hit = REASONS.find(([, re]) => re.test(msg));
  return { reason: t(hit ? hit[0] : 'host.other'), detail: msg ? t('host.detail', { msg }) : '' };
}

export function failureToast(whatKey, error) {
  const { reason, detail } = plainFailure(error);
  return toast(t('host.failed', { what: t(whatKey), why: reason }), { error: true, detail });
}
