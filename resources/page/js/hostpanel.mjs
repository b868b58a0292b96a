// The block under the list: inside the host, the data folder, backups, version and restore; in a
// plain browser, where to get the desktop app.

import { $, h, icon } from './dom.mjs';
import { t, locale } from './i18n.mjs';
import { LINKS } from './platform.mjs';
import { toast, showBanner, hideBanner, failureToast } from './toasts.mjs';
import { showNotice } from './notices.mjs';

// Set in the page's own local storage (outside the record's keys) while a restore is asked for:
// the page that starts next knows that it starts from the restored records.
const RESTORING_KEY = 'zephrel-restoring';

function mark(on) {
  try {
    if (on) localStorage.setItem(RESTORING_KEY, new Date().toISOString());
    else localStorage.removeItem(RESTORING_KEY);
  } catch (e) {
    // Without local storage the restore still works; only its message afterwards is missed.
  }
}

function wasRestoring() {
  try {
    const at = localStorage.getItem(RESTORING_KEY);
    if (at !== null) localStorage.removeItem(RESTORING_KEY);
    return at !== null;
  } catch (e) {
    return false;
  }
}

function localDay(date) {
  const p = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}${p(date.getMonth() + 1)}${p(date.getDate())}`;
}

// After a restore: what came back (dated by the newest change among its items) and the way back,
// the snapshot that the desktop app kept of the ledger before.
export function restoredNotice(items, { onRestore }) {
  if (!wasRestoring()) return;
  let newest = '';
  for (const item of items) if (item.updated > newest) newest = item.updated;
  const when = newest && !Number.isNaN(Date.parse(newest))
    ? new Date(newest).toLocaleString(locale(), { dateStyle: 'medium', timeStyle: 'short' })
    : '';
  const day = localDay(new Date());
  showNotice('restored', () => ({
    kind: 'info',
    title: when ? t('restore.doneWhen', { when }) : t('restore.done'),
    body: [t('restore.wayBack', { day })],
    actions: [{ label: t('info.restore'), run: onRestore }],
    dismissable: true,
  }));
}

export function setupHost(platform) {
  $('#browserInfo').remove();
  $('#hostInfo').hidden = false;
  const fill = (info) => {
    $('#infoPath').textContent = info && info.path ? info.path : t('info.unknown');
    $('#infoBackups').textContent = info && info.backups ? info.backups : t('info.unknown');
    $('#infoVersion').textContent = info && info.version ? info.version : (window.__APPVER || t('info.unknown'));
  };
  platform.info().then(fill, () => fill(null));
  $('#btnOpenFolder').addEventListener('click', () => {
    platform.openFolder().catch((e) => failureToast('folder.failed', e));
  });
  // The host's dialog replaces the ledger as soon as a file is chosen: ask first.
  $('#btnRestore').addEventListener('click', () => $('#dlgRestore').showModal());
  $('#btnRestoreGo').addEventListener('click', async () => {
    $('#dlgRestore').close();
    const btn = $('#btnRestore');
    btn.disabled = true;
    mark(true);
    let replaced = false;
    try {
      const result = await platform.restore();
      replaced = result === 'ok';
      if (result === 'ok') {
        showBanner(t('restore.restoring'), '');
        return;
      }
      if (result === 'bad') {
        showBanner(t('restore.badTitle'), t('restore.bad'), { label: t('info.restore'), run: () => { hideBanner(); $('#btnRestoreGo').click(); }, kind: 'restore' });
      }
    } catch (e) {
      failureToast('restore.failed', e);
    } finally {
      if (!replaced) mark(false);
      btn.disabled = false;
    }
  });
  // Outside links go to the desktop's browser or mail program, never into this window.
  document.addEventListener('click', (event) => {
    const a = event.target.closest && event.target.closest('a[href]');
    if (!a) return;
    const href = a.getAttribute('href');
    if (!/^(https?|mailto):/.test(href)) return;
    event.preventDefault();
    platform.openUrl(href).then((ok) => { if (ok !== true) toast(t('link.failed'), { error: true }); },
      () => toast(t('link.failed'), { error: true }));
  });
  $('#footVersion').textContent = window.__APPVER ? `Zephrel ${window.__APPVER}` : '';
}

export function setupBrowser() {
  $('#hostInfo').remove();
  const promo = $('#browserInfo');
  promo.hidden = false;
  const link = h('a', { id: 'dlMain', class: 'btn primary', href: LINKS.download, target: '_blank', rel: 'noopener noreferrer' },
    icon('desktop'), h('span', null, t('browser.get')));
  promo.querySelector('div').append(link);
}
