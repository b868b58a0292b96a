// The item form's fields as typed, read into an item's fields or the reasons they cannot be.
// No DOM here: the dialog hands in the texts and shows what comes back.

import { parseNumber } from './items.mjs';
import { parseDateAs } from './format.mjs';

// texts: { name, qty, cost, category, location, acquired, note, sku, unit, reorder, supplier,
// contact, orderQty, price } as the inputs
// hold them; dateFormat: the form the date is typed in (format.mjs).
// Gives { errors: { name?, qty?, cost?, reorder?, orderQty?, price?, acquired? } ("required",
// "number" or "date"),
// fields }; an empty quantity is 1, an empty price 0, an empty reorder level none.
export function readItemForm(texts, dateFormat = 'iso') {
  const name = String(texts.name || '').trim();
  const costText = String(texts.cost || '').trim();
  const qtyText = String(texts.qty || '').trim();
  const cost = costText === '' ? 0 : parseNumber(costText);
  const qty = qtyText === '' ? 1 : parseNumber(qtyText);
  const reorderText = String(texts.reorder || '').trim();
  const reorder = reorderText === '' ? '' : parseNumber(reorderText);
  const dateText = String(texts.acquired || '').trim();
  const acquired = parseDateAs(dateText, dateFormat);
  const errors = {};
  if (!name) errors.name = 'required';
  if (!(Number.isFinite(qty) && qty >= 0)) errors.qty = 'number';
  if (!(Number.isFinite(cost) && cost >= 0)) errors.cost = 'number';
  if (reorder !== '' && !(Number.isFinite(reorder) && reorder >= 0)) errors.reorder = 'number';
  const orderText = String(texts.orderQty || '').trim();
  const orderQty = orderText === '' ? '' : parseNumber(orderText);
  if (orderQty !== '' && !(Number.isFinite(orderQty) && orderQty > 0)) errors.orderQty = 'number';
  const priceText = String(texts.price || '').trim();
  const price = priceText === '' ? '' : parseNumber(priceText);
  if (price !== '' && !(Number.isFinite(price) && price >= 0)) errors.price = 'number';
  if (dateText !== '' && acquired === '') errors.acquired = 'date';
  return {
    errors,
    fields: {
      name,
      cost,
      qty,
      category: texts.category || '',
      location: texts.location || '',
      acquired,
      note: texts.note || '',
      sku: String(texts.sku || '').trim(),
      unit: String(texts.unit || '').trim(),
      reorder,
      supplier: String(texts.supplier || '').trim(),
      contact: String(texts.contact || '').trim(),
      orderQty,
      price,
    },
  };
}

// The value shown under the price while typing, or null when either field is not a number yet.
export function formValue(qtyText, costText) {
  const c = String(costText || '').trim();
  const q = String(qtyText || '').trim();
  const cost = c === '' ? 0 : parseNumber(c);
  const qty = q === '' ? 1 : parseNumber(q);
  return Number.isFinite(cost) && Number.isFinite(qty) && cost >= 0 && qty >= 0 ? cost * qty : null;
}
