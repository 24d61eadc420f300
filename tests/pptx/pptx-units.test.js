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
  assert.deepEqual([base.fam, base.fontName, base.size, base.color, base.weight, base.underline, base.strike, base.spacing],
    ['gelasio', 'Georgia', 14, '#112233', 'bold', 'single', null, 1]);
  const cases = [
    // span properties over the base -> fields that change
    [{}, {}],
    [{ 'fo:font-size': '9pt', 'style:text-position': 'super 58%' }, { position: 'super' }],
    [{ 'fo:color': 'nonsense' }, {}],
    [{ 'fo:color': '#ff0000', 'style:text-outline': 'true' }, { color: '#ff0000' }],
    [{ 'style:text-line-through-type': 'single' },
      { underline: null, underlineStyle: null, underlineWidth: null, underlineMode: null, strike: 'single' }],
    [{ 'style:text-underline-type': 'double', 'style:text-underline-style': 'wave' },
      { underline: 'double', underlineStyle: 'wave', underlineWidth: 'auto', underlineMode: 'continuous', strike: null }],
    [{ 'fo:font-weight': 'normal', 'fo:letter-spacing': '0pt' }, { weight: 'normal', spacing: 0 }],
    [{ 'style:font-name': 'Comic Sans MS' }, { fam: 'comic', fontName: 'Comic Sans MS' }],
    [{ 'fo:language': 'en', 'fo:country': 'GB' }, { lang: 'en-GB' }],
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
  const arial = 'typeface="Arial" panose="020B0604020202020204" pitchFamily="34" charset="0"';
  assert.equal(rp({ weight: 'bold', fontStyle: 'italic', underline: 'single', strike: 'single', transform: 'uppercase', spacing: 1.5 }, 2),
    '<a:rPr lang="fr-FR" sz="2000" b="1" i="1" u="sng" strike="sngStrike" cap="all" spc="300" dirty="0">' +
    `<a:solidFill><a:srgbClr val="000000"/></a:solidFill><a:latin ${arial}/><a:cs ${arial}/></a:rPr>`);
  // Every underline kind of the stream, and double strikes.
  const lines = [
    [{ underline: 'single' }, 'sng'], [{ underline: 'double' }, 'dbl'], [{ underline: 'single', underlineWidth: 'bold' }, 'heavy'],
    [{ underline: 'single', underlineStyle: 'dotted' }, 'dotted'], [{ underline: 'single', underlineStyle: 'dash', underlineWidth: 'bold' }, 'dashHeavy'],
    [{ underline: 'single', underlineStyle: 'long-dash' }, 'dashLong'], [{ underline: 'single', underlineStyle: 'dot-dash' }, 'dotDash'],
    [{ underline: 'single', underlineStyle: 'dot-dot-dash' }, 'dotDotDash'], [{ underline: 'single', underlineStyle: 'wave' }, 'wavy'],
    [{ underline: 'double', underlineStyle: 'wave' }, 'wavyDbl'], [{ underline: 'single', underlineMode: 'skip-white-space' }, 'words'],
  ];
  for (const [style, u] of lines) assert.match(rp(style), new RegExp(` u="${u}" `), JSON.stringify(style));
  assert.match(rp({ strike: 'double' }), / strike="dblStrike"/);
  // The span's language, else the document's; its own font, classed as its stand-in.
  assert.match(rp({ lang: 'th-TH' }), /lang="th-TH"/);
  assert.match(I.runProps({ ...I.DEFAULT_RUN }, 1, 'a:rPr', { lang: 'en-US' }), /lang="en-US"/);
  assert.match(rp({ fam: 'serif', fontName: 'Rockwell Condensed' }),
    /<a:latin typeface="Rockwell Condensed" panose="02020603050405020304" pitchFamily="18" charset="0"\/>/);
  assert.match(rp({ fontName: 'Wingdings' }), /<a:sym typeface="Wingdings" panose="05050102010706020507" pitchFamily="2" charset="2"\/>/);
  // A link as the run's own, for a target Office opens.
  const links = { lang: 'fr-FR', link: (href) => (href === 'http://a.b/' ? 'r:id="rId9"' : null) };
  assert.match(I.runProps({ ...I.DEFAULT_RUN, link: 'http://a.b/' }, 1, 'a:rPr', links), /<a:hlinkClick r:id="rId9"\/><\/a:rPr>$/);
  assert.doesNotMatch(I.runProps({ ...I.DEFAULT_RUN, link: 'x' }, 1, 'a:rPr', links), /hlinkClick/);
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

test('line spacing: always pinned, fixed pitch kept for one-line paragraphs, percentages of the frame\'s spacing', () => {
  const pts = (v) => `<a:lnSpc><a:spcPts val="${v}"/></a:lnSpc>`;
  const pct = (v) => `<a:lnSpc><a:spcPct val="${v}"/></a:lnSpc>`;
  const cases = [
    // paragraph line height, zoom, on-screen height, largest size, several sizes -> xml
    [{ points: 10 }, 1, 12, 14, false, pts(1200)],
    [{ points: 16 }, 1, 12, 14, false, pts(1600)],
    [{ points: 10 }, 1, 60, 14, false, pts(1000)],
    [{ points: 10 }, 1, null, 14, false, pts(1000)],
    [{ points: 20 }, 0.5, 30, 5, false, pts(1000)],
    // A percentage of the frame's 1.17 em: exact points for one size, else PowerPoint's percentage of 1.2 em.
    [{ percent: 100 }, 1, 12, 10, false, pts(1170)],
    [{ percent: 150 }, 1, 12, 10, true, pct(146250)],
    // No record (or a meaningless one): the frame's own spacing, never PowerPoint's.
    [null, 1, 12, 10, false, pts(1170)], [{}, 1, 12, 10, false, pts(1170)], [{ points: -2 }, 1, 12, 10, false, pts(1170)],
    [{ percent: -50 }, 1, 12, 10, true, pct(97500)], [null, 1, null, 0, false, ''],
    // Values PowerPoint's schema does not allow would make it refuse the whole file.
    [{ points: 5000 }, 1, null, 10, false, pts(158400)],
    [{ percent: 50000 }, 1, null, 10, true, pct(13200000)],
  ];
  for (const [lh, zoom, h, size, mixed, want] of cases) {
    assert.equal(I.lineSpacingXml(lh, zoom, h, size, 1.17, mixed), want, `${JSON.stringify(lh)} ${h} ${mixed}`);
  }
  assert.equal(I.lineSpacingXml(null, 1, null, 10, 1.5), pts(1500), 'the frame\'s own line factor');
  // What the renderer records for the stream's line heights.
  assert.deepEqual(PubRender.paraStyle({ 'fo:line-height': '150.0000%' }).lineHeight, { percent: 150 });
  assert.deepEqual(PubRender.paraStyle({ 'fo:line-height': '12.0000pt' }).lineHeight, { points: 12 });
});

test('build refuses without pages', async () => {
  await assert.rejects(PubPptx.build([]), { message: 'aucune page à exporter' });
});
