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

// The page's keys in local storage `ls`.
export function ownKeys(ls) {
  var keys = [];
  for (var i = 0; i < ls.length; i += 1) {
    var key = ls.key(i);
    if (key !== null && key.indexOf(KEY_PREFIX) === 0) keys.push(key);
  }
  return keys;
}
