'use strict';
// A picture's crop as the document gives it, through the real program: REG-TST2's first WordArt
// is a WMF of which Publisher shows only the band of its words (44 % off the top, 33 % off the
// bottom). Uncropped, the whole picture is squeezed into the box and the words come out a
// few pixels high.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { CORPUS, sandbox } = require('./cli-run');
const { decodePng, decodePpm } = require('../export/metafile-ink.js');

// The picture's box on page 2, in inches, as the converter places it.
const BOX = [1.1, 1.2125, 2.2906, 0.6729];
const DPI = 150;

// The share of the box's height between its first and its last row holding ink.
function inkHeight(image) {
  const [x0, y0, w, h] = BOX.map((v) => Math.round(v * DPI));
  const rows = [];
  for (let y = y0; y < y0 + h; y++) {
    for (let x = x0; x < x0 + w; x++) {
      if (image.rgb[(y * image.width + x) * 3] < 128) {
        rows.push(y);
        break;
      }
    }
  }
  return rows.length ? (rows.at(-1) - rows[0] + 1) / h : 0;
}

test('a cropped picture shows only what the crop leaves, stretched over its box, in every output', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  fs.copyFileSync(path.join(CORPUS, 'libmspub-test', '14.0', 'REG-TST2-pub2010.pub'), path.join(box.root, 'WordArt.pub'));
  for (const kind of ['pdf', 'png', 'pptx', 'docx']) {
    const run = await box.run([`--convert=${kind}`, 'WordArt.pub']);
    assert.equal(run.code, 0, run.stdout + run.stderr);
  }
  const pdfPage = decodePpm(execFileSync('pdftoppm', ['-r', String(DPI), '-f', '2', '-l', '2', path.join(box.root, 'WordArt.pdf')], { maxBuffer: 1 << 28 }));
  const pngPage = decodePng(fs.readFileSync(path.join(box.root, 'WordArt-02.png')));
  for (const [name, image] of [['PDF', pdfPage], ['PNG', pngPage]]) {
    const share = inkHeight(image);
    assert.ok(share > 0.25, `${name}: the words take ${share.toFixed(2)} of the box's height`);
  }
  // The Office packages hold the picture as the converter cut it.
  for (const [kind, media] of [['pptx', 'ppt/media'], ['docx', 'word/media']]) {
    const listing = execFileSync('unzip', ['-Z1', path.join(box.root, `WordArt.${kind}`)], { encoding: 'utf8' }).split('\n');
    const svgs = listing.filter((n) => n.startsWith(media) && n.endsWith('.svg'))
      .map((n) => execFileSync('unzip', ['-p', path.join(box.root, `WordArt.${kind}`), n], { encoding: 'utf8', maxBuffer: 1 << 26 }));
    assert.ok(svgs.some((svg) => svg.includes('viewBox="0.000 4418.030 10000.000 2309.570"')), kind);
  }
});
