// PNG pictures as image XObjects with their samples exactly as stored: an opaque picture
// without interlacing keeps its compressed rows as they are (PDF reads PNG's row filters;
// palette pictures keep their palette, as an indexed colour space);
// one with alpha is decoded by the browser as stored (no colour conversion, no premultiplied
// alpha), split into colour and alpha (the soft mask, written only when a pixel is not
// opaque). 8-bit pictures without a transparent colour key only: the others (null) go
// through the general decoder.

/** @typedef {import('./document.js').PdfDocument} PdfDocument */

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 };   // PNG colour type -> samples per pixel

const u32 = (b, at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
const chunkType = (b, at) => String.fromCharCode(b[at + 4], b[at + 5], b[at + 6], b[at + 7]);

/** { width, height, depth, type, interlaced, palette } of a PNG this module writes, else null. */
function plainPng(b) {
  if (b.length < 33 || SIGNATURE.some((v, i) => b[i] !== v) || chunkType(b, 8) !== 'IHDR') return null;
  const head = { width: u32(b, 16), height: u32(b, 20), depth: b[24], type: b[25], interlaced: b[28] === 1, palette: null };
  const indexed = head.type === 3 && [1, 2, 4, 8].includes(head.depth) && !head.interlaced;
  if (!head.width || !head.height || !(indexed || (head.depth === 8 && CHANNELS[head.type]))) return null;
  for (let at = 8; at + 8 <= b.length;) {
    const type = chunkType(b, at), n = u32(b, at);
    if (type === 'tRNS') return null;
    if (type === 'PLTE') head.palette = b.subarray(at + 8, at + 8 + n);
    if (type === 'IDAT') return !indexed || head.palette ? head : null;
    at += 12 + n;
  }
  return null;
}

// The compressed image data, as it is in the file.
function storedData(bytes) {
  const parts = [];
  let size = 0;
  for (let at = 8; at + 8 <= bytes.length;) {
    const n = u32(bytes, at), type = chunkType(bytes, at);
    if (type === 'IDAT') { parts.push(bytes.subarray(at + 8, at + 8 + n)); size += n; }
    if (type === 'IEND') break;
    at += 12 + n;
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

const ORDER = { RGBA: [0, 1, 2, 3], RGBX: [0, 1, 2, -1], BGRA: [2, 1, 0, 3], BGRX: [2, 1, 0, -1] };
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// `n` decoded pixels of 4 bytes (in the order `order`) split into out.color and out.alpha
// from pixel `p` on, `p` a multiple of 4; out.opaque turns false at a pixel that is not.
// Four pixels are read and written a word at a time, in a function of its own: V8 optimises
// a loop inside an async function poorly.
function splitPixels(raw, n, order, out, p) {
  const words = new Uint32Array(raw.buffer, raw.byteOffset, n);
  const rs = 8 * order[0], gs = 8 * order[1], bs = 8 * order[2], as = 8 * order[3];
  const whole = n - (n & 3);
  let seen = 255, i, k, v0, v1, v2, v3;
  if (out.gray) {
    const g = new Uint32Array(out.color.buffer, p, whole >> 2);
    for (i = 0, k = 0; i < whole; i += 4, k++) {
      g[k] = (words[i] >>> rs & 255) | (words[i + 1] >>> rs & 255) << 8 | (words[i + 2] >>> rs & 255) << 16 | (words[i + 3] >>> rs & 255) << 24;
    }
  } else {
    const c = new Uint32Array(out.color.buffer, 3 * p, (3 * whole) >> 2);
    for (i = 0, k = 0; i < whole; i += 4, k += 3) {
      v0 = words[i]; v1 = words[i + 1]; v2 = words[i + 2]; v3 = words[i + 3];
      v0 = (v0 >>> rs & 255) | (v0 >>> gs & 255) << 8 | (v0 >>> bs & 255) << 16;
      v1 = (v1 >>> rs & 255) | (v1 >>> gs & 255) << 8 | (v1 >>> bs & 255) << 16;
      v2 = (v2 >>> rs & 255) | (v2 >>> gs & 255) << 8 | (v2 >>> bs & 255) << 16;
      v3 = (v3 >>> rs & 255) | (v3 >>> gs & 255) << 8 | (v3 >>> bs & 255) << 16;
      c[k] = v0 | v1 << 24;
      c[k + 1] = v1 >>> 8 | v2 << 16;
      c[k + 2] = v2 >>> 16 | v3 << 8;
    }
  }
  if (out.alpha) {
    const a = new Uint32Array(out.alpha.buffer, p, whole >> 2);
    for (i = 0, k = 0; i < whole; i += 4, k++) {
      v0 = words[i] >>> as & 255; v1 = words[i + 1] >>> as & 255; v2 = words[i + 2] >>> as & 255; v3 = words[i + 3] >>> as & 255;
      a[k] = v0 | v1 << 8 | v2 << 16 | v3 << 24;
      seen &= v0 & v1 & v2 & v3;
    }
  }
  for (i = whole; i < n; i++) {
    const v = words[i], at = p + i;
    if (out.gray) out.color[at] = v >>> rs & 255;
    else {
      out.color[3 * at] = v >>> rs & 255;
      out.color[3 * at + 1] = v >>> gs & 255;
      out.color[3 * at + 2] = v >>> bs & 255;
    }
    if (out.alpha) seen &= out.alpha[at] = v >>> as & 255;
  }
  if (out.alpha && seen !== 255) out.opaque = false;
}

// Decoded samples are read a strip of rows at a time (a multiple of four rows, so that each
// strip starts on a word): a poster's photograph decoded whole would take a buffer of four
// bytes a pixel, only to be read once.
const STRIP_BYTES = 4 << 20;

// The stored samples split into { color, alpha } (alpha null when every pixel is opaque),
// or null when the browser gives them in a layout not handled here.
async function decodeSplit(bytes, head) {
  if (!LITTLE_ENDIAN) return null;
  const decoder = new ImageDecoder(/** @type {any} */ ({ data: bytes, type: 'image/png', colorSpaceConversion: 'none', premultiplyAlpha: 'none' }));
  try {
    const frame = (await decoder.decode()).image;
    try {
      const order = ORDER[frame.format];
      const w = frame.codedWidth, h = frame.codedHeight;
      if (!order || w !== head.width || h !== head.height) return null;
      const gray = head.type === 0 || head.type === 4, keepAlpha = order[3] >= 0 && (head.type === 4 || head.type === 6);
      const size = w * h * (gray ? 1 : 3);
      // Whole words, for the word-wide writes.
      const out = { color: new Uint8Array(Math.ceil(size / 4) * 4), alpha: keepAlpha ? new Uint8Array(Math.ceil(w * h / 4) * 4) : null, gray, opaque: true };
      const stride = w * 4, strip = Math.max(4, Math.floor(STRIP_BYTES / stride / 4) * 4);
      const raw = new Uint8Array(Math.min(strip, h) * stride);
      for (let y = 0; y < h; y += strip) {
        const rows = Math.min(strip, h - y);
        await frame.copyTo(raw, { rect: { x: 0, y, width: w, height: rows }, layout: [{ offset: 0, stride }] });
        splitPixels(raw, rows * w, order, out, y * w);
      }
      return { color: out.color.subarray(0, size), alpha: out.opaque ? null : out.alpha.subarray(0, w * h) };
    } finally {
      frame.close();
    }
  } finally {
    decoder.close();
  }
}

/**
 * The PNG's image XObject, { ref, width, height }, or null when this module does not take
 * the picture (another depth, a colour key, palette colours, no ImageDecoder).
 * @param {PdfDocument} doc
 * @param {Uint8Array} bytes
 */
export async function writePng(doc, bytes) {
  const head = plainPng(bytes);
  if (!head) return null;
  const gray = head.type === 0 || head.type === 4;
  const common = { Type: '/XObject', Subtype: '/Image', Width: head.width, Height: head.height, BitsPerComponent: 8 };
  const space = gray ? '/DeviceGray' : '/DeviceRGB';
  if (head.type === 3) {
    let hex = '<';
    for (const v of head.palette) hex += v.toString(16).padStart(2, '0');
    const ref = doc.stream({
      ...common, BitsPerComponent: head.depth,
      ColorSpace: ['/Indexed', '/DeviceRGB', head.palette.length / 3 - 1, hex + '>'], Filter: '/FlateDecode',
      DecodeParms: { Predictor: 15, Colors: 1, BitsPerComponent: head.depth, Columns: head.width },
    }, storedData(bytes), { raw: true });
    return { ref, width: head.width, height: head.height };
  }
  if ((head.type === 0 || head.type === 2) && !head.interlaced) {
    const ref = doc.stream({
      ...common, ColorSpace: space, Filter: '/FlateDecode',
      DecodeParms: { Predictor: 15, Colors: gray ? 1 : 3, BitsPerComponent: 8, Columns: head.width },
    }, storedData(bytes), { raw: true });
    return { ref, width: head.width, height: head.height };
  }
  if (typeof ImageDecoder !== 'function') return null;
  const split = await decodeSplit(bytes, head);
  if (!split) return null;
  const mask = split.alpha ? doc.stream({ ...common, ColorSpace: '/DeviceGray' }, split.alpha) : undefined;
  const ref = doc.stream({ ...common, ColorSpace: space, SMask: mask }, split.color);
  return { ref, width: head.width, height: head.height };
}
