// The measuring step: a live, laid-out page SVG read back into what the PDF and PNG writers
// draw. Neither the PDF library's SVG converter nor a canvas can draw a foreignObject, so a
// page is flattened: its words are measured where the browser placed them (text runs in
// points), its underlines and strike-throughs where the browser draws them (line items, after
// the runs of their frame), and its shapes are cut into layers at the text frames, keeping the
// stacking order.
import * as fonts from '../model/font-families.js';
import { restorePictures, PICTURE } from './inline-pictures.js';
import { paintBox } from '../model/outline.js';

var FAMILIES = fonts.FAMILIES.map(function (f) { return f.fam; });
var LEAVES = 'rect,ellipse,circle,polygon,polyline,path,image,line,foreignObject';
// Leaves inside these are definitions, drawn only where something refers to them.
var DEFINITIONS = 'defs,pattern,clipPath,mask,marker,symbol,foreignObject';

var metricsCache = new Map();

// ---------------------------------------------------------------- small readers

function fontKey(cs) {
  var name = String((cs && cs.fontFamily) || '').split(',')[0].trim().replace(/^["']/, '').replace(/["']$/, '');
  var rest = name.slice(0, 3) === 'om-' ? name.slice(3) : '';
  var fam = FAMILIES.indexOf(rest) >= 0 ? rest : 'sans';
  var weight = String((cs && cs.fontWeight) || '');
  var bold = weight === 'bold' || parseFloat(weight) >= 600;
  var slant = String((cs && cs.fontStyle) || '');
  var italic = slant === 'italic' || slant.indexOf('oblique') === 0;
  var style = bold || italic ? (bold ? 'B' : '') + (italic ? 'I' : '') : 'R';
  return { fam: fam, style: style, bold: bold, italic: italic };
}

var COLOR_RE = /^rgba?\(\s*(\d*\.?\d+)\s*[,\s]\s*(\d*\.?\d+)\s*[,\s]\s*(\d*\.?\d+)\s*(?:[,/]\s*(\d*\.?\d+)(%?)\s*)?\)$/i;

// A colour of the stream's records ("#rrggbb"; the browser's notations too).
function parseCssColor(text) {
  var t = String(text).trim();
  var hex = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(t);
  if (hex) {
    var h = hex[1].length === 3 ? hex[1].replace(/./g, '$&$&') : hex[1];
    var n = function (i) { return parseInt(h.slice(i, i + 2), 16); };
    return { r: n(0), g: n(2), b: n(4), a: h.length === 8 ? n(6) / 255 : 1 };
  }
  if (t === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  return parseColor(t);
}

function parseColor(text) {
  var m = COLOR_RE.exec(String(text == null ? '' : text).trim());
  if (!m) return { r: 0, g: 0, b: 0, a: 1 };
  var a = 1;
  if (m[4] !== undefined) a = m[5] ? Number(m[4]) / 100 : Number(m[4]);
  return { r: Number(m[1]), g: Number(m[2]), b: Number(m[3]), a: a };
}

function transformText(text, transform) {
  if (transform === 'uppercase') return text.toUpperCase();
  if (transform === 'lowercase') return text.toLowerCase();
  if (transform === 'capitalize') {
    return text.replace(/(^|\s)(\S)/g, function (all, space, ch) { return space + ch.toUpperCase(); });
  }
  return text;
}

var ROTATE_RE = /rotate\(\s*(-?\d*\.?\d+)(?:\s*[,\s]\s*(-?\d*\.?\d+)\s*[,\s]\s*(-?\d*\.?\d+))?\s*\)/;

function parseRotate(text) {
  var m = ROTATE_RE.exec(String(text == null ? '' : text));
  if (!m) return null;
  return { a: Number(m[1]), cx: m[2] === undefined ? 0 : Number(m[2]), cy: m[3] === undefined ? 0 : Number(m[3]) };
}

// Screen to page coordinates through the inverse of the page's screen matrix (a DOMMatrix);
// plain arithmetic, since a DOMPoint per corner of every word was a tenth of the export.
function pageMapper(inv) {
  return function (x, y) {
    return { x: inv.a * x + inv.c * y + inv.e, y: inv.b * x + inv.d * y + inv.f };
  };
}

function rotatePoint(x, y, rot) {
  if (!rot) return { x: x, y: y };
  var t = rot.a * Math.PI / 180, c = Math.cos(t), s = Math.sin(t);
  var dx = x - rot.cx, dy = y - rot.cy;
  return { x: rot.cx + dx * c - dy * s, y: rot.cy + dx * s + dy * c };
}

function viewBoxSize(svg) {
  var box = String(svg.getAttribute('viewBox') || '').trim().split(/[\s,]+/).map(Number);
  var w = box[2] > 0 ? box[2] : parseFloat(svg.getAttribute('width')) || 612;
  var h = box[3] > 0 ? box[3] : parseFloat(svg.getAttribute('height')) || 792;
  return { w: w, h: h };
}

// ---------------------------------------------------------------- fonts on screen

function cssFont(key) {
  return (key.italic ? 'italic' : 'normal') + ' ' + (key.bold ? 700 : 400) + " 16px 'om-" + key.fam + "'";
}

// Height of the content area and baseline position of a face per pixel of font size,
// measured once per page life. Measured at 1000px: the browser rounds ascent and descent to
// whole pixels, and at 100px that rounding would blur the proportions by up to 1 %.
var METRIC_PX = 1000;

function metrics(key) {
  var id = key.fam + key.style;
  var known = metricsCache.get(id);
  if (known) return known;
  var box = document.createElement('div');
  box.style.cssText = 'position:absolute;left:-10000px;top:0;white-space:nowrap;line-height:normal;' +
    "font-family:'om-" + key.fam + "';font-size:" + METRIC_PX + 'px;font-weight:' + (key.bold ? 700 : 400) +
    ';font-style:' + (key.italic ? 'italic' : 'normal');
  var span = document.createElement('span');
  span.textContent = 'Hxg';
  var mark = document.createElement('span');
  mark.style.cssText = 'display:inline-block;width:1px;height:0;vertical-align:baseline';
  box.appendChild(span);
  box.appendChild(mark);
  document.body.appendChild(box);
  var s = span.getBoundingClientRect(), k = mark.getBoundingClientRect();
  box.remove();
  var m = s.height > 0 ? { h: s.height / METRIC_PX, base: (k.bottom - s.top) / s.height } : { h: 1.15, base: 0.8 };
  metricsCache.set(id, m);
  return m;
}

// The faces a page's words are drawn in, loaded; `model` is the page's records (DocumentPage).
function ensureFonts(root, model) {
  var wanted = new Set(["normal 400 16px 'om-sans'"]);
  root.querySelectorAll('foreignObject').forEach(function (fo) {
    var records = frameRecords(fo, model);
    var els = fo.querySelectorAll('*');
    for (var i = 0; i < els.length; i++) {
      var key = records ? recordKey(spanOf(els[i], records), paraOf(els[i], records)) : fontKey(getComputedStyle(els[i]));
      wanted.add(cssFont(key));
    }
  });
  return Promise.all(Array.from(wanted, function (font) {
    return document.fonts.load(font).catch(function () { return null; });
  })).then(function () {});
}

// ---------------------------------------------------------------- text runs

// The shadows of a computed text-shadow ("rgba(0, 0, 0, 0.35) 1px 1px 0px, …"), in points.
function parseShadows(text, zoom) {
  var list = String(text || '');
  if (!list || list === 'none') return [];
  var out = [];
  var parts = list.split(/,(?![^(]*\))/);
  for (var i = 0; i < parts.length; i++) {
    var part = parts[i].trim();
    var color = /rgba?\([^)]*\)/.exec(part);
    var lengths = part.replace(/rgba?\([^)]*\)/, '').trim().split(/\s+/).map(parseFloat);
    if (!color || lengths.length < 2 || !lengths.every(isFinite)) continue;
    var c = parseColor(color[0]);
    if (c.a > 0) out.push({ dx: lengths[0] * zoom, dy: lengths[1] * zoom, color: c });
  }
  return out;
}

// The style of a word's element as the browser computes it: for markup the renderer did not
// make (a page SVG written by hand), which names no style records.
function computedInfo(el, frame) {
  var cs = getComputedStyle(el);
  if (cs.visibility === 'hidden' || cs.display === 'none') return null;
  var key = fontKey(cs);
  var color = parseColor(cs.color), outline = false;
  if (color.a === 0 && parseFloat(cs.webkitTextStrokeWidth) > 0) {
    outline = true;
    color = parseColor(cs.webkitTextStrokeColor);
  }
  var zoom = 1;
  for (var e = el; e && e !== frame; e = e.parentElement) zoom *= parseFloat(getComputedStyle(e).zoom) || 1;
  return {
    key: key,
    m: metrics(key),
    px: (parseFloat(cs.fontSize) || 0) * zoom,
    stroke: outline ? parseFloat(cs.webkitTextStrokeWidth) * zoom : 0,
    transform: cs.textTransform,
    smallCaps: cs.fontVariantCaps === 'small-caps' || String(cs.fontVariant || '').indexOf('small-caps') >= 0,
    color: color,
    outline: outline,
    shadows: parseShadows(cs.textShadow, zoom),
    dir: cs.direction === 'rtl' ? 'rtl' : 'ltr',
    lang: (el.closest('[lang]') || { lang: '' }).lang || '',
    link: linkOf(el),
  };
}

// What a text frame's words are read with: the page model's records (the span and paragraph
// style each element's span and paragraph name in data-s and data-p, the frame's shrink from
// the layout pass), or, for a page without records, the computed style.
/** @typedef {{ spans: any[], paragraphs: any[], zoom: number }} FrameRecords */

/** @returns {FrameRecords | null} */
function frameRecords(fo, model) {
  if (!model || !model.styles) return null;
  var tf = fo.querySelector('.pub-tf');
  var record = (model.frames || []).find(function (f) { return f.kind === 'text' && f.element === tf; });
  // A frame the layout pass did not record: its shrink as the pass set it on the element.
  var zoom = record && record.zoom > 0 ? record.zoom : (tf && parseFloat(tf.style.zoom)) || 1;
  return { spans: model.styles.spans || [], paragraphs: model.styles.paragraphs || [], zoom: zoom };
}

function styleInfo(el, frame, records) {
  return records ? recordInfo(el, records) : computedInfo(el, frame);
}

var BLACK = { r: 0, g: 0, b: 0, a: 1 };
// What the frame gives text that its span and paragraph leave unsaid.
var NO_SPAN = { fam: null, size: null, color: null, weight: null, fontStyle: null, variant: null, transform: null,
  shadow: false, outline: false, relief: null, position: null, lang: null, underline: null, strike: null };
var NO_PARA = { size: null, fam: null };
var FRAME_SIZE = 10;
// The renderer's text shadows (view/render.js): a shadow one pixel down and right; a relief
// lit from one corner, in sizes of the text.
var SHADOW = [{ dx: 1, dy: 1, em: false, color: { r: 0, g: 0, b: 0, a: 0.35 } }];
var RELIEFS = {
  embossed: [{ dx: -0.04, dy: -0.04, em: true, color: { r: 255, g: 255, b: 255, a: 0.9 } }, { dx: 0.05, dy: 0.05, em: true, color: { r: 0, g: 0, b: 0, a: 0.45 } }],
  engraved: [{ dx: 0.04, dy: 0.04, em: true, color: { r: 255, g: 255, b: 255, a: 0.9 } }, { dx: -0.05, dy: -0.05, em: true, color: { r: 0, g: 0, b: 0, a: 0.45 } }],
};
// CSS's `smaller`, the size of a superscript or subscript against its paragraph's.
var SMALLER = 1 / 1.2;

function spanOf(el, records) {
  var at = el.closest('[data-s]');
  return (at && records.spans[Number(at.getAttribute('data-s'))]) || NO_SPAN;
}

function paraOf(el, records) {
  var at = el.closest('[data-p]');
  return (at && records.paragraphs[Number(at.getAttribute('data-p'))]) || NO_PARA;
}

// The face of a span record, inheriting from its paragraph as CSS does.
function recordKey(s, p) {
  var fam = s.fam !== null && s.fam !== undefined ? s.fam : p.fam;
  if (FAMILIES.indexOf(fam) < 0) fam = 'sans';
  var weight = String(s.weight || ''), slant = String(s.fontStyle || '');
  var bold = weight === 'bold' || weight === 'bolder' || parseFloat(weight) >= 600;
  var italic = slant === 'italic' || slant.indexOf('oblique') === 0;
  return { fam: fam, style: bold || italic ? (bold ? 'B' : '') + (italic ? 'I' : '') : 'R', bold: bold, italic: italic };
}

function recordSize(s, p) {
  var para = p.size !== null && p.size !== undefined ? p.size : FRAME_SIZE;
  if (s.position === 'super' || s.position === 'sub') return para * SMALLER;
  return s.size !== null && s.size !== undefined ? s.size : para;
}

// The direction the browser gives a paragraph of dir="auto": its first letter's.
function paragraphDirection(el) {
  var p = el.closest('p');
  var letter = p && /\p{L}/u.exec(p.textContent || '');
  return letter && RTL_RE.test(letter[0]) ? 'rtl' : 'ltr';
}

function recordInfo(el, records) {
  var s = spanOf(el, records), p = paraOf(el, records);
  var key = recordKey(s, p);
  var size = recordSize(s, p), zoom = records.zoom;
  var color = s.color ? parseCssColor(s.color) : BLACK;
  var shadows = (s.shadow ? SHADOW : []).concat(s.relief ? RELIEFS[s.relief] || [] : []).map(function (sh) {
    var k = (sh.em ? size : 1) * zoom;
    return { dx: sh.dx * k, dy: sh.dy * k, color: sh.color };
  });
  return {
    key: key,
    m: metrics(key),
    px: size * zoom,
    // The renderer outlines a letter with a stroke of 0.4 px.
    stroke: s.outline ? 0.4 * zoom : 0,
    transform: s.transform || 'none',
    smallCaps: s.variant === 'small-caps',
    color: color,
    outline: !!s.outline,
    shadows: shadows,
    dir: paragraphDirection(el),
    lang: s.lang || '',
    link: linkOf(el),
    span: s,
  };
}

// A word's link: the target of the link it is in (view/render.js marks an empty one "#").
function linkOf(el) {
  var a = el.closest('a[href]');
  var href = a ? a.getAttribute('href') : '';
  return href && href !== '#' ? href : '';
}

// The browser rounds a face's ascent and descent to whole pixels at the size it uses, so a
// text box's height is not proportional to the font size: 14px Carlito (1.0 per pixel) gives
// a 15px box, and height / h would make small text up to 7 % too large. The used size (the
// computed size times the zooms above the element) predicts the rounded box; when the
// measured height agrees, that size and its rounded baseline are exact. Any other height (an
// unforeseen transform) is read as measured.
function sizeAndBaseline(info, height) {
  var px = info.px, m = info.m;
  if (px > 0) {
    var ascent = Math.round(m.h * m.base * px), descent = Math.round(m.h * (1 - m.base) * px);
    if (ascent + descent > 0 && Math.abs(height - (ascent + descent)) <= 1) {
      return { size: px, base: ascent / (ascent + descent) };
    }
  }
  return { size: height / m.h, base: m.base };
}

function rectsOf(range) {
  return Array.prototype.filter.call(range.getClientRects(), function (r) { return r.width > 0; });
}

// Scripts written without spaces between words (Thai, Lao, Khmer, Myanmar, Chinese,
// Japanese): a run of them is cut into the words the browser breaks lines at, so that a word
// stands on one line. Grapheme clusters (a letter and its marks) are the unit below a word.
var UNSPACED_RE = /[\u0e00-\u0eff\u1000-\u109f\u1780-\u17ff\u3040-\u30ff\u3400-\u9fff\uf900-\ufaff]/;
var segmenters = new Map();

function segmenter(lang, granularity) {
  var key = (lang || '') + ':' + granularity;
  var known = segmenters.get(key);
  if (!known) {
    try {
      known = new Intl.Segmenter(lang || undefined, { granularity: granularity });
    } catch (err) {
      known = new Intl.Segmenter(undefined, { granularity: granularity });
    }
    segmenters.set(key, known);
  }
  return known;
}

function graphemes(text, lang) {
  return Array.from(segmenter(lang, 'grapheme').segment(text), function (s) { return s.segment; });
}

// The words of a text node: [{ index, text }], whitespace between them left out.
function wordsOf(text, lang) {
  var out = [], spaced = /\S+/g, m;
  while ((m = spaced.exec(text))) {
    if (!UNSPACED_RE.test(m[0])) {
      out.push({ index: m.index, text: m[0] });
      continue;
    }
    for (var seg of segmenter(lang, 'word').segment(m[0])) {
      if (/\S/.test(seg.segment)) out.push({ index: m.index + seg.index, text: seg.segment });
    }
  }
  return out;
}

// A word broken across lines has a rectangle per line, and one that mixes directions (an
// Arabic word and its full stop) a rectangle per direction: rebuild one piece per line and
// direction from its characters, so each part is written where it stands with its own
// width. A right-to-left part grows to the left.
function linePieces(range, node, start, word, lang) {
  var pieces = [], last = null, at = start;
  for (var ch of graphemes(word, lang)) {
    range.setStart(node, at);
    range.setEnd(node, at + ch.length);
    at += ch.length;
    var r = range.getClientRects()[0];
    if (!r) continue;
    var sameLine = last && Math.abs(r.top - last.top) < 1;
    if (sameLine && Math.abs(r.left - last.right) < 1.5) {
      last.text += ch;
      last.right = r.right;
    } else if (sameLine && Math.abs(r.right - last.left) < 1.5) {
      last.text += ch;
      last.left = r.left;
    } else {
      last = { text: ch, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      pieces.push(last);
    }
  }
  return pieces;
}

/** @returns {import('../model/types.js').WordRun[]} */
function frameRuns(svg, frame, rot, range, records) {
  var runs = [];
  var ctm = svg.getScreenCTM();
  if (!ctm) return runs;
  var inv = ctm.inverse();
  var toPage = pageMapper(inv);
  var fx = parseFloat(frame.getAttribute('x')) || 0, fy = parseFloat(frame.getAttribute('y')) || 0;
  var fw = parseFloat(frame.getAttribute('width')) || 0, fh = parseFloat(frame.getAttribute('height')) || 0;
  var styles = new Map();
  // Each run's paragraph, for the structure of tagged PDF.
  var paragraphs = new Map();
  frame.querySelectorAll('p').forEach(function (p, i) { paragraphs.set(p, i); });
  var walker = document.createTreeWalker(frame, NodeFilter.SHOW_TEXT);
  for (var node = /** @type {Text} */ (walker.nextNode()); node; node = /** @type {Text} */ (walker.nextNode())) {
    var el = node.parentElement;
    if (!el || !/\S/.test(node.data)) continue;
    if (!styles.has(el)) styles.set(el, styleInfo(el, frame, records));
    var info = styles.get(el);
    if (!info || info.color.a === 0) continue;
    var words = wordsOf(node.data, info.lang);
    for (var w = 0; w < words.length; w++) {
      var word = words[w];
      range.setStart(node, word.index);
      range.setEnd(node, word.index + word.text.length);
      var rects = rectsOf(range), pieces;
      if (rects.length === 0) continue;
      if (rects.length === 1) {
        var r = rects[0];
        pieces = [{ text: word.text, left: r.left, top: r.top, right: r.right, bottom: r.bottom }];
      } else {
        pieces = linePieces(range, node, word.index, word.text, info.lang);
      }
      // Whether a space follows the word in the text: the writers say so to text readers.
      var spaced = /\s/.test(node.data.charAt(word.index + word.text.length));
      for (var i = 0; i < pieces.length; i++) {
        var p = pieces[i], a = toPage(p.left, p.top), b = toPage(p.right, p.bottom);
        var height = b.y - a.y;
        if (height <= 0.2) continue;
        var cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
        // Centred outside the box: text the frame clips away.
        if (cx < fx - 0.5 || cx > fx + fw + 0.5 || cy < fy - 0.5 || cy > fy + fh + 0.5) continue;
        var fit = sizeAndBaseline(info, height);
        var size = fit.size;
        var text = transformText(p.text, info.transform);
        if (info.smallCaps && /[a-zà-ÿ]/.test(text)) {
          text = text.toUpperCase();
          size *= 0.8;
        }
        runs.push(/** @type {import('../model/types.js').WordRun} */ ({
          text: text, x: a.x, y: a.y + height * fit.base, w: b.x - a.x, size: size,
          fam: info.key.fam, style: info.key.style, color: info.color,
          outline: info.outline, rot: rot,
        }));
        var last = runs[runs.length - 1];
        var para = el.closest('p');
        if (para && paragraphs.has(para)) last.para = paragraphs.get(para);
        if (spaced && i === pieces.length - 1) last.space = true;
        if (info.outline) last.stroke = info.stroke;
        if (info.shadows.length) last.shadows = info.shadows;
        if (info.dir === 'rtl') last.dir = 'rtl';
        if (info.lang) last.lang = info.lang;
        if (info.link) last.link = info.link;
      }
    }
  }
  return runs;
}

// Underlines and strike-throughs as CSS draws them: one line per line box of the element
// that declares it, spaces included (words-only underlines are declared word by word).
// A line item is { line: 'under' | 'strike', x, y (its baseline), w, size, color, style
// ('solid' | 'double' | 'dotted' | 'dashed' | 'wavy', or the exact dash kind of data-u),
// double, bold, rot }.
var LINE_KINDS = { underline: 'under', 'line-through': 'strike' };

// The lines an element declares, as CSS has them (computed) or as the renderer declares them
// from the span's record: a span's own lines unless underlined words only, a words-only
// underline on each word (u), a scaled word's lines on itself (.pub-sx), a link's underline
// (the browser's). Null when it declares none.
// Underline styles of the records as CSS draws them (view/render.js); the exact one is in data-u.
var LINE_CSS = { solid: 'solid', dotted: 'dotted', dash: 'dashed', 'long-dash': 'dashed',
  'dot-dash': 'dashed', 'dot-dot-dash': 'dashed', wave: 'wavy' };
var BOLD_LINES = ['bold', 'thick', 'medium'];

function declaredLines(el, records) {
  if (!records) {
    var cs = getComputedStyle(el);
    var decl = String(cs.textDecorationLine || '');
    if (!decl || decl === 'none' || cs.visibility === 'hidden') return null;
    return {
      kinds: decl, color: parseColor(cs.textDecorationColor), style: cs.textDecorationStyle || 'solid',
      bold: /em|px/.test(cs.textDecorationThickness) && parseFloat(cs.textDecorationThickness) > 0,
    };
  }
  if (el.localName === 'a') return el.hasAttribute('href') ? { kinds: 'underline', color: null, style: 'solid', bold: false } : null;
  var s = spanOf(el, records);
  var wordsOnly = s.underline !== null && s.underlineMode === 'skip-white-space';
  var own = el.localName === 'u' || el.classList.contains('pub-sx');
  if (!own && !(el.localName === 'span' && el.hasAttribute('data-s'))) return null;
  if (el.localName === 'u') return lineStyle('underline', s.underline, s.underlineStyle, s.underlineWidth);
  if (s.underline !== null && (own || !wordsOnly)) {
    return lineStyle(s.strike !== null && !wordsOnly ? 'underline line-through' : 'underline', s.underline, s.underlineStyle, s.underlineWidth);
  }
  if (s.strike !== null) return lineStyle('line-through', s.strike, 'solid', 'auto');
  return null;
}

function lineStyle(kinds, type, style, width) {
  var css = type === 'double' && style !== 'wave' ? 'double' : LINE_CSS[style] || 'solid';
  return { kinds: kinds, color: null, style: css, bold: BOLD_LINES.indexOf(width) >= 0 };
}

/** @returns {import('../model/types.js').LineItem[]} */
function frameLines(frame, rot, toPage, records) {
  var fx = parseFloat(frame.getAttribute('x')) || 0, fy = parseFloat(frame.getAttribute('y')) || 0;
  var fw = parseFloat(frame.getAttribute('width')) || 0, fh = parseFloat(frame.getAttribute('height')) || 0;
  var out = [];
  var els = frame.querySelectorAll('span, u, a');
  for (var i = 0; i < els.length; i++) {
    var el = els[i];
    if (!/\S/.test(el.textContent)) continue;
    var decl = declaredLines(el, records);
    if (!decl) continue;
    var info = styleInfo(el, frame, records);
    if (!info) continue;
    // A line is drawn in its text's colour (an outline's, for outlined text).
    var color = decl.color && decl.color.a > 0 ? decl.color : info.color;
    if (color.a === 0) continue;
    var style = el.getAttribute('data-u') || decl.style;
    var bold = decl.bold;
    var rects = el.getClientRects();
    for (var j = 0; j < rects.length; j++) {
      var r = rects[j];
      if (r.width <= 0) continue;
      var a = toPage(r.left, r.top), b = toPage(r.right, r.bottom);
      var height = b.y - a.y;
      if (height <= 0.2) continue;
      var cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
      if (cx < fx - 0.5 || cx > fx + fw + 0.5 || cy < fy - 0.5 || cy > fy + fh + 0.5) continue;
      var fit = sizeAndBaseline(info, height);
      Object.keys(LINE_KINDS).forEach(function (kind) {
        if (decl.kinds.indexOf(kind) < 0) return;
        out.push({
          line: LINE_KINDS[kind], x: a.x, y: a.y + height * fit.base, w: b.x - a.x, size: fit.size,
          color: color, style: style === 'double' ? 'solid' : style,
          double: style === 'double' || el.hasAttribute('data-u-double'), bold: bold, rot: rot,
        });
      });
    }
  }
  return out;
}

function extractText(svg, model) {
  var range = document.createRange();
  var frames = svg.querySelectorAll('foreignObject');
  var out = [];
  for (var i = 0; i < frames.length; i++) {
    var frame = frames[i];
    var rot = parseRotate(frame.getAttribute('transform'));
    // Measured upright; the writers turn every run back about the frame's centre.
    if (rot) frame.removeAttribute('transform');
    try {
      var records = frameRecords(frame, model);
      /** @type {(import('../model/types.js').WordRun | import('../model/types.js').LineItem)[]} */
      var items = frameRuns(svg, frame, rot, range, records);
      var ctm = svg.getScreenCTM();
      if (ctm) {
        var inv = ctm.inverse();
        items = items.concat(frameLines(frame, rot, pageMapper(inv), records));
      }
      out.push(items);
    } finally {
      if (rot) frame.setAttribute('transform', 'rotate(' + rot.a + ' ' + rot.cx + ' ' + rot.cy + ')');
    }
  }
  range.detach();
  return out;
}

// ---------------------------------------------------------------- shape layers

// Layers are built in a document of their own: there, unlike in the window's, a copied
// picture is not fetched and decoded again for every layer.
var inertDocument = null;

function inert() {
  if (!inertDocument) inertDocument = document.implementation.createDocument('http://www.w3.org/2000/svg', 'svg', null);
  return inertDocument;
}

var REF_RE = /url\(\s*["']?#([^"')\s]+)["']?\s*\)/g;

function refsOf(el, into) {
  for (var i = 0; i < el.attributes.length; i++) {
    var attr = el.attributes[i];
    if (attr.localName === 'href') {
      if (attr.value.charAt(0) === '#') into.push(attr.value.slice(1));
      continue;
    }
    REF_RE.lastIndex = 0;
    for (var m = REF_RE.exec(attr.value); m; m = REF_RE.exec(attr.value)) into.push(m[1]);
  }
}

// Keeps only the definitions the layer's shapes use, directly or through other definitions:
// the SVG converter reads every picture it finds in a layer, used or not.
function pruneDefinitions(svg) {
  var defs = Array.prototype.filter.call(svg.querySelectorAll('defs > [id]'), function () { return true; });
  if (!defs.length) return;
  var byId = new Map();
  defs.forEach(function (el) { byId.set(el.id, el); });
  var inDefs = function (el) { return el.parentElement && el.parentElement.closest('defs'); };
  var todo = [];
  refsOf(svg, todo);
  svg.querySelectorAll('*').forEach(function (el) { if (!inDefs(el) && el.localName !== 'defs') refsOf(el, todo); });
  var used = new Set();
  while (todo.length) {
    var id = todo.pop();
    if (used.has(id)) continue;
    used.add(id);
    var def = byId.get(id);
    if (!def) {
      // An id inside a definition: the whole definition stays.
      var inner = svg.querySelector('defs [id="' + CSS.escape(id) + '"]');
      def = inner && inner.closest('defs > [id]');
      if (!def || used.has(def.id)) continue;
      used.add(def.id);
    }
    refsOf(def, todo);
    def.querySelectorAll('*').forEach(function (el) { refsOf(el, todo); });
  }
  defs.forEach(function (el) { if (!used.has(el.id)) el.remove(); });
}

// Where a page that is never seen keeps its vector pictures (the library's holdPictures).
var HELD_HREF = 'data-held-href';

// Where a text frame's words are drawn, on the page: [left, top, right, bottom] or null.
function textBox(items) {
  var box = null;
  items.forEach(function (item) {
    var s = item.size || 0, grow = (item.stroke || 0) + 1;
    var x0 = item.x - 0.3 * s - grow, x1 = item.x + item.w + 0.3 * s + grow;
    var y0 = item.y - 1.3 * s - grow, y1 = item.y + 0.6 * s + grow;
    (item.shadows || []).forEach(function (sh) {
      x0 = Math.min(x0, x0 + sh.dx); x1 = Math.max(x1, x1 + sh.dx);
      y0 = Math.min(y0, y0 + sh.dy); y1 = Math.max(y1, y1 + sh.dy);
    });
    [[x0, y0], [x1, y0], [x0, y1], [x1, y1]].forEach(function (p) {
      var q = rotatePoint(p[0], p[1], item.rot);
      box = box ? [Math.min(box[0], q.x), Math.min(box[1], q.y), Math.max(box[2], q.x), Math.max(box[3], q.y)] : [q.x, q.y, q.x, q.y];
    });
  });
  return box;
}

// Where a shape paints, on the page: its box as the browser lays it out, grown by its stroke
// (which the box leaves out) with room for mitred corners.
function shapeBox(el, toPage) {
  var r = el.getBoundingClientRect();
  var a = toPage(r.left, r.top), b = toPage(r.right, r.bottom);
  var grow = 1;
  var paint = el.closest('[stroke]');
  if (paint && paint.getAttribute('stroke') !== 'none') {
    var width = el.closest('[stroke-width]');
    var sw = width ? parseFloat(width.getAttribute('stroke-width')) : 1;
    var m = el.getCTM();
    var scale = m ? Math.sqrt(Math.abs(m.a * m.d - m.b * m.c)) : 1;
    grow += 2 * (isFinite(sw) ? sw : 1) * (el.closest('[vector-effect]') ? 1 : scale);
  }
  return [Math.min(a.x, b.x) - grow, Math.min(a.y, b.y) - grow, Math.max(a.x, b.x) + grow, Math.max(a.y, b.y) + grow];
}

// The elements that paint the page, in painting order (not those inside definitions).
// A picture the page shows inlined is one leaf, the image it stands for.
function paintedLeaves(svg) {
  return Array.prototype.filter.call(svg.querySelectorAll(LEAVES + ',[' + PICTURE + ']'), function (el) {
    return !el.parentElement || !el.parentElement.closest(DEFINITIONS + ',[' + PICTURE + ']');
  });
}

function overlap(a, b) {
  return !!a && !!b && a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// The page as layers of shapes and text frames, in painting order. With `text` (the frames'
// runs, from extractText), a shape that follows text frames it does not touch joins the
// shapes before them: the page looks the same, and the PDF writer makes one pass instead of
// one per frame.
function buildLayers(svg, text) {
  var size = viewBoxSize(svg), w = size.w, h = size.h;
  var base = inert().importNode(svg, true);
  base.querySelectorAll('image[' + HELD_HREF + ']').forEach(function (img) {
    img.setAttribute('href', img.getAttribute(HELD_HREF));
    img.removeAttribute(HELD_HREF);
  });
  restorePictures(base);
  base.removeAttribute('style');
  base.setAttribute('width', String(w));
  base.setAttribute('height', String(h));
  for (var c = base.firstElementChild; c; c = c.nextElementSibling) {
    if (c.localName === 'rect' && c.getAttribute('width') === '100%') {
      c.setAttribute('width', String(w));
      c.setAttribute('height', String(h));
      break;
    }
  }
  var leaves = paintedLeaves(base);
  var ctm = text && svg.getScreenCTM();
  var toPage = ctm && pageMapper(ctm.inverse());
  var live = toPage && paintedLeaves(svg);
  if (live && live.length !== leaves.length) live = null;
  var boxes = text ? text.map(textBox) : [];
  var layers = [], textIndex = 0;
  leaves.forEach(function (el, i) {
    el.setAttribute('data-li', String(i));
    if (el.localName === 'foreignObject') {
      layers.push({ type: 'text', index: textIndex++ });
      return;
    }
    var at = layers.length - 1;
    if (live && at >= 0 && layers[at].type === 'text') {
      var box = shapeBox(live[i], toPage);
      while (at >= 0 && layers[at].type === 'text' && !overlap(boxes[layers[at].index], box)) at--;
    }
    if (at >= 0 && layers[at].type === 'shapes') layers[at].ids.push(i);
    else layers.push({ type: 'shapes', ids: [i] });
  });
  base.querySelectorAll('foreignObject').forEach(function (fo) { fo.remove(); });
  layers.forEach(function (layer) {
    if (layer.type !== 'shapes') return;
    var keep = new Set(layer.ids);
    var clone = base.cloneNode(true);
    clone.querySelectorAll('[data-li]').forEach(function (el) {
      if (!keep.has(Number(el.getAttribute('data-li')))) el.remove();
    });
    pruneDefinitions(clone);
    layer.svg = clone;
  });
  return { w: w, h: h, layers: layers };
}

// The page as layers from its frame table: its shape and picture records in drawing order
// after the page's white ground, cut at the text frames as buildLayers cuts the SVG. Null when
// the table and the page's SVG disagree (a page changed since it was rendered): the page is
// then cut from its SVG.
function recordLayers(svg, model, text) {
  var frames = model.frames || [];
  var size = viewBoxSize(svg);
  var fos = Array.prototype.slice.call(svg.querySelectorAll('foreignObject'));
  // The ground, one leaf per record, two for a shadowed shape, one frame per foreignObject.
  var expected = 1, texts = 0;
  frames.forEach(function (f) {
    if (f.kind === 'text') texts++;
    else expected += f.kind !== 'image' && f.paint.shadow ? 2 : 1;
  });
  var leaves = paintedLeaves(svg).filter(function (el) { return el.localName !== 'foreignObject'; }).length;
  if (leaves !== expected || texts !== fos.length) return null;
  /** @type {import('../model/types.js').RectFrame} */
  var ground = { kind: 'rect', x: 0, y: 0, w: size.w, h: size.h, rx: 0, ry: 0,
    paint: { fill: { type: 'solid', color: '#ffffff', opacity: 1, rule: null }, stroke: null, shadow: null } };
  var boxes = text.map(textBox);
  /** @type {import('../model/types.js').FlatPage['layers']} */
  var layers = [{ type: 'frames', frames: [ground] }];
  var order = 0;
  frames.forEach(function (f) {
    if (f.kind === 'text') {
      var at = fos.indexOf(f.element && f.element.closest('foreignObject'));
      layers.push({ type: 'text', index: at >= 0 ? at : order });
      order++;
      return;
    }
    var i = layers.length - 1;
    if (layers[i].type === 'text') {
      var box = paintBox(f);
      while (i >= 0 && layers[i].type === 'text' && !overlap(boxes[/** @type {any} */ (layers[i]).index], box)) i--;
    }
    var into = i >= 0 ? layers[i] : null;
    if (into && into.type === 'frames') into.frames.push(f);
    else layers.push({ type: 'frames', frames: [f] });
  });
  return { w: size.w, h: size.h, layers: layers };
}

/**
 * A laid-out page flattened; `model` is its records (the library's page: frames, styles), which
 * its words are read with and its shapes and pictures taken from. A page without them (SVG
 * written by hand) is read from its CSS and its SVG.
 * @param {SVGSVGElement} svg @param {{ frames?: import('../model/types.js').Frame[], styles?: import('../model/types.js').Styles }} [model]
 * @returns {import('../model/types.js').FlatPage}
 */
function flattenPage(svg, model) {
  var text = extractText(svg, model);
  var cut = (model && model.frames && recordLayers(svg, model, text)) || buildLayers(svg, text);
  // Where each text frame stands (x, y, w, h), for the reading order of tagged PDF.
  var boxes = Array.prototype.map.call(svg.querySelectorAll('foreignObject'), function (fo) {
    return ['x', 'y', 'width', 'height'].map(function (k) { return parseFloat(fo.getAttribute(k)) || 0; });
  });
  return { w: cut.w, h: cut.h, layers: cut.layers, text: text, boxes: boxes };
}

var RTL_RE = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/;
var STRONG_RE = /[A-Za-z\u00c0-\u024f\u0370-\u03ff\u0400-\u04ff\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/;

// A word's direction: its first letter's, or its paragraph's for a word without letters.
function wordDirection(run) {
  var strong = STRONG_RE.exec(run.text);
  if (strong) return RTL_RE.test(strong[0]) ? 'rtl' : 'ltr';
  return run.dir === 'rtl' ? 'rtl' : 'ltr';
}

// ---------------------------------------------------------------- underlines

// Where a line lies (its centre below the baseline, in sizes; a strike-through above it),
// how thick it is, and the dashes of each style, in thicknesses.
var UNDER_AT = 0.12, STRIKE_AT = -0.28;
var DASHES = {
  dotted: [1, 1.5], dashed: [4, 2], dash: [4, 2], 'long-dash': [8, 3],
  'dot-dash': [1, 2, 4, 2], 'dot-dot-dash': [1, 2, 1, 2, 4, 2],
};

function lineThickness(item) {
  var t = Math.max(0.05 * item.size, 0.3);
  return item.bold ? 2 * t : t;
}

// The lines of an underline or strike-through: each a list of points from left to right
// (unturned) and its dash pattern, or a wave.
function lineShapes(item) {
  var t = lineThickness(item);
  var y0 = item.y + (item.line === 'under' ? UNDER_AT : STRIKE_AT) * item.size;
  var ys = item.double ? [y0 - t, y0 + t] : [y0];
  return ys.map(function (y) {
    if (item.style === 'wavy' || item.style === 'wave') {
      // A wave of a period of 4 thicknesses, one thickness high on either side.
      var pts = [], step = 2 * t, up = true;
      for (var x = item.x; x < item.x + item.w - 1e-6; x += step) {
        var nx = Math.min(x + step, item.x + item.w), h = t * (nx - x) / step;
        pts.push([x, y, (x + nx) / 2, y + (up ? -h : h), nx, y]);
        up = !up;
      }
      return { wave: pts, t: t };
    }
    var dash = DASHES[item.style];
    return { from: [item.x, y], to: [item.x + item.w, y], dash: dash ? dash.map(function (d) { return d * t; }) : null, t: t };
  });
}

export { HELD_HREF, flattenPage, ensureFonts, rotatePoint, wordDirection, lineShapes };

/* eslint-disable import/no-unused-modules -- read by the tests */
export { FAMILIES, LEAVES, fontKey, parseColor, transformText, parseRotate };
/* eslint-enable import/no-unused-modules */
