// The "Export & import" menu: a menu button with arrow-key movement inside the menu.

import { $ } from './dom.mjs';

export function openMenu() {
  const menu = $('#menuData');
  menu.hidden = false;
  $('#btnData').setAttribute('aria-expanded', 'true');
  menu.querySelector('[role="menuitem"]').focus();
}

export function closeMenu(returnFocus) {
  const menu = $('#menuData');
  if (menu.hidden) return;
  menu.hidden = true;
  $('#btnData').setAttribute('aria-expanded', 'false');
  if (returnFocus) $('#btnData').focus();
}

function onMenuKey(event) {
  const items = [...$('#menuData').querySelectorAll('[role="menuitem"]')];
  const i = items.indexOf(document.activeElement);
  const go = (n) => { event.preventDefault(); items[(n + items.length) % items.length].focus(); };
  switch (event.key) {
    case 'ArrowDown': go(i + 1); break;
    case 'ArrowUp': go(i - 1); break;
    case 'Home': go(0); break;
    case 'End': go(items.length - 1); break;
    case 'Escape': event.preventDefault(); closeMenu(true); break;
    case 'Tab': closeMenu(false); break;
    default: break;
  }
}

// onAction(action): "export-csv", "export-xlsx", "export-json" or "import".
export function wireMenu(onAction) {
  $('#btnData').addEventListener('click', () => ($('#menuData').hidden ? openMenu() : closeMenu(true)));
  $('#menuData').addEventListener('keydown', onMenuKey);
  $('#menuData').addEventListener('click', (event) => {
    const item = event.target.closest('[data-action]');
    if (item) onAction(item.dataset.action);
  });
  document.addEventListener('pointerdown', (event) => {
    if (!event.target.closest('.menu-wrap')) closeMenu(false);
  });
}
