/*
 * Turns a document's operation stream into one SVG document per page and, beside
 * it, the page's frame table.
 *
 * Pages are assembled as text: shapes, fills and pictures become SVG elements in points, and
 * each text frame becomes HTML inside a foreignObject, so the browser itself breaks the lines
 * with the embedded font families declared by fonts.css. Inside a frame one CSS pixel is one
 * page point.
 *
 * The frame table (`page.frames`) is the same page as data, in drawing order, for the writers
 * that rebuild it in another format (PowerPoint, Word) and must not read it back from SVG:
 *   { kind: 'text', id, x, y, w, h, rotate, cx, cy, pad: [t, r, b, l], columns, gap,
 *     valign: 'top' | 'middle' | 'bottom', chain: { id, index, order? } | null, story,
 *     storyOrder, cell, paragraphs: [{ style, runs: [{ text, style, field? } | { br: true, style }] }] }
 *   { kind: 'rect', x, y, w, h, rx, ry, paint }  { kind: 'ellipse', cx, cy, rx, ry, rotate, paint }
 *   { kind: 'polygon' | 'polyline', points: [[x, y]], paint }  { kind: 'path', segments, paint }
 *   { kind: 'image', x, y, w, h, rotate, url, picture }
 * Points throughout, to 1/1000 as the page SVG draws them (`drawn`); `rotate` in degrees
 * counter-clockwise, about (cx, cy) for text frames and about the shape's centre otherwise.
 * `paint` = { fill, stroke, shadow }: fill { type:
 * 'none' | 'solid' | 'linear' | 'radial' | 'pattern', color, opacity, stops: [{ offset, color,
 * opacity }], angle, url, picture, tiled }, stroke null or { color, width, opacity, cap, join, dash },
 * shadow null or { dx, dy, color, opacity }; a stroke of no width in the file is a hairline
 * (hairline true, drawn one pixel wide). Path segments are [command, ...numbers] with the
 * commands M L H V C S Q T A Z, as drawn. Paragraph and span styles are records shared by the
 * whole document (`page.styles.paragraphs[i]`, `page.styles.spans[j]`); the live HTML names
 * them in data-p and data-s, since the layout pass moves paragraphs from frame to frame. A
 * picture's `url` is its data URL; `picture` names it in the document's picture store
 * (`page.pictures`, model/pictures.js), where the writers take its bytes, decoded once. The
 * text frame's HTML carries its id in data-frame. A run with field 'page-number' holds the
 * page's number in place of Publisher's page-number field.
 *
 * Frames that share the file's story id (`story`) form a chain (`chain.id`), across pages if
 * need be, which the layout pass flows in the file's story order (`chain.order`) or, without
 * one, page by page in reading order; no other frames chain.
 */

import { escapeMarkup } from '../shared/markup.js';
import { utf8ToBase64 } from '../shared/bytes.js';
import { fontStack as familyStack } from '../model/font-families.js';
import { PictureStore } from '../model/pictures.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const XLINK_NS = 'http://www.w3.org/1999/xlink';
const XHTML_NS = 'http://www.w3.org/1999/xhtml';

// ---------------------------------------------------------------------------------------
// Reading values. Every stream value is text; absent or unreadable ones take a default.

const LENGTH_RE = /^-?[0-9.]+(in|pt|%)?$/;

// A length in points: inches (or no unit) times 72, points as they are, percentages default.
function pt(value, def = 0) {
  if (value === undefined || value === null) return def;
  const text = String(value).trim();
  const m = LENGTH_RE.exec(text);
  if (!m || m[1] === '%') return def;
  const n = parseFloat(text);
  if (!Number.isFinite(n)) return def;
  return m[1] === 'pt' ? n : n * 72;
}

// The leading number of a value; zero or nothing readable gives the default.
function num(value, def = 0) {
  if (value === undefined || value === null) return def;
  const n = parseFloat(String(value));
  return n ? n : def;
}

function isPct(value) {
  return typeof value === 'string' && value.trim().endsWith('%');
}

// A fraction: a percentage divided by 100, anything else as it is.
function fraction(value, def) {
  const n = num(value, def);
  return isPct(value) ? n / 100 : n;
}

// Nearest 1/1000, halves upward, in the shortest decimal form. The intermediate product is
// cleaned first so that 0.0005 * 1000 lands on the half it means.
function r(n) {
  const v = Math.round(Number((n * 1000).toPrecision(12))) / 1000;
  return Object.is(v, -0) ? '0' : String(v);
}

// A length as the page SVG writes it, as a number.
const drawn = (n) => Number(r(n));

const esc = escapeMarkup;

function given(value) {
  return value !== undefined && value !== null;
}

// ---------------------------------------------------------------------------------------
// Fonts: every document font is drawn in one of the embedded families (model/font-families.js).

const FONT_RULES = [
  { re: /calibri|candara|corbel/i, fam: 'carlito' },
  { re: /cambria/i, fam: 'caladea' },
  { re: /georgia|constantia/i, fam: 'gelasio' },
  { re: /garamond|goudy|perpetua|sabon|minion|calisto|centaur|jenson/i, fam: 'garamond' },
  { re: /courier|consolas|lucida console|mono|typewriter|ocr/i, fam: 'mono' },
  { re: /comic|segoe print|kristen|desyrel|chalk|marker|junebug|bradley/i, fam: 'comic' },
  {
    re: /times|book antiqua|bookman|palatino|century schoolbook|baskerville|bodoni|caslon|rockwell|elephant|sylfaen|cooper|algerian|serif|roman|antiqua|didot|clarendon|cheltenham|imprint|modern no/i,
    fam: 'serif',
  },
  // Narrow faces keep their width: a regular one would overflow every frame set in them
  // (condensed serif faces keep the serif family, which has no narrow face).
  { re: /narrow|condensed|\bcond\b|compressed/i, fam: 'narrow' },
  {
    re: /script|brush|vivaldi|kunstler|edwardian|mistral|freestyle|handwriting|harlow|blackadder|gabriola|chancery|lucida calligraphy|rage|palace|vladimir/i,
    fam: 'garamond', italic: true,
  },
];
const BOLD_RE = /black|heavy|bold|demi|extra ?b|ultra/i;
const ITALIC_RE = /italic|oblique/i;

const fontCache = new Map();

function fontInfo(name) {
  if (!name) return { fam: 'sans' };
  const key = String(name);
  const cached = fontCache.get(key);
  if (cached) return cached;
  const info = { fam: 'sans' };
  const rule = FONT_RULES.find((x) => x.re.test(key));
  if (rule) {
    info.fam = rule.fam;
    info.italic = rule.italic === true;
  }
  if (BOLD_RE.test(key)) info.bold = true;
  if (ITALIC_RE.test(key)) info.italic = true;
  Object.freeze(info);
  fontCache.set(key, info);
  return info;
}

const fontStack = (fam) => familyStack(fam);

// The family that draws a metafile picture's words: the picture names the face as the file
// does (or, drawn by the renderer, the family's CSS name), mapped as the document's own text.
const pictureFamily = (name) => /om-([a-z]+)/.exec(String(name))?.[1] || fontInfo(name).fam;

const WINGDINGS = new Map([
  [0x28, '\u260E'], [0x2A, '\u2709'], [0x3F, '\u270D'], [0x46, '\u261E'], [0x4A, '\u263A'],
  [0x4C, '\u2639'], [0x6C, '\u25CF'], [0x6E, '\u25A0'], [0x6F, '\u25A1'], [0x70, '\u25A0'],
  [0x71, '\u25A1'], [0x75, '\u25C6'], [0x76, '\u2756'], [0x9F, '\u2022'], [0xA7, '\u25AA'],
  [0xA8, '\u25FB'], [0xAB, '\u2605'], [0xD8, '\u27A2'], [0xE0, '\u2192'], [0xE8, '\u2794'],
  [0xFB, '\u2716'], [0xFC, '\u2714'],
]);
const SYMBOL = new Map([
  [0x2D, '\u2212'], [0xA7, '\u2663'], [0xA8, '\u2666'], [0xA9, '\u2665'], [0xAA, '\u2660'],
  [0xAE, '\u2192'], [0xB0, '\u00B0'], [0xB4, '\u00D7'], [0xB7, '\u2022'], [0xD8, '\u00AC'],
]);

// Symbol fonts put pictograms on ordinary letter codes (or on private-use copies of them);
// the embedded families have no such faces, so the pictograms become real characters.
function mapSymbolChars(text, fontName) {
  const name = String(fontName || '');
  const wing = /wingdings|webdings/i.test(name);
  const sym = name.toLowerCase() === 'symbol';
  const re = wing || sym ? /[\u0020-\u00ff\uf020-\uf0ff]/g : /[\uf020-\uf0ff]/g;
  const table = sym ? SYMBOL : WINGDINGS;
  return text.replace(re, (ch) => {
    const code = ch.charCodeAt(0);
    const privateUse = code >= 0xF020;
    const found = table.get(privateUse ? code - 0xF000 : code);
    if (found) return found;
    return privateUse ? '\u2022' : ch;
  });
}

// ---------------------------------------------------------------------------------------
// Pictures. The converter draws metafiles (WMF, EMF) itself and hands each over drawn, as SVG
// or PNG ("ombrel:picture", "ombrel:picture-mime-type"); bitmaps come as the file holds them.
// A picture that cannot be drawn (a metafile the converter could not read, a bitmap it found
// holding nothing, "ombrel:picture-error") is shown as a light frame saying « image illisible »,
// and counted on its page.

const UNREADABLE_TEXT = 'image illisible';

// The picture of a drawGraphicObject (dataKey "office:binary-data") or of a picture fill
// ("draw:fill-image") as a data URL; null when there is none to draw.
function pictureUrl(props, dataKey) {
  if (given(props['ombrel:picture'])) {
    const type = given(props['ombrel:picture-mime-type']) ? String(props['ombrel:picture-mime-type']) : 'image/svg+xml';
    return 'data:' + type + ';base64,' + String(props['ombrel:picture']);
  }
  if (!given(props[dataKey]) || given(props['ombrel:picture-error'])) return null;
  const type = given(props['librevenge:mime-type']) ? String(props['librevenge:mime-type']) : 'image/png';
  if (/wmf|emf/.test(type)) return null;
  return 'data:' + type + ';base64,' + String(props[dataKey]);
}

// A picture the file has but that cannot be drawn.
const unreadable = (props, dataKey) => given(props[dataKey]) && !pictureUrl(props, dataKey);

// The placeholder at a box's size: a light frame, the words centred in it as large as fit.
function placeholderUrl(w, h) {
  const size = Math.max(2, Math.min(12, h * 0.4, w / 8));
  const svg = '<svg xmlns="' + SVG_NS + '" viewBox="0 0 ' + r(w) + ' ' + r(h) + '" width="' + r(w) + '" height="'
    + r(h) + '" preserveAspectRatio="none"><rect x="0.25" y="0.25" width="' + r(Math.max(0, w - 0.5))
    + '" height="' + r(Math.max(0, h - 0.5)) + '" fill="#f2f2f2" stroke="#a6a6a6" stroke-width="0.5"/>'
    + '<text x="' + r(w / 2) + '" y="' + r(h / 2 + size * 0.35) + '" text-anchor="middle" font-family="Arial" font-size="'
    + r(size) + '" fill="#595959">' + UNREADABLE_TEXT + '</text></svg>';
  return 'data:image/svg+xml;base64,' + utf8ToBase64(svg);
}

// The placeholder drawn as a picture over the box, for every writer alike.
function drawPlaceholder(page, x, y, w, h) {
  if (!(w > 0 && h > 0)) return;
  page.unreadablePictures++;
  const url = placeholderUrl(w, h);
  page.frames.push({ kind: 'image', x: Number(r(x)), y: Number(r(y)), w: Number(r(w)), h: Number(r(h)), rotate: 0, url });
  page.body.push('<image x="' + r(x) + '" y="' + r(y) + '" width="' + r(w) + '" height="' + r(h)
    + '" preserveAspectRatio="none" href="' + url + '"/>');
}

// After a shape whose picture fill cannot be drawn: the placeholder over its box.
function placeholderForFill(style, page, box) {
  if (style['draw:fill'] === 'bitmap' && unreadable(style, 'draw:fill-image')) drawPlaceholder(page, ...box);
}

// ---------------------------------------------------------------------------------------
// Strokes, fills and shadows, all from the current style.

// A line of no width is Publisher's hairline: the thinnest line the screen or the printer
// can draw, one pixel whatever the zoom (the PDF writer makes it a PDF hairline).
const isHairline = (style) => given(style['svg:stroke-width']) && pt(style['svg:stroke-width'], 1) === 0;

function strokeAttrs(style) {
  const kind = style['draw:stroke'];
  if (!kind || kind === 'none') return ' stroke="none"';
  let out = ' stroke="' + esc(style['svg:stroke-color'] || '#000000') + '"';
  out += isHairline(style) ? ' stroke-width="1" vector-effect="non-scaling-stroke"'
    : ' stroke-width="' + r(Math.max(0.25, pt(style['svg:stroke-width'], 0.75))) + '"';
  if (given(style['svg:stroke-opacity'])) {
    out += ' stroke-opacity="' + r(fraction(style['svg:stroke-opacity'], 100)) + '"';
  }
  if (given(style['svg:stroke-linecap'])) {
    out += ' stroke-linecap="' + esc(style['svg:stroke-linecap']) + '"';
  }
  if (given(style['svg:stroke-linejoin'])) {
    out += ' stroke-linejoin="' + esc(style['svg:stroke-linejoin']) + '"';
  }
  if (kind === 'dash') {
    const w = pt(style['svg:stroke-width'], 1) || 1;
    out += ' stroke-dasharray="' + r(dashLength(style['draw:dots1-length'], 3 * w)) + ' '
      + r(dashLength(style['draw:distance'], 2 * w)) + '"';
  }
  return out;
}

function dashLength(value, fallback) {
  if (!given(value) || isPct(value)) return fallback;
  const n = pt(value, 0);
  return n ? n : fallback;
}

// What a picture shows, in words: the description the file gives it, else its name; null.
function pictureAlt(style) {
  for (const key of ['ombrel:description', 'ombrel:name']) {
    const text = given(style[key]) ? String(style[key]).trim() : '';
    if (text) return text;
  }
  return null;
}

function fillAttrs(style, page, state) {
  const kind = style['draw:fill'];
  if (!kind || kind === 'none') return ' fill="none"';
  // A zero opacity reads as no opacity at all: the fill is drawn opaque.
  const alpha = isPct(style['draw:opacity']) ? num(style['draw:opacity'], 0) : 0;
  const opacity = alpha ? ' fill-opacity="' + r(alpha / 100) + '"' : '';
  const rule = given(style['svg:fill-rule']) ? ' fill-rule="' + esc(style['svg:fill-rule']) + '"' : '';
  if (kind === 'solid') {
    return ' fill="' + esc(style['draw:fill-color'] || '#ffffff') + '"' + opacity + rule;
  }
  if (kind === 'gradient') {
    return ' fill="url(#' + gradientDef(style, page, state) + ')"' + opacity + rule;
  }
  if (kind === 'bitmap') {
    const id = patternDef(style, page, state);
    const alt = pictureAlt(style);
    // A shape that shows a picture is an image to a screen reader, and a figure to the PDF.
    return id ? ' fill="url(#' + id + ')"' + opacity + (alt ? ' role="img" aria-label="' + esc(alt) + '"' : '') : ' fill="none"';
  }
  return ' fill="' + esc(style['draw:fill-color'] || 'none') + '"';
}

function gradientDef(style, page, state) {
  const id = state.prefix + 'g' + (++state.ids);
  const list = Array.isArray(style['svg:linearGradient']) && style['svg:linearGradient'].length
    ? style['svg:linearGradient'] : style['svg:radialGradient'];
  let stops = '';
  if (Array.isArray(list) && list.length) {
    for (const s of list) {
      const stop = s || {};
      const op = isPct(stop['svg:stop-opacity']) ? num(stop['svg:stop-opacity'], 100) / 100 : 1;
      stops += '<stop offset="' + r(fraction(stop['svg:offset'], 0)) + '" stop-color="'
        + esc(stop['svg:stop-color'] || '#000') + '" stop-opacity="' + r(op) + '"/>';
    }
  } else {
    stops = '<stop offset="0" stop-color="'
      + esc(style['draw:start-color'] || style['draw:fill-color'] || '#fff') + '"/>'
      + '<stop offset="1" stop-color="' + esc(style['draw:end-color'] || '#000') + '"/>';
  }
  if (style['draw:style'] === 'radial' || Array.isArray(style['svg:radialGradient'])) {
    page.defs.push('<radialGradient id="' + id + '">' + stops + '</radialGradient>');
  } else {
    const angle = num(style['draw:angle'], 0);
    page.defs.push('<linearGradient id="' + id + '" gradientTransform="rotate(' + r(90 - angle)
      + ' .5 .5)">' + stops + '</linearGradient>');
  }
  return id;
}

// One pattern per distinct picture and tiling on a page, however many shapes it fills.
function patternDef(style, page, state) {
  const url = pictureUrl(style, 'draw:fill-image');
  if (!url) return null;
  const tiled = style['style:repeat'] === 'repeat';
  const tw = pt(style['draw:fill-image-width'], 36);
  const th = pt(style['draw:fill-image-height'], 36);
  // The whole picture is the key: two pictures may share their size and their last bytes.
  const key = (tiled ? 'r' + r(tw) + 'x' + r(th) + ':' : 's:') + url;
  const known = page.patterns.get(key);
  if (known) return known;
  const id = state.prefix + 'p' + (++state.ids);
  page.patterns.set(key, id);
  if (tiled) {
    page.defs.push('<pattern id="' + id + '" patternUnits="userSpaceOnUse" width="' + r(tw)
      + '" height="' + r(th) + '"><image href="' + url + '" width="' + r(tw) + '" height="'
      + r(th) + '" preserveAspectRatio="none"/></pattern>');
  } else {
    page.defs.push('<pattern id="' + id + '" patternUnits="objectBoundingBox" '
      + 'patternContentUnits="objectBoundingBox" width="1" height="1"><image href="' + url
      + '" width="1" height="1" preserveAspectRatio="none"/></pattern>');
  }
  return id;
}

// A shape's markup, preceded by its shadow copy when the style asks for one.
function withShadow(markup, style) {
  if (style['draw:shadow'] !== 'visible') return markup;
  const color = esc(style['draw:shadow-color'] || '#808080');
  const dx = pt(style['draw:shadow-offset-x'], 2);
  const dy = pt(style['draw:shadow-offset-y'], 2);
  const op = fraction(style['draw:shadow-opacity'], 1);
  const copy = markup.replace(/ fill="[^"]*"/, ' fill="' + color + '"')
    .replace(/ stroke="[^"]*"/, ' stroke="' + color + '"');
  return '<g transform="translate(' + r(dx) + ' ' + r(dy) + ')" opacity="' + r(op) + '">'
    + copy + '</g>' + markup;
}

// The same fill, stroke and shadow as data, for the frame table: the numbers the attributes
// above carry, unrounded only where they carry none.
function gradientStops(style) {
  const list = Array.isArray(style['svg:linearGradient']) && style['svg:linearGradient'].length
    ? style['svg:linearGradient'] : style['svg:radialGradient'];
  if (Array.isArray(list) && list.length) {
    return list.map((s) => {
      const stop = s || {};
      const op = isPct(stop['svg:stop-opacity']) ? num(stop['svg:stop-opacity'], 100) / 100 : 1;
      return {
        offset: Number(r(fraction(stop['svg:offset'], 0))),
        color: String(stop['svg:stop-color'] || '#000'), opacity: Number(r(op)),
      };
    });
  }
  return [
    { offset: 0, color: String(style['draw:start-color'] || style['draw:fill-color'] || '#fff'), opacity: 1 },
    { offset: 1, color: String(style['draw:end-color'] || '#000'), opacity: 1 },
  ];
}

/** @returns {import('../model/types.js').Fill} */
function fillRecord(style) {
  const kind = style['draw:fill'];
  if (!kind || kind === 'none') return { type: 'none' };
  const alpha = isPct(style['draw:opacity']) ? num(style['draw:opacity'], 0) : 0;
  const opacity = alpha ? Number(r(alpha / 100)) : 1;
  const rule = given(style['svg:fill-rule']) ? String(style['svg:fill-rule']) : null;
  if (kind === 'solid') return { type: 'solid', color: String(style['draw:fill-color'] || '#ffffff'), opacity, rule };
  if (kind === 'gradient') {
    const radial = style['draw:style'] === 'radial' || Array.isArray(style['svg:radialGradient']);
    return radial
      ? { type: 'radial', stops: gradientStops(style), opacity, rule }
      : { type: 'linear', stops: gradientStops(style), angle: Number(r(90 - num(style['draw:angle'], 0))), opacity, rule };
  }
  if (kind === 'bitmap') {
    const url = pictureUrl(style, 'draw:fill-image');
    if (!url) return { type: 'none' };
    const tiled = style['style:repeat'] === 'repeat';
    const alt = pictureAlt(style);
    return {
      type: 'pattern', url, tiled, opacity,
      tileWidth: Number(r(pt(style['draw:fill-image-width'], 36))),
      tileHeight: Number(r(pt(style['draw:fill-image-height'], 36))),
      ...(alt ? { alt } : {}),
    };
  }
  const color = style['draw:fill-color'];
  return color ? { type: 'solid', color: String(color), opacity: 1, rule: null } : { type: 'none' };
}

/** @returns {import('../model/types.js').Stroke | null} */
function strokeRecord(style) {
  const kind = style['draw:stroke'];
  if (!kind || kind === 'none') return null;
  const w = pt(style['svg:stroke-width'], 1) || 1;
  return {
    color: String(style['svg:stroke-color'] || '#000000'),
    width: Number(r(Math.max(0.25, pt(style['svg:stroke-width'], 0.75)))),
    hairline: isHairline(style),
    opacity: given(style['svg:stroke-opacity']) ? Number(r(fraction(style['svg:stroke-opacity'], 100))) : 1,
    cap: given(style['svg:stroke-linecap']) ? String(style['svg:stroke-linecap']) : null,
    join: given(style['svg:stroke-linejoin']) ? String(style['svg:stroke-linejoin']) : null,
    dash: kind === 'dash'
      ? [Number(r(dashLength(style['draw:dots1-length'], 3 * w))), Number(r(dashLength(style['draw:distance'], 2 * w)))]
      : null,
  };
}

/** @returns {import('../model/types.js').Shadow | null} */
function shadowRecord(style) {
  if (style['draw:shadow'] !== 'visible') return null;
  return {
    dx: Number(r(pt(style['draw:shadow-offset-x'], 2))), dy: Number(r(pt(style['draw:shadow-offset-y'], 2))),
    color: String(style['draw:shadow-color'] || '#808080'),
    opacity: Number(r(fraction(style['draw:shadow-opacity'], 1))),
  };
}

/** @returns {import('../model/types.js').Paint} */
const paintOf = (style, filled = true) => ({
  fill: filled ? fillRecord(style) : { type: 'none' }, stroke: strokeRecord(style), shadow: shadowRecord(style),
});

// ---------------------------------------------------------------------------------------
// Shapes.

function pointList(props) {
  const list = props['svg:points'];
  if (!Array.isArray(list)) return [];
  return list.map((p) => [pt((p || {})['svg:x']), pt((p || {})['svg:y'])]);
}

const PATH_ARGS = {
  M: ['svg:x', 'svg:y'], L: ['svg:x', 'svg:y'], H: ['svg:x'], V: ['svg:y'],
  C: ['svg:x1', 'svg:y1', 'svg:x2', 'svg:y2', 'svg:x', 'svg:y'],
  S: ['svg:x2', 'svg:y2', 'svg:x', 'svg:y'], Q: ['svg:x1', 'svg:y1', 'svg:x', 'svg:y'],
  T: ['svg:x', 'svg:y'], Z: [],
};

function arcFlag(value) {
  return value === 'true' || value === '1' || value === true || value === 1 ? 1 : 0;
}

// A path's segments as [command, ...numbers], numbers as drawn.
function pathSegments(props) {
  const list = props['svg:d'];
  if (!Array.isArray(list)) return [];
  const segments = [];
  for (const item of list) {
    const seg = item || {};
    const action = seg['librevenge:path-action'];
    if (action === 'A') {
      segments.push(['A', Number(r(pt(seg['svg:rx']))), Number(r(pt(seg['svg:ry']))),
        num(seg['librevenge:rotate'], 0), arcFlag(seg['librevenge:large-arc']),
        arcFlag(seg['librevenge:sweep']), Number(r(pt(seg['svg:x']))), Number(r(pt(seg['svg:y'])))]);
    } else if (Object.prototype.hasOwnProperty.call(PATH_ARGS, action)) {
      segments.push([action, ...PATH_ARGS[action].map((k) => Number(r(pt(seg[k]))))]);
    }
  }
  return segments;
}

const pathData = (segments) => segments.map((seg) => seg[0] + seg.slice(1).map(String).join(' ')).join(' ');

// librevenge's own SVG writer turns ellipses by the negated angle, and text objects and
// pictures by the angle as it is (clockwise on the page, as LibreOffice shows them).
function rotation(angle, cx, cy) {
  return ' transform="rotate(' + String(-angle) + ' ' + r(cx) + ' ' + r(cy) + ')"';
}

function turn(angle, cx, cy) {
  return ' transform="rotate(' + String(angle) + ' ' + r(cx) + ' ' + r(cy) + ')"';
}

function drawRectangle(props, page, state) {
  const x = pt(props['svg:x']), y = pt(props['svg:y']);
  const w = pt(props['svg:width']), h = pt(props['svg:height']);
  const markup = '<rect x="' + r(x) + '" y="' + r(y) + '" width="' + r(w) + '" height="' + r(h)
    + '" rx="' + r(pt(props['svg:rx'])) + '" ry="' + r(pt(props['svg:ry'])) + '"'
    + fillAttrs(state.style, page, state) + strokeAttrs(state.style) + '/>';
  page.body.push(withShadow(markup, state.style));
  page.frames.push({
    kind: 'rect', x: Number(r(x)), y: Number(r(y)), w: Number(r(w)), h: Number(r(h)),
    rx: Number(r(pt(props['svg:rx']))), ry: Number(r(pt(props['svg:ry']))), paint: paintOf(state.style),
  });
  placeholderForFill(state.style, page, [x, y, w, h]);
}

function drawEllipse(props, page, state) {
  const cx = pt(props['svg:cx']), cy = pt(props['svg:cy']);
  const angle = num(props['librevenge:rotate'], 0);
  const markup = '<ellipse cx="' + r(cx) + '" cy="' + r(cy) + '" rx="' + r(pt(props['svg:rx']))
    + '" ry="' + r(pt(props['svg:ry'])) + '"' + (angle ? rotation(angle, cx, cy) : '')
    + fillAttrs(state.style, page, state) + strokeAttrs(state.style) + '/>';
  page.body.push(withShadow(markup, state.style));
  page.frames.push({
    kind: 'ellipse', cx: Number(r(cx)), cy: Number(r(cy)), rx: Number(r(pt(props['svg:rx']))),
    ry: Number(r(pt(props['svg:ry']))), rotate: angle, paint: paintOf(state.style),
  });
  const rx = pt(props['svg:rx']), ry = pt(props['svg:ry']);
  placeholderForFill(state.style, page, [cx - rx, cy - ry, 2 * rx, 2 * ry]);
}

function drawPoly(props, page, state, closedOp) {
  const points = pointList(props);
  if (!points.length) return;
  const text = points.map((p) => r(p[0]) + ',' + r(p[1])).join(' ');
  let markup;
  if (closedOp && points.length > 2) {
    markup = '<polygon points="' + text + '"' + fillAttrs(state.style, page, state)
      + strokeAttrs(state.style) + '/>';
    if (state.style['draw:fill'] === 'bitmap' && state.style['ombrel:wrap'] !== 'none') {
      const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
      const x = Math.min(...xs), y = Math.min(...ys);
      page.obstacles.push({ x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y,
        z: page.body.length, kind: 'image' });
    }
  } else {
    markup = '<polyline points="' + text + '" fill="none"' + strokeAttrs(state.style) + '/>';
  }
  page.body.push(withShadow(markup, state.style));
  const closed = closedOp && points.length > 2;
  page.frames.push({
    kind: closed ? 'polygon' : 'polyline', points: points.map((p) => [Number(r(p[0])), Number(r(p[1]))]),
    paint: paintOf(state.style, closed),
  });
  if (closed) {
    const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
    placeholderForFill(state.style, page, [Math.min(...xs), Math.min(...ys), Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)]);
  }
}

function drawPath(props, page, state) {
  const segments = pathSegments(props);
  const d = pathData(segments);
  if (!d) return;
  const markup = '<path d="' + d + '"' + fillAttrs(state.style, page, state)
    + strokeAttrs(state.style) + '/>';
  page.body.push(withShadow(markup, state.style));
  page.frames.push({ kind: 'path', segments, paint: paintOf(state.style) });
  // The box of the path's end points (curves stay near them).
  const xs = [], ys = [];
  for (const seg of segments) if (seg.length >= 3) xs.push(seg[seg.length - 2]), ys.push(seg[seg.length - 1]);
  if (xs.length) placeholderForFill(state.style, page, [Math.min(...xs), Math.min(...ys), Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)]);
}

function drawGraphicObject(props, page) {
  const x = pt(props['svg:x']), y = pt(props['svg:y']);
  const w = pt(props['svg:width']), h = pt(props['svg:height']);
  const url = pictureUrl(props, 'office:binary-data');
  if (!url) {
    if (unreadable(props, 'office:binary-data')) drawPlaceholder(page, x, y, w, h);
    return;
  }
  const angle = num(props['librevenge:rotate'], 0);
  pushObstacle(page, { x, y, w, h, z: page.body.length, kind: 'image' }, angle);
  page.frames.push({ kind: 'image', x: Number(r(x)), y: Number(r(y)), w: Number(r(w)), h: Number(r(h)), rotate: angle ? -angle : 0, url });
  page.body.push('<image x="' + r(x) + '" y="' + r(y) + '" width="' + r(w) + '" height="' + r(h)
    + '" preserveAspectRatio="none" href="' + url + '"'
    + (angle ? turn(angle, x + w / 2, y + h / 2) : '') + '/>');
}

// ---------------------------------------------------------------------------------------
// Text frames: the story as HTML, with CSS from the spans and paragraphs.

// Underline styles of the stream that CSS draws as they are, and those it can only
// approach (the writers of PDF and PNG read the exact one from data-u).
const LINE_CSS = { solid: 'solid', dotted: 'dotted', dash: 'dashed', 'long-dash': 'dashed',
  'dot-dash': 'dashed', 'dot-dot-dash': 'dashed', wave: 'wavy' };
const BOLD_LINES = new Set(['bold', 'thick', 'medium']);

// A span's style as data: what the stream gives, null where it gives nothing, so that a
// reader inherits those from the paragraph as CSS does. Sizes and spacing in points.
//   fontName, fam (embedded family, when a font is named), size, color, weight, fontStyle,
//   variant, transform, letterSpacing, shadow, outline, relief ('embossed' | 'engraved'),
//   underline and strike (the stream's line types: 'single' | 'double'), underlineStyle
//   ('solid' | 'dotted' | 'dash' | 'long-dash' | 'dot-dash' | 'dot-dot-dash' | 'wave'),
//   underlineWidth ('auto' | 'bold' …), underlineMode ('continuous' | 'skip-white-space':
//   words only), position ('super' | 'sub'), scale (horizontal, 1 = 100 %), field
//   ('page-number' | 'other': the span stands for a field), lang (the language it is in, as
//   a BCP 47 tag: the browser shapes, breaks and cases text by it)
function spanStyle(props) {
  const name = props['style:font-name'];
  const info = fontInfo(name);
  const text = (key) => (given(props[key]) ? String(props[key]) : null);
  const line = (key) => (given(props[key]) && props[key] !== 'none' ? String(props[key]) : null);
  let position = null;
  if (given(props['style:text-position'])) {
    const value = String(props['style:text-position']);
    const n = parseFloat(value);
    if (value.startsWith('super') || (/^[0-9]/.test(value) && n > 0)) position = 'super';
    else if (value.startsWith('sub') || n < 0) position = 'sub';
  }
  const scale = props['fo:text-scale'];
  const underline = line('style:text-underline-type');
  const relief = text('style:font-relief');
  const field = text('ombrel:field');
  return {
    fontName: given(name) ? String(name) : null,
    fam: given(name) ? info.fam : null,
    size: given(props['fo:font-size']) ? Number(r(pt(props['fo:font-size'], 10))) : null,
    color: text('fo:color'),
    weight: info.bold ? 'bold' : text('fo:font-weight'),
    fontStyle: info.italic ? 'italic' : text('fo:font-style'),
    variant: text('fo:font-variant'),
    transform: text('fo:text-transform'),
    letterSpacing: given(props['fo:letter-spacing']) ? Number(r(pt(props['fo:letter-spacing']))) : null,
    shadow: given(props['fo:text-shadow']) && props['fo:text-shadow'] !== 'none',
    outline: String(props['style:text-outline']) === 'true',
    relief: relief === 'embossed' || relief === 'engraved' ? relief : null,
    underline,
    underlineStyle: underline === null ? null : text('style:text-underline-style') || 'solid',
    underlineWidth: underline === null ? null : text('style:text-underline-width') || 'auto',
    underlineMode: underline === null ? null : text('style:text-underline-mode') || 'continuous',
    strike: line('style:text-line-through-type'),
    position,
    scale: isPct(scale) && num(scale, 100) !== 100 ? num(scale, 100) / 100 : null,
    field: field === 'page-number' || field === 'other' ? field : null,
    lang: langTag(props),
  };
}

const LANG_RE = /^[a-z]{2,3}$/i, COUNTRY_RE = /^([a-z]{2}|[0-9]{3})$/i, SCRIPT_RE = /^[a-z]{4}$/i;

function langTag(props) {
  const lang = String(props['fo:language'] || '');
  if (!LANG_RE.test(lang)) return null;
  const script = String(props['fo:script'] || ''), country = String(props['fo:country'] || '');
  return [lang.toLowerCase()].concat(SCRIPT_RE.test(script) ? [script] : [], COUNTRY_RE.test(country) ? [country.toUpperCase()] : []).join('-');
}

// Emboss lights the letters from the top left, engraving from the bottom right.
const RELIEF_SHADOWS = {
  embossed: '-0.04em -0.04em 0 rgba(255,255,255,.9),0.05em 0.05em 0 rgba(0,0,0,.45)',
  engraved: '0.04em 0.04em 0 rgba(255,255,255,.9),-0.05em -0.05em 0 rgba(0,0,0,.45)',
};

// The text-decoration of a span: its lines ('underline', 'line-through'), in the style of
// the first.
function lineCss(lines, type, style, width) {
  const css = type === 'double' && style !== 'wave' ? 'double' : LINE_CSS[style] || 'solid';
  let out = 'text-decoration:' + lines.join(' ') + (css === 'solid' ? '' : ' ' + css);
  if (BOLD_LINES.has(width)) out += ';text-decoration-thickness:0.1em';
  return out;
}

// Words only: the underline goes on each word, so that the spaces between stay bare.
const wordsOnly = (s) => s.underline !== null && s.underlineMode === 'skip-white-space';

function spanCss(props) {
  const s = spanStyle(props);
  const out = [];
  if (s.fam !== null) out.push('font-family:' + esc(fontStack(s.fam)));
  if (s.size !== null) out.push('font-size:' + r(s.size) + 'px');
  if (s.color !== null) out.push('color:' + esc(s.color));
  if (s.weight !== null) out.push('font-weight:' + esc(s.weight));
  if (s.fontStyle !== null) out.push('font-style:' + esc(s.fontStyle));
  if (s.variant !== null) out.push('font-variant:' + esc(s.variant));
  if (s.transform !== null) out.push('text-transform:' + esc(s.transform));
  if (s.letterSpacing !== null) out.push('letter-spacing:' + r(s.letterSpacing) + 'px');
  const shadows = [];
  if (s.shadow) shadows.push('1px 1px 0 rgba(0,0,0,.35)');
  if (s.relief !== null) shadows.push(RELIEF_SHADOWS[s.relief]);
  if (shadows.length) out.push('text-shadow:' + shadows.join(','));
  if (s.outline) out.push('-webkit-text-stroke:.4px ' + esc(s.color || '#000000'), 'color:transparent');
  if (s.underline !== null && !wordsOnly(s)) {
    const lines = s.strike !== null ? ['underline', 'line-through'] : ['underline'];
    out.push(lineCss(lines, s.underline, s.underlineStyle, s.underlineWidth));
  } else if (s.strike !== null) {
    out.push(lineCss(['line-through'], s.strike, 'solid', 'auto'));
  }
  if (s.position === 'super') out.push('vertical-align:super;font-size:smaller');
  else if (s.position === 'sub') out.push('vertical-align:sub;font-size:smaller');
  return out.join(';');
}

// The exact line style, for the writers, where CSS only approaches it.
function spanAttrs(s) {
  if (s.underline === null || wordsOnly(s)) return '';
  return lineAttrs(s);
}

function lineAttrs(s) {
  let out = '';
  if (s.underlineStyle !== 'solid' && s.underlineStyle !== 'dotted' && s.underlineStyle !== 'dash'
    && s.underlineStyle !== 'wave') out += ' data-u="' + esc(s.underlineStyle) + '"';
  if (s.underline === 'double' && s.underlineStyle === 'wave') out += ' data-u-double=""';
  return out;
}

// A word of a words-only underlined span.
function underlinedWord(s, markup) {
  return '<u' + lineAttrs(s) + ' style="' + lineCss(['underline'], s.underline, s.underlineStyle, s.underlineWidth) + '">'
    + markup + '</u>';
}

const LINE_HEIGHT = 1.17;

// A paragraph's style as data, null where the stream gives nothing; lengths in points.
//   align ('left' | 'right' | 'center' | 'justify'), marginTop, marginBottom, marginLeft,
//   marginRight, indent, lineHeight ({ percent } of the font's own spacing, or { points }),
//   background, tabs (the file's tab stops: [{ position (points from the text area's left
//   edge), type ('left' | 'center' | 'right' | 'char'), char, leader }], in position order;
//   between and after them stops every 36 points); once the paragraph is closed, size and fam: the font of its own lines (the
//   smallest of its spans), which an empty paragraph takes too, null when no span says
function paraStyle(props) {
  const length = (key) => (given(props[key]) ? Number(r(pt(props[key]))) : null);
  const align = props['fo:text-align'];
  const lh = props['fo:line-height'];
  let lineHeight = null;
  if (given(lh)) lineHeight = isPct(lh) ? { percent: num(lh, 100) } : { points: Number(r(pt(lh))) };
  return {
    align: given(align) ? (align === 'end' ? 'right' : align === 'start' ? 'left' : String(align)) : null,
    marginTop: length('fo:margin-top'), marginBottom: length('fo:margin-bottom'),
    marginLeft: length('fo:margin-left'), marginRight: length('fo:margin-right'),
    indent: length('fo:text-indent'),
    lineHeight,
    background: given(props['fo:background-color']) ? String(props['fo:background-color']) : null,
    tabs: tabStops(props['style:tab-stops']),
    size: null, fam: null,
  };
}

const TAB_TYPES = new Set(['left', 'center', 'right', 'char']);

function tabStops(list) {
  if (!Array.isArray(list)) return [];
  return list.map((t) => t || {}).filter((t) => given(t['style:position'])).map((t) => ({
    position: Number(r(pt(t['style:position']))),
    type: TAB_TYPES.has(String(t['style:type'])) ? String(t['style:type']) : 'left',
    char: given(t['style:char']) ? String(t['style:char']) : null,
    leader: given(t['style:leader-text']) ? String(t['style:leader-text']).slice(0, 1) : null,
  })).sort((a, b) => a.position - b.position);
}

// The stops as the layout pass reads them from the paragraph (view/tabs.js).
function tabsAttr(style) {
  if (!style.tabs || !style.tabs.length) return '';
  return ' data-tabs="' + esc(style.tabs.map((t) => t.position + ' ' + t.type
    + (t.leader ? ' ' + encodeURIComponent(t.leader) : '')).join(';')) + '"';
}

function paraCss(props) {
  const s = paraStyle(props);
  const out = [];
  if (s.align !== null) out.push('text-align:' + esc(s.align));
  for (const side of ['Top', 'Bottom', 'Left', 'Right']) {
    if (s['margin' + side] !== null) out.push('margin-' + side.toLowerCase() + ':' + r(s['margin' + side]) + 'px');
  }
  if (s.indent !== null) out.push('text-indent:' + r(s.indent) + 'px');
  if (s.lineHeight && 'percent' in s.lineHeight) {
    out.push('line-height:' + String(Number((s.lineHeight.percent / 100 * LINE_HEIGHT).toPrecision(12))));
  } else if (s.lineHeight) {
    out.push('line-height:' + r(s.lineHeight.points) + 'px');
  }
  if (s.background !== null) out.push('background:' + esc(s.background));
  return out.join(';');
}

const WRAP_MARK = '<!--pub-wrap-->';

function startTextObject(props) {
  return {
    story: given(props['ombrel:story']) ? String(props['ombrel:story']) : null,
    storyOrder: given(props['ombrel:story-order']) ? num(props['ombrel:story-order'], 0) : null,
    // Wrap "none" in the file: other frames' text runs under or over this one.
    obstacle: props['ombrel:wrap'] !== 'none',
    shapeId: given(props['ombrel:shape-id']) ? String(props['ombrel:shape-id']) : null,
    // The shapes the file says this frame's text wraps around; null where it gives no list.
    around: given(props['ombrel:wrap-around']) ? new Set(String(props['ombrel:wrap-around']).split(' ').filter(Boolean)) : null,
    paragraphs: [], para: null, spanStyle: null, link: null,
    x: pt(props['svg:x']), y: pt(props['svg:y']),
    w: pt(props['svg:width']), h: pt(props['svg:height']),
    rotate: num(props['librevenge:rotate'], 0),
    pad: ['top', 'right', 'bottom', 'left'].map((s) => Number(r(pt(props['fo:padding-' + s], 3.6)))),
    valign: props['draw:textarea-vertical-align'] || 'top',
    columns: Math.max(1, Math.floor(num(props['fo:column-count'], 1))) || 1,
    gap: pt(props['fo:column-gap'], 9),
    markup: '',
    paraOpen: false,
    fieldShown: false,
  };
}

// A paragraph of the frame table; the HTML paragraph names its style record in data-p.
function openParaRecord(tb, state, style) {
  const index = state.styles.paragraphs.push(style) - 1;
  tb.para = { style, runs: [] };
  tb.paragraphs.push(tb.para);
  return index;
}

// The paragraph's own font goes into its style when it closes (the place is kept), since its
// spans are not known when it opens.
// A paragraph runs in the direction of its first letter: right to left in Arabic or Hebrew.
function openParaMarkup(tb, state, style, css) {
  const index = openParaRecord(tb, state, style);
  tb.markup += '<p data-p="' + index + '"' + tabsAttr(style) + ' dir="auto" style="' + css;
  tb.paraCut = tb.markup.length;
  tb.markup += '">';
  tb.paraOpen = true;
  tb.paraFonts = [];
}

function append(tb, markup, state) {
  if (!tb.paraOpen) openParaMarkup(tb, state, paraStyle({}), 'margin:0');
  tb.markup += markup;
}

function addRun(tb, state, run) {
  if (!tb.paraOpen) append(tb, '', state);
  if (tb.spanStyle) run.style = tb.spanStyle;
  if (tb.link !== null) run.link = tb.link;
  tb.para.runs.push(run);
}

// The line boxes of a paragraph are those of its smallest text: without it, the frame's
// 10 px font would make every line, and every empty paragraph, at least 11.7 pt tall.
// A span without a size has the frame's 10 pt.
function paraFont(tb) {
  let best = null;
  const size = (f) => (f.size === null ? 10 : f.size);
  for (const f of tb.paraFonts) if (best === null || size(f) < size(best)) best = f;
  return best;
}

function closePara(tb) {
  if (!tb.paraOpen) return;
  const font = paraFont(tb);
  if (font) {
    tb.para.style.size = font.size;
    tb.para.style.fam = font.fam;
    const css = (font.size === null ? '' : ';font-size:' + r(font.size) + 'px')
      + (font.fam === null ? '' : ';font-family:' + esc(fontStack(font.fam)));
    tb.markup = tb.markup.slice(0, tb.paraCut) + css + tb.markup.slice(tb.paraCut);
  }
  tb.markup += '</p>';
  tb.paraOpen = false;
  tb.para = null;
}

function openSpan(tb, props, state) {
  const s = spanStyle(props);
  tb.spanStyle = s;
  tb.fieldShown = false;
  const index = state.styles.spans.push(s) - 1;
  append(tb, '<span data-s="' + index + '"' + (s.lang ? ' lang="' + s.lang + '"' : '') + spanAttrs(s)
    + ' style="' + spanCss(props) + '">', state);
  if (s.position === null) tb.paraFonts.push({ size: s.size, fam: s.fam });
}

// ---------------------------------------------------------------------------------------
// Fields and control characters. Publisher keeps a field (page number, date, time) as a
// control character in the text; the converter may name the field on its span. No face
// draws control characters, and none may reach a page or an export.

const PAGE_NUMBER_CODE = '\u0005';
const CONTROL_RE = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/g;
// Word's conventions, which Publisher shares: a line break, an unbreakable and an optional hyphen.
const CONTROL_CHARS = new Map([['\u000b', '\n'], ['\u000c', '\n'], ['\u001e', '\u2011'], ['\u001f', '\u00ad']]);

function controlFree(text, pageNumber) {
  return text.replace(CONTROL_RE, (ch) => {
    if (ch === PAGE_NUMBER_CODE && pageNumber) return String(pageNumber);
    return CONTROL_CHARS.get(ch) || '';
  });
}

// The text of a `text` operation as it shows; a page-number field shows the page's number
// once, whatever the span holds.
function shownText(tb, raw, state) {
  const style = tb.spanStyle;
  const field = style ? style.field : null;
  if (field === 'page-number') {
    if (tb.fieldShown) return '';
    tb.fieldShown = true;
    return state.pageNumber ? String(state.pageNumber) : '';
  }
  const text = mapSymbolChars(cleanText(raw), state.font);
  return controlFree(text, field === 'other' ? 0 : state.pageNumber);
}

// A word of a span drawn narrower or wider than its face (its horizontal scale): an inline block
// scaled from its left edge, whose right margin the layout pass sets so that it takes its
// scaled width and the line measures and wraps as the file's. An inline block does not take
// its span's lines: the word draws them itself.
function scaledWord(s, markup) {
  let lines = '';
  if (s.underline !== null) {
    lines = ';' + lineCss(s.strike !== null && !wordsOnly(s) ? ['underline', 'line-through'] : ['underline'],
      s.underline, s.underlineStyle, s.underlineWidth);
  } else if (s.strike !== null) {
    lines = ';' + lineCss(['line-through'], s.strike, 'solid', 'auto');
  }
  return '<span class="pub-sx" data-sx="' + r(s.scale) + '"' + (s.underline !== null ? lineAttrs(s) : '')
    + ' style="display:inline-block;transform:scaleX(' + r(s.scale) + ');transform-origin:0 0' + lines + '">'
    + markup + '</span>';
}

function addText(tb, raw, state) {
  const plain = shownText(tb, raw, state);
  if (!plain) return;
  const style = tb.spanStyle;
  if (style && style.scale !== null) {
    append(tb, plain.split(/(\s+)/).map((part) => (/^\s*$/.test(part) ? esc(part) : scaledWord(style, esc(part)))).join(''), state);
  } else if (style && wordsOnly(style)) {
    append(tb, plain.split(/(\s+)/).map((part) => (/^\s*$/.test(part) ? esc(part) : underlinedWord(style, esc(part)))).join(''), state);
  } else {
    append(tb, esc(plain), state);
  }
  const run = { text: plain };
  if (style && style.field === 'page-number' || (raw.includes(PAGE_NUMBER_CODE) && !(style && style.field === 'other'))) {
    run.field = 'page-number';
  }
  addRun(tb, state, run);
}

// Safe: a frame whose text does not fit is laid out from its top, so that it never hides the
// start of its text.
const JUSTIFY = { top: 'flex-start', middle: 'safe center', bottom: 'safe flex-end' };

// The foreignObject of a frame. A turned frame turns about its own centre, or about the
// centre (cx, cy) that its builder names (a table cell turns with its table).
function frameMarkup(tb, chainAttrs, wrapMark) {
  const [padTop, padRight, padBottom, padLeft] = tb.pad;
  const cx = tb.cx === undefined ? tb.x + tb.w / 2 : tb.cx;
  const cy = tb.cy === undefined ? tb.y + tb.h / 2 : tb.cy;
  let markup = '<foreignObject x="' + r(tb.x) + '" y="' + r(tb.y) + '" width="' + r(tb.w)
    + '" height="' + r(tb.h) + '"' + (tb.rotate ? turn(tb.rotate, cx, cy) : '') + '>';
  markup += '<div xmlns="' + XHTML_NS + '" style="box-sizing:border-box;width:' + r(tb.w)
    + 'px;height:' + r(tb.h) + 'px;padding:' + padTop + 'px ' + padRight + 'px ' + padBottom
    + 'px ' + padLeft + 'px;display:flex;flex-direction:column;justify-content:'
    + (JUSTIFY[tb.valign] || 'flex-start') + ';overflow:hidden;font-family:' + fontStack('sans')
    + ';font-size:10px;line-height:' + LINE_HEIGHT
    + ';white-space:pre-wrap;tab-size:36px;font-kerning:normal">';
  const columns = tb.columns > 1
    ? 'column-count:' + tb.columns + ';column-gap:' + r(tb.gap) + 'px;column-fill:auto;height:100%;'
    : '';
  return markup + '<div class="pub-tf" data-frame="' + tb.id + '"' + chainAttrs + ' style="' + columns + '">'
    + (wrapMark ? WRAP_MARK : '') + tb.markup + '</div></div></foreignObject>';
}

function visibleText(story) {
  return story.replace(/<[^>]*>/g, '').trim() !== '';
}

// The frame table's record of a text frame (chain: the chain and place it got, if any).
// Lengths as the frame's markup draws them, like the shapes' records; its rotation is
// counter-clockwise, as the record's other turns.
/** @returns {import('../model/types.js').TextFrame} */
function textRecord(tb, chain) {
  return {
    kind: 'text', id: tb.id, x: drawn(tb.x), y: drawn(tb.y), w: drawn(tb.w), h: drawn(tb.h), rotate: tb.rotate ? -tb.rotate : 0,
    cx: drawn(tb.cx === undefined ? tb.x + tb.w / 2 : tb.cx), cy: drawn(tb.cy === undefined ? tb.y + tb.h / 2 : tb.cy),
    pad: tb.pad.slice(), columns: tb.columns, gap: drawn(tb.gap), valign: tb.valign,
    chain, story: tb.story, storyOrder: tb.storyOrder, cell: tb.cell || null, paragraphs: tb.paragraphs,
  };
}

// Frames of one story, on one page or several, form one chain, numbered in stream order;
// the story order the file records goes with them. Frames without a story never chain,
// however alike their text (six identical cards are six cards).
function chainPlace(tb, state) {
  if (tb.story === null) return null;
  let chain = state.chains.get(tb.story);
  if (!chain) {
    chain = { id: state.prefix + 'c' + (++state.ids), count: 0 };
    state.chains.set(tb.story, chain);
  }
  const place = { id: chain.id, index: chain.count++ };
  if (tb.storyOrder !== null) place.order = tb.storyOrder;
  return place;
}

function chainMarkup(place) {
  if (!place) return '';
  return ' data-chain="' + place.id + '" data-chain-i="' + place.index + '"'
    + (place.order === undefined ? '' : ' data-chain-order="' + place.order + '"');
}

// page is null when the frame ends outside a page; its markup then goes to the scratch body
// that the next page start empties.
function endTextObject(tb, page, state, sink) {
  closePara(tb);
  tb.id = state.prefix + 'f' + (++state.frameIds);
  const story = tb.markup.replace(/ data-[ps]="\d+"/g, '');
  const place = page ? chainPlace(tb, state) : null;
  sink.frames.push(textRecord(tb, place));
  // Only unrotated frames on a page get wrap floats, put in place of the mark at the page end.
  const wraps = Boolean(page) && !tb.rotate;
  const markup = frameMarkup(tb, chainMarkup(place), wraps);
  if (page) {
    const z = page.body.length;
    if (wraps) page.wraps.push({ x: tb.x, y: tb.y, w: tb.w, h: tb.h, pad: tb.pad, z, around: tb.around });
    // A frame whose outline was drawn is known by that outline already.
    if (tb.shapeId !== null && !page.shapeBoxes.some((o) => o.id === tb.shapeId)) {
      pushObstacle(page, { x: tb.x, y: tb.y, w: tb.w, h: tb.h, z, kind: 'text', id: tb.shapeId }, tb.rotate, page.shapeBoxes);
    }
    if (tb.obstacle && visibleText(story)) pushObstacle(page, { x: tb.x, y: tb.y, w: tb.w, h: tb.h, z, kind: 'text' }, tb.rotate);
  }
  sink.body.push(markup);
}

// ---------------------------------------------------------------------------------------
// Tables. Each cell becomes a text frame of its own, placed from the column widths and row
// heights once the whole table is known (a merged cell needs the heights of later rows).
// Cells are never linked, never wrap and are no obstacles.

function startTableObject(props) {
  const cols = Array.isArray(props['librevenge:table-columns'])
    ? props['librevenge:table-columns'].map((c) => pt((c || {})['style:column-width'])) : [];
  return {
    x: pt(props['svg:x']), y: pt(props['svg:y']),
    w: pt(props['svg:width']), h: pt(props['svg:height']),
    rotate: num(props['librevenge:rotate'], 0),
    cols, rows: [], cells: [], row: -1, col: 0,
  };
}

function wholeNumber(value, def) {
  const n = parseInt(String(value === undefined || value === null ? '' : value), 10);
  return Number.isFinite(n) && n >= 0 ? n : def;
}

function openTableCell(table, props) {
  // Publisher's cells keep 0.04 in of margin on every side.
  const margin = '0.04in';
  const cell = startTextObject({
    'fo:padding-top': margin, 'fo:padding-right': margin, 'fo:padding-bottom': margin, 'fo:padding-left': margin,
  });
  cell.row = Math.max(0, table.row);
  cell.col = wholeNumber(props['librevenge:column'], table.col);
  cell.colSpan = Math.max(1, wholeNumber(props['table:number-columns-spanned'], 1));
  cell.rowSpan = Math.max(1, wholeNumber(props['table:number-rows-spanned'], 1));
  table.col = cell.col + cell.colSpan;
  return cell;
}

function endTableObject(table, sink, state) {
  table.id = state.prefix + 't' + (++state.ids);
  let rows = table.rows.slice();
  const known = rows.reduce((a, b) => a + b, 0);
  // Without row heights the rows share the table's height.
  if (!known && rows.length) rows = rows.map(() => table.h / rows.length);
  const cols = table.cols.length ? table.cols : [table.w];
  const sum = (list, from, to) => list.slice(from, to).reduce((a, b) => a + b, 0);
  for (const cell of table.cells) {
    cell.x = table.x + sum(cols, 0, cell.col);
    cell.y = table.y + sum(rows, 0, cell.row);
    cell.w = sum(cols, cell.col, cell.col + cell.colSpan);
    cell.h = sum(rows, cell.row, cell.row + cell.rowSpan);
    if (cell.w <= 0 || cell.h <= 0 || !visibleText(cell.markup)) continue;
    cell.rotate = table.rotate;
    cell.cx = table.x + table.w / 2;
    cell.cy = table.y + table.h / 2;
    cell.id = state.prefix + 'f' + (++state.frameIds);
    cell.cell = { row: cell.row, col: cell.col, rowSpan: cell.rowSpan, colSpan: cell.colSpan };
    sink.frames.push(textRecord(cell, null));
    // The layout pass grows the rows to their cells' text (view/table-rows.js).
    sink.body.push(frameMarkup(cell, ' data-table="' + table.id + '" data-row="' + cell.row
      + '" data-rows="' + cell.rowSpan + '"', false));
  }
}

// ---------------------------------------------------------------------------------------
// Wrap floats: text keeps clear of pictures and frames drawn above its frame.

const GAP = 4;
const SLICE = 8;
const SLICES_MAX = 24;

// The corners of a box turned by an angle (as SVG turns, clockwise) about its centre.
function turnedCorners(box, angle) {
  const cx = box.x + box.w / 2, cy = box.y + box.h / 2;
  const t = angle * Math.PI / 180, c = Math.cos(t), s = Math.sin(t);
  return [[box.x, box.y], [box.x + box.w, box.y], [box.x + box.w, box.y + box.h], [box.x, box.y + box.h]]
    .map(([x, y]) => [cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c]);
}

// The x extent of a convex polygon between two heights.
function bandExtent(points, y0, y1) {
  let lo = Infinity, hi = -Infinity;
  const take = (x) => { lo = Math.min(lo, x); hi = Math.max(hi, x); };
  points.forEach(([x, y], i) => {
    if (y >= y0 && y <= y1) take(x);
    const [nx, ny] = points[(i + 1) % points.length];
    for (const line of [y0, y1]) {
      if ((y - line) * (ny - line) < 0) take(x + (nx - x) * (line - y) / (ny - y));
    }
  });
  return hi >= lo ? [lo, hi] : null;
}

// Text wraps around what the page shows: a turned object as the horizontal slices of its
// turned outline, which the floats follow step by step; its whole extent decides whether it
// is an overlay and on which side it stands.
function pushObstacle(page, box, angle, into = page.obstacles) {
  const quarter = Math.abs(angle % 90) < 0.01 || Math.abs(angle % 90) > 89.99;
  if (!angle || (quarter && Math.round(angle / 90) % 2 === 0)) {
    into.push(box);
    return;
  }
  const points = turnedCorners(box, angle);
  const ys = points.map((p) => p[1]), xs = points.map((p) => p[0]);
  const whole = { x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
  if (quarter) {
    into.push({ ...box, ...whole });
    return;
  }
  const n = Math.max(1, Math.min(SLICES_MAX, Math.ceil(whole.h / SLICE)));
  for (let i = 0; i < n; i++) {
    const y0 = whole.y + (whole.h * i) / n, y1 = whole.y + (whole.h * (i + 1)) / n;
    const extent = bandExtent(points, y0, y1);
    if (extent) into.push({ x: extent[0], y: y0, w: extent[1] - extent[0], h: y1 - y0, z: box.z, kind: box.kind, id: box.id, whole });
  }
}

function wrapFloats(frame, obstacles) {
  const cx = frame.x + frame.pad[3], cy = frame.y + frame.pad[0];
  const cw = frame.w - frame.pad[1] - frame.pad[3];
  const ch = frame.h - frame.pad[0] - frame.pad[2];
  const clip = (o) => ({
    x0: Math.max(o.x - GAP, cx), x1: Math.min(o.x + o.w + GAP, cx + cw),
    y0: Math.max(o.y - GAP, cy), y1: Math.min(o.y + o.h + GAP, cy + ch),
  });
  const boxes = [];
  for (const o of obstacles) {
    if (o.z <= frame.z) continue;
    const { x0, x1, y0, y1 } = clip(o);
    if (x1 - x0 < 2 || y1 - y0 < 2) continue;
    const all = o.whole ? clip(o.whole) : { x0, x1, y0, y1 };
    if ((all.x1 - all.x0) * (all.y1 - all.y0) > 0.6 * cw * ch) continue;
    // A frame of text across the whole width that hangs over the bottom edge is a neighbour
    // laid partly over this one (a second label under the first): it would push the lines
    // out of sight, not aside. One over the top edge (a headline across columns) has the
    // text start below it.
    const whole = o.whole || o;
    if (o.kind === 'text' && all.x1 - all.x0 > 0.7 * cw && whole.y + whole.h > cy + ch + 0.5 && whole.y > cy) continue;
    const box = { x0: x0 - cx, x1: x1 - cx, y0: y0 - cy, y1: y1 - cy };
    if (o.whole) box.side = all.x0 - cx < cx + cw - all.x1 ? 'left' : 'right';
    boxes.push(box);
  }
  if (!boxes.length) return '';
  boxes.sort((a, b) => a.y0 - b.y0);
  const cursor = { left: 0, right: 0 };
  let lastTop = 0;
  let out = '';
  for (const b of boxes) {
    const full = b.x1 - b.x0 > 0.7 * cw;
    const side = full ? 'left' : b.side || (b.x0 < cw - b.x1 ? 'left' : 'right');
    const width = full ? cw : side === 'left' ? b.x1 : cw - b.x0;
    const start = Math.max(cursor[side], lastTop);
    const top = Math.max(b.y0, start);
    lastTop = top;
    if (top - start > 0.5) {
      out += '<div class="pub-wrap" style="float:' + side + ';clear:' + side
        + ';width:0;height:' + r(top - start) + 'px"></div>';
    }
    out += '<div class="pub-wrap" style="float:' + side + ';clear:' + side + ';width:' + r(width)
      + 'px;height:' + r(b.y1 - top) + 'px"></div>';
    cursor[side] = b.y1;
    if (full) cursor.right = Math.max(cursor.right, b.y1);
  }
  return out;
}

function applyWrap(page) {
  // Where the file lists the shapes a frame's text wraps around, those are its obstacles
  // (clip art drawn as shapes among them); else what the page shows above it. Either way a
  // shape over most of the frame, or a neighbour hanging over its foot, is passed over: as
  // floats they would push the frame's words out of sight (the numbers under a heading's frame,
  // a letter in its circle), which Publisher and LibreOffice show.
  for (const frame of page.wraps) {
    const obstacles = frame.around ? page.shapeBoxes.filter((o) => frame.around.has(o.id)) : page.obstacles;
    page.body[frame.z] = page.body[frame.z].replace(WRAP_MARK, wrapFloats(frame, obstacles));
  }
}

// The box of each shape the file numbers ("ombrel:shape-id"), from what its draw operations
// recorded since `from`: the obstacles a frame's own list names.
function noteShapeBoxes(page, style, from) {
  if (!given(style['ombrel:shape-id'])) return;
  const id = String(style['ombrel:shape-id']);
  for (const f of page.frames.slice(from)) {
    let xs, ys;
    if (f.kind === 'image' || f.kind === 'rect') {
      pushObstacle(page, { x: f.x, y: f.y, w: f.w, h: f.h, z: page.body.length - 1, kind: 'image', id }, f.rotate ? -f.rotate : 0, page.shapeBoxes);
      continue;
    }
    if (f.kind === 'ellipse') {
      xs = [f.cx - f.rx, f.cx + f.rx];
      ys = [f.cy - f.ry, f.cy + f.ry];
    } else if (f.points) {
      xs = f.points.map((p) => p[0]);
      ys = f.points.map((p) => p[1]);
    } else if (f.segments) {
      xs = [];
      ys = [];
      for (const seg of f.segments) if (seg.length >= 3) xs.push(seg[seg.length - 2]), ys.push(seg[seg.length - 1]);
    }
    if (!xs || !xs.length) continue;
    const x = Math.min(...xs), y = Math.min(...ys);
    page.shapeBoxes.push({ x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y, z: page.body.length - 1, kind: 'image', id });
  }
}

// ---------------------------------------------------------------------------------------
// The stream, operation by operation.

function newPage(props, number = 0) {
  return {
    width: pt(props['svg:width'], 612), height: pt(props['svg:height'], 792), number, shapes: 0, ops: 0,
    wraps: [], obstacles: [], shapeBoxes: [], defs: [], body: [], patterns: new Map(), frames: [], unreadablePictures: 0,
  };
}

// Operations that put something on a page, whether or not it can be drawn.
const SHAPE_OPS = new Set(['drawRectangle', 'drawEllipse', 'drawPolygon', 'drawPolyline', 'drawPath',
  'drawGraphicObject', 'drawConnector', 'startTextObject', 'startTableObject']);

const DRAW_OPS = new Set(['drawRectangle', 'drawEllipse', 'drawPolygon', 'drawPolyline', 'drawPath', 'drawGraphicObject']);

// Each picture a page's records draw, named by its id in the document's store (`picture`).
function namePictures(frames, pictures) {
  for (const f of frames) {
    if (f.kind === 'image') f.picture = pictures.add(f.url);
    else if (f.kind !== 'text' && f.paint.fill.type === 'pattern') f.paint.fill.picture = pictures.add(f.paint.fill.url);
  }
}

function pageSvg(page) {
  const w = r(page.width), h = r(page.height);
  return '<svg xmlns="' + SVG_NS + '" xmlns:xlink="' + XLINK_NS + '" width="' + w + 'pt" height="'
    + h + 'pt" viewBox="0 0 ' + w + ' ' + h + '">\n<defs>' + page.defs.join('') + '</defs>\n'
    + '<rect width="100%" height="100%" fill="#ffffff"/>\n' + page.body.join('\n') + '\n</svg>';
}

function cleanText(text) {
  return String(text).replace(/[\r\n]+$/, '').replace(/\r/g, '\n');
}

// options.idPrefix starts every id of the document's SVG (gradients, patterns, chains,
// frames), so that two documents shown in one page never share one.
//
// A page result is { width, height, number, svg, toolDefaults, frames, styles }. Publisher
// 97 to 2000 keep the formatting of new objects in zero-sized shapes (a frame, a line, a
// box, an oval, a picture) on a page of their own, which the converter writes out like any
// page, though it draws nothing for them: a page whose stream holds no shape at all, only
// styles, is that page (toolDefaults), not one of the document. A page whose stream holds
// nothing is a blank page of the document (the converter writes every page the file lists as
// its own). number counts the others from 1; it is what a page-number field shows.
/** @returns {import('../model/types.js').RenderedPage[]} */
function renderPages(ops, options = {}) {
  const results = [];
  const styles = { paragraphs: [], spans: [] };
  const pictures = new PictureStore(String(options.idPrefix || ''));
  const state = {
    ids: 0, frameIds: 0, prefix: String(options.idPrefix || ''), style: {}, font: '', styles,
    chains: new Map(), pageNumber: 0,
  };
  let page = null;
  let tb = null;
  let table = null;
  // What is drawn while no page is open lands here, and the next page start drops it.
  const scratch = newPage({});
  for (const op of ops) {
    if (!Array.isArray(op)) throw new TypeError('operation is not a list');
    const name = op[0];
    const props = op[1] && typeof op[1] === 'object' ? op[1] : {};
    const target = page || scratch;
    if (page && SHAPE_OPS.has(name)) page.shapes++;
    if (page && name !== 'startPage' && name !== 'endPage') page.ops++;
    const drawnBefore = DRAW_OPS.has(name) ? target.frames.length : -1;
    switch (name) {
      case 'startPage':
        // Numbered among the pages of the document: a page of tool defaults is none.
        page = newPage(props, results.filter((p) => !p.toolDefaults).length + 1);
        state.pageNumber = page.number;
        state.style = {};
        Object.assign(scratch, newPage({}));
        break;
      case 'endPage':
        if (page) {
          applyWrap(page);
          namePictures(page.frames, pictures);
          results.push({
            width: page.width, height: page.height, number: page.number, svg: pageSvg(page),
            toolDefaults: page.shapes === 0 && page.ops > 0, frames: page.frames, styles, pictures,
            unreadablePictures: page.unreadablePictures,
          });
          page = null;
          state.pageNumber = 0;
        }
        break;
      case 'setStyle': state.style = props; break;
      case 'startLayer': case 'openGroup': target.body.push('<g>'); break;
      case 'endLayer': case 'closeGroup': target.body.push('</g>'); break;
      case 'drawRectangle': drawRectangle(props, target, state); break;
      case 'drawEllipse': drawEllipse(props, target, state); break;
      case 'drawPolygon': drawPoly(props, target, state, true); break;
      case 'drawPolyline': drawPoly(props, target, state, false); break;
      case 'drawPath': drawPath(props, target, state); break;
      case 'drawGraphicObject': drawGraphicObject(props, target); break;
      case 'startTextObject': tb = startTextObject(props); table = null; break;
      case 'endTextObject':
        if (tb && !table) endTextObject(tb, page, state, target);
        tb = null;
        break;
      case 'startTableObject':
        table = startTableObject(props);
        tb = null;
        break;
      case 'openTableRow':
        if (table) {
          table.row++;
          table.col = 0;
          table.rows.push(pt(props['librevenge:row-height']));
        }
        break;
      case 'openTableCell':
        if (table) tb = openTableCell(table, props);
        break;
      case 'closeTableCell':
        if (table && tb) {
          closePara(tb);
          table.cells.push(tb);
        }
        tb = null;
        break;
      case 'coveredCell':
        if (table) table.col = wholeNumber(props['librevenge:column'], table.col) + 1;
        break;
      case 'endTableObject':
        if (table) endTableObject(table, target, state);
        table = null;
        tb = null;
        break;
      case 'openSpan':
        state.font = props['style:font-name'] ? String(props['style:font-name']) : '';
        if (tb) openSpan(tb, props, state);
        break;
      case 'closeSpan':
        if (tb) {
          append(tb, '</span>', state);
          tb.spanStyle = null;
        }
        break;
      case 'openParagraph':
        if (tb) {
          closePara(tb);
          const css = paraCss(props);
          openParaMarkup(tb, state, paraStyle(props), 'margin:0;min-height:1lh' + (css ? ';' + css : ''));
        }
        break;
      case 'closeParagraph': if (tb) closePara(tb); break;
      case 'text':
        if (tb) addText(tb, op[1] === undefined || op[1] === null ? '' : String(op[1]), state);
        break;
      case 'space':
        if (tb) {
          append(tb, ' ', state);
          addRun(tb, state, { text: ' ' });
        }
        break;
      case 'tab':
        if (tb) {
          append(tb, '<span class="pub-tab">\t</span>', state);
          addRun(tb, state, { text: '\t' });
        }
        break;
      case 'lineBreak':
        if (tb) {
          append(tb, '<br/>', state);
          addRun(tb, state, { br: true });
        }
        break;
      case 'openLink':
        if (tb) {
          const href = props['xlink:href'];
          append(tb, '<a style="color:inherit" href="' + (given(href) ? esc(href) : '#') + '">', state);
          tb.link = given(href) ? String(href) : '';
        }
        break;
      case 'closeLink':
        if (tb) {
          append(tb, '</a>', state);
          tb.link = null;
        }
        break;
      default: break;
    }
    if (drawnBefore >= 0) noteShapeBoxes(target, state.style, drawnBefore);
  }
  return results;
}

export { renderPages, drawn };

/* eslint-disable import/no-unused-modules -- read by the tests */
export { pt, fontInfo, fontStack, pictureFamily, mapSymbolChars, spanCss, paraCss, spanStyle, paraStyle, pictureUrl, UNREADABLE_TEXT };
/* eslint-enable import/no-unused-modules */
