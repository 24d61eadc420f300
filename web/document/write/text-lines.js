// Underlines and strike-throughs as the writers draw them (PDF and PNG alike): where a line
// lies (its centre below the baseline, in font sizes; a strike-through above it), how thick
// it is, and the dashes of each style, in thicknesses.

/**
 * @typedef {object} LineItem  an underline or strike-through of the page model
 * @property {'under'|'strike'} line
 * @property {number} x  start, points
 * @property {number} y  baseline, points
 * @property {number} w
 * @property {number} size  the font size of the text it lines
 * @property {string} style  'solid', 'dotted', 'dashed', 'wavy', or a dash kind of Publisher
 * @property {boolean} [double]
 * @property {boolean} [bold]
 */

const UNDER_AT = 0.12, STRIKE_AT = -0.28;
const DASHES = {
  dotted: [1, 1.5], dashed: [4, 2], dash: [4, 2], 'long-dash': [8, 3],
  'dot-dash': [1, 2, 4, 2], 'dot-dot-dash': [1, 2, 1, 2, 4, 2],
};

/** @param {LineItem} item */
export function lineThickness(item) {
  const t = Math.max(0.05 * item.size, 0.3);
  return item.bold ? 2 * t : t;
}

/**
 * The lines of an underline or strike-through, unturned: each { from, to, dash, t } or a wave
 * { wave: [[x0, y0, cx, cy, x1, y1]…] (quadratic pieces), t }.
 * @param {LineItem} item
 */
export function lineShapes(item) {
  const t = lineThickness(item);
  const y0 = item.y + (item.line === 'under' ? UNDER_AT : STRIKE_AT) * item.size;
  const ys = item.double ? [y0 - t, y0 + t] : [y0];
  return ys.map((y) => {
    if (item.style === 'wavy' || item.style === 'wave') {
      // A wave of a period of 4 thicknesses, one thickness high on either side.
      const pts = [], step = 2 * t;
      let up = true;
      for (let x = item.x; x < item.x + item.w - 1e-6; x += step) {
        const nx = Math.min(x + step, item.x + item.w), h = t * (nx - x) / step;
        pts.push([x, y, (x + nx) / 2, y + (up ? -h : h), nx, y]);
        up = !up;
      }
      return { wave: pts, t };
    }
    const dash = DASHES[item.style];
    return { from: [item.x, y], to: [item.x + item.w, y], dash: dash ? dash.map((d) => d * t) : null, t };
  });
}
