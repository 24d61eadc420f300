'use strict';
// Every corpus document that opens is exported to PowerPoint from its live pages; the file must
// be a complete package whose every part passes the Office schemas, holding every word of the
// text export, that LibreOffice Impress (drawing each font in the stand-in the file declares)
// opens, one PDF page per slide, with the text of every text box.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openHarness, pub2json, CORPUS, PUB2JSON } = require('../lib/page-harness');
const { runDir } = require('../lib/browser');
const H = require('./pptx-helpers');
const { officeChecks, packageText, missingWords } = require('../lib/office-package');
const { standInFonts } = require('../lib/stand-in-fonts');

function corpusFiles(dir = CORPUS) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return corpusFiles(full);
    return /\.pub$/i.test(e.name) ? [full] : [];
  }).sort();
}

// The converter's stream, or null when the converter refuses the document (it does not open).
// OMBREL_TEST_STREAMS may name a folder of ready-made <file name>.json streams.
function streamOf(file) {
  const ready = process.env.OMBREL_TEST_STREAMS;
  if (ready) {
    const json = path.join(ready, `${path.basename(file)}.json`);
    return fs.existsSync(json) ? fs.readFileSync(json, 'utf8') : null;
  }
  if (!fs.existsSync(PUB2JSON)) throw new Error(`${PUB2JSON} is missing: build the converter first (make)`);
  try { return pub2json(file); } catch { return null; }
}

const words = (text) => text.normalize('NFKC').toLocaleLowerCase('fr').split(/\s+/).filter(Boolean);

let h;
test.before(async () => { h = await openHarness(); });
test.after(async () => {
  if (h) await h.close();
  H.removeSofficeProfile();
});

test('every corpus document exports a PPTX that LibreOffice Impress opens with its text', async (t) => {
  // This run's own folder (runs in other checkouts share the artifact folder), kept when the test fails.
  const dir = runDir('pptx-corpus');
  const exported = [];
  for (const file of corpusFiles()) {
    const name = path.basename(file).replace(/\.pub$/i, '');
    const stream = streamOf(file);
    if (stream === null) { t.diagnostic(`${name}: does not open, skipped`); continue; }
    const page = await h.newPage();
    const pages = await h.render(page, stream);
    if (!pages.length) { await page.close(); continue; }
    const buf = await H.exportPptx(page, name);
    const text = await page.evaluate(() => window.harness.doc.text());
    assert.deepEqual(page.harnessErrors, [], name);
    await page.close();
    const pkg = await H.unpack(buf);
    assert.deepEqual(await H.malformedParts(pkg), [], name);
    assert.deepEqual(H.packageFaults(pkg), [], name);
    const slides = pkg.names.filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n));
    assert.equal(slides.length, pages.length, name);
    const media = pkg.names.filter((n) => n.startsWith('ppt/media/'));
    for (const m of media) assert.match(m, /^ppt\/media\/image\d+\.(png|jpeg|gif|svg)$/, name);
    if (name === 'REG-TST2-pub2010') {
      // Its WMF pictures come as drawings: each one's SVG beside a bitmap of its box on the slide
      // (none of the 1000 by 1000 pixels a drawing has without a size).
      const sizes = await Promise.all(media.filter((m) => m.endsWith('.png')).map(async (m) => {
        const png = await pkg.bytes(m);
        return `${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`;
      }));
      assert.ok(!sizes.includes('1000x1000'), sizes.join(' '));
      assert.ok(media.filter((m) => m.endsWith('.svg')).length >= 4, media.join(' '));
    }
    assert.deepEqual(missingWords(text.join('\n'), packageText(pkg)).slice(0, 10), [], `${name}: every word of the text export`);
    const out = path.join(dir, `${name}.pptx`);
    fs.writeFileSync(out, buf);
    exported.push({ name, out, pkg, texts: slides.map((_, i) => H.slideText(pkg.text(`ppt/slides/slide${i + 1}.xml`))) });
  }
  assert.ok(exported.length >= 10, `only ${exported.length} documents exported`);
  for (const r of await officeChecks(exported.map((d) => d.out))) {
    assert.deepEqual(r.faults, [], `${path.basename(r.file)}: schema and PowerPoint's rules`);
  }

  const env = standInFonts(exported.map((d) => d.pkg), path.join(dir, 'fonts'));
  for (const doc of exported) {
    const pdf = await H.sofficePdf(doc.out, dir, env);
    assert.equal(await H.pdfPages(pdf), doc.texts.length, `${doc.name}: one page per slide`);
    for (let i = 0; i < doc.texts.length; i++) {
      // Blanks aside, since LibreOffice may break a word that is wider than its box.
      const shown = words(execFileSync('pdftotext', ['-f', String(i + 1), '-l', String(i + 1), pdf, '-'],
        { encoding: 'utf8', maxBuffer: 1 << 26 })).join('');
      const missing = words(doc.texts[i]).filter((w) => !shown.includes(w));
      assert.deepEqual(missing.slice(0, 10), [], `${doc.name} slide ${i + 1}: text missing from LibreOffice's PDF`);
    }
  }
  fs.rmSync(dir, { recursive: true, force: true });
});
