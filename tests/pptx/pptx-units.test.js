'use strict';
// Pure parts of the PowerPoint exporter: path parsing, arcs, units, colours, escaping, text rules.
const test = require('node:test');
const assert = require('node:assert/strict');
const { PubPptx } = require('../lib/web-scripts').loadDocumentScripts('pptx.js');

const I = PubPptx._internals;
const round = (segs) => segs.map((s) => s.map((v) => (typeof v === 'number' ? Math.round(v * 1000) / 1000 + 0 : v)));

test('path parser: every command, repeats and mirrors, in absolute segments', () => {
  const cases = [
    ['M1 2 L3 4 Z', [['M', 1, 2], ['L', 3, 4], ['Z']]],
    ['m1 2 l3 4 z', [['M', 1, 2], ['L', 3, 4], ['Z']]],
    ['M0 0 5 5 10 0', [['M', 0, 0], ['L', 5, 5], ['L', 10, 0]]],
    ['M1 1 H5 V7', [['M', 1, 1], ['L', 5, 1], ['L', 5, 7]]],
    ['M0 0 C1 1 2 2 3 3 4 4 5 5 6 6', [['M', 0, 0], ['C', 1, 1, 2, 2, 3, 3], ['C', 4, 4, 5, 5, 6, 6]]],
    ['M0 0 C0 10 10 10 10 0 S20 -10 20 0', [['M', 0, 0], ['C', 0, 10, 10, 10, 10, 0], ['C', 10, -10, 20, -10, 20, 0]]],
    ['M0 0 L5 5 S8 8 10 10', [['M', 0, 0], ['L', 5, 5], ['C', 5, 5, 8, 8, 10, 10]]],
    ['M0 0 Q5 10 10 0 T20 0', [['M', 0, 0], ['Q', 5, 10, 10, 0], ['Q', 15, -10, 20, 0]]],
    ['M0 0 T4 0', [['M', 0, 0], ['Q', 0, 0, 4, 0]]],
    ['M0 0 L1 1 Z 7 8 M2 2', [['M', 0, 0], ['L', 1, 1], ['Z'], ['M', 2, 2]]],
    ['M-1.5e1 .5 L2 3.25', [['M', -15, 0.5], ['L', 2, 3.25]]],
    ['M0 0 L1', [['M', 0, 0]]],
    ['', []],
  ];
  for (const [d, want] of cases) assert.deepEqual(I.parsePath(d), want, d);
});

test('Z brings the current point back to the subpath start', () => {
  assert.deepEqual(I.parsePath('M2 3 L9 9 Z H7'), [['M', 2, 3], ['L', 9, 9], ['Z'], ['L', 7, 3]]);
});

test('arcs become cubics of at most a quarter turn', () => {
  const half = I.parsePath('M0 0 A10 10 0 0 1 20 0');
  assert.equal(half.length, 3);
  assert.deepEqual(round(half), [['M', 0, 0],
    ['C', 0, -5.523, 4.477, -10, 10, -10], ['C', 15.523, -10, 20, -5.523, 20, 0]]);
  // The other sweep goes below the chord.
  assert.ok(I.parsePath('M0 0 A10 10 0 0 0 20 0')[1][6] > 9.99);
  const full = I.arcToCubics(0, 0, 10, 10, 0, true, true, 10, 10);
  assert.equal(full.length, 3, 'three quarter turns');
  assert.deepEqual(round([full.at(-1)])[0].slice(5), [10, 10]);
  // Radii too small for the chord are scaled up to a half turn.
  assert.equal(I.arcToCubics(0, 0, 1, 1, 0, false, true, 20, 0).length, 2);
  assert.deepEqual(I.arcToCubics(0, 0, 0, 5, 0, false, true, 8, 6), [['C', 0, 0, 8, 6, 8, 6]]);
  assert.deepEqual(I.arcToCubics(4, 4, 5, 5, 0, false, true, 4, 4), []);
  // A quarter circle has its control points at k = 4/3 tan(pi/8) of the radius.
  const q = I.arcToCubics(10, 0, 10, 10, 0, false, true, 0, 10)[0];
  assert.ok(Math.abs(q[2] - 10 * 4 / 3 * Math.tan(Math.PI / 8)) < 1e-9);
});

test('units: points to whole EMU', () => {
  assert.equal(I.emu(1), 12700);
  assert.equal(I.emu(612), 7772400);
  assert.equal(I.emu(0.00004), 1);
  assert.equal(I.emu(undefined), 0);
  assert.equal(I.emu('x'), 0);
  assert.equal(I.clampSlide(I.emu(612)), 7772400);
  assert.equal(I.clampSlide(I.emu(100 * 72)), 51206400);
  assert.equal(I.clampSlide(I.emu(0.5 * 72)), 914400);
});

test('hex colour reader', () => {
  const cases = [
    ['black', '000000'], [' White ', 'FFFFFF'], ['grey', '808080'], ['green', '008000'],
    ['#abc', 'AABBCC'], ['#A1b2C3', 'A1B2C3'], ['#a1b2c3ff', 'A1B2C3'], ['rgb(255, 0, 16)', 'FF0010'],
    ['rgba(1 2 3 / 0.5)', '010203'], ['rgba(0,0,0,0.2)', '000000'],
    ['transparent', null], ['#abcd', null], ['hsl(0,0%,0%)', null], ['', null], [undefined, null],
  ];
  for (const [v, want] of cases) assert.equal(I.hexColor(v), want, String(v));
  assert.equal(I.solidFill('#f00', 0.5), '<a:solidFill><a:srgbClr val="FF0000"><a:alpha val="50000"/></a:srgbClr></a:solidFill>');
  assert.equal(I.solidFill('red', 0.9995), '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>');
  assert.equal(I.solidFill('url(#g1)'), '<a:noFill/>');
});

test('placement: rotation only when not zero, extents at least 1 EMU', () => {
  assert.equal(I.xfrm(1, 2, 0, 3), '<a:xfrm><a:off x="12700" y="25400"/><a:ext cx="1" cy="38100"/></a:xfrm>');
  assert.match(I.xfrm(0, 0, 1, 1, 330), /^<a:xfrm rot="19800000">/);
});

test('XML escaping drops characters XML forbids and keeps tab and line ends', () => {
  assert.equal(I.esc('a&b<c>"d\' \u0001\u0008\u000B\u000C\u001F\uFFFE\uFFFF\t\n\r é'), 'a&amp;b&lt;c&gt;&quot;d\' \t\n\r é');
  assert.equal(I.esc(null), '');
  assert.equal(I.esc('a\uD800b\uDC00c \uD83D\uDE00'), 'abc \uD83D\uDE00', 'lone surrogates go, pairs stay');
});

test('points, axis-aligned rectangles and custom geometry', () => {
  assert.deepEqual(I.parsePoints(' 1,2  3,4 x,5 6 7,8,9 10,y '), [[1, 2], [3, 4], [10, 0]]);
  assert.deepEqual(I.axisRect([[0, 0], [10, 0], [10, 5], [0, 5], [0.005, 0]]), { x: 0, y: 0, w: 10, h: 5 });
  assert.equal(I.axisRect([[0, 0], [10, 0], [0, 5], [10, 5]]), null, 'crossed sides');
  assert.equal(I.axisRect([[0, 0], [10, 1], [10, 5], [0, 5]]), null);
  assert.equal(I.axisRect([[0, 0], [10, 0], [10, 5]]), null);
  const g = I.custGeom([['M', 10, 10], ['C', 0, 0, 30, 0, 20, 10], ['Z']], false);
  assert.match(g.xfrm, /<a:off x="0" y="0"\/><a:ext cx="381000" cy="127000"\/>/, 'control points make the box');
  assert.match(g.geom, /<a:path w="381000" h="127000"><a:moveTo><a:pt x="127000" y="127000"\/><\/a:moveTo><a:cubicBezTo>/);
  assert.match(g.geom, /<a:close\/><\/a:path>/);
  assert.match(I.custGeom([['M', 0, 0], ['L', 0, 5]], true).geom, /<a:path w="1" h="63500" fill="none">/);
  assert.equal(I.custGeom([['Z']], false), null);
});

test('run properties: sizes with zoom and script factor, styles, Office fonts', () => {
  const base = { size: 10, font: 'om-sans', color: '#000000', weight: '', style: '', decoration: '',
    transform: '', variant: '', spacing: 0, valign: '' };
  const rp = (over, zoom = 1) => I.runProps({ ...base, ...over }, zoom);
  assert.match(rp({ size: 12 }, 0.9), /sz="1080"/);
  assert.match(rp({ valign: 'super' }), /sz="830" .*baseline="30000"/);
  assert.match(rp({ valign: 'sub' }), /baseline="-25000"/);
  assert.match(rp({ size: 0.2 }), /sz="100"/);
  assert.match(rp({ size: 9000 }), /sz="400000"/);
  assert.equal(rp({ weight: 'bold', style: 'italic', decoration: 'underline line-through', transform: 'uppercase', spacing: 1.5 }, 2),
    '<a:rPr lang="fr-FR" sz="2000" b="1" i="1" u="sng" strike="sngStrike" cap="all" spc="300" dirty="0">' +
    '<a:solidFill><a:srgbClr val="000000"/></a:solidFill><a:latin typeface="Arial"/><a:cs typeface="Arial"/></a:rPr>');
  assert.match(rp({ weight: '700' }), / b="1"/);
  assert.doesNotMatch(rp({ weight: '500' }), / b="1"/);
  assert.match(rp({ variant: 'small-caps' }), /cap="small"/);
  assert.match(rp({ spacing: 9000 }), /spc="400000"/);
  assert.match(rp({ font: "'om-comic', sans-serif" }), /typeface="Comic Sans MS"/);
  assert.match(rp({ font: '"om-nope", serif' }), /typeface="Arial"/);
  assert.match(rp({ color: 'rgb(255, 0, 0)' }), /val="FF0000"/);
  const table = [['sans', 'Arial'], ['serif', 'Times New Roman'], ['mono', 'Courier New'], ['carlito', 'Calibri'],
    ['caladea', 'Cambria'], ['gelasio', 'Georgia'], ['garamond', 'Garamond'], ['comic', 'Comic Sans MS']];
  for (const [id, font] of table) assert.equal(I.officeFont(`'om-${id}', serif`), font);
  assert.equal(I.officeFont('Times'), 'Arial');
});

test('line spacing: fixed pitch kept for one-line paragraphs, percentages inverted', () => {
  const cases = [
    // line height, zoom, on-screen height, largest size -> xml
    ['10px', 1, 12, 14, '<a:lnSpc><a:spcPts val="1200"/></a:lnSpc>'],
    ['16px', 1, 12, 14, '<a:lnSpc><a:spcPts val="1600"/></a:lnSpc>'],
    ['10px', 1, 60, 14, '<a:lnSpc><a:spcPts val="1000"/></a:lnSpc>'],
    ['10px', 1, null, 14, '<a:lnSpc><a:spcPts val="1000"/></a:lnSpc>'],
    ['20px', 0.5, 30, 5, '<a:lnSpc><a:spcPts val="1000"/></a:lnSpc>'],
    ['1.17', 1, 12, 10, '<a:lnSpc><a:spcPct val="100000"/></a:lnSpc>'],
    ['1.755', 1, 12, 10, '<a:lnSpc><a:spcPct val="150000"/></a:lnSpc>'],
    ['', 1, 12, 10, ''], ['normal', 1, 12, 10, ''],
    // Values PowerPoint's schema does not allow would make it refuse the whole file.
    ['5000px', 1, null, 10, '<a:lnSpc><a:spcPts val="158400"/></a:lnSpc>'],
    ['500', 1, null, 10, '<a:lnSpc><a:spcPct val="13200000"/></a:lnSpc>'],
  ];
  for (const [lh, zoom, h, size, want] of cases) assert.equal(I.lineSpacingXml(lh, zoom, h, size), want, `${lh} ${h}`);
});

test('paddings complete like the CSS shorthand', () => {
  assert.deepEqual(I.paddings('3.6px'), [3.6, 3.6, 3.6, 3.6]);
  assert.deepEqual(I.paddings('1px 2px'), [1, 2, 1, 2]);
  assert.deepEqual(I.paddings('1px 2px 3px'), [1, 2, 3, 2]);
  assert.deepEqual(I.paddings('1px 2px 3px 4px'), [1, 2, 3, 4]);
  assert.deepEqual(I.paddings('x 2px'), [0, 2, 0, 2]);
  assert.deepEqual(I.paddings(''), [0, 0, 0, 0]);
});

test('build refuses without pages', async () => {
  await assert.rejects(PubPptx.build([]), /Aucune page/);
});
