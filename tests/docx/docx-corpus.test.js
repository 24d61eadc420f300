'use strict';
// Every corpus document that opens is exported to Word from its laid-out pages; the file must be
// a complete package whose every part passes the Office schemas and Word's rules, holding every
// word of the text export, that LibreOffice Writer (drawing each font in the stand-in the file
// declares, as Word does) turns into a PDF of one page per document page, showing every word
// that Ombrel's own PDF shows.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openHarness, pub2json, CORPUS, PUB2JSON } = require('../lib/page-harness');
const { runDir } = require('../lib/browser');
const H = require('./docx-helpers');
const { officeChecks, packageText, missingWords } = require('../lib/office-package');
const { standInFonts } = require('../lib/stand-in-fonts');

function corpusFiles(dir = CORPUS) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return corpusFiles(full);
    return /\.pub$/i.test(e.name) ? [full] : [];
  }).sort();
}

function streamOf(file) {
  if (!fs.existsSync(PUB2JSON)) throw new Error(`${PUB2JSON} is missing: build the converter first (make)`);
  try { return pub2json(file); } catch { return null; }
}

// Per page, the text export's text and Ombrel's own PDF (text a frame hides is in the first, not
// in the second).
async function ombrelTexts(page) {
  return page.evaluate(async () => {
    const svgs = window.harness.svgs;
    const pages = window.harness.doc.text();
    const pdf = new Uint8Array(await (await PubExport.toPdf(svgs, { title: 'x' })).arrayBuffer());
    let bin = '';
    for (let i = 0; i < pdf.length; i += 0x8000) bin += String.fromCharCode(...pdf.subarray(i, i + 0x8000));
    return { pages, pdf: btoa(bin) };
  });
}

let h;
test.before(async () => { h = await openHarness({}); });
test.after(async () => {
  if (h) await h.close();
  H.removeSofficeProfile();
});

test('every corpus document exports a .docx that LibreOffice Writer opens with its pages and text', async (t) => {
  // This run's own folder (runs in other checkouts share the artifact folder), kept when the test fails.
  const dir = runDir('docx-corpus');
  const exported = [];
  for (const file of corpusFiles()) {
    const name = path.basename(file).replace(/\.pub$/i, '');
    const stream = streamOf(file);
    if (stream === null) { t.diagnostic(`${name}: does not open, skipped`); continue; }
    const page = await h.newPage();
    const sizes = await h.render(page, stream);
    if (!sizes.length) { await page.close(); continue; }
    const buf = await H.exportDocx(page, name);
    const own = await ombrelTexts(page);
    assert.deepEqual(page.harnessErrors, [], name);
    await page.close();

    const pkg = await H.unpack(buf);
    assert.equal(buf.mimeType, 'application/vnd.openxmlformats-officedocument.wordprocessingml.document');
    assert.deepEqual(await H.malformedParts(pkg), [], name);
    assert.deepEqual(H.packageFaults(pkg), [], name);
    const documentXml = pkg.text('word/document.xml');
    assert.deepEqual(H.sections(documentXml).map((s) => [Math.round(s.w), Math.round(s.h)]),
      sizes.map((s) => [Math.round(s.width), Math.round(s.height)]), `${name}: one section per page, of its size`);
    assert.match(pkg.text('docProps/core.xml'), new RegExp(`<dc:title>${name}</dc:title>`));
    for (const m of pkg.names.filter((n) => n.startsWith('word/media/'))) assert.match(m, /^word\/media\/image\d+\.(png|jpeg|gif|svg)$/);
    assert.deepEqual(missingWords(own.pages.join('\n'), packageText(pkg)).slice(0, 10), [], `${name}: every word of the text export`);
    // Each linked box continues a story whose first box holds the text, in sequence.
    const boxes = H.objectsByPage(documentXml).flat();
    for (const l of boxes.filter((o) => o.kind === 'linked')) {
      assert.ok(boxes.some((o) => o.kind === 'box' && o.id === l.id), `${name}: story ${l.id} has its first box`);
      assert.ok(boxes.some((o) => o.id === l.id && o.seq === l.seq - 1), `${name}: story ${l.id} has box ${l.seq - 1}`);
    }
    const out = path.join(dir, `${name}.docx`);
    fs.writeFileSync(out, buf);
    const ombrelPdf = path.join(dir, `${name}-ombrel.pdf`);
    fs.writeFileSync(ombrelPdf, Buffer.from(own.pdf, 'base64'));
    exported.push({ name, out, pages: sizes.length, text: own.pages, ombrelPdf, pkg });
  }
  assert.ok(exported.length >= 10, `only ${exported.length} documents exported`);
  for (const r of await officeChecks(exported.map((d) => d.out))) {
    assert.deepEqual(r.faults, [], `${path.basename(r.file)}: schema and Word's rules`);
  }

  const pdfs = await H.writerPdfs(exported.map((d) => d.out), dir, standInFonts(exported.map((d) => d.pkg), path.join(dir, 'fonts')));
  for (const [i, doc] of exported.entries()) {
    assert.equal((await H.pdfPageSizes(pdfs[i])).length, doc.pages, `${doc.name}: one Writer page per document page`);
    for (let n = 1; n <= doc.pages; n++) {
      // Blanks aside, since a reader may break a word wider than its box.
      const shown = H.words(await H.pdfText(pdfs[i], n)).join('');
      // A subscript or superscript in a word's middle comes out as a line of its own in reading order.
      const drawn = H.words(await H.pdfText(pdfs[i], n, { raw: true })).join('');
      const ombrel = H.words(await H.pdfText(doc.ombrelPdf, n)).join('');
      const missing = H.words(doc.text[n - 1] || '').filter((w) => !shown.includes(w) && !drawn.includes(w) && ombrel.includes(w));
      assert.deepEqual(missing.slice(0, 10), [], `${doc.name} page ${n}: words Ombrel shows are missing from Writer's page`);
    }
  }
  fs.rmSync(dir, { recursive: true, force: true });
});
