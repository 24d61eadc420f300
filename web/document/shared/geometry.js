// Plane geometry the writers share: the page model's path segments (absolute M L H V C S Q T
// A Z, as the renderer draws them) reduced to lines and cubic curves, and turns as matrices.

/** @typedef {import('../model/types.js').PathSegment} PathSegment */
/** @typedef {[number, number, number, number, number, number]} Matrix  [a b c d e f], y down */

/** An SVG elliptical arc (endpoint form) as cubic segments, at most a quarter turn each. */
export function arcToCubics(x1, y1, rx, ry, angle, large, sweep, x2, y2) {
  if ((x1 === x2 && y1 === y2)) return [];
  rx = Math.abs(rx); ry = Math.abs(ry);
  if (!rx || !ry) return [['L', x2, y2]];
  const phi = angle * Math.PI / 180, cos = Math.cos(phi), sin = Math.sin(phi);
  const dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const px = cos * dx + sin * dy, py = -sin * dx + cos * dy;
  const lambda = (px * px) / (rx * rx) + (py * py) / (ry * ry);
  if (lambda > 1) { rx *= Math.sqrt(lambda); ry *= Math.sqrt(lambda); }
  const sign = large !== sweep ? 1 : -1;
  const num = rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px;
  const coef = sign * Math.sqrt(Math.max(0, num / (rx * rx * py * py + ry * ry * px * px)));
  const cxp = coef * rx * py / ry, cyp = -coef * ry * px / rx;
  const cx = cos * cxp - sin * cyp + (x1 + x2) / 2, cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
  const ang = (ux, uy, vx, vy) => {
    const a = Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return a;
  };
  const t1 = ang(1, 0, (px - cxp) / rx, (py - cyp) / ry);
  let dt = ang((px - cxp) / rx, (py - cyp) / ry, (-px - cxp) / rx, (-py - cyp) / ry);
  if (!sweep && dt > 0) dt -= 2 * Math.PI;
  else if (sweep && dt < 0) dt += 2 * Math.PI;
  const n = Math.ceil(Math.abs(dt) / (Math.PI / 2) - 1e-9);
  const out = [];
  const step = dt / n, k = 4 / 3 * Math.tan(step / 4);
  const point = (t) => [cx + rx * Math.cos(t) * cos - ry * Math.sin(t) * sin, cy + rx * Math.cos(t) * sin + ry * Math.sin(t) * cos];
  const deriv = (t) => [-rx * Math.sin(t) * cos - ry * Math.cos(t) * sin, -rx * Math.sin(t) * sin + ry * Math.cos(t) * cos];
  for (let j = 0; j < n; j++) {
    const a = t1 + j * step, b = a + step;
    const p0 = point(a), p3 = j === n - 1 ? [x2, y2] : point(b), d0 = deriv(a), d3 = deriv(b);
    out.push(['C', p0[0] + k * d0[0], p0[1] + k * d0[1], p3[0] - k * d3[0], p3[1] - k * d3[1], p3[0], p3[1]]);
  }
  return out;
}

/**
 * Absolute segments as M, L, C and Z only: H and V as lines, S, Q and T as cubics, arcs as
 * cubics of at most a quarter turn.
 * @param {PathSegment[]} segments
 * @returns {any[]}
 */
export function normalSegments(segments) {
  const out = [];
  let x = 0, y = 0, sx = 0, sy = 0, cx = 0, cy = 0, qx = 0, qy = 0, prev = '';
  for (const seg of segments) {
    const [c, ...n] = seg;
    if (c === 'Z') {
      out.push(['Z']); x = sx; y = sy;
    } else if (c === 'M') {
      x = n[0]; y = n[1]; sx = x; sy = y; out.push(['M', x, y]);
    } else if (c === 'L') {
      x = n[0]; y = n[1]; out.push(['L', x, y]);
    } else if (c === 'H') {
      x = n[0]; out.push(['L', x, y]);
    } else if (c === 'V') {
      y = n[0]; out.push(['L', x, y]);
    } else if (c === 'C' || c === 'S') {
      let x1 = x, y1 = y;
      if (c === 'C') { x1 = n.shift(); y1 = n.shift(); } else if (prev === 'C') { x1 = 2 * x - cx; y1 = 2 * y - cy; }
      cx = n[0]; cy = n[1]; x = n[2]; y = n[3];
      out.push(['C', x1, y1, cx, cy, x, y]);
      prev = 'C';
      continue;
    } else if (c === 'Q' || c === 'T') {
      if (c === 'Q') { qx = n.shift(); qy = n.shift(); } else if (prev === 'Q') { qx = 2 * x - qx; qy = 2 * y - qy; } else { qx = x; qy = y; }
      const nx = n[0], ny = n[1];
      out.push(['C', x + 2 / 3 * (qx - x), y + 2 / 3 * (qy - y), nx + 2 / 3 * (qx - nx), ny + 2 / 3 * (qy - ny), nx, ny]);
      x = nx; y = ny; prev = 'Q';
      continue;
    } else if (c === 'A') {
      out.push(...arcToCubics(x, y, n[0], n[1], n[2], n[3], n[4], n[5], n[6]));
      x = n[5]; y = n[6];
    }
    prev = c;
  }
  return out;
}

/**
 * A turn of `degrees` about (cx, cy) as SVG's rotate() makes it (clockwise on the page).
 * @returns {Matrix}
 */
export function turnAbout(degrees, cx, cy) {
  const t = degrees * Math.PI / 180, c = Math.cos(t), s = Math.sin(t);
  return [c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy];
}

// The box around a path's points (a curve's control points included), x, y, w, h; empty at 0.
export function segmentsBox(segments) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const s of segments) {
    for (let i = 1; i + 1 < s.length; i += 2) {
      x0 = Math.min(x0, s[i]); x1 = Math.max(x1, s[i]); y0 = Math.min(y0, s[i + 1]); y1 = Math.max(y1, s[i + 1]);
    }
  }
  return x0 <= x1 ? { x: x0, y: y0, w: x1 - x0, h: y1 - y0 } : { x: 0, y: 0, w: 0, h: 0 };
}
