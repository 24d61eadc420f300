// PdfDocument: the file being written. It owns the numbering of indirect objects, their bytes,
// the page tree and the cross-reference table; nothing is read back once written. Objects may
// be written in any order: a reference is taken first (alloc) and its body given later, and
// streams are compressed as they are given (the compression is awaited once, in finish).
// Invariant: every allocated number has a body when finish() runs, or finish throws.
import { Ref, serialize } from './syntax.js';
import { concatBytes, deflate, hashBytes } from '../../shared/bytes.js';

const encoder = new TextEncoder();

// A picture met again in a later document of the same page (a folder's copies of one
// newsletter, a logo on every file) is compressed once: its compressed bytes are kept, with
// the original to compare, up to KEPT_BYTES in all.
const KEPT_BYTES = 16 << 20, KEPT_FROM = 4096;
const kept = new Map();   // hash -> { bytes, packed }
let keptSize = 0;

async function deflateKept(bytes) {
  if (bytes.length < KEPT_FROM) return deflate(bytes);
  const key = hashBytes(bytes);
  const known = kept.get(key);
  if (known && sameBytes(known.bytes, bytes)) return known.packed;
  const packed = await deflate(bytes);
  if (keptSize + bytes.length + packed.length <= KEPT_BYTES && !kept.has(key)) {
    kept.set(key, { bytes, packed });
    keptSize += bytes.length + packed.length;
  }
  return packed;
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Streams smaller than this are left as they are: deflate would not pay for its header.
const SMALL_STREAM = 64;

export class PdfDocument {
  /** @param {{compress?: boolean}} [options] */
  constructor(options = {}) {
    this.compress = options.compress !== false;
    /** @type {(Uint8Array<ArrayBufferLike>[]|undefined)[]} bodies by object number - 1 */
    this.bodies = [];
    /** @type {Promise<void>[]} */
    this.pending = [];
    this.pagesRef = this.alloc();
    /** @type {Ref[]} */
    this.pages = [];
    /** @type {Record<string, any>} catalog entries besides /Type and /Pages */
    this.catalog = {};
    /** @type {Record<string, any>} document information */
    this.info = {};
    /** @type {(() => Promise<void>|void)[]} run by finish() before the table is made */
    this.finishers = [];
  }

  /** A new object number. */
  alloc() {
    this.bodies.push(undefined);
    return new Ref(this.bodies.length);
  }

  /** Writes `value` as the body of `ref` (a new object when ref is omitted). */
  put(value, ref = this.alloc()) {
    this.bodies[ref.num - 1] = [encoder.encode(serialize(value))];
    return ref;
  }

  /**
   * Writes a stream: `dict` and its data (bytes or ASCII text). Deflated unless `raw` (data
   * already in its filter, as a JPEG) or too small to gain.
   * @param {Record<string, any>} dict
   * @param {Uint8Array|string} data
   * @param {{raw?: boolean, ref?: Ref}} [options]
   */
  stream(dict, data, options = {}) {
    const ref = options.ref || this.alloc();
    const bytes = typeof data === 'string' ? encoder.encode(data) : data;
    const place = (body, extra) => {
      const head = serialize({ ...dict, ...extra, Length: body.length });
      this.bodies[ref.num - 1] = [encoder.encode(head + '\nstream\n'), body, encoder.encode('\nendstream')];
    };
    if (options.raw || !this.compress || bytes.length < SMALL_STREAM || dict.Filter) {
      place(bytes, {});
    } else {
      // A placeholder keeps the object's number taken while deflate runs.
      this.bodies[ref.num - 1] = [];
      this.pending.push(deflateKept(bytes).then((packed) => place(packed, { Filter: '/FlateDecode' })));
    }
    return ref;
  }

  /** Adds a page (its dictionary without /Type and /Parent); returns its reference. */
  addPage(dict, ref = this.alloc()) {
    this.put({ Type: '/Page', Parent: this.pagesRef, ...dict }, ref);
    this.pages.push(ref);
    return ref;
  }

  /** Work to do before the file is closed (fonts know their glyphs only at the end). */
  onFinish(fn) { this.finishers.push(fn); }

  /** The whole file. */
  async finish() {
    for (let i = 0; i < this.finishers.length; i++) await this.finishers[i]();
    while (this.pending.length) await Promise.all(this.pending.splice(0));
    this.put({ Type: '/Pages', Kids: this.pages, Count: this.pages.length }, this.pagesRef);
    const root = this.put({ Type: '/Catalog', Pages: this.pagesRef, ...this.catalog });
    const info = Object.keys(this.info).length ? this.put(this.info) : undefined;
    const missing = this.bodies.findIndex((b) => !b || !b.length);
    if (missing >= 0) throw new Error('PDF object ' + (missing + 1) + ' has no body');

    // The second line's bytes above 127 mark the file as binary for tools that guess.
    /** @type {Uint8Array<ArrayBufferLike>[]} */
    const chunks = [encoder.encode('%PDF-1.7\n'), new Uint8Array([0x25, 0xe2, 0xe3, 0xcf, 0xd3, 0x0a])];
    let at = chunks[0].length + chunks[1].length;
    const offsets = [];
    this.bodies.forEach((parts, i) => {
      offsets.push(at);
      const head = encoder.encode((i + 1) + ' 0 obj\n');
      const tail = encoder.encode('\nendobj\n');
      chunks.push(head, ...parts, tail);
      at += head.length + tail.length + parts.reduce((n, p) => n + p.length, 0);
    });
    const id = fileId(chunks);
    let table = 'xref\n0 ' + (offsets.length + 1) + '\n0000000000 65535 f \n';
    for (const o of offsets) table += String(o).padStart(10, '0') + ' 00000 n \n';
    const trailer = serialize({ Size: offsets.length + 1, Root: root, Info: info, ID: [id, id] });
    chunks.push(encoder.encode(table + 'trailer\n' + trailer + '\nstartxref\n' + at + '\n%%EOF\n'));
    return concatBytes(chunks);
  }
}

// The file's identifier, from its content: the same document gives the same file. Each
// part's length and its first and last bytes are enough to tell documents apart.
function fileId(chunks) {
  const h = [0x811c9dc5, 0x01000193, 0x9e3779b9, 0x85ebca6b];
  const mix = (b) => { for (let k = 0; k < 4; k++) h[k] = Math.imul(h[k] ^ b, 16777619 + 2 * k) >>> 0; };
  for (const c of chunks) {
    mix(c.length & 0xff); mix((c.length >>> 8) & 0xff); mix((c.length >>> 16) & 0xff);
    const edge = Math.min(c.length, 512);
    for (let i = 0; i < edge; i++) mix(c[i]);
    for (let i = Math.max(edge, c.length - 512); i < c.length; i++) mix(c[i]);
  }
  return '<' + h.map((v) => v.toString(16).padStart(8, '0')).join('') + '>';
}
