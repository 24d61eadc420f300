'use strict';
// Character effects and hairlines through the whole document library in headless Chromium: the
// underline styles, continuous and words-only underlines, emboss, engrave and shadows, as the
// flattening measures them and as the PDF (read back by qpdf and poppler) and PNG draw them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openHarness } = require('../lib/page-harness.js');
const { tempDir, pdfContent, qpdfCheck } = require('./export-page.js');

const u = (style, extra = {}) => ({ 'style:text-underline-type': 'single', 'style:text-underline-style': style,
  'style:text-underline-mode': 'continuous', 'style:text-underline-width': 'auto', ...extra });
// [label, span properties]: one paragraph each, the text "deux mots".
const LINES = [
  ['solid', u('solid')], ['double', u('solid', { 'style:text-underline-type': 'double' })],
  ['dotted', u('dotted')], ['dash', u('dash')], ['long-dash', u('long-dash')], ['dot-dash', u('dot-dash')],
  ['dot-dot-dash', u('dot-dot-dash')], ['wave', u('wave')], ['thick', u('solid', { 'style:text-underline-width': 'bold' })],
  ['words', u('solid', { 'style:text-underline-mode': 'skip-white-space' })],
  ['emboss', { 'style:font-relief': 'embossed' }], ['engrave', { 'style:font-relief': 'engraved' }],
  ['shadow', { 'fo:text-shadow': '1pt 1pt' }],
];

function stream() {
  const ops = [['startPage', { 'svg:width': '6in', 'svg:height': '6in' }],
    ['startTextObject', { 'svg:x': '0.5in', 'svg:y': '0.5in', 'svg:width': '5in', 'svg:height': '4.5in' }]];
  for (const [, props] of LINES) {
    ops.push(['openParagraph', {}], ['openSpan', { 'fo:font-size': '14pt', ...props }], ['text', 'deux mots'], ['closeSpan'], ['closeParagraph']);
  }
  ops.push(['endTextObject'],
    // A box drawn with a line of no width: a hairline.
    ['setStyle', { 'draw:stroke': 'solid', 'svg:stroke-width': '0in', 'svg:stroke-color': '#000000', 'draw:fill': 'none' }],
    ['drawRectangle', { 'svg:x': '1in', 'svg:y': '5.2in', 'svg:width': '2in', 'svg:height': '0.5in' }],
    ['endPage']);
  return ops;
}

let h, dir;
test.before(async () => { h = await openHarness(); dir = tempDir('effects'); });
test.after(async () => { await h?.close(); });

const b64 = async (blob) => {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
};

test('underline styles, words-only underlines and relief: measured, written to PDF and drawn in PNG', async () => {
  const page = await h.open(stream());
  const got = await page.evaluate(async (b64src) => {
    const b64 = new Function(`return ${b64src}`)();
    const svg = window.harness.svgs[0];
    const model = window.harness.doc.pages[0];
    await PubExport.ensureFonts(svg, model);
    const items = PubExport.flattenPage(svg, model).text[0];
    const [pdf] = await window.harness.doc.export('pdf', { base: 'effets' });
    const [png] = await window.harness.doc.export('png', { base: 'effets', dpi: 144 });
    // The hairline on screen: one pixel of the screen at any zoom.
    const rect = svg.querySelector('rect[vector-effect]');
    return {
      lines: items.filter((i) => i.line).map(({ style, double, bold, w, y, x }) => ({ style, double, bold, w, y, x })),
      runs: items.filter((i) => !i.line).map(({ text, x, y, shadows }) => ({ text, x, y, shadows: (shadows || []).length })),
      hairline: rect && [rect.getAttribute('stroke-width'), getComputedStyle(rect).vectorEffect],
      pdf: await b64(pdf.blob), png: await b64(png.blob),
    };
  }, b64.toString());
  assert.deepEqual(page.harnessErrors, []);
  assert.deepEqual(got.hairline, ['1', 'non-scaling-stroke']);

  // One line per underlined span, in its style; words only: one per word.
  const styles = got.lines.map((l) => [l.style, l.double, l.bold]);
  assert.deepEqual(styles, [
    ['solid', false, false], ['solid', true, false], ['dotted', false, false], ['dashed', false, false],
    ['long-dash', false, false], ['dot-dash', false, false], ['dot-dot-dash', false, false], ['wavy', false, false],
    ['solid', false, true], ['solid', false, false], ['solid', false, false],
  ]);
  const runsOf = (y) => got.runs.filter((r) => Math.abs(r.y - y) < 1);
  const [continuous, , , , , , , , , words1, words2] = got.lines;
  const [deux, mots] = runsOf(continuous.y);
  // A continuous underline runs on under the space between the words.
  assert.ok(continuous.w > mots.x - deux.x, `continuous: ${continuous.w}`);
  assert.ok(words2.x > words1.x + words1.w + 1, 'words only: the space between stays bare');
  // Relief and shadow are drawn as offset copies.
  assert.deepEqual(got.runs.slice(-6).map((r) => r.shadows), [2, 2, 2, 2, 1, 1]);

  const file = path.join(dir, 'effets.pdf');
  fs.writeFileSync(file, Buffer.from(got.pdf, 'base64'));
  assert.ok(qpdfCheck(file).ok);
  const content = pdfContent(file);
  const dashes = new Set([...content.matchAll(/\[([\d. ]+)\] 0\.? d/g)].map((m) => m[1].trim().split(/\s+/).length));
  assert.deepEqual([...dashes].sort(), [2, 4, 6], 'dotted and dashed (2), dot-dash (4), dot-dot-dash (6)');
  assert.ok((content.match(/ c\n/g) || []).length >= 10, 'the wave is a curve');
  assert.match(content, /^0\.? w$/m, 'the hairline is a PDF hairline');
  // The PNG draws the hairline as one pixel: its top edge at 144 dpi.
  const png = Buffer.from(got.png, 'base64');
  fs.writeFileSync(path.join(dir, 'effets.png'), png);
  const column = await page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    // x = 2 in, y from 5.1 to 5.3 in, at 144 dpi.
    return Array.from(ctx.getImageData(288, 734, 1, 30).data).filter((_, i) => i % 4 === 0);
  }, got.png);
  const dark = column.filter((v) => v < 160).length;
  assert.ok(dark >= 1 && dark <= 2, `hairline ${dark} px: ${column}`);
  await page.close();
});
