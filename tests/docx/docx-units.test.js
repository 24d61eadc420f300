'use strict';
// Pure parts of the Word writer: text around obstacles, tables rebuilt from their cells, turned
// and scaled boxes, line spacing, run properties and text, shapes Word cannot fill.
const test = require('node:test');
const assert = require('node:assert/strict');
const PubDocx = require('../../web/document/write/docx.js');
const D = require('../../web/document/write/drawingml.js');

const I = PubDocx;
const round = (list) => JSON.parse(JSON.stringify(list, (k, v) => (typeof v === 'number' ? Math.round(v * 1000) / 1000 : v)));

test('a frame is cut around its obstacles into pieces that keep clear of them', () => {
  const W = 300, Hh = 200;
  const cases = [
    ['nothing in the way', [], null],
    ['a picture on the left in the middle', [{ x0: 0, x1: 100, y0: 50, y1: 120 }],
      [{ x: 0, y: 0, w: 300, h: 50 }, { x: 100, y: 50, w: 200, h: 70 }, { x: 0, y: 120, w: 300, h: 80 }]],
    ['one on the right from the top', [{ x0: 200, x1: 300, y0: 0, y1: 60 }],
      [{ x: 0, y: 0, w: 200, h: 60 }, { x: 0, y: 60, w: 300, h: 140 }]],
    ['a frame across the top: the text starts below it', [{ x0: 0, x1: 300, y0: 0, y1: 40 }], [{ x: 0, y: 40, w: 300, h: 160 }]],
    ['obstacles on both sides at once', [{ x0: 0, x1: 80, y0: 20, y1: 100 }, { x0: 250, x1: 300, y0: 60, y1: 100 }],
      [{ x: 0, y: 0, w: 300, h: 20 }, { x: 80, y: 20, w: 220, h: 40 }, { x: 80, y: 60, w: 170, h: 40 }, { x: 0, y: 100, w: 300, h: 100 }]],
    ['a band too low for a line is no piece', [{ x0: 0, x1: 300, y0: 0, y1: 197 }], null],
    ['nor one too narrow', [{ x0: 0, x1: 295, y0: 0, y1: 100 }], [{ x: 0, y: 100, w: 300, h: 100 }]],
    ['the same margins on both sides of an edge make one piece', [{ x0: 0, x1: 50, y0: 0, y1: 100 }, { x0: 0, x1: 50, y0: 100, y1: 200 }],
      [{ x: 50, y: 0, w: 250, h: 200 }]],
  ];
  for (const [what, obstacles, want] of cases) assert.deepEqual(I.piecesOf(W, Hh, obstacles), want, what);
});

test('a piece never cuts a line the page sets across its edge, nor stays too low for one', () => {
  // A picture on the right from y 10 to 60; the page's 40-pt title starts at the top, across
  // its top edge: the page sets the title beside the picture, and so does the first piece.
  const right = [{ x0: 200, x1: 300, y0: 10, y1: 60 }];
  assert.deepEqual(round(I.piecesOf(300, 200, right, [{ y0: 0, y1: 40 }, { y0: 62, y1: 74 }])),
    [{ x: 0, y: 0, w: 200, h: 60 }, { x: 0, y: 60, w: 300, h: 140 }]);
  // A line of the narrow band that goes on below the picture's foot: the narrow piece holds it
  // (and the empty band above it, too low for the line, holds nothing).
  assert.deepEqual(round(I.piecesOf(300, 200, right, [{ y0: 50, y1: 70 }])),
    [{ x: 0, y: 10, w: 200, h: 62 }, { x: 0, y: 72, w: 300, h: 128 }]);
  // A line under another, across the picture's top: its band starts a little into it, room for
  // the line above (whose box reaches below its glyphs).
  assert.deepEqual(round(I.piecesOf(300, 200, [{ x0: 200, x1: 300, y0: 13, y1: 60 }], [{ y0: 0, y1: 10 }, { y0: 10, y1: 20 }])),
    [{ x: 0, y: 0, w: 300, h: 11.5 }, { x: 0, y: 11.5, w: 200, h: 48.5 }, { x: 0, y: 60, w: 300, h: 140 }]);
  // Glyphs that reach a point past their line's foot are no line across the edge.
  assert.deepEqual(round(I.piecesOf(300, 200, right, [{ y0: 0, y1: 11 }])),
    [{ x: 0, y: 0, w: 300, h: 10 }, { x: 0, y: 10, w: 200, h: 50 }, { x: 0, y: 60, w: 300, h: 140 }]);
  // A band lower than the tallest line, which the page leaves empty, gives its room to the
  // piece above when it is as wide, else holds nothing.
  const gap = [{ x0: 200, x1: 300, y0: 0, y1: 50 }, { x0: 0, x1: 150, y0: 58, y1: 100 }];
  assert.deepEqual(round(I.piecesOf(300, 200, gap, [{ y0: 0, y1: 20 }, { y0: 70, y1: 80 }])),
    [{ x: 0, y: 0, w: 200, h: 58 }, { x: 150, y: 58, w: 150, h: 42 }, { x: 0, y: 100, w: 300, h: 100 }]);
  const narrow = [{ x0: 0, x1: 150, y0: 20, y1: 28 }];
  assert.deepEqual(round(I.piecesOf(300, 200, narrow, [{ y0: 0, y1: 15 }, { y0: 30, y1: 45 }])),
    [{ x: 0, y: 0, w: 300, h: 20 }, { x: 0, y: 28, w: 300, h: 172 }]);
});

test('a table is rebuilt from its cells, empty ones and all', () => {
  const cell = (x, y, w, h) => ({ x, y, w, h, cx: 250, cy: 130, rotate: 0 });
  // Three columns of 100 and two rows of 30 around (250, 130); the last column holds nothing.
  const t = D.tableOf([cell(100, 100, 200, 30), cell(100, 130, 100, 30), cell(200, 130, 100, 30)]);
  assert.deepEqual([t.x, t.y, t.w, t.h], [100, 100, 300, 60]);
  assert.deepEqual(t.cols, [100, 100, 100]);
  assert.deepEqual(t.rows, [30, 30]);
  assert.deepEqual(t.cells.map((c) => [c.c0, c.c1, c.r0, c.r1]), [[0, 2, 0, 1], [0, 1, 1, 2], [1, 2, 1, 2]]);
});

test('a box turned about another point is the same box turned about its centre, moved', () => {
  assert.deepEqual(I.placement(10, 20, 30, 40, 0, 0, 0), { x: 10, y: 20, w: 30, h: 40, rot: 0 });
  // A cell at the left of a table turned half a turn about the table's centre lands on its right.
  assert.deepEqual(round(I.placement(0, 0, 10, 10, 180, 50, 5)), { x: 90, y: 0, w: 10, h: 10, rot: 180 });
  // The frame table counts counter-clockwise, Word clockwise.
  assert.equal(I.placement(0, 0, 10, 10, 30, 5, 5).rot, 330);
});

test('line spacing as the frames draw it', () => {
  const m = (extra) => ({ maxSize: 12, face: 'Arial', empty: false, strut: 10, factor: 1.17, ...extra });
  const cases = [
    ['single spacing of the face', null, 1, m(), ' w:line="244" w:lineRule="auto"'],
    ['150 % of Calibri', { percent: 150 }, 1, m({ face: 'Calibri' }), ' w:line="345" w:lineRule="auto"'],
    ['a fixed spacing', { points: 14 }, 1, m(), ' w:line="280" w:lineRule="exact"'],
    ['shrunk with its frame', { points: 14 }, 0.5, m({ maxSize: 6, strut: 5 }), ' w:line="140" w:lineRule="exact"'],
    ['not so tight that Word cuts the glyphs', { points: 5 }, 1, m({ maxSize: 20 }), ' w:line="340" w:lineRule="exact"'],
    ['small type in a line that starts from a larger strut', null, 1, m({ maxSize: 8 }), ' w:line="234" w:lineRule="exact"'],
    ['an empty paragraph is one line of its strut', null, 1, m({ empty: true, strut: 9 }), ' w:line="211" w:lineRule="exact"'],
    ['in a frame of its own line factor', null, 1, m({ empty: true, strut: 10, factor: 1.5 }), ' w:line="300" w:lineRule="exact"'],
  ];
  for (const [what, lh, zoom, metrics, want] of cases) assert.equal(I.lineSpacing(lh, zoom, metrics), want, what);
});

test('run properties in the order Word reads them', () => {
  const style = {
    fam: 'carlito', size: 12, color: '#336699', weight: 'bold', fontStyle: 'italic', variant: 'small-caps',
    transform: null, letterSpacing: 0.5, shadow: true, outline: true, underline: 'single', underlineStyle: 'wave', strike: 'double',
    position: 'sub', scale: 0.8,
  };
  assert.equal(I.runProps(style, 0.5),
    '<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/><w:b/><w:bCs/><w:i/><w:iCs/>' +
    '<w:smallCaps/><w:dstrike/><w:outline/><w:shadow/><w:color w:val="336699"/><w:spacing w:val="5"/><w:w w:val="80"/>' +
    '<w:sz w:val="12"/><w:szCs w:val="12"/><w:u w:val="wave"/><w:vertAlign w:val="subscript"/><w:lang w:val="fr-FR"/></w:rPr>');
  // Nothing given: the frame's defaults, 10 pt Arial in black.
  assert.equal(I.runProps(null, 1), '<w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="Arial" w:cs="Arial"/>' +
    '<w:color w:val="000000"/><w:sz w:val="20"/><w:szCs w:val="20"/><w:lang w:val="fr-FR"/></w:rPr>');
  assert.match(I.runProps({ weight: '700', transform: 'uppercase', fam: 'nope' }, 1), /Arial.*<w:b\/><w:bCs\/><w:caps\/>/);
  // Every underline kind of the stream.
  const lines = [
    [{ underline: 'double' }, 'double'], [{ underline: 'single', underlineWidth: 'bold' }, 'thick'],
    [{ underline: 'single', underlineStyle: 'dotted', underlineWidth: 'bold' }, 'dottedHeavy'],
    [{ underline: 'single', underlineStyle: 'long-dash' }, 'dashLong'], [{ underline: 'single', underlineStyle: 'dot-dot-dash' }, 'dotDotDash'],
    [{ underline: 'double', underlineStyle: 'wave' }, 'wavyDouble'], [{ underline: 'single', underlineMode: 'skip-white-space' }, 'words'],
  ];
  for (const [st, u] of lines) assert.match(I.runProps(st, 1), new RegExp(`<w:u w:val="${u}"/>`), JSON.stringify(st));
  // A size shrunk with its frame, rounded up to Word's half points, is narrowed back to its width.
  assert.match(I.runProps({ size: 11 }, 0.72), /<w:w w:val="99"\/><w:sz w:val="16"\/>/);
  assert.match(I.runProps({ size: 11, scale: 1.5 }, 0.72), /<w:w w:val="148"\/><w:sz w:val="16"\/>/);
  assert.match(I.runProps({ size: 10.2 }, 1), /<w:color w:val="000000"\/><w:sz w:val="20"\/>/, 'rounded down: as it is');
  assert.match(I.runProps({ size: 10.5 }, 1), /<w:color w:val="000000"\/><w:sz w:val="21"\/>/);
  // The span's own font, declared with its stand-in; its language, by script.
  const ctx = { lang: 'en-US', fonts: new Map() };
  assert.match(I.runProps({ fam: 'narrow', fontName: 'Rockwell Condensed', lang: 'es-ES' }, 1, ctx),
    /<w:rFonts w:ascii="Rockwell Condensed" w:hAnsi="Rockwell Condensed" w:eastAsia="Rockwell Condensed" w:cs="Rockwell Condensed"\/>.*<w:lang w:val="es-ES"\/>/);
  assert.deepEqual([...ctx.fonts.values()].map((f) => [f.name, f.standIn, f.family]), [['Rockwell Condensed', 'Arial Narrow', 'swiss']]);
  assert.match(I.runProps({}, 1, ctx), /<w:lang w:val="en-US"\/>/, 'the document\'s language');
  assert.match(I.runProps({ lang: 'th-TH' }, 1), /<w:lang w:val="th-TH" w:bidi="th-TH"\/>/);
  assert.match(I.runProps({ lang: 'ja-JP' }, 1), /<w:lang w:val="ja-JP" w:eastAsia="ja-JP"\/>/);
});

test('text: tabs and line feeds as Word elements, transforms Word lacks applied, bad characters gone', () => {
  assert.equal(I.textXml('a\tb\nc & <d>\u0001'), '<w:t xml:space="preserve">a</w:t><w:tab/><w:t xml:space="preserve">b</w:t>' +
    '<w:br/><w:t xml:space="preserve">c &amp; &lt;d&gt;</w:t>');
  assert.equal(I.shownText('Élan DU Nord', { transform: 'lowercase' }), 'élan du nord');
  assert.equal(I.shownText('le « petit » chemin-vert', { transform: 'capitalize' }), 'Le « Petit » Chemin-Vert');
  assert.equal(I.shownText('reste', { transform: 'uppercase' }), 'reste', 'capitals are Word’s own');
});

test('a page larger than Word allows is drawn smaller: lengths scaled, arc angles and flags kept', () => {
  const rec = {
    kind: 'path', segments: [['M', 10, 20], ['A', 4, 6, 30, 1, 0, 40, 50], ['Z']],
    paint: { fill: { type: 'pattern', tiled: true, tileWidth: 36, tileHeight: 18 }, stroke: { width: 2, dash: [6, 4] }, shadow: { dx: 3, dy: 4 } },
  };
  const half = I.scaleShape(rec, 0.5);
  assert.deepEqual(half.segments, [['M', 5, 10], ['A', 2, 3, 30, 1, 0, 20, 25], ['Z']]);
  assert.deepEqual([half.paint.fill.tileWidth, half.paint.stroke.width, half.paint.stroke.dash, half.paint.shadow.dx],
    [18, 1, [3, 2], 1.5]);
  assert.deepEqual(I.scaleShape({ kind: 'ellipse', cx: 10, cy: 20, rx: 4, ry: 2, rotate: 30 }, 0.5),
    { kind: 'ellipse', cx: 5, cy: 10, rx: 2, ry: 1, rotate: 30, paint: {} });
  assert.equal(I.scaleShape(rec, 1), rec);
});

test('a path of outlines that turn the same way over each other needs the page’s winding fill', () => {
  const square = (x, y, s, reverse) => {
    const pts = [[x, y], [x + s, y], [x + s, y + s], [x, y + s]];
    if (reverse) pts.reverse();
    return [['M', ...pts[0]], ...pts.slice(1).map((p) => ['L', ...p]), ['Z']];
  };
  const solid = (rule) => ({ type: 'solid', color: '#000', opacity: 1, rule });
  const cases = [
    ['two squares the same way, overlapping', [...square(0, 0, 10), ...square(5, 5, 10)], solid('nonzero'), true],
    ['a frame: the inner outline turns back', [...square(0, 0, 10), ...square(2, 2, 6, true)], solid('nonzero'), false],
    ['the same way but apart', [...square(0, 0, 10), ...square(20, 0, 10)], solid('nonzero'), false],
    ['filled even-odd anyway', [...square(0, 0, 10), ...square(5, 5, 10)], solid('evenodd'), false],
    ['not filled', [...square(0, 0, 10), ...square(5, 5, 10)], { type: 'none' }, false],
    ['lines without area', [['M', 0, 0], ['L', 10, 0], ['Z'], ['M', 0, 5], ['L', 10, 5], ['Z']], solid('nonzero'), false],
  ];
  for (const [what, segs, fill, want] of cases) assert.equal(I.needsWinding(segs, fill), want, what);
});
