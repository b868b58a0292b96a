// Export (CSV, spreadsheet, backup copy) and import from a file, with its confirming dialog.

import { $, h } from './dom.mjs';
import { t, lang, locale } from './i18n.mjs';
import { ownEntries } from './store.mjs';
import { formatNumber, moneyFormatCode, dateFormatCode } from './format.mjs';
import { csvExport, xlsxExport, backupText, stamp, parseImport, decodeText, EXPORT_KEYS } from './transfer.mjs';
import { mergeImport } from './ledger.mjs';
import { state, platform, undo, replaceAll } from './state.mjs';
import { money, currency, dateFormat } from './listview.mjs';
import { closeMenu } from './menu.mjs';
import { toast, failureToast } from './toasts.mjs';
import { movementsOfBackup, importedLog } from './stockstate.mjs';

function exportHeaders() {
  return Object.fromEntries(EXPORT_KEYS.map((k) => [k, t(`col.${k}`)]));
}

// The rows in the order the list shows them (all of them, whatever the search).
function exportOrder() {
  return state.index.order(state.settings.sortKey, state.settings.sortDir).map((e) => e.item);
}

export async function exportAs(kind) {
  closeMenu(false);
  const day = stamp();
  let name;
  let bytes;
  let mime;
  if (kind === 'csv') {
    name = `zephrel-inventory-${day}.csv`;
    bytes = csvExport(exportOrder(), exportHeaders());
    mime = 'text/csv;charset=utf-8';
  } else if (kind === 'xlsx') {
    name = `zephrel-inventory-${day}.xlsx`;
    bytes = xlsxExport(exportOrder(), exportHeaders(), {
      sheetName: t('sheet.name'),
      totalsLabel: t('sheet.total'),
      moneyFormat: moneyFormatCode(currency()),
      dateFormat: dateFormatCode(dateFormat()),
      font: lang() === 'ja' ? 'Yu Gothic' : 'Calibri',
    });
    mime = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
  } else {
    name = `zephrel-backup-${day}.json`;
    bytes = new TextEncoder().encode(backupText(ownEntries()));
    mime = 'application/json';
  }
  try {
    const result = await platform.saveFile(name, bytes, mime);
    if (result.path) toast(t('export.saved', { path: result.path }), { timeout: 8000 });
    else if (result.downloaded) toast(t('export.downloaded', { name: result.downloaded }));
    else toast(t('export.cancelled'));
  } catch (e) {
    failureToast('export.failed', e);
  }
}

async function onImportFile() {
  const input = $('#importFile');
  const file = input.files && input.files[0];
  input.value = '';
  if (!file) return;
  let parsed = null;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    parsed = parseImport(bytes);
    if (parsed && parsed.kind === 'json') parsed.movements = movementsOfBackup(decodeText(bytes));
  } catch (e) {
    parsed = null;
  }
  if (!parsed) {
    toast(t('import.bad', { file: file.name }), { error: true });
    return;
  }
  if (parsed.items.length === 0) {
    toast(t('import.none', { file: file.name }), { error: true });
    return;
  }
  state.pendingImport = parsed;
  const present = state.index.size;
  $('#importFound').textContent = t('import.found', { file: file.name, n: formatNumber(parsed.items.length, locale()) });
  const skipped = $('#importSkipped');
  skipped.hidden = parsed.skipped === 0;
  skipped.textContent = t('import.skipped', { n: parsed.skipped });
  const preview = parsed.items.slice(0, 6).map((item) =>
    h('li', null, h('span', null, item.name), h('span', null, `${formatNumber(item.qty, locale())} × ${money(item.cost)}`)));
  if (parsed.items.length > 6) preview.push(h('li', null, h('span', null, '…'), h('span', null, '')));
  $('#importPreview').replaceChildren(...preview);
  $('#importReplaceNote').textContent = present > 0 ? t('import.replaceNote', { n: present }) : '';
  $('#btnImportReplace').hidden = present === 0;
  $('#dlgImport').showModal();
}

function finishImport(replace) {
  const parsed = state.pendingImport;
  state.pendingImport = null;
  $('#dlgImport').close();
  if (!parsed) return;
  const present = state.index.size;
  const next = mergeImport(state.index.items(), parsed.items, replace);
  let extra = {};
  if (parsed.movements) {
    const renamed = new Map();
    if (!replace) parsed.items.forEach((item, i) => { if (next[present + i].id !== item.id) renamed.set(item.id, next[present + i].id); });
    extra = { movements: importedLog(parsed.movements, replace, renamed) };
  }
  const entry = replaceAll(next, 'import', t('what.import'), extra);
  if (entry) {
    toast(t('import.done', { n: formatNumber(parsed.items.length, locale()) }), { action: t('btn.undo'), onAction: () => undo(entry), timeout: 9000 });
  }
}

export function wirePorting() {
  $('#importFile').addEventListener('change', onImportFile);
  $('#btnImportAdd').addEventListener('click', () => finishImport(false));
  $('#btnImportReplace').addEventListener('click', () => finishImport(true));
  $('#dlgImport').addEventListener('close', () => { state.pendingImport = null; });
}

export function chooseImportFile() {
  closeMenu(false);
  $('#importFile').click();
}
