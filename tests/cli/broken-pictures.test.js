'use strict';
// Damaged pictures through the real program's conversion: documents made from corpus files with
// one picture's bytes spoilt inside the file (bomb-document.js), every output checked with its
// readers (qpdf, poppler, the Office packages' media).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync, execFileSync } = require('node:child_process');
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

// What the Office packages hold as pictures: [name, bytes].
function media(file) {
  const dir = fs.mkdtempSync(file + '-media-');
  execFileSync('unzip', ['-q', '-o', file, '-d', dir]);
  const found = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const full = path.join(d, e.name);
      if (e.isDirectory()) walk(full);
      else if (/\/media\//.test(full)) found.push([e.name, fs.readFileSync(full)]);
    }
  };
  walk(dir);
  return found;
}
const pngSize = (b) => (b.subarray(1, 4).toString() === 'PNG' ? [b.readUInt32BE(16), b.readUInt32BE(20)] : null);
const jpegEnds = (b) => b.subarray(-64).includes(Buffer.from([0xff, 0xd9]));

test('a JPEG or PNG cut short is drawn as far as it goes, one with nothing to draw as the placeholder; no output holds it broken', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const newsletter = fs.readFileSync(NEWSLETTER);
  // [name, document, its first page's PNG, the picture's pixel size when drawn, or null for the
  // placeholder]
  const cases = [
    ['jpeg-moitie', await withPicture(newsletter, 'jpeg', (b) => b.subarray(0, b.length >> 1)), 'jpeg-moitie-01.png', [281, 425]],
    ['jpeg-entete', await withPicture(newsletter, 'jpeg', (b) => b.subarray(0, 400)), 'jpeg-entete-01.png', null],
    ['png-moitie', await withPicture(fs.readFileSync(path.join(CORPUS, 'poi', '51318.pub')), 'png', (b) => b.subarray(0, b.length >> 1)), 'png-moitie.png', [360, 216]],
  ];
  for (const [name, bytes] of cases) fs.writeFileSync(path.join(box.root, name + '.pub'), bytes);
  for (const kind of ['pdf', 'png', 'pptx', 'docx']) {
    const run = await box.run([`--convert=${kind}`, ...cases.map(([name]) => name + '.pub')]);
    assert.equal(run.code, 0, run.stdout + run.stderr);
  }
  for (const [name, , pngName, size] of cases) {
    const page = 1;
    const pdf = path.join(box.root, name + '.pdf');
    const check = spawnSync('qpdf', ['--check', pdf], { encoding: 'utf8' });
    assert.equal(check.status, 0, `${name}: ${check.stdout}${check.stderr}`);
    assert.doesNotMatch(check.stdout + check.stderr, /WARNING/, name);
    const poppler = spawnSync('pdftoppm', ['-r', '50', pdf, path.join(box.root, name)], { encoding: 'utf8' });
    assert.equal(poppler.stderr, '', name);

    const placeholder = words(pdf, page).some((w) => w.text === 'illisible');
    assert.equal(placeholder, !size, `${name}: the placeholder only where nothing decodes`);
    const pngPage = decodePng(fs.readFileSync(path.join(box.root, pngName)));
    let grey = 0;
    for (let i = 0; i < pngPage.rgb.length; i += 3) if (pngPage.rgb[i] === FRAME_GREY && pngPage.rgb[i + 2] === FRAME_GREY) grey++;
    assert.equal(grey > 2000, !size, `${name}: the PNG's placeholder frame (${grey} grey pixels)`);
    if (size) {
      // The picture redrawn at its size, the rows it lacks transparent (a soft mask).
      const list = execFileSync('pdfimages', ['-list', '-f', String(page), '-l', String(page), pdf], { encoding: 'utf8' });
      assert.match(list, new RegExp(`\\n\\s*${page}\\s+\\d+ smask\\s+${size[0]}\\s+${size[1]}\\s`), `${name}:\n${list}`);
    }
    for (const office of ['pptx', 'docx']) {
      const held = media(path.join(box.root, `${name}.${office}`));
      for (const [file, b] of held) if (b[0] === 0xff && b[1] === 0xd8) assert.ok(jpegEnds(b), `${name}.${office}: ${file} whole`);
      if (size) assert.ok(held.some(([, b]) => String(pngSize(b)) === String(size)), `${name}.${office}: the picture redrawn`);
      else assert.ok(held.some(([, b]) => b.includes('image illisible')), `${name}.${office}: the placeholder`);
    }
  }
});
