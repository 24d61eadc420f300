// JPEG pictures cut short or with a header no reader can follow. Embedded as they are, they
// break the outputs (a PDF reader stops at the missing data, an Office reader shows nothing),
// so before the pages are drawn each one is decoded by the browser as far as it goes and
// handed on as a PNG of that, in "ombrel:picture" as the converter hands on its own drawings:
// every writer then draws the same pixels. One the browser cannot decode at all is marked
// "ombrel:picture-error", for the placeholder. The converter does as much for PNG itself.
import { base64ToBytes, bytesToBase64 } from '../shared/bytes.js';

const DATA_KEYS = ['office:binary-data', 'draw:fill-image'];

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

// The PNG of what the browser decodes of a JPEG (its EXIF turn applied, the rows it lacks
// transparent), or null when it decodes nothing.
async function redrawn(bytes) {
  const img = new Image();
  img.src = 'data:image/jpeg;base64,' + bytesToBase64(bytes);
  try {
    await img.decode();
  } catch {
    return null;
  }
  if (!img.naturalWidth || !img.naturalHeight) return null;
  const canvas = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
  canvas.getContext('2d').drawImage(img, 0, 0);
  const blob = await canvas.convertToBlob({ type: 'image/png' });
  return bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
}

/**
 * Gives every JPEG of the stream that does not look whole its redrawn PNG, or its error mark;
 * the operations' properties are changed in place. A picture met again is decoded once.
 * @param {Array<[string, any]>} ops
 */
export async function redrawCutPictures(ops) {
  const done = new Map();
  const visit = async (props) => {
    if (!props || typeof props !== 'object' || Array.isArray(props)) return;
    if (props['librevenge:mime-type'] !== 'image/jpeg' || props['ombrel:picture'] || props['ombrel:picture-error']) return;
    const key = DATA_KEYS.find((k) => typeof props[k] === 'string');
    if (!key) return;
    const text = props[key];
    if (!done.has(text)) {
      const bytes = base64ToBytes(text);
      done.set(text, jpegLooksWhole(bytes) ? Promise.resolve(undefined) : redrawn(bytes));
    }
    const png = await done.get(text);
    if (png === undefined) return;
    if (png) {
      props['ombrel:picture'] = png;
      props['ombrel:picture-mime-type'] = 'image/png';
    } else {
      props['ombrel:picture-error'] = 'unreadable';
    }
  };
  for (const op of ops) {
    if (!Array.isArray(op)) continue;
    for (const arg of op.slice(1)) await visit(arg);
  }
}
