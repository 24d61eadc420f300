'use strict';
// Text frames: frame markup, text operations, span and paragraph CSS, story chains, wrap floats.
const test = require('node:test');
const assert = require('node:assert/strict');
const { PubRender } = require('../lib/web-scripts').loadDocumentScripts('render.js');

const frameBox = (x, y, w, h, extra = {}) => ({
  'svg:x': `${x}pt`, 'svg:y': `${y}pt`, 'svg:width': `${w}pt`, 'svg:height': `${h}pt`, ...extra,
});
const frame = (props, ...ops) => [['startTextObject', props], ...ops, ['endTextObject']];
// The page's markup without the frame table's references (data-frame, data-p, data-s).
const pageOf = (...ops) => PubRender.renderPages([['startPage', {}], ...ops, ['endPage']])[0].svg
  .replace(/ data-(frame|p|s)="[^"]*"/g, '');
const frames = (svg) => svg.match(/<foreignObject[^]*?<\/foreignObject>/g) || [];
const story = (markup) => /<div class="pub-tf"[^>]*>([^]*)<\/div><\/div><\/foreignObject>/.exec(markup)[1];
const floats = (markup) => (markup.match(/<div class="pub-wrap" style="([^"]*)"><\/div>/g) || [])
  .map((f) => /style="([^"]*)"/.exec(f)[1]);

test('a frame is a foreignObject with an outer block and a text-flow block', () => {
  const [fo] = frames(pageOf(...frame(frameBox(10, 20, 200, 100), ['text', 'x'])));
  assert.equal(fo, '<foreignObject x="10" y="20" width="200" height="100">'
    + '<div xmlns="http://www.w3.org/1999/xhtml" style="box-sizing:border-box;width:200px;height:100px;'
    + 'padding:3.6px 3.6px 3.6px 3.6px;display:flex;flex-direction:column;justify-content:flex-start;'
    + "overflow:hidden;font-family:'om-sans', sans-serif;font-size:10px;line-height:1.17;"
    + 'white-space:pre-wrap;overflow-wrap:break-word;tab-size:36px;font-kerning:normal">'
    + '<div class="pub-tf" style=""><p style="margin:0">x</p></div></div></foreignObject>');
  const props = frameBox(0, 0, 300, 200, {
    'fo:padding-top': '0.1in', 'fo:padding-right': '0in', 'fo:padding-bottom': '1pt',
    'fo:padding-left': '0.0001in', 'fo:column-count': '3', 'draw:textarea-vertical-align': 'bottom',
    'librevenge:rotate': '45.0000in',
  });
  const [cols] = frames(pageOf(...frame(props)));
  assert.match(cols, /^<foreignObject x="0" y="0" width="300" height="200" transform="rotate\(-45 150 100\)">/);
  assert.match(cols, /padding:7.2px 0px 1px 0.007px;/);
  assert.match(cols, /justify-content:flex-end;/);
  assert.match(cols, /<div class="pub-tf" style="column-count:3;column-gap:9px;column-fill:auto;height:100%;">/);
  const valign = (v) => /justify-content:([a-z-]+)/.exec(frames(pageOf(...frame({ 'draw:textarea-vertical-align': v })))[0])[1];
  assert.deepEqual(['top', 'middle', 'bottom', 'justify', undefined].map(valign),
    ['flex-start', 'center', 'flex-end', 'flex-start', 'flex-start']);
  const gap = (count, g) => /class="pub-tf" style="([^"]*)"/.exec(frames(pageOf(...frame({ 'fo:column-count': count, 'fo:column-gap': g })))[0])[1];
  assert.equal(gap('2', '0.25in'), 'column-count:2;column-gap:18px;column-fill:auto;height:100%;');
  assert.equal(gap('0', undefined), '');
  assert.equal(gap('x', undefined), '');
});

test('text operations build the story', () => {
  const s = story(frames(pageOf(...frame({},
    ['text', 'before'], ['lineBreak'],
    ['openParagraph', {}], ['openSpan', {}], ['text', 'Hello\r\n'], ['text', ''], ['space'], ['tab'],
    ['text', 'a\rb <&> "q"'], ['closeSpan'], ['closeParagraph'], ['closeSpan'],
    ['openLink', { 'xlink:href': 'http://x.fr/?a=1&b="2"' }], ['text', 'lien'], ['closeLink'],
    ['openLink', {}], ['closeLink'], ['openParagraph', {}], ['openParagraph', {}],
  )))[0]);
  assert.equal(s, '<p style="margin:0">before<br/></p>'
    + '<p style="margin:0;min-height:1em;"><span style="">Hello \ta\nb &lt;&amp;&gt; &quot;q&quot;</span></p>'
    + '<p style="margin:0"></span><a style="color:inherit" href="http://x.fr/?a=1&amp;b=&quot;2&quot;">lien</a><a style="color:inherit" href="#"></a></p>'
    + '<p style="margin:0;min-height:1em;"></p><p style="margin:0;min-height:1em;"></p>');
  // Text outside a frame is dropped; a second frame start drops the open one.
  const svg = pageOf(['text', 'lost'], ['startTextObject', {}], ['text', 'dropped'], ...frame({}, ['text', 'kept']));
  assert.equal(frames(svg).length, 1);
  assert.doesNotMatch(svg, /lost|dropped/);
});

test('symbol characters follow the last span font, across frames', () => {
  const svg = pageOf(
    ...frame({}, ['openSpan', { 'style:font-name': 'Wingdings' }], ['text', 'l'], ['closeSpan']),
    ...frame({}, ['text', 'l\uF0FC']),
    ...frame({}, ['openSpan', {}], ['text', 'l\uF0FC'], ['closeSpan']),
  );
  assert.deepEqual(frames(svg).map((f) => story(f).replace(/<[^>]*>/g, '')), ['\u25CF', '\u25CF\u2714', 'l\u2714']);
});

test('span CSS', () => {
  const cases = [
    [{}, ''],
    [{ 'style:font-name': 'Calibri', 'fo:font-size': '0.1667in', 'fo:color': '#1f497d' }, "font-family:'om-carlito', sans-serif;font-size:12.002px;color:#1f497d"],
    [{ 'fo:font-size': '12em' }, 'font-size:10px'],
    [{ 'style:font-name': 'Arial Black', 'fo:font-weight': 'normal', 'fo:font-style': 'italic' }, "font-family:'om-sans', sans-serif;font-weight:bold;font-style:italic"],
    [{ 'style:font-name': 'Segoe Script', 'fo:font-style': 'normal' }, "font-family:'om-garamond', serif;font-style:italic"],
    [{ 'fo:font-weight': 'bold', 'fo:font-variant': 'small-caps', 'fo:text-transform': 'uppercase', 'fo:letter-spacing': '1.5pt' }, 'font-weight:bold;font-variant:small-caps;text-transform:uppercase;letter-spacing:1.5px'],
    [{ 'fo:text-shadow': '1pt 1pt' }, 'text-shadow:1px 1px 0 rgba(0,0,0,.35)'],
    [{ 'fo:text-shadow': 'none' }, ''],
    [{ 'style:text-outline': 'true', 'fo:color': '#ff0000' }, 'color:#ff0000;-webkit-text-stroke:.4px #ff0000;color:transparent'],
    [{ 'style:text-outline': 'true' }, '-webkit-text-stroke:.4px #000000;color:transparent'],
    [{ 'style:text-outline': 'false' }, ''],
    [{ 'style:text-underline-type': 'single', 'style:text-line-through-type': 'single' }, 'text-decoration:underline line-through'],
    [{ 'style:text-underline-type': 'none', 'style:text-line-through-type': 'double' }, 'text-decoration:line-through'],
    [{ 'style:text-position': '50% 67%', 'fo:font-size': '0.3333in' }, 'font-size:23.998px;vertical-align:super;font-size:smaller'],
    [{ 'style:text-position': '-50% 67%' }, 'vertical-align:sub;font-size:smaller'],
    [{ 'style:text-position': 'super 58%' }, 'vertical-align:super;font-size:smaller'],
    [{ 'style:text-position': 'sub' }, 'vertical-align:sub;font-size:smaller'],
    [{ 'style:text-position': '0% 100%' }, ''],
    [{ 'fo:text-scale': '150.0000%' }, 'display:inline-block;transform:scaleX(1.5);transform-origin:left'],
    [{ 'fo:text-scale': '100.0000%' }, ''],
    [{ 'fo:text-scale': '1.5' }, ''],
    [{ 'fo:color': 'red"><b>' }, 'color:red&quot;&gt;&lt;b&gt;'],
  ];
  for (const [props, want] of cases) assert.equal(PubRender.spanCss(props), want, JSON.stringify(props));
});

test('paragraph CSS', () => {
  const cases = [
    [{}, ''],
    [{ 'fo:text-align': 'end' }, 'text-align:right'],
    [{ 'fo:text-align': 'start' }, 'text-align:left'],
    [{ 'fo:text-align': 'justify' }, 'text-align:justify'],
    [{ 'fo:margin-left': '0.5in', 'fo:margin-top': '6pt', 'fo:margin-right': '0in', 'fo:margin-bottom': '0.1in', 'fo:text-indent': '-0.25in' },
      'margin-top:6px;margin-bottom:7.2px;margin-left:36px;margin-right:0px;text-indent:-18px'],
    [{ 'fo:line-height': '100.0000%' }, 'line-height:1.17'],
    [{ 'fo:line-height': '150.0000%' }, 'line-height:1.755'],
    [{ 'fo:line-height': '12.0000pt' }, 'line-height:12px'],
    [{ 'fo:background-color': '#ffff00', 'fo:text-align': 'x<' }, 'text-align:x&lt;;background:#ffff00'],
  ];
  for (const [props, want] of cases) assert.equal(PubRender.paraCss(props), want, JSON.stringify(props));
  const [fo] = frames(pageOf(...frame({}, ['openParagraph', { 'fo:text-align': 'center' }], ['text', 'x'])));
  assert.match(fo, /<p style="margin:0;min-height:1em;text-align:center">x<\/p>/);
});

test('frames of one page with one long story form a chain; short stories never do', () => {
  const long = [['text', 'Une histoire assez longue pour former une chaîne de cadres liés.']];
  const short = [['text', 'Étiquette']];
  const pages = PubRender.renderPages([
    ['startPage', {}],
    ['setStyle', { 'draw:fill': 'gradient' }], ['drawRectangle', {}],
    ...frame({}, ...long), ...frame({}, ...short), ...frame({}, ...long), ...frame({}, ...short),
    ['endPage'],
    ['startPage', {}], ...frame({}, ...long), ['endPage'],
  ]);
  const attrs = (svg) => frames(svg).map((f) => /class="pub-tf"([^>]*) style/.exec(f)[1].replace(/ data-frame="[^"]*"/, ''));
  assert.deepEqual(attrs(pages[0].svg), [' data-chain="c2" data-chain-i="0"', '', ' data-chain="c2" data-chain-i="1"', '']);
  assert.deepEqual(attrs(pages[1].svg), [' data-chain="c3" data-chain-i="0"']);
  const at40 = '<p style="margin:0">' + 'x'.repeat(16) + '</p>';
  assert.equal(at40.length, 40);
  assert.deepEqual(attrs(pageOf(...frame({}, ['text', 'x'.repeat(16)]), ...frame({}, ['text', 'x'.repeat(16)]))), ['', '']);
  assert.deepEqual(attrs(pageOf(...frame({}, ['text', 'x'.repeat(17)]), ...frame({}, ['text', 'x'.repeat(17)]))),
    [' data-chain="c1" data-chain-i="0"', ' data-chain="c1" data-chain-i="1"']);
});

test('wrap floats keep text clear of what is drawn above the frame', () => {
  // A frame at 0,0 of 200 x 200 pt without padding: its content box is the frame itself.
  const base = frameBox(0, 0, 200, 200, { 'fo:padding-top': '0in', 'fo:padding-right': '0in', 'fo:padding-bottom': '0in', 'fo:padding-left': '0in' });
  const pic = (x, y, w, h) => ['drawGraphicObject', { ...frameBox(x, y, w, h), 'office:binary-data': 'AAAA' }];
  const wrap = (...above) => floats(frames(pageOf(...frame(base, ['text', 'texte']), ...above))[0]);
  const cases = [
    ['nothing above', [], []],
    ['left picture', [pic(10, 20, 50, 30)], ['float:left;clear:left;width:0;height:16px', 'float:left;clear:left;width:64px;height:38px']],
    ['right picture', [pic(150, 0, 40, 40)], ['float:right;clear:right;width:54px;height:44px']],
    ['dead centre goes right', [pic(80, 0, 40, 40)], ['float:right;clear:right;width:124px;height:44px']],
    ['over 70 % wide: full width on the left', [pic(20, 100, 150, 20)], ['float:left;clear:left;width:0;height:96px', 'float:left;clear:left;width:200px;height:28px']],
    ['over 60 % of the area: an overlay', [pic(0, 0, 160, 160)], []],
    ['too thin once clipped', [pic(0, 203, 100, 50)], []],
    ['frame with text above', [...frame(frameBox(150, 50, 40, 40), ['text', 'b'])], ['float:right;clear:right;width:0;height:46px', 'float:right;clear:right;width:54px;height:48px']],
    ['frame with only tags above', [...frame(frameBox(150, 50, 40, 40), ['openParagraph', {}], ['space'], ['closeParagraph'])], []],
    ['bitmap-filled polygon above', [['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': 'AAAA' }], ['drawPolygon', { 'svg:points': [[10, 10], [50, 10], [10, 50]].map(([x, y]) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt` })) }]],
      ['float:left;clear:left;width:0;height:6px', 'float:left;clear:left;width:54px;height:48px']],
    ['plain polygon above', [['setStyle', { 'draw:fill': 'solid' }], ['drawPolygon', { 'svg:points': [[10, 10], [50, 10], [10, 50]].map(([x, y]) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt` })) }]], []],
    // A tall float on the left, then a short obstacle whose bottom is above where its float
    // can start: negative height, which takes no room.
    ['later obstacle under a taller float', [pic(0, 0, 40, 120), pic(0, 10, 30, 20)],
      ['float:left;clear:left;width:44px;height:124px', 'float:left;clear:left;width:34px;height:-90px']],
    ['tops sorted, the right side waits for the last top', [pic(150, 60, 40, 20), pic(10, 10, 40, 20)],
      ['float:left;clear:left;width:0;height:6px', 'float:left;clear:left;width:54px;height:28px', 'float:right;clear:right;width:0;height:50px', 'float:right;clear:right;width:54px;height:28px']],
  ];
  for (const [name, above, want] of cases) assert.deepEqual(wrap(...above), want, name);
  // Drawn below the frame: no float. Rotated frames make obstacles but get no floats.
  assert.deepEqual(floats(frames(pageOf(pic(10, 20, 50, 30), ...frame(base, ['text', 't'])))[0]), []);
  const rotated = frames(pageOf(...frame(base, ['text', 'a']), ...frame({ ...frameBox(150, 50, 40, 40), 'librevenge:rotate': '10.0000in' }, ['text', 'b']), pic(10, 10, 20, 20)));
  assert.equal(floats(rotated[0]).length, 4, 'the rotated frame and the picture both make floats');
  assert.equal(floats(rotated[1]).length, 0);
  assert.ok(rotated.every((f) => !f.includes('<!--')), 'placeholders are gone');
});

test('table cells become text frames placed by column widths and row heights', () => {
  const cell = (col, row, text, spans = {}) => [['openTableCell', { 'librevenge:column': String(col), 'librevenge:row': String(row), ...spans }],
    ['openParagraph', {}], ['text', text], ['closeParagraph'], ['closeTableCell']];
  const long = 'Un texte de cellule assez long pour ressembler à une histoire.';
  const svg = pageOf(
    ['startTableObject', { 'svg:x': '1in', 'svg:y': '2in', 'svg:width': '3in', 'svg:height': '1in',
      'librevenge:table-columns': [{ 'style:column-width': '1in' }, { 'style:column-width': '0.5in' }, { 'style:column-width': '1.5in' }] }],
    ['openTableRow', { 'librevenge:row-height': '0.25in' }],
    ...cell(0, 0, 'fusion', { 'table:number-columns-spanned': '2' }), ['coveredCell', { 'librevenge:column': '1', 'librevenge:row': '0' }],
    ...cell(2, 0, 'haute', { 'table:number-rows-spanned': '2' }),
    ['closeTableRow'],
    ['openTableRow', { 'librevenge:row-height': '0.5in' }],
    ...cell(0, 1, long), ...cell(1, 1, long), ['coveredCell', { 'librevenge:column': '2', 'librevenge:row': '1' }],
    ['openTableCell', { 'librevenge:column': '3' }], ['openParagraph', {}], ['closeParagraph'], ['closeTableCell'],
    ['closeTableRow'], ['endTableObject'],
    ...frame(frameBox(72, 144, 300, 200), ['text', 'dessous']),
    ['text', 'after the table, outside any frame'],
  );
  const boxes = frames(svg).map((f) => /<foreignObject ([^>]*)>/.exec(f)[1]);
  assert.deepEqual(boxes, [
    'x="72" y="144" width="108" height="18"',
    'x="180" y="144" width="108" height="54"',
    'x="72" y="162" width="72" height="36"',
    'x="144" y="162" width="36" height="36"',
    'x="72" y="144" width="300" height="200"',
  ]);
  assert.doesNotMatch(svg, /data-chain|pub-wrap|outside any frame/, 'cells are never linked, never obstacles');
  assert.match(frames(svg)[0], /<p style="margin:0;min-height:1em;">fusion<\/p>/);
  assert.match(frames(svg)[0], /padding:2.88px 2.88px 2.88px 2.88px;/, 'cell margins');
});
