/*
 * The DrawingML that the Office writers share (PowerPoint slides, Word drawings),
 * made from the frame table's shape records (see view/render.js). Everything returns XML text with
 * the prefix a: (and r: for pictures); the writer wraps it in its own shape elements and owns
 * the relationships of its parts.
 *
 *   emu(pt)  whole EMU (12700 per point; absent or unreadable as 0)
 *   angle60k(deg), frac100k(f), mod360(deg), clamp(v, lo, hi)
 *   clockwise(rotate)       a record's counter-clockwise `rotate` as Office's clockwise angle
 *   hexColor(value)         'RRGGBB' or null (#rgb, #rrggbb…, rgb(), a few names)
 *   srgb(hex, opacity), solidFill(color, opacity = 1)
 *   xfrm({ x, y, w, h, rot })   a:xfrm in EMU; rot clockwise degrees, written when not 0
 *   prstGeom(name, guides)
 *   segments(drawn)         path segments as the record holds them (M L H V C S Q T A Z,
 *                           absolute) -> only M L C Q Z: [cmd, ...numbers]
 *   arcToCubics(x1, y1, rx, ry, phiDeg, largeArc, sweep, x2, y2) -> C segments
 *   polySegments(points, closed), axisRect(points) -> { x, y, w, h } | null
 *   custGeom(segments, open) -> { box, geom } | null; box is that of every point, control
 *                           points included, and the path is written relative to it
 *   shapeGeometry(record)   rect, ellipse, polygon, polyline or path record ->
 *                           { name, box, geom, open, rect } | null; name is the shape's kind
 *                           ("Rectangle", "Ellipse", "Forme", "Ligne"); rect is the box of a
 *                           polygon that is an axis-aligned rectangle; open shapes are unfilled
 *   await fillXml(fill, pictures)   a record's paint.fill; pictures = { media, embed(name) ->
 *                           relationship id } for picture patterns
 *   lineXml(stroke), shadowXml(shadow)   paint.stroke and paint.shadow (null: none)
 *   new Media(writer)       the pictures of one package: await add(url, shown) -> name | null
 *                           (each data URL stored once, named image1.png, image2.jpeg…; PNG,
 *                           JPEG and GIF bytes kept under the format their bytes show when
 *                           they decode, others rasterised to PNG at 200 dpi of `shown`
 *                           ({ w, h } in points) when given, drawings (SVG) at 120 dpi with
 *                           their SVG stored beside it (svgOf(name)); one that cannot be is
 *                           left out with the warning "<writer>: image skipped");
 *                           items [{ name, bytes, ext }] in order of addition
 *   bitmapFormat(bytes)     'png' | 'jpeg' | 'gif' from a bitmap's signature, or null
 *   blipOf(pictures, name)  a stored picture's a:blip, with its SVG (asvg:svgBlip) when it has one
 *   imageType(ext), mediaOptions(item)   a picture part's content type and JSZip options
 *   tableOf(cells)          a table's grid rebuilt from its cells' records (empty ones left out
 *                           of the frame table): { x, y, w, h, cols, rows, cells: [{ rec, c0,
 *                           c1, r0, r1 }], rotate, cx, cy }
 *   pictureUses(pages)      url -> the largest { w, h } each picture is shown at
 *   officeFace(fontName, fam)   the face a run names: the document's own font, with the stand-in
 *                           it was laid out in and that stand-in's PANOSE, family and pitch
 *   linkUri(href)           a link's target as a URI Office opens, or null
 *   linkedPage(href)        the page of the document a link goes to (1-based), or null
 *   underlineOf(style)      a span's underline as { kind, double, heavy, words } | null
 *   documentLanguage(pages) the language most spans are in, or null
 *   paragraphsByStyle(pages)  the document's paragraphs by the index of their style record
 *                           (what a laid-out frame's pieces name)
 */
import { escapeXml } from '../shared/markup.js';
import { base64ToBytes } from '../shared/bytes.js';
import { family } from '../model/font-families.js';
import { linkUri, linkedPage } from '../shared/link-uri.js';

const EMU_PER_PT = 12700;

const num = (v, dflt = 0) => {
  const n = parseFloat(v);
  return Number.isFinite(n) ? n : dflt;
};
const emu = (pt) => Math.round(num(pt) * EMU_PER_PT);
const angle60k = (deg) => Math.round(deg * 60000);
const frac100k = (f) => Math.round(f * 100000);
const mod360 = (deg) => ((deg % 360) + 360) % 360;
// Office refuses a whole file for one value outside its schema's range.
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const clockwise = (rotate) => mod360(-num(rotate));

// ---- Colours and placement ------------------------------------------------------------------

const NAMED_COLOURS = {
  black: '000000', white: 'FFFFFF', red: 'FF0000', green: '008000', blue: '0000FF',
  yellow: 'FFFF00', gray: '808080', grey: '808080',
};

function hexColor(value) {
  if (value == null) return null;
  const v = String(value).trim().toLowerCase();
  if (NAMED_COLOURS[v]) return NAMED_COLOURS[v];
  let m = /^#([0-9a-f]{6})/.exec(v);
  if (m) return m[1].toUpperCase();
  m = /^#([0-9a-f]{3})$/.exec(v);
  if (m) return m[1].split('').map((c) => c + c).join('').toUpperCase();
  m = /^rgba?\(\s*(\d+)\s*[,\s]\s*(\d+)\s*[,\s]\s*(\d+)/.exec(v);
  if (m) {
    return m.slice(1, 4)
      .map((n) => Math.min(255, parseInt(n, 10)).toString(16).padStart(2, '0'))
      .join('').toUpperCase();
  }
  return null;
}

const alphaXml = (opacity) =>
  (opacity < 0.999 ? `<a:alpha val="${frac100k(Math.max(0, opacity))}"/>` : '');

function srgb(hex, opacity) {
  const a = alphaXml(opacity);
  return a ? `<a:srgbClr val="${hex}">${a}</a:srgbClr>` : `<a:srgbClr val="${hex}"/>`;
}

function solidFill(colour, opacity = 1) {
  const hex = hexColor(colour);
  return hex ? `<a:solidFill>${srgb(hex, opacity)}</a:solidFill>` : '<a:noFill/>';
}

function xfrm(box) {
  const r = angle60k(box.rot || 0);
  return `<a:xfrm${r ? ` rot="${r}"` : ''}><a:off x="${emu(box.x)}" y="${emu(box.y)}"/>` +
    `<a:ext cx="${Math.max(1, emu(box.w))}" cy="${Math.max(1, emu(box.h))}"/></a:xfrm>`;
}

const prstGeom = (name, guides = '') =>
  `<a:prstGeom prst="${name}">${guides ? `<a:avLst>${guides}</a:avLst>` : '<a:avLst/>'}</a:prstGeom>`;

// ---- Path segments ----------------------------------------------------------------------------

// Endpoint-to-centre conversion of an SVG arc, cut into cubics of at most a quarter turn.
function arcToCubics(x1, y1, rx, ry, phiDeg, largeArc, sweep, x2, y2) {
  if (Math.abs(x1 - x2) < 1e-9 && Math.abs(y1 - y2) < 1e-9) return [];
  rx = Math.abs(rx); ry = Math.abs(ry);
  if (rx === 0 || ry === 0) return [['C', x1, y1, x2, y2, x2, y2]];
  const phi = phiDeg * Math.PI / 180;
  const cos = Math.cos(phi), sin = Math.sin(phi);
  const dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const xp = cos * dx + sin * dy, yp = -sin * dx + cos * dy;
  const lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
  if (lambda > 1) { const s = Math.sqrt(lambda); rx *= s; ry *= s; }
  const num2 = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const den = rx * rx * yp * yp + ry * ry * xp * xp;
  let coef = Math.sqrt(Math.max(0, num2 / den));
  if (Boolean(largeArc) === Boolean(sweep)) coef = -coef;
  const cxp = coef * (rx * yp) / ry, cyp = -coef * (ry * xp) / rx;
  const cx = cos * cxp - sin * cyp + (x1 + x2) / 2;
  const cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
  const vAngle = (ux, uy, vx, vy) => Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  const ux = (xp - cxp) / rx, uy = (yp - cyp) / ry;
  const vx = (-xp - cxp) / rx, vy = (-yp - cyp) / ry;
  const theta1 = vAngle(1, 0, ux, uy);
  let dTheta = vAngle(ux, uy, vx, vy);
  if (!sweep && dTheta > 0) dTheta -= 2 * Math.PI;
  else if (sweep && dTheta < 0) dTheta += 2 * Math.PI;
  const parts = Math.max(1, Math.ceil(Math.abs(dTheta) / (Math.PI / 2) - 1e-9));
  const step = dTheta / parts;
  const k = 4 / 3 * Math.tan(step / 4);
  const point = (t) => [
    cx + rx * Math.cos(t) * cos - ry * Math.sin(t) * sin,
    cy + rx * Math.cos(t) * sin + ry * Math.sin(t) * cos,
  ];
  const deriv = (t) => [
    -rx * Math.sin(t) * cos - ry * Math.cos(t) * sin,
    -rx * Math.sin(t) * sin + ry * Math.cos(t) * cos,
  ];
  const out = [];
  for (let i = 0; i < parts; i++) {
    const ta = theta1 + i * step, tb = ta + step;
    const [ax, ay] = point(ta), [bx, by] = point(tb);
    const [dax, day] = deriv(ta), [dbx, dby] = deriv(tb);
    const end = i === parts - 1 ? [x2, y2] : [bx, by];
    out.push(['C', ax + k * dax, ay + k * day, bx - k * dbx, by - k * dby, end[0], end[1]]);
  }
  return out;
}

const ARG_COUNT = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7, Z: 0 };

// DrawingML knows lines, cubics and quadratics: H and V become lines, S and T get their
// mirrored control point, arcs become cubics. Segments with too few numbers are skipped.
function segments(drawn) {
  const out = [];
  let cx = 0, cy = 0, sx = 0, sy = 0;
  let lastCubic = null, lastQuad = null;
  for (const seg of Array.isArray(drawn) ? drawn : []) {
    if (!Array.isArray(seg)) continue;
    const cmd = seg[0];
    const n = ARG_COUNT[cmd];
    if (n === undefined) continue;
    const a = seg.slice(1, 1 + n).map(Number);
    if (a.length < n || !a.every(Number.isFinite)) continue;
    let cubic = null, quad = null;
    switch (cmd) {
      case 'Z': out.push(['Z']); cx = sx; cy = sy; break;
      case 'M': cx = sx = a[0]; cy = sy = a[1]; out.push(['M', cx, cy]); break;
      case 'L': cx = a[0]; cy = a[1]; out.push(['L', cx, cy]); break;
      case 'H': cx = a[0]; out.push(['L', cx, cy]); break;
      case 'V': cy = a[0]; out.push(['L', cx, cy]); break;
      case 'C': out.push(['C', ...a]); cubic = [a[2], a[3]]; cx = a[4]; cy = a[5]; break;
      case 'S': {
        const c1 = lastCubic ? [2 * cx - lastCubic[0], 2 * cy - lastCubic[1]] : [cx, cy];
        out.push(['C', c1[0], c1[1], ...a]); cubic = [a[0], a[1]]; cx = a[2]; cy = a[3];
        break;
      }
      case 'Q': out.push(['Q', ...a]); quad = [a[0], a[1]]; cx = a[2]; cy = a[3]; break;
      case 'T': {
        const c = lastQuad ? [2 * cx - lastQuad[0], 2 * cy - lastQuad[1]] : [cx, cy];
        out.push(['Q', c[0], c[1], a[0], a[1]]); quad = c; cx = a[0]; cy = a[1];
        break;
      }
      case 'A':
        out.push(...arcToCubics(cx, cy, a[0], a[1], a[2], a[3] !== 0, a[4] !== 0, a[5], a[6]));
        cx = a[5]; cy = a[6];
        break;
      default:
    }
    lastCubic = cubic; lastQuad = quad;
  }
  return out;
}

const polySegments = (pts, closed) => [
  ['M', ...pts[0]], ...pts.slice(1).map((p) => ['L', ...p]), ...(closed ? [['Z']] : []),
];

// The bounding box of four points joined by horizontal and vertical sides, or null.
function axisRect(points) {
  let pts = points.slice();
  if (pts.length === 5 && Math.abs(pts[4][0] - pts[0][0]) <= 0.01 &&
      Math.abs(pts[4][1] - pts[0][1]) <= 0.01) pts = pts.slice(0, 4);
  if (pts.length !== 4) return null;
  const xs = new Set(pts.map((p) => Math.round(p[0] * 100)));
  const ys = new Set(pts.map((p) => Math.round(p[1] * 100)));
  if (xs.size > 2 || ys.size > 2) return null;
  for (let i = 0; i < 4; i++) {
    const a = pts[i], b = pts[(i + 1) % 4];
    if (Math.abs(a[0] - b[0]) > 0.01 && Math.abs(a[1] - b[1]) > 0.01) return null;
  }
  const x0 = Math.min(...pts.map((p) => p[0])), x1 = Math.max(...pts.map((p) => p[0]));
  const y0 = Math.min(...pts.map((p) => p[1])), y1 = Math.max(...pts.map((p) => p[1]));
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

const PATH_TAG = { M: 'moveTo', L: 'lnTo', C: 'cubicBezTo', Q: 'quadBezTo' };

function custGeom(segs, open) {
  const coords = [];
  for (const s of segs) for (let i = 1; i + 1 < s.length; i += 2) coords.push([s[i], s[i + 1]]);
  if (!coords.length) return null;
  const x0 = Math.min(...coords.map((c) => c[0])), x1 = Math.max(...coords.map((c) => c[0]));
  const y0 = Math.min(...coords.map((c) => c[1])), y1 = Math.max(...coords.map((c) => c[1]));
  const pts = (s) => {
    let xml = '';
    for (let i = 1; i + 1 < s.length; i += 2) xml += `<a:pt x="${emu(s[i] - x0)}" y="${emu(s[i + 1] - y0)}"/>`;
    return xml;
  };
  let body = '';
  for (const s of segs) {
    body += s[0] === 'Z' ? '<a:close/>' : `<a:${PATH_TAG[s[0]]}>${pts(s)}</a:${PATH_TAG[s[0]]}>`;
  }
  const w = Math.max(1, emu(x1 - x0)), h = Math.max(1, emu(y1 - y0));
  return {
    box: { x: x0, y: y0, w: x1 - x0, h: y1 - y0, rot: 0 },
    geom: '<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="r" b="b"/>' +
      `<a:pathLst><a:path w="${w}" h="${h}"${open ? ' fill="none"' : ''}>${body}</a:path></a:pathLst></a:custGeom>`,
  };
}

const finite = (v) => num(v);
const pointsOf = (record) => (Array.isArray(record.points) ? record.points : [])
  .filter((p) => Array.isArray(p) && Number.isFinite(Number(p[0])))
  .map((p) => [Number(p[0]), finite(p[1])]);

/** @param {import('../model/types.js').ShapeFrame} rec */
function shapeGeometry(rec) {
  switch (rec?.kind) {
    case 'rect': {
      const w = finite(rec.w), h = finite(rec.h), rx = finite(rec.rx);
      const geom = rx > 0
        ? prstGeom('roundRect', `<a:gd name="adj" fmla="val ${Math.min(50000,
          Math.round(rx / Math.max(1e-9, Math.min(w, h)) * 100000))}"/>`)
        : prstGeom('rect');
      return { name: 'Rectangle', box: { x: finite(rec.x), y: finite(rec.y), w, h, rot: 0 }, geom, open: false };
    }
    case 'ellipse': {
      const rx = finite(rec.rx), ry = finite(rec.ry);
      return {
        name: 'Ellipse', geom: prstGeom('ellipse'), open: false,
        box: { x: finite(rec.cx) - rx, y: finite(rec.cy) - ry, w: 2 * rx, h: 2 * ry, rot: clockwise(rec.rotate) },
      };
    }
    case 'polygon': case 'polyline': {
      const pts = pointsOf(rec);
      if (pts.length < 2) return null;
      if (rec.kind === 'polyline') return { name: 'Ligne', ...custGeom(polySegments(pts, false), true), open: true };
      const rect = axisRect(pts);
      if (rect) return { name: 'Rectangle', box: { ...rect, rot: 0 }, geom: prstGeom('rect'), open: false, rect };
      return { name: 'Forme', ...custGeom(polySegments(pts, true), false), open: false };
    }
    case 'path': {
      const segs = segments(rec.segments);
      const fill = rec.paint && rec.paint.fill;
      const open = !segs.some((s) => s[0] === 'Z') && (!fill || fill.type === 'none');
      const g = custGeom(segs, open);
      return g ? { name: 'Forme', ...g, open } : null;
    }
    default:
      return null;
  }
}

// ---- Paint ----------------------------------------------------------------------------------

// A picture's a:blip: its bitmap, and for a drawing its SVG too, which Office 2016 and later
// draw instead (the bitmap is for the others).
const SVG_EXT = '{96DAC541-7B7A-43D3-8B79-37D633B846F1}';
const NS_ASVG = 'http://schemas.microsoft.com/office/drawing/2016/SVG/main';
const blipXml = (rId, svgRId) => (svgRId
  ? `<a:blip r:embed="${rId}"><a:extLst><a:ext uri="${SVG_EXT}"><asvg:svgBlip xmlns:asvg="${NS_ASVG}" ` +
    `r:embed="${svgRId}"/></a:ext></a:extLst></a:blip>`
  : `<a:blip r:embed="${rId}"/>`);

// pictures: { media, embed(name) -> relationship id }.
const blipOf = (pictures, name) => {
  const svg = pictures.media.svgOf ? pictures.media.svgOf(name) : null;
  return blipXml(pictures.embed(name), svg ? pictures.embed(svg) : null);
};

const blipFill = (blip) => `<a:blipFill dpi="0" rotWithShape="1">${blip}` +
  '<a:srcRect/><a:stretch><a:fillRect/></a:stretch></a:blipFill>';

// Tiled picture patterns are stretched too; fill opacity is kept for solid fills only.
/** @param {import('../model/types.js').Fill} fill */
async function fillXml(fill, pictures) {
  const type = fill?.type;
  if (type === 'solid') return solidFill(fill.color, fill.opacity == null ? 1 : num(fill.opacity, 1));
  if (type === 'pattern') {
    const name = pictures && pictures.media ? await pictures.media.add(fill.url) : null;
    return name ? blipFill(blipOf(pictures, name)) : '<a:noFill/>';
  }
  if (type !== 'linear' && type !== 'radial') return '<a:noFill/>';
  const stops = Array.isArray(fill.stops) ? fill.stops.filter(Boolean) : [];
  if (!stops.length) return '<a:noFill/>';
  // A gradient of one stop is that colour everywhere (and a:gsLst holds at least two).
  if (stops.length === 1) {
    const s = stops[0];
    return solidFill(hexColor(s.color) ? s.color : '#000000', s.opacity == null ? 1 : num(s.opacity, 1));
  }
  const gs = stops.map((s) => {
    const off = clamp(num(s.offset), 0, 1);
    const hex = hexColor(s.color) || '000000';
    return `<a:gs pos="${frac100k(off)}">${srgb(hex, s.opacity == null ? 1 : num(s.opacity, 1))}</a:gs>`;
  }).join('');
  if (type === 'radial') {
    return `<a:gradFill rotWithShape="1"><a:gsLst>${gs}</a:gsLst><a:path path="circle">` +
      '<a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path></a:gradFill>';
  }
  return `<a:gradFill rotWithShape="1"><a:gsLst>${gs}</a:gsLst>` +
    `<a:lin ang="${angle60k(mod360(num(fill.angle)))}" scaled="0"/></a:gradFill>`;
}

// Ends and corners as the page draws them (butt and miter unless told), not Office's
// defaults; dashes keep their presence, not their lengths.
/** @param {import('../model/types.js').Stroke | null} stroke */
function lineXml(stroke) {
  if (!stroke) return '<a:ln><a:noFill/></a:ln>';
  const dash = stroke.dash ? '<a:prstDash val="dash"/>' : '';
  const cap = { round: 'rnd', square: 'sq' }[stroke.cap] || 'flat';
  const join = { round: '<a:round/>', bevel: '<a:bevel/>' }[stroke.join] || '<a:miter lim="800000"/>';
  const width = stroke.width == null ? 1 : num(stroke.width, 1);
  const opacity = stroke.opacity == null ? 1 : num(stroke.opacity, 1);
  return `<a:ln w="${emu(width)}" cap="${cap}">${solidFill(stroke.color, opacity)}${dash}${join}</a:ln>`;
}

// A shadow is an effect of its shape: a separate copy would be a trap for whoever edits.
/** @param {import('../model/types.js').Shadow | null} shadow */
function shadowXml(shadow) {
  if (!shadow) return '';
  const dx = num(shadow.dx), dy = num(shadow.dy);
  const dist = Math.hypot(dx, dy);
  const dir = mod360(Math.atan2(dy, dx) * 180 / Math.PI);
  const hex = hexColor(shadow.color) || '808080';
  return `<a:effectLst><a:outerShdw blurRad="0" dist="${emu(dist)}" dir="${angle60k(dir)}" ` +
    `algn="tl" rotWithShape="0">${srgb(hex, num(shadow.opacity) || 1)}</a:outerShdw></a:effectLst>`;
}

// ---- Pictures -------------------------------------------------------------------------------

// Metafiles arrive as SVG, which Office does not read everywhere: drawn to PNG, at most
// 2400 pixels on the longer side; at `dpi` of `shown` ({ w, h } in points), the largest
// size the picture is shown at, when the writer knows it.
async function rasterise(url, shown, dpi = 200) {
  const img = new Image();
  img.src = url;
  await img.decode();
  let w0 = img.naturalWidth || 1000, h0 = img.naturalHeight || 1000;
  if (shown && shown.w > 0 && shown.h > 0 && /^data:image\/svg/i.test(url)) {
    w0 = shown.w * dpi / 72;
    h0 = shown.h * dpi / 72;
  }
  const s = Math.min(1, 2400 / Math.max(w0, h0));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w0 * s));
  canvas.height = Math.max(1, Math.round(h0 * s));
  canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
  const blob = await new Promise((resolve, reject) =>
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('PNG encoding failed'))), 'image/png'));
  return new Uint8Array(await blob.arrayBuffer());
}

// 'png', 'jpeg' or 'gif' from a bitmap's first bytes, or null.
function bitmapFormat(b) {
  if (b.length > 8 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4E && b[3] === 0x47) return 'png';
  if (b.length > 3 && b[0] === 0xFF && b[1] === 0xD8 && b[2] === 0xFF) return 'jpeg';
  if (b.length > 6 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38) return 'gif';
  return null;
}

// Whether the browser decodes the bytes: Office would show a picture it cannot read as a
// red cross, so such a one is left out (outside a browser, it is taken as it is). Only
// JPEG is tried, the one format files carry in variants readers refuse (PNG and GIF
// signatures are enough).
async function decodes(bytes, ext) {
  if (typeof createImageBitmap !== 'function' || typeof Blob !== 'function') return true;
  try {
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/' + ext }));
    if (bitmap.close) bitmap.close();
    return true;
  } catch {
    return false;
  }
}

class Media {
  // writer names the writer in the warning about a picture left out.
  constructor(writer = 'office') {
    this.writer = writer;
    this.items = []; // { name, bytes, ext }
    this.byUrl = new Map(); // url -> Promise<name | null>
    this.svgs = new Map(); // bitmap name -> the SVG's name, for drawings
  }

  // The SVG stored beside a drawing's bitmap, or null.
  svgOf(name) {
    return this.svgs.get(name) || null;
  }

  // shown: see rasterise; the first call for a URL decides.
  add(url, shown) {
    if (!url) return Promise.resolve(null);
    if (!this.byUrl.has(url)) this.byUrl.set(url, this._store(url, shown));
    return this.byUrl.get(url);
  }

  async _store(url, shown) {
    const m = /^data:([^;,]*)((?:;[^;,]*)*),/i.exec(url);
    if (!m) return null;
    const mime = m[1].toLowerCase();
    const base64 = /;base64/i.test(m[2]);
    let bytes, ext;
    try {
      // The bytes say what they are: a file's picture may be labelled as another format.
      const own = base64 && /png|jpg|jpeg|gif/.test(mime) ? base64ToBytes(url.slice(m[0].length)) : null;
      ext = own && bitmapFormat(own);
      if (ext && (ext !== 'jpeg' || await decodes(own, ext))) {
        bytes = own;
      } else {
        // A drawing keeps its SVG beside (below), which Office 2016 and later draw: the
        // bitmap for the other readers needs less resolution (the package is no larger than
        // with a 200-dpi bitmap alone).
        bytes = await rasterise(url, shown, /^image\/svg\+xml$/.test(mime) ? 120 : 200);
        ext = 'png';
      }
    } catch (err) {
      console.warn(this.writer + ': image skipped', err);
      return null;
    }
    const name = `image${this.items.length + 1}.${ext}`;
    this.items.push({ name, bytes, ext });
    if (/^image\/svg\+xml$/.test(mime)) {
      const svg = `image${this.items.length + 1}.svg`;
      const text = base64 ? base64ToBytes(url.slice(m[0].length))
        : new TextEncoder().encode(decodeURIComponent(url.slice(m[0].length)));
      this.items.push({ name: svg, bytes: text, ext: 'svg' });
      this.svgs.set(name, svg);
    }
    return name;
  }
}

// ---- Tables and pictures of the pages -------------------------------------------------------

// The cells of one table come one after another in the frame table and turn about the
// table's centre; empty cells are not in it, so the grid is rebuilt from the cells' edges.
function tableOf(cells) {
  const near = (a, b) => Math.abs(a - b) < 0.05;
  const edges = (list) => {
    const out = [];
    for (const v of list.sort((a, b) => a - b)) if (!out.length || !near(out[out.length - 1], v)) out.push(v);
    return out;
  };
  let xs = edges(cells.flatMap((c) => [c.x, c.x + c.w]));
  let ys = edges(cells.flatMap((c) => [c.y, c.y + c.h]));
  // The table is centred on the turning point: empty columns or rows on one side show there.
  const { cx, cy } = cells[0];
  const mx = 2 * cx - xs[xs.length - 1], my = 2 * cy - ys[ys.length - 1];
  const Mx = 2 * cx - xs[0], My = 2 * cy - ys[0];
  if (mx < xs[0] - 0.5) xs = [mx, ...xs]; else if (Mx > xs[xs.length - 1] + 0.5) xs = [...xs, Mx];
  if (my < ys[0] - 0.5) ys = [my, ...ys]; else if (My > ys[ys.length - 1] + 0.5) ys = [...ys, My];
  const index = (list, v) => list.findIndex((e) => near(e, v));
  const placed = cells.map((c) => {
    const c0 = index(xs, c.x), c1 = index(xs, c.x + c.w), r0 = index(ys, c.y), r1 = index(ys, c.y + c.h);
    return { rec: c, c0, c1, r0, r1 };
  }).filter((p) => p.c0 >= 0 && p.c1 > p.c0 && p.r0 >= 0 && p.r1 > p.r0);
  return {
    x: xs[0], y: ys[0], w: xs[xs.length - 1] - xs[0], h: ys[ys.length - 1] - ys[0],
    cols: xs.slice(1).map((v, i) => v - xs[i]), rows: ys.slice(1).map((v, i) => v - ys[i]),
    cells: placed, rotate: num(cells[0].rotate), cx, cy,
  };
}

// Every picture the pages use, in drawing order so that media names follow first use, with the
// largest size each is shown at (a tiled fill: its tile).
function pictureUses(pages) {
  const uses = new Map();
  const use = (url, w, h) => {
    if (!url) return;
    const u = uses.get(url) || { w: 0, h: 0 };
    uses.set(url, { w: Math.max(u.w, num(w)), h: Math.max(u.h, num(h)) });
  };
  for (const page of pages) {
    for (const f of page.frames || []) {
      if (f.kind === 'image') use(f.url, f.w, f.h);
      const fill = f.paint && f.paint.fill;
      if (!fill || fill.type !== 'pattern') continue;
      if (fill.tiled) { use(fill.url, fill.tileWidth, fill.tileHeight); continue; }
      const g = shapeGeometry(f);
      use(fill.url, g ? g.box.w : 0, g ? g.box.h : 0);
    }
  }
  return uses;
}

// ---- Fonts, links, lines --------------------------------------------------------------------

// The stand-ins' classification, which Office substitutes by when a document's own font is
// missing: PANOSE, family class and pitch (as Word's font table and DrawingML's pitchFamily
// byte write them).
const STAND_INS = {
  Arial: { panose: '020B0604020202020204', family: 'swiss', pitch: 'variable' },
  'Times New Roman': { panose: '02020603050405020304', family: 'roman', pitch: 'variable' },
  'Courier New': { panose: '02070309020205020404', family: 'modern', pitch: 'fixed' },
  Calibri: { panose: '020F0502020204030204', family: 'swiss', pitch: 'variable' },
  Cambria: { panose: '02040503050406030204', family: 'roman', pitch: 'variable' },
  Georgia: { panose: '02040502050405020303', family: 'roman', pitch: 'variable' },
  Garamond: { panose: '02020404030301010803', family: 'roman', pitch: 'variable' },
  'Comic Sans MS': { panose: '030F0702030302020204', family: 'script', pitch: 'variable' },
  'Arial Narrow': { panose: '020B0606020202030204', family: 'swiss', pitch: 'variable' },
};
const FAMILY_BITS = { roman: 0x10, swiss: 0x20, modern: 0x30, script: 0x40, decorative: 0x50, auto: 0 };
const PITCH_BITS = { fixed: 1, variable: 2, default: 0 };
const SYMBOL_FONT_RE = /^(symbol|wingdings( [23])?|webdings|marlett|mt extra|zapf ?dingbats|monotype sorts)$/i;

// The face a run names in Office: the document's own font, with the stand-in the page was
// laid out in as the one Office takes when the first is missing. fontName: the span's font
// (null: the stand-in itself); fam: its embedded family.
//   { name, standIn, panose, family, pitch, pitchFamily, symbol, charset }
function officeFace(fontName, fam) {
  const standIn = family(fam || 'sans').office;
  const own = String(fontName || '').trim();
  const name = own || standIn;
  const symbol = SYMBOL_FONT_RE.test(name);
  const c = symbol ? { panose: '05050102010706020507', family: 'auto', pitch: 'variable' }
    : STAND_INS[name] || STAND_INS[standIn] || STAND_INS.Arial;
  return {
    name, standIn, panose: c.panose, family: c.family, pitch: c.pitch,
    pitchFamily: FAMILY_BITS[c.family] | PITCH_BITS[c.pitch], symbol, charset: symbol ? 2 : 0,
  };
}

// The language most of the document's spans are in (a BCP 47 tag), or null when none says.
function documentLanguage(pages) {
  const counts = new Map();
  const seen = new Set();
  for (const page of pages || []) {
    const spans = page && page.styles && page.styles.spans;
    if (!Array.isArray(spans) || seen.has(spans)) continue;
    seen.add(spans);
    for (const s of spans) if (s && s.lang) counts.set(s.lang, (counts.get(s.lang) || 0) + 1);
  }
  let best = null;
  for (const [lang, n] of counts) if (!best || n > counts.get(best)) best = lang;
  return best;
}

// The document's paragraphs by the index of their record in the shared paragraph styles: a
// laid-out frame's pieces name their paragraph so (view/frame-text.js).
function paragraphsByStyle(pages) {
  const byStyle = new Map();
  const index = new Map();
  for (const page of pages || []) {
    const list = page && page.styles && page.styles.paragraphs;
    if (Array.isArray(list) && !index.size) list.forEach((st, i) => index.set(st, i));
    for (const f of page.frames || []) {
      if (f.kind !== 'text') continue;
      for (const p of f.paragraphs || []) if (index.has(p.style)) byStyle.set(index.get(p.style), p);
    }
  }
  return byStyle;
}

// A span's underline as one of the kinds Office knows: { kind, heavy, words } where kind is
// 'single' | 'double' | 'dotted' | 'dash' | 'dashLong' | 'dotDash' | 'dotDotDash' | 'wave',
// or null when the span has none.
function underlineOf(style) {
  const type = style && style.underline;
  if (!type) return null;
  const byStyle = { dotted: 'dotted', dash: 'dash', 'long-dash': 'dashLong', 'dot-dash': 'dotDash',
    'dot-dot-dash': 'dotDotDash', wave: 'wave' }[style.underlineStyle];
  const kind = byStyle || (type === 'double' ? 'double' : 'single');
  return {
    kind, double: type === 'double',
    heavy: /^(bold|thick|medium)$/.test(String(style.underlineWidth || '')),
    words: style.underlineMode === 'skip-white-space',
  };
}

// A picture part's content type by its extension.
const imageType = (ext) => (ext === 'svg' ? 'image/svg+xml' : `image/${ext}`);

// JSZip's options for a picture part: an SVG is compressed at the fastest level (its text is
// most of what a package compresses, at a quarter of the time for a tenth more bytes).
const mediaOptions = (item) => (item.ext === 'svg'
  ? { createFolders: false, compression: 'DEFLATE', compressionOptions: { level: 1 } } : { createFolders: false });

// The package's core properties part (docProps/core.xml), the same for every Office writer.
function corePropertiesXml(title) {
  const now = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  return '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' +
    '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ' +
    'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ' +
    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
    `<dc:title>${escapeXml(title)}</dc:title><dc:creator>Ombrel</dc:creator>` +
    `<dcterms:created xsi:type="dcterms:W3CDTF">${now}</dcterms:created>` +
    `<dcterms:modified xsi:type="dcterms:W3CDTF">${now}</dcterms:modified></cp:coreProperties>`;
}

export {
  EMU_PER_PT, emu, angle60k, frac100k, mod360, clamp, clockwise,
  hexColor, srgb, solidFill, xfrm, prstGeom,
  segments, arcToCubics, polySegments, axisRect, custGeom, shapeGeometry,
  fillXml, lineXml, shadowXml, Media, bitmapFormat, corePropertiesXml,
  officeFace, linkUri, linkedPage, underlineOf, documentLanguage, paragraphsByStyle, tableOf, pictureUses, blipOf, imageType, mediaOptions,
};
