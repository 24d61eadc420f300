// The PDF export: the flattened pages (view/flatten.js: text runs, line items and shape layers
// in stacking order) handed to the writer (pages.js) with what only the page has — the faces'
// files, HarfBuzz, the browser's image decoder and its canvas for the rare word no face of
// ours can draw. Words are written in the faces the screen takes them from, shaped where
// their script needs it (see the script faces below).
import * as fonts from '../../model/font-families.js';
import { coverage, shape as shapeText } from './shaping.js';
import { loadFont } from './fonts.js';
import { servedUrl } from '../../shared/served.js';
import { drawTextCanvas } from '../canvas-text.js';
import { ensureFonts, flattenPage, wordDirection } from '../../view/flatten.js';
import { writePdf, PdfExportError } from './pages.js';
import { pageFrames } from '../../view/reading-order.js';
import { harfbuzzSubsetter } from './cid-font.js';
import { decodeInBrowser } from './image.js';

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

// Whether the word needs more than its own face.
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
      // The space after the word follows its last piece only.
      space: i === pieces.length - 1 ? run.space : undefined,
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

// ---------------------------------------------------------------- the writer's helpers

// HarfBuzz's subsetter, fetched once for the page's life (a failed load is tried again).
let subsetExports = null;

function subsetter() {
  if (!subsetExports) {
    subsetExports = fetch(servedUrl('vendor/harfbuzz-subset.wasm'))
      .then((res) => {
        if (!res.ok) throw new Error('harfbuzz-subset.wasm: HTTP ' + res.status);
        return res.arrayBuffer();
      })
      .then((bytes) => WebAssembly.instantiate(bytes))
      .then((result) => result.instance.exports);
    subsetExports.catch(() => { subsetExports = null; });
  }
  // A subsetter that cannot load embeds the whole face instead (cid-font.js).
  return harfbuzzSubsetter(subsetExports);
}

const NO_PROFILE = 'le profil de couleurs des PDF/A (sRGB.icc) manque à cette installation d’Ombrel';
let profile = null;

function loadProfile() {
  if (!profile) {
    profile = fetch(servedUrl('icc/sRGB.icc'))
      .then((res) => {
        if (!res.ok) throw new Error(NO_PROFILE);
        return res.arrayBuffer();
      })
      .then((buf) => new Uint8Array(buf));
    profile.catch(() => { profile = null; });
  }
  return profile.catch((err) => {
    const said = new PdfExportError(0, Object.assign(new Error(NO_PROFILE, { cause: err }), { french: NO_PROFILE }));
    throw said;
  });
}

// A word with characters no face of ours draws (a symbol, an icon font's private-use
// characters) is drawn as the screen draws it, with the browser's fallback fonts, into a
// transparent picture at 300 dpi over the word's box, upright (the writer turns it).
const RASTER = 300 / 72;

async function rasterRun(run) {
  const s = run.size;
  const bx = run.x - 0.25 * s, by = run.y - 1.1 * s, bw = run.w + 0.5 * s, bh = 1.55 * s;
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.ceil(bw * RASTER));
  canvas.height = Math.max(1, Math.ceil(bh * RASTER));
  const ctx = canvas.getContext('2d');
  ctx.translate(-bx * RASTER, -by * RASTER);
  drawTextCanvas(ctx, [{ ...run, rot: null, shadows: null }], RASTER);
  const pixels = { width: canvas.width, height: canvas.height, data: ctx.getImageData(0, 0, canvas.width, canvas.height).data };
  canvas.width = canvas.height = 0;
  return { pixels, x: bx, y: by, w: pixels.width / RASTER, h: pixels.height / RASTER };
}

// The library's reading order of each page's text frames (a story whole where it starts, a
// table's cells row by row) and its tables, onto the flattened pages' frames (their text
// index): page.order and page.cells, for the structure tree.
function readingStructure(svgs, flat, pages) {
  const orders = pageFrames(pages);
  flat.forEach((page, i) => {
    const frames = Array.from(svgs[i].querySelectorAll('foreignObject'));
    const indexOf = new Map(frames.map((fo, k) => [fo.querySelector('.pub-tf'), k]));
    page.order = orders[i].map((el) => indexOf.get(el)).filter((k) => k !== undefined);
    /** @type {({table: string, row: number, col: number}|null)[]} */
    const cells = frames.map(() => null);
    for (const f of pages[i].frames || []) {
      if (f.kind !== 'text' || !f.cell || !f.element) continue;
      const k = indexOf.get(f.element);
      // Cells of one table turn about its centre: that names the table.
      if (k !== undefined) cells[k] = { table: f.cx + ',' + f.cy, row: f.cell.row, col: f.cell.col };
    }
    page.cells = cells;
  });
}

// The document's language, for readers and the structure tree: the first one its text names.
function documentLang(pages) {
  for (const page of pages) for (const runs of page.text) for (const run of runs) if (run.lang) return run.lang;
  return 'fr-FR';
}

/**
 * The PDF of the laid-out page SVGs. options: title, pdfa (a PDF/A-2 archive file), tagged
 * (a structure tree, default true), onProgress(n, total), pages (the document's page records:
 * its words are written from their style records, its structure tree follows their reading
 * order and tables). A failure is a PdfExportError
 * whose message says in French what failed.
 */
async function toPdf(svgs, options) {
  options = options || {};
  try {
    const list = Array.from(svgs || []);
    // The pages' records, which their words are read with.
    const models = options.pages && options.pages.length === list.length ? options.pages : [];
    const pages = [];
    for (let i = 0; i < list.length; i++) {
      await ensureFonts(list[i], models[i]);
      try {
        pages.push(flattenPage(list[i], models[i]));
      } catch (err) {
        throw new PdfExportError(i + 1, err);
      }
    }
    if (options.pages && options.pages.length === pages.length) readingStructure(list, pages, options.pages);
    for (let i = 0; i < pages.length; i++) {
      try {
        await splitByFace([pages[i]]);
      } catch (err) {
        throw new PdfExportError(i + 1, err);
      }
    }
    const bytes = await writePdf(pages, {
      font: loadFont,
      shape: shapeText,
      subsetter: subsetter(),
      decodeImage: decodeInBrowser,
      rasterRun,
      pictures: models.length ? models[0].pictures : undefined,
      title: options.title ? String(options.title) : '',
      lang: documentLang(pages),
      tagged: options.tagged !== false,
      archive: options.pdfa ? { icc: await loadProfile() } : undefined,
      onProgress: typeof options.onProgress === 'function' ? options.onProgress : undefined,
    });
    return new Blob([/** @type {BlobPart} */ (bytes)], { type: 'application/pdf' });
  } catch (err) {
    if (err instanceof PdfExportError) throw err;
    console.error('PDF export:', err);
    throw new PdfExportError(0, err);
  }
}

export { toPdf };
