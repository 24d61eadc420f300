'use strict';
// Pure parts of the DrawingML shared by the Office writers: path segments, arcs, units,
// colours, geometry and paint from the frame table's records.
const test = require('node:test');
const assert = require('node:assert/strict');
const D = require('../../web/document/write/drawingml.js');

const round = (segs) => segs.map((s) => s.map((v) => (typeof v === 'number' ? Math.round(v * 1000) / 1000 + 0 : v)));

test('path segments as drawn become lines, cubics and quadratics, mirrors resolved', () => {
  const cases = [
    [[['M', 1, 2], ['L', 3, 4], ['Z']], [['M', 1, 2], ['L', 3, 4], ['Z']]],
    [[['M', 1, 1], ['H', 5], ['V', 7]], [['M', 1, 1], ['L', 5, 1], ['L', 5, 7]]],
    [[['M', 0, 0], ['C', 1, 1, 2, 2, 3, 3], ['C', 4, 4, 5, 5, 6, 6]], [['M', 0, 0], ['C', 1, 1, 2, 2, 3, 3], ['C', 4, 4, 5, 5, 6, 6]]],
    [[['M', 0, 0], ['C', 0, 10, 10, 10, 10, 0], ['S', 20, -10, 20, 0]], [['M', 0, 0], ['C', 0, 10, 10, 10, 10, 0], ['C', 10, -10, 20, -10, 20, 0]]],
    [[['M', 0, 0], ['L', 5, 5], ['S', 8, 8, 10, 10]], [['M', 0, 0], ['L', 5, 5], ['C', 5, 5, 8, 8, 10, 10]]],
    [[['M', 0, 0], ['Q', 5, 10, 10, 0], ['T', 20, 0]], [['M', 0, 0], ['Q', 5, 10, 10, 0], ['Q', 15, -10, 20, 0]]],
    [[['M', 0, 0], ['T', 4, 0]], [['M', 0, 0], ['Q', 0, 0, 4, 0]]],
    // Z brings the current point back to the subpath start.
    [[['M', 2, 3], ['L', 9, 9], ['Z'], ['H', 7]], [['M', 2, 3], ['L', 9, 9], ['Z'], ['L', 7, 3]]],
    // Segments that cannot be drawn are skipped, the rest kept.
    [[['M', 0, 0], ['L', 1], ['X', 3, 3], ['L', 2, NaN], 'L', ['L', 4, 4]], [['M', 0, 0], ['L', 4, 4]]],
    [[], []], [undefined, []],
  ];
  for (const [drawn, want] of cases) assert.deepEqual(D.segments(drawn), want, JSON.stringify(drawn));
});

test('arcs become cubics of at most a quarter turn', () => {
  const half = D.segments([['M', 0, 0], ['A', 10, 10, 0, 0, 1, 20, 0]]);
  assert.equal(half.length, 3);
  assert.deepEqual(round(half), [['M', 0, 0],
    ['C', 0, -5.523, 4.477, -10, 10, -10], ['C', 15.523, -10, 20, -5.523, 20, 0]]);
  // The other sweep goes below the chord.
  assert.ok(D.segments([['M', 0, 0], ['A', 10, 10, 0, 0, 0, 20, 0]])[1][6] > 9.99);
  const full = D.arcToCubics(0, 0, 10, 10, 0, true, true, 10, 10);
  assert.equal(full.length, 3, 'three quarter turns');
  assert.deepEqual(round([full.at(-1)])[0].slice(5), [10, 10]);
  // Radii too small for the chord are scaled up to a half turn.
  assert.equal(D.arcToCubics(0, 0, 1, 1, 0, false, true, 20, 0).length, 2);
  assert.deepEqual(D.arcToCubics(0, 0, 0, 5, 0, false, true, 8, 6), [['C', 0, 0, 8, 6, 8, 6]]);
  assert.deepEqual(D.arcToCubics(4, 4, 5, 5, 0, false, true, 4, 4), []);
  // A quarter circle has its control points at k = 4/3 tan(pi/8) of the radius.
  const q = D.arcToCubics(10, 0, 10, 10, 0, false, true, 0, 10)[0];
  assert.ok(Math.abs(q[2] - 10 * 4 / 3 * Math.tan(Math.PI / 8)) < 1e-9);
});

test('units: points to whole EMU, counter-clockwise record angles to clockwise ones', () => {
  assert.equal(D.emu(1), 12700);
  assert.equal(D.emu(612), 7772400);
  assert.equal(D.emu(0.00004), 1);
  assert.equal(D.emu(undefined), 0);
  assert.equal(D.emu('x'), 0);
  assert.deepEqual([30, -90, 0, 360, undefined].map(D.clockwise), [330, 90, 0, 0, 0]);
});

test('hex colour reader', () => {
  const cases = [
    ['black', '000000'], [' White ', 'FFFFFF'], ['grey', '808080'], ['green', '008000'],
    ['#abc', 'AABBCC'], ['#A1b2C3', 'A1B2C3'], ['#a1b2c3ff', 'A1B2C3'], ['rgb(255, 0, 16)', 'FF0010'],
    ['rgba(1 2 3 / 0.5)', '010203'], ['rgba(0,0,0,0.2)', '000000'],
    ['transparent', null], ['#abcd', null], ['hsl(0,0%,0%)', null], ['', null], [undefined, null],
  ];
  for (const [v, want] of cases) assert.equal(D.hexColor(v), want, String(v));
  assert.equal(D.solidFill('#f00', 0.5), '<a:solidFill><a:srgbClr val="FF0000"><a:alpha val="50000"/></a:srgbClr></a:solidFill>');
  assert.equal(D.solidFill('red', 0.9995), '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>');
  assert.equal(D.solidFill('url(#g1)'), '<a:noFill/>');
});

test('placement: rotation only when not zero, extents at least 1 EMU', () => {
  assert.equal(D.xfrm({ x: 1, y: 2, w: 0, h: 3 }), '<a:xfrm><a:off x="12700" y="25400"/><a:ext cx="1" cy="38100"/></a:xfrm>');
  assert.match(D.xfrm({ x: 0, y: 0, w: 1, h: 1, rot: 330 }), /^<a:xfrm rot="19800000">/);
});

test('axis-aligned rectangles and custom geometry', () => {
  assert.deepEqual(D.axisRect([[0, 0], [10, 0], [10, 5], [0, 5], [0.005, 0]]), { x: 0, y: 0, w: 10, h: 5 });
  assert.equal(D.axisRect([[0, 0], [10, 0], [0, 5], [10, 5]]), null, 'crossed sides');
  assert.equal(D.axisRect([[0, 0], [10, 1], [10, 5], [0, 5]]), null);
  assert.equal(D.axisRect([[0, 0], [10, 0], [10, 5]]), null);
  const g = D.custGeom([['M', 10, 10], ['C', 0, 0, 30, 0, 20, 10], ['Z']], false);
  assert.deepEqual(g.box, { x: 0, y: 0, w: 30, h: 10, rot: 0 }, 'control points make the box');
  assert.match(g.geom, /<a:path w="381000" h="127000"><a:moveTo><a:pt x="127000" y="127000"\/><\/a:moveTo><a:cubicBezTo>/);
  assert.match(g.geom, /<a:close\/><\/a:path>/);
  assert.match(D.custGeom([['M', 0, 0], ['L', 0, 5]], true).geom, /<a:path w="1" h="63500" fill="none">/);
  assert.equal(D.custGeom([['Z']], false), null);
});

test('shape geometry from the records', () => {
  const solid = { fill: { type: 'solid', color: '#000' }, stroke: null, shadow: null };
  const none = { fill: { type: 'none' }, stroke: null, shadow: null };
  const g = (rec) => D.shapeGeometry(rec);
  assert.match(g({ kind: 'rect', x: 1, y: 2, w: 20, h: 10, rx: 5, paint: solid }).geom, /prst="roundRect"><a:avLst><a:gd name="adj" fmla="val 50000"\/>/);
  assert.match(g({ kind: 'rect', x: 1, y: 2, w: 20, h: 10, rx: 0, paint: solid }).geom, /prst="rect"><a:avLst\/>/);
  assert.deepEqual(g({ kind: 'ellipse', cx: 300, cy: 300, rx: 50, ry: 20, rotate: 30 }).box, { x: 250, y: 280, w: 100, h: 40, rot: 330 });
  const rect = g({ kind: 'polygon', points: [[100, 100], [200, 100], [200, 150], [100, 150]], paint: solid });
  assert.deepEqual([rect.name, rect.rect], ['Rectangle', { x: 100, y: 100, w: 100, h: 50 }]);
  const tri = g({ kind: 'polygon', points: [[0, 0], [10, 0], [5, 5]], paint: solid });
  assert.deepEqual([tri.name, tri.open], ['Forme', false]);
  assert.match(tri.geom, /<a:close\/>/);
  const line = g({ kind: 'polyline', points: [[0, 100], [200, 150]], paint: none });
  assert.deepEqual([line.name, line.open], ['Ligne', true]);
  assert.equal(g({ kind: 'polyline', points: [[0, 0]] }), null, 'one point draws nothing');
  const open = g({ kind: 'path', segments: [['M', 0, 0], ['L', 5, 5]], paint: none });
  assert.equal(open.open, true);
  assert.equal(g({ kind: 'path', segments: [['M', 0, 0], ['L', 5, 5]], paint: solid }).open, false, 'a filled path is closed');
  assert.equal(g({ kind: 'path', segments: [['M', 0, 0], ['L', 5, 5], ['Z']], paint: none }).open, false);
  assert.equal(g({ kind: 'path', segments: [['Z']] }), null);
  assert.equal(g({ kind: 'image' }), null);
});

test('paint: fills, gradients, picture patterns, lines, shadows', async () => {
  const stored = [];
  const pictures = {
    media: { add: async (url) => (url === 'data:ok' ? 'image1.png' : null) },
    embed: (name) => { stored.push(name); return 'rId7'; },
  };
  const fill = (f) => D.fillXml(f, pictures);
  assert.equal(await fill({ type: 'none' }), '<a:noFill/>');
  assert.equal(await fill(undefined), '<a:noFill/>');
  assert.equal(await fill({ type: 'solid', color: '#00ff00', opacity: 0.5 }),
    '<a:solidFill><a:srgbClr val="00FF00"><a:alpha val="50000"/></a:srgbClr></a:solidFill>');
  assert.equal(await fill({ type: 'pattern', url: 'data:ok', opacity: 0.5 }),
    '<a:blipFill dpi="0" rotWithShape="1"><a:blip r:embed="rId7"/><a:srcRect/><a:stretch><a:fillRect/></a:stretch></a:blipFill>');
  assert.deepEqual(stored, ['image1.png']);
  assert.equal(await fill({ type: 'pattern', url: 'data:bad' }), '<a:noFill/>');
  const stops = [{ offset: -1, color: '#ffffff', opacity: 1 }, { offset: 1, color: 'nope', opacity: 0.25 }];
  assert.equal(await fill({ type: 'linear', stops, angle: -90 }),
    '<a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:srgbClr val="FFFFFF"/></a:gs>' +
    '<a:gs pos="100000"><a:srgbClr val="000000"><a:alpha val="25000"/></a:srgbClr></a:gs></a:gsLst>' +
    '<a:lin ang="16200000" scaled="0"/></a:gradFill>');
  assert.match(await fill({ type: 'radial', stops }), /<a:path path="circle"><a:fillToRect l="50000" t="50000" r="50000" b="50000"\/>/);
  assert.equal(await fill({ type: 'linear', stops: [] }), '<a:noFill/>');
  // One stop is that colour everywhere: a:gsLst needs two.
  assert.equal(await fill({ type: 'radial', stops: [{ offset: 0.3, color: '#102030', opacity: 0.5 }] }),
    '<a:solidFill><a:srgbClr val="102030"><a:alpha val="50000"/></a:srgbClr></a:solidFill>');

  assert.equal(D.lineXml(null), '<a:ln><a:noFill/></a:ln>');
  assert.equal(D.lineXml({ color: '#ff0000', width: 2, opacity: 1, cap: null, join: null, dash: null }),
    '<a:ln w="25400" cap="flat"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:miter lim="800000"/></a:ln>');
  assert.equal(D.lineXml({ color: '#000', width: 0.75, opacity: 0.5, cap: 'round', join: 'round', dash: [3, 2] }),
    '<a:ln w="9525" cap="rnd"><a:solidFill><a:srgbClr val="000000"><a:alpha val="50000"/></a:srgbClr></a:solidFill>' +
    '<a:prstDash val="dash"/><a:round/></a:ln>');

  assert.equal(D.shadowXml(null), '');
  const sh = D.shadowXml({ dx: 3, dy: 4, color: 'none', opacity: 0.5 });
  assert.match(sh, /dist="63500" dir="3187806"/, "53.13° below the x axis");
  assert.match(sh, /<a:srgbClr val="808080"><a:alpha val="50000"\/><\/a:srgbClr>/);
  assert.doesNotMatch(D.shadowXml({ dx: 2, dy: 2, color: '#000', opacity: 0 }), /alpha/, 'no opacity reads as opaque');
});

test('links: targets as URIs Office opens, or none', () => {
  const cases = [
    ['http://poi.apache.org/', 'http://poi.apache.org/'],
    ['http://www.msn.com/##', 'http://www.msn.com/#%23'],
    ['C:\\Documents and Settings\\Ana\\Mes documents\\plan.doc', 'file:///C:/Documents%20and%20Settings/Ana/Mes%20documents/plan.doc'],
    ['\\\\serveur\\partage\\a.pub', 'file://serveur/partage/a.pub'],
    ['www.ombrel.fr', 'http://www.ombrel.fr'],
    ['mailto:ana@example.org', 'mailto:ana@example.org'],
    ['http://example.org/é à', 'http://example.org/%C3%A9%20%C3%A0'],
    ['http://example.org/100%', 'http://example.org/100%25'],
    // A place in the document, nothing, or something that would run.
    ['page2.html', null], ['#', null], ['#page=2', null], ['', null], [null, null], ['javascript:alert(1)', null], ['http://', null],
  ];
  for (const [href, want] of cases) assert.equal(D.linkUri(href), want, String(href));
  // A page of the document, as the converter writes it.
  const pages = [['#page=2', 2], ['#PAGE=12', 12], [' #3 ', 3], ['#page=0', null], ['#page=', null], ['page=2', null],
    ['#page=2x', null], ['http://a.b/#page=2', null], [null, null]];
  for (const [href, want] of pages) assert.equal(D.linkedPage(href), want, String(href));
});

test('fonts: the document\'s own name, classed as the stand-in the page used; symbol fonts as symbols', () => {
  assert.deepEqual(D.officeFace('Franklin Gothic Book', 'sans'), {
    name: 'Franklin Gothic Book', standIn: 'Arial', panose: '020B0604020202020204', family: 'swiss', pitch: 'variable',
    pitchFamily: 34, symbol: false, charset: 0,
  });
  assert.deepEqual([D.officeFace(null, 'serif').name, D.officeFace('', 'mono').name], ['Times New Roman', 'Courier New']);
  assert.equal(D.officeFace('Consolas', 'mono').pitchFamily, 0x31, 'fixed pitch, modern');
  assert.deepEqual([D.officeFace('Comic Sans MS', 'comic').family, D.officeFace('Nope', 'nope').standIn], ['script', 'Arial']);
  for (const name of ['Wingdings', 'Wingdings 2', 'Webdings', 'Symbol']) {
    const f = D.officeFace(name, 'sans');
    assert.deepEqual([f.name, f.symbol, f.charset], [name, true, 2], name);
  }
});

test('underlines: the stream\'s kinds, widths and word mode', () => {
  assert.equal(D.underlineOf({ underline: null }), null);
  assert.equal(D.underlineOf(null), null);
  assert.deepEqual(D.underlineOf({ underline: 'double', underlineStyle: 'solid', underlineWidth: 'auto', underlineMode: 'continuous' }),
    { kind: 'double', double: true, heavy: false, words: false });
  assert.deepEqual(D.underlineOf({ underline: 'single', underlineStyle: 'dot-dash', underlineWidth: 'bold', underlineMode: 'skip-white-space' }),
    { kind: 'dotDash', double: false, heavy: true, words: true });
});

test('pictures: formats from their bytes; the document\'s language from its spans', () => {
  const bytes = (...b) => Uint8Array.from([...b, 0, 0, 0, 0, 0, 0, 0, 0]);
  assert.equal(D.bitmapFormat(bytes(0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A)), 'png');
  assert.equal(D.bitmapFormat(bytes(0xFF, 0xD8, 0xFF, 0xE0)), 'jpeg');
  assert.equal(D.bitmapFormat(bytes(0x47, 0x49, 0x46, 0x38, 0x39, 0x61)), 'gif', 'GIF bytes, whatever their label');
  assert.equal(D.bitmapFormat(bytes(0x42, 0x4D)), null);
  const spans = [{ lang: 'en-GB' }, { lang: 'en-GB' }, { lang: 'es-ES' }, { lang: null }];
  assert.equal(D.documentLanguage([{ styles: { spans } }, { styles: { spans } }]), 'en-GB');
  assert.equal(D.documentLanguage([{ styles: { spans: [{}] } }]), null);
});
