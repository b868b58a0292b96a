// The item form's fields as typed, read into an item's fields or the reasons they cannot be.
// No DOM here: the dialog hands in the texts and shows what comes back.

import { parseNumber } from './items.mjs';

// texts: { name, qty, cost, category, location, acquired, note } as the inputs hold them.
// Gives { errors: { name?, qty?, cost? } ("required" or "number"), fields }; an empty quantity
// is 1 and an empty price 0.
export function readItemForm(texts) {
  const name = String(texts.name || '').trim();
  const costText = String(texts.cost || '').trim();
  const qtyText = String(texts.qty || '').trim();
  const cost = costText === '' ? 0 : parseNumber(costText);
  const qty = qtyText === '' ? 1 : parseNumber(qtyText);
  const errors = {};
  if (!name) errors.name = 'required';
  if (!(Number.isFinite(qty) && qty >= 0)) errors.qty = 'number';
  if (!(Number.isFinite(cost) && cost >= 0)) errors.cost = 'number';
  return {
    errors,
    fields: {
      name,
      cost,
      qty,
      category: texts.category || '',
      location: texts.location || '',
      acquired: texts.acquired || '',
      note: texts.note || '',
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
