// The page model's shape and picture frames drawn into a PDF content stream, from their
// records (model/outline.js for the outlines): fills as colours, gradients as shadings,
// picture fills clipped to the shape or repeated through a tiling pattern, opacity as a
// graphic state, a hairline as "0 w", a shadow as the shape's copy in its colour. Pictures:
// JPEG as it is (turned by its EXIF orientation), other bitmaps decoded, metafiles (the
// converter's SVG) as forms (form.js).
import { outline, shadowPaint, pictureTurn } from '../../model/outline.js';
import { parseColor } from './svg-read.js';
import { writeShading, stopOpacity } from './paint.js';
import { dataUrl, imageObject, svgForm } from './form.js';
import { placementMatrix } from './image.js';
import { multiply } from './syntax.js';
import { turnAbout, segmentsBox } from '../../shared/geometry.js';
import { Content } from './content.js';

/** @typedef {import('../../model/types.js').ShapeFrame} ShapeFrame */
/** @typedef {import('../../model/types.js').PictureFrame} PictureFrame */
/** @typedef {import('../../model/types.js').Paint} Paint */
/**
 * @typedef {import('./form.js').SvgOptions & {store?: import('../../model/pictures.js').PictureStore, pictures?: Map<string, {type: string, bytes: Uint8Array} | null>}} FrameOptions
 *   store: the document's pictures by id; pictures: the bytes of pictures named only by URL
 */

const CAPS = { butt: 0, round: 1, square: 2 };
const JOINS = { miter: 0, round: 1, bevel: 2 };
const BLACK = { r: 0, g: 0, b: 0, a: 1 };

const rgb = (text) => {
  const c = parseColor(text);
  return c && c !== 'none' && !c.url ? c : null;
};

/** A picture's bytes and the key the canon knows it by: its id in the store, else its URL's bytes. */
function pictureOf(id, url, options) {
  const stored = id && options.store ? options.store.get(id) : null;
  if (stored) return { ...stored, key: 'picture:' + id };
  const known = options.pictures && options.pictures.get(url);
  if (known !== undefined) return known;
  const pic = dataUrl(url);
  if (options.pictures) options.pictures.set(url, pic);
  return pic;
}

/**
 * Draws a picture's bytes over the box x, y, w, h (stretched), with `opacity`; a picture with
 * a key (its id) is written once under it.
 * @param {Content} c @param {{type: string, bytes: Uint8Array, key?: string}} pic
 */
async function placePicture(c, pic, x, y, w, h, opacity, options) {
  if (!(w > 0 && h > 0)) return;
  if (pic.type === 'image/svg+xml') {
    const form = await svgForm(c.canon, new TextDecoder().decode(pic.bytes), pic.key ? { ...options, key: pic.key } : options);
    c.save();
    if (opacity < 1) c.opacity(opacity, opacity);
    c.rect(x, y, w, h).clip();
    c.form(form.ref, [w / form.width, 0, 0, h / form.height, x, y]);
    c.restore();
    return;
  }
  const image = await imageObject(c.canon, pic.bytes, pic.type, options, pic.key);
  if (!image) return;
  c.save();
  if (opacity < 1) c.opacity(opacity, opacity);
  c.image(image.ref, placementMatrix(x, y, w, h, image.orientation));
  c.restore();
}

// A gradient over the shape's box: the renderer's linear gradients run left to right turned
// by their angle about the box's centre, its radial ones from the centre to the box's edge.
function gradientFill(c, segments, fill, evenOdd) {
  const stops = fill.stops.map((s) => {
    const color = rgb(s.color) || { r: 0, g: 0, b: 0, a: 0 };
    return { offset: s.offset, color, opacity: s.opacity * (color.a ?? 1) };
  });
  if (!stops.length) return;
  const b = segmentsBox(segments);
  const spec = fill.type === 'radial'
    ? { kind: 'radial', cx: 0.5, cy: 0.5, r: 0.5, fx: 0.5, fy: 0.5, stops }
    : { kind: 'linear', x1: 0, y1: 0, x2: 1, y2: 0, stops };
  c.save();
  c.path(segments).clip(evenOdd);
  c.transform([b.w || 1, 0, 0, b.h || 1, b.x, b.y]);
  if (fill.type === 'linear' && fill.angle) c.transform(turnAbout(fill.angle, 0.5, 0.5));
  const alpha = fill.opacity * stopOpacity(stops);
  if (alpha < 1) c.opacity(alpha, alpha);
  const shading = c.canon.get('shading', JSON.stringify(spec), () => writeShading(c.canon.doc, /** @type {any} */ (spec)));
  c.shade(shading);
  c.restore();
}

// A picture fill: stretched over the shape's box, or tiles from the page's corner repeated
// through a tiling pattern (drawn once, clipped, when one tile covers the shape).
async function patternFill(c, segments, fill, options) {
  const pic = pictureOf(fill.picture, fill.url, options);
  if (!pic) return;
  const b = segmentsBox(segments);
  const tile = fill.tiled ? { x: 0, y: 0, w: fill.tileWidth, h: fill.tileHeight } : b;
  if (!(tile.w > 0 && tile.h > 0)) return;
  c.save();
  if (fill.opacity < 1) c.opacity(fill.opacity, fill.opacity);
  const covers = tile.x <= b.x + 1e-6 && tile.y <= b.y + 1e-6 && tile.x + tile.w >= b.x + b.w - 1e-6 && tile.y + tile.h >= b.y + b.h - 1e-6;
  if (covers) {
    c.path(segments).clip(false);
    c.rect(tile.x, tile.y, tile.w, tile.h).clip();
    await placePicture(c, pic, tile.x, tile.y, tile.w, tile.h, 1, options);
  } else {
    const content = new Content(c.canon);
    await placePicture(content, pic, 0, 0, tile.w, tile.h, 1, options);
    const pattern = c.canon.doc.stream({
      Type: '/Pattern', PatternType: 1, PaintType: 1, TilingType: 1,
      BBox: [0, 0, tile.w, tile.h], XStep: tile.w, YStep: tile.h, Matrix: multiply([1, 0, 0, 1, tile.x, tile.y], c.state.ctm),
      Resources: content.resourceDict(),
    }, content.text());
    c.fillPattern(pattern);
    c.path(segments).paint(true, false, false);
  }
  c.restore();
}

/** @param {Content} c @param {Paint} paint */
async function paintOutline(c, segments, paint, open, options) {
  if (!segments.length) return;
  const fill = open ? /** @type {import('../../model/types.js').Fill} */ ({ type: 'none' }) : paint.fill;
  const evenOdd = 'rule' in fill && fill.rule === 'evenodd';
  let doFill = false;
  if (fill.type === 'linear' || fill.type === 'radial') gradientFill(c, segments, fill, evenOdd);
  else if (fill.type === 'pattern') await patternFill(c, segments, fill, options);
  else if (fill.type === 'solid') doFill = !!rgb(fill.color);
  const stroke = paint.stroke;
  const strokeColor = stroke && rgb(stroke.color);
  const doStroke = !!strokeColor && stroke.width > 0;
  if (!doFill && !doStroke) return;
  c.save();
  const fillColor = doFill && fill.type === 'solid' ? rgb(fill.color) : BLACK;
  const alpha = doFill && fill.type === 'solid' ? fill.opacity * (fillColor.a ?? 1) : 1;
  let strokeAlpha = 1;
  if (doFill) c.fillColor(fillColor);
  if (doStroke) {
    c.strokeColor(strokeColor);
    strokeAlpha = stroke.opacity * (strokeColor.a ?? 1);
    c.lineWidth(stroke.hairline ? 0 : stroke.width);
    c.lineStyle(CAPS[stroke.cap] ?? 0, JOINS[stroke.join] ?? 0);
    if (stroke.dash && stroke.dash.some((d) => d > 0)) c.dash(stroke.dash, 0);
  }
  if (alpha < 1 || strokeAlpha < 1) c.opacity(alpha, strokeAlpha);
  c.path(segments).paint(doFill, doStroke, evenOdd);
  c.restore();
}

// What the tagging of a page reads of a drawn thing, as of the page SVG's element (role and
// aria-label): a described picture.
const described = (alt) => ({ name: 'path', attrs: alt ? { role: 'img', 'aria-label': alt } : {}, children: [], text: '' });

/**
 * Draws a shape or picture record; `mark` (a tagged page's) wraps what it draws.
 * @param {Content} c
 * @param {ShapeFrame | PictureFrame} f
 * @param {FrameOptions} options
 */
export async function drawFrame(c, f, options) {
  if (f.kind === 'image') {
    const pic = pictureOf(f.picture, f.url, options);
    if (!pic) return;
    const end = options.mark ? options.mark('image', described(undefined)) : null;
    const turn = pictureTurn(f);
    if (turn) c.save().transform(turn);
    await placePicture(c, pic, f.x, f.y, f.w, f.h, 1, options);
    if (turn) c.restore();
    if (end) end();
    return;
  }
  const o = outline(f);
  /** @type {{paint: Paint, shadow: import('../../model/types.js').Shadow | null}[]} */
  const copies = f.paint.shadow ? [{ paint: shadowPaint(f.paint, o.open), shadow: f.paint.shadow }, { paint: f.paint, shadow: null }] : [{ paint: f.paint, shadow: null }];
  for (const { paint, shadow } of copies) {
    if (shadow && shadow.opacity <= 0) continue;
    // A shape filled with a described picture is a figure; its shadow a decoration.
    const alt = !shadow && paint.fill.type === 'pattern' ? paint.fill.alt : undefined;
    const end = options.mark ? options.mark('shape', described(alt)) : null;
    const wrap = shadow || o.turn;
    if (wrap) c.save();
    if (shadow) c.transform([1, 0, 0, 1, shadow.dx, shadow.dy]);
    if (o.turn) c.transform(o.turn);
    await paintOutline(c, o.segments, paint, o.open, options);
    if (wrap) c.restore();
    if (end) end();
  }
}
