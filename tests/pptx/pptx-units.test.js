'use strict';
// Pure parts of the PowerPoint exporter: slide size, escaping, text rules.
const test = require('node:test');
const assert = require('node:assert/strict');
const { PubPptx, PubDrawingML: D } = require('../lib/web-scripts').loadDocumentScripts('pptx.js');

const I = PubPptx._internals;

test('slide size: whole EMU, clamped to what PowerPoint accepts', () => {
  assert.equal(I.clampSlide(D.emu(612)), 7772400);
  assert.equal(I.clampSlide(D.emu(100 * 72)), 51206400);
  assert.equal(I.clampSlide(D.emu(0.5 * 72)), 914400);
});

test('XML escaping drops characters XML forbids and keeps tab and line ends', () => {
  assert.equal(I.esc('a&b<c>"d\' \u0001\u0008\u000B\u000C\u001F\uFFFE\uFFFF\t\n\r é'), 'a&amp;b&lt;c&gt;&quot;d\' \t\n\r é');
  assert.equal(I.esc(null), '');
  assert.equal(I.esc('a\uD800b\uDC00c \uD83D\uDE00'), 'abc \uD83D\uDE00', 'lone surrogates go, pairs stay');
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
