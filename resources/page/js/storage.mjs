// Local storage as both the page and the bridge script reach it. No DOM here.

// Every key of the page starts with this (the items key is "korvena-zaiko-v1").
export const KEY_PREFIX = 'korvena-zaiko-';

export function storage() {
  try {
    return window.localStorage;
  } catch (e) {
    return null;
  }
}
