// JPEG pictures the converter cannot draw itself, having no JPEG decoder: one cut short or with
// a header no reader can follow (embedded as it is, it breaks the outputs: a PDF reader stops
// at the missing data, an Office reader shows nothing), and one the document recolours,
// brightens or contrasts (drawn as it is, it loses that). Before the pages are drawn each one is
// decoded by the browser as far as it goes and handed on as a PNG of that, adjusted and cropped
// as the converter adjusts and crops the pictures it draws, in "ombrel:picture": every writer
// then draws the same pixels. One the browser cannot decode at all is marked
// "ombrel:picture-error", for the placeholder. A JPEG a metafile holds (the converter embeds it
// in its drawing as it is) and that is cut short is so redrawn inside the drawing; one that
// decodes to nothing is left out of it.
import { base64ToBytes, bytesToBase64, utf8ToBase64 } from '../shared/bytes.js';

const DATA_KEYS = ['office:binary-data', 'draw:fill-image'];
const ADJUST_KEYS = ['draw:color-mode', 'draw:red', 'draw:green', 'draw:blue', 'draw:luminance', 'draw:contrast'];
const CROP_KEYS = ['ombrel:crop-top', 'ombrel:crop-bottom', 'ombrel:crop-left', 'ombrel:crop-right'];

/**
 * Whether a JPEG's markers lead to its first scan through a frame header of a size, and its
 * last bytes hold the end marker (libmspub hands pictures over with 17 bytes more).
 * @param {Uint8Array} b
 */
function jpegLooksWhole(b) {
  if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return false;
  let at = 2, frame = false;
  while (at + 4 <= b.length) {
    if (b[at] !== 0xff) return false;
    const marker = b[at + 1];
    if (marker === 0xff) { at++; continue; }
    if ((marker >= 0xd0 && marker <= 0xd8) || marker === 0x01) { at += 2; continue; }
    const len = (b[at + 2] << 8) | b[at + 3];
    if (len < 2) return false;
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      frame = at + 9 <= b.length && ((b[at + 5] << 8) | b[at + 6]) > 0 && ((b[at + 7] << 8) | b[at + 8]) > 0;
    }
    if (marker === 0xda) {
      if (!frame) return false;
      for (let i = b.length - 2; i >= Math.max(at, b.length - 64); i--) if (b[i] === 0xff && b[i + 1] === 0xd9) return true;
      return false;
    }
    at += 2 + len;
  }
  return false;
}

// std::lround: halves away from zero.
const lround = (v) => Math.sign(v) * Math.round(Math.abs(v));

// "60%" or 0.6 as 0.6.
const fraction = (v) => (typeof v === 'string' && v.endsWith('%') ? parseFloat(v) / 100 : parseFloat(v));

/**
 * The recolouring, brightness and contrast a style asks for, as the converter reads them
 * (json_drawing_generator.cpp, adjustmentOf): null when it asks for none.
 * @returns {{ tint: number[] | null, brightness: number, contrast: number } | null}
 */
function adjustmentOf(props) {
  const tint = props['draw:color-mode'] === 'greyscale' && ['draw:red', 'draw:green', 'draw:blue'].every((k) => props[k] !== undefined)
    ? ['draw:red', 'draw:green', 'draw:blue'].map((k) => Math.round(Math.min(1, Math.max(0, fraction(props[k]) || 0)) * 255)) : null;
  const luminance = props['draw:luminance'] !== undefined ? Math.min(1, Math.max(0, fraction(props['draw:luminance']))) : 0.5;
  const brightness = lround((luminance - 0.5) * 2 * 255) || 0;
  let contrast = 256;
  if (props['draw:contrast'] !== undefined) {
    const c = Math.min(0.99, Math.max(-1, fraction(props['draw:contrast']) || 0));
    contrast = lround((c <= 0 ? 1 + c : 1 / (1 - c)) * 256);
  }
  return tint || brightness || contrast !== 256 ? { tint, brightness, contrast } : null;
}

// Each pixel as ColourAdjustment::apply makes it (gdi_canvas.cpp), alpha kept.
function adjustPixels(data, { tint, brightness, contrast }) {
  for (let i = 0; i < data.length; i += 4) {
    if (tint) {
      const luma = Math.trunc((data[i] * 299 + data[i + 1] * 587 + data[i + 2] * 114 + 500) / 1000);
      for (let k = 0; k < 3; k++) data[i + k] = Math.trunc((luma * 255 + (255 - luma) * tint[k] + 127) / 255);
    }
    for (let k = 0; k < 3; k++) data[i + k] = Math.min(255, Math.max(0, Math.trunc(((data[i + k] - 128) * contrast) / 256) + 128 + brightness));
  }
}

// The crop the converter left for this picture (fractions: top, bottom, left, right), or null.
function cropOf(props) {
  const crop = CROP_KEYS.map((k) => (props[k] !== undefined ? fraction(props[k]) || 0 : 0));
  return crop.some((v) => v) && crop[0] + crop[1] < 1 && crop[2] + crop[3] < 1 ? crop : null;
}

// The PNG of what the browser decodes of a JPEG (its EXIF turn applied, the rows it lacks
// transparent), adjusted and cropped, or null when it decodes nothing.
async function redrawn(bytes, adjust, crop) {
  const img = new Image();
  img.src = 'data:image/jpeg;base64,' + bytesToBase64(bytes);
  try {
    await img.decode();
  } catch {
    return null;
  }
  const w = img.naturalWidth, h = img.naturalHeight;
  if (!w || !h) return null;
  const [top, bottom, left, right] = crop || [0, 0, 0, 0];
  const canvas = new OffscreenCanvas(Math.max(1, Math.round(w * (1 - left - right))), Math.max(1, Math.round(h * (1 - top - bottom))));
  const ctx = canvas.getContext('2d');
  ctx.drawImage(img, -left * w, -top * h, w, h);
  if (adjust) {
    const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height);
    adjustPixels(pixels.data, adjust);
    ctx.putImageData(pixels, 0, 0);
  }
  const blob = await canvas.convertToBlob({ type: 'image/png' });
  return bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
}

const SVG_TYPE = 'image/svg+xml';
const EMBEDDED = /<image ([^>]*?)href="data:image\/(jpeg|svg\+xml);base64,([A-Za-z0-9+/=]*)"([^>]*)\/>/g;

/**
 * A drawn picture (SVG text) with every JPEG it holds that does not look whole redrawn as PNG,
 * itself or in a picture it holds (a crop's); null when nothing in it needed it.
 * @param {string} svg @param {Map<string, Promise<string | null>>} done @param {number} depth
 * @returns {Promise<string | null>}
 */
async function mendDrawing(svg, done, depth = 0) {
  if (depth > 2 || !/data:image\/(jpeg|svg)/.test(svg)) return null;
  const parts = [];
  let changed = false, last = 0;
  for (const m of svg.matchAll(EMBEDDED)) {
    const [whole, before, type, data, after] = m;
    let markup = whole;
    if (type === 'jpeg') {
      const bytes = base64ToBytes(data);
      if (!jpegLooksWhole(bytes)) {
        if (!done.has(data)) done.set(data, redrawn(bytes, null, null));
        const png = await done.get(data);
        markup = png ? '<image ' + before + 'href="data:image/png;base64,' + png + '"' + after + '/>' : '';
      }
    } else {
      const inner = await mendDrawing(new TextDecoder().decode(base64ToBytes(data)), done, depth + 1);
      if (inner !== null) markup = '<image ' + before + 'href="data:' + SVG_TYPE + ';base64,' + utf8ToBase64(inner) + '"' + after + '/>';
    }
    if (markup === whole) continue;
    parts.push(svg.slice(last, m.index), markup);
    last = m.index + whole.length;
    changed = true;
  }
  return changed ? parts.join('') + svg.slice(last) : null;
}

/**
 * Gives every JPEG of the stream that does not look whole, or that its style adjusts, its
 * redrawn PNG (the adjustment and crop then leave the style), or its error mark, and every
 * drawn picture its JPEGs mended; the operations' properties are changed in place. A picture
 * met again is decoded once.
 * @param {Array<[string, any]>} ops
 */
export async function redrawJpegPictures(ops) {
  const done = new Map(), drawings = new Map();
  const visit = async (props) => {
    if (!props || typeof props !== 'object' || Array.isArray(props)) return;
    const drawing = props['ombrel:picture'];
    if (typeof drawing === 'string' && (props['ombrel:picture-mime-type'] ?? SVG_TYPE) === SVG_TYPE) {
      if (!drawings.has(drawing)) drawings.set(drawing, mendDrawing(new TextDecoder().decode(base64ToBytes(drawing)), done));
      const mended = await drawings.get(drawing);
      if (mended !== null) props['ombrel:picture'] = utf8ToBase64(mended);
      return;
    }
    if (props['librevenge:mime-type'] !== 'image/jpeg' || props['ombrel:picture'] || props['ombrel:picture-error']) return;
    const key = DATA_KEYS.find((k) => typeof props[k] === 'string');
    if (!key) return;
    const adjust = adjustmentOf(props), crop = cropOf(props);
    const text = props[key];
    const bytes = base64ToBytes(text);
    if (!adjust && jpegLooksWhole(bytes)) return;
    const id = JSON.stringify([adjust, crop]) + text;
    if (!done.has(id)) done.set(id, redrawn(bytes, adjust, crop));
    const png = await done.get(id);
    if (png) {
      props['ombrel:picture'] = png;
      props['ombrel:picture-mime-type'] = 'image/png';
      for (const k of [...ADJUST_KEYS, ...CROP_KEYS]) delete props[k];
    } else {
      props['ombrel:picture-error'] = 'unreadable';
    }
  };
  for (const op of ops) {
    if (!Array.isArray(op)) continue;
    for (const arg of op.slice(1)) await visit(arg);
  }
}
