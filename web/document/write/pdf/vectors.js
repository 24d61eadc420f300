// A metafile picture (the SVG rtf.js redraws a WMF or EMF as) written straight as
// PDF drawing operators. The SVG converter parses, transforms and formats every point of every
// polygon on its way to the PDF library; clip art has thousands, and that was half the cost of a
// newsletter's PDF. Here points are copied as they are written, in the picture's own space, and
// the picture becomes one form drawn wherever it is used.
//
// compile(text) takes the small vocabulary rtf.js writes: nested svg, g, defs, clipPath, rect,
// polygon, polyline, path, line, circle, ellipse, with solid paint, strokes, transforms and
// clips. Anything else (text, bitmaps, gradients, filters, styles) gives null, and the picture
// goes through the SVG converter as before. compileElement(svg) does the same for an element:
// a page's layer of plain shapes, which is the same vocabulary.
import { base64ToBytes } from '../../shared/bytes.js';

var SVG_NS = 'http://www.w3.org/2000/svg';
var PAINT_ATTRS = ['fill', 'fill-rule', 'fill-opacity', 'stroke', 'stroke-width', 'stroke-opacity',
  'stroke-dasharray', 'stroke-dashoffset', 'stroke-linecap', 'stroke-linejoin', 'stroke-miterlimit'];
var COMMON = ['id', 'transform', 'clip-path', 'opacity'].concat(PAINT_ATTRS);
var ALLOWED = {
  svg: COMMON.concat(['x', 'y', 'width', 'height', 'viewBox', 'preserveAspectRatio', 'version']),
  g: COMMON,
  defs: ['id'],
  clipPath: ['id', 'clipPathUnits'],
  rect: COMMON.concat(['x', 'y', 'width', 'height', 'rx', 'ry', 'clip-rule']),
  polygon: COMMON.concat(['points', 'clip-rule']),
  polyline: COMMON.concat(['points', 'clip-rule']),
  path: COMMON.concat(['d', 'clip-rule']),
  line: COMMON.concat(['x1', 'y1', 'x2', 'y2']),
  circle: COMMON.concat(['cx', 'cy', 'r', 'clip-rule']),
  ellipse: COMMON.concat(['cx', 'cy', 'rx', 'ry', 'clip-rule']),
};
var SHAPES = { rect: 1, polygon: 1, polyline: 1, path: 1, line: 1, circle: 1, ellipse: 1 };
var NAMED = {
  black: [0, 0, 0], white: [255, 255, 255], red: [255, 0, 0], lime: [0, 255, 0], green: [0, 128, 0],
  blue: [0, 0, 255], yellow: [255, 255, 0], cyan: [0, 255, 255], aqua: [0, 255, 255],
  magenta: [255, 0, 255], fuchsia: [255, 0, 255], gray: [128, 128, 128], grey: [128, 128, 128],
  silver: [192, 192, 192], maroon: [128, 0, 0], olive: [128, 128, 0], navy: [0, 0, 128],
  purple: [128, 0, 128], teal: [0, 128, 128], orange: [255, 165, 0],
};
var KAPPA = 0.5522847498307936;
var NUMBER = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/g;
var PLAIN_NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)$/;

function Unsupported(why) { this.why = why; }
function refuse(why) { throw new Unsupported(why); }

function fmt(n) {
  if (!isFinite(n)) refuse('number');
  var s = (Math.round(n * 10000) / 10000).toFixed(4).replace(/\.?0+$/, '');
  return s === '-0' ? '0' : s;
}

// A token as PDF can read it: copied when it is already plain decimal.
function token(t) {
  return PLAIN_NUMBER.test(t) ? t : fmt(parseFloat(t));
}

function num(text, fallback) {
  if (text == null || text === '') return fallback;
  var m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)(px)?\s*$/.exec(text);
  if (!m) refuse('length ' + text);
  return parseFloat(m[1]);
}

function numbers(text) {
  return String(text || '').match(NUMBER) || [];
}

// ---------------------------------------------------------------- paint

function parseColor(text) {
  var t = text.trim().toLowerCase();
  if (t === 'none' || t === 'transparent') return null;
  var m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/.exec(t);
  if (m) {
    var h = m[1].length === 3 ? m[1].replace(/./g, '$&$&') : m[1];
    return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
  }
  m = /^rgb\(\s*([^,\s]+)\s*,?\s*([^,\s]+)\s*,?\s*([^,\s)]+)\s*\)$/.exec(t);
  if (m) {
    return [m[1], m[2], m[3]].map(function (v) {
      var pct = /%$/.test(v), n = num(pct ? v.slice(0, -1) : v);
      return Math.max(0, Math.min(255, pct ? n * 2.55 : n));
    });
  }
  if (NAMED[t]) return NAMED[t];
  return refuse('paint ' + text);
}

function colorOps(rgb, op) {
  return fmt(rgb[0] / 255) + ' ' + fmt(rgb[1] / 255) + ' ' + fmt(rgb[2] / 255) + ' ' + op;
}

// The picture is drawn with the opacity of where it is placed, which a PDF state of its own
// would replace: pictures with transparency of their own are left to the SVG converter.
function opaque(text) {
  if (num(text, 1) < 1) refuse('opacity');
  return 1;
}

// Inherited paint properties, as SVG defaults them.
var INITIAL = {
  fill: [0, 0, 0], fillRule: 'nonzero', stroke: null, strokeWidth: 1,
  dash: null, dashOffset: 0, cap: 0, join: 0, miter: 4,
};

function inherit(parent, el) {
  var s = null;
  var set = function (k, v) { if (!s) s = Object.assign({}, parent); s[k] = v; };
  var v;
  if ((v = el.getAttribute('fill')) !== null) set('fill', parseColor(v));
  if ((v = el.getAttribute('fill-rule')) !== null) set('fillRule', v.trim() === 'evenodd' ? 'evenodd' : 'nonzero');
  if ((v = el.getAttribute('fill-opacity')) !== null) opaque(v);
  if ((v = el.getAttribute('stroke')) !== null) set('stroke', parseColor(v));
  if ((v = el.getAttribute('stroke-width')) !== null) set('strokeWidth', Math.max(0, num(v, 1)));
  if ((v = el.getAttribute('stroke-opacity')) !== null) opaque(v);
  if ((v = el.getAttribute('stroke-dasharray')) !== null) {
    var d = v.trim() === 'none' ? [] : numbers(v).map(Number);
    if (d.length % 2) d = d.concat(d);
    set('dash', d.length && d.every(function (x) { return x >= 0; }) && d.some(function (x) { return x > 0; }) ? d : null);
  }
  if ((v = el.getAttribute('stroke-dashoffset')) !== null) set('dashOffset', num(v, 0));
  if ((v = el.getAttribute('stroke-linecap')) !== null) set('cap', { round: 1, square: 2 }[v.trim()] || 0);
  if ((v = el.getAttribute('stroke-linejoin')) !== null) set('join', { round: 1, bevel: 2 }[v.trim()] || 0);
  if ((v = el.getAttribute('stroke-miterlimit')) !== null) set('miter', Math.max(1, num(v, 4)));
  return s || parent;
}

// ---------------------------------------------------------------- geometry

function multiply(m, n) {
  return [m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1], m[0] * n[2] + m[2] * n[3],
    m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]];
}

function parseTransform(text) {
  var m = [1, 0, 0, 1, 0, 0];
  var re = /\s*(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\)\s*,?/g;
  var rest = text.replace(re, function (all, kind, args) {
    var a = numbers(args).map(Number);
    var t;
    if (kind === 'matrix' && a.length === 6) t = a;
    else if (kind === 'translate' && (a.length === 1 || a.length === 2)) t = [1, 0, 0, 1, a[0], a[1] || 0];
    else if (kind === 'scale' && (a.length === 1 || a.length === 2)) t = [a[0], 0, 0, a.length > 1 ? a[1] : a[0], 0, 0];
    else if (kind === 'rotate' && (a.length === 1 || a.length === 3)) {
      var r = a[0] * Math.PI / 180, c = Math.cos(r), s = Math.sin(r);
      t = [c, s, -s, c, 0, 0];
      if (a.length === 3) t = multiply(multiply([1, 0, 0, 1, a[1], a[2]], t), [1, 0, 0, 1, -a[1], -a[2]]);
    } else if (kind === 'skewX' && a.length === 1) t = [1, 0, Math.tan(a[0] * Math.PI / 180), 1, 0, 0];
    else if (kind === 'skewY' && a.length === 1) t = [1, Math.tan(a[0] * Math.PI / 180), 0, 1, 0, 0];
    else refuse('transform ' + text);
    m = multiply(m, t);
    return '';
  });
  if (rest.trim()) refuse('transform ' + text);
  return m;
}

function matrixOps(m) {
  return m.map(fmt).join(' ') + ' cm';
}

// The viewBox of a nested svg mapped onto its viewport.
function viewBoxMatrix(vb, x, y, w, h, aspect) {
  var sx = w / vb[2], sy = h / vb[3];
  var parts = String(aspect || 'xMidYMid meet').trim().split(/\s+/);
  var align = parts[0], slice = parts[1] === 'slice';
  if (align === 'none') return [sx, 0, 0, sy, x - vb[0] * sx, y - vb[1] * sy];
  var m = /^x(Min|Mid|Max)Y(Min|Mid|Max)$/.exec(align);
  if (!m) refuse('preserveAspectRatio ' + aspect);
  var s = slice ? Math.max(sx, sy) : Math.min(sx, sy);
  var where = { Min: 0, Mid: 0.5, Max: 1 };
  var tx = x - vb[0] * s + (w - vb[2] * s) * where[m[1]];
  var ty = y - vb[1] * s + (h - vb[3] * s) * where[m[2]];
  return [s, 0, 0, s, tx, ty];
}

function parseViewBox(text) {
  var v = numbers(text).map(Number);
  if (v.length !== 4 || !(v[2] > 0) || !(v[3] > 0)) return null;
  return v;
}

function pointsPath(text, close) {
  var t = numbers(text);
  var n = t.length - (t.length % 2);
  if (n < 4) return '';
  var out = token(t[0]) + ' ' + token(t[1]) + ' m';
  for (var i = 2; i < n; i += 2) out += ' ' + token(t[i]) + ' ' + token(t[i + 1]) + ' l';
  return close ? out + ' h' : out;
}

function ellipsePath(cx, cy, rx, ry) {
  if (!(rx > 0) || !(ry > 0)) return '';
  var kx = rx * KAPPA, ky = ry * KAPPA;
  var c = function () { return Array.prototype.map.call(arguments, fmt).join(' ') + ' c'; };
  return fmt(cx + rx) + ' ' + fmt(cy) + ' m ' +
    c(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry) + ' ' +
    c(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy) + ' ' +
    c(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry) + ' ' +
    c(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy) + ' h';
}

function rectPath(el) {
  var x = num(el.getAttribute('x'), 0), y = num(el.getAttribute('y'), 0);
  var w = num(el.getAttribute('width'), 0), h = num(el.getAttribute('height'), 0);
  if (!(w > 0) || !(h > 0)) return '';
  var rxa = el.getAttribute('rx'), rya = el.getAttribute('ry');
  var rx = num(rxa, NaN), ry = num(rya, NaN);
  if (isNaN(rx)) rx = isNaN(ry) ? 0 : ry;
  if (isNaN(ry)) ry = rx;
  rx = Math.min(Math.max(rx, 0), w / 2);
  ry = Math.min(Math.max(ry, 0), h / 2);
  if (!rx || !ry) return fmt(x) + ' ' + fmt(y) + ' ' + fmt(w) + ' ' + fmt(h) + ' re';
  var kx = rx * KAPPA, ky = ry * KAPPA;
  var p = function () { return Array.prototype.map.call(arguments, fmt).join(' '); };
  return p(x + rx, y) + ' m ' + p(x + w - rx, y) + ' l ' +
    p(x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry) + ' c ' + p(x + w, y + h - ry) + ' l ' +
    p(x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h) + ' c ' + p(x + rx, y + h) + ' l ' +
    p(x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry) + ' c ' + p(x, y + ry) + ' l ' +
    p(x, y + ry - ky, x + rx - kx, y, x + rx, y) + ' c h';
}

// An elliptical arc as cubic curves (the endpoint form of SVG's arc, converted to its centre).
function arcCurves(x1, y1, rx, ry, angle, large, sweep, x2, y2) {
  if (x1 === x2 && y1 === y2) return [];
  rx = Math.abs(rx); ry = Math.abs(ry);
  if (!rx || !ry) return [[x1, y1, x2, y2, x2, y2]];
  var phi = angle * Math.PI / 180, cos = Math.cos(phi), sin = Math.sin(phi);
  var dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  var xp = cos * dx + sin * dy, yp = -sin * dx + cos * dy;
  var lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
  if (lambda > 1) { rx *= Math.sqrt(lambda); ry *= Math.sqrt(lambda); }
  var num2 = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  var den = rx * rx * yp * yp + ry * ry * xp * xp;
  var k = Math.sqrt(Math.max(0, num2 / den)) * (large === sweep ? -1 : 1);
  var cxp = k * rx * yp / ry, cyp = -k * ry * xp / rx;
  var cx = cos * cxp - sin * cyp + (x1 + x2) / 2, cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
  var ang = function (ux, uy, vx, vy) { return Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy); };
  var t1 = ang(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
  var dt = ang((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
  if (!sweep && dt > 0) dt -= 2 * Math.PI;
  if (sweep && dt < 0) dt += 2 * Math.PI;
  var segs = Math.ceil(Math.abs(dt) / (Math.PI / 2) - 1e-9);
  var out = [], step = dt / segs, t = t1;
  var point = function (a) {
    var px = rx * Math.cos(a), py = ry * Math.sin(a);
    return [cos * px - sin * py + cx, sin * px + cos * py + cy];
  };
  var deriv = function (a) {
    var px = -rx * Math.sin(a), py = ry * Math.cos(a);
    return [cos * px - sin * py, sin * px + cos * py];
  };
  var h = 4 / 3 * Math.tan(step / 4);
  for (var i = 0; i < segs; i++) {
    var p0 = point(t), d0 = deriv(t), p3 = point(t + step), d3 = deriv(t + step);
    out.push([p0[0] + h * d0[0], p0[1] + h * d0[1], p3[0] - h * d3[0], p3[1] - h * d3[1],
      i === segs - 1 ? x2 : p3[0], i === segs - 1 ? y2 : p3[1]]);
    t += step;
  }
  return out;
}

var PATH_TOKEN = /\s*,?\s*([MmZzLlHhVvCcSsQqTtAa]|[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)/y;
var ARGS = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7, Z: 0 };

// Path data as PDF operators. Like a browser, draws what comes before an error and stops there.
function pathOps(d) {
  var toks = [];
  PATH_TOKEN.lastIndex = 0;
  var text = String(d || '');
  for (var m; PATH_TOKEN.lastIndex < text.length && (m = PATH_TOKEN.exec(text));) toks.push(m[1]);
  var out = [], i = 0, cmd = '', x = 0, y = 0, sx = 0, sy = 0, cx = null, cy = null, qx = null, qy = null;
  var started = false;
  var put = function (s) { out.push(s); };
  while (i < toks.length) {
    var t = toks[i];
    if (/[A-Za-z]/.test(t)) { cmd = t; i++; if (ARGS[cmd.toUpperCase()] !== 0) continue; }
    else if (!cmd || cmd === 'Z' || cmd === 'z') break;
    var up = cmd.toUpperCase(), rel = cmd !== up, n = ARGS[up];
    if (up === 'Z') {
      if (started) put('h');
      x = sx; y = sy; cx = cy = qx = qy = null;
      continue;
    }
    var a = [];
    if (up === 'A') {
      // An arc's flags may be glued to what follows them ("a5 5 0 016 6").
      for (var k = 0; k < 7 && i < toks.length; k++) {
        var tk = toks[i];
        if (/[A-Za-z]/.test(tk)) break;
        if ((k === 3 || k === 4) && /^[01]./.test(tk)) { a.push(Number(tk[0])); toks[i] = tk.slice(1); continue; }
        a.push(Number(tk)); i++;
      }
    } else {
      for (var j = 0; j < n && i < toks.length && !/[A-Za-z]/.test(toks[i]); j++) a.push(Number(toks[i++]));
    }
    if (a.length < n) break;
    if (up !== 'M' && !started) break;
    var ox = rel ? x : 0, oy = rel ? y : 0;
    if (up === 'M') {
      x = a[0] + ox; y = a[1] + oy; sx = x; sy = y;
      put(fmt(x) + ' ' + fmt(y) + ' m');
      started = true;
      cmd = rel ? 'l' : 'L';
      cx = cy = qx = qy = null;
    } else if (up === 'L' || up === 'H' || up === 'V') {
      if (up === 'L') { x = a[0] + ox; y = a[1] + oy; }
      else if (up === 'H') x = a[0] + ox;
      else y = a[0] + oy;
      put(fmt(x) + ' ' + fmt(y) + ' l');
      cx = cy = qx = qy = null;
    } else if (up === 'C' || up === 'S') {
      var c1x, c1y, c2x, c2y, ex, ey;
      if (up === 'C') { c1x = a[0] + ox; c1y = a[1] + oy; c2x = a[2] + ox; c2y = a[3] + oy; ex = a[4] + ox; ey = a[5] + oy; }
      else {
        c1x = cx === null ? x : 2 * x - cx; c1y = cy === null ? y : 2 * y - cy;
        c2x = a[0] + ox; c2y = a[1] + oy; ex = a[2] + ox; ey = a[3] + oy;
      }
      put([c1x, c1y, c2x, c2y, ex, ey].map(fmt).join(' ') + ' c');
      cx = c2x; cy = c2y; qx = qy = null; x = ex; y = ey;
    } else if (up === 'Q' || up === 'T') {
      var px, py, qex, qey;
      if (up === 'Q') { px = a[0] + ox; py = a[1] + oy; qex = a[2] + ox; qey = a[3] + oy; }
      else { px = qx === null ? x : 2 * x - /** @type {number} */ (qx); py = qy === null ? y : 2 * y - /** @type {number} */ (qy); qex = a[0] + ox; qey = a[1] + oy; }
      put([x + 2 / 3 * (px - x), y + 2 / 3 * (py - y), qex + 2 / 3 * (px - qex), qey + 2 / 3 * (py - qey), qex, qey].map(fmt).join(' ') + ' c');
      qx = px; qy = py; cx = cy = null; x = qex; y = qey;
    } else if (up === 'A') {
      var ax = a[5] + ox, ay = a[6] + oy;
      arcCurves(x, y, a[0], a[1], a[2], a[3] ? 1 : 0, a[4] ? 1 : 0, ax, ay).forEach(function (c) {
        put(c.map(fmt).join(' ') + ' c');
      });
      x = ax; y = ay; cx = cy = qx = qy = null;
    }
  }
  return out.join(' ');
}

function shapePath(el) {
  switch (el.localName) {
    case 'polygon': return pointsPath(el.getAttribute('points'), true);
    case 'polyline': return pointsPath(el.getAttribute('points'), false);
    case 'path': return pathOps(el.getAttribute('d'));
    case 'rect': return rectPath(el);
    case 'line':
      return fmt(num(el.getAttribute('x1'), 0)) + ' ' + fmt(num(el.getAttribute('y1'), 0)) + ' m ' +
        fmt(num(el.getAttribute('x2'), 0)) + ' ' + fmt(num(el.getAttribute('y2'), 0)) + ' l';
    case 'circle': {
      var r = num(el.getAttribute('r'), 0);
      return ellipsePath(num(el.getAttribute('cx'), 0), num(el.getAttribute('cy'), 0), r, r);
    }
    case 'ellipse':
      return ellipsePath(num(el.getAttribute('cx'), 0), num(el.getAttribute('cy'), 0),
        num(el.getAttribute('rx'), 0), num(el.getAttribute('ry'), 0));
  }
  return '';
}

// ---------------------------------------------------------------- the walk

function Writer(root) {
  this.ops = [];
  this.clips = new Map();
  var self = this;
  root.querySelectorAll('clipPath[id]').forEach(function (c) { self.clips.set(c.getAttribute('id'), c); });
  this.state = this.fresh();
  this.saved = [];
}

// A form draws in the graphics state of the page where it is placed: nothing is known.
Writer.prototype.fresh = function () {
  return { fill: null, stroke: null, width: null, dash: null, cap: null, join: null, miter: null };
};

Writer.prototype.put = function (s) { this.ops.push(s); };

Writer.prototype.save = function () {
  this.put('q');
  this.saved.push(Object.assign({}, this.state));
};

Writer.prototype.restore = function () {
  this.put('Q');
  this.state = this.saved.pop();
};

Writer.prototype.check = function (el) {
  var allowed = ALLOWED[el.localName];
  if (!allowed || el.namespaceURI !== SVG_NS) refuse('element ' + el.localName);
  for (var i = 0; i < el.attributes.length; i++) {
    var name = el.attributes[i].name;
    // Namespaces, and what draws nothing: data, and the roles and labels of assistive technology.
    if (name === 'xmlns' || name === 'role' || /^(?:xmlns|data|aria)[:-]/.test(name)) continue;
    if (allowed.indexOf(name) < 0) refuse('attribute ' + name + ' on ' + el.localName);
  }
  var o = el.getAttribute('opacity');
  if (o !== null) opaque(o);
};

Writer.prototype.clipFor = function (el) {
  var ref = el.getAttribute('clip-path');
  if (ref === null || ref.trim() === 'none') return null;
  var m = /^\s*url\(\s*["']?#([^"')\s]+)["']?\s*\)\s*$/.exec(ref);
  var clip = m && this.clips.get(m[1]);
  if (!clip) return null;   // a reference to nothing clips nothing
  this.check(clip);
  var units = clip.getAttribute('clipPathUnits');
  if (units && units.trim() !== 'userSpaceOnUse') refuse('clipPathUnits');
  var kids = Array.prototype.slice.call(clip.children);
  // One path: a union of several, whose windings may cancel, is left to the SVG converter.
  if (kids.length !== 1 || !SHAPES[kids[0].localName]) refuse('clip of ' + kids.length);
  var kid = kids[0];
  this.check(kid);
  if (kid.getAttribute('transform') || kid.getAttribute('clip-path')) refuse('clip child');
  var path = shapePath(kid);
  var rule = (kid.getAttribute('clip-rule') || '').trim() === 'evenodd' ? 'W*' : 'W';
  return path ? path + ' ' + rule + ' n' : '0 0 m h W n';
};

Writer.prototype.shape = function (el, paint) {
  var path = shapePath(el);
  if (!path) return;
  var fill = el.localName === 'line' ? null : paint.fill;
  var stroke = paint.stroke && paint.strokeWidth > 0 ? paint.stroke : null;
  if (!fill && !stroke) return;
  var st = this.state;
  if (fill) {
    var f = colorOps(fill, 'rg');
    if (st.fill !== f) { this.put(f); st.fill = f; }
  }
  if (stroke) {
    var s = colorOps(stroke, 'RG');
    if (st.stroke !== s) { this.put(s); st.stroke = s; }
    if (st.width !== paint.strokeWidth) { this.put(fmt(paint.strokeWidth) + ' w'); st.width = paint.strokeWidth; }
    var dash = paint.dash ? '[' + paint.dash.map(fmt).join(' ') + '] ' + fmt(paint.dashOffset) + ' d' : '[] 0 d';
    if (st.dash !== dash) { this.put(dash); st.dash = dash; }
    if (st.cap !== paint.cap) { this.put(paint.cap + ' J'); st.cap = paint.cap; }
    if (st.join !== paint.join) { this.put(paint.join + ' j'); st.join = paint.join; }
    if (st.miter !== paint.miter) { this.put(fmt(paint.miter) + ' M'); st.miter = paint.miter; }
  }
  var even = paint.fillRule === 'evenodd';
  var op = fill && stroke ? (even ? 'B*' : 'B') : fill ? (even ? 'f*' : 'f') : 'S';
  this.put(path + ' ' + op);
};

Writer.prototype.node = function (el, paint) {
  this.check(el);
  var name = el.localName;
  if (name === 'defs' || name === 'clipPath') return;
  paint = inherit(paint, el);
  var transform = el.getAttribute('transform');
  var clip = this.clipFor(el);
  var nested = name === 'svg';
  var wrap = transform || clip || nested;
  if (wrap) this.save();
  if (transform) this.put(matrixOps(parseTransform(transform)));
  // A nested svg's clip is in the space its viewBox makes (as browsers draw it), set below.
  if (clip && !nested) this.put(clip);
  if (nested) {
    var x = num(el.getAttribute('x'), 0), y = num(el.getAttribute('y'), 0);
    var w = num(el.getAttribute('width'), NaN), h = num(el.getAttribute('height'), NaN);
    if (!(w >= 0) || !(h >= 0)) refuse('svg size');
    if (!w || !h) { this.restore(); return; }
    // An inner svg clips to its viewport.
    this.put(fmt(x) + ' ' + fmt(y) + ' ' + fmt(w) + ' ' + fmt(h) + ' re W n');
    var vb = el.getAttribute('viewBox');
    if (vb !== null) {
      var box = parseViewBox(vb);
      if (!box) { this.restore(); return; }
      this.put(matrixOps(viewBoxMatrix(box, x, y, w, h, el.getAttribute('preserveAspectRatio'))));
    } else if (x || y) {
      this.put(matrixOps([1, 0, 0, 1, x, y]));
    }
    if (clip) this.put(clip);
  }
  if (SHAPES[name]) this.shape(el, paint);
  else for (var c = el.firstElementChild; c; c = c.nextElementSibling) this.node(c, paint);
  if (wrap) this.restore();
};

// { box: [x, y, w, h] of the picture's viewBox, ops: its PDF operators } or null when the
// picture holds more than this writer draws.
function compile(text) {
  var doc;
  try {
    doc = new DOMParser().parseFromString(text, 'image/svg+xml');
  } catch (err) {
    return null;
  }
  if (doc.querySelector('parsererror')) return null;
  return compileElement(doc.documentElement);
}

// The same from an svg element (a page's layer of shapes, drawn in its own space).
function compileElement(root) {
  if (!root || root.localName !== 'svg' || root.namespaceURI !== SVG_NS) return null;
  var box = parseViewBox(root.getAttribute('viewBox') || '');
  if (!box) return null;
  try {
    var w = new Writer(root);
    w.check(root);
    if (root.getAttribute('transform') || root.getAttribute('clip-path')) refuse('root');
    var paint = inherit(INITIAL, root);
    for (var c = root.firstElementChild; c; c = c.nextElementSibling) w.node(c, paint);
    return { box: box, ops: w.ops.join('\n') };
  } catch (err) {
    if (err instanceof Unsupported) return null;
    throw err;
  }
}

// A folder conversion meets the same clip art in document after document: the pictures last
// compiled are kept, up to KEPT_CHARS of their data and operators together.
var SVG_BASE64 = /^data:image\/svg\+xml;base64,/i;
var KEPT_CHARS = 16 << 20;
var kept = new Map(), keptChars = 0;

// compile() of the SVG picture in a base64 data URL; null when it is none or is refused.
function fromDataUrl(href) {
  if (kept.has(href)) return kept.get(href);
  var m = SVG_BASE64.exec(href), compiled = null;
  if (m) {
    try {
      compiled = compile(new TextDecoder().decode(base64ToBytes(href.slice(m[0].length))));
    } catch (err) {
      compiled = null;   // not base64: left to the SVG converter, which says what it makes of it
    }
  }
  var size = href.length + (compiled ? compiled.ops.length : 0);
  if (size > KEPT_CHARS) return compiled;
  kept.set(href, compiled);
  keptChars += size;
  for (var it = kept.keys(); keptChars > KEPT_CHARS;) {
    var old = it.next().value;
    var entry = kept.get(old);
    keptChars -= old.length + (entry ? entry.ops.length : 0);
    kept.delete(old);
  }
  return compiled;
}

export { compileElement, fromDataUrl };

// eslint-disable-next-line import/no-unused-modules -- read by the tests
export { compile };
