// The page model's shape and picture frames drawn on a canvas, for the PNG writer, from their
// records as the PDF writer draws them (pdf/frames.js): a hairline one pixel of the image, a
// picture turned by its EXIF orientation, a metafile picture with its own bitmaps
// (canvas-svg.js draws its SVG).
import { outline, shadowPaint, pictureTurn } from '../model/outline.js';
import { parseColor } from './pdf/svg-read.js';
import { decodePicture, drawPicture, strokeHairline, tileCanvas, toPath } from './canvas-svg.js';
import { turnAbout } from '../shared/geometry.js';

/** @typedef {import('../model/types.js').ShapeFrame} ShapeFrame */
/** @typedef {import('../model/types.js').PictureFrame} PictureFrame */
/** @typedef {import('../model/types.js').Paint} Paint */

const css = (c, a = 1) => 'rgba(' + c.r + ',' + c.g + ',' + c.b + ',' + a * (c.a ?? 1) + ')';
const rgb = (text) => {
  const c = parseColor(text);
  return c && c !== 'none' && !c.url ? c : null;
};


function box(segments) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const s of segments) for (let i = 1; i + 1 < s.length; i += 2) { x0 = Math.min(x0, s[i]); x1 = Math.max(x1, s[i]); y0 = Math.min(y0, s[i + 1]); y1 = Math.max(y1, s[i + 1]); }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

// The key a frame's picture is decoded under: its id in the store, else its URL.
const keyOf = (p) => (p.picture ? 'picture:' + p.picture : p.url);

/**
 * Every picture the frames draw (pictures and picture fills), decoded into `pictures` (key ->
 * ImageBitmap, or the SVG tree of a metafile), each once; their bytes from `store` when it
 * has them.
 * @param {(ShapeFrame | PictureFrame)[]} frames @param {Map<string, any>} pictures
 * @param {import('../model/pictures.js').PictureStore} [store]
 */
export async function decodeFramePictures(frames, pictures, store) {
  for (const f of frames) {
    const p = f.kind === 'image' ? f : f.paint.fill.type === 'pattern' ? f.paint.fill : null;
    if (p) await decodePicture(keyOf(p), pictures, p.picture && store ? store.get(p.picture) : null);
  }
}

// The renderer's gradients over the shape's box (see pdf/frames.js).
function gradient(ctx, fill, segments) {
  const b = box(segments);
  const m = new DOMMatrix([b.w || 1, 0, 0, b.h || 1, b.x, b.y]);
  if (fill.type === 'linear' && fill.angle) m.multiplySelf(new DOMMatrix(turnAbout(fill.angle, 0.5, 0.5)));
  const pt = (x, y) => { const p = m.transformPoint({ x, y }); return [p.x, p.y]; };
  let grad;
  if (fill.type === 'radial') {
    const c = pt(0.5, 0.5), edge = pt(1, 0.5);
    grad = ctx.createRadialGradient(c[0], c[1], 0, c[0], c[1], Math.hypot(edge[0] - c[0], edge[1] - c[1]));
  } else {
    const p = pt(0, 0), q = pt(1, 0);
    grad = ctx.createLinearGradient(p[0], p[1], q[0], q[1]);
  }
  for (const s of fill.stops) {
    const color = rgb(s.color || 'black');
    if (color) grad.addColorStop(Math.max(0, Math.min(1, s.offset)), css(color, s.opacity));
  }
  return grad;
}

// A picture fill: stretched over the shape's box, or tiles from the page's corner, drawn once
// at the image's resolution and repeated.
function patternFill(ctx, segments, path, fill, pictures) {
  const pic = pictures.get(keyOf(fill));
  if (!pic) return;
  const b = box(segments);
  const tile = fill.tiled ? { x: 0, y: 0, w: fill.tileWidth, h: fill.tileHeight } : b;
  if (!(tile.w > 0 && tile.h > 0)) return;
  const covers = tile.x <= b.x + 1e-6 && tile.y <= b.y + 1e-6 && tile.x + tile.w >= b.x + b.w - 1e-6 && tile.y + tile.h >= b.y + b.h - 1e-6;
  ctx.save();
  if (covers) {
    ctx.clip(path, 'nonzero');
    ctx.beginPath(); ctx.rect(tile.x, tile.y, tile.w, tile.h); ctx.clip();
    drawPicture(ctx, pic, tile.x, tile.y, tile.w, tile.h, fill.opacity, pictures);
  } else {
    const { canvas, tctx } = tileCanvas(ctx, tile);
    drawPicture(tctx, pic, 0, 0, tile.w, tile.h, 1, pictures);
    const pattern = ctx.createPattern(canvas, 'repeat');
    pattern.setTransform(new DOMMatrix([tile.w / canvas.width, 0, 0, tile.h / canvas.height, 0, 0]).preMultiplySelf(new DOMMatrix([1, 0, 0, 1, tile.x, tile.y])));
    ctx.globalAlpha = fill.opacity;
    ctx.fillStyle = pattern;
    ctx.fill(path, 'nonzero');
  }
  ctx.restore();
}

/** @param {CanvasRenderingContext2D} ctx @param {Paint} paint */
function paintOutline(ctx, segments, paint, open, pictures) {
  if (!segments.length) return;
  const path = toPath(segments);
  const fill = open ? /** @type {import('../model/types.js').Fill} */ ({ type: 'none' }) : paint.fill;
  const rule = 'rule' in fill && fill.rule === 'evenodd' ? 'evenodd' : 'nonzero';
  if (fill.type === 'pattern') {
    patternFill(ctx, segments, path, fill, pictures);
  } else if (fill.type === 'solid' || fill.type === 'linear' || fill.type === 'radial') {
    const color = fill.type === 'solid' ? rgb(fill.color) : null;
    const style = fill.type === 'solid' ? color && css(color) : gradient(ctx, fill, segments);
    if (style) {
      ctx.globalAlpha = fill.opacity;
      ctx.fillStyle = style;
      ctx.fill(path, rule);
    }
  }
  const stroke = paint.stroke;
  const color = stroke && rgb(stroke.color);
  if (!color || !(stroke.width > 0)) return;
  ctx.globalAlpha = stroke.opacity;
  ctx.strokeStyle = css(color);
  ctx.lineWidth = stroke.width;
  ctx.lineCap = /** @type {CanvasLineCap} */ (stroke.cap || 'butt');
  ctx.lineJoin = /** @type {CanvasLineJoin} */ (stroke.join || 'miter');
  ctx.setLineDash(stroke.dash && stroke.dash.some((d) => d > 0) ? stroke.dash : []);
  ctx.lineDashOffset = 0;
  if (stroke.hairline) {
    strokeHairline(ctx, segments);
  } else {
    ctx.stroke(path);
  }
}

/**
 * Draws a shape or picture record on `ctx` in its current transform (page points); its
 * pictures decoded first (decodeFramePictures).
 * @param {CanvasRenderingContext2D} ctx @param {ShapeFrame | PictureFrame} f @param {Map<string, any>} pictures
 */
export function drawFrameOnCanvas(ctx, f, pictures) {
  if (f.kind === 'image') {
    const pic = pictures.get(keyOf(f));
    if (!pic) return;
    const turn = pictureTurn(f);
    ctx.save();
    if (turn) ctx.transform(...turn);
    drawPicture(ctx, pic, f.x, f.y, f.w, f.h, 1, pictures);
    ctx.restore();
    return;
  }
  const o = outline(f);
  /** @type {{paint: Paint, shadow: import('../model/types.js').Shadow | null}[]} */
  const copies = f.paint.shadow ? [{ paint: shadowPaint(f.paint, o.open), shadow: f.paint.shadow }, { paint: f.paint, shadow: null }] : [{ paint: f.paint, shadow: null }];
  for (const { paint, shadow } of copies) {
    if (shadow && shadow.opacity <= 0) continue;
    ctx.save();
    if (shadow) ctx.translate(shadow.dx, shadow.dy);
    if (o.turn) ctx.transform(...o.turn);
    paintOutline(ctx, o.segments, paint, o.open, pictures);
    ctx.restore();
  }
}
