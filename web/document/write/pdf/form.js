// SVG pictures into PDF: the vocabulary the renderer and the converter's metafile drawings use
// — svg, g, path, rect, circle, ellipse, line, polyline, polygon, image (data: URLs: JPEG as
// it is, PNG/BMP/GIF decoded), text/tspan, clipPath, linear and radial gradients, use — drawn
// into a content stream (a page's, for a shape layer) or a form XObject (a metafile picture,
// written once and placed wherever it is used). Unknown elements are skipped, never guessed.
// A stroke marked vector-effect="non-scaling-stroke" is the renderer's hairline: "0 w".
import { Content } from './content.js';
import { bytesKey } from './canon.js';
import { parseXml, parsePath, parseTransform, parseColor, numbers } from './svg-read.js';
import { writeShading, stopOpacity } from './paint.js';
import { jpegInfo, writeJpeg, writePixels, placementMatrix } from './image.js';
import { writePng } from './png-image.js';
import { multiply } from './syntax.js';
import { showGlyphs } from './text-run.js';
import { segmentsBox } from '../../shared/geometry.js';

/** @typedef {import('./svg-read.js').SvgNode} SvgNode */
/** @typedef {import('./canon.js').PdfCanon} PdfCanon */
/** @typedef {import('./cid-font.js').CidFont} CidFont */
/**
 * @typedef {object} SvgOptions
 * @property {(bytes: Uint8Array, type: string) => Promise<import('./image.js').Pixels>} [decodeImage]
 * @property {(family: string, bold: boolean, italic: boolean) => CidFont|null|Promise<CidFont|null>} [font]
 * @property {(kind: 'shape'|'image'|'text', node: SvgNode) => (() => void)} [mark]  tags what a
 *   leaf draws (a tagged PDF's page: pictures are figures, shapes artifacts); returns the end
 * @property {(href: string, rect: number[]) => void} [link]  a link's target and the box it
 *   covers, in the stream's base space ([x0 y0 x1 y1], as an annotation's /Rect)
 * @property {(id: string) => Uint8Array|null} [picture]  bytes of a picture the SVG names by id
 * @property {boolean} [rgbOnly]  CMYK pictures decoded to RGB (an archive file's output intent is RGB)
 */

const INHERITED = ['fill', 'fill-opacity', 'fill-rule', 'stroke', 'stroke-width', 'stroke-opacity',
  'stroke-linecap', 'stroke-linejoin', 'stroke-dasharray', 'stroke-dashoffset', 'vector-effect',
  'font-family', 'font-size', 'font-weight', 'font-style', 'visibility', 'clip-rule'];
const CAPS = { butt: 0, round: 1, square: 2 };
const SHAPES = ['path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon'];
const JOINS = { miter: 0, round: 1, bevel: 2 };

// A form's content is no page's: it takes no tags and no links of its own (its use on the
// page is tagged), and the pictures inside it are keyed by their own bytes, never by its key.
const formOptions = (options) => ({ ...options, mark: undefined, link: undefined, key: undefined });

/** Base64 data of a data: URL as bytes, with its MIME type. */
export function dataUrl(href) {
  const m = /^data:([^;,]*)((?:;[^;,]*)*),(.*)$/s.exec(String(href || ''));
  if (!m) return null;
  const body = m[3];
  let bytes;
  if (/;base64/i.test(m[2])) {
    const clean = decodeURIComponent(body).replace(/\s+/g, '');
    const native = /** @type {any} */ (Uint8Array);
    bytes = typeof native.fromBase64 === 'function' ? native.fromBase64(clean) : Uint8Array.from(atob(clean), (c) => c.charCodeAt(0));
  } else {
    bytes = new TextEncoder().encode(decodeURIComponent(body));
  }
  return { type: m[1].toLowerCase(), bytes };
}

const len = (v, d = 0) => { const n = parseFloat(v); return Number.isFinite(n) ? n : d; };

/** A shape element's outline as segments, or null when it is no shape. */
export function shapeSegments(node) {
  const a = node.attrs;
  switch (node.name) {
    case 'path': return parsePath(a.d);
    case 'rect': {
      const x = len(a.x), y = len(a.y), w = len(a.width), h = len(a.height);
      if (w <= 0 || h <= 0) return [];
      let rx = len(a.rx, NaN), ry = len(a.ry, NaN);
      if (Number.isNaN(rx)) rx = Number.isNaN(ry) ? 0 : ry;
      if (Number.isNaN(ry)) ry = rx;
      rx = Math.min(rx, w / 2); ry = Math.min(ry, h / 2);
      if (!rx || !ry) return [['M', x, y], ['L', x + w, y], ['L', x + w, y + h], ['L', x, y + h], ['Z']];
      return parsePath(`M${x + rx},${y}H${x + w - rx}A${rx},${ry} 0 0 1 ${x + w},${y + ry}V${y + h - ry}` +
        `A${rx},${ry} 0 0 1 ${x + w - rx},${y + h}H${x + rx}A${rx},${ry} 0 0 1 ${x},${y + h - ry}V${y + ry}A${rx},${ry} 0 0 1 ${x + rx},${y}Z`);
    }
    case 'circle': case 'ellipse': {
      const cx = len(a.cx), cy = len(a.cy);
      const rx = node.name === 'circle' ? len(a.r) : len(a.rx), ry = node.name === 'circle' ? len(a.r) : len(a.ry);
      if (rx <= 0 || ry <= 0) return [];
      return parsePath(`M${cx + rx},${cy}A${rx},${ry} 0 0 1 ${cx},${cy + ry}A${rx},${ry} 0 0 1 ${cx - rx},${cy}` +
        `A${rx},${ry} 0 0 1 ${cx},${cy - ry}A${rx},${ry} 0 0 1 ${cx + rx},${cy}Z`);
    }
    case 'line': return [['M', len(a.x1), len(a.y1)], ['L', len(a.x2), len(a.y2)]];
    case 'polyline': case 'polygon': {
      const v = numbers(a.points), out = [];
      for (let i = 0; i + 1 < v.length; i += 2) out.push([i ? 'L' : 'M', v[i], v[i + 1]]);
      if (node.name === 'polygon' && out.length) out.push(['Z']);
      return out;
    }
    default: return null;
  }
}

class SvgPainter {
  /** @param {Content} content @param {SvgNode} root @param {SvgOptions} options */
  constructor(content, root, options) {
    this.content = content;
    this.options = options;
    /** @type {Map<string, SvgNode>} */
    this.ids = new Map();
    const index = (n) => { if (n.attrs.id) this.ids.set(n.attrs.id, n); n.children.forEach(index); };
    index(root);
  }

  /** Draws `node` and its children with the inherited style `style`. */
  async draw(node, style, depth = 0) {
    if (depth > 64) return; // a picture nested deeper than any real one: a loop of <use>
    const a = node.attrs;
    if (a.display === 'none' || ['defs', 'clipPath', 'linearGradient', 'radialGradient', 'pattern', 'mask', 'symbol', 'marker', 'title', 'desc', 'metadata', 'style'].includes(node.name)) return;
    const own = { ...style };
    for (const k of INHERITED) if (a[k] !== undefined && a[k] !== 'inherit') own[k] = a[k];
    const opacity = a.opacity !== undefined ? Math.max(0, Math.min(1, len(a.opacity, 1))) : 1;
    own.opacity = (style.opacity ?? 1) * opacity;
    if (own.opacity <= 0) return;
    const c = this.content;
    const transform = a.transform ? parseTransform(a.transform) : null;
    const clip = parseColor(a['clip-path']);
    const wrap = transform || (clip && clip.url);
    const kind = node.name === 'image' ? 'image' : node.name === 'text' ? 'text' : SHAPES.includes(node.name) ? 'shape' : null;
    const end = kind && this.options.mark ? this.options.mark(kind, node) : null;
    if (wrap) c.save();
    if (transform) c.transform(transform);
    if (clip && clip.url) this.clip(clip.url);
    if (node.name === 'svg' || node.name === 'g' || node.name === 'a' || node.name === 'switch') {
      if (node.name === 'svg' && depth > 0) await this.nested(node, own, depth);
      else for (const child of node.children) await this.draw(child, own, depth + 1);
      if (node.name === 'a' && a.href && this.options.link) {
        const rect = this.extent(node, c.state.ctm);
        if (rect) this.options.link(a.href, rect);
      }
    } else if (node.name === 'use') {
      const ref = this.ids.get(String(a.href || '').replace(/^#/, ''));
      if (ref) {
        c.save().transform([1, 0, 0, 1, len(a.x), len(a.y)]);
        await this.draw(ref, own, depth + 1);
        c.restore();
      }
    } else if (node.name === 'image') {
      await this.image(node, own);
    } else if (node.name === 'text') {
      await this.text(node, own);
    } else {
      const segments = shapeSegments(node);
      if (segments && segments.length) await this.shape(segments, own, node.name === 'line' || node.name === 'polyline', depth);
    }
    if (wrap) c.restore();
    if (end) end();
  }

  // A nested svg element: its viewport and viewBox, clipped to the viewport.
  async nested(node, style, depth) {
    const a = node.attrs, c = this.content;
    const x = len(a.x), y = len(a.y), w = len(a.width, NaN), h = len(a.height, NaN);
    c.save();
    if (Number.isFinite(w) && Number.isFinite(h)) c.rect(x, y, w, h).clip();
    c.transform(viewBoxMatrix(a.viewBox, x, y, w, h, a.preserveAspectRatio));
    for (const child of node.children) await this.draw(child, style, depth + 1);
    c.restore();
  }

  // Where the shapes under `node` stand in the base space (matrix `m` from their space).
  extent(node, m) {
    let r = null;
    const walk = (n, at) => {
      const here = n.attrs.transform ? mul(parseTransform(n.attrs.transform), at) : at;
      let s = shapeSegments(n);
      if (!s && (n.name === 'image' || n.name === 'foreignObject')) {
        const x = len(n.attrs.x), y = len(n.attrs.y), w = len(n.attrs.width), h = len(n.attrs.height);
        s = [['M', x, y], ['L', x + w, y + h]];
      }
      if (s) {
        for (const seg of s) {
          for (let i = 1; i + 1 < seg.length; i += 2) {
            const x = here[0] * seg[i] + here[2] * seg[i + 1] + here[4], y = here[1] * seg[i] + here[3] * seg[i + 1] + here[5];
            r = r ? [Math.min(r[0], x), Math.min(r[1], y), Math.max(r[2], x), Math.max(r[3], y)] : [x, y, x, y];
          }
        }
      }
      n.children.forEach((k) => walk(k, here));
    };
    node.children.forEach((k) => walk(k, m));
    return r && r[2] > r[0] && r[3] > r[1] ? r : null;
  }

  clip(id) {
    const node = this.ids.get(id);
    if (!node) return;
    const c = this.content;
    let any = false;
    const walk = (n, m) => {
      const here = n.attrs.transform ? mul(parseTransform(n.attrs.transform), m) : m;
      const s = shapeSegments(n);
      if (s && s.length) { c.path(s.map((seg) => apply(seg, here))); any = true; }
      else if (n.name === 'use') {
        const ref = this.ids.get(String(n.attrs.href || '').replace(/^#/, ''));
        if (ref) walk(ref, mul([1, 0, 0, 1, len(n.attrs.x), len(n.attrs.y)], here));
      }
      if (n.name === 'g' || n === node) n.children.forEach((k) => walk(k, here));
    };
    walk(node, node.attrs.transform ? parseTransform(node.attrs.transform) : [1, 0, 0, 1, 0, 0]);
    // Nothing to clip to hides everything, as in SVG.
    if (!any) c.rect(0, 0, 0, 0);
    c.clip(node.attrs['clip-rule'] === 'evenodd' || (node.children[0] && node.children[0].attrs['clip-rule'] === 'evenodd'));
  }

  async shape(segments, style, open, depth) {
    const c = this.content;
    const fill = open ? 'none' : parseColor(style.fill ?? 'black');
    const stroke = parseColor(style.stroke ?? 'none');
    const evenOdd = style['fill-rule'] === 'evenodd';
    const fillOpacity = style.opacity * len(style['fill-opacity'], 1);
    const strokeOpacity = style.opacity * len(style['stroke-opacity'], 1);
    const gradient = (paint) => (paint && paint.url ? this.ids.get(paint.url) : null);
    let doFill = fill && fill !== 'none';
    const doStroke = stroke && stroke !== 'none' && len(style['stroke-width'], 1) > 0;
    const fillGradient = doFill && gradient(fill);
    if (fillGradient && /Gradient$/.test(fillGradient.name)) {
      this.gradientFill(segments, fillGradient, fillOpacity, evenOdd);
      doFill = false;
    } else if (fillGradient && fillGradient.name === 'pattern') {
      await this.patternFill(segments, fillGradient, fillOpacity, evenOdd, depth);
      doFill = false;
    } else if (doFill && fill.url) {
      doFill = false; // a reference to nothing paints nothing, as in SVG
    }
    if (!doFill && !doStroke) return;
    c.save();
    let alpha = doFill ? fillOpacity * (fill.a ?? 1) : 1;
    let strokeAlpha = doStroke ? strokeOpacity * (stroke.a ?? 1) : 1;
    if (doFill) c.fillColor(fill);
    if (doStroke) {
      const sc = stroke.url ? this.firstStop(stroke.url) : stroke;
      c.strokeColor(sc);
      strokeAlpha *= sc.a ?? 1;
      const hairline = style['vector-effect'] === 'non-scaling-stroke' && len(style['stroke-width'], 1) <= 1;
      c.lineWidth(hairline ? 0 : len(style['stroke-width'], 1));
      c.lineStyle(CAPS[style['stroke-linecap']] ?? 0, JOINS[style['stroke-linejoin']] ?? 0);
      const dashes = style['stroke-dasharray'] && style['stroke-dasharray'] !== 'none' ? numbers(style['stroke-dasharray']) : [];
      if (dashes.length && dashes.some((d) => d > 0)) c.dash(dashes.length % 2 ? dashes.concat(dashes) : dashes, len(style['stroke-dashoffset']));
    }
    if (alpha < 1 || strokeAlpha < 1) c.opacity(alpha, strokeAlpha);
    c.path(segments).paint(doFill, doStroke, evenOdd);
    c.restore();
  }

  // A picture fill: the pattern's content is one form, written once however many shapes and
  // pages it fills; a tile that covers the shape (the renderer's stretched pictures) is drawn
  // as that form clipped to the shape, smaller tiles repeat through a tiling pattern.
  async patternFill(segments, p, opacity, evenOdd, depth) {
    const c = this.content, a = p.attrs;
    const b = segmentsBox(segments);
    const bboxUnits = a.patternUnits !== 'userSpaceOnUse';
    const contentBox = a.patternContentUnits === 'objectBoundingBox';
    const dim = (v, size) => {
      const s = String(v ?? 0);
      if (s.endsWith('%')) return parseFloat(s) / 100 * (bboxUnits ? size : 1);
      return bboxUnits ? len(s) * size : len(s);
    };
    const tile = { x: dim(a.x, b.w) + (bboxUnits ? b.x : 0), y: dim(a.y, b.h) + (bboxUnits ? b.y : 0), w: dim(a.width, b.w), h: dim(a.height, b.h) };
    if (!(tile.w > 0 && tile.h > 0)) return;
    const form = await this.patternForm(p, depth);
    if (!form) return;
    // The content's matrix in the tile (its origin at the tile's corner).
    let inner = contentBox ? [b.w, 0, 0, b.h, 0, 0] : [1, 0, 0, 1, 0, 0];
    if (a.viewBox) inner = viewBoxMatrix(a.viewBox, 0, 0, tile.w, tile.h, a.preserveAspectRatio);
    const transform = a.patternTransform ? parseTransform(a.patternTransform) : null;
    c.save();
    if (opacity < 1) c.opacity(opacity, opacity);
    const covers = !transform && tile.x <= b.x + 1e-6 && tile.y <= b.y + 1e-6 && tile.x + tile.w >= b.x + b.w - 1e-6 && tile.y + tile.h >= b.y + b.h - 1e-6;
    if (covers) {
      c.path(segments).clip(evenOdd);
      c.rect(tile.x, tile.y, tile.w, tile.h).clip();
      c.form(form, multiply(inner, [1, 0, 0, 1, tile.x, tile.y]));
    } else {
      const doc = c.canon.doc;
      const place = multiply([1, 0, 0, 1, tile.x, tile.y], transform || [1, 0, 0, 1, 0, 0]);
      const pattern = doc.stream({
        Type: '/Pattern', PatternType: 1, PaintType: 1, TilingType: 1,
        BBox: [0, 0, tile.w, tile.h], XStep: tile.w, YStep: tile.h, Matrix: multiply(place, c.state.ctm),
        Resources: { XObject: { F1: form } },
      }, 'q ' + inner.map((n) => +n.toFixed(5)).join(' ') + ' cm /F1 Do Q');
      c.fillPattern(pattern);
      c.path(segments).paint(true, false, evenOdd);
    }
    c.restore();
  }

  patternForm(p, depth) {
    const c = this.content;
    const key = 'pattern:' + bytesKey(new TextEncoder().encode(JSON.stringify(p)));
    return c.canon.get('form', key, async () => {
      const content = new Content(c.canon);
      const painter = new SvgPainter(content, { name: 'svg', attrs: {}, children: [], text: '' }, formOptions(this.options));
      painter.ids = this.ids;
      for (const child of p.children) await painter.draw(child, { opacity: 1 }, depth + 1);
      return c.canon.doc.stream({ Type: '/XObject', Subtype: '/Form', BBox: [-1e6, -1e6, 1e6, 1e6], Resources: content.resourceDict() }, content.text());
    });
  }

  firstStop(id) {
    const g = this.ids.get(id);
    const stop = g && this.stops(g)[0];
    return stop ? { ...stop.color, a: stop.opacity } : { r: 0, g: 0, b: 0, a: 1 };
  }

  stops(g) {
    let node = g;
    for (let i = 0; i < 8 && node && !node.children.some((k) => k.name === 'stop'); i++) {
      node = this.ids.get(String(node.attrs.href || '').replace(/^#/, ''));
    }
    return (node ? node.children : []).filter((k) => k.name === 'stop').map((s) => {
      const color = parseColor(s.attrs['stop-color'] || 'black');
      const rgb = color && color !== 'none' && !color.url ? color : { r: 0, g: 0, b: 0, a: 0 };
      const off = String(s.attrs.offset || '0');
      return { offset: off.endsWith('%') ? parseFloat(off) / 100 : len(off), color: rgb, opacity: len(s.attrs['stop-opacity'], 1) * (rgb.a ?? 1) };
    });
  }

  gradientFill(segments, g, opacity, evenOdd) {
    const c = this.content, a = g.attrs;
    const stops = this.stops(g);
    if (!stops.length) return;
    const bboxUnits = a.gradientUnits !== 'userSpaceOnUse';
    const b = segmentsBox(segments);
    const unit = (v, d, size) => {
      const s = String(v ?? d);
      return s.endsWith('%') ? parseFloat(s) / 100 * (bboxUnits ? 1 : size) : len(s);
    };
    /** @type {any} */
    const spec = g.name === 'radialGradient'
      ? (() => {
        const cx = unit(a.cx, '50%', b.w), cy = unit(a.cy, '50%', b.h), r = unit(a.r, '50%', b.w);
        return { kind: 'radial', cx, cy, r, fx: a.fx !== undefined ? unit(a.fx, 0, b.w) : cx, fy: a.fy !== undefined ? unit(a.fy, 0, b.h) : cy, stops };
      })()
      : { kind: 'linear', x1: unit(a.x1, '0%', b.w), y1: unit(a.y1, '0%', b.h), x2: unit(a.x2, '100%', b.w), y2: unit(a.y2, '0%', b.h), stops };
    c.save();
    c.path(segments).clip(evenOdd);
    if (bboxUnits) c.transform([b.w || 1, 0, 0, b.h || 1, b.x, b.y]);
    if (a.gradientTransform) c.transform(parseTransform(a.gradientTransform));
    const alpha = opacity * stopOpacity(stops);
    if (alpha < 1) c.opacity(alpha, alpha);
    const shading = c.canon.get('shading', JSON.stringify(spec), () => writeShading(c.canon.doc, spec));
    c.shade(shading);
    c.restore();
  }

  async image(node, style) {
    const a = node.attrs, c = this.content;
    const w = len(a.width), h = len(a.height);
    if (w <= 0 || h <= 0) return;
    const href = String(a.href || '');
    let pic = dataUrl(href);
    if (!pic && this.options.picture) {
      const bytes = this.options.picture(href);
      if (bytes) pic = { type: '', bytes };
    }
    if (!pic) return;
    const x0 = len(a.x), y0 = len(a.y);
    if (pic.type === 'image/svg+xml') {
      // A metafile picture inside a layer: a form of its own, placed like an image.
      const form = await svgForm(c.canon, new TextDecoder().decode(pic.bytes), this.options);
      const place = fitBox(x0, y0, w, h, form.width, form.height, a.preserveAspectRatio);
      c.save();
      if (style.opacity < 1) c.opacity(style.opacity, style.opacity);
      c.rect(x0, y0, w, h).clip();
      c.form(form.ref, [place.w / form.width, 0, 0, place.h / form.height, place.x, place.y]);
      c.restore();
      return;
    }
    const ref = await imageObject(c.canon, pic.bytes, pic.type, this.options);
    if (!ref) return;
    const x = len(a.x), y = len(a.y);
    c.save();
    if (style.opacity < 1) c.opacity(style.opacity, style.opacity);
    const { ref: xobj, width, height, orientation } = ref;
    const upright = orientation >= 5 ? [height, width] : [width, height];
    const place = fitBox(x, y, w, h, upright[0], upright[1], a.preserveAspectRatio);
    if (place.clip) c.rect(x, y, w, h).clip();
    c.image(xobj, placementMatrix(place.x, place.y, place.w, place.h, orientation));
    c.restore();
  }

  async text(node, style) {
    const fontOf = this.options.font;
    if (!fontOf) return;
    const c = this.content;
    const runs = [];
    const walk = (n, st, pos) => {
      const here = { ...st };
      for (const k of INHERITED) if (n.attrs[k] !== undefined) here[k] = n.attrs[k];
      if (n.attrs.x !== undefined) pos.x = numbers(n.attrs.x)[0];
      if (n.attrs.y !== undefined) pos.y = numbers(n.attrs.y)[0];
      if (n.attrs.dx !== undefined) pos.x += numbers(n.attrs.dx)[0] || 0;
      if (n.attrs.dy !== undefined) pos.y += numbers(n.attrs.dy)[0] || 0;
      const text = n.text.replace(/\s+/g, ' ');
      if (text.trim() || (n.children.length === 0 && text)) runs.push({ text: n.children.length ? text.trim() : text, style: here, x: pos.x, y: pos.y, anchor: n.attrs['text-anchor'] || st['text-anchor'] });
      for (const k of n.children) if (k.name === 'tspan') walk(k, here, pos);
    };
    walk(node, style, { x: 0, y: 0 });
    for (const run of runs) {
      const st = run.style;
      const bold = /bold|[6-9]00/.test(String(st['font-weight'] || ''));
      const italic = /italic|oblique/.test(String(st['font-style'] || ''));
      const font = await fontOf(String(st['font-family'] || ''), bold, italic);
      const fill = parseColor(st.fill ?? 'black');
      if (!font || !fill || fill === 'none' || fill.url || !run.text.trim()) continue;
      const size = len(st['font-size'], 16);
      c.save();
      c.fillColor(fill);
      const alpha = st.opacity * len(st['fill-opacity'], 1) * (fill.a ?? 1);
      if (alpha < 1) c.opacity(alpha, alpha);
      let x = run.x;
      if (run.anchor === 'middle' || run.anchor === 'end') {
        let width = 0;
        for (const ch of run.text) width += font.width(font.glyph(ch.codePointAt(0))) * size / 1000;
        x -= run.anchor === 'middle' ? width / 2 : width;
      }
      showGlyphs(c, font, { text: run.text, x, y: run.y, size });
      c.restore();
    }
  }
}

function mul(m, n) {
  return [
    m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
    m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3],
    m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5],
  ];
}

/** @returns {any} */
function apply(seg, m) {
  const out = [seg[0]];
  for (let i = 1; i + 1 < seg.length; i += 2) {
    out.push(m[0] * seg[i] + m[2] * seg[i + 1] + m[4], m[1] * seg[i] + m[3] * seg[i + 1] + m[5]);
  }
  return out;
}

// Where a picture of natural size iw × ih goes in the box, as preserveAspectRatio says.
function fitBox(x, y, w, h, iw, ih, aspect) {
  const spec = String(aspect || 'xMidYMid meet').trim().split(/\s+/);
  if (spec[0] === 'none' || !iw || !ih) return { x, y, w, h, clip: false };
  const slice = spec[1] === 'slice';
  const k = slice ? Math.max(w / iw, h / ih) : Math.min(w / iw, h / ih);
  const pw = iw * k, ph = ih * k;
  const align = spec[0];
  const fx = /xMin/.test(align) ? 0 : /xMax/.test(align) ? 1 : 0.5;
  const fy = /YMin/.test(align) ? 0 : /YMax/.test(align) ? 1 : 0.5;
  return { x: x + (w - pw) * fx, y: y + (h - ph) * fy, w: pw, h: ph, clip: slice };
}

/**
 * The matrix of a viewBox into the viewport x, y, w, h.
 * @returns {[number, number, number, number, number, number]}
 */
export function viewBoxMatrix(viewBox, x, y, w, h, aspect) {
  const v = numbers(viewBox);
  if (v.length !== 4 || v[2] <= 0 || v[3] <= 0 || !Number.isFinite(w) || !Number.isFinite(h)) return [1, 0, 0, 1, x || 0, y || 0];
  const spec = String(aspect || 'xMidYMid meet').trim().split(/\s+/);
  let sx = w / v[2], sy = h / v[3], tx = x, ty = y;
  if (spec[0] !== 'none') {
    const k = spec[1] === 'slice' ? Math.max(sx, sy) : Math.min(sx, sy);
    const fx = /xMin/.test(spec[0]) ? 0 : /xMax/.test(spec[0]) ? 1 : 0.5;
    const fy = /YMin/.test(spec[0]) ? 0 : /YMax/.test(spec[0]) ? 1 : 0.5;
    tx += (w - v[2] * k) * fx; ty += (h - v[3] * k) * fy;
    sx = sy = k;
  }
  return [sx, 0, 0, sy, tx - v[0] * sx, ty - v[1] * sy];
}

/**
 * The image XObject of a picture's bytes (written once per document, by content), with its
 * pixel size and EXIF orientation; null when it cannot be read.
 * @param {PdfCanon} canon
 * @param {Uint8Array} bytes
 * @param {string} type  MIME type, '' when unknown
 * @param {SvgOptions} options
 * @param {string} [key]  the picture's id, when it has one
 */
export function imageObject(canon, bytes, type, options, key = bytesKey(bytes)) {
  return canon.get('image', key, async () => {
    const jpeg = jpegInfo(bytes);
    if (jpeg && !(jpeg.components === 4 && options.rgbOnly && options.decodeImage)) return { ref: writeJpeg(canon.doc, bytes, jpeg), width: jpeg.width, height: jpeg.height, orientation: jpeg.orientation };
    const png = await writePng(canon.doc, bytes).catch(() => null);
    if (png) return { ...png, orientation: 1 };
    if (!options.decodeImage) return null;
    const pixels = await options.decodeImage(bytes, type).catch(() => null);
    if (!pixels || !pixels.width || !pixels.height) return null;
    return { ref: writePixels(canon.doc, pixels), width: pixels.width, height: pixels.height, orientation: 1 };
  });
}

/**
 * Draws an SVG picture into `content`, in its user space (the root's viewBox mapped onto
 * its width and height when given).
 * @param {Content} content
 * @param {string|SvgNode} svg
 * @param {SvgOptions} [options]
 */
export async function drawSvg(content, svg, options = {}) {
  const root = typeof svg === 'string' ? parseXml(svg) : svg;
  const painter = new SvgPainter(content, root, options);
  content.save();
  const a = root.attrs;
  const w = len(a.width, NaN), h = len(a.height, NaN);
  if (a.viewBox) content.transform(viewBoxMatrix(a.viewBox, 0, 0, Number.isFinite(w) ? w : numbers(a.viewBox)[2], Number.isFinite(h) ? h : numbers(a.viewBox)[3], a.preserveAspectRatio));
  for (const child of root.children) await painter.draw(child, { opacity: 1 }, 1);
  content.restore();
}

/** The size an SVG picture says it has: width and height, else its viewBox's. */
export function svgSize(root) {
  const v = numbers(root.attrs.viewBox);
  const w = len(root.attrs.width, NaN), h = len(root.attrs.height, NaN);
  return { width: Number.isFinite(w) ? w : v[2] || 1, height: Number.isFinite(h) ? h : v[3] || 1 };
}

/**
 * A metafile picture (SVG) as a form XObject, written once per document: its bounding box is
 * the picture's size; draw it with content.form(ref, [bw / width, 0, 0, bh / height, x, y]).
 * @param {PdfCanon} canon
 * @param {string} svg
 * @param {SvgOptions & {key?: string}} [options]
 * @returns {Promise<{ref: import('./syntax.js').Ref, width: number, height: number}>}
 */
export function svgForm(canon, svg, options = {}) {
  return canon.get('form', options.key || 'svg:' + bytesKey(new TextEncoder().encode(svg)), async () => {
    const root = parseXml(svg);
    const { width, height } = svgSize(root);
    const content = new Content(canon);
    await drawSvg(content, root, formOptions(options));
    const ref = canon.doc.stream({
      Type: '/XObject', Subtype: '/Form', BBox: [0, 0, width, height],
      Resources: content.resourceDict(),
    }, content.text());
    return { ref, width, height };
  });
}
