'use strict';
// Text frames: frame markup, text operations, span and paragraph CSS, story chains, wrap floats.
const test = require('node:test');
const assert = require('node:assert/strict');
const PubRender = require('../../web/document/view/render.js');

const frameBox = (x, y, w, h, extra = {}) => ({
  'svg:x': `${x}pt`, 'svg:y': `${y}pt`, 'svg:width': `${w}pt`, 'svg:height': `${h}pt`, ...extra,
});
const frame = (props, ...ops) => [['startTextObject', props], ...ops, ['endTextObject']];
// The page's markup without the frame table's references (data-frame, data-p, data-s) and the
// direction every paragraph takes from its text (dir="auto").
const pageOf = (...ops) => PubRender.renderPages([['startPage', {}], ...ops, ['endPage']])[0].svg
  .replace(/ data-(frame|p|s)="[^"]*"| dir="auto"/g, '');
const frames = (svg) => svg.match(/<foreignObject[^]*?<\/foreignObject>/g) || [];
const story = (markup) => /<div class="pub-tf"[^>]*>([^]*)<\/div><\/div><\/foreignObject>/.exec(markup)[1];
const floats = (markup) => (markup.match(/<div class="pub-wrap" style="([^"]*)"><\/div>/g) || [])
  .map((f) => /style="([^"]*)"/.exec(f)[1]);

test('a frame is a foreignObject with an outer block and a text-flow block', () => {
  const [fo] = frames(pageOf(...frame(frameBox(10, 20, 200, 100), ['text', 'x'])));
  assert.equal(fo, '<foreignObject x="10" y="20" width="200" height="100">'
    + '<div xmlns="http://www.w3.org/1999/xhtml" style="box-sizing:border-box;width:200px;height:100px;'
    + 'padding:3.6px 3.6px 3.6px 3.6px;display:flex;flex-direction:column;justify-content:flex-start;'
    + 'overflow:hidden;font-family:' + PubRender.fontStack('sans') + ';font-size:10px;line-height:1.17;'
    + 'white-space:pre-wrap;tab-size:36px;font-kerning:normal">'
    + '<div class="pub-tf" style=""><p style="margin:0">x</p></div></div></foreignObject>');
  const props = frameBox(0, 0, 300, 200, {
    'fo:padding-top': '0.1in', 'fo:padding-right': '0in', 'fo:padding-bottom': '1pt',
    'fo:padding-left': '0.0001in', 'fo:column-count': '3', 'draw:textarea-vertical-align': 'bottom',
    'librevenge:rotate': '45.0000in',
  });
  const [cols] = frames(pageOf(...frame(props)));
  // Turned by the angle as it is, as librevenge's SVG writer and LibreOffice turn text objects.
  assert.match(cols, /^<foreignObject x="0" y="0" width="300" height="200" transform="rotate\(45 150 100\)">/);
  assert.match(cols, /padding:7.2px 0px 1px 0.007px;/);
  assert.match(cols, /justify-content:safe flex-end;/);
  assert.match(cols, /<div class="pub-tf" style="column-count:3;column-gap:9px;column-fill:auto;height:100%;">/);
  // Safe: a frame whose text does not fit shows its start.
  const valign = (v) => /justify-content:([a-z -]+);/.exec(frames(pageOf(...frame({ 'draw:textarea-vertical-align': v })))[0])[1];
  assert.deepEqual(['top', 'middle', 'bottom', 'justify', undefined].map(valign),
    ['flex-start', 'safe center', 'safe flex-end', 'flex-start', 'flex-start']);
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
    + '<p style="margin:0;min-height:1lh"><span style="">Hello <span class="pub-tab">\t</span>a\nb &lt;&amp;&gt; &quot;q&quot;</span></p>'
    + '<p style="margin:0"></span><a style="color:inherit" href="http://x.fr/?a=1&amp;b=&quot;2&quot;">lien</a><a style="color:inherit" href="#"></a></p>'
    + '<p style="margin:0;min-height:1lh"></p><p style="margin:0;min-height:1lh"></p>');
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
    [{ 'style:font-name': 'Calibri', 'fo:font-size': '0.1667in', 'fo:color': '#1f497d' }, `font-family:${PubRender.fontStack('carlito')};font-size:12.002px;color:#1f497d`],
    [{ 'fo:font-size': '12em' }, 'font-size:10px'],
    [{ 'style:font-name': 'Arial Black', 'fo:font-weight': 'normal', 'fo:font-style': 'italic' }, `font-family:${PubRender.fontStack('sans')};font-weight:bold;font-style:italic`],
    [{ 'style:font-name': 'Segoe Script', 'fo:font-style': 'normal' }, `font-family:${PubRender.fontStack('garamond')};font-style:italic`],
    [{ 'fo:font-weight': 'bold', 'fo:font-variant': 'small-caps', 'fo:text-transform': 'uppercase', 'fo:letter-spacing': '1.5pt' }, 'font-weight:bold;font-variant:small-caps;text-transform:uppercase;letter-spacing:1.5px'],
    [{ 'fo:text-shadow': '1pt 1pt' }, 'text-shadow:1px 1px 0 rgba(0,0,0,.35)'],
    [{ 'fo:text-shadow': 'none' }, ''],
    [{ 'style:text-outline': 'true', 'fo:color': '#ff0000' }, 'color:#ff0000;-webkit-text-stroke:.4px #ff0000;color:transparent'],
    [{ 'style:text-outline': 'true' }, '-webkit-text-stroke:.4px #000000;color:transparent'],
    [{ 'style:text-outline': 'false' }, ''],
    [{ 'style:text-underline-type': 'single', 'style:text-line-through-type': 'single' }, 'text-decoration:underline line-through'],
    [{ 'style:text-underline-type': 'none', 'style:text-line-through-type': 'double' }, 'text-decoration:line-through double'],
    [{ 'style:font-relief': 'embossed', 'fo:text-shadow': '1pt 1pt' }, 'text-shadow:1px 1px 0 rgba(0,0,0,.35),-0.04em -0.04em 0 rgba(255,255,255,.9),0.05em 0.05em 0 rgba(0,0,0,.45)'],
    [{ 'style:font-relief': 'engraved' }, 'text-shadow:0.04em 0.04em 0 rgba(255,255,255,.9),-0.05em -0.05em 0 rgba(0,0,0,.45)'],
    [{ 'style:font-relief': 'none' }, ''],
    [{ 'style:text-position': '50% 67%', 'fo:font-size': '0.3333in' }, 'font-size:23.998px;vertical-align:super;font-size:smaller'],
    [{ 'style:text-position': '-50% 67%' }, 'vertical-align:sub;font-size:smaller'],
    [{ 'style:text-position': 'super 58%' }, 'vertical-align:super;font-size:smaller'],
    [{ 'style:text-position': 'sub' }, 'vertical-align:sub;font-size:smaller'],
    [{ 'style:text-position': '0% 100%' }, ''],
    // A horizontal scale goes on the span's words (see the story test below), not on the span.
    [{ 'fo:text-scale': '150.0000%' }, ''],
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
  assert.match(fo, /<p style="margin:0;min-height:1lh;text-align:center">x<\/p>/);
});

test('frames chain only when they share the file\'s story id, on one page or across pages', () => {
  const card = [['text', 'Jean Dupont, menuisier — 12 rue des Lilas, 75020 Paris — 01 23 45 67 89']];
  const attrs = (svg) => frames(svg).map((f) => /class="pub-tf"([^>]*) style/.exec(f)[1].replace(/ data-frame="[^"]*"/, ''));
  // Six identical business cards: six frames, no chain.
  const sheet = PubRender.renderPages([['startPage', {}], ...Array.from({ length: 6 }, () => frame({}, ...card)).flat(), ['endPage']]);
  assert.deepEqual(attrs(sheet[0].svg), ['', '', '', '', '', '']);
  assert.ok(sheet[0].frames.every((f) => f.chain === null));
  // One story over two pages, another on the first; the story order goes along when given.
  const story = (id, extra = {}) => ({ 'ombrel:story': id, ...extra });
  const pages = PubRender.renderPages([
    ['startPage', {}], ...frame(story('12'), ...card), ...frame(story('31', { 'ombrel:story-order': '2' }), ['text', 'b']),
    ...frame(story('12'), ...card), ['endPage'],
    ['startPage', {}], ...frame(story('31', { 'ombrel:story-order': '1' }), ['text', 'a']), ...frame(story('12'), ...card), ['endPage'],
    ...frame(story('12'), ...card),
  ]);
  assert.deepEqual(attrs(pages[0].svg), [' data-chain="c1" data-chain-i="0"', ' data-chain="c2" data-chain-i="0" data-chain-order="2"', ' data-chain="c1" data-chain-i="1"']);
  assert.deepEqual(attrs(pages[1].svg), [' data-chain="c2" data-chain-i="1" data-chain-order="1"', ' data-chain="c1" data-chain-i="2"']);
  assert.deepEqual(pages[1].frames.map((f) => [f.story, f.storyOrder, f.chain]),
    [['31', 1, { id: 'c2', index: 1, order: 1 }], ['12', null, { id: 'c1', index: 2 }]]);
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
    ['a full-width frame hanging over the bottom edge is a neighbour, not an obstacle', [...frame(frameBox(0, 190, 200, 40), ['text', 'b'])], []],
    ['a narrow frame hanging over the top edge pushes the lines beside it', [...frame(frameBox(0, -20, 40, 60), ['text', 'b'])], ['float:left;clear:left;width:44px;height:44px']],
    ['a full-width frame hanging over the top edge pushes the text below it', [...frame(frameBox(0, -20, 200, 60), ['text', 'b'])], ['float:left;clear:left;width:200px;height:44px']],
    ['frame with only tags above', [...frame(frameBox(150, 50, 40, 40), ['openParagraph', {}], ['space'], ['closeParagraph'])], []],
    ['bitmap-filled polygon above', [['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': 'AAAA' }], ['drawPolygon', { 'svg:points': [[10, 10], [50, 10], [10, 50]].map(([x, y]) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt` })) }]],
      ['float:left;clear:left;width:0;height:6px', 'float:left;clear:left;width:54px;height:48px']],
    ['plain polygon above', [['setStyle', { 'draw:fill': 'solid' }], ['drawPolygon', { 'svg:points': [[10, 10], [50, 10], [10, 50]].map(([x, y]) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt` })) }]], []],
    // Wrap "none" in the file: the text runs under the picture or frame.
    ['frame with text above, wrap none', [...frame(frameBox(150, 50, 40, 40, { 'ombrel:wrap': 'none' }), ['text', 'b'])], []],
    ['bitmap-filled polygon above, wrap none', [['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': 'AAAA', 'ombrel:wrap': 'none' }], ['drawPolygon', { 'svg:points': [[10, 10], [50, 10], [10, 50]].map(([x, y]) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt` })) }]], []],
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
  assert.ok(floats(rotated[0]).some((f) => f.startsWith('float:left')) && floats(rotated[0]).some((f) => f.startsWith('float:right')),
    'the rotated frame and the picture both make floats');
  assert.equal(floats(rotated[1]).length, 0);
  assert.ok(rotated.every((f) => !f.includes('<!--')), 'placeholders are gone');
  // A turned obstacle takes its turned place: a quarter turn swaps width and height, any other
  // angle gives floats that follow its slanted outline step by step.
  const turned = (angle, box) => floats(frames(pageOf(...frame(base, ['text', 'a']),
    ['drawGraphicObject', { ...box, 'office:binary-data': 'AAAA', 'librevenge:rotate': angle }]))[0]);
  assert.deepEqual(turned('90', frameBox(150, 50, 40, 100)), ['float:right;clear:right;width:0;height:76px', 'float:right;clear:right;width:84px;height:48px']);
  assert.deepEqual(turned('180', frameBox(150, 50, 40, 100)), ['float:right;clear:right;width:0;height:46px', 'float:right;clear:right;width:54px;height:108px']);
  const slanted = turned('-30', frameBox(120, 20, 40, 140)).filter((f) => !/width:0;/.test(f));
  const widths = slanted.map((f) => Number(/width:([\d.]+)px/.exec(f)[1]));
  assert.ok(slanted.length > 4 && slanted.every((f) => f.startsWith('float:right')), slanted.join(' | '));
  assert.ok(Math.max(...widths) - Math.min(...widths) > 20, `the steps follow the outline: ${widths}`);
});

test('where the file lists what a frame wraps around, those shapes are its obstacles', () => {
  const base = (around) => frameBox(0, 0, 200, 200, { 'fo:padding-top': '0in', 'fo:padding-right': '0in',
    'fo:padding-bottom': '0in', 'fo:padding-left': '0in', 'ombrel:shape-id': '1', 'ombrel:wrap-around': around });
  const pic = (id, x, y, w, h) => [['setStyle', { 'ombrel:shape-id': id }], ['drawGraphicObject', { ...frameBox(x, y, w, h), 'office:binary-data': 'AAAA' }]];
  // Clip art drawn as plain shapes, which the page alone does not show as an obstacle.
  const art = (id, x, y, w, h) => [['setStyle', { 'draw:fill': 'solid', 'ombrel:shape-id': id }],
    ['drawPolygon', { 'svg:points': [[x, y], [x + w, y], [x, y + h]].map(([px, py]) => ({ 'svg:x': `${px}pt`, 'svg:y': `${py}pt` })) }]];
  const wrap = (around, ...above) => floats(frames(pageOf(...frame(base(around), ['text', 'texte']), ...above))[0]);
  const right = ['float:right;clear:right;width:54px;height:44px'];
  const cases = [
    ['a listed plain shape', '7', art('7', 150, 0, 40, 40), right],
    ['a listed frame of text', '7', frame(frameBox(150, 0, 40, 40, { 'ombrel:shape-id': '7' }), ['text', 'b']), right],
    ['an empty list: a picture above is passed over', '', pic('7', 150, 0, 40, 40), []],
    ['only the listed one of two pictures', '8', [...pic('7', 10, 20, 50, 30), ...pic('8', 150, 0, 40, 40)], right],
    // Over most of the frame, it would push every word out of sight.
    ['a listed picture over 60 % of the frame stays an overlay', '7', pic('7', 0, 0, 160, 160), []],
  ];
  for (const [name, around, above, want] of cases) assert.deepEqual(wrap(around, ...above), want, name);
  // No list (files before 2002): what the page shows above the frame, as before.
  const guessed = frames(pageOf(...frame(base(undefined), ['text', 'a']), ...pic('7', 150, 0, 40, 40), ...art('8', 10, 20, 40, 40)));
  assert.deepEqual(floats(guessed[0]), right);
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
  assert.match(frames(svg)[0], /<p style="margin:0;min-height:1lh">fusion<\/p>/);
  assert.match(frames(svg)[0], /padding:2.88px 2.88px 2.88px 2.88px;/, 'cell margins');
});

test('fields: a page-number field shows the page number; no control character is left', () => {
  const text = (pages) => pages.map((p) => p.svg.match(/<p[^>]*>[^]*?<\/p>/g).map((m) => m.replace(/<[^>]*>/g, '')).join('|'));
  const pages = PubRender.renderPages([
    ['startPage', {}], ['setStyle', {}], ['endPage'], // tool defaults: no page of the document
    ...[1, 2].flatMap(() => [['startPage', {}], ...frame({},
      ['openParagraph', {}], ['text', 'Page \u0005 sur 2'], ['closeParagraph'],
      // The converter may name the field on its span; its text is then the page number, once.
      ['openParagraph', {}], ['openSpan', { 'ombrel:field': 'page-number' }], ['text', '#'], ['text', '#'], ['closeSpan'], ['closeParagraph'],
      // Other fields (dates, times) and stray control characters are not drawn; Word's line
      // break and hyphens keep their meaning.
      ['openParagraph', {}], ['text', 'date \u0006 fin\u0001\u0093'], ['openSpan', { 'ombrel:field': 'other' }], ['text', '\u0005'], ['closeSpan'], ['closeParagraph'],
      ['openParagraph', {}], ['text', 'Ausgangs\u001flösung\u000bsuite\u001ex\tfin'], ['closeParagraph'],
    ), ['endPage']]),
  ]);
  assert.deepEqual(text(pages.slice(1)), [
    'Page 1 sur 2|1|date  fin|Ausgangs\u00adlösung\nsuite\u2011x\tfin',
    'Page 2 sur 2|2|date  fin|Ausgangs\u00adlösung\nsuite\u2011x\tfin',
  ]);
  const runs = pages[2].frames[0].paragraphs.map((p) => p.runs.map((r) => [r.text, r.field]));
  assert.deepEqual(runs.slice(0, 2), [[['Page 2 sur 2', 'page-number']], [['2', 'page-number']]]);
  assert.equal(pages[2].styles.spans.find((st) => st.field === 'other').field, 'other');
});

test('a paragraph\'s lines, and an empty paragraph, take the font of its smallest span', () => {
  const story = (...ops) => /<div class="pub-tf"[^>]*>([^]*?)<\/div>/.exec(pageOf(...frame({}, ...ops)))[1];
  const seven = { 'fo:font-size': '7pt', 'style:font-name': 'Calibri' };
  assert.equal(story(
    ['openParagraph', {}], ['openSpan', seven], ['text', 'Rue des Lilas'], ['closeSpan'], ['openSpan', { 'fo:font-size': '9pt' }], ['text', ' 12'], ['closeSpan'], ['closeParagraph'],
    ['openParagraph', {}], ['openSpan', seven], ['closeSpan'], ['closeParagraph'],
    ['openParagraph', {}], ['openSpan', { 'fo:font-size': '24pt', 'style:text-position': 'super' }], ['text', 'x'], ['closeSpan'], ['openSpan', {}], ['text', 'y'], ['closeSpan'], ['closeParagraph'],
    ['openParagraph', {}], ['closeParagraph'],
  ), '<p style="margin:0;min-height:1lh;font-size:7px;font-family:' + PubRender.fontStack('carlito') + '"><span style="' + PubRender.spanCss(seven) + '">Rue des Lilas</span><span style="font-size:9px"> 12</span></p>'
    + '<p style="margin:0;min-height:1lh;font-size:7px;font-family:' + PubRender.fontStack('carlito') + '"><span style="' + PubRender.spanCss(seven) + '"></span></p>'
    + '<p style="margin:0;min-height:1lh"><span style="font-size:24px;vertical-align:super;font-size:smaller">x</span><span style="">y</span></p>'
    + '<p style="margin:0;min-height:1lh"></p>');
  const [p] = PubRender.renderPages([['startPage', {}], ...frame({}, ['openParagraph', {}], ['openSpan', seven], ['closeSpan'], ['closeParagraph']), ['endPage']]);
  assert.deepEqual([p.frames[0].paragraphs[0].style.size, p.frames[0].paragraphs[0].style.fam], [7, 'carlito']);
});

test('underline styles: CSS where it has them, the exact kind for the writers, words only word by word', () => {
  const u = (style, type = 'single', extra = {}) => ({ 'style:text-underline-type': type, 'style:text-underline-style': style, 'style:text-underline-mode': 'continuous', 'style:text-underline-width': 'auto', ...extra });
  const cases = [
    [u('solid'), 'text-decoration:underline', ''],
    [u('solid', 'double'), 'text-decoration:underline double', ''],
    [u('dotted'), 'text-decoration:underline dotted', ''],
    [u('dotted', 'single', { 'style:text-underline-width': 'bold' }), 'text-decoration:underline dotted;text-decoration-thickness:0.1em', ''],
    [u('dash'), 'text-decoration:underline dashed', ''],
    [u('long-dash'), 'text-decoration:underline dashed', ' data-u="long-dash"'],
    [u('dot-dash'), 'text-decoration:underline dashed', ' data-u="dot-dash"'],
    [u('dot-dot-dash'), 'text-decoration:underline dashed', ' data-u="dot-dot-dash"'],
    [u('wave'), 'text-decoration:underline wavy', ''],
    [u('wave', 'double'), 'text-decoration:underline wavy', ' data-u-double=""'],
  ];
  for (const [props, css, attrs] of cases) {
    const [fo] = frames(pageOf(...frame({}, ['openSpan', props], ['text', 'deux mots'], ['closeSpan'])));
    assert.equal(/<span([^>]*) style="([^"]*)">deux mots</.exec(fo).slice(1).join('|'), attrs + '|' + css, JSON.stringify(props));
  }
  const words = u('solid', 'single', { 'style:text-underline-mode': 'skip-white-space' });
  assert.equal(story(frames(pageOf(...frame({}, ['openSpan', words], ['text', 'mots  seuls'], ['space'], ['text', 'x'], ['closeSpan'])))[0]),
    '<p style="margin:0"><span style=""><u style="text-decoration:underline">mots</u>  <u style="text-decoration:underline">seuls</u> <u style="text-decoration:underline">x</u></span></p>');
  const [page] = PubRender.renderPages([['startPage', {}], ...frame({}, ['openSpan', { ...words, 'style:font-relief': 'engraved' }], ['closeSpan']), ['endPage']]);
  const rec = page.styles.spans[0];
  assert.deepEqual([rec.underline, rec.underlineStyle, rec.underlineWidth, rec.underlineMode, rec.relief], ['single', 'solid', 'auto', 'skip-white-space', 'engraved']);
});

test('paragraphs take their direction from their first letter; spans name their language', () => {
  const [page] = PubRender.renderPages([['startPage', {}], ...frame({},
    ['openParagraph', {}], ['openSpan', { 'fo:language': 'ar', 'fo:country': 'EG' }], ['text', 'مرحبا'], ['closeSpan'], ['closeParagraph'],
    ['openSpan', { 'fo:language': 'zh', 'fo:script': 'Hant', 'fo:country': 'TW' }], ['closeSpan'],
    ['openSpan', { 'fo:language': 'x"y', 'fo:country': 'FR' }], ['closeSpan'],
  ), ['endPage']]);
  assert.deepEqual(page.svg.match(/<(p|span)[^>]*>/g).map((t) => t.replace(/ (data-[ps]|style)="[^"]*"/g, '')),
    ['<p dir="auto">', '<span lang="ar-EG">', '<p dir="auto">', '<span lang="zh-Hant-TW">', '<span>']);
  assert.deepEqual(page.styles.spans.map((s) => s.lang), ['ar-EG', 'zh-Hant-TW', null]);
});
