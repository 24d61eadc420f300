// Gradients as shadings: axial and radial, their stops as stitched exponential functions,
// painted over a clip (form.js; picture fills are forms and tiling patterns there).
// Opacity itself is a graphic state (Content.opacity); a gradient whose stops fade is drawn
// with the mean opacity of its stops.

/** @typedef {import('./document.js').PdfDocument} PdfDocument */
/** @typedef {import('./syntax.js').Ref} Ref */
/** @typedef {{offset: number, color: {r: number, g: number, b: number}, opacity?: number}} Stop */

const channels = (c) => [c.r / 255, c.g / 255, c.b / 255];

// The colour function of stops at offsets 0…1: one exponential function per interval.
function stopFunction(stops) {
  const list = stops.slice().sort((a, b) => a.offset - b.offset);
  if (!list.length) list.push({ offset: 0, color: { r: 0, g: 0, b: 0 } });
  if (list[0].offset > 0) list.unshift({ ...list[0], offset: 0 });
  if (list[list.length - 1].offset < 1) list.push({ ...list[list.length - 1], offset: 1 });
  const pieces = [];
  for (let i = 0; i + 1 < list.length; i++) {
    pieces.push({ FunctionType: 2, Domain: [0, 1], C0: channels(list[i].color), C1: channels(list[i + 1].color), N: 1 });
  }
  if (pieces.length === 1) return pieces[0];
  const bounds = list.slice(1, -1).map((s) => Math.min(1, Math.max(0, s.offset)));
  return { FunctionType: 3, Domain: [0, 1], Functions: pieces, Bounds: bounds, Encode: pieces.flatMap(() => [0, 1]) };
}

/**
 * A shading dictionary object for a gradient.
 * @param {PdfDocument} doc
 * @param {{kind: 'linear', x1: number, y1: number, x2: number, y2: number, stops: Stop[]}
 *   | {kind: 'radial', fx: number, fy: number, cx: number, cy: number, r: number, stops: Stop[]}} g
 * @returns {Ref}
 */
export function writeShading(doc, g) {
  const coords = g.kind === 'radial' ? [g.fx, g.fy, 0, g.cx, g.cy, g.r] : [g.x1, g.y1, g.x2, g.y2];
  return doc.put({
    ShadingType: g.kind === 'radial' ? 3 : 2, ColorSpace: '/DeviceRGB', Coords: coords,
    Function: stopFunction(g.stops), Extend: [true, true],
  });
}

/** The mean opacity of a gradient's stops (1 when they are all opaque). */
export function stopOpacity(stops) {
  if (!stops.length) return 1;
  return stops.reduce((n, s) => n + (s.opacity === undefined ? 1 : s.opacity), 0) / stops.length;
}
