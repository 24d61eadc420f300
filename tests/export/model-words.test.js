'use strict';
// The measuring step reads each word's face, colour, language and link from the page model's
// records, the browser giving only where the words stand (read back by qpdf and poppler).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openHarness } = require('../lib/page-harness.js');
const { tempDir, pdfFonts, qpdfCheck, pdfContent } = require('./export-page.js');

let h, dir;
test.before(async () => { h = await openHarness(); dir = tempDir('model-words'); });
test.after(async () => { await h?.close(); });

const box = { 'svg:x': '0.5in', 'svg:y': '0.5in', 'svg:width': '5in', 'svg:height': '2in' };
const para = (...ops) => [['openParagraph', {}], ...ops, ['closeParagraph']];
const span = (props, text) => [['openSpan', props], ['text', text], ['closeSpan']];

async function exported(ops, inPage) {
  const page = await h.open(ops);
  const got = await page.evaluate(async (src) => {
    if (src) new Function('return ' + src)()(window.harness.svgs, window.harness.doc.pages);
    const svg = window.harness.svgs[0], model = window.harness.doc.pages[0];
    await PubExport.ensureFonts(svg, model);
    const runs = PubExport.flattenPage(svg, model).text.flat();
    const [pdf] = await window.harness.doc.export('pdf', { base: 'x' });
    const bytes = new Uint8Array(await pdf.blob.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { runs, pdf: btoa(s) };
  }, inPage ? inPage.toString() : null);
  assert.deepEqual(page.harnessErrors, []);
  await page.close();
  const file = path.join(dir, 'out-' + fs.readdirSync(dir).length + '.pdf');
  fs.writeFileSync(file, Buffer.from(got.pdf, 'base64'));
  assert.ok(qpdfCheck(file).ok);
  return { runs: got.runs, file };
}

test('a word is written in its span record\'s face and colour, whatever its live style says', async () => {
  const ops = [['startPage', { 'svg:width': '6in', 'svg:height': '3in' }], ['startTextObject', box],
    ...para(...span({ 'style:font-name': 'Courier New', 'fo:font-weight': 'bold', 'fo:color': '#00a000', 'fo:font-size': '14pt' }, 'Modèle'),
      ['space'], ...span({ 'fo:font-style': 'italic', 'style:text-outline': 'true', 'fo:color': '#0000ff' }, 'contour')),
    ['endTextObject'], ['endPage']];
  // The live page says otherwise (a style sheet of the window, an extension): the records stand.
  const { runs, file } = await exported(ops, (svgs) => {
    for (const el of svgs[0].querySelectorAll('[data-s]')) {
      el.style.fontFamily = "'om-serif'";
      el.style.fontStyle = 'normal';
      el.style.color = 'rgb(255, 0, 0)';
    }
  });
  const words = Object.fromEntries(runs.filter((r) => !r.line).map((r) => [r.text, r]));
  assert.deepEqual([words.Modèle.fam, words.Modèle.style, words.Modèle.color], ['mono', 'B', { r: 0, g: 160, b: 0, a: 1 }]);
  assert.deepEqual([words.contour.fam, words.contour.style, words.contour.outline, words.contour.color], ['sans', 'I', true, { r: 0, g: 0, b: 255, a: 1 }]);
  // The window's own language is not the text's.
  assert.deepEqual(runs.map((r) => r.lang).filter(Boolean), []);
  assert.deepEqual(pdfFonts(file).map((f) => f.name.replace(/^[A-Z]{6}\+/, '')).sort(), ['om-mono-B', 'om-sans-I']);
  assert.doesNotMatch(pdfContent(file), /^1 0 0 rg$/m, 'nothing in the live red');
});
