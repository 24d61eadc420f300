// The document faces' files (fonts/<family>-<style>.ttf beside the library) as the PDF writer
// embeds them: fetched once for the page's life. A face that cannot be fetched fails with
// what the user is told (`french`), and is asked for again next time.
import { servedUrl } from '../../shared/served.js';

const fontData = new Map();   // font id ("sans-B") -> promise of its bytes

/** @param {string} id  @returns {Promise<Uint8Array>} */
function loadFont(id) {
  const known = fontData.get(id);
  if (known) return known;
  const fail = () => {
    const french = 'la police « ' + id + ' » n’a pas pu être chargée';
    throw Object.assign(new Error(french), { french });
  };
  const loading = fetch(servedUrl('fonts/' + id + '.ttf'))
    .then((res) => (res.ok ? res.arrayBuffer() : fail()), fail)
    .then((buf) => new Uint8Array(buf));
  loading.catch(() => fontData.delete(id));
  fontData.set(id, loading);
  return loading;
}

export { loadFont };
