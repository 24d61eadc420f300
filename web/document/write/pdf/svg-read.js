// Reading the SVG of a picture (a metafile drawn by the converter, a shape layer): a small XML
// reader, SVG path data to absolute segments (arcs as cubic curves), transforms to matrices.
// It knows only the vocabulary the form writer draws; anything else is kept as a node and
// ignored there.

import { arcToCubics } from '../../shared/geometry.js';

/** @typedef {{name: string, attrs: Record<string, string>, children: SvgNode[], text: string}} SvgNode */

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

function decodeEntities(text) {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (all, e) => {
    if (e[0] === '#') {
      const code = e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
    }
    return ENTITIES[e.toLowerCase()] ?? all;
  });
}

/**
 * The element tree of an XML text; names without their prefix ("svg:path" is "path",
 * "xlink:href" is "href"). A style attribute's declarations become attributes.
 * @param {string} text
 * @returns {SvgNode}
 */
export function parseXml(text) {
  const root = { name: '#root', attrs: {}, children: [], text: '' };
  const stack = [root];
  const tag = /<(\/?)([A-Za-z_][\w.:-]*)((?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|<!--[\s\S]*?-->|<!\[CDATA\[([\s\S]*?)\]\]>|<[?!][^>]*>/g;
  const attr = /([^\s=/>]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
  let at = 0;
  for (let m = tag.exec(text); m; m = tag.exec(text)) {
    const top = stack[stack.length - 1];
    if (m.index > at) top.text += decodeEntities(text.slice(at, m.index));
    at = tag.lastIndex;
    if (m[5] !== undefined) { top.text += m[5]; continue; }
    if (!m[2]) continue;
    const local = m[2].slice(m[2].indexOf(':') + 1);
    if (m[1]) {
      // A closing tag closes up to its element; a stray one is ignored.
      const i = stack.map((n) => n.name).lastIndexOf(local);
      if (i > 0) stack.length = i;
      continue;
    }
    const attrs = {};
    for (let a = attr.exec(m[3]); a; a = attr.exec(m[3])) {
      const key = a[1].slice(a[1].indexOf(':') + 1);
      if (a[1].startsWith('xmlns')) continue;
      attrs[key] = decodeEntities(a[2] ?? a[3]);
    }
    attr.lastIndex = 0;
    if (attrs.style) {
      for (const decl of attrs.style.split(';')) {
        const colon = decl.indexOf(':');
        if (colon > 0) attrs[decl.slice(0, colon).trim()] = decl.slice(colon + 1).trim();
      }
    }
    const node = { name: local, attrs, children: [], text: '' };
    top.children.push(node);
    if (!m[4]) stack.push(node);
  }
  return root.children.find((n) => n.name === 'svg') || root.children[0] || root;
}

const NUMBER = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/g;

/** The numbers of a list ("1,2 3e1 -4"). */
export function numbers(text) {
  return (String(text || '').match(NUMBER) || []).map(Number);
}

/**
 * SVG path data as absolute segments: M, L, C, Z only (quadratic curves raised to cubic,
 * arcs cut into cubic quarters).
 * @param {string} d
 */
export function parsePath(d) {
  const out = [];
  const tokens = String(d || '').match(/[MmLlHhVvCcSsQqTtAaZz]|[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/g) || [];
  let i = 0, cmd = '', x = 0, y = 0, sx = 0, sy = 0, cx = 0, cy = 0, qx = 0, qy = 0, prev = '';
  const nextNum = () => Number(tokens[i++]);
  const hasNum = () => i < tokens.length && !/[A-Za-z]/.test(tokens[i]);
  while (i < tokens.length) {
    if (/[A-Za-z]/.test(tokens[i])) cmd = tokens[i++];
    else if (!cmd) { i++; continue; }
    const rel = cmd === cmd.toLowerCase();
    const C = cmd.toUpperCase();
    if (C === 'Z') {
      out.push(['Z']); x = sx; y = sy; prev = 'Z';
      continue;
    }
    if (!hasNum()) { cmd = ''; continue; }
    const ox = rel ? x : 0, oy = rel ? y : 0;
    if (C === 'M') {
      x = ox + nextNum(); y = oy + nextNum(); sx = x; sy = y;
      out.push(['M', x, y]);
      cmd = rel ? 'l' : 'L';
    } else if (C === 'L') {
      x = ox + nextNum(); y = oy + nextNum(); out.push(['L', x, y]);
    } else if (C === 'H') {
      x = ox + nextNum(); out.push(['L', x, y]);
    } else if (C === 'V') {
      y = (rel ? y : 0) + nextNum(); out.push(['L', x, y]);
    } else if (C === 'C' || C === 'S') {
      let x1, y1;
      if (C === 'C') { x1 = ox + nextNum(); y1 = oy + nextNum(); } else if (prev === 'C') { x1 = 2 * x - cx; y1 = 2 * y - cy; } else { x1 = x; y1 = y; }
      cx = ox + nextNum(); cy = oy + nextNum();
      x = ox + nextNum(); y = oy + nextNum();
      out.push(['C', x1, y1, cx, cy, x, y]);
      prev = 'C';
      continue;
    } else if (C === 'Q' || C === 'T') {
      if (C === 'Q') { qx = ox + nextNum(); qy = oy + nextNum(); } else if (prev === 'Q') { qx = 2 * x - qx; qy = 2 * y - qy; } else { qx = x; qy = y; }
      const nx = ox + nextNum(), ny = oy + nextNum();
      out.push(['C', x + 2 / 3 * (qx - x), y + 2 / 3 * (qy - y), nx + 2 / 3 * (qx - nx), ny + 2 / 3 * (qy - ny), nx, ny]);
      x = nx; y = ny; prev = 'Q';
      continue;
    } else if (C === 'A') {
      const rx = nextNum(), ry = nextNum(), rot = nextNum(), large = nextNum(), sweep = nextNum();
      const nx = ox + nextNum(), ny = oy + nextNum();
      out.push(...arcToCubics(x, y, rx, ry, rot, large, sweep, nx, ny));
      x = nx; y = ny;
    } else { i++; }
    prev = C;
  }
  return out;
}

/**
 * An SVG transform list as one matrix [a b c d e f].
 * @returns {[number, number, number, number, number, number]}
 */
export function parseTransform(text) {
  /** @type {[number, number, number, number, number, number]} */
  let m = [1, 0, 0, 1, 0, 0];
  const re = /(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\)/g;
  for (let t = re.exec(String(text || '')); t; t = re.exec(String(text || ''))) {
    const v = numbers(t[2]);
    let n;
    if (t[1] === 'matrix' && v.length === 6) n = v;
    else if (t[1] === 'translate') n = [1, 0, 0, 1, v[0] || 0, v[1] || 0];
    else if (t[1] === 'scale') n = [v[0] ?? 1, 0, 0, v[1] ?? v[0] ?? 1, 0, 0];
    else if (t[1] === 'rotate') {
      const a = (v[0] || 0) * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
      const cx = v[1] || 0, cy = v[2] || 0;
      n = [c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy];
    } else if (t[1] === 'skewX') n = [1, 0, Math.tan((v[0] || 0) * Math.PI / 180), 1, 0, 0];
    else if (t[1] === 'skewY') n = [1, Math.tan((v[0] || 0) * Math.PI / 180), 0, 1, 0, 0];
    // Later transforms of the list act first: m = n × m in our row-vector order.
    if (n) m = /** @type {[number, number, number, number, number, number]} */ ([
      n[0] * m[0] + n[1] * m[2], n[0] * m[1] + n[1] * m[3],
      n[2] * m[0] + n[3] * m[2], n[2] * m[1] + n[3] * m[3],
      n[4] * m[0] + n[5] * m[2] + m[4], n[4] * m[1] + n[5] * m[3] + m[5],
    ]);
  }
  return m;
}

const NAMED = {
  black: [0, 0, 0], white: [255, 255, 255], red: [255, 0, 0], green: [0, 128, 0], blue: [0, 0, 255],
  yellow: [255, 255, 0], gray: [128, 128, 128], grey: [128, 128, 128], silver: [192, 192, 192],
  maroon: [128, 0, 0], navy: [0, 0, 128], purple: [128, 0, 128], teal: [0, 128, 128], olive: [128, 128, 0],
  lime: [0, 255, 0], aqua: [0, 255, 255], cyan: [0, 255, 255], fuchsia: [255, 0, 255], magenta: [255, 0, 255],
  orange: [255, 165, 0],
};

/**
 * An SVG colour: { r, g, b, a } (channels 0–255, a 0–1), 'none', a url reference
 * ({ url: id }), or null when unreadable.
 * @returns {any}
 */
export function parseColor(text) {
  const s = String(text || '').trim();
  if (!s) return null;
  if (s === 'none' || s === 'transparent') return 'none';
  const url = /^url\(\s*['"]?#([^'")\s]+)['"]?\s*\)/.exec(s);
  if (url) return { url: url[1] };
  let m = /^#([0-9a-f]{3,8})$/i.exec(s);
  if (m) {
    let h = m[1];
    if (h.length === 3 || h.length === 4) h = h.split('').map((c) => c + c).join('');
    const v = parseInt(h.slice(0, 6), 16);
    return { r: v >> 16, g: (v >> 8) & 255, b: v & 255, a: h.length === 8 ? parseInt(h.slice(6), 16) / 255 : 1 };
  }
  m = /^rgba?\(([^)]*)\)$/i.exec(s);
  if (m) {
    const parts = m[1].split(/[\s,/]+/).filter(Boolean);
    const ch = (p) => (p.endsWith('%') ? parseFloat(p) * 2.55 : parseFloat(p));
    const a = parts[3] === undefined ? 1 : parts[3].endsWith('%') ? parseFloat(parts[3]) / 100 : parseFloat(parts[3]);
    return { r: ch(parts[0]), g: ch(parts[1]), b: ch(parts[2]), a };
  }
  const named = NAMED[s.toLowerCase()];
  return named ? { r: named[0], g: named[1], b: named[2], a: 1 } : null;
}

/**
 * The same tree from a DOM element (a page's shape layer), without serializing it.
 * @param {Element} el
 * @returns {SvgNode}
 */
export function fromDom(el) {
  /** @type {Record<string, string>} */
  const attrs = {};
  for (const a of Array.from(el.attributes || [])) {
    if (a.name.startsWith('xmlns')) continue;
    attrs[a.localName] = a.value;
  }
  if (attrs.style) {
    for (const decl of attrs.style.split(';')) {
      const colon = decl.indexOf(':');
      if (colon > 0) attrs[decl.slice(0, colon).trim()] = decl.slice(colon + 1).trim();
    }
  }
  const node = { name: el.localName, attrs, children: [], text: '' };
  for (let c = el.firstChild; c; c = c.nextSibling) {
    if (c.nodeType === 1) node.children.push(fromDom(/** @type {Element} */ (c)));
    else if (c.nodeType === 3 || c.nodeType === 4) node.text += /** @type {CharacterData} */ (c).data;
  }
  return node;
}
