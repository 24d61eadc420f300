// PdfCanon: what a document shares between its pages, each written once and found again by
// its key while the pages are written: fonts, images, graphic states, shadings, patterns and
// forms. A key is a string made by the caller (a picture's id, a face's id) or, for bytes
// given without an id, their content (bytesKey), so that the same picture met twice — in two
// pages, or as a picture and as a fill — is one object.

/** @typedef {import('./document.js').PdfDocument} PdfDocument */
/** @typedef {import('./syntax.js').Ref} Ref */

export class PdfCanon {
  /** @param {PdfDocument} doc */
  constructor(doc) {
    this.doc = doc;
    /** @type {Map<string, Map<string, any>>} kind -> key -> what was made */
    this.kinds = new Map();
  }

  /**
   * The thing of `kind` known by `key`, made by `make()` the first time.
   * @template T
   * @param {string} kind
   * @param {string} key
   * @param {() => T} make
   * @returns {T}
   */
  get(kind, key, make) {
    let known = this.kinds.get(kind);
    if (!known) this.kinds.set(kind, (known = new Map()));
    if (!known.has(key)) known.set(key, make());
    return known.get(key);
  }

  /** Every thing of `kind` made so far, in the order they were made. */
  all(kind) {
    return Array.from((this.kinds.get(kind) || new Map()).values());
  }

  /**
   * A graphic state dictionary: opacity of fills (ca) and strokes (CA), blend mode (BM),
   * soft mask (SMask).
   * @param {{ca?: number, CA?: number, BM?: string, SMask?: any}} params
   * @returns {Ref}
   */
  graphicState(params) {
    const dict = { Type: '/ExtGState' };
    for (const k of ['ca', 'CA', 'BM', 'SMask']) if (params[k] !== undefined) dict[k] = params[k];
    const key = JSON.stringify(dict, (k, v) => (v && typeof v === 'object' && 'num' in v ? v.num + 'R' : v));
    return this.get('gstate', key, () => this.doc.put(dict));
  }
}

const identities = new WeakMap();

/** A key for bytes given without an id: their length and two hashes of every byte. */
export function bytesKey(bytes) {
  const known = identities.get(bytes);
  if (known) return known;
  let a = 0x811c9dc5, b = 0x9747b28c;
  for (let i = 0; i < bytes.length; i++) {
    a = Math.imul(a ^ bytes[i], 16777619);
    b = Math.imul(b ^ bytes[i], 0x5bd1e995) ^ (b >>> 15);
  }
  const key = bytes.length + ':' + (a >>> 0).toString(36) + ':' + (b >>> 0).toString(36);
  identities.set(bytes, key);
  return key;
}
