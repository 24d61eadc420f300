'use strict';
// PubPdfPictures: PNG pictures for the PDF writer, decoded by the browser. The PDF library
// decodes a PNG in JavaScript and splits off its transparency pixel by pixel: seconds for a
// poster's photographs. prepare(svgs) readies the PNG pictures of the shape layers beforehand:
// an opaque one keeps its compressed rows as they are (PDF reads PNG's row filters); one with
// alpha is read by the browser's decoder as stored (no colour conversion, no premultiplied
// alpha), split into colour and alpha, and compressed with the browser's zlib. The library's
// PNG reader is then handed that result. 8-bit pictures without a transparent colour key only:
// the library keeps doing the others, as before.

globalThis.PubPdfPictures = (function () {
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

  // The stored samples split into { color, alpha } (alpha null when every pixel is opaque),
  // or null when the browser gives them in a layout not handled here.
  async function decodeSplit(bytes, head) {
    var decoder = new ImageDecoder({ data: bytes, type: 'image/png', colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    try {
      var frame = (await decoder.decode()).image;
      try {
        var order = ORDER[frame.format];
        var w = frame.codedWidth, h = frame.codedHeight;
        if (!order || w !== head.width || h !== head.height) return null;
        var raw = new Uint8Array(frame.allocationSize());
        var stride = (await frame.copyTo(raw))[0].stride;
        var gray = head.type === 0 || head.type === 4, keepAlpha = order[3] >= 0 && (head.type === 4 || head.type === 6);
        var color = new Uint8Array(w * h * (gray ? 1 : 3)), alpha = keepAlpha ? new Uint8Array(w * h) : null;
        var r = order[0], g = order[1], b = order[2], a = order[3], opaque = true, c = 0, p = 0;
        for (var y = 0; y < h; y++) {
          for (var s = y * stride, end = s + w * 4; s < end; s += 4, p++) {
            if (gray) color[c++] = raw[s + r];
            else {
              color[c++] = raw[s + r];
              color[c++] = raw[s + g];
              color[c++] = raw[s + b];
            }
            if (alpha && (alpha[p] = raw[s + a]) !== 255) opaque = false;
          }
        }
        return { color: color, alpha: opaque ? null : alpha };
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
    return PubCommon.concatBytes(parts);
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
      record.data = PubCommon.bytesToBinary(storedData(bytes));
      record.decodeParameters = '/Predictor 15 /Colors ' + (gray ? 1 : 3) + ' /BitsPerComponent 8 /Columns ' + head.width;
      return record;
    }
    if (typeof ImageDecoder !== 'function') return null;
    var split = await decodeSplit(bytes, head);
    if (!split) return null;
    var packed = await Promise.all([PubCommon.deflate(split.color), split.alpha ? PubCommon.deflate(split.alpha) : null]);
    record.data = PubCommon.bytesToBinary(packed[0]);
    if (packed[1]) {
      record.sMask = PubCommon.bytesToBinary(packed[1]);
      record.sMaskBitsPerComponent = 8;
    }
    return record;
  }

  function pngBytes(href) {
    var m = PNG_URL.exec(href);
    if (!m) return null;
    try {
      return PubCommon.base64ToBytes(href.slice(m[0].length));
    } catch (err) {
      return null;
    }
  }

  var installed = false;

  function install() {
    if (installed) return;
    var jsPDF = (globalThis.jspdf && globalThis.jspdf.jsPDF) || globalThis.jsPDF;
    var api = jsPDF && jsPDF.API;
    if (!api || typeof api.processPNG !== 'function') return;
    var original = api.processPNG;
    api.processPNG = function (imageData, index, alias) {
      if (ready.size) {
        var bytes = imageData instanceof ArrayBuffer ? new Uint8Array(imageData) : imageData;
        var known = ArrayBuffer.isView(bytes) ? ready.get(PubCommon.hashBytes(bytes)) : null;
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
        if (bytes) wanted.set(PubCommon.hashBytes(bytes), bytes);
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

  // The library gives each PDF document its own copy of its reader functions when it is made.
  install();

  return Object.freeze({ prepare: prepare });
})();
