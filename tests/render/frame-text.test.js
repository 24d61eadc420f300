'use strict';
// What the layout pass records of each text frame's text for the Office writers
// (view/frame-text.js): the pieces of its story it holds, its floats and the lines beside them.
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
const words = (n, from = 1) => Array.from({ length: n }, (_, i) => `mot${from + i}`).join(' ');
const para = (text) => [['openParagraph', {}], ['openSpan', { 'fo:font-size': '10pt' }], ['text', text], ['closeSpan'], ['closeParagraph']];
const story = (props, paragraphs) => [['startTextObject', { ...props, 'ombrel:story': '5' }], ...paragraphs.flat(), ['endTextObject']];

// Each text frame as its records say: the text its pieces name (sliced from the paragraphs
// of the records), the text its markup shows, its pieces, floats and lines.
async function recorded(pages) {
  await h.render(page, pages.flatMap((ops) => [['startPage', {}], ...ops, ['endPage']]));
  return page.evaluate(() => {
    const all = window.harness.doc.pages.flatMap((p) => p.frames).filter((f) => f.kind === 'text');
    const styles = window.harness.doc.pages[0].styles;
    const byStyle = new Map(all.flatMap((f) => f.paragraphs.map((p) => [styles.paragraphs.indexOf(p.style), p])));
    const text = (p) => p.runs.map((r) => (r.br ? '\n' : r.text)).join('');
    return all.map((f) => ({
      pieces: f.pieces.map(({ style, from, to }) => [from, to]),
      text: f.pieces.map((pc) => text(byStyle.get(pc.style)).slice(pc.from, pc.to)).join('¶'),
      shown: Array.from(f.element.querySelectorAll('p')).map((p) => p.textContent).join('¶'),
      floats: f.floats, lines: f.lines,
      lineText: f.lines.map((l, i) => {
        const next = f.lines[i + 1];
        const p = text(byStyle.get(f.pieces[l.piece].style));
        return p.slice(l.at, next && next.piece === l.piece ? next.at : f.pieces[l.piece].to).trim();
      }),
    }));
  });
}

test('a story cut by the flow: each frame names the part of each paragraph it holds, on any page', async () => {
  const paragraphs = [para(words(40)), para(words(30, 41)), para(words(20, 71))];
  const frames = await recorded([
    [...story(box(20, 20, 200, 60, noPad), paragraphs), ...story(box(240, 20, 200, 60, noPad), paragraphs)],
    story(box(20, 20, 200, 200, noPad), paragraphs),
  ]);
  assert.equal(frames.length, 3);
  for (const f of frames) assert.equal(f.text, f.shown);
  assert.equal(frames.map((f) => f.text).join(' ').replace(/¶/g, ' ').replace(/\s+/g, ' '), words(90), 'every word once, in order');
  // A paragraph the flow cut goes on where its piece in the previous frame stopped.
  const [a, b] = frames;
  assert.equal(a.pieces[0][0], 0);
  assert.ok(b.pieces[0][0] > 0 && b.pieces[0][0] === a.pieces.at(-1)[1], JSON.stringify([a.pieces, b.pieces]));
  assert.deepEqual(frames.map((f) => [f.floats, f.lines]), [[[], []], [[], []], [[], []]], 'no floats, no lines measured');
});

test('a frame beside a picture: its float from the content box, its lines top to bottom from their first word', async () => {
  const text = words(60);
  const [f] = await recorded([[
    ['startTextObject', box(50, 50, 200, 150, noPad)], ...para(text), ['endTextObject'],
    ['drawGraphicObject', { ...box(54, 54, 92, 42), 'office:binary-data': 'iVBORw0KGgo=' }],
  ]]);
  assert.equal(f.floats.length, 1);
  const o = f.floats[0];
  assert.deepEqual([o.x0, o.y0, o.x1, o.y1].map((v) => Math.round(v)), [0, 0, 100, 50]);
  assert.ok(f.lines.length > 4, JSON.stringify(f.lines));
  assert.ok(f.lines.every((l, i) => i === 0 || l.y0 >= f.lines[i - 1].y1 - 0.01), 'top to bottom, one per line');
  assert.equal(f.lineText.join(' '), text, 'the lines start at words and cover the text');
  // Lines beside the float are shorter than those below it.
  const beside = f.lineText.filter((t, i) => f.lines[i].y1 <= 50).map((t) => t.length);
  const below = f.lineText.filter((t, i) => f.lines[i].y0 >= 50).slice(0, -1).map((t) => t.length);
  assert.ok(Math.max(...beside) < Math.min(...below), JSON.stringify(f.lineText));
});
