// Sfnt: the few tables of a TrueType/OpenType face the PDF writer needs — metrics for the font
// descriptor and /W, the character map to find a glyph, the PostScript name. Read once per
// face, never written: the subsetter makes the bytes that are embedded.

export class Sfnt {
  /** @param {Uint8Array} bytes a whole face */
  constructor(bytes) {
    this.bytes = bytes;
    const v = (this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength));
    this.cff = v.getUint32(0) === 0x4f54544f; // 'OTTO'
    /** @type {Map<string, {at: number, length: number}>} */
    this.tables = new Map();
    for (let i = 0, n = v.getUint16(4); i < n; i++) {
      const rec = 12 + 16 * i;
      const tag = String.fromCharCode(bytes[rec], bytes[rec + 1], bytes[rec + 2], bytes[rec + 3]);
      this.tables.set(tag, { at: v.getUint32(rec + 8), length: v.getUint32(rec + 12) });
    }
    const head = this.table('head');
    this.upem = v.getUint16(head + 18);
    this.bbox = [v.getInt16(head + 36), v.getInt16(head + 38), v.getInt16(head + 40), v.getInt16(head + 42)];
    this.macStyle = v.getUint16(head + 44);
    const hhea = this.table('hhea');
    this.ascent = v.getInt16(hhea + 4);
    this.descent = v.getInt16(hhea + 6);
    this.metricCount = v.getUint16(hhea + 34);
    this.glyphCount = v.getUint16(this.table('maxp') + 4);
    const os2 = this.tables.has('OS/2') ? this.table('OS/2') : -1;
    this.weight = os2 >= 0 ? v.getUint16(os2 + 4) : 400;
    this.capHeight = os2 >= 0 && v.getUint16(os2) >= 2 ? v.getInt16(os2 + 88) : this.ascent;
    const post = this.tables.has('post') ? this.table('post') : -1;
    this.italicAngle = post >= 0 ? v.getInt32(post + 4) / 65536 : 0;
    this.fixedPitch = post >= 0 && v.getUint32(post + 12) !== 0;
    this.postscriptName = this.readName(6) || 'Font';
    /** @type {Map<number, number>|null} */
    this.cmapCache = null;
  }

  table(tag) {
    const t = this.tables.get(tag);
    if (!t) throw new Error('face without a ' + tag + ' table');
    return t.at;
  }

  /** Advance width of glyph `gid`, in font units. */
  advance(gid) {
    const hmtx = this.table('hmtx');
    const i = Math.min(gid, this.metricCount - 1);
    return this.view.getUint16(hmtx + 4 * i);
  }

  /** The glyph for a code point, 0 when the face has none. */
  glyph(code) {
    return this.cmap().get(code) || 0;
  }

  /** Code point -> glyph, from the Unicode character map (formats 4 and 12). */
  cmap() {
    if (this.cmapCache) return this.cmapCache;
    const v = this.view, out = new Map();
    this.cmapCache = out;
    if (!this.tables.has('cmap')) return out;
    const cmap = this.table('cmap');
    const subtables = [];
    for (let i = 0, n = v.getUint16(cmap + 2); i < n; i++) {
      const rec = cmap + 4 + 8 * i;
      subtables.push({ platform: v.getUint16(rec), encoding: v.getUint16(rec + 2), at: cmap + v.getUint32(rec + 4) });
    }
    const pick = (p, e) => subtables.find((t) => t.platform === p && t.encoding === e && [4, 12].includes(v.getUint16(t.at)));
    // A symbol face (3, 0) maps its characters at U+F000 and up, as Windows reads them.
    const table = pick(3, 10) || pick(0, 4) || pick(0, 6) || pick(3, 1) || pick(0, 3) || pick(3, 0);
    if (!table) return out;
    const format = v.getUint16(table.at);
    if (format === 12) {
      for (let i = 0, n = v.getUint32(table.at + 12); i < n; i++) {
        const g = table.at + 16 + 12 * i;
        const start = v.getUint32(g), end = v.getUint32(g + 4), glyph = v.getUint32(g + 8);
        for (let c = start; c <= end && c - start < 0x110000; c++) out.set(c, glyph + c - start);
      }
    } else {
      const segs = v.getUint16(table.at + 6) / 2;
      const ends = table.at + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, offsets = deltas + 2 * segs;
      for (let i = 0; i < segs; i++) {
        const end = v.getUint16(ends + 2 * i), start = v.getUint16(starts + 2 * i);
        const delta = v.getInt16(deltas + 2 * i), offset = v.getUint16(offsets + 2 * i);
        for (let c = start; c <= end && c !== 0xffff; c++) {
          let glyph;
          if (offset === 0) glyph = (c + delta) & 0xffff;
          else {
            const at = offsets + 2 * i + offset + 2 * (c - start);
            glyph = at + 2 <= v.byteLength ? v.getUint16(at) : 0;
            if (glyph) glyph = (glyph + delta) & 0xffff;
          }
          if (glyph && glyph < this.glyphCount) out.set(c, glyph);
        }
      }
    }
    if (table.encoding === 0 && table.platform === 3) {
      for (const [c, g] of Array.from(out)) if (c >= 0xf000 && c <= 0xf0ff && !out.has(c - 0xf000)) out.set(c - 0xf000, g);
    }
    return out;
  }

  readName(id) {
    if (!this.tables.has('name')) return '';
    const v = this.view, at = this.table('name');
    const strings = at + v.getUint16(at + 4);
    let fallback = '';
    for (let i = 0, n = v.getUint16(at + 2); i < n; i++) {
      const rec = at + 6 + 12 * i;
      if (v.getUint16(rec + 6) !== id) continue;
      const platform = v.getUint16(rec), len = v.getUint16(rec + 8), off = strings + v.getUint16(rec + 10);
      if (platform === 3 || platform === 0) {
        let s = '';
        for (let k = 0; k + 1 < len; k += 2) s += String.fromCharCode(v.getUint16(off + k));
        return s.replace(/[^\x21-\x7e]/g, '');
      }
      if (platform === 1) fallback = String.fromCharCode(...this.bytes.subarray(off, off + len)).replace(/[^\x21-\x7e]/g, '');
    }
    return fallback;
  }
}
