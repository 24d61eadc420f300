// The document writer over laid-out pages: shape layers, measured runs (plain, shaped,
// turned, outlined, shadowed, underlined), tags, PDF/A, and its failures said in French.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { writePdf, PdfExportError } from '../../web/document/write/pdf/pages.js';
import { harfbuzzSubsetter } from '../../web/document/write/pdf/cid-font.js';
import { subsetExports, shape } from './harfbuzz.js';
import { withPdf, qpdfCheck, pdftotext, pdfinfo, pdffonts, qdf, render } from './pdf-tools.js';

const FONTS = new URL('../../build/web/document/fonts/', import.meta.url);
const font = async (id) => new Uint8Array(readFileSync(new URL(id + '.ttf', FONTS)));
const options = { font, shape, subsetter: harfbuzzSubsetter(subsetExports()), title: 'Essai', lang: 'fr-FR' };
const black = { r: 0, g: 0, b: 0, a: 1 };

const run = (text, x, y, extra = {}) => ({ text, x, y, w: 0, size: 12, fam: 'sans', style: 'R', color: black, ...extra });

function samplePages() {
  return [{
    w: 300, h: 200,
    layers: [
      { type: 'shapes', svg: '<svg width="300" height="200" viewBox="0 0 300 200"><rect x="10" y="10" width="280" height="30" fill="#ddeeff"/><line x1="10" y1="150" x2="290" y2="150" stroke="#000" stroke-width="1" vector-effect="non-scaling-stroke"/></svg>' },
      { type: 'text', index: 0 },
    ],
    text: [[
      run('Bonjour', 20, 30, { style: 'B' }),
      run('l’été', 80, 30, { color: { r: 200, g: 0, b: 0, a: 0.5 }, shadows: [{ dx: 1, dy: 1, color: { r: 120, g: 120, b: 120, a: 1 } }] }),
      run('\ue700', 130, 30),
      run('ผู้ใหญ่', 20, 70, { fam: 'thai', size: 18, shaped: true, para: 1, lang: 'th' }),
      run('•', 20, 90, { para: 2 }), run('Un', 30, 90, { para: 2 }),
      run('•', 20, 105, { para: 3 }), run('Deux', 30, 105, { para: 3 }),
      run('Tourné', 150, 100, { rot: { a: 90, cx: 170, cy: 100 }, outline: true, para: 4 }),
      { line: 'under', x: 20, y: 30, w: 50, size: 12, style: 'solid', color: black },
    ]],
  }, { w: 200, h: 100, layers: [{ type: 'text', index: 0 }], text: [[run('Deuxième', 10, 40, { fam: 'serif', style: 'I' })]] }];
}

test('laid-out pages become a tagged PDF: paragraphs, headings and lists in order, shadows and shapes as artifacts', async () => {
  withPdf(await writePdf(samplePages(), options), (file, dir) => {
    qpdfCheck(file);
    assert.match(pdfinfo(file), /Pages:\s+2/);
    const text = pdftotext(file);
    for (const word of ['Bonjour', 'l’été', 'ผู้ใหญ่', 'Deuxième']) assert.ok(text.includes(word), word + ' in ' + text);
    assert.match(pdfinfo(file), /Tagged:\s+yes/);
    const tree = pdfinfo(file, '-struct-text');
    assert.match(tree, /Sect\n {4}P \(block\)\n {6}"Bonjour"\n {6}"l’été"\n {4}H2 \(block\)\n {6}"ผู้ใหญ่"\n {4}L \(block\)\n {6}LI[\s\S]*"•Un"[\s\S]*LI[\s\S]*"•Deux"[\s\S]*Sect\n {4}P \(block\)\n {6}"Deuxième"/, tree);
    assert.match(qdf(file), /\/Lang \(th\)/);
    assert.equal(pdffonts(file).split('\n').filter((l) => /CID TrueType/.test(l)).length, 4);
    const objects = qdf(file);
    assert.match(objects, /^0 w$/m);
    assert.match(objects, /^1 Tr$/m);
    const img = render(file, dir, 72);
    assert.ok([149, 150, 151].some((y) => img.pixel(40, y)[0] < 100), 'the hairline at the foot of the page');
  });
});

test('an archive file from the same pages is PDF/A-2a when tagged, 2b when not', async () => {
  const icc = new Uint8Array(readFileSync('/usr/share/color/icc/sRGB.icc'));
  for (const [tagged, level] of [[true, 'A'], [false, 'B']]) {
    withPdf(await writePdf(samplePages(), { ...options, tagged, archive: { icc } }), (file) => {
      qpdfCheck(file);
      assert.match(qdf(file), new RegExp('<pdfaid:conformance>' + level + '<'));
    });
  }
});

test('a failure says in French which page failed and why, never the program\'s English', async () => {
  const pages = samplePages();
  pages[1].text[0][0].fam = 'absent';
  const err = await writePdf(pages, options).then(() => null, (e) => e);
  assert.ok(err instanceof PdfExportError);
  assert.equal(err.message, 'l’export PDF a échoué sur la page 2 : la police « absent-I » n’a pas pu être chargée');
  const broken = samplePages();
  broken[0].text[0][0].text = null;
  const internal = await writePdf(broken, options).then(() => null, (e) => e);
  assert.equal(internal.message, 'l’export PDF a échoué sur la page 1 : erreur interne de l’export');
});

test('a link to a page of the document goes to that page; one past the last page, or to a script, has no link', async () => {
  const linked = (href, x) => `<a xlink:href="${href}"><rect x="${x}" y="10" width="40" height="20" fill="#000"/></a>`;
  const pages = samplePages();
  pages[0].layers[0] = { type: 'shapes', svg: '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="300" height="200" viewBox="0 0 300 200">'
    + linked('#page=2', 10) + linked('#page=9', 60) + linked('https://ombrel.fr/', 110)
    + linked('C:\\Mes documents\\Tarifs.xlsx', 160) + linked('javascript:alert(1)', 210) + '</svg>' };
  withPdf(await writePdf(pages, options), (file) => {
    qpdfCheck(file);
    const objects = qdf(file);
    const kids = /\/Kids \[\s*(\d+) 0 R\s+(\d+) 0 R\s*\]/.exec(objects);
    assert.ok(kids, 'two pages');
    const actions = [...objects.matchAll(/\/S \/(GoTo|URI)/g)].map((m) => m[1]).sort();
    // A Windows path becomes a file: URI; a script gets no link.
    assert.deepEqual(actions, ['GoTo', 'URI', 'URI']);
    assert.match(objects, /\/URI \(file:\/\/\/C:\/Mes%20documents\/Tarifs\.xlsx\)/);
    assert.doesNotMatch(objects, /javascript/);
    assert.match(objects, new RegExp('/D \\[\\s*' + kids[2] + ' 0 R\\s+/Fit\\s*\\]'));
    assert.doesNotMatch(objects, /#page=/);
  });
});

test('linked words of a text frame are Link annotations over their lines, tagged Link with their text', async () => {
  const words = [
    run('voir', 20, 30, { w: 20 }),
    run('le', 45, 30, { w: 10, link: 'https://ombrel.fr/a b' }), run('site', 58, 30, { w: 18, link: 'https://ombrel.fr/a b' }),
    // The same link carried onto the next line: one annotation per line, one Link element.
    run('ici', 20, 50, { w: 14, link: 'https://ombrel.fr/a b' }),
    run('suite', 40, 50, { w: 24, link: '#page=2', para: 1 }),
    run('rien', 70, 50, { w: 18, link: 'javascript:alert(1)', para: 1 }),
    run('tourné', 150, 100, { w: 30, link: '#page=2', rot: { a: 90, cx: 165, cy: 100 }, para: 2 }),
  ];
  const pages = [{ w: 300, h: 200, layers: [{ type: 'text', index: 0 }], text: [words] },
    { w: 200, h: 100, layers: [{ type: 'text', index: 0 }], text: [[run('Deux', 10, 40, { w: 20 })]] }];
  withPdf(await writePdf(pages, options), (file) => {
    qpdfCheck(file);
    const objects = qdf(file);
    const annots = [...objects.matchAll(/\/Rect \[\s*([-\d.\s]+)\]/g)].map((m) => m[1].trim().split(/\s+/).map(Number));
    assert.equal(annots.length, 4, 'two lines of the site, the page link twice; the script none');
    assert.deepEqual([...objects.matchAll(/\/S \/(GoTo|URI)/g)].map((m) => m[1]).sort(), ['GoTo', 'GoTo', 'URI', 'URI']);
    assert.match(objects, /\/URI \(https:\/\/ombrel\.fr\/a%20b\)/);
    assert.doesNotMatch(objects, /javascript/);
    // PDF space: the first line's box spans "le site" about its baseline 170 points up.
    const first = annots.find((r) => r[0] < 50 && r[1] > 160);
    assert.ok(first && Math.abs(first[0] - 45) < 0.01 && Math.abs(first[2] - 76) < 0.01 && first[1] < 170 && first[3] > 170, JSON.stringify(annots));
    // Turned a quarter about its centre: taller than wide.
    const turned = annots.find((r) => r[0] > 100);
    assert.ok(turned && turned[3] - turned[1] > turned[2] - turned[0], JSON.stringify(turned));
    const tree = pdfinfo(file, '-struct-text');
    // The words in the Link element, its two annotations with them.
    assert.match(tree, /P \(block\)\n {6}"voir"\n {6}Link \(inline\)\n {8}"lesiteici"\n {8}Object \d+ 0\n {8}Object \d+ 0\n/, tree);
    assert.match(tree, /Link \(inline\)\n {8}"suite"\n {8}Object \d+ 0\n {6}"rien"/, tree);
  });
});
