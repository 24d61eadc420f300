// PdfDocument: the file being written. It owns the numbering of indirect objects, their bytes,
// the page tree and the cross-reference stream (dictionaries packed into object streams, as
// PDF 1.5 and PDF/A-2 allow); nothing is read back once written. Objects may be written in
// any order: a reference is taken first (alloc) and its body given later, and streams are
// compressed as they are given (the compression is awaited once, in finish).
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

const NEWLINE = new Uint8Array([0x0a]);
const OBJECTS_PER_STREAM = 200;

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
    const count = this.bodies.length;
    /** @type {[number, number, number][]} each object's cross-reference entry: type, field 2, field 3 */
    const entries = [[0, 0, 65535]];
    const place = (num, parts) => {
      entries[num] = [1, at, 0];
      const head = encoder.encode(num + ' 0 obj\n'), tail = encoder.encode('\nendobj\n');
      chunks.push(head, ...parts, tail);
      at += head.length + tail.length + parts.reduce((n, p) => n + p.length, 0);
    };
    // Dictionaries (everything but streams) go into object streams, compressed together: a
    // small document's structure tree and font dictionaries are most of its bytes otherwise.
    const loose = [];
    this.bodies.forEach((parts, i) => {
      if (parts.length === 1 && this.compress) loose.push(i + 1);
      else place(i + 1, parts);
    });
    let next = count + 1;
    for (let g = 0; g < loose.length; g += OBJECTS_PER_STREAM) {
      const group = loose.slice(g, g + OBJECTS_PER_STREAM);
      const own = next++;
      let header = '', offset = 0;
      const bodies = group.map((num, k) => {
        const body = this.bodies[num - 1][0];
        header += num + ' ' + offset + ' ';
        offset += body.length + 1;
        entries[num] = [2, own, k];
        return body;
      });
      const first = encoder.encode(header);
      const data = concatBytes([first, ...bodies.flatMap((b) => [b, NEWLINE])]);
      const packed = await deflate(data);
      place(own, [encoder.encode(serialize({ Type: '/ObjStm', N: group.length, First: first.length, Filter: '/FlateDecode', Length: packed.length }) + '\nstream\n'), packed, encoder.encode('\nendstream')]);
    }
    const id = fileId(chunks);
    const xref = next++;
    entries[xref] = [1, at, 0];
    const table = new Uint8Array(7 * next);
    for (let num = 0; num < next; num++) {
      const [type, f2, f3] = entries[num] || [0, 0, 0];
      const o = 7 * num;
      table[o] = type;
      table[o + 1] = f2 >>> 24; table[o + 2] = (f2 >>> 16) & 255; table[o + 3] = (f2 >>> 8) & 255; table[o + 4] = f2 & 255;
      table[o + 5] = f3 >>> 8; table[o + 6] = f3 & 255;
    }
    const packedTable = await deflate(table);
    const dict = serialize({
      Type: '/XRef', Size: next, W: [1, 4, 2], Root: root, Info: info, ID: [id, id],
      Filter: '/FlateDecode', Length: packedTable.length,
    });
    chunks.push(encoder.encode(xref + ' 0 obj\n' + dict + '\nstream\n'), packedTable,
      encoder.encode('\nendstream\nendobj\nstartxref\n' + at + '\n%%EOF\n'));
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
