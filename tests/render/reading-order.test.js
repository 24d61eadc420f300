'use strict';
// A document's text in reading order (text export, copy-all, search): stories in columns, a
// linked story once and whole, tables row by row; and the frame table the writers read.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openHarness } = require('../lib/page-harness');

let h;
let page;
test.before(async () => {
  h = await openHarness();
  page = await h.newPage();
});
test.after(async () => { if (h) await h.close(); });

const box = (x, y, w, h2) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt`, 'svg:width': `${w}pt`, 'svg:height': `${h2}pt` });
const frame = (props, ...ops) => [['startTextObject', props], ...ops, ['endTextObject']];
const para = (text) => [['openParagraph', {}], ['openSpan', { 'fo:font-size': '10pt' }], ['text', text], ['closeSpan'], ['closeParagraph']];
const words = (n) => Array.from({ length: n }, (_, i) => `mot${i + 1}`).join(' ');
const cell = (column, text) => [['openTableCell', { 'librevenge:column': String(column) }], ...para(text), ['closeTableCell']];

test('text comes masthead first, then columns, a linked story once, a table row by row', async () => {
  const story = [...para(words(120)), ...para('Fin de l’article.')];
  await h.render(page, [
    ['startPage', { 'svg:width': '8.5in', 'svg:height': '11in' }],
    // Drawn in an order no one reads: right column, masthead, left column, then a table.
    ...frame({ ...box(310, 200, 250, 100), 'ombrel:story': '4' }, ...story),
    ...frame(box(50, 20, 510, 60), ...para('Le Journal de l’école')),
    ...frame({ ...box(50, 200, 250, 100), 'ombrel:story': '4' }, ...story),
    ['startTableObject', { ...box(50, 500, 300, 40), 'librevenge:table-columns': [{ 'style:column-width': '150pt' }, { 'style:column-width': '150pt' }] }],
    ['openTableRow', { 'librevenge:row-height': '20pt' }], ...cell(0, 'Lundi'), ...cell(1, 'Mardi'), ['closeTableRow'],
    ['openTableRow', { 'librevenge:row-height': '20pt' }], ...cell(0, 'piscine'), ...cell(1, 'musique'), ['closeTableRow'],
    ['endTableObject'],
    ['endPage'],
  ]);
  const got = await page.evaluate(async () => ({
    texts: window.harness.doc.text(),
    file: await (await window.harness.doc.export('txt', { base: 'journal' }))[0].blob.text(),
  }));
  assert.deepEqual(got.texts, [`Le Journal de l’école\n\n${words(120)}\nFin de l’article.\n\nLundi\tMardi\npiscine\tmusique`]);
  assert.equal(got.file, got.texts[0]);
});

test('the frame table holds each frame and shape as data, with the live frame and its shrink', async () => {
  await h.render(page, [
    ['startPage', {}],
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#ff0000', 'draw:stroke': 'solid', 'svg:stroke-width': '2pt' }],
    ['drawPath', { 'svg:d': [{ 'librevenge:path-action': 'M', 'svg:x': '1in', 'svg:y': '0in' },
      { 'librevenge:path-action': 'L', 'svg:x': '2in', 'svg:y': '0.5in' }, { 'librevenge:path-action': 'Z' }] }],
    ...frame({ ...box(10, 100, 60, 20), 'librevenge:rotate': '90', 'fo:column-count': '2', 'draw:textarea-vertical-align': 'bottom' },
      ['openParagraph', { 'fo:text-align': 'center', 'fo:margin-top': '6pt' }],
      ['openSpan', { 'style:font-name': 'Georgia Bold', 'fo:font-size': '24pt', 'fo:color': '#123456' }],
      ['text', 'Beaucoup de texte'], ['closeSpan'], ['closeParagraph']),
    ...frame(box(100, 300, 150, 28), ['openSpan', { 'fo:font-size': '12pt' }],
      ['text', 'Un texte un peu trop long pour une ligne'], ['closeSpan']),
    ['endPage'],
  ]);
  const table = await page.evaluate(() => {
    const [shape, text, small] = window.harness.doc.pages[0].frames;
    const { element, paragraphs, pieces, textTop, floats, lines, ...rest } = text;
    return {
      shape, text: rest, para: paragraphs[0].style, run: paragraphs[0].runs[0], laid: { pieces: pieces.map((p) => [p.from, p.to]), floats, lines },
      live: element === document.querySelector('#pages .pub-tf'), zoom: small.zoom, narrow: small.narrow,
    };
  });
  assert.deepEqual(table.shape, {
    kind: 'path', segments: [['M', 72, 0], ['L', 144, 36], ['Z']],
    paint: { fill: { type: 'solid', color: '#ff0000', opacity: 1, rule: null },
      stroke: { color: '#000000', width: 2, hairline: false, opacity: 1, cap: null, join: null, dash: null }, shadow: null },
  });
  assert.match(table.text.id, /^d\d+-f1$/);
  assert.deepEqual({ ...table.text, id: 'f1' }, {
    // The stream's 90 turns it clockwise on the page: -90 counter-clockwise.
    kind: 'text', id: 'f1', x: 10, y: 100, w: 60, h: 20, rotate: -90, cx: 40, cy: 110, pad: [3.6, 3.6, 3.6, 3.6],
    columns: 2, gap: 9, valign: 'bottom', chain: null, story: null, storyOrder: null, cell: null, zoom: 1,
    narrow: 1, fromTop: false, continues: false,
  });
  // What the layout made of its text: its one paragraph whole; a turned frame measures no lines.
  assert.deepEqual(table.laid, { pieces: [[0, 17]], floats: [], lines: [] });
  assert.equal(table.para.align, 'center');
  assert.equal(table.para.marginTop, 6);
  assert.deepEqual([table.run.text, table.run.style.fam, table.run.style.weight, table.run.style.size, table.run.style.color],
    ['Beaucoup de texte', 'gelasio', 'bold', 24, '#123456']);
  assert.ok(table.live, 'the record names its live frame');
  assert.ok(table.zoom * table.narrow < 1, `the overflowing frame was narrowed or shrunk: ${table.narrow}, ${table.zoom}`);
});
