// Bytes to Base64 text (RFC 4648, standard alphabet, with padding), for files handed to the host.

export function bytesToBase64(bytes) {
  // btoa takes a "binary string"; building it in slices keeps String.fromCharCode's argument list
  // well below the engines' limits for large exports.
  const SLICE = 0x8000;
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE));
  }
  return btoa(binary);
}

export function utf8(text) {
  return new TextEncoder().encode(text);
}

// Base64 text to bytes; throws on text that is not Base64.
export function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
