// Text runs: a run of glyphs of one face, size and colour, written at its place by glyph id.
// The glyphs come shaped (HarfBuzz: id, cluster, advance, offsets in font units) or, for text
// that needs no shaping, straight from the face's character map. Advances that differ from the
// face's own (kerning, a measured width) become TJ adjustments, vertical offsets (Thai marks)
// text rise. Where the glyphs are not the characters one for one and in order — marks joined
// to their letter, reordered or right-to-left glyphs, a character the face lacks — the run
// carries its text as ActualText, so copied and extracted text comes out as it was typed.
import { num } from './syntax.js';

/** @typedef {import('./content.js').Content} Content */
/** @typedef {import('./cid-font.js').CidFont} CidFont */
/** @typedef {{g: number, cl: number, ax: number, dx?: number, dy?: number}} Glyph */

/**
 * @typedef {object} GlyphRun
 * @property {string} text      the characters, in logical order
 * @property {number} x         pen start on the baseline, points (y down)
 * @property {number} y
 * @property {number} size      font size, points
 * @property {Glyph[]} [glyphs] shaped glyphs, left to right; from the character map when absent
 * @property {number} [width]   the width the run must take (the browser's measure)
 * @property {0|1|2|3} [mode]   0 fill, 1 stroke (outlined text), 2 both (faked bold), 3 invisible
 * @property {boolean} [space]  a space follows in the text: written after the glyphs (it draws
 *   nothing), so that text readers and the structure tree keep the words apart
 */

/** Glyphs of `text` from the face's character map, one per code point. */
export function mapGlyphs(font, text) {
  const out = [];
  for (let i = 0; i < text.length;) {
    const code = text.codePointAt(i);
    const g = font.glyph(code);
    out.push({ g, cl: i, ax: font.face.advance(g) });
    i += code > 0xffff ? 2 : 1;
  }
  return out;
}

/** Whether each glyph is one cluster and the clusters rise with the text: no ActualText. */
/* eslint-disable-next-line import/no-unused-modules -- read by the tests */
export function inOrder(glyphs, text) {
  let last = -1;
  for (const g of glyphs) {
    if (g.cl <= last || g.g === 0) return false;
    last = g.cl;
  }
  const count = Array.from(text).length;
  return glyphs.length === count;
}

/**
 * The text each glyph stands for: within a cluster, a glyph that is the face's own glyph for
 * one of its characters is that character, the others take the characters left in order, and
 * characters no glyph took go with the cluster's last glyph (the second letter of a ligature).
 */
function glyphTexts(font, glyphs, text) {
  const out = glyphs.map(() => '');
  const starts = Array.from(new Set(glyphs.map((g) => g.cl))).sort((a, b) => a - b);
  starts.forEach((cl, k) => {
    const left = Array.from(text.slice(cl, k + 1 < starts.length ? starts[k + 1] : text.length));
    const mine = [];
    glyphs.forEach((g, i) => { if (g.cl === cl) mine.push(i); });
    for (const i of mine) {
      const at = left.findIndex((ch) => font.glyph(ch.codePointAt(0)) === glyphs[i].g);
      if (at >= 0) out[i] = left.splice(at, 1)[0];
    }
    for (const i of mine) if (!out[i] && left.length) out[i] = left.shift();
    if (left.length) out[mine[mine.length - 1]] += left.join('');
  });
  return out;
}

/** Writes `run` in `font` into `content` (its colour and opacity are the caller's). */
export function showGlyphs(content, font, run) {
  const glyphs = run.glyphs || mapGlyphs(font, run.text);
  if (!glyphs.length) return;
  const upem = font.upem;
  const texts = glyphTexts(font, glyphs, run.text);
  glyphs.forEach((g, i) => font.use(g.g, texts[i]));

  const natural = glyphs.reduce((n, g) => n + g.ax, 0) * run.size / upem;
  // A measured width far from the face's own is a measuring slip, not a squeeze: kept natural.
  let scale = 100;
  const ratio = run.width > 0 && natural > 0 ? run.width / natural : 1;
  if (ratio > 0.5 && ratio < 2 && Math.abs(run.width - natural) > 0.01) scale = 100 * ratio;
  // Right-to-left glyphs come in drawing order: readers put them back in reading order
  // themselves from each glyph's text, and would turn an ActualText of the run around.
  const rtl = glyphs.length > 1 && glyphs[0].cl > glyphs[glyphs.length - 1].cl;
  const actual = !rtl && !inOrder(glyphs, run.text);
  const space = run.space && !rtl ? font.glyph(32) : 0;
  content.op('BT');
  content.op(content.resource('Font', font.ref) + ' 1 Tf');
  if (run.mode) content.op(run.mode + ' Tr');
  if (scale !== 100) content.op(num(scale) + ' Tz');
  content.op(num(run.size) + ' 0 0 ' + num(-run.size) + ' ' + num(run.x) + ' ' + num(run.y) + ' Tm');
  // Inside the text object, so that the space after the run stays outside its ActualText.
  if (actual) content.beginActualText(run.text);
  // pen: where the glyph's design says it stands; at: where PDF's own advances put the next glyph.
  let pen = 0, at = 0, rise = 0, parts = [], ids = [];
  const close = () => { if (ids.length) parts.push(font.encode(ids)); ids = []; };
  const flush = () => {
    close();
    if (parts.length) content.op('[' + parts.join(' ') + '] TJ');
    parts = [];
  };
  for (const g of glyphs) {
    const dy = g.dy || 0;
    if (dy !== rise) {
      flush();
      content.op(num(dy / upem) + ' Ts');
      rise = dy;
    }
    const want = pen + (g.dx || 0);
    pen += g.ax;
    // The missing glyph is never drawn (PDF/A forbids it): its place stays empty, its
    // character is in the run's ActualText.
    if (g.g === 0) continue;
    const shift = Math.round((want - at) * 1000 / upem * 100) / 100;
    if (shift !== 0) { close(); parts.push(num(-shift)); }
    ids.push(g.g);
    at = want + font.face.advance(g.g);
  }
  if (actual) { flush(); content.endMarked(); }
  if (space) {
    font.use(space, ' ');
    if (rise) { flush(); content.op('0 Ts'); rise = 0; }
    const shift = Math.round((pen - at) * 1000 / upem * 100) / 100;
    if (shift !== 0) { close(); parts.push(num(-shift)); }
    ids.push(space);
  }
  flush();
  if (rise) content.op('0 Ts');
  if (scale !== 100) content.op('100 Tz');
  if (run.mode) content.op('0 Tr');
  content.op('ET');
}
