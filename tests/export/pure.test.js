'use strict';
// The measuring step's pure readers, in node: colours, rotations, text transformation, font keys.
const test = require('node:test');
const assert = require('node:assert/strict');
const E = require('../../web/document/view/flatten.js');
const { toPdf } = require('../../web/document/write/pdf/export.js');
const { toPng } = require('../../web/document/write/png.js');

test('parseColor reads rgb and rgba in every notation the browser writes', () => {
  const cases = [
    ['rgb(10, 20, 30)', { r: 10, g: 20, b: 30, a: 1 }],
    ['rgba(10, 20, 30, 0.5)', { r: 10, g: 20, b: 30, a: 0.5 }],
    ['rgb(10 20 30 / 25%)', { r: 10, g: 20, b: 30, a: 0.25 }],
    ['rgba(0, 0, 0, 0)', { r: 0, g: 0, b: 0, a: 0 }],
    ['rgb(12.5, 0.5, 255)', { r: 12.5, g: 0.5, b: 255, a: 1 }],
    ['RGBA(1,2,3,.75)', { r: 1, g: 2, b: 3, a: 0.75 }],
    ['transparent', { r: 0, g: 0, b: 0, a: 1 }],
    ['#ff0000', { r: 0, g: 0, b: 0, a: 1 }],
    ['', { r: 0, g: 0, b: 0, a: 1 }],
    [undefined, { r: 0, g: 0, b: 0, a: 1 }],
    ['rgb(1, 2)', { r: 0, g: 0, b: 0, a: 1 }],
  ];
  for (const [text, want] of cases) assert.deepEqual(E.parseColor(text), want, String(text));
});

test('parseRotate reads an angle and an optional centre', () => {
  const cases = [
    ['rotate(-30 125 90)', { a: -30, cx: 125, cy: 90 }],
    ['rotate( 12.5 , -4.25,  .5 )', { a: 12.5, cx: -4.25, cy: 0.5 }],
    ['rotate(45)', { a: 45, cx: 0, cy: 0 }],
    ['translate(2 3) rotate(90 1 1)', { a: 90, cx: 1, cy: 1 }],
    ['translate(2 3)', null],
    ['', null],
    [null, null],
    ['rotate(abc)', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(E.parseRotate(text), want, String(text));
});

test('rotatePoint turns like SVG rotate in a y-down space', () => {
  const near = (p, x, y) => assert.ok(Math.abs(p.x - x) < 1e-9 && Math.abs(p.y - y) < 1e-9, `${p.x},${p.y} vs ${x},${y}`);
  assert.deepEqual(E.rotatePoint(3, 4, null), { x: 3, y: 4 });
  // 90 degrees clockwise on screen about (10, 10): a point to the right goes below.
  near(E.rotatePoint(20, 10, { a: 90, cx: 10, cy: 10 }), 10, 20);
  near(E.rotatePoint(10, 20, { a: -90, cx: 10, cy: 10 }), 20, 10);
  const t = Math.PI / 6;
  near(E.rotatePoint(1, 0, { a: 30, cx: 0, cy: 0 }), Math.cos(t), Math.sin(t));
});

test('transformText follows CSS text-transform', () => {
  const cases = [
    ['uppercase', 'école', 'ÉCOLE'],
    ['lowercase', 'ÉCOLE', 'école'],
    ['capitalize', 'élan', 'Élan'],
    ['capitalize', 'deux\tmots ici', 'Deux\tMots Ici'],
    ['none', 'Tel Quel', 'Tel Quel'],
    ['', 'tel', 'tel'],
  ];
  for (const [how, text, want] of cases) assert.equal(E.transformText(text, how), want, `${how} ${text}`);
});

test('fontKey maps a computed style to an embedded family and style code', () => {
  const key = (fontFamily, fontWeight = '400', fontStyle = 'normal') => E.fontKey({ fontFamily, fontWeight, fontStyle });
  const cases = [
    ["'om-carlito', sans-serif", '400', 'normal', 'carlito', 'R'],
    ['"om-serif", serif', '700', 'normal', 'serif', 'B'],
    ['om-garamond, serif', '400', 'italic', 'garamond', 'I'],
    ['om-mono', '600', 'oblique 10deg', 'mono', 'BI'],
    ['om-comic', 'bold', 'normal', 'comic', 'B'],
    ['om-sans', '500', 'normal', 'sans', 'R'],
    ['Arial, sans-serif', '400', 'normal', 'sans', 'R'],
    ['om-helvetica', '400', 'normal', 'sans', 'R'],
    ['', '', '', 'sans', 'R'],
  ];
  for (const [fam, w, st, wantFam, wantStyle] of cases) {
    const k = key(fam, w, st);
    assert.deepEqual([k.fam, k.style], [wantFam, wantStyle], `${fam} ${w} ${st}`);
  }
  assert.equal(key('om-sans', '700', 'italic').bold, true);
  assert.equal(key('om-sans', '700', 'italic').italic, true);
});

test('the measuring step and the writers publish their constants and operations', () => {
  assert.deepEqual(E.FAMILIES, ['sans', 'serif', 'mono', 'carlito', 'caladea', 'gelasio', 'garamond', 'comic', 'narrow']);
  assert.equal(E.LEAVES, 'rect,ellipse,circle,polygon,polyline,path,image,line,foreignObject');
  for (const f of [toPdf, toPng, E.flattenPage]) assert.equal(typeof f, 'function', f.name);
});
