'use strict';
// Pure parts of the PowerPoint exporter: slide size, escaping, text rules.
const test = require('node:test');
const assert = require('node:assert/strict');
const PubPptx = require('../../web/document/write/pptx.js');
const PubRender = require('../../web/document/view/render.js');
const D = require('../../web/document/write/drawingml.js');

const I = PubPptx;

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

test('run styles: span records over their parent, as the frame’s CSS inherits them', () => {
  const span = (props) => PubRender.spanStyle(props);
  const base = I.runStyle(span({ 'style:font-name': 'Georgia', 'fo:font-size': '14pt', 'fo:color': '#112233',
    'fo:font-weight': 'bold', 'style:text-underline-type': 'single', 'fo:letter-spacing': '1pt' }), I.DEFAULT_RUN);
  assert.deepEqual([base.fam, base.size, base.color, base.weight, base.underline, base.strike, base.spacing],
    ['gelasio', 14, '#112233', 'bold', true, false, 1]);
  const cases = [
    // span properties over the base -> fields that change
    [{}, {}],
    [{ 'fo:font-size': '9pt', 'style:text-position': 'super 58%' }, { position: 'super' }],
    [{ 'fo:color': 'nonsense' }, {}],
    [{ 'fo:color': '#ff0000', 'style:text-outline': 'true' }, { color: '#ff0000' }],
    [{ 'style:text-line-through-type': 'single' }, { underline: false, strike: true }],
    [{ 'fo:font-weight': 'normal', 'fo:letter-spacing': '0pt' }, { weight: 'normal', spacing: 0 }],
    [{ 'style:font-name': 'Comic Sans MS' }, { fam: 'comic' }],
  ];
  for (const [props, changed] of cases) {
    assert.deepEqual(I.runStyle(span(props), base), { ...base, ...changed }, JSON.stringify(props));
  }
  assert.equal(I.runStyle(null, base), base, 'an element without a record is its parent');
});

test('run properties: sizes with zoom and script factor, styles, Office fonts', () => {
  const rp = (over, zoom = 1) => I.runProps({ ...I.DEFAULT_RUN, ...over }, zoom);
  assert.match(rp({ size: 12 }, 0.9), /sz="1080"/);
  assert.match(rp({ position: 'super' }), /sz="830" .*baseline="30000"/);
  assert.match(rp({ position: 'sub' }), /baseline="-25000"/);
  assert.match(rp({ size: 0.2 }), /sz="100"/);
  assert.match(rp({ size: 9000 }), /sz="400000"/);
  assert.equal(rp({ weight: 'bold', fontStyle: 'italic', underline: true, strike: true, transform: 'uppercase', spacing: 1.5 }, 2),
    '<a:rPr lang="fr-FR" sz="2000" b="1" i="1" u="sng" strike="sngStrike" cap="all" spc="300" dirty="0">' +
    '<a:solidFill><a:srgbClr val="000000"/></a:solidFill><a:latin typeface="Arial"/><a:cs typeface="Arial"/></a:rPr>');
  assert.match(rp({ weight: '700' }), / b="1"/);
  assert.doesNotMatch(rp({ weight: '500' }), / b="1"/);
  assert.match(rp({ variant: 'small-caps' }), /cap="small"/);
  assert.match(rp({ spacing: 9000 }), /spc="400000"/);
  assert.match(rp({ fam: 'comic' }), /typeface="Comic Sans MS"/);
  assert.match(rp({ fam: 'nope' }), /typeface="Arial"/);
  assert.match(rp({ color: 'rgb(255, 0, 0)' }), /val="FF0000"/);
  const table = [['sans', 'Arial'], ['serif', 'Times New Roman'], ['mono', 'Courier New'], ['carlito', 'Calibri'],
    ['caladea', 'Cambria'], ['gelasio', 'Georgia'], ['garamond', 'Garamond'], ['comic', 'Comic Sans MS']];
  for (const [id, font] of table) assert.equal(I.officeFont(id), font);
});

test('line spacing: fixed pitch kept for one-line paragraphs, percentages of the font spacing', () => {
  const cases = [
    // paragraph line height, zoom, on-screen height, largest size -> xml
    [{ points: 10 }, 1, 12, 14, '<a:lnSpc><a:spcPts val="1200"/></a:lnSpc>'],
    [{ points: 16 }, 1, 12, 14, '<a:lnSpc><a:spcPts val="1600"/></a:lnSpc>'],
    [{ points: 10 }, 1, 60, 14, '<a:lnSpc><a:spcPts val="1000"/></a:lnSpc>'],
    [{ points: 10 }, 1, null, 14, '<a:lnSpc><a:spcPts val="1000"/></a:lnSpc>'],
    [{ points: 20 }, 0.5, 30, 5, '<a:lnSpc><a:spcPts val="1000"/></a:lnSpc>'],
    [{ percent: 100 }, 1, 12, 10, '<a:lnSpc><a:spcPct val="100000"/></a:lnSpc>'],
    [{ percent: 150 }, 1, 12, 10, '<a:lnSpc><a:spcPct val="150000"/></a:lnSpc>'],
    [{ percent: 114.9993 }, 1, 12, 10, '<a:lnSpc><a:spcPct val="114999"/></a:lnSpc>'],
    [null, 1, 12, 10, ''], [{}, 1, 12, 10, ''], [{ points: -2 }, 1, 12, 10, ''], [{ percent: -50 }, 1, 12, 10, ''],
    // Values PowerPoint's schema does not allow would make it refuse the whole file.
    [{ points: 5000 }, 1, null, 10, '<a:lnSpc><a:spcPts val="158400"/></a:lnSpc>'],
    [{ percent: 50000 }, 1, null, 10, '<a:lnSpc><a:spcPct val="13200000"/></a:lnSpc>'],
  ];
  for (const [lh, zoom, h, size, want] of cases) assert.equal(I.lineSpacingXml(lh, zoom, h, size), want, `${JSON.stringify(lh)} ${h}`);
  // What the renderer records for the stream's line heights.
  assert.deepEqual(PubRender.paraStyle({ 'fo:line-height': '150.0000%' }).lineHeight, { percent: 150 });
  assert.deepEqual(PubRender.paraStyle({ 'fo:line-height': '12.0000pt' }).lineHeight, { points: 12 });
});

test('build refuses without pages', async () => {
  await assert.rejects(PubPptx.build([]), /Aucune page/);
});
