// A shape record's outline as the renderer draws it (view/render.js): its segments in lines and
// cubics, in the shape's own space, and the turn that places it; the paint of its shadow copy;
// where it paints on the page. The PDF and PNG writers draw shape records from these, and the
// measuring step cuts the page into layers with the boxes.
import { normalSegments, turnAbout } from '../shared/geometry.js';

/** @typedef {import('./types.js').ShapeFrame} ShapeFrame */
/** @typedef {import('./types.js').PictureFrame} PictureFrame */
/** @typedef {import('./types.js').Paint} Paint */
/** @typedef {import('../shared/geometry.js').Matrix} Matrix */

/**
 * @typedef {object} Outline
 * @property {any[]} segments  M, L, C and Z, in the shape's space
 * @property {Matrix | null} turn  the shape's space onto the page's
 * @property {boolean} open  a line: never filled
 */

/** @param {ShapeFrame} f @returns {Outline} */
export function outline(f) {
  if (f.kind === 'rect') {
    const { x, y, w, h } = f;
    if (!(w > 0 && h > 0)) return { segments: [], turn: null, open: false };
    const rx = Math.min(f.rx || 0, w / 2), ry = Math.min(f.ry || 0, h / 2);
    if (!rx || !ry) return { segments: [['M', x, y], ['L', x + w, y], ['L', x + w, y + h], ['L', x, y + h], ['Z']], turn: null, open: false };
    /** @returns {import('./types.js').PathSegment} */
    const arc = (ex, ey) => ['A', rx, ry, 0, 0, 1, ex, ey];
    return {
      segments: normalSegments([['M', x + rx, y], ['H', x + w - rx], arc(x + w, y + ry), ['V', y + h - ry], arc(x + w - rx, y + h),
        ['H', x + rx], arc(x, y + h - ry), ['V', y + ry], arc(x + rx, y), ['Z']]),
      turn: null, open: false,
    };
  }
  if (f.kind === 'ellipse') {
    const { cx, cy, rx, ry } = f;
    if (!(rx > 0 && ry > 0)) return { segments: [], turn: null, open: false };
    /** @returns {import('./types.js').PathSegment} */
    const arc = (ex, ey) => ['A', rx, ry, 0, 0, 1, ex, ey];
    return {
      segments: normalSegments([['M', cx + rx, cy], arc(cx, cy + ry), arc(cx - rx, cy), arc(cx, cy - ry), arc(cx + rx, cy), ['Z']]),
      // Counter-clockwise in the record, as the page shows it.
      turn: f.rotate ? turnAbout(-f.rotate, cx, cy) : null, open: false,
    };
  }
  if (f.kind === 'polygon' || f.kind === 'polyline') {
    const segments = f.points.map((p, i) => [i ? 'L' : 'M', p[0], p[1]]);
    if (f.kind === 'polygon' && segments.length) segments.push(['Z']);
    return { segments, turn: null, open: f.kind === 'polyline' };
  }
  return { segments: normalSegments(/** @type {import('./types.js').PathFrame} */ (f).segments), turn: null, open: false };
}

/**
 * The paint of a shape's shadow copy, as the renderer draws it: its fill and outline in the
 * shadow's colour (a shape without an outline gets one of 1 point, as on screen), their own
 * opacities times the shadow's.
 * @param {Paint} paint @param {boolean} open
 * @returns {Paint}
 */
export function shadowPaint(paint, open) {
  const sh = paint.shadow;
  if (!sh) return paint;
  const f = paint.fill;
  const rule = 'rule' in f ? f.rule : null;
  const fillOpacity = f.type === 'none' ? 1 : f.opacity;
  const s = paint.stroke;
  return {
    fill: open ? { type: 'none' } : { type: 'solid', color: sh.color, opacity: fillOpacity * sh.opacity, rule },
    stroke: s ? { ...s, color: sh.color, opacity: s.opacity * sh.opacity }
      : { color: sh.color, width: 1, hairline: false, opacity: sh.opacity, cap: null, join: null, dash: null },
    shadow: null,
  };
}

/** @param {PictureFrame} f @returns {Matrix | null} the picture's turn about its centre */
export function pictureTurn(f) {
  return f.rotate ? turnAbout(-f.rotate, f.x + f.w / 2, f.y + f.h / 2) : null;
}

const apply = (m, x, y) => (m ? [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]] : [x, y]);

/**
 * Where a shape or picture paints on the page, [left, top, right, bottom]: its outline's
 * points (curves stay within them), grown by its stroke with room for mitred corners, and
 * its shadow's copy; null for nothing.
 * @param {ShapeFrame | PictureFrame} f
 * @returns {number[] | null}
 */
export function paintBox(f) {
  let points, grow = 1, shift = null;
  if (f.kind === 'image') {
    const m = pictureTurn(f);
    points = [[f.x, f.y], [f.x + f.w, f.y], [f.x, f.y + f.h], [f.x + f.w, f.y + f.h]].map((p) => apply(m, p[0], p[1]));
  } else {
    const o = outline(f);
    points = [];
    for (const s of o.segments) for (let i = 1; i + 1 < s.length; i += 2) points.push(apply(o.turn, s[i], s[i + 1]));
    const paint = f.paint;
    const stroke = paint.shadow ? shadowPaint(paint, o.open).stroke : paint.stroke;
    if (stroke) grow += 2 * (stroke.hairline ? 1 : Math.max(stroke.width, paint.stroke ? paint.stroke.width : 0));
    if (paint.shadow) shift = [paint.shadow.dx, paint.shadow.dy];
  }
  if (!points.length) return null;
  if (shift) points = points.concat(points.map((p) => [p[0] + shift[0], p[1] + shift[1]]));
  const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
  return [Math.min(...xs) - grow, Math.min(...ys) - grow, Math.max(...xs) + grow, Math.max(...ys) + grow];
}
