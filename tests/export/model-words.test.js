'use strict';
// The measuring step reads each word's face, colour, language and link from the page model's
// records, the browser giving only where the words stand; the PDF writes a text frame's links
// as link annotations (read back by qpdf and poppler).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openHarness } = require('../lib/page-harness.js');
const { tempDir, tool, pdfFonts, qpdfCheck, pdfContent } = require('./export-page.js');

let h, dir;
test.before(async () => { h = await openHarness(); dir = tempDir('model-words'); });
test.after(async () => { await h?.close(); });

const box = { 'svg:x': '0.5in', 'svg:y': '0.5in', 'svg:width': '5in', 'svg:height': '2in' };
const para = (...ops) => [['openParagraph', {}], ...ops, ['closeParagraph']];
const span = (props, text) => [['openSpan', props], ['text', text], ['closeSpan']];
const link = (href, ...ops) => [['openLink', { 'xlink:href': href }], ...ops, ['closeLink']];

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

test('a text frame\'s links are link annotations, to a page of the document or outside, tagged Link with their words', async () => {
  const ops = [['startPage', { 'svg:width': '6in', 'svg:height': '3in' }], ['startTextObject', box],
    ...para(...span({}, 'Voir '), ...link('https://ombrel.fr/tarifs 2027', ...span({}, 'les tarifs')), ...span({}, ' ou '),
      ...link('#page=2', ...span({}, 'la suite')), ...span({}, ' sans '), ...link('javascript:alert(1)', ...span({}, 'script'))),
    ['endTextObject'], ['endPage'],
    ['startPage', { 'svg:width': '6in', 'svg:height': '3in' }], ['startTextObject', box], ...para(...span({}, 'Deux')), ['endTextObject'], ['endPage']];
  const { runs, file } = await exported(ops);
  assert.deepEqual(runs.filter((r) => r.link).map((r) => [r.text, r.link]), [
    ['les', 'https://ombrel.fr/tarifs 2027'], ['tarifs', 'https://ombrel.fr/tarifs 2027'],
    ['la', '#page=2'], ['suite', '#page=2'], ['script', 'javascript:alert(1)'],
  ]);
  const objects = pdfContent(file);
  assert.deepEqual([...objects.matchAll(/\/S \/(GoTo|URI)/g)].map((m) => m[1]).sort(), ['GoTo', 'URI']);
  assert.match(objects, /\/URI \(https:\/\/ombrel\.fr\/tarifs%202027\)/);
  assert.doesNotMatch(objects, /javascript/);
  // The annotation covers its words: poppler's boxes of "les tarifs" inside its Rect.
  const rects = [...objects.matchAll(/\/Rect \[\s*([-\d.\s]+)\]/g)].map((m) => m[1].trim().split(/\s+/).map(Number));
  const bbox = tool('pdftotext', ['-bbox', '-f', '1', '-l', '1', file, '-']);
  const word = (w) => { const m = new RegExp(`xMin="([\\d.]+)" yMin="([\\d.]+)" xMax="([\\d.]+)" yMax="([\\d.]+)">${w}<`).exec(bbox); return m.slice(1).map(Number); };
  const [x0, , x1] = word('les'), [, , x2] = word('tarifs');
  assert.ok(rects.some((r) => r[0] <= x0 + 0.5 && r[2] >= x2 - 0.5 && r[2] < x2 + 2 && r[0] > x0 - 2), JSON.stringify({ rects, x0, x1, x2 }));
  const tree = tool('pdfinfo', ['-struct-text', file]);
  assert.match(tree, /Link \(inline\)\n\s+"les tarifs"\n\s+Object \d+ 0\n/, tree);
  assert.match(tree, /Link \(inline\)\n\s+"la suite"\n\s+Object \d+ 0\n/, tree);
});
