// Images: JPEG pictures embedded as they are (DCTDecode; the reader decodes them), every other
// bitmap as decoded pixels, deflated, with its alpha as a soft mask. A JPEG's EXIF orientation
// is not in its pixels: placementMatrix turns the unit square so that the picture stands as the
// screen shows it. Decoding PNG, BMP and GIF is the browser's (decodeInBrowser); the writer
// takes pixels, so node's tests give them directly.

/** @typedef {import('./document.js').PdfDocument} PdfDocument */
/** @typedef {import('./syntax.js').Ref} Ref */
/** @typedef {{width: number, height: number, data: Uint8Array|Uint8ClampedArray}} Pixels  RGBA, row by row */

/**
 * What a JPEG's header says: size, colour components, Adobe's inverted CMYK, EXIF orientation
 * (1–8); null when the bytes are not a JPEG the writer can embed.
 * @param {Uint8Array} b
 */
export function jpegInfo(b) {
  if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return null;
  let at = 2, orientation = 1, adobe = false;
  while (at + 4 <= b.length) {
    if (b[at] !== 0xff) return null;
    const marker = b[at + 1];
    if (marker === 0xff) { at++; continue; }
    if (marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) { at += 2; continue; }
    const len = (b[at + 2] << 8) | b[at + 3];
    if (len < 2) return null;
    const body = at + 4;
    if (marker === 0xe1 && String.fromCharCode(...b.subarray(body, body + 4)) === 'Exif') {
      orientation = exifOrientation(b, body + 6, body + len - 2) || orientation;
    } else if (marker === 0xee && String.fromCharCode(...b.subarray(body, body + 5)) === 'Adobe') {
      adobe = true;
    } else if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      // Arithmetic coding (SOF9 and up) is JPEG that few readers decode.
      if (marker >= 0xc9) return null;
      const height = (b[body + 1] << 8) | b[body + 2], width = (b[body + 3] << 8) | b[body + 4];
      const components = b[body + 5];
      if (!width || !height || ![1, 3, 4].includes(components)) return null;
      return { width, height, components, adobe, orientation };
    }
    at += 2 + len;
  }
  return null;
}

// The orientation tag (0x0112) of the TIFF structure in an EXIF block.
function exifOrientation(b, tiff, end) {
  if (tiff + 8 > end) return 0;
  const little = b[tiff] === 0x49;
  const u16 = (i) => (little ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1]);
  const u32 = (i) => (little ? (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16)) + b[i + 3] * 0x1000000 : b[i] * 0x1000000 + ((b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]));
  const ifd = tiff + u32(tiff + 4);
  if (ifd + 2 > end) return 0;
  for (let i = 0, n = u16(ifd); i < n; i++) {
    const entry = ifd + 2 + 12 * i;
    if (entry + 12 > end) return 0;
    if (u16(entry) === 0x0112) {
      const value = u16(entry + 8);
      return value >= 1 && value <= 8 ? value : 0;
    }
  }
  return 0;
}

/**
 * The matrix that draws an image XObject into the box x, y, w, h of the page model (y down),
 * turned as EXIF `orientation` says: the box is where the picture stands once turned.
 */
export function placementMatrix(x, y, w, h, orientation = 1) {
  // Unit square corners (u, v) with v = 1 the image's first row; each orientation says which
  // box corner the image's top-left (0, 1), top-right (1, 1) and bottom-left (0, 0) go to.
  const TL = [x, y], TR = [x + w, y], BL = [x, y + h], BR = [x + w, y + h];
  const corners = {
    1: [TL, TR, BL], 2: [TR, TL, BR], 3: [BR, BL, TR], 4: [BL, BR, TL],
    5: [TL, BL, TR], 6: [TR, BR, TL], 7: [BR, TR, BL], 8: [BL, TL, BR],
  }[orientation] || [TL, TR, BL];
  const [topLeft, topRight, bottomLeft] = corners;
  // M maps (u, v) to bottomLeft + u (topRight - topLeft) + v (topLeft - bottomLeft).
  return [
    topRight[0] - topLeft[0], topRight[1] - topLeft[1],
    topLeft[0] - bottomLeft[0], topLeft[1] - bottomLeft[1],
    bottomLeft[0], bottomLeft[1],
  ];
}

/** Writes a JPEG as an image XObject. */
export function writeJpeg(doc, bytes, info = jpegInfo(bytes)) {
  if (!info) throw new Error('not a JPEG');
  const space = info.components === 1 ? '/DeviceGray' : info.components === 4 ? '/DeviceCMYK' : '/DeviceRGB';
  return doc.stream({
    Type: '/XObject', Subtype: '/Image', Width: info.width, Height: info.height,
    ColorSpace: space, BitsPerComponent: 8, Filter: '/DCTDecode',
    // Adobe's CMYK JPEGs store their inks inverted.
    Decode: info.components === 4 && info.adobe ? [1, 0, 1, 0, 1, 0, 1, 0] : undefined,
  }, bytes, { raw: true });
}

/**
 * Writes RGBA pixels as an RGB image XObject, with a soft mask when some pixel is not opaque.
 * @param {PdfDocument} doc
 * @param {Pixels} pixels
 * @param {{interpolate?: boolean}} [options]
 */
export function writePixels(doc, pixels, options = {}) {
  const { width, height, data } = pixels;
  const n = width * height;
  const rgb = new Uint8Array(n * 3);
  let alpha = null;
  for (let i = 0; i < n; i++) {
    rgb[3 * i] = data[4 * i]; rgb[3 * i + 1] = data[4 * i + 1]; rgb[3 * i + 2] = data[4 * i + 2];
    if (data[4 * i + 3] !== 255 && !alpha) {
      alpha = new Uint8Array(n).fill(255);
    }
    if (alpha) alpha[i] = data[4 * i + 3];
  }
  const common = { Type: '/XObject', Subtype: '/Image', Width: width, Height: height, BitsPerComponent: 8, Interpolate: options.interpolate ? true : undefined };
  const mask = alpha ? doc.stream({ ...common, ColorSpace: '/DeviceGray' }, alpha) : undefined;
  return doc.stream({ ...common, ColorSpace: '/DeviceRGB', SMask: mask }, rgb);
}

/**
 * The browser's decoding of a picture's bytes (PNG, BMP, GIF, WebP…) into RGBA pixels, at its
 * own size, as stored (ImageDecoder: no colour conversion, no premultiplied alpha), else
 * through a canvas. Only in a page or a worker: node has no image decoder.
 * @param {Uint8Array} bytes
 * @param {string} [type] its MIME type
 * @returns {Promise<Pixels>}
 */
export async function decodeInBrowser(bytes, type = '') {
  if (typeof ImageDecoder === 'function' && type && (await ImageDecoder.isTypeSupported(type).catch(() => false))) {
    const decoder = new ImageDecoder(/** @type {any} */ ({ data: bytes, type, colorSpaceConversion: 'none', premultiplyAlpha: 'none' }));
    try {
      const frame = (await decoder.decode()).image;
      try {
        const w = frame.codedWidth, h = frame.codedHeight;
        const order = { RGBA: [0, 1, 2, 3], RGBX: [0, 1, 2, -1], BGRA: [2, 1, 0, 3], BGRX: [2, 1, 0, -1] }[frame.format];
        if (order) {
          const raw = new Uint8Array(w * h * 4);
          await frame.copyTo(raw, { layout: [{ offset: 0, stride: w * 4 }] });
          if (order[0] !== 0 || order[3] < 0) {
            for (let i = 0; i < raw.length; i += 4) {
              const r = raw[i + order[0]], b = raw[i + order[2]];
              raw[i] = r; raw[i + 2] = b;
              if (order[3] < 0) raw[i + 3] = 255;
            }
          }
          return { width: w, height: h, data: raw };
        }
      } finally {
        frame.close();
      }
    } finally {
      decoder.close();
    }
  }
  const bitmap = await createImageBitmap(new Blob([/** @type {BlobPart} */ (bytes)], { type }), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  try {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    const data = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return { width: bitmap.width, height: bitmap.height, data };
  } finally {
    bitmap.close();
  }
}
