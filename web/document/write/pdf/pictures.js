// PNG pictures for the PDF writer, decoded by the browser. The PDF library
// decodes a PNG in JavaScript and splits off its transparency pixel by pixel: seconds for a
// poster's photographs. prepare(svgs) readies the PNG pictures of the shape layers beforehand:
// an opaque one keeps its compressed rows as they are (PDF reads PNG's row filters); one with
// alpha is read by the browser's decoder as stored (no colour conversion, no premultiplied
// alpha), split into colour and alpha, and compressed with the browser's zlib. The library's
// PNG reader is then handed that result. 8-bit pictures without a transparent colour key only:
// the library keeps doing the others, as before.

import { base64ToBytes, bytesToBinary, concatBytes, deflate, hashBytes } from '../../shared/bytes.js';

var PNG_URL = /^data:image\/png;base64,/i;
var SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
var CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 };   // PNG colour type -> samples per pixel
var ready = new Map();   // key of a PNG's bytes -> what the library's PNG reader returns
var users = 0;

function u32(b, at) {
  return ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
}

function chunkType(b, at) {
  return String.fromCharCode(b[at + 4], b[at + 5], b[at + 6], b[at + 7]);
}

// { width, height, type } of a PNG this module takes, else null.
function plainPng(b) {
  if (b.length < 33 || SIGNATURE.some(function (v, i) { return b[i] !== v; }) || chunkType(b, 8) !== 'IHDR') return null;
  var head = { width: u32(b, 16), height: u32(b, 20), depth: b[24], type: b[25], interlaced: b[28] === 1 };
  if (head.depth !== 8 || !CHANNELS[head.type] || !head.width || !head.height) return null;
  for (var at = 8; at + 8 <= b.length;) {
    var type = chunkType(b, at);
    if (type === 'tRNS') return null;
    if (type === 'IDAT') return head;
    at += 12 + u32(b, at);
  }
  return null;
}

var ORDER = { RGBA: [0, 1, 2, 3], RGBX: [0, 1, 2, -1], BGRA: [2, 1, 0, 3], BGRX: [2, 1, 0, -1] };

var LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// `n` decoded pixels of 4 bytes (in the order `order`) split into out.color and out.alpha
// from pixel `p` on, `p` a multiple of 4; out.opaque turns false at a pixel that is not.
// Four pixels are read and written a word at a time, in a function of its own: V8 optimises
// a loop inside an async function poorly.
function splitPixels(raw, n, order, out, p) {
  var words = new Uint32Array(raw.buffer, raw.byteOffset, n);
  var rs = 8 * order[0], gs = 8 * order[1], bs = 8 * order[2], as = 8 * order[3];
  var whole = n - (n & 3), seen = 255, i, k, v0, v1, v2, v3;
  if (out.gray) {
    var g = new Uint32Array(out.color.buffer, p, whole >> 2);
    for (i = 0, k = 0; i < whole; i += 4, k++) {
      g[k] = (words[i] >>> rs & 255) | (words[i + 1] >>> rs & 255) << 8 | (words[i + 2] >>> rs & 255) << 16 | (words[i + 3] >>> rs & 255) << 24;
    }
  } else {
    var c = new Uint32Array(out.color.buffer, 3 * p, (3 * whole) >> 2);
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
    var a = new Uint32Array(out.alpha.buffer, p, whole >> 2);
    for (i = 0, k = 0; i < whole; i += 4, k++) {
      v0 = words[i] >>> as & 255; v1 = words[i + 1] >>> as & 255; v2 = words[i + 2] >>> as & 255; v3 = words[i + 3] >>> as & 255;
      a[k] = v0 | v1 << 8 | v2 << 16 | v3 << 24;
      seen &= v0 & v1 & v2 & v3;
    }
  }
  for (i = whole; i < n; i++) {
    var v = words[i], at = p + i;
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
var STRIP_BYTES = 4 << 20;

// The stored samples split into { color, alpha } (alpha null when every pixel is opaque),
// or null when the browser gives them in a layout not handled here.
async function decodeSplit(bytes, head) {
  if (!LITTLE_ENDIAN) return null;
  var decoder = new ImageDecoder(/** @type {ImageDecoderInit} */ ({ data: bytes, type: 'image/png', colorSpaceConversion: 'none', premultiplyAlpha: 'none' }));
  try {
    var frame = (await decoder.decode()).image;
    try {
      var order = ORDER[frame.format];
      var w = frame.codedWidth, h = frame.codedHeight;
      if (!order || w !== head.width || h !== head.height) return null;
      var gray = head.type === 0 || head.type === 4, keepAlpha = order[3] >= 0 && (head.type === 4 || head.type === 6);
      var size = w * h * (gray ? 1 : 3);
      // Whole words, for the word-wide writes.
      var out = { color: new Uint8Array(Math.ceil(size / 4) * 4), alpha: keepAlpha ? new Uint8Array(Math.ceil(w * h / 4) * 4) : null, gray: gray, opaque: true };
      var stride = w * 4, strip = Math.max(4, Math.floor(STRIP_BYTES / stride / 4) * 4);
      var raw = new Uint8Array(Math.min(strip, h) * stride);
      for (var y = 0; y < h; y += strip) {
        var rows = Math.min(strip, h - y);
        await frame.copyTo(raw, { rect: { x: 0, y: y, width: w, height: rows }, layout: [{ offset: 0, stride: stride }] });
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

// The compressed image data of a picture without alpha and without interlacing, as it is in
// the file: PDF reads PNG's own row filters.
function storedData(bytes) {
  var parts = [];
  for (var at = 8; at + 8 <= bytes.length;) {
    var n = u32(bytes, at), type = chunkType(bytes, at);
    if (type === 'IDAT') parts.push(bytes.subarray(at + 8, at + 8 + n));
    if (type === 'IEND') break;
    at += 12 + n;
  }
  return concatBytes(parts);
}

// What the library's PNG reader would make of the picture (colour samples, and alpha
// samples when some pixel is not opaque), compressed already.
async function imageRecord(bytes) {
  var head = plainPng(bytes);
  if (!head) return null;
  var gray = head.type === 0 || head.type === 4;
  var record = {
    filter: 'FlateDecode', width: head.width, height: head.height, bitsPerComponent: 8,
    colorSpace: gray ? 'DeviceGray' : 'DeviceRGB',
    // No prediction: the library writes the soft mask's parameters from this.
    predictor: 1,
  };
  if ((head.type === 0 || head.type === 2) && !head.interlaced) {
    record.data = bytesToBinary(storedData(bytes));
    record.decodeParameters = '/Predictor 15 /Colors ' + (gray ? 1 : 3) + ' /BitsPerComponent 8 /Columns ' + head.width;
    return record;
  }
  if (typeof ImageDecoder !== 'function') return null;
  var split = await decodeSplit(bytes, head);
  if (!split) return null;
  var packed = await Promise.all([deflate(split.color), split.alpha ? deflate(split.alpha) : null]);
  record.data = bytesToBinary(packed[0]);
  if (packed[1]) {
    record.sMask = bytesToBinary(packed[1]);
    record.sMaskBitsPerComponent = 8;
  }
  return record;
}

function pngBytes(href) {
  var m = PNG_URL.exec(href);
  if (!m) return null;
  try {
    return base64ToBytes(href.slice(m[0].length));
  } catch (err) {
    return null;
  }
}

var installed = false;

// The library gives each PDF document its own copy of its reader functions when it is made:
// this runs before the first one is.
function install(jsPDF) {
  if (installed) return;
  var api = jsPDF && jsPDF.API;
  if (!api || typeof api.processPNG !== 'function') return;
  var original = api.processPNG;
  api.processPNG = function (imageData, index, alias) {
    if (ready.size) {
      var bytes = imageData instanceof ArrayBuffer ? new Uint8Array(imageData) : imageData;
      var known = ArrayBuffer.isView(bytes) ? ready.get(hashBytes(bytes)) : null;
      if (known) return Object.assign({ alias: alias, index: index }, known);
    }
    return original.apply(this, arguments);
  };
  installed = true;
}

// Prepares the PNG pictures drawn by `svgs` (shape layers); resolves to a function that lets
// them go once the file is written.
async function prepare(svgs) {
  var wanted = new Map();
  svgs.forEach(function (svg) {
    svg.querySelectorAll('image').forEach(function (img) {
      var bytes = pngBytes(img.getAttribute('href') || img.getAttribute('xlink:href') || '');
      if (bytes) wanted.set(hashBytes(bytes), bytes);
    });
  });
  var keys = Array.from(wanted.keys()).filter(function (k) { return !ready.has(k); });
  users++;
  await Promise.all(keys.map(async function (key) {
    var record = await imageRecord(wanted.get(key)).catch(function () { return null; });
    if (record) ready.set(key, record);
  }));
  return function release() {
    if (--users === 0) ready.clear();
  };
}

export { install, prepare };
