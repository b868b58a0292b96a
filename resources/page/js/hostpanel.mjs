// The block under the list: inside the host, the data folder, backups, version and restore; in a
// plain browser, where to get the desktop app.

import { $, h, icon } from './dom.mjs';
import { t } from './i18n.mjs';
import { LINKS } from './platform.mjs';
import { toast, showBanner, hideBanner, messageOf } from './toasts.mjs';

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
    platform.openFolder().catch((e) => toast(t('folder.failed', { msg: messageOf(e) }), { error: true }));
  });
  $('#btnRestore').addEventListener('click', async () => {
    const btn = $('#btnRestore');
    btn.disabled = true;
    try {
      const result = await platform.restore();
      if (result === 'ok') {
        showBanner(t('restore.restoring'), '');
        return;
      }
      if (result === 'bad') {
        showBanner(t('restore.badTitle'), t('restore.bad'), { label: t('info.restore'), run: () => { hideBanner(); btn.click(); }, kind: 'restore' });
      }
    } catch (e) {
      toast(t('restore.failed', { msg: messageOf(e) }), { error: true });
    } finally {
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
