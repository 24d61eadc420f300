// The document faces' files (fonts/<family>-<style>.ttf beside the library) as the PDF writer
// and its PDF/A option embed them: fetched once for the page's life.
import { bytesToBase64 } from '../../shared/bytes.js';
import { servedUrl } from '../../shared/served.js';

var fontData = new Map();   // font id ("sans-B") -> promise of its bytes

// A face's bytes, fetched once for the page's life.
function loadFont(id) {
  var known = fontData.get(id);
  if (known) return known;
  var fail = function () { throw new Error('font ' + id); };
  var loading = fetch(servedUrl('fonts/' + id + '.ttf')).then(function (res) {
    if (!res.ok) fail();
    return res.arrayBuffer();
  }, fail).then(function (buf) { return new Uint8Array(buf); });
  loading.catch(function () { fontData.delete(id); });
  fontData.set(id, loading);
  return loading;
}

function loadFontB64(id) {
  return loadFont(id).then(bytesToBase64);
}

export { loadFont, loadFontB64 };
