// The PDF writer: the flattened pages (view/flatten.js: text runs, line items and shape layers
// in stacking order) written through jsPDF. Words are written in the faces the screen takes
// them from, shaped where their script needs it (see the script faces below).
import { base64ToBytes, bytesToBase64 } from '../../shared/bytes.js';
import * as fonts from '../../model/font-families.js';
import { subset, tag } from './font-subset.js';
import { coverage, shape as shapeText } from './shaping.js';
import { prepare as preparePdfA } from './pdfa.js';
import { install as installPngReader, prepare as preparePngPictures } from './pictures.js';
import { compress as compressStreams } from './streams.js';
import { compileElement, fromDataUrl } from './vectors.js';
import { loadFont } from './fonts.js';
import { loadJsPdf } from '../../shared/vendor.js';
import { drawTextCanvas } from '../canvas-text.js';
import { JS_STYLE, RTL_RE, ensureFonts, flattenPage, lineShapes, rotatePoint, wordDirection } from '../../view/flatten.js';

// ---------------------------------------------------------------- PDF


// The subset names of a document's faces, given to them only when the file is written: the
// PDF library finds a face by its name while the text is drawn.
var subsetNames = new WeakMap();   // PDF document -> [[font, name]]
var embedded = new WeakMap();      // PDF document -> font id -> the bytes embedded

function nameSubsets(doc) {
  (subsetNames.get(doc) || []).forEach(function (pair) { pair[0].fontName = pair[1]; });
  subsetNames.delete(doc);
}

// Each face the pages' text uses is embedded once, cut down to the characters drawn in it
// (both cases too: small capitals are drawn as capitals), and named as a subset.
function addFonts(doc, pages, added) {
  var chars = new Map();
  pages.forEach(function (page) {
    page.text.forEach(function (runs) {
      runs.forEach(function (run) {
        if (run.line) return;
        var id = run.fam + '-' + run.style;
        chars.set(id, (chars.get(id) || '') + run.text + run.text.toUpperCase() + run.text.toLowerCase());
      });
    });
  });
  var todo = Array.from(chars.keys()).filter(function (id) { return !added.has(id); });
  // Fetched and cut in parallel, registered in a fixed order.
  return Promise.all(todo.map(function (id) {
    var text = Array.from(new Set(chars.get(id))).sort().join('');
    return loadFont(id).then(function (bytes) {
      return subset(bytes, text).catch(function (err) {
        console.warn('font subset failed, embedding the whole face:', id, err);
        return null;
      }).then(function (cut) { return { bytes: cut || bytes, data: bytesToBase64(cut || bytes), tag: cut ? tag(id + text) : '' }; });
    });
  })).then(function (faces) {
    todo.forEach(function (id, i) {
      var dash = id.indexOf('-');
      var file = 'om-' + id + '.ttf';
      var family = 'om-' + id.slice(0, dash), style = JS_STYLE[id.slice(dash + 1)];
      doc.addFileToVFS(file, faces[i].data);
      if (!embedded.has(doc)) embedded.set(doc, new Map());
      embedded.get(doc).set(id, faces[i].bytes);
      doc.addFont(file, family, style, undefined, 'Identity-H');
      if (faces[i].tag) {
        if (!subsetNames.has(doc)) subsetNames.set(doc, []);
        subsetNames.get(doc).push([doc.internal.getFont(family, style), faces[i].tag + '+' + family]);
      }
      added.add(id);
    });
  });
}

// ---------------------------------------------------------------- script faces

// The browser draws a character its face lacks in the next face of the stack that has it
// (fonts.fontStack): the script faces, then the Liberation family of its kind. A word is
// written in the same faces, cut into pieces at each change of face; marks and joiners stay
// with the letter before them. Words of scripts whose letters change shape or order
// (Arabic, Hebrew, the Indic scripts, Thai) are shaped by HarfBuzz and written glyph by
// glyph, with their text beside as ActualText, so that they stay real text.
var COMPLEX_RE = /[\u0590-\u08ff\u0900-\u0dff\u0e00-\u0eff\u1cd0-\u1cff\ua8e0-\ua8ff\ufb1d-\ufdff\ufe70-\ufeff]/;
var STICKY_RE = /[\p{M}\u200c\u200d\ufe00-\ufe0f]/u;
var coverages = new Map();          // font id -> promise of the code points it draws

function coverageOf(id) {
  var known = coverages.get(id);
  if (known) return known;
  var loading = loadFont(id).then(function (bytes) { return coverage(bytes); });
  loading.catch(function () { coverages.delete(id); });
  coverages.set(id, loading);
  return loading;
}

function parseRange(text) {
  return String(text).split(',').map(function (part) {
    var m = /U\+([0-9A-F]+)(?:-([0-9A-F]+))?/i.exec(part);
    return m ? [parseInt(m[1], 16), parseInt(m[2] || m[1], 16)] : [1, 0];
  });
}
var SCRIPT_RANGES = fonts.SCRIPTS.map(function (f) { return { fam: f.fam, ranges: parseRange(f.range) }; });

// The faces a run may take, in the order the browser tries them: [fam, font id].
function candidates(run) {
  var kin = fonts.kinOf(run.fam);
  return [[run.fam, run.fam + '-' + run.style]]
    .concat(SCRIPT_RANGES.map(function (f) { return [f.fam, f.fam + '-' + fonts.faceStyle(f.fam, run.style)]; }))
    .concat(kin ? [[kin, kin + '-' + run.style]] : []);
}

function inRanges(fam, code) {
  var f = SCRIPT_RANGES.find(function (x) { return x.fam === fam; });
  return !f || f.ranges.some(function (r) { return code >= r[0] && code <= r[1]; });
}

// Whether the word needs more than its own face, as jsPDF draws it.
function plainRun(run, cover) {
  if (COMPLEX_RE.test(run.text)) return false;
  for (var ch of run.text) if (!cover.has(ch.codePointAt(0))) return false;
  return true;
}

async function splitRun(run) {
  var faces = candidates(run);
  var cover = function (f) { return coverageOf(f[1]).catch(function () { return new Set(); }); };
  // The other faces are fetched only for a word its own face cannot draw.
  if (plainRun(run, await cover(faces[0]))) return [run];
  var covers = await Promise.all(faces.map(cover));
  var pieces = [];
  for (var ch of run.text) {
    var code = ch.codePointAt(0), last = pieces[pieces.length - 1];
    var at = STICKY_RE.test(ch) && last ? last.face : 0;
    if (!(STICKY_RE.test(ch) && last)) {
      at = faces.findIndex(function (f, i) { return inRanges(f[0], code) && covers[i].has(code); });
      if (at < 0) at = 0;
    }
    if (last && last.face === at) last.text += ch;
    else pieces.push({ face: at, text: ch });
  }
  // Natural widths, in the faces as the browser draws them, share the measured width out.
  var widths = await Promise.all(pieces.map(async function (piece) {
    var shaped = await shapeText(await loadFont(faces[piece.face][1]), piece.text, run.lang);
    return shaped.glyphs.reduce(function (a, g) { return a + g.ax; }, 0) / shaped.upem * run.size;
  }));
  var total = widths.reduce(function (a, b) { return a + b; }, 0);
  var k = total > 0 ? run.w / total : 1;
  var rtl = wordDirection(run) === 'rtl';
  var order = pieces.map(function (p, i) { return i; });
  if (rtl) order.reverse();
  var x = run.x, out = new Array(pieces.length);
  order.forEach(function (i) {
    var piece = pieces[i], face = faces[piece.face];
    var id = face[1], style = id.slice(id.indexOf('-') + 1);
    out[i] = Object.assign({}, run, {
      text: piece.text, x: x, w: widths[i] * k, fam: face[0], style: style,
      shaped: COMPLEX_RE.test(piece.text),
      fakeBold: /B/.test(run.style) && !/B/.test(style),
    });
    x += widths[i] * k;
  });
  return order.map(function (i) { return out[i]; });
}

// Each page's text runs, cut where their face changes.
async function splitByFace(pages) {
  for (var n = 0; n < pages.length; n++) {
    var page = pages[n];
    for (var f = 0; f < page.text.length; f++) {
      var items = page.text[f], out = [];
      for (var i = 0; i < items.length; i++) {
        if (items[i].line) out.push(items[i]);
        else out.push.apply(out, await splitRun(items[i]));
      }
      page.text[f] = out;
    }
  }
}

// The glyphs of each shaped piece, in the face as embedded (the subset numbers its glyphs).
async function shapePieces(doc, pages) {
  var faces = embedded.get(doc) || new Map();
  for (var n = 0; n < pages.length; n++) {
    for (var f = 0; f < pages[n].text.length; f++) {
      for (var run of pages[n].text[f]) {
        if (!run.shaped) continue;
        var bytes = faces.get(run.fam + '-' + run.style);
        if (bytes) run.glyphs = await shapeText(bytes, run.text, run.lang);
        else run.shaped = false;
      }
    }
  }
}

function utf16Hex(text) {
  var out = 'FEFF';
  for (var i = 0; i < text.length; i++) out += ('000' + text.charCodeAt(i).toString(16).toUpperCase()).slice(-4);
  return out;
}

// Which character each glyph of a shaped piece stands for, and the characters no glyph
// stands for (the second letter of a ligature): a glyph that is the face's own glyph for a
// character of its cluster is that character, any other (a joined form, a ligature) takes
// the first one left.
function glyphChars(run, shaped, nominalOf) {
  var clusters = Array.from(new Set(shaped.glyphs.map(function (g) { return g.cl; }))).sort(function (a, b) { return a - b; });
  var chars = shaped.glyphs.map(function () { return null; });
  var extras = [];
  clusters.forEach(function (cl, k) {
    var end = k + 1 < clusters.length ? clusters[k + 1] : run.text.length;
    var left = Array.from(run.text.slice(cl, end));
    var mine = [];
    shaped.glyphs.forEach(function (g, i) { if (g.cl === cl) mine.push(i); });
    mine.forEach(function (i) {
      var at = left.findIndex(function (ch) { return nominalOf(ch) === shaped.glyphs[i].g; });
      if (at >= 0) chars[i] = left.splice(at, 1)[0];
    });
    mine.forEach(function (i) { if (chars[i] === null && left.length) chars[i] = left.shift(); });
    left.forEach(function (ch) { extras.push({ ch: ch, at: mine }); });
  });
  return { chars: chars, extras: extras };
}

// A shaped piece: each glyph where HarfBuzz puts it, stretched like any word to its measured
// width. Readers take right-to-left text in the order it is drawn, each glyph for its
// character, and put it back in reading order themselves; left-to-right text, whose clusters
// often fold several characters into a glyph, is marked with its text as ActualText. The
// characters of a right-to-left ligature after its first are written invisible just before
// it, so that no letter is lost to a reader.
function writeShaped(doc, run, gstates) {
  var shaped = run.glyphs, s = run.size / shaped.upem;
  var natural = shaped.glyphs.reduce(function (a, g) { return a + g.ax; }, 0) * s;
  var k = natural > 0 ? run.w / natural : 1;
  if (!(k > 0.5 && k < 2)) k = 1;
  var meta = doc.getFont().metadata;
  var toGlyph = meta.characterToGlyph;
  var nominalOf = function (ch) { return toGlyph.call(meta, ch.codePointAt(0)); };
  var rtl = RTL_RE.test(run.text);
  var map = rtl ? glyphChars(run, shaped, nominalOf) : null;
  var xs = [];
  var put = function (gid, x, y, extra) {
    meta.characterToGlyph = function () { return gid; };
    writeRun(doc, Object.assign({}, run, { text: 'A', x: x, y: y, outline: false, fakeBold: false }, extra), k, gstates);
  };
  if (!rtl) doc.internal.write('/Span <</ActualText <' + utf16Hex(run.text) + '>>> BDC');
  try {
    var pen = 0;
    shaped.glyphs.forEach(function (g, i) {
      var known = meta.toUnicode[g.g];
      var x = run.x + (pen + g.dx * s) * k;
      xs.push(x);
      put(g.g, x, run.y - g.dy * s, { outline: run.outline, fakeBold: run.fakeBold });
      var ch = map ? map.chars[i] : run.text[g.cl];
      meta.toUnicode[g.g] = known !== undefined && known !== 0x41 ? known : (ch ? ch.codePointAt(0) : known);
      pen += g.ax * s;
    });
    if (map) {
      map.extras.forEach(function (extra, j) {
        var gid = nominalOf(extra.ch);
        if (!gid) return;
        var left = Math.min.apply(null, extra.at.map(function (i) { return xs[i]; }));
        put(gid, left - 0.01 * (j + 1), run.y, { invisible: true });
        meta.toUnicode[gid] = extra.ch.codePointAt(0);
      });
    }
  } finally {
    meta.characterToGlyph = toGlyph;
  }
  if (!rtl) doc.internal.write('EMC');
}

// True when the face has no glyph for a character of the text (a symbol such as ☎ or ✔, or
// anything beyond the basic plane): the PDF library would cut the word short there.
function lacksGlyphs(doc, text) {
  var font = doc.getFont(), meta = font && font.metadata;
  if (!meta || typeof meta.characterToGlyph !== 'function') return false;
  for (var i = 0; i < text.length; i++) if (!meta.characterToGlyph(text.charCodeAt(i))) return true;
  return false;
}

// Such a word is drawn as the screen draws it, with the browser's fallback fonts, into a
// transparent picture at 300 dpi placed over the word's box.
var RASTER = 300 / 72;

function drawRunImage(doc, run) {
  var s = run.size;
  var box = [[run.x - 0.25 * s, run.y - 1.1 * s], [run.x + run.w + 0.25 * s, run.y - 1.1 * s],
    [run.x + run.w + 0.25 * s, run.y + 0.45 * s], [run.x - 0.25 * s, run.y + 0.45 * s]]
    .map(function (p) { return rotatePoint(p[0], p[1], run.rot); });
  var xs = box.map(function (p) { return p.x; }), ys = box.map(function (p) { return p.y; });
  var bx = Math.min.apply(null, xs), by = Math.min.apply(null, ys);
  var bw = Math.max.apply(null, xs) - bx, bh = Math.max.apply(null, ys) - by;
  var canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.ceil(bw * RASTER));
  canvas.height = Math.max(1, Math.ceil(bh * RASTER));
  var ctx = canvas.getContext('2d');
  ctx.translate(-bx * RASTER, -by * RASTER);
  drawTextCanvas(ctx, [run], RASTER);
  doc.addImage(canvas.toDataURL('image/png'), 'PNG', bx, by, canvas.width / RASTER, canvas.height / RASTER);
  canvas.width = canvas.height = 0;
}

function drawTextPdf(doc, runs) {
  var gstates = typeof doc.GState === 'function' && typeof doc.setGState === 'function';
  runs.forEach(function (run) {
    if (run.line) {
      drawLinePdf(doc, run);
      return;
    }
    doc.setFont('om-' + run.fam, JS_STYLE[run.style] || 'normal');
    doc.setFontSize(run.size);
    if (run.shaped && run.glyphs) {
      (run.shadows || []).forEach(function (sh) {
        writeShaped(doc, Object.assign({}, run, { x: run.x + sh.dx, y: run.y + sh.dy, color: sh.color, outline: false }), gstates);
      });
      writeShaped(doc, run, gstates);
      return;
    }
    if (lacksGlyphs(doc, run.text)) {
      drawRunImage(doc, run);
      return;
    }
    var natural = doc.getTextWidth(run.text);
    var k = natural > 0 ? run.w / natural : 1;
    if (!(k > 0.5 && k < 2)) k = 1;
    (run.shadows || []).forEach(function (sh) {
      writeRun(doc, Object.assign({}, run, { x: run.x + sh.dx, y: run.y + sh.dy, color: sh.color, outline: false }), k, gstates);
    });
    writeRun(doc, run, k, gstates);
  });
}

// Words are written into the page's content by this code: the PDF library's text call sends
// each word through its Arabic, bidirectional and line-splitting passes, for words that come
// here placed, shaped and on one line, and that was most of the text's cost. The library
// embeds only the faces its own call has used, so a face's first word in a document still
// goes through that call, and the words after it are written the same way.
var facesCalled = new WeakMap();   // PDF document -> ids of the faces its text call has used
var glyphsSeen = new WeakMap();    // a face's metadata -> its glyphs with a width on record

function seenGlyphs(meta) {
  var seen = glyphsSeen.get(meta);
  if (!seen) {
    seen = new Set();
    for (var i = 0; i < meta.Unicode.widths.length; i += 2) seen.add(meta.Unicode.widths[i]);
    glyphsSeen.set(meta, seen);
  }
  return seen;
}

// The glyphs of a text in the face, as the library encodes them, noted as it notes them for
// the subset, the widths and what text readers read back; a character without a glyph ends
// the text.
function glyphHex(font, text) {
  var meta = font.metadata, seen = seenGlyphs(meta), out = '';
  for (var i = 0; i < text.length; i++) {
    var code = text.charCodeAt(i), t = meta.characterToGlyph(code);
    meta.toUnicode[t] = code;
    if (!seen.has(t)) {
      seen.add(t);
      meta.glyIdsUsed.push(t);
      meta.Unicode.widths.push(t, [parseInt(meta.widthOfGlyph(t), 10)]);
    }
    if (t == 0) break;
    out += ('000' + t.toString(16)).slice(-4);
  }
  return out;
}

var RENDER_MODES = { stroke: 1, fillThenStroke: 2, invisible: 3 };

// One word at (x, y), in the current face and size, as the library's text call writes it.
function writeText(doc, text, x, y, opts, color) {
  if (!text) return;
  var font = doc.getFont();
  var called = facesCalled.get(doc);
  if (!called) facesCalled.set(doc, called = new Set());
  if (!called.has(font.id)) {
    called.add(font.id);
    doc.text(text, x, y, opts);
    return;
  }
  var hpf = doc.hpf, size = doc.getFontSize();
  var page = doc.internal.getCurrentPageInfo().pageContext;
  var out = 'BT\n/' + font.id + ' ' + size + ' Tf\n' + hpf(size * doc.getLineHeightFactor()) + ' TL\n' +
    doc.__private__.encodeColorString({ ch1: color.r, ch2: color.g, ch3: color.b, pdfColorType: 'text', precision: 3 }) + '\n';
  if (opts.horizontalScale !== undefined) out += hpf(opts.horizontalScale * 100) + ' Tz\n';
  var mode = RENDER_MODES[opts.renderingMode];
  if (mode !== undefined) {
    out += mode + ' Tr\n';
    page.usedRenderingMode = mode;
  } else if (page.usedRenderingMode !== undefined && page.usedRenderingMode !== -1) {
    out += '0 Tr\n';
  }
  var top = doc.internal.pageSize.getHeight() - y;
  if (opts.angle) {
    var a = opts.angle * Math.PI / 180, c = Math.cos(a), s = Math.sin(a);
    out += [c, s, -s, c, x, top].map(hpf).join(' ') + ' Tm\n';
  } else {
    out += hpf(x) + ' ' + hpf(top) + ' Td\n';
  }
  doc.internal.write(out + '<' + glyphHex(font, text) + '> Tj\nET');
}

function writeRun(doc, run, k, gstates) {
  var c = run.color;
  doc.setTextColor(c.r, c.g, c.b);
  var at = rotatePoint(run.x, run.y, run.rot);
  var opts = { baseline: 'alphabetic' };
  var scaled = Math.abs(k - 1) > 0.01;
  if (scaled) opts.horizontalScale = k;
  if (run.rot && run.rot.a) opts.angle = -run.rot.a;
  if (run.outline) {
    opts.renderingMode = 'stroke';
    doc.setDrawColor(c.r, c.g, c.b);
    doc.setLineWidth(run.stroke > 0 ? run.stroke : 0.04 * run.size);
  } else if (run.invisible) {
    opts.renderingMode = 'invisible';
  } else if (run.fakeBold) {
    // A face without bold is made bold as the screen makes it, by a stroke round its letters.
    opts.renderingMode = 'fillThenStroke';
    doc.setDrawColor(c.r, c.g, c.b);
    doc.setLineWidth(0.03 * run.size);
  }
  var translucent = c.a < 1 && gstates;
  if (translucent) doc.setGState(new doc.GState({ opacity: c.a }));
  writeText(doc, run.text, at.x, at.y, opts, c);
  // The horizontal scale is text state, which outlives the text object in PDF: put it back
  // so that the next word is not squeezed as well.
  if (scaled) doc.internal.write('100 Tz');
  if (translucent) doc.setGState(new doc.GState({ opacity: 1 }));
}

// ---------------------------------------------------------------- underlines

// Drawn at full opacity, turned with the run.
function drawLinePdf(doc, item) {
  var c = item.color;
  doc.setDrawColor(c.r, c.g, c.b);
  lineShapes(item).forEach(function (shape) {
    doc.setLineWidth(shape.t);
    var turn = function (p) { var q = rotatePoint(p[0], p[1], item.rot); return [q.x, q.y]; };
    if (shape.wave) {
      var start = turn([shape.wave[0][0], shape.wave[0][1]]), last = start;
      var segs = shape.wave.map(function (w) {
        // The quadratic curve as the cubic the PDF draws.
        var m = turn([w[2], w[3]]), e = turn([w[4], w[5]]);
        var c1 = [last[0] + 2 / 3 * (m[0] - last[0]), last[1] + 2 / 3 * (m[1] - last[1])];
        var c2 = [e[0] + 2 / 3 * (m[0] - e[0]), e[1] + 2 / 3 * (m[1] - e[1])];
        var seg = [c1[0] - last[0], c1[1] - last[1], c2[0] - last[0], c2[1] - last[1], e[0] - last[0], e[1] - last[1]];
        last = e;
        return seg;
      });
      doc.lines(segs, start[0], start[1], [1, 1], 'S', false);
      return;
    }
    if (shape.dash) doc.setLineDashPattern(shape.dash, 0);
    var p = turn(shape.from), q = turn(shape.to);
    doc.line(p[0], p[1], q[0], q[1]);
    if (shape.dash) doc.setLineDashPattern([], 0);
  });
}

// A hairline (a stroke the renderer draws one pixel wide whatever the scale) is a line of
// width 0 in PDF, the thinnest the device can draw. The SVG converter skips strokes of no
// width, so hairlines go through it with a width no document uses, turned to 0 on the way.
var HAIRLINE_MARK = 0.01234;
var HAIRLINES = '[vector-effect="non-scaling-stroke"]';

// The SVG converter reads a base64 SVG picture (a metafile redrawn as SVG) byte by byte as
// Latin-1, which garbles its accented text; percent-encoded, it reads the text as written.
var SVG_BASE64 = /^data:image\/svg\+xml;base64,/i;

// `seen`: href -> the href to give instead, or '' (none needed), for the document's pictures.
function readableSvgPictures(layer, seen) {
  layer.svg.querySelectorAll('image').forEach(function (img) {
    var href = img.getAttribute('href') || img.getAttribute('xlink:href') || '';
    var m = SVG_BASE64.exec(href);
    if (!m) return;
    if (!seen.has(href)) {
      var bytes = null;
      try { bytes = base64ToBytes(href.slice(m[0].length)); } catch (err) { /* left as it is */ }
      var plain = !bytes || !bytes.some(function (b) { return b > 0x7f; });
      seen.set(href, plain ? '' : 'data:image/svg+xml,' + encodeURIComponent(new TextDecoder().decode(bytes)));
    }
    if (!seen.get(href)) return;
    img.setAttribute('href', seen.get(href));
    img.removeAttribute('xlink:href');
  });
}

// Metafile pictures drawn by vectors.js: each becomes a form of the PDF, and its image in
// the layers a one-pixel stand-in, unique to it, that the SVG converter places as it would the
// picture (an image stretched to its box: the pictures' preserveAspectRatio is none) and that
// is drawn as the form. `forms`: href -> { key, box, marker } or null (left to the converter);
// `forms.markers`: marker -> the same.
function markerGif(n) {
  var note = 'ombrel ' + n;
  var bytes = [0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
    0x21, 0xfe, note.length].concat(Array.from(note, function (c) { return c.charCodeAt(0); }),
    [0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b]);
  return 'data:image/gif;base64,' + btoa(String.fromCharCode.apply(null, bytes));
}

function writeForm(doc, key, compiled) {
  var box = compiled.box;
  doc.advancedAPI(function () {
    doc.beginFormObject(box[0], box[1], box[2], box[3], doc.unitMatrix);
    doc.internal.write(compiled.ops);
    doc.endFormObject(key);
  });
}

function vectorForm(doc, href, forms) {
  if (forms.has(href)) return forms.get(href);
  var form = null;
  var compiled = fromDataUrl(href);
  if (compiled) {
    // A picture with nothing to draw is no form (the library would write one without content).
    form = { key: compiled.ops ? 'ombrel-vectors-' + forms.size : null, box: compiled.box, marker: markerGif(forms.size) };
    if (form.key) writeForm(doc, form.key, compiled);
    forms.markers.set(form.marker, form);
  }
  forms.set(href, form);
  return form;
}

// Bitmaps (PNG, JPEG) stretched to their box take a stand-in too: the SVG converter read
// each one from its base64 text three times over and loaded it as an image to learn its
// size, in every layer it was in. The stand-in is drawn as the picture, read once.
var BITMAP_URL = /^data:image\/(png|jpeg);base64,/i;

function bitmapStandIn(href, forms) {
  if (forms.has(href)) return forms.get(href);
  var m = BITMAP_URL.exec(href), entry = null;
  if (m) {
    try {
      entry = {
        bitmap: base64ToBytes(href.slice(m[0].length)), format: m[1].toUpperCase(),
        alias: 'ombrel-bitmap-' + forms.size, marker: markerGif(forms.size),
      };
      forms.markers.set(entry.marker, entry);
    } catch (err) {
      entry = null;   // left to the converter, which says what it makes of it
    }
  }
  forms.set(href, entry);
  return entry;
}

function useStandIns(doc, layer, forms) {
  layer.svg.querySelectorAll('image').forEach(function (img) {
    if ((img.getAttribute('preserveAspectRatio') || '').trim() !== 'none') return;
    var href = img.getAttribute('href') || img.getAttribute('xlink:href') || '';
    var form = SVG_BASE64.test(href) ? vectorForm(doc, href, forms) : bitmapStandIn(href, forms);
    if (!form) return;
    img.setAttribute('href', form.marker);
    img.removeAttribute('xlink:href');
  });
}

// The stand-in comes back placed on a 1 by 1 box; the form, or the bitmap, is drawn over that
// box instead.
function drawStandIns(doc, forms) {
  var addImage = doc.addImage;
  doc.addImage = function (data, format, x, y, w, h) {
    var form = typeof data === 'string' && forms.markers.get(data);
    if (!form) return addImage.apply(doc, arguments);
    if (form.bitmap) return addImage.call(doc, form.bitmap, form.format, x, y, w, h, form.alias);
    if (!form.key) return doc;
    var b = form.box, sx = w / b[2], sy = h / b[3];
    doc.doFormObject(form.key, new doc.Matrix(sx, 0, 0, sy, x - b[0] * sx, y - b[1] * sy));
    return doc;
  };
  return function () { doc.addImage = addImage; };
}

// A layer of plain shapes (no pictures, gradients, transparency or hairlines) is written as
// metafile pictures are: the SVG converter's walk over it cost more than its drawing.
function drawPlainShapes(doc, layer, page) {
  var compiled = compileElement(layer.svg);
  if (!compiled) return false;
  doc.internal.write('q\n1 0 0 -1 0 ' + doc.hpf(page.h) + ' cm\n' + compiled.ops + '\nQ');
  return true;
}

async function drawShapesPdf(doc, layer, page, pictures, forms) {
  if (drawPlainShapes(doc, layer, page)) return;
  useStandIns(doc, layer, forms);
  readableSvgPictures(layer, pictures);
  var undo = [drawStandIns(doc, forms)];
  var lines = layer.svg.querySelectorAll(HAIRLINES);
  if (lines.length) {
    lines.forEach(function (el) { el.setAttribute('stroke-width', String(HAIRLINE_MARK)); });
    var setLineWidth = doc.setLineWidth;
    doc.setLineWidth = function (w) { return setLineWidth.call(doc, Math.abs(w - HAIRLINE_MARK) < 1e-9 ? 0 : w); };
    undo.push(function () { doc.setLineWidth = setLineWidth; });
  }
  try {
    return await doc.svg(layer.svg, { x: 0, y: 0, width: page.w, height: page.h });
  } finally {
    undo.forEach(function (f) { f(); });
  }
}

function orientation(page) {
  return page.w > page.h ? 'l' : 'p';
}

async function toPdf(svgs, options) {
  options = options || {};
  var jsPDF = await loadJsPdf();
  installPngReader(jsPDF);
  var list = Array.from(svgs || []);
  var pages = [];
  for (var i = 0; i < list.length; i++) {
    await ensureFonts(list[i]);
    pages.push(flattenPage(list[i]));
  }
  var first = pages[0] || { w: 612, h: 792 };
  // Streams are compressed afterwards with the browser's zlib when it can (streams.js).
  var recompress = typeof CompressionStream === 'function';
  // Numbers to a hundred-thousandth of a point (those below 1, matrix terms among them, in
  // full): the library's default of sixteen decimals wrote float noise ("595.2740000000000009"),
  // numbers three times as long as they need be, all of it to compress afterwards.
  var doc = new jsPDF({
    unit: 'pt', format: [first.w, first.h], orientation: orientation(first),
    compress: !recompress, putOnlyUsedFonts: true, floatPrecision: 'smart',
  });
  if (options.title) doc.setProperties({ title: String(options.title), creator: 'Ombrel' });
  await splitByFace(pages);
  await addFonts(doc, pages, new Set());
  await shapePieces(doc, pages);
  if (options.pdfa) await preparePdfA(doc, pages, { title: options.title });
  var shapeSvgs = [];
  pages.forEach(function (p) { p.layers.forEach(function (l) { if ('svg' in l && l.svg) shapeSvgs.push(l.svg); }); });
  var release = await preparePngPictures(shapeSvgs);
  var pictures = new Map();
  var forms = /** @type {Map<string, any> & { markers?: Map<string, any> }} */ (new Map());
  forms.markers = new Map();
  try {
    for (var n = 0; n < pages.length; n++) {
      var page = pages[n];
      if (n > 0) doc.addPage([page.w, page.h], orientation(page));
      for (var j = 0; j < page.layers.length; j++) {
        var layer = page.layers[j];
        if (layer.type === 'shapes') await drawShapesPdf(doc, layer, page, pictures, forms);
        else drawTextPdf(doc, page.text[layer.index] || []);
      }
      if (typeof options.onProgress === 'function') options.onProgress(n + 1, pages.length);
    }
    nameSubsets(doc);
    if (!recompress) return doc.output('blob');
    var bytes = await compressStreams(new Uint8Array(doc.output('arraybuffer')));
    return new Blob([bytes], { type: 'application/pdf' });
  } finally {
    if (release) release();
  }
}


export { toPdf };

/* eslint-disable import/no-unused-modules -- read by the tests */
export { addFonts, drawTextPdf };
/* eslint-enable import/no-unused-modules */
