// The item dialog: adding an item and editing one. Reading the fields is itemform.mjs's.

import { $ } from './dom.mjs';
import { t } from './i18n.mjs';
import { NONE, todayIso } from './items.mjs';
import { readItemForm, formValue } from './itemform.mjs';
import { marginOf } from './purchasing.mjs';
import { state, addItem, updateItem, deleteItem } from './state.mjs';
import { money, dateFormat, dateText, keepRows } from './listview.mjs';
import { datePattern } from './format.mjs';
import { closeMenu } from './menu.mjs';

// Told when the dialog opens, with the item (null when adding one).
export const dialogHooks = { opened() {} };

const FIELDS = [['name', '#iName', '#eName'], ['qty', '#iQty', '#eQty'], ['cost', '#iCost', '#eCost'],
  ['reorder', '#iReorder', '#eReorder'], ['orderQty', '#iOrderQty', '#eOrderQty'], ['price', '#iPrice', '#ePrice'],
  ['acquired', '#iDate', '#eDate']];
const MESSAGES = { required: 'err.name', number: 'err.number', date: 'err.date' };

// The date field is a text field in the list's own date form (a date input would show the
// system's form, which need not be the list's).
function dateExample() {
  return dateText(todayIso());
}

function setFieldError(input, errorEl, message) {
  input.setAttribute('aria-invalid', message ? 'true' : 'false');
  errorEl.hidden = !message;
  errorEl.textContent = message || '';
}

export function openItemDialog(item) {
  state.editingId = item ? item.id : null;
  for (const [, input, error] of FIELDS) setFieldError($(input), $(error), '');
  $('#dlgItemTitle').textContent = t(item ? 'dlg.edit' : 'dlg.add');
  $('#btnItemSave').textContent = t(item ? 'btn.save' : 'btn.addConfirm');
  $('#btnItemDelete').hidden = !item;
  const v = state.view;
  $('#iName').value = item ? item.name : '';
  $('#iQty').value = item ? String(item.qty) : '1';
  $('#iCost').value = item ? String(item.cost) : '';
  $('#iCat').value = item ? item.category : (v.category && v.category !== NONE ? v.category : '');
  $('#iLoc').value = item ? item.location : (v.location && v.location !== NONE ? v.location : '');
  $('#iDate').value = dateText(item ? item.acquired : todayIso());
  $('#iDate').placeholder = datePattern(dateFormat());
  $('#hDate').textContent = t('f.dateHint', { example: dateExample() });
  $('#iNote').value = item ? item.note : '';
  $('#iSku').value = item && item.sku ? item.sku : '';
  $('#iUnit').value = item && item.unit ? item.unit : '';
  $('#iReorder').value = item && item.reorder !== undefined ? String(item.reorder) : '';
  $('#iSupplier').value = item && item.supplier ? item.supplier : '';
  $('#iContact').value = item && item.contact ? item.contact : '';
  $('#iOrderQty').value = item && item.orderQty !== undefined ? String(item.orderQty) : '';
  $('#iPrice').value = item && item.price !== undefined ? String(item.price) : '';
  updateValueHint();
  dialogHooks.opened(item);
  const dlg = $('#dlgItem');
  if (!dlg.open) dlg.showModal();
  $('#iName').focus();
}

export function openAdd() {
  closeMenu();
  openItemDialog(null);
}

export function updateValueHint() {
  const value = formValue($('#iQty').value, $('#iCost').value);
  $('#iValue').textContent = value === null ? '' : t('f.value', { value: money(value) });
  const margin = marginOf($('#iCost').value, $('#iPrice').value);
  $('#hPrice').textContent = margin === null ? '' : t('f.margin', { amount: money(margin.amount), percent: margin.percent });
}

// Reads the fields as they stand (they may have been set by a script, with no input event).
function onItemSubmit(event) {
  event.preventDefault();
  const { errors, fields } = readItemForm({
    name: $('#iName').value,
    qty: $('#iQty').value,
    cost: $('#iCost').value,
    category: $('#iCat').value,
    location: $('#iLoc').value,
    acquired: $('#iDate').value,
    note: $('#iNote').value,
    sku: $('#iSku').value,
    unit: $('#iUnit').value,
    reorder: $('#iReorder').value,
    supplier: $('#iSupplier').value,
    contact: $('#iContact').value,
    orderQty: $('#iOrderQty').value,
    price: $('#iPrice').value,
  }, dateFormat());
  for (const [key, input, error] of FIELDS) setFieldError($(input), $(error), errors[key] ? t(MESSAGES[errors[key]], { example: dateExample() }) : '');
  const wrong = FIELDS.find(([key]) => errors[key]);
  if (wrong) {
    $(wrong[1]).focus();
    return;
  }
  if (state.editingId) {
    // An edit leaves the rows where they are, like a step: the row is found where it was.
    keepRows();
    updateItem(state.editingId, fields);
  }
  else addItem(fields);
  const dlg = $('#dlgItem');
  if (dlg.open) dlg.close();
  state.editingId = null;
}

export function wireItemDialog() {
  $('#itemForm').addEventListener('submit', onItemSubmit);
  $('#iCost').addEventListener('input', updateValueHint);
  $('#iQty').addEventListener('input', updateValueHint);
  $('#iPrice').addEventListener('input', updateValueHint);
  $('#btnItemDelete').addEventListener('click', () => {
    const id = state.editingId;
    $('#dlgItem').close();
    if (id) deleteItem(id);
  });
  $('#dlgItem').addEventListener('close', () => { state.editingId = null; });
}
