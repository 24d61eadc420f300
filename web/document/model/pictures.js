// The document's pictures, each once: the renderer names every picture its frame records draw
// (a picture, a picture fill) by an id, and the writers take its bytes here, decoded from the
// stream's base64 the first time one asks. The page SVG and the Office writers still carry
// its data URL (a frame's `url`).
import { base64ToBytes } from '../shared/bytes.js';

export class PictureStore {
  /** @param {string} [prefix] starts every id (the document's, as the SVG's ids) */
  constructor(prefix = '') {
    this.prefix = prefix;
    /** @type {Map<string, string>} data URL -> id */
    this.ids = new Map();
    /** @type {Map<string, {url: string, type: string, bytes: Uint8Array | null}>} */
    this.items = new Map();
  }

  /** The id of the picture of a data URL, the same for the same picture. */
  add(url) {
    let id = this.ids.get(url);
    if (!id) {
      id = this.prefix + 'i' + (this.ids.size + 1);
      this.ids.set(url, id);
      const m = /^data:([^;,]*)/.exec(url);
      this.items.set(id, { url, type: m ? m[1].toLowerCase() : '', bytes: null });
    }
    return id;
  }

  /** A picture's MIME type and bytes, or null for an id it does not know or bytes it cannot read. */
  get(id) {
    const item = this.items.get(id);
    if (!item) return null;
    if (!item.bytes) {
      const comma = item.url.indexOf(',');
      try {
        item.bytes = /;base64,/i.test(item.url.slice(0, comma + 1))
          ? base64ToBytes(item.url.slice(comma + 1))
          : new TextEncoder().encode(decodeURIComponent(item.url.slice(comma + 1)));
      } catch {
        return null;
      }
    }
    return { type: item.type, bytes: item.bytes };
  }
}
