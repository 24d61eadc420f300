'use strict';
// PubCommon: the small helpers that the renderer and the writers share: escaping text for the
// markup it enters, and base64.
globalThis.PubCommon = (function () {
  // Text into SVG or HTML, attribute values included.
  function escapeMarkup(value) {
    return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;')
      .replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  // Text into an Office XML part: escaped, without the characters XML 1.0 cannot hold (control
  // characters, lone surrogates), which Office refuses whole files for.
  function escapeXml(value) {
    return String(value == null ? '' : value)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
      .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '')
      .replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '');
  }

  const CHUNK = 0x8000;

  function bytesToBase64(bytes) {
    if (typeof btoa !== 'function') return Buffer.from(bytes).toString('base64');
    let binary = '';
    for (let i = 0; i < bytes.length; i += CHUNK) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
    }
    return btoa(binary);
  }

  function base64ToBytes(b64) {
    if (typeof atob !== 'function') return new Uint8Array(Buffer.from(b64, 'base64'));
    const bin = atob(String(b64).replace(/\s+/g, ''));
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  }

  const utf8ToBase64 = (text) => bytesToBase64(new TextEncoder().encode(text));

  return Object.freeze({ escapeMarkup, escapeXml, bytesToBase64, base64ToBytes, utf8ToBase64 });
})();
