'use strict';
// Live layout pass in headless Chromium: linked frames flow their story, overflowing frames
// shrink. Small synthetic streams, rendered and laid out the way the window does it.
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

const box = (x, y, w, h2, extra = {}) => ({
  'svg:x': `${x}pt`, 'svg:y': `${y}pt`, 'svg:width': `${w}pt`, 'svg:height': `${h2}pt`, ...extra,
});
const noPad = { 'fo:padding-top': '0in', 'fo:padding-right': '0in', 'fo:padding-bottom': '0in', 'fo:padding-left': '0in' };
const frame = (props, ...ops) => [['startTextObject', props], ...ops, ['endTextObject']];
const pic = (x, y, w, h2) => ['drawGraphicObject', { ...box(x, y, w, h2), 'office:binary-data': 'iVBORw0KGgo=' }];
const words = (n, from = 1) => Array.from({ length: n }, (_, i) => `mot${from + i}`).join(' ');

// Frames of one story, as the converter marks them.
const linked = (props, id = '5') => ({ ...props, 'ombrel:story': id });

// Renders pages (each a list of operations) and reports every frame as the layout pass left it.
async function layOutPages(...pages) {
  await h.render(page, pages.flatMap((ops) => [['startPage', {}], ...ops, ['endPage']]));
  return page.evaluate(() => Array.from(document.querySelectorAll('#pages .pub-tf')).map((tf) => {
    const firstPara = Array.from(tf.children).find((c) => c.tagName === 'P');
    const record = window.harness.doc.pages.flatMap((p) => p.frames).find((f) => f.element === tf);
    return {
      flow: record ? [record.fromTop, record.continues] : null,
      text: Array.from(tf.querySelectorAll('p')).map((p) => p.textContent).join('\n'),
      chain: tf.getAttribute('data-chain'),
      align: tf.parentElement.style.justifyContent,
      zoom: tf.style.zoom,
      transform: tf.style.transform,
      floats: Array.from(tf.children).filter((c) => c.classList.contains('pub-wrap'))
        .map((f) => [parseFloat(f.style.width) || 0, parseFloat(f.style.height) || 0]),
      indent: firstPara ? firstPara.style.textIndent : null,
      spans: Array.from(tf.querySelectorAll('span')).map((s) => s.getAttribute('style')),
    };
  }));
}

const layOut = (...ops) => layOutPages(ops);

test('a story filling one and a half frames of a three-frame chain flows and stays whole', async () => {
  const story = words(60);
  const ops = [
    ['openParagraph', { 'fo:text-indent': '0.25in', 'fo:text-align': 'justify' }],
    ['openSpan', { 'fo:color': '#aa0000', 'style:font-name': 'Georgia' }], ['text', story], ['closeSpan'],
    ['closeParagraph'],
  ];
  const mid = { ...noPad, 'draw:textarea-vertical-align': 'middle' };
  const frames = await layOut(
    ...frame(box(20, 20, 200, 100, linked(mid)), ...ops),
    ...frame(box(240, 20, 200, 100, linked(mid)), ...ops),
    ...frame(box(460, 20, 200, 100, linked(mid)), ...ops),
    pic(470, 30, 40, 40), // above the third frame: it has floats before the pass
  );
  assert.equal(frames.length, 3);
  const [a, b, c] = frames;
  assert.ok(a.text.length > 0 && b.text.length > 0, 'two frames hold text');
  assert.deepEqual([c.text, c.floats], ['', []], 'the third frame is emptied, floats included');
  // Every word once, in order, none split at the cut.
  assert.deepEqual(`${a.text} ${b.text}`.trim().split(/\s+/), story.split(' '));
  assert.match(a.text, /mot\d+\s*$/);
  assert.match(b.text, /^mot\d+/);
  // A full frame starts at its top; the frame where the story ends keeps its own alignment.
  assert.deepEqual([a.align, b.align], ['flex-start', 'safe center']);
  // The frame table says so for the writers: laid out from the top, text carried on.
  assert.deepEqual([a.flow, b.flow, c.flow], [[true, false], [false, true], [false, false]]);
  assert.match(a.chain, /^d\d+-c1$/, 'chain ids carry the document prefix');
  assert.equal(b.chain, a.chain);
  // The continued paragraph keeps its formatting but not its first-line indent.
  assert.equal(a.indent, '18px');
  assert.equal(b.indent, '0px');
  assert.deepEqual(b.spans, a.spans);
});

test('a story flows through its frames in reading order, whatever their drawing order', async () => {
  // Drawn middle, right, left, as in some newsletter templates; read left, middle, right.
  const ops = [['text', words(100)]];
  const [middle, right, left] = await layOut(
    ...frame(box(220, 20, 180, 60, linked(noPad)), ...ops),
    ...frame(box(420, 20, 180, 60, linked(noPad)), ...ops),
    ...frame(box(20, 20, 180, 60, linked(noPad)), ...ops),
  );
  assert.match(left.text, /^mot1 /);
  assert.deepEqual(`${left.text} ${middle.text} ${right.text}`.trim().split(/\s+/).slice(0, 30), words(30).split(' '));
});

test('frames of two columns pass on what overflows their last column', async () => {
  const ops = [['text', words(120)]];
  const cols = { ...noPad, 'fo:column-count': '2', 'fo:column-gap': '10pt' };
  const [a, b] = await layOut(...frame(box(20, 20, 300, 60, linked(cols)), ...ops), ...frame(box(20, 100, 300, 300, linked(cols)), ...ops));
  assert.ok(a.text.length > 0 && b.text.length > 0);
  assert.deepEqual(`${a.text} ${b.text}`.trim().split(/\s+/), words(120).split(' '));
  assert.equal(b.chain, a.chain);
});

test('a cut between two paragraphs also starts the next frame without indent', async () => {
  const para = (n, from) => [['openParagraph', { 'fo:text-indent': '0.5in' }], ['text', words(n, from)], ['closeParagraph']];
  const ops = [...para(40, 1), ...para(40, 41), ...para(40, 81)];
  const frames = await layOut(
    ...frame(box(20, 20, 200, 80, linked(noPad)), ...ops),
    ...frame(box(240, 20, 200, 300, linked(noPad)), ...ops),
  );
  assert.deepEqual(`${frames[0].text} ${frames[1].text}`.trim().split(/\s+/), words(120).split(' '));
  assert.equal(frames[1].indent, '0px');
});

test('a cut that falls inside a word moves the whole word', async () => {
  // Lines of the long hyphenated word break after hyphens, so the first line below the frame
  // starts inside it.
  const ops = [['text', `début ${'tic-tac-'.repeat(60)}fin`]];
  const frames = await layOut(...frame(box(20, 20, 100, 40, linked(noPad)), ...ops), ...frame(box(20, 100, 100, 400, linked(noPad)), ...ops));
  assert.equal(frames[0].text, 'début ');
  assert.equal(frames[1].text, `${'tic-tac-'.repeat(60)}fin`);
});

test('frames without a shared story never chain, however alike: six identical cards stay six cards', async () => {
  const card = [['openParagraph', { 'fo:text-align': 'center' }], ['text', 'Association des parents d’élèves · Kermesse du 14 juin 2026'], ['closeParagraph']];
  const bottom = { 'draw:textarea-vertical-align': 'bottom' };
  const frames = await layOut(...[0, 1, 2, 3, 4, 5].flatMap((i) => frame(box(20 + (i % 2) * 260, 20 + Math.floor(i / 2) * 90, 240, 60, bottom), ...card)));
  assert.equal(frames.length, 6);
  for (const f of frames) {
    assert.equal(f.text, 'Association des parents d’élèves · Kermesse du 14 juin 2026');
    assert.equal(f.chain, null);
    assert.equal(f.align, 'safe flex-end');
    assert.deepEqual(f.flow, [false, false]);
  }
  // Each is then shrunk on its own: only the card in the smaller frame needs it.
  const [big, small] = await layOut(...frame(box(20, 20, 300, 60, noPad), ...card), ...frame(box(20, 100, 300, 9.4, noPad), ...card));
  assert.equal(big.zoom, '');
  assert.ok(Number(small.zoom) > 0.72 && Number(small.zoom) < 1, small.zoom);
});

test('a story continued on the next page goes on where the first page stopped', async () => {
  const ops = [['text', words(150)]];
  const frames = await layOutPages(
    [...frame(box(20, 20, 200, 60, linked(noPad, '9')), ...ops), ...frame(box(20, 100, 200, 60, linked(noPad, '3')), ['text', 'Encadré'])],
    [...frame(box(20, 20, 200, 400, linked(noPad, '9')), ...ops)],
  );
  const [first, box2, next] = frames;
  assert.equal(box2.text, 'Encadré', 'another story stays as it is');
  assert.ok(first.text.length > 0 && next.text.length > first.text.length);
  assert.deepEqual(`${first.text} ${next.text}`.trim().split(/\s+/), words(150).split(' '));
  assert.equal(next.chain, first.chain);
});

test('the story order of the file decides over the reading order; a story that fits leaves the rest empty', async () => {
  const ops = [['text', words(100)]];
  const order = (n, props) => ({ ...linked(props), 'ombrel:story-order': String(n) });
  const [left, right] = await layOut(
    ...frame(box(20, 20, 180, 60, order(2, noPad)), ...ops),
    ...frame(box(220, 20, 180, 60, order(1, noPad)), ...ops),
  );
  assert.match(right.text, /^mot1 /);
  assert.deepEqual(`${right.text} ${left.text}`.trim().split(/\s+/).slice(0, 20), words(20).split(' '));
  const middle = { ...noPad, 'draw:textarea-vertical-align': 'middle' };
  const [whole, empty] = await layOut(...frame(box(20, 20, 300, 200, linked(middle)), ['text', 'Court']), ...frame(box(20, 300, 300, 200, linked(middle)), ['text', 'Court']));
  assert.deepEqual([whole.text, whole.align, empty.text], ['Court', 'safe center', '']);
});

// Ten lines of exactly 12 pt: 120 pt of text.
const tenLines = [['openParagraph', { 'fo:line-height': '12.0000pt' }],
  ...Array.from({ length: 10 }, (_, i) => [['text', `ligne ${i}`], ['lineBreak']]).flat().slice(0, -1),
  ['closeParagraph']];

test('an overflowing frame shrinks to the first zoom at which it fits, or stays clipped', async () => {
  // 116 pt of room (plus the 1 pt tolerance): 120 x 0.98 does not fit, 120 x 0.96 does.
  const [slight] = await layOut(...frame(box(20, 20, 200, 115, noPad), ...tenLines));
  assert.equal(slight.zoom, '0.96');
  const [hopeless] = await layOut(...frame(box(20, 20, 200, 40, noPad), ...tenLines));
  assert.equal(hopeless.zoom, '');
  assert.match(hopeless.text, /ligne 9/, 'the text is clipped, not cut');
  const [fits] = await layOut(...frame(box(20, 20, 200, 130, noPad), ...tenLines));
  assert.equal(fits.zoom, '');
  // A word wider than the frame is never broken: it is narrowed, or shrunk, to fit.
  const [wide] = await layOut(...frame(box(20, 20, 100, 100, noPad), ['text', 'anticonstitutionnellement']));
  assert.ok(/^scaleX\(0\.\d+\)$/.test(wide.transform) || wide.zoom !== '', `${wide.transform} ${wide.zoom}`);
});

test('wrap floats keep their size on the page under zoom', async () => {
  // A picture making a 100 x 50 pt float, and 120 pt of text in 96 pt: zoom 0.80.
  const [f] = await layOut(...frame(box(0, 0, 200, 96, noPad), ...tenLines), pic(4, 4, 92, 42));
  assert.equal(Number(f.zoom), 0.8);
  assert.equal(f.floats.length, 1);
  assert.ok(Math.abs(f.floats[0][0] - 125) < 0.01 && Math.abs(f.floats[0][1] - 62.5) < 0.01, String(f.floats[0]));
  const [clipped] = await layOut(...frame(box(0, 0, 200, 30, noPad), ...tenLines), pic(4, 4, 92, 10));
  assert.equal(clipped.zoom, '');
  assert.deepEqual(clipped.floats, [[100, 18]], 'floats get their own size back');
});

test('a story alone on its page loses its chain mark and can shrink', async () => {
  const frames = await layOut(...frame(box(20, 20, 200, 115, noPad), ...tenLines));
  assert.equal(frames[0].chain, null);
  assert.equal(frames[0].zoom, '0.96');
});

test('a block of 7 pt type, blank lines included, is as tall as its own lines: it fits without shrinking', async () => {
  const seven = { 'fo:font-size': '7pt', 'style:font-name': 'Arial' };
  const line = (text) => [['openParagraph', {}], ['openSpan', seven], ...(text ? [['text', text]] : []), ['closeSpan'], ['closeParagraph']];
  // Four lines and a blank one of 7 pt at 1.17: 41 pt; at the frame's 10 pt they would be 58.5.
  const ops = [...line('Mairie de Saint-Jean'), ...line('12 place de la Fontaine'), ...line(''), ...line('01 23 45 67 89'), ...line('mairie@example.fr')];
  const [block] = await layOut(...frame(box(20, 20, 200, 43, noPad), ...ops));
  assert.equal(block.zoom, '', 'not shrunk');
  const heights = await page.evaluate(() => [...document.querySelectorAll('#pages .pub-tf p')].map((p) => p.getBoundingClientRect().height
    / document.querySelector('#pages svg').getScreenCTM().a));
  for (const hgt of heights) assert.ok(Math.abs(hgt - 7 * 1.17) < 0.3, `a line of ${hgt} pt`);
});
