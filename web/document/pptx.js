'use strict';
// PowerPoint export: one slide per live page SVG, with real text boxes, shapes and pictures,
// packed into an Office Open XML presentation by JSZip.
globalThis.PubPptx = (function () {
  const root = globalThis;
  const EMU_PER_PT = 12700;
  const PPTX_MIME = 'application/vnd.openxmlformats-officedocument.presentationml.presentation';
  const NS_A = 'http://schemas.openxmlformats.org/drawingml/2006/main';
  const NS_R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const NS_P = 'http://schemas.openxmlformats.org/presentationml/2006/main';
  const NS_REL = 'http://schemas.openxmlformats.org/package/2006/relationships';
  const NS_CT = 'http://schemas.openxmlformats.org/package/2006/content-types';
  const PML_NS = `xmlns:a="${NS_A}" xmlns:r="${NS_R}" xmlns:p="${NS_P}"`;
  const XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
  const LANG = 'fr-FR';

  const OFFICE_FONT = Object.fromEntries(PubFonts.FAMILIES.map((f) => [f.fam, f.office]));

  const NAMED_COLOURS = {
    black: '000000', white: 'FFFFFF', red: 'FF0000', green: '008000', blue: '0000FF',
    yellow: 'FFFF00', gray: '808080', grey: '808080',
  };

  // ---- Units, numbers, escaping ---------------------------------------------------------------

  const num = (v, dflt = 0) => {
    const n = parseFloat(v);
    return Number.isFinite(n) ? n : dflt;
  };
  const emu = (pt) => Math.round(num(pt) * EMU_PER_PT);
  const angle60k = (deg) => Math.round(deg * 60000);
  const frac100k = (f) => Math.round(f * 100000);
  const mod360 = (deg) => ((deg % 360) + 360) % 360;
  // PowerPoint refuses a whole file for one value outside its schema's range.
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const MAX_MARGIN = 51206400;
  const MAX_SPACING = 158400;

  // Characters XML 1.0 forbids would make the whole part unreadable, so they are dropped.
  const esc = PubCommon.escapeXml;

  // ---- Colours, fills, placement --------------------------------------------------------------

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

  function rotationOf(el) {
    const m = /rotate\(\s*(-?[\d.]+(?:e[-+]?\d+)?)/i.exec(el.getAttribute('transform') || '');
    return m ? mod360(num(m[1])) : 0;
  }

  function xfrm(x, y, w, h, rot = 0) {
    const r = angle60k(rot);
    return `<a:xfrm${r ? ` rot="${r}"` : ''}><a:off x="${emu(x)}" y="${emu(y)}"/>` +
      `<a:ext cx="${Math.max(1, emu(w))}" cy="${Math.max(1, emu(h))}"/></a:xfrm>`;
  }

  const prstGeom = (name, guides = '') =>
    `<a:prstGeom prst="${name}">${guides ? `<a:avLst>${guides}</a:avLst>` : '<a:avLst/>'}</a:prstGeom>`;

  const attrNum = (el, name, dflt = 0) => num(el.getAttribute(name), dflt);

  // ---- Path parser ------------------------------------------------------------------------------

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

  // Result segments: ['M', x, y], ['L', x, y], ['C', x1, y1, x2, y2, x, y], ['Q', x1, y1, x, y], ['Z'].
  function parsePath(d) {
    const tokens = String(d || '').match(/[MLHVCSQTAZ]|-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/gi) || [];
    const out = [];
    let cx = 0, cy = 0, sx = 0, sy = 0;
    let lastCubic = null, lastQuad = null;
    let i = 0;
    const isNum = (t) => t !== undefined && !/^[a-z]$/i.test(t);
    while (i < tokens.length) {
      if (isNum(tokens[i])) { i++; continue; } // numbers without a command of their own
      let cmd = tokens[i++].toUpperCase();
      if (cmd === 'Z') {
        out.push(['Z']);
        cx = sx; cy = sy; lastCubic = lastQuad = null;
        continue;
      }
      const n = ARG_COUNT[cmd];
      do {
        if (i + n > tokens.length || !tokens.slice(i, i + n).every(isNum)) break;
        const a = tokens.slice(i, i + n).map(Number);
        i += n;
        let cubic = null, quad = null;
        switch (cmd) {
          case 'M':
            cx = sx = a[0]; cy = sy = a[1];
            out.push(['M', cx, cy]);
            cmd = 'L';
            break;
          case 'L': cx = a[0]; cy = a[1]; out.push(['L', cx, cy]); break;
          case 'H': cx = a[0]; out.push(['L', cx, cy]); break;
          case 'V': cy = a[0]; out.push(['L', cx, cy]); break;
          case 'C':
            out.push(['C', ...a]); cubic = [a[2], a[3]]; cx = a[4]; cy = a[5];
            break;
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
        }
        lastCubic = cubic; lastQuad = quad;
      } while (isNum(tokens[i]));
    }
    return out;
  }

  // ---- Points and custom geometry -----------------------------------------------------------

  function parsePoints(text) {
    const pts = [];
    for (const pair of String(text || '').trim().split(/\s+/)) {
      const parts = pair.split(',');
      if (parts.length !== 2) continue;
      const x = parseFloat(parts[0]);
      if (!Number.isFinite(x)) continue;
      pts.push([x, num(parts[1])]);
    }
    return pts;
  }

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

  const polySegments = (pts, closed) => [
    ['M', ...pts[0]], ...pts.slice(1).map((p) => ['L', ...p]), ...(closed ? [['Z']] : []),
  ];

  // Placement is the box of every point, control points included.
  function custGeom(segments, open) {
    const coords = [];
    for (const s of segments) for (let i = 1; i + 1 < s.length; i += 2) coords.push([s[i], s[i + 1]]);
    if (!coords.length) return null;
    const x0 = Math.min(...coords.map((c) => c[0])), x1 = Math.max(...coords.map((c) => c[0]));
    const y0 = Math.min(...coords.map((c) => c[1])), y1 = Math.max(...coords.map((c) => c[1]));
    const pt = (x, y) => `<a:pt x="${emu(x - x0)}" y="${emu(y - y0)}"/>`;
    const pts = (s) => {
      let xml = '';
      for (let i = 1; i + 1 < s.length; i += 2) xml += pt(s[i], s[i + 1]);
      return xml;
    };
    const TAG = { M: 'moveTo', L: 'lnTo', C: 'cubicBezTo', Q: 'quadBezTo' };
    let body = '';
    for (const s of segments) {
      body += s[0] === 'Z' ? '<a:close/>' : `<a:${TAG[s[0]]}>${pts(s)}</a:${TAG[s[0]]}>`;
    }
    const w = Math.max(1, emu(x1 - x0)), h = Math.max(1, emu(y1 - y0));
    return {
      xfrm: xfrm(x0, y0, x1 - x0, y1 - y0),
      geom: '<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="r" b="b"/>' +
        `<a:pathLst><a:path w="${w}" h="${h}"${open ? ' fill="none"' : ''}>${body}</a:path></a:pathLst></a:custGeom>`,
    };
  }

  // ---- Media store --------------------------------------------------------------------------

  const base64Bytes = PubCommon.base64ToBytes;

  async function rasterise(url) {
    const img = new Image();
    img.src = url;
    await img.decode();
    const w0 = img.naturalWidth || 1000, h0 = img.naturalHeight || 1000;
    const s = Math.min(1, 2400 / Math.max(w0, h0));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(w0 * s));
    canvas.height = Math.max(1, Math.round(h0 * s));
    canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise((resolve, reject) =>
      canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('PNG encoding failed'))), 'image/png'));
    return new Uint8Array(await blob.arrayBuffer());
  }

  // Pictures of one export; each distinct URL is decoded and written once.
  class Media {
    constructor() {
      this.items = []; // { name, bytes, ext }
      this.byUrl = new Map(); // url -> Promise<name | null>
    }

    add(url) {
      if (!url) return Promise.resolve(null);
      if (!this.byUrl.has(url)) this.byUrl.set(url, this._store(url));
      return this.byUrl.get(url);
    }

    async _store(url) {
      const m = /^data:([^;,]*)((?:;[^;,]*)*),/i.exec(url);
      if (!m) return null;
      const mime = m[1].toLowerCase();
      const base64 = /;base64/i.test(m[2]);
      let bytes, ext;
      try {
        if (base64 && /png|jpg|jpeg|gif/.test(mime)) {
          bytes = base64Bytes(url.slice(m[0].length));
          ext = mime.includes('png') ? 'png' : mime.includes('gif') ? 'gif' : 'jpeg';
        } else {
          bytes = await rasterise(url);
          ext = 'png';
        }
      } catch (err) {
        console.warn('pptx: image skipped', err);
        return null;
      }
      const name = `image${this.items.length + 1}.${ext}`;
      this.items.push({ name, bytes, ext });
      return name;
    }
  }

  // ---- Text boxes -------------------------------------------------------------------------------

  const DEFAULT_STYLE = {
    size: 10, font: 'om-sans', color: '#000000', weight: '', style: '', decoration: '',
    transform: '', variant: '', spacing: 0, valign: '',
  };

  function styleOf(el, parent) {
    const s = el.style;
    if (!s) return parent;
    const out = { ...parent };
    const size = parseFloat(s.fontSize);
    if (Number.isFinite(size)) out.size = size;
    if (s.fontFamily) out.font = s.fontFamily;
    if (s.color && s.color !== 'transparent' && s.color !== 'inherit') out.color = s.color;
    if (s.fontWeight) out.weight = s.fontWeight;
    if (s.fontStyle) out.style = s.fontStyle;
    const deco = s.textDecoration || s.textDecorationLine;
    if (deco) out.decoration = deco;
    if (s.textTransform) out.transform = s.textTransform;
    if (s.fontVariant) out.variant = s.fontVariant;
    if (s.letterSpacing) out.spacing = num(s.letterSpacing);
    if (s.verticalAlign) out.valign = s.verticalAlign;
    return out;
  }

  function officeFont(fontString) {
    const m = /om-(\w+)/.exec(fontString || '');
    return (m && OFFICE_FONT[m[1]]) || 'Arial';
  }

  const scriptShift = (style) => style.valign === 'super' || style.valign === 'sub';
  const runSize = (style, zoom) => style.size * zoom * (scriptShift(style) ? 0.83 : 1);

  function runProps(style, zoom, tag = 'a:rPr') {
    let attrs = ` lang="${LANG}" sz="${Math.min(400000, Math.max(100, Math.round(runSize(style, zoom) * 100)))}"`;
    const w = String(style.weight || '');
    const wn = parseInt(w, 10);
    if (w.includes('bold') || (wn >= 600 && wn <= 900)) attrs += ' b="1"';
    if (/italic|oblique/.test(style.style || '')) attrs += ' i="1"';
    if ((style.decoration || '').includes('underline')) attrs += ' u="sng"';
    if ((style.decoration || '').includes('line-through')) attrs += ' strike="sngStrike"';
    if (style.transform === 'uppercase') attrs += ' cap="all"';
    else if ((style.variant || '').includes('small-caps')) attrs += ' cap="small"';
    if (style.spacing) attrs += ` spc="${clamp(Math.round(style.spacing * zoom * 100), -400000, 400000)}"`;
    if (style.valign === 'super') attrs += ' baseline="30000"';
    else if (style.valign === 'sub') attrs += ' baseline="-25000"';
    const face = esc(officeFont(style.font));
    return `<${tag}${attrs} dirty="0">${solidFill(style.color)}` +
      `<a:latin typeface="${face}"/><a:cs typeface="${face}"/></${tag}>`;
  }

  // lineHeight is the paragraph's inline line-height; h the on-screen height in points (null
  // when the page is not on screen); maxSize the largest font size of its text, zoom included.
  function lineSpacingXml(lineHeight, zoom, h, maxSize) {
    const lh = String(lineHeight || '').trim();
    if (/^-?[\d.]+px$/.test(lh)) {
      let v = parseFloat(lh) * zoom;
      if (h != null && h < 1.5 * Math.max(v, maxSize)) v = Math.max(v, Math.min(h, maxSize));
      return `<a:lnSpc><a:spcPts val="${clamp(Math.round(v * 100), 0, MAX_SPACING)}"/></a:lnSpc>`;
    }
    if (/^[\d.]+$/.test(lh) && Number.isFinite(parseFloat(lh))) {
      return `<a:lnSpc><a:spcPct val="${clamp(Math.round(parseFloat(lh) / 1.17 * 100000), 0, 13200000)}"/></a:lnSpc>`;
    }
    return '';
  }

  // CSS shorthand completion: top, right, bottom, left.
  function paddings(text) {
    const v = String(text || '').trim().split(/\s+/).filter(Boolean).map((t) => num(t));
    if (!v.length) return [0, 0, 0, 0];
    if (v.length === 1) return [v[0], v[0], v[0], v[0]];
    if (v.length === 2) return [v[0], v[1], v[0], v[1]];
    if (v.length === 3) return [v[0], v[1], v[2], v[1]];
    return v.slice(0, 4);
  }

  function charRect(node, i) {
    const range = node.ownerDocument.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    const rects = range.getClientRects();
    return rects.length ? rects[0] : null;
  }

  function firstCharRect(node, from, to, nonBlank) {
    const text = node.data;
    for (let i = from; i < to; i++) {
      if (nonBlank && /\s/.test(text[i])) continue;
      return charRect(node, i);
    }
    return null;
  }

  // Every text node of a paragraph (floats excluded), for first-character measurements.
  function textNodes(el, out = []) {
    for (const c of el.childNodes) {
      if (c.nodeType === 3) out.push(c);
      else if (c.nodeType === 1 && !(c.classList && c.classList.contains('pub-wrap'))) textNodes(c, out);
    }
    return out;
  }

  function firstNonBlankRect(p) {
    for (const node of textNodes(p)) {
      const rect = firstCharRect(node, 0, node.data.length, true);
      if (rect) return { node, rect };
    }
    return null;
  }

  // One HTML paragraph becomes one PowerPoint paragraph per band of lines beside obstacles.
  function paragraphXml(p, frame) {
    const { zoom, obstacles, K, tfRect, measured } = frame;
    // Lines that the frame hides at its bottom are left out, like whole hidden paragraphs.
    const clipAt = frame.clipBottom != null && p.getBoundingClientRect().bottom > frame.clipBottom + 0.5
      ? frame.clipBottom : null;
    const wordwise = obstacles.length > 0 || clipAt != null;
    const base = styleOf(p, DEFAULT_STYLE);
    const segments = [];
    let seg = null;
    let lastStyle = base;
    let maxSize = 0;

    const newSegment = (key) => {
      seg = { key, runs: [], top: null, bottom: null, run: null };
      segments.push(seg);
    };
    const addText = (text, style, el) => {
      if (frame.clipped) return;
      if (!seg) newSegment(null);
      if (!seg.run || seg.run.el !== el) {
        seg.run = { el, style, text: '' };
        seg.runs.push(seg.run);
      }
      seg.run.text += text;
      lastStyle = style;
      if (/\S/.test(text)) maxSize = Math.max(maxSize, runSize(style, zoom));
    };
    const addBreak = (style) => {
      if (frame.clipped) return;
      if (!seg) newSegment(null);
      seg.runs.push({ br: true, style });
      seg.run = null;
      lastStyle = style;
    };
    // Margins of the lines whose middle runs beside side obstacles, keyed to whole points.
    const band = (rect) => {
      const mid = (rect.top + rect.height / 2 - tfRect.top) * K;
      let left = 0, right = 0;
      for (const o of obstacles) {
        if (o.full || mid < o.y0 || mid > o.y1) continue;
        if (o.x0 <= 0.5) left = Math.max(left, o.x1);
        else right = Math.max(right, frame.width - o.x0);
      }
      return { key: `${Math.round(left)},${Math.round(right)}`, left, right };
    };
    const fullBetween = (above, below) =>
      obstacles.some((o) => o.full && o.y1 > above && o.y0 < below);
    const addWord = (node, start, word, style, el) => {
      const lead = word.search(/\S/);
      const rect = lead >= 0 && !frame.clipped ? charRect(node, start + lead) : null;
      if (rect && clipAt != null && rect.top + rect.height / 2 > clipAt) frame.clipped = true;
      if (rect && !frame.clipped && (rect.width > 0 || rect.height > 0)) {
        const b = band(rect);
        const top = (rect.top - tfRect.top) * K, bottom = (rect.bottom - tfRect.top) * K;
        if (!seg) newSegment(b.key);
        else if (seg.key === null) seg.key = b.key;
        else if (seg.key !== b.key || (seg.bottom != null && fullBetween(seg.bottom, top))) newSegment(b.key);
        seg.left = b.left; seg.right = b.right;
        if (seg.top == null) seg.top = top;
        seg.bottom = bottom;
      }
      addText(word, style, el);
    };
    const walk = (el, style) => {
      for (const c of el.childNodes) {
        if (c.nodeType === 3) {
          const lines = c.data.split('\n');
          let offset = 0;
          lines.forEach((line, li) => {
            if (li > 0) addBreak(style);
            if (line) {
              if (!wordwise) addText(line, style, el);
              else {
                const re = /\S+\s*|\s+/g;
                let m;
                while ((m = re.exec(line))) addWord(c, offset + m.index, m[0], style, el);
              }
            }
            offset += line.length + 1;
          });
        } else if (c.nodeType === 1) {
          if (c.classList && c.classList.contains('pub-wrap')) continue;
          const s = styleOf(c, style);
          if (c.localName === 'br') addBreak(s);
          else walk(c, s);
        }
      }
    };
    walk(p, base);
    if (!segments.length) {
      if (frame.clipped) return '';
      newSegment(null);
    }

    const ps = p.style;
    const algn = { center: 'ctr', right: 'r', justify: 'just' }[ps.textAlign] || 'l';
    const h = measured ? p.getBoundingClientRect().height * K : null;
    const lnSpc = lineSpacingXml(ps.lineHeight, zoom, h, maxSize);
    const spcPts = (tag, v) => `<a:${tag}><a:spcPts val="${clamp(Math.round(v * 100), 0, MAX_SPACING)}"/></a:${tag}>`;
    const end = runProps(lastStyle, zoom, 'a:endParaRPr');
    return segments.map((sg, i) => {
      const marL = clamp(emu((num(ps.marginLeft) * zoom) + (sg.left || 0)), 0, MAX_MARGIN);
      const marR = clamp(emu((num(ps.marginRight) * zoom) + (sg.right || 0)), 0, MAX_MARGIN);
      const indent = i === 0 ? clamp(emu(num(ps.textIndent) * zoom), -MAX_MARGIN, MAX_MARGIN) : 0;
      let before = i === 0 ? num(ps.marginTop) * zoom : 0;
      const prev = segments[i - 1];
      if (prev && prev.bottom != null && sg.top != null && fullBetween(prev.bottom, sg.top)) {
        before = Math.max(0, sg.top - prev.bottom);
      }
      const after = i === segments.length - 1 ? num(ps.marginBottom) * zoom : 0;
      const attrs = (marL ? ` marL="${marL}"` : '') + (marR ? ` marR="${marR}"` : '') +
        (indent ? ` indent="${indent}"` : '') + ` algn="${algn}"`;
      let runs = '';
      for (const r of sg.runs) {
        runs += r.br ? `<a:br>${runProps(r.style, zoom)}</a:br>`
          : `<a:r>${runProps(r.style, zoom)}<a:t>${esc(r.text)}</a:t></a:r>`;
      }
      return `<a:p><a:pPr${attrs}>${lnSpc}${spcPts('spcBef', before)}${spcPts('spcAft', after)}` +
        `<a:buNone/></a:pPr>${runs}${end}</a:p>`;
    }).join('');
  }

  function textBoxXml(fo, slide) {
    const outer = fo.firstElementChild;
    if (!outer) return null;
    const tf = Array.from(outer.children).find((c) => c.classList.contains('pub-tf')) ||
      outer.querySelector('.pub-tf');
    if (!tf) return null;
    const x = attrNum(fo, 'x'), y = attrNum(fo, 'y');
    const w = attrNum(fo, 'width'), h = attrNum(fo, 'height');
    const rot = rotationOf(fo);
    const zoom = num(tf.style.zoom, 1) || 1;
    const [padT, padR, padB, padL] = paddings(outer.style.padding);
    const anchor = { center: 'ctr', 'flex-end': 'b' }[outer.style.justifyContent] || 't';
    const cols = clamp(parseInt(tf.style.columnCount, 10) || 1, 1, 16);
    const gap = num(tf.style.columnGap);
    const K = slide.K;
    const measured = rot === 0 && slide.onScreen;
    const tfRect = measured ? tf.getBoundingClientRect() : null;
    const frame = {
      zoom, K, tfRect, measured, obstacles: [], width: tfRect ? tfRect.width * K : w,
      clipBottom: null, clipped: false,
    };
    if (measured && cols === 1) {
      for (const c of tf.children) {
        if (!c.classList.contains('pub-wrap')) continue;
        const r = c.getBoundingClientRect();
        if (r.width < 0.5 || r.height < 0.5) continue;
        const o = {
          x0: (r.left - tfRect.left) * K, x1: (r.right - tfRect.left) * K,
          y0: (r.top - tfRect.top) * K, y1: (r.bottom - tfRect.top) * K,
        };
        o.full = o.x1 - o.x0 >= 0.7 * frame.width;
        frame.obstacles.push(o);
      }
    }

    let paragraphs = Array.from(tf.children).filter((c) => c.localName === 'p');
    let topInset = padT;
    if (measured && anchor === 't') {
      const outerRect = outer.getBoundingClientRect();
      const visibleBottom = outerRect.bottom - padB / K;
      const hidden = paragraphs.findIndex((p) => {
        const r = p.getBoundingClientRect();
        const nodes = textNodes(p).filter((n) => n.data.length);
        const first = nodes.length ? charRect(nodes[0], 0) : null;
        const line = first ? Math.min(r.height, first.height) : r.height;
        return r.top + line / 2 > visibleBottom;
      });
      if (hidden >= 0) paragraphs = paragraphs.slice(0, hidden);
      frame.clipBottom = visibleBottom;
      let firstRect = null;
      for (const p of paragraphs) if ((firstRect = firstNonBlankRect(p))) break;
      if (firstRect) {
        // Paragraphs above the first text (blank lines) are exported too, so their height is
        // not part of the inset; measured from the first paragraph's top, they stay in place.
        const textP = paragraphs.find((p) => p.contains(firstRect.node));
        const mt = num(paragraphs[0].style.marginTop) * zoom;
        const above = (textP.getBoundingClientRect().top - paragraphs[0].getBoundingClientRect().top) * K;
        const start = (firstRect.rect.top - outerRect.top) * K - mt - above;
        if (start > padT + 2) topInset = start;
      }
    }

    let body = '';
    for (const p of paragraphs) {
      if (frame.clipped) break;
      body += paragraphXml(p, frame);
    }
    if (!body) body = `<a:p><a:endParaRPr lang="${LANG}" sz="1000" dirty="0"/></a:p>`;
    const colAttrs = cols > 1 ? ` numCol="${cols}" spcCol="${emu(gap * zoom)}"` : '';
    const bodyPr = `<a:bodyPr wrap="square" lIns="${emu(padL)}" tIns="${emu(topInset)}" ` +
      `rIns="${emu(padR)}" bIns="${emu(padB)}" anchor="${anchor}" rtlCol="0"${colAttrs}><a:noAutofit/></a:bodyPr>`;
    const id = ++slide.nextId;
    return `<p:sp><p:nvSpPr><p:cNvPr id="${id}" name="Texte ${id}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>` +
      `<p:spPr>${xfrm(x, y, w, h, rot)}${prstGeom('rect')}<a:noFill/></p:spPr>` +
      `<p:txBody>${bodyPr}<a:lstStyle/>${body}</p:txBody></p:sp>`;
  }

  // ---- Slide builder ----------------------------------------------------------------------------

  // An id is looked up in the slide's own page first: every rendered document numbers its
  // definitions from 1, so the viewer's document and one on the stage share ids.
  function refTarget(svg, value) {
    const m = /url\(\s*["']?#([^"')\s]+)/.exec(value || '');
    if (!m) return undefined;
    const doc = svg.ownerDocument;
    return svg.querySelector('#' + CSS.escape(m[1])) || (doc && doc.getElementById(m[1])) || null;
  }

  const hrefOf = (el) => el.getAttribute('href') || el.getAttribute('xlink:href') ||
    el.getAttributeNS('http://www.w3.org/1999/xlink', 'href');

  class Slide {
    constructor(svg, media) {
      this.svg = svg;
      this.media = media;
      this.shapes = [];
      this.nextId = 1;
      this.rels = []; // picture names in order of first use; rId = index + 2
      this.shadow = null;
      const vb = (svg.getAttribute('viewBox') || '0 0 612 792').trim().split(/[\s,]+/).map(Number);
      this.width = Number.isFinite(vb[2]) ? vb[2] : 612;
      this.height = Number.isFinite(vb[3]) ? vb[3] : 792;
      const screenW = svg.getBoundingClientRect ? svg.getBoundingClientRect().width : 0;
      this.onScreen = screenW > 0;
      this.K = this.onScreen ? this.width / screenW : 1;
    }

    relId(name) {
      let i = this.rels.indexOf(name);
      if (i < 0) { this.rels.push(name); i = this.rels.length - 1; }
      return `rId${i + 2}`;
    }

    async walk(parent) {
      for (const el of Array.from(parent.children)) {
        const tag = el.localName;
        if (tag === 'defs') continue;
        if (tag === 'g' && el.hasAttribute('opacity') &&
            /translate\(\s*-?[\d.]+(?:e[-+]?\d+)?[\s,]+-?[\d.]+/i.test(el.getAttribute('transform') || '')) {
          this.shadow = this.readShadow(el);
          continue;
        }
        const shadow = this.shadow;
        this.shadow = null;
        if (tag === 'g') await this.walk(el);
        else await this.draw(el, shadow);
      }
    }

    readShadow(g) {
      const m = /translate\(\s*(-?[\d.]+(?:e[-+]?\d+)?)[\s,]+(-?[\d.]+(?:e[-+]?\d+)?)/i.exec(g.getAttribute('transform'));
      const child = g.firstElementChild;
      const fill = child && child.getAttribute('fill');
      const colour = fill && fill !== 'none' ? fill : child && child.getAttribute('stroke');
      return { dx: num(m[1]), dy: num(m[2]), alpha: num(g.getAttribute('opacity')) || 1, colour };
    }

    async fillXml(el) {
      const fill = el.getAttribute('fill');
      if (!fill || fill === 'none') return '<a:noFill/>';
      const target = refTarget(this.svg, fill);
      if (target === undefined) return solidFill(fill, attrNum(el, 'fill-opacity', 1));
      if (!target) return '<a:noFill/>';
      const kind = target.localName;
      if (kind === 'pattern') {
        const img = target.querySelector('image');
        const name = img ? await this.media.add(hrefOf(img)) : null;
        if (!name) return '<a:noFill/>';
        return `<a:blipFill dpi="0" rotWithShape="1"><a:blip r:embed="${this.relId(name)}"/>` +
          '<a:srcRect/><a:stretch><a:fillRect/></a:stretch></a:blipFill>';
      }
      if (kind !== 'linearGradient' && kind !== 'radialGradient') return '<a:noFill/>';
      const stops = Array.from(target.children).filter((s) => s.localName === 'stop');
      if (!stops.length) return '<a:noFill/>';
      const gs = stops.map((s) => {
        const raw = s.getAttribute('offset') || '0';
        let off = num(raw);
        if (raw.trim().endsWith('%')) off /= 100;
        off = Math.min(1, Math.max(0, off));
        const hex = hexColor(s.getAttribute('stop-color')) || '000000';
        return `<a:gs pos="${frac100k(off)}">${srgb(hex, attrNum(s, 'stop-opacity', 1))}</a:gs>`;
      }).join('');
      if (kind === 'radialGradient') {
        return `<a:gradFill rotWithShape="1"><a:gsLst>${gs}</a:gsLst><a:path path="circle">` +
          '<a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path></a:gradFill>';
      }
      const m = /rotate\(\s*(-?[\d.]+(?:e[-+]?\d+)?)/i.exec(target.getAttribute('gradientTransform') || '');
      const ang = m ? mod360(num(m[1])) : 0;
      return `<a:gradFill rotWithShape="1"><a:gsLst>${gs}</a:gsLst>` +
        `<a:lin ang="${angle60k(ang)}" scaled="0"/></a:gradFill>`;
    }

    lineXml(el) {
      const stroke = el.getAttribute('stroke');
      if (!stroke || stroke === 'none') return '<a:ln><a:noFill/></a:ln>';
      const dash = el.hasAttribute('stroke-dasharray') ? '<a:prstDash val="dash"/>' : '';
      // Ends and corners as SVG draws them (butt and miter unless told), not Office's defaults.
      const cap = { round: 'rnd', square: 'sq' }[el.getAttribute('stroke-linecap')] || 'flat';
      const join = { round: '<a:round/>', bevel: '<a:bevel/>' }[el.getAttribute('stroke-linejoin')] ||
        '<a:miter lim="800000"/>';
      return `<a:ln w="${emu(attrNum(el, 'stroke-width', 1))}" cap="${cap}">` +
        `${solidFill(stroke, attrNum(el, 'stroke-opacity', 1))}${dash}${join}</a:ln>`;
    }

    shadowXml(sh) {
      if (!sh) return '';
      const dist = Math.hypot(sh.dx, sh.dy);
      const dir = mod360(Math.atan2(sh.dy, sh.dx) * 180 / Math.PI);
      const hex = hexColor(sh.colour) || '808080';
      return `<a:effectLst><a:outerShdw blurRad="0" dist="${emu(dist)}" dir="${angle60k(dir)}" ` +
        `algn="tl" rotWithShape="0">${srgb(hex, sh.alpha)}</a:outerShdw></a:effectLst>`;
    }

    shape(kind, placement, geom, fill, line, shadow) {
      const id = ++this.nextId;
      this.shapes.push(`<p:sp><p:nvSpPr><p:cNvPr id="${id}" name="${kind} ${id}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>` +
        `<p:spPr>${placement}${geom}${fill}${line}${this.shadowXml(shadow)}</p:spPr></p:sp>`);
    }

    async picture(url, x, y, w, h, rot) {
      const name = await this.media.add(url);
      if (!name) return false;
      const id = ++this.nextId;
      this.shapes.push(`<p:pic><p:nvPicPr><p:cNvPr id="${id}" name="Image ${id}"/>` +
        '<p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>' +
        `<p:blipFill><a:blip r:embed="${this.relId(name)}"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>` +
        `<p:spPr>${xfrm(x, y, w, h, rot)}${prstGeom('rect')}</p:spPr></p:pic>`);
      return true;
    }

    async draw(el, shadow) {
      switch (el.localName) {
        case 'rect': {
          if (el.getAttribute('width') === '100%') return;
          const w = attrNum(el, 'width'), h = attrNum(el, 'height'), rx = attrNum(el, 'rx');
          const geom = rx > 0
            ? prstGeom('roundRect', `<a:gd name="adj" fmla="val ${Math.min(50000,
              Math.round(rx / Math.max(1e-9, Math.min(w, h)) * 100000))}"/>`)
            : prstGeom('rect');
          this.shape('Rectangle', xfrm(attrNum(el, 'x'), attrNum(el, 'y'), w, h),
            geom, await this.fillXml(el), this.lineXml(el), shadow);
          return;
        }
        case 'ellipse': {
          const cx = attrNum(el, 'cx'), cy = attrNum(el, 'cy');
          const rx = attrNum(el, 'rx'), ry = attrNum(el, 'ry');
          this.shape('Ellipse', xfrm(cx - rx, cy - ry, 2 * rx, 2 * ry, rotationOf(el)),
            prstGeom('ellipse'), await this.fillXml(el), this.lineXml(el), shadow);
          return;
        }
        case 'polygon':
        case 'polyline': {
          const pts = parsePoints(el.getAttribute('points'));
          if (pts.length < 2) return;
          if (el.localName === 'polyline') {
            const g = custGeom(polySegments(pts, false), true);
            this.shape('Ligne', g.xfrm, g.geom, '<a:noFill/>', this.lineXml(el), shadow);
            return;
          }
          const box = axisRect(pts);
          if (box) {
            const stroke = el.getAttribute('stroke');
            const target = refTarget(this.svg, el.getAttribute('fill'));
            if (target && target.localName === 'pattern' && (!stroke || stroke === 'none')) {
              const img = target.querySelector('image');
              if (img && await this.picture(hrefOf(img), box.x, box.y, box.w, box.h, 0)) return;
            }
            this.shape('Rectangle', xfrm(box.x, box.y, box.w, box.h), prstGeom('rect'),
              await this.fillXml(el), this.lineXml(el), shadow);
            return;
          }
          const g = custGeom(polySegments(pts, true), false);
          this.shape('Forme', g.xfrm, g.geom, await this.fillXml(el), this.lineXml(el), shadow);
          return;
        }
        case 'path': {
          const segs = parsePath(el.getAttribute('d'));
          const fill = el.getAttribute('fill');
          const open = !segs.some((s) => s[0] === 'Z') && (!fill || fill === 'none');
          const g = custGeom(segs, open);
          if (!g) return;
          this.shape('Forme', g.xfrm, g.geom, open ? '<a:noFill/>' : await this.fillXml(el),
            this.lineXml(el), shadow);
          return;
        }
        case 'image':
          await this.picture(hrefOf(el), attrNum(el, 'x'), attrNum(el, 'y'),
            attrNum(el, 'width'), attrNum(el, 'height'), rotationOf(el));
          return;
        case 'foreignObject': {
          const xml = textBoxXml(el, this);
          if (xml) this.shapes.push(xml);
          return;
        }
        default:
      }
    }

    xml() {
      return `${XML_DECL}<p:sld ${PML_NS}><p:cSld><p:spTree>${EMPTY_GROUP}${this.shapes.join('')}` +
        '</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>';
    }

    relsXml() {
      return relationships([
        ['rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'],
        ...this.rels.map((name, i) => [`rId${i + 2}`, 'image', `../media/${name}`]),
      ]);
    }
  }

  async function buildSlide(svg, media) {
    const slide = new Slide(svg, media);
    await slide.walk(svg);
    return { xml: slide.xml(), rels: slide.relsXml(), width: slide.width, height: slide.height };
  }

  // ---- Package --------------------------------------------------------------------------------

  const EMPTY_GROUP = '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>' +
    '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/>' +
    '<a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>';

  const SLIDE_LIMITS = [914400, 51206400];
  const clampSlide = (v) => Math.min(SLIDE_LIMITS[1], Math.max(SLIDE_LIMITS[0], v));

  function relationships(list) {
    const items = list.map(([id, type, target]) => {
      const t = type.includes('/') ? `${NS_REL}/${type}` : `${NS_R}/${type}`;
      return `<Relationship Id="${id}" Type="${t}" Target="${target}"/>`;
    }).join('');
    return `${XML_DECL}<Relationships xmlns="${NS_REL}">${items}</Relationships>`;
  }

  function textLevels() {
    let xml = '';
    for (let i = 1; i <= 9; i++) {
      xml += `<a:lvl${i}pPr marL="0" indent="0" algn="l" defTabSz="457200"><a:buNone/>` +
        '<a:defRPr sz="1000" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>' +
        '<a:latin typeface="+mn-lt"/><a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/></a:defRPr>' +
        `</a:lvl${i}pPr>`;
    }
    return xml;
  }

  const CT = 'application/vnd.openxmlformats-officedocument.';
  const PML_CT = `${CT}presentationml.`;

  function contentTypes(slideCount, exts) {
    const over = [
      ['/ppt/presentation.xml', `${PML_CT}presentation.main+xml`],
      ['/ppt/slideMasters/slideMaster1.xml', `${PML_CT}slideMaster+xml`],
      ['/ppt/slideLayouts/slideLayout1.xml', `${PML_CT}slideLayout+xml`],
      ['/ppt/theme/theme1.xml', `${CT}theme+xml`],
      ['/ppt/presProps.xml', `${PML_CT}presProps+xml`],
      ['/ppt/viewProps.xml', `${PML_CT}viewProps+xml`],
      ['/ppt/tableStyles.xml', `${PML_CT}tableStyles+xml`],
    ];
    for (let n = 1; n <= slideCount; n++) over.push([`/ppt/slides/slide${n}.xml`, `${PML_CT}slide+xml`]);
    over.push(['/docProps/core.xml', 'application/vnd.openxmlformats-package.core-properties+xml']);
    over.push(['/docProps/app.xml', `${CT}extended-properties+xml`]);
    return `${XML_DECL}<Types xmlns="${NS_CT}">` +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      exts.map((e) => `<Default Extension="${e}" ContentType="image/${e}"/>`).join('') +
      over.map(([p, t]) => `<Override PartName="${p}" ContentType="${t}"/>`).join('') + '</Types>';
  }

  function coreXml(title) {
    const now = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
    return `${XML_DECL}<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ` +
      'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ' +
      'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
      `<dc:title>${esc(title)}</dc:title><dc:creator>Ombrel</dc:creator>` +
      `<dcterms:created xsi:type="dcterms:W3CDTF">${now}</dcterms:created>` +
      `<dcterms:modified xsi:type="dcterms:W3CDTF">${now}</dcterms:modified></cp:coreProperties>`;
  }

  const appXml = (n) => `${XML_DECL}<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">` +
    `<Application>Ombrel</Application><Slides>${n}</Slides></Properties>`;

  function presentationXml(n, cx, cy) {
    let ids = '';
    for (let i = 0; i < n; i++) ids += `<p:sldId id="${256 + i}" r:id="rId${i + 3}"/>`;
    return `${XML_DECL}<p:presentation ${PML_NS} saveSubsetFonts="1">` +
      '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>' +
      `<p:sldIdLst>${ids}</p:sldIdLst><p:sldSz cx="${cx}" cy="${cy}"/>` +
      '<p:notesSz cx="6858000" cy="9144000"/>' +
      `<p:defaultTextStyle>${textLevels()}</p:defaultTextStyle></p:presentation>`;
  }

  function presentationRels(n) {
    const list = [
      ['rId1', 'slideMaster', 'slideMasters/slideMaster1.xml'],
      ['rId2', 'theme', 'theme/theme1.xml'],
    ];
    for (let i = 0; i < n; i++) list.push([`rId${i + 3}`, 'slide', `slides/slide${i + 1}.xml`]);
    list.push([`rId${n + 3}`, 'presProps', 'presProps.xml']);
    list.push([`rId${n + 4}`, 'viewProps', 'viewProps.xml']);
    list.push([`rId${n + 5}`, 'tableStyles', 'tableStyles.xml']);
    return relationships(list);
  }

  function themeXml() {
    const colours = [['dk1', '000000'], ['lt1', 'FFFFFF'], ['dk2', '44546A'], ['lt2', 'E7E6E6'],
      ['accent1', '4472C4'], ['accent2', 'ED7D31'], ['accent3', 'A5A5A5'], ['accent4', 'FFC000'],
      ['accent5', '5B9BD5'], ['accent6', '70AD47'], ['hlink', '0563C1'], ['folHlink', '954F72']]
      .map(([n, v]) => `<a:${n}><a:srgbClr val="${v}"/></a:${n}>`).join('');
    const fonts = '<a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/>';
    const ph = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>';
    const lines = [6350, 12700, 19050].map((w) => `<a:ln w="${w}">${ph}</a:ln>`).join('');
    const effect = '<a:effectStyle><a:effectLst/></a:effectStyle>';
    return `${XML_DECL}<a:theme xmlns:a="${NS_A}" name="Ombrel">\n<a:themeElements>\n` +
      `<a:clrScheme name="Office">${colours}</a:clrScheme>\n` +
      `<a:fontScheme name="Office"><a:majorFont>${fonts}</a:majorFont><a:minorFont>${fonts}</a:minorFont></a:fontScheme>\n` +
      `<a:fmtScheme name="Office"><a:fillStyleLst>${ph.repeat(3)}</a:fillStyleLst>` +
      `<a:lnStyleLst>${lines}</a:lnStyleLst><a:effectStyleLst>${effect.repeat(3)}</a:effectStyleLst>` +
      `<a:bgFillStyleLst>${ph.repeat(3)}</a:bgFillStyleLst></a:fmtScheme>\n` +
      '</a:themeElements>\n<a:objectDefaults/>\n<a:extraClrSchemeLst/>\n</a:theme>';
  }

  function masterXml() {
    const levels = textLevels();
    return `${XML_DECL}<p:sldMaster ${PML_NS}><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>` +
      `<p:spTree>${EMPTY_GROUP}</p:spTree></p:cSld>` +
      '<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" ' +
      'accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>' +
      '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>' +
      `<p:txStyles><p:titleStyle>${levels}</p:titleStyle><p:bodyStyle>${levels}</p:bodyStyle>` +
      `<p:otherStyle>${levels}</p:otherStyle></p:txStyles></p:sldMaster>`;
  }

  const layoutXml = () => `${XML_DECL}<p:sldLayout ${PML_NS} type="blank" preserve="1">` +
    `<p:cSld name="Vide"><p:spTree>${EMPTY_GROUP}</p:spTree></p:cSld>` +
    '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>';

  function jszip() {
    if (root && root.JSZip) return root.JSZip;
    if (typeof require === 'function') {
      try { return require('jszip'); } catch { /* not installed */ }
    }
    return null;
  }

  // pages: the document's mounted pages ({ svg, frames, ... }).
  async function build(docPages, options) {
    const JSZip = jszip();
    if (!JSZip) throw new Error('JSZip missing');
    const pages = Array.from(docPages || [], (page) => page.svg || page);
    if (!pages.length) throw new Error('Aucune page à exporter');
    const title = options && options.title != null ? String(options.title) : 'Document';

    const media = new Media();
    const slides = [];
    for (const svg of pages) slides.push(await buildSlide(svg, media));
    const cx = clampSlide(emu(slides[0].width)), cy = clampSlide(emu(slides[0].height));
    const exts = [...new Set(media.items.map((m) => m.ext))];
    const n = slides.length;

    const zip = new JSZip();
    // Parts only: folder entries are no parts of a package.
    const put = (name, data) => zip.file(name, data, { createFolders: false });
    put('[Content_Types].xml', contentTypes(n, exts));
    put('_rels/.rels', relationships([
      ['rId1', 'officeDocument', 'ppt/presentation.xml'],
      ['rId2', 'metadata/core-properties', 'docProps/core.xml'],
      ['rId3', 'extended-properties', 'docProps/app.xml'],
    ]));
    put('docProps/core.xml', coreXml(title));
    put('docProps/app.xml', appXml(n));
    put('ppt/presentation.xml', presentationXml(n, cx, cy));
    put('ppt/_rels/presentation.xml.rels', presentationRels(n));
    put('ppt/presProps.xml', `${XML_DECL}<p:presentationPr ${PML_NS}/>`);
    put('ppt/viewProps.xml', `${XML_DECL}<p:viewPr ${PML_NS}><p:normalViewPr>` +
      '<p:restoredLeft sz="15620"/><p:restoredTop sz="94660"/></p:normalViewPr>' +
      '<p:gridSpacing cx="72008" cy="72008"/></p:viewPr>');
    put('ppt/tableStyles.xml', `${XML_DECL}<a:tblStyleLst xmlns:a="${NS_A}" ` +
      'def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>');
    put('ppt/theme/theme1.xml', themeXml());
    put('ppt/slideMasters/slideMaster1.xml', masterXml());
    put('ppt/slideMasters/_rels/slideMaster1.xml.rels', relationships([
      ['rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'],
      ['rId2', 'theme', '../theme/theme1.xml'],
    ]));
    put('ppt/slideLayouts/slideLayout1.xml', layoutXml());
    put('ppt/slideLayouts/_rels/slideLayout1.xml.rels', relationships([
      ['rId1', 'slideMaster', '../slideMasters/slideMaster1.xml'],
    ]));
    slides.forEach((s, i) => {
      put(`ppt/slides/slide${i + 1}.xml`, s.xml);
      put(`ppt/slides/_rels/slide${i + 1}.xml.rels`, s.rels);
    });
    for (const m of media.items) put(`ppt/media/${m.name}`, m.bytes);
    return zip.generateAsync({ type: 'blob', mimeType: PPTX_MIME, compression: 'DEFLATE' });
  }

  // The pure helpers are there for the unit tests.
  return Object.freeze({
    build,
    _internals: Object.freeze({
      emu, esc, hexColor, solidFill, xfrm, arcToCubics, parsePath, parsePoints, axisRect, custGeom,
      runProps, lineSpacingXml, paddings, officeFont, OFFICE_FONT, clampSlide,
    }),
  });
})();
