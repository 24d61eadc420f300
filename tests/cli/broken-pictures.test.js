'use strict';
// Damaged pictures through the real program's conversion: documents made from corpus files with
// one picture's bytes spoilt inside the file (bomb-document.js), every output checked with its
// readers (qpdf, poppler, the Office packages' media).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { CORPUS, sandbox } = require('./cli-run');
const { withPicture } = require('../converter/bomb-document.js');
const { decodePng, decodePpm } = require('../export/metafile-ink.js');
const { readReport } = require('../lib/report-csv.js');

const NEWSLETTER = path.join(CORPUS, 'poi', 'SampleNewsletter.pub');
// With no-break spaces before the colon and inside the quotes.
const PLACEHOLDER_NOTE = '2 images illisibles\u00a0: un cadre «\u00a0image illisible\u00a0» remplace chacune.';
const FRAME_GREY = 242;

// Page `page` (1-based) of a PDF as RGB pixels at the PNG export's 150 dpi.
const pdfPage = (pdf, page) => decodePpm(execFileSync('pdftoppm', ['-r', '150', '-f', String(page), '-l', String(page), pdf], { maxBuffer: 1 << 28 }));
const pixel = (image, x, y) => [...image.rgb.subarray((y * image.width + x) * 3, (y * image.width + x) * 3 + 3)];
function darkIn(image, [x0, y0, x1, y1]) {
  let n = 0;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (pixel(image, x, y)[0] < 150) n++;
  return n;
}

// The words of page `page` with their boxes in points.
function words(pdf, page) {
  const xml = execFileSync('pdftotext', ['-bbox', '-f', String(page), '-l', String(page), pdf, '-'], { encoding: 'utf8' });
  return [...xml.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map((m) => ({ box: m.slice(1, 5).map(Number), text: m[5] }));
}

test('a picture that cannot be drawn shows « image illisible » in its box in PDF and PNG, and rapport.csv says so', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  fs.mkdirSync(path.join(box.root, 'Lot'));
  // The newsletter's first metafile (a clip art used twice, on pages 2 and 4) no longer a WMF.
  const source = path.join(box.root, 'Lot', 'Abîmé.pub');
  fs.writeFileSync(source, await withPicture(fs.readFileSync(NEWSLETTER), 'metafile', (b) => Buffer.alloc(b.length, 0xff)));

  for (const kind of ['pdf', 'png']) {
    const run = await box.run([`--convert=${kind}`, `--out=${kind}`, 'Lot']);
    assert.equal(run.code, 0, run.stdout + run.stderr);
    const rows = readReport(path.join(box.root, kind, 'Lot', 'rapport.csv'));
    assert.deepEqual(rows.map((r) => [r.source, r.message]), [[source, PLACEHOLDER_NOTE]], kind);
  }
  const pdf = path.join(box.root, 'pdf', 'Lot', 'Abîmé.pdf');
  const placed = [1, 2, 3, 4].map((page) => words(pdf, page).filter((w) => w.text === 'illisible').length);
  assert.deepEqual(placed, [0, 1, 0, 1]);

  // Page 2: the frame's light grey around the words, which stand in its middle, in both outputs.
  const page2 = words(pdf, 2);
  const at = page2.findIndex((w) => w.text === 'illisible');
  const [image, illisible] = [page2[at - 1].box, page2[at].box];
  const px = (v) => Math.round((v * 150) / 72);
  const text = [px(image[0]), px(image[1]), px(illisible[2]), px(illisible[3])];
  const middle = Math.round((text[0] + text[2]) / 2);
  for (const [name, page] of [['PDF', pdfPage(pdf, 2)], ['PNG', decodePng(fs.readFileSync(path.join(box.root, 'png', 'Lot', 'Abîmé-02.png')))]]) {
    assert.deepEqual(pixel(page, middle, text[1] - px(12)), [FRAME_GREY, FRAME_GREY, FRAME_GREY], `${name}: inside the frame`);
    assert.deepEqual(pixel(page, text[0] - px(6), text[3]), [FRAME_GREY, FRAME_GREY, FRAME_GREY], `${name}: left of the words`);
    const left = darkIn(page, [text[0], text[1], middle, text[3]]), right = darkIn(page, [middle, text[1], text[2], text[3]]);
    assert.ok(left > 30 && right > 30, `${name}: the words across the middle (${left} and ${right} dark pixels)`);
  }
});
