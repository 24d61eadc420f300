// CidFont: one face embedded as a composite font (Type0 over CIDFontType2, Identity-H), so
// that any glyph of the face — a shaped Thai mark, a private-use icon — is written by its
// glyph id. Glyphs are recorded as the pages use them; at the end of the document the face is
// cut down to those glyphs (ids kept, so the content streams stay right) and written with
// /W (the advances of the glyphs used) and a ToUnicode map (the text each glyph stands for).
import { Sfnt } from './sfnt.js';
import { name, serialize, utf16Hex } from './syntax.js';

/** @typedef {import('./document.js').PdfDocument} PdfDocument */
/** @typedef {(face: Uint8Array, glyphs: number[]) => Promise<Uint8Array|null>} Subsetter */

// A face's tables, read once per page life (the loader hands out the same bytes each time).
const faces = new WeakMap();

function sfntOf(bytes) {
  let face = faces.get(bytes);
  if (!face) faces.set(bytes, (face = new Sfnt(bytes)));
  return face;
}

export class CidFont {
  /**
   * @param {PdfDocument} doc
   * @param {Uint8Array} bytes  the whole face
   * @param {{id?: string, name?: string, subsetter?: Subsetter}} [options]  name: the font's
   *   name in the file (the face's PostScript name when absent)
   */
  constructor(doc, bytes, options = {}) {
    this.doc = doc;
    this.bytes = bytes;
    this.face = sfntOf(bytes);
    this.id = options.id || this.face.postscriptName;
    this.subsetter = options.subsetter || null;
    this.baseName = options.name || this.face.postscriptName;
    this.ref = doc.alloc();
    /** @type {Map<number, string>} glyph -> the text it stands for ('' when unknown yet) */
    this.used = new Map([[0, '']]);
    doc.onFinish(() => this.write());
  }

  get upem() { return this.face.upem; }

  /** The glyph of a code point (0, the missing glyph, when the face has none). */
  glyph(code) { return this.face.glyph(code); }

  /** Advance of a glyph in text space units (thousandths of the font size). */
  width(gid) { return this.face.advance(gid) * 1000 / this.face.upem; }

  /**
   * Records that `gid` is drawn standing for `text`; the first non-empty text a glyph is
   * given is the one its ToUnicode entry says.
   */
  use(gid, text = '') {
    const known = this.used.get(gid);
    if (known === undefined || (!known && text)) this.used.set(gid, text);
  }

  /** Glyph ids as a string operand of Tj/TJ (two bytes each). */
  encode(gids) {
    let out = '<';
    for (const g of gids) out += g.toString(16).padStart(4, '0');
    return out + '>';
  }

  async write() {
    const glyphs = Array.from(this.used.keys()).sort((a, b) => a - b);
    let data = this.bytes, tag = '';
    if (this.subsetter) {
      const cut = await this.subsetter(this.bytes, glyphs).catch(() => null);
      if (cut) { data = cut; tag = subsetTag(this.id + glyphs.join(',')) + '+'; }
    }
    const f = this.face, k = 1000 / f.upem;
    const base = name(tag + this.baseName).slice(1);
    const file = this.doc.stream(f.cff ? { Subtype: '/OpenType' } : { Length1: data.length }, data);
    const flags = (f.fixedPitch ? 1 : 0) | 32 | (f.italicAngle || f.macStyle & 2 ? 64 : 0);
    const descriptor = this.doc.put({
      Type: '/FontDescriptor', FontName: '/' + base, Flags: flags,
      FontBBox: f.bbox.map((n) => Math.round(n * k)), ItalicAngle: f.italicAngle,
      Ascent: Math.round(f.ascent * k), Descent: Math.round(f.descent * k),
      CapHeight: Math.round(f.capHeight * k), StemV: Math.round(50 + f.weight * f.weight / 5000),
      [f.cff ? 'FontFile3' : 'FontFile2']: file,
    });
    const descendant = this.doc.put({
      Type: '/Font', Subtype: f.cff ? '/CIDFontType0' : '/CIDFontType2', BaseFont: '/' + base,
      CIDSystemInfo: { Registry: '(Adobe)', Ordering: '(Identity)', Supplement: 0 },
      FontDescriptor: descriptor, DW: Math.round(f.advance(0) * k),
      W: widthArray(glyphs, (g) => Math.round(f.advance(g) * k)),
      CIDToGIDMap: f.cff ? undefined : '/Identity',
    });
    const toUnicode = this.doc.stream({}, toUnicodeCMap(this.used));
    this.doc.put({
      Type: '/Font', Subtype: '/Type0', BaseFont: '/' + base, Encoding: '/Identity-H',
      DescendantFonts: [descendant], ToUnicode: toUnicode,
    }, this.ref);
  }
}

// [first [w w …] first [w …]]: runs of consecutive glyph ids.
function widthArray(glyphs, widthOf) {
  const out = [];
  let run = null, last = -2;
  for (const g of glyphs) {
    if (g !== last + 1 || !run) { run = []; out.push(g, run); }
    run.push(widthOf(g));
    last = g;
  }
  return out;
}

/** The ToUnicode CMap: each used glyph with a text, as UTF-16BE. */
function toUnicodeCMap(used) {
  const entries = Array.from(used).filter(([g, t]) => g !== 0 && t).sort((a, b) => a[0] - b[0]);
  let body = '';
  for (let i = 0; i < entries.length; i += 100) {
    const part = entries.slice(i, i + 100);
    body += part.length + ' beginbfchar\n' +
      part.map(([g, t]) => '<' + g.toString(16).padStart(4, '0') + '> <' + utf16Hex(t) + '>').join('\n') +
      '\nendbfchar\n';
  }
  return '/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n' +
    '/CIDSystemInfo ' + serialize({ Registry: '(Adobe)', Ordering: '(UCS)', Supplement: 0 }) + ' def\n' +
    '/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n' +
    '1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n' + body +
    'endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n';
}

/** Six capitals naming a subset ("ABCDEF+"), from what it holds: the same input, the same name. */
function subsetTag(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619) >>> 0;
  let out = '';
  for (let i = 0; i < 6; i++) {
    out += String.fromCharCode(65 + (h % 26));
    h = Math.floor(h / 26) ^ (i * 7919);
  }
  return out;
}

/**
 * A subsetter over HarfBuzz's (the exports of harfbuzz-subset.wasm): glyph ids are kept, so
 * that shaped runs written with the whole face's ids stay right; hinting is dropped.
 * @param {Promise<any>|any} exports
 * @returns {Subsetter}
 */
export function harfbuzzSubsetter(exports) {
  // No layout closure: every glyph drawn is in the set already (shaped with the whole face),
  // and the ligatures and forms the face could make of them would only weigh.
  const NO_HINTING = 0x1, RETAIN_GIDS = 0x2, NO_LAYOUT_CLOSURE = 0x200;
  return async (bytes, glyphs) => {
    const hb = await exports;
    const at = hb.malloc(bytes.length);
    if (!at) return null;
    new Uint8Array(hb.memory.buffer, at, bytes.length).set(bytes);
    const blob = hb.hb_blob_create(at, bytes.length, 2 /* HB_MEMORY_MODE_WRITABLE */, 0, 0);
    const face = hb.hb_face_create(blob, 0);
    hb.hb_blob_destroy(blob);
    const input = hb.hb_subset_input_create_or_fail();
    let out = null;
    if (input) {
      const set = hb.hb_subset_input_glyph_set(input);
      for (const g of glyphs) hb.hb_set_add(set, g);
      hb.hb_subset_input_set_flags(input, NO_HINTING | RETAIN_GIDS | NO_LAYOUT_CLOSURE);
      const cut = hb.hb_subset_or_fail(face, input);
      hb.hb_subset_input_destroy(input);
      if (cut) {
        const result = hb.hb_face_reference_blob(cut);
        const offset = hb.hb_blob_get_data(result, 0);
        const length = hb.hb_blob_get_length(result);
        if (length > 0) out = new Uint8Array(hb.memory.buffer, offset, length).slice();
        hb.hb_blob_destroy(result);
        hb.hb_face_destroy(cut);
      }
    }
    hb.hb_face_destroy(face);
    hb.free(at);
    return out;
  };
}
