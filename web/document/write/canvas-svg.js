// SVG pictures onto a canvas, for the PNG writer: the same vocabulary and the same reading of
// it as the PDF's form writer (svg-read.js), so that a page's PNG shows what its PDF shows —
// a hairline one pixel of the image, a metafile picture's own bitmaps, a JPEG turned by its
// EXIF orientation. Pictures are decoded before the drawing starts, each once.
import { parseXml, parseTransform, parseColor, numbers } from './pdf/svg-read.js';
import { shapeSegments, dataUrl, viewBoxMatrix, svgSize } from './pdf/form.js';
import { pictureFamily } from '../view/render.js';

/** @typedef {import('./pdf/svg-read.js').SvgNode} SvgNode */

const INHERITED = ['fill', 'fill-opacity', 'fill-rule', 'stroke', 'stroke-width', 'stroke-opacity',
  'stroke-linecap', 'stroke-linejoin', 'stroke-dasharray', 'stroke-dashoffset', 'vector-effect',
  'font-family', 'font-size', 'font-weight', 'font-style', 'text-anchor', 'visibility'];
const SKIPPED = ['defs', 'clipPath', 'linearGradient', 'radialGradient', 'pattern', 'mask', 'symbol', 'marker', 'title', 'desc', 'metadata', 'style'];
const len = (v, d = 0) => { const n = parseFloat(v); return Number.isFinite(n) ? n : d; };
const css = (c, a = 1) => 'rgba(' + c.r + ',' + c.g + ',' + c.b + ',' + a * (c.a ?? 1) + ')';

export function toPath(segments) {
  const p = new Path2D();
  for (const s of segments) {
    if (s[0] === 'M') p.moveTo(s[1], s[2]);
    else if (s[0] === 'L') p.lineTo(s[1], s[2]);
    else if (s[0] === 'C') p.bezierCurveTo(s[1], s[2], s[3], s[4], s[5], s[6]);
    else if (s[0] === 'Z') p.closePath();
  }
  return p;
}

// A line of no width: one whole pixel of the image whatever the scale, as a PDF reader draws it;
// its points on pixel centres, since a line of one pixel between two rows would be two rows of grey.
/** @param {CanvasRenderingContext2D} ctx */
export function strokeHairline(ctx, segments) {
  const m = ctx.getTransform();
  const snap = (x, y) => [Math.floor(m.a * x + m.c * y + m.e) + 0.5, Math.floor(m.b * x + m.d * y + m.f) + 0.5];
  const device = segments.map((seg) => {
    const out = [seg[0]];
    for (let i = 1; i + 1 < seg.length; i += 2) out.push(...snap(seg[i], seg[i + 1]));
    return out;
  });
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.lineWidth = 1;
  ctx.setLineDash([]);
  ctx.stroke(toPath(device));
  ctx.restore();
}

// A tile of a repeated picture at the device's resolution (at most 4096 pixels a side), drawn
// in the tile's own units.
/** @param {CanvasRenderingContext2D} ctx @param {{ w: number, h: number }} tile */
export function tileCanvas(ctx, tile) {
  const m = ctx.getTransform(), scale = Math.sqrt(Math.abs(m.a * m.d - m.b * m.c)) || 1;
  const tw = Math.max(1, Math.min(4096, Math.ceil(tile.w * scale))), th = Math.max(1, Math.min(4096, Math.ceil(tile.h * scale)));
  const canvas = new OffscreenCanvas(tw, th);
  const tctx = /** @type {any} */ (canvas.getContext('2d'));
  tctx.scale(tw / tile.w, th / tile.h);
  return { canvas, tctx };
}

// The canvas font of a picture's words: its family mapped as the document's text is.
function canvasFont(style) {
  const fam = pictureFamily(String(style['font-family'] || ''));
  const bold = /bold|[6-9]00/.test(String(style['font-weight'] || ''));
  const italic = /italic|oblique/.test(String(style['font-style'] || ''));
  return (italic ? 'italic ' : '') + (bold ? 'bold ' : '') + len(style['font-size'], 16) + "px 'om-" + fam + "', sans-serif";
}

/**
 * Every picture an SVG tree names, decoded: href -> ImageBitmap, or SvgNode for an SVG picture;
 * the faces its words are drawn in loaded (the page's own text may not use them).
 */
async function decodePictures(root, into) {
  const hrefs = [], fonts = new Set();
  const walk = (n, style) => {
    const own = { ...style };
    for (const k of ['font-family', 'font-weight', 'font-style']) if (n.attrs[k] !== undefined) own[k] = n.attrs[k];
    if (n.name === 'image' && n.attrs.href) hrefs.push(n.attrs.href);
    if (n.name === 'text') fonts.add(canvasFont(own));
    n.children.forEach((k) => walk(k, own));
  };
  walk(root, {});
  await Promise.all(Array.from(fonts, (font) => document.fonts.load(font).catch(() => null)));
  for (const href of hrefs) await decodePicture(href, into);
  return into;
}

/**
 * A picture's data URL decoded into `into` (once): an ImageBitmap, or the SVG tree of a
 * metafile picture with the pictures it holds; null for one the browser cannot read.
 * `stored`: its bytes already read (the document's picture store), `href` then its key.
 * @param {string} href @param {Map<string, any>} into @param {{type: string, bytes: Uint8Array} | null} [stored]
 */
export async function decodePicture(href, into, stored = null) {
  if (into.has(href)) return;
  into.set(href, null);
  const pic = stored || dataUrl(href);
  if (!pic) return;
  try {
    if (pic.type === 'image/svg+xml') {
      const tree = parseXml(new TextDecoder().decode(pic.bytes));
      into.set(href, tree);
      await decodePictures(tree, into);
    } else {
      // The browser turns a JPEG by its EXIF orientation here, as the screen does.
      into.set(href, await createImageBitmap(new Blob([pic.bytes], { type: pic.type }), { imageOrientation: 'from-image' }));
    }
  } catch {
    // A picture the browser cannot read is left out, as the screen leaves it.
  }
}

/**
 * A decoded picture over the box x, y, w, h (as `aspect` says, stretched by default), with
 * `opacity`: a bitmap, or a metafile picture drawn as vectors with its own bitmaps.
 * @param {CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D} ctx
 * @param {any} pic  an ImageBitmap or an SvgNode
 * @param {Map<string, any>} pictures
 */
export function drawPicture(ctx, pic, x, y, w, h, opacity, pictures, aspect = 'none') {
  if (!pic || !(w > 0 && h > 0)) return;
  ctx.save();
  ctx.globalAlpha = opacity;
  ctx.beginPath(); ctx.rect(x, y, w, h); ctx.clip();
  if ('children' in pic) {
    const size = svgSize(pic);
    ctx.transform(...viewBoxMatrix(`0 0 ${size.width} ${size.height}`, x, y, w, h, aspect));
    if (pic.attrs.viewBox) ctx.transform(...viewBoxMatrix(pic.attrs.viewBox, 0, 0, size.width, size.height, pic.attrs.preserveAspectRatio));
    const painter = new CanvasPainter(ctx, pic, pictures);
    for (const child of pic.children) painter.draw(child, { opacity }, 1);
  } else {
    ctx.transform(...viewBoxMatrix(`0 0 ${pic.width} ${pic.height}`, x, y, w, h, aspect));
    ctx.drawImage(pic, 0, 0);
  }
  ctx.restore();
}

class CanvasPainter {
  constructor(ctx, root, pictures) {
    this.ctx = ctx;
    this.pictures = pictures;
    this.ids = new Map();
    const index = (n) => { if (n.attrs.id) this.ids.set(n.attrs.id, n); n.children.forEach(index); };
    index(root);
  }

  draw(node, style, depth) {
    if (depth > 64) return;
    const a = node.attrs, ctx = this.ctx;
    if (a.display === 'none' || SKIPPED.includes(node.name)) return;
    const own = { ...style };
    for (const k of INHERITED) if (a[k] !== undefined && a[k] !== 'inherit') own[k] = a[k];
    own.opacity = (style.opacity ?? 1) * (a.opacity !== undefined ? Math.max(0, Math.min(1, len(a.opacity, 1))) : 1);
    if (own.opacity <= 0) return;
    ctx.save();
    if (a.transform) ctx.transform(...parseTransform(a.transform));
    const clip = parseColor(a['clip-path']);
    if (clip && clip.url) this.clip(clip.url);
    if (node.name === 'svg' || node.name === 'g' || node.name === 'a' || node.name === 'switch') {
      if (node.name === 'svg' && depth > 0) {
        const x = len(a.x), y = len(a.y), w = len(a.width, NaN), h = len(a.height, NaN);
        if (Number.isFinite(w) && Number.isFinite(h)) { ctx.beginPath(); ctx.rect(x, y, w, h); ctx.clip(); }
        ctx.transform(...viewBoxMatrix(a.viewBox, x, y, w, h, a.preserveAspectRatio));
      }
      for (const child of node.children) this.draw(child, own, depth + 1);
    } else if (node.name === 'use') {
      const ref = this.ids.get(String(a.href || '').replace(/^#/, ''));
      if (ref) { ctx.translate(len(a.x), len(a.y)); this.draw(ref, own, depth + 1); }
    } else if (node.name === 'image') {
      this.image(node, own);
    } else if (node.name === 'text') {
      this.text(node, own);
    } else {
      const segments = shapeSegments(node);
      if (segments && segments.length) this.shape(segments, own, node.name === 'line' || node.name === 'polyline');
    }
    ctx.restore();
  }

  clip(id) {
    const node = this.ids.get(id);
    if (!node) return;
    const path = new Path2D();
    const walk = (n, m) => {
      const here = n.attrs.transform ? new DOMMatrix(parseTransform(n.attrs.transform)).preMultiplySelf(m) : m;
      const s = shapeSegments(n);
      if (s && s.length) path.addPath(toPath(s), here);
      if (n.name === 'g' || n === node) n.children.forEach((k) => walk(k, here));
    };
    walk(node, new DOMMatrix(node.attrs.transform ? parseTransform(node.attrs.transform) : [1, 0, 0, 1, 0, 0]));
    this.ctx.clip(path, node.attrs['clip-rule'] === 'evenodd' ? 'evenodd' : 'nonzero');
  }

  gradient(id, segments) {
    const g = this.ids.get(id);
    if (!g || !/Gradient$/.test(g.name)) return null;
    let stopsNode = g;
    for (let i = 0; i < 8 && stopsNode && !stopsNode.children.some((k) => k.name === 'stop'); i++) stopsNode = this.ids.get(String(stopsNode.attrs.href || '').replace(/^#/, ''));
    const a = g.attrs, ctx = this.ctx;
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (const s of segments) for (let i = 1; i + 1 < s.length; i += 2) { x0 = Math.min(x0, s[i]); x1 = Math.max(x1, s[i]); y0 = Math.min(y0, s[i + 1]); y1 = Math.max(y1, s[i + 1]); }
    const bbox = a.gradientUnits !== 'userSpaceOnUse';
    const unit = (v, d) => { const s = String(v ?? d); return s.endsWith('%') ? parseFloat(s) / 100 : len(s); };
    const m = new DOMMatrix(bbox ? [x1 - x0 || 1, 0, 0, y1 - y0 || 1, x0, y0] : [1, 0, 0, 1, 0, 0]);
    if (a.gradientTransform) m.multiplySelf(new DOMMatrix(parseTransform(a.gradientTransform)));
    const pt = (x, y) => { const p = m.transformPoint({ x, y }); return [p.x, p.y]; };
    let grad;
    if (g.name === 'radialGradient') {
      const cx = unit(a.cx, '50%'), cy = unit(a.cy, '50%'), r = unit(a.r, '50%');
      const c = pt(cx, cy), f = pt(a.fx !== undefined ? unit(a.fx) : cx, a.fy !== undefined ? unit(a.fy) : cy);
      const edge = pt(cx + r, cy);
      grad = ctx.createRadialGradient(f[0], f[1], 0, c[0], c[1], Math.hypot(edge[0] - c[0], edge[1] - c[1]));
    } else {
      const p = pt(unit(a.x1, '0%'), unit(a.y1, '0%')), q = pt(unit(a.x2, '100%'), unit(a.y2, '0%'));
      grad = ctx.createLinearGradient(p[0], p[1], q[0], q[1]);
    }
    for (const s of (stopsNode ? stopsNode.children : []).filter((k) => k.name === 'stop')) {
      const color = parseColor(s.attrs['stop-color'] || 'black');
      const off = String(s.attrs.offset || '0');
      const at = Math.max(0, Math.min(1, off.endsWith('%') ? parseFloat(off) / 100 : len(off)));
      if (color && color !== 'none' && !color.url) grad.addColorStop(at, css(color, len(s.attrs['stop-opacity'], 1)));
    }
    return grad;
  }

  // A metafile picture's words (the converter's text: one run, its x one per character where
  // the record placed each), in the face the PDF's form writer takes for the family.
  text(node, style) {
    const text = node.text.replace(/[\r\n\t]/g, ' ');
    const fill = parseColor(style.fill ?? 'black');
    if (!text.trim() || !fill || fill === 'none' || fill.url) return;
    const ctx = this.ctx;
    ctx.font = canvasFont(style);
    ctx.globalAlpha = style.opacity * len(style['fill-opacity'], 1);
    ctx.fillStyle = css(fill);
    ctx.textAlign = style['text-anchor'] === 'middle' ? 'center' : style['text-anchor'] === 'end' ? 'end' : 'start';
    const xs = numbers(node.attrs.x || '0'), y = numbers(node.attrs.y || '0')[0] || 0;
    const chars = [...text];
    if (xs.length > 1 && xs.length === chars.length) chars.forEach((ch, i) => ctx.fillText(ch, xs[i], y));
    else ctx.fillText(text, xs[0] || 0, y);
  }

  shape(segments, style, open) {
    const ctx = this.ctx, path = toPath(segments);
    const fill = open ? 'none' : parseColor(style.fill ?? 'black');
    const stroke = parseColor(style.stroke ?? 'none');
    const patternNode = fill && fill.url ? this.ids.get(fill.url) : null;
    if (patternNode && patternNode.name === 'pattern') {
      this.patternFill(segments, path, patternNode, style);
    } else if (fill && fill !== 'none') {
      const paint = fill.url ? this.gradient(fill.url, segments) : css(fill);
      if (paint) {
        ctx.globalAlpha = style.opacity * len(style['fill-opacity'], 1);
        ctx.fillStyle = paint;
        ctx.fill(path, style['fill-rule'] === 'evenodd' ? 'evenodd' : 'nonzero');
      }
    }
    const width = len(style['stroke-width'], 1);
    if (stroke && stroke !== 'none' && width > 0) {
      const paint = stroke.url ? this.gradient(stroke.url, segments) : css(stroke);
      if (!paint) return;
      ctx.globalAlpha = style.opacity * len(style['stroke-opacity'], 1);
      ctx.strokeStyle = paint;
      // The renderer's hairline.
      const hairline = style['vector-effect'] === 'non-scaling-stroke' && width <= 1;
      ctx.lineWidth = width;
      ctx.lineCap = style['stroke-linecap'] || 'butt';
      ctx.lineJoin = style['stroke-linejoin'] || 'miter';
      const dashes = style['stroke-dasharray'] && style['stroke-dasharray'] !== 'none' ? numbers(style['stroke-dasharray']) : [];
      ctx.setLineDash(dashes.some((d) => d > 0) ? dashes : []);
      ctx.lineDashOffset = len(style['stroke-dashoffset']);
      if (hairline) {
        strokeHairline(ctx, segments);
      } else {
        ctx.stroke(path);
      }
    }
  }

  // A picture fill, read as the PDF's form writer reads it: a tile that covers the shape (the
  // renderer's stretched pictures) is the pattern's content clipped to the shape; smaller
  // tiles repeat, drawn once at the image's resolution.
  patternFill(segments, path, p, style) {
    const ctx = this.ctx, a = p.attrs;
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (const s of segments) for (let i = 1; i + 1 < s.length; i += 2) { x0 = Math.min(x0, s[i]); x1 = Math.max(x1, s[i]); y0 = Math.min(y0, s[i + 1]); y1 = Math.max(y1, s[i + 1]); }
    const b = { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
    const bboxUnits = a.patternUnits !== 'userSpaceOnUse';
    const dim = (v, size) => {
      const t = String(v ?? 0);
      if (t.endsWith('%')) return parseFloat(t) / 100 * (bboxUnits ? size : 1);
      return bboxUnits ? len(t) * size : len(t);
    };
    const tile = { x: dim(a.x, b.w) + (bboxUnits ? b.x : 0), y: dim(a.y, b.h) + (bboxUnits ? b.y : 0), w: dim(a.width, b.w), h: dim(a.height, b.h) };
    if (!(tile.w > 0 && tile.h > 0)) return;
    /** @type {[number, number, number, number, number, number]} */
    let inner = a.patternContentUnits === 'objectBoundingBox' ? [b.w, 0, 0, b.h, 0, 0] : [1, 0, 0, 1, 0, 0];
    if (a.viewBox) inner = viewBoxMatrix(a.viewBox, 0, 0, tile.w, tile.h, a.preserveAspectRatio);
    const transform = a.patternTransform ? parseTransform(a.patternTransform) : null;
    const rule = style['fill-rule'] === 'evenodd' ? 'evenodd' : 'nonzero';
    const covers = !transform && tile.x <= b.x + 1e-6 && tile.y <= b.y + 1e-6 && tile.x + tile.w >= b.x + b.w - 1e-6 && tile.y + tile.h >= b.y + b.h - 1e-6;
    const opacity = style.opacity * len(style['fill-opacity'], 1);
    ctx.save();
    if (covers) {
      ctx.clip(path, rule);
      ctx.beginPath(); ctx.rect(tile.x, tile.y, tile.w, tile.h); ctx.clip();
      ctx.translate(tile.x, tile.y);
      ctx.transform(...inner);
      for (const child of p.children) this.draw(child, { opacity }, 2);
    } else {
      const { canvas, tctx } = tileCanvas(ctx, tile);
      tctx.transform(...inner);
      const painter = new CanvasPainter(tctx, { name: 'svg', attrs: {}, children: [], text: '' }, this.pictures);
      painter.ids = this.ids;
      for (const child of p.children) painter.draw(child, { opacity: 1 }, 2);
      const pattern = ctx.createPattern(canvas, 'repeat');
      const place = new DOMMatrix([tile.w / canvas.width, 0, 0, tile.h / canvas.height, 0, 0]).preMultiplySelf(new DOMMatrix([1, 0, 0, 1, tile.x, tile.y]));
      if (transform) place.preMultiplySelf(new DOMMatrix(transform));
      pattern.setTransform(place);
      ctx.globalAlpha = opacity;
      ctx.fillStyle = pattern;
      ctx.fill(path, rule);
    }
    ctx.restore();
  }

  image(node, style) {
    const a = node.attrs;
    drawPicture(this.ctx, this.pictures.get(a.href), len(a.x), len(a.y), len(a.width), len(a.height), style.opacity, this.pictures, a.preserveAspectRatio || 'xMidYMid meet');
  }
}

/**
 * Draws an SVG picture (text, a tree, or a DOM element already read by fromDom) onto `ctx`
 * in its current transform; `pictures` is a cache of decoded pictures shared by the layers.
 * @param {CanvasRenderingContext2D} ctx
 * @param {string|SvgNode} svg
 * @param {Map<string, any>} [pictures]
 */
export async function drawSvgOnCanvas(ctx, svg, pictures = new Map()) {
  const root = typeof svg === 'string' ? parseXml(svg) : svg;
  await decodePictures(root, pictures);
  const painter = new CanvasPainter(ctx, root, pictures);
  ctx.save();
  const a = root.attrs, size = svgSize(root);
  if (a.viewBox) ctx.transform(...viewBoxMatrix(a.viewBox, 0, 0, size.width, size.height, a.preserveAspectRatio));
  for (const child of root.children) painter.draw(child, { opacity: 1 }, 1);
  ctx.restore();
}

