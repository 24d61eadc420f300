'use strict';
// The renderer's text rules in headless Chromium, on small synthetic streams: tabs at their
// stops, a frame that overflows never hiding its start, a wide substitute narrowed before it is
// shrunk, words broken only where a line may break, a horizontal scale as a real width, table
// rows grown to their text, blank pages kept, a calendar laid out with tabs.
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
const para = (props, ...ops) => [['openParagraph', props], ...ops, ['closeParagraph']];
const span = (props, ...ops) => [['openSpan', { 'style:font-name': 'Arial', 'fo:font-size': '12pt', ...props }], ...ops, ['closeSpan']];
const stop = (inches, type, extra = {}) => ({ 'style:position': `${inches}in`, 'style:type': type, ...extra });

// Renders one page and reports every text frame: its words (in points from the frame's text
// area, the leaders of tabs apart), its record and its box on the page.
async function layOut(...ops) {
  await h.render(page, [['startPage', {}], ...ops, ['endPage']]);
  return page.evaluate(() => Array.from(document.querySelectorAll('#pages .pub-tf')).map((tf) => {
    const record = window.harness.doc.pages.flatMap((p) => p.frames).find((f) => f.element === tf);
    const outer = tf.parentElement, fo = tf.closest('foreignObject');
    const area = outer.getBoundingClientRect();
    const scale = area.width / parseFloat(outer.style.width);
    const pad = (side) => parseFloat(outer.style.getPropertyValue('padding-' + side)) || 0;
    const words = [], leaders = [];
    const walker = document.createTreeWalker(tf, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const m of node.data.matchAll(/\S+/g)) {
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0);
        const at = (x) => (x - area.left) / scale - pad('left');
        const word = {
          text: m[0], left: at(rects[0].left), right: at(rects[rects.length - 1].right),
          top: (rects[0].top - area.top) / scale - pad('top'), lines: new Set(rects.map((r) => Math.round(r.top))).size,
        };
        (node.parentElement.closest('.pub-leader') ? leaders : words).push(word);
      }
    }
    return {
      words, leaders, narrow: record.narrow, zoom: record.zoom, fromTop: record.fromTop,
      y: record.y, h: record.h, foY: Number(fo.getAttribute('y')), foH: Number(fo.getAttribute('height')),
    };
  }));
}

const near = (actual, expected, what, slack = 1) =>
  assert.ok(Math.abs(actual - expected) <= slack, `${what}: ${actual} for ${expected}`);

test('tabs reach their stops: left, right with a leader, centre and decimal, then the default stops', async () => {
  const stops = [stop(1, 'left'), stop(3, 'right', { 'style:leader-text': '.' }), stop(4, 'center'),
    stop(5, 'char', { 'style:char': '.' })];
  const [f, plain] = await layOut(
    ...frame(box(20, 20, 500, 100, noPad), ...para({ 'style:tab-stops': stops },
      ...span({}, ['text', 'a'], ['tab'], ['text', 'left'], ['tab'], ['text', 'right'], ['tab'], ['text', 'centre'], ['tab'], ['text', '12.5']))),
    ...frame(box(20, 200, 500, 100, noPad), ...para({},
      ...span({}, ['text', 'x'], ['tab'], ['text', 'y'], ['tab'], ['text', 'wwwwwwwwww'], ['tab'], ['text', 'z']))),
  );
  const word = (fr, text) => fr.words.find((w) => w.text === text);
  near(word(f, 'left').left, 72, 'left stop');
  near(word(f, 'right').right, 216, 'right stop');
  near((word(f, 'centre').left + word(f, 'centre').right) / 2, 288, 'centre stop');
  // The decimal stop aligns the full stop: "12" ends there.
  const number = word(f, '12.5');
  assert.ok(number.left < 360 && number.right > 360, `decimal stop: ${number.left}..${number.right}`);
  // The leader fills the room before the right stop with its character.
  assert.equal(f.leaders.length, 1);
  assert.match(f.leaders[0].text, /^\.{10,}$/);
  assert.ok(f.leaders[0].left >= word(f, 'left').right && f.leaders[0].right <= word(f, 'right').left + 0.5);
  // Without stops: every 36 points from the text area's left edge, a stop closer than a
  // quarter of the size (3 pt here) passed over.
  near(word(plain, 'y').left, 36, 'first default stop');
  const wide = word(plain, 'wwwwwwwwww');
  near(word(plain, 'z').left, (Math.floor((wide.right + 3) / 36) + 1) * 36, 'default stop after a wide word');
});

test('a centred or bottom frame that does not fit shows its start, and says so to the writers', async () => {
  const big = (text) => para({}, ...span({ 'fo:font-size': '72pt' }, ['text', text]));
  const title = [...big('Entropy'), ...big('of'), ...big('football'), ...big('statistics')];
  const frames = await layOut(
    ...frame(box(20, 20, 400, 60, { ...noPad, 'draw:textarea-vertical-align': 'middle' }), ...title),
    ...frame(box(20, 200, 400, 60, { ...noPad, 'draw:textarea-vertical-align': 'bottom' }), ...title),
    ...frame(box(20, 400, 400, 120, { ...noPad, 'draw:textarea-vertical-align': 'middle' }), ...big('fits')),
  );
  for (const f of frames.slice(0, 2)) {
    assert.ok(f.words[0].top >= -0.5, `the first line starts in the frame: ${f.words[0].top}`);
    assert.equal(f.fromTop, true);
  }
  // A frame that fits keeps its alignment.
  assert.equal(frames[2].fromTop, false);
  assert.ok(frames[2].words[0].top > 10, 'centred');
});

test('a line a little too wide is drawn narrower at its size; much too wide, narrower and smaller', async () => {
  const text = 'Cronos Wars';
  const [natural] = await layOut(...frame(box(20, 20, 500, 40, noPad), ...para({}, ...span({ 'fo:font-size': '20pt' }, ['text', text]))));
  const width = natural.words[1].right;
  const [slightly, much] = await layOut(
    ...frame(box(20, 20, width * 0.9, 30, noPad), ...para({}, ...span({ 'fo:font-size': '20pt' }, ['text', 'Cronos\u00a0Wars']))),
    ...frame(box(20, 100, width * 0.6, 30, noPad), ...para({}, ...span({ 'fo:font-size': '20pt' }, ['text', 'Cronos\u00a0Wars']))),
  );
  assert.equal(slightly.zoom, 1);
  assert.ok(slightly.narrow < 0.92 && slightly.narrow >= 0.88, `narrowed to ${slightly.narrow}`);
  // The pass allows a frame a point of overflow, as the browser rounds its widths.
  assert.ok(slightly.words.at(-1).right <= width * 0.9 + 1.5, 'the whole line shows');
  assert.equal(much.narrow, 0.8);
  assert.ok(much.zoom < 1, `then shrunk: ${much.zoom}`);
  assert.ok(much.words.at(-1).right <= width * 0.6 + 1.5, 'the whole line shows');
});

test('a word too wide for the room beside a picture goes below it whole, never broken letter by letter', async () => {
  const [f] = await layOut(
    ...frame(box(20, 20, 200, 200, noPad), ...para({}, ...span({}, ['text', 'Importancia de la lectura en la escuela']))),
    ['drawGraphicObject', { ...box(20, 20, 170, 30), 'office:binary-data': 'iVBORw0KGgo=' }],
  );
  for (const w of f.words) assert.equal(w.lines, 1, `"${w.text}" on one line`);
  const first = f.words.find((w) => w.text === 'Importancia');
  assert.ok(first.top >= 29, `below the picture: ${first.top}`);
});

test('a horizontal scale takes its scaled width, and a scaled span wraps like any other', async () => {
  const words = Array.from({ length: 30 }, () => 'shrink').join(' ');
  const [plain, scaled] = await layOut(
    ...frame(box(20, 20, 300, 200, noPad), ...para({}, ...span({}, ['text', 'shrink']))),
    ...frame(box(20, 300, 300, 200, noPad), ...para({}, ...span({ 'fo:text-scale': '80%' }, ['text', words]), ...span({}, ['text', ' after']))),
  );
  const one = plain.words[0].right - plain.words[0].left;
  const first = scaled.words[0], second = scaled.words[1];
  near(first.right - first.left, one * 0.8, 'scaled width', 0.5);
  // The gap to the next word is a space, not the width the scale took away.
  assert.ok(second.left - first.right < one * 0.2, `gap ${second.left - first.right}`);
  assert.ok(new Set(scaled.words.map((w) => Math.round(w.top))).size > 1, 'wraps onto several lines');
  for (const w of scaled.words) assert.ok(w.right <= 300.5, `"${w.text}" stays in the frame: ${w.right}`);
});

test('table rows grow to their cells\' text and the rows below move down', async () => {
  const cell = (row, ...ops) => [['openTableCell', { 'librevenge:column': '0', 'librevenge:row': String(row) }], ...ops, ['closeTableCell']];
  const lines = (n) => Array.from({ length: n }, (_, i) => para({}, ...span({ 'fo:font-size': '10pt' }, ['text', `ligne ${i + 1}`]))).flat();
  const frames = await layOut(
    ['startTableObject', { ...box(20, 20, 200, 40), 'librevenge:table-columns': [{ 'style:column-width': '200pt' }] }],
    ['openTableRow', { 'librevenge:row-height': '20pt' }], ...cell(0, ...lines(5)), ['closeTableRow'],
    ['openTableRow', { 'librevenge:row-height': '20pt' }], ...cell(1, ...lines(1)), ['closeTableRow'],
    ['endTableObject'],
  );
  const [first, second] = frames;
  assert.ok(first.foH > 5 * 11, `the first row holds its five lines: ${first.foH}`);
  near(second.foY, 20 + first.foH, 'the second row starts below it', 0.05);
  near(second.foH, 20, 'the second row keeps its height', 0.05);
  // The records say so for the writers.
  assert.deepEqual([first.y, first.h, second.y], [first.foY, first.foH, second.foY]);
  assert.ok(first.words.at(-1).text === '5' && first.words.at(-1).top + 10 <= first.foH, 'no line clipped');
});

test('a page with nothing on it is a blank page of the document, a page of styles only is not', async () => {
  const sizes = await h.render(page, [
    ['startPage', { 'svg:width': '8.5in', 'svg:height': '11in' }], ['endPage'],
    ['startPage', {}], ['setStyle', { 'draw:fill': 'none' }], ['endPage'],
    ['startPage', { 'svg:width': '8.5in', 'svg:height': '11in' }], ['drawRectangle', box(10, 10, 50, 50)], ['endPage'],
  ]);
  assert.deepEqual(sizes.map((s) => [s.width, s.height]), [[612, 792], [612, 792]]);
});

test('a year of months laid out with tabs, one week a paragraph: every day number on its line, in its frame', async () => {
  // Twelve months of 2027 on an A4 landscape page, each a frame of 7 columns of 24 pt, in the
  // two forms a calendar takes: left stops (all a 2002 or later file gives today) and right stops.
  const column = 24, size = '9pt';
  const month = (index, right) => {
    const first = (new Date(Date.UTC(2027, index, 1)).getUTCDay() + 6) % 7;
    const days = new Date(Date.UTC(2027, index + 1, 0)).getUTCDate();
    const stops = right ? Array.from({ length: 7 }, (_, i) => stop((i + 1) * column / 72, 'right'))
      : Array.from({ length: 6 }, (_, i) => stop((i + 1) * column / 72, 'left'));
    const weeks = [];
    for (let day = 1 - first; day <= days; day += 7) {
      const ops = right ? [['tab']] : [];
      for (let d = day; d < day + 7 && d <= days; d++) {
        if (d > day) ops.push(['tab']);
        if (d >= 1) ops.push(['text', String(d)]);
      }
      weeks.push(...para({ 'style:tab-stops': stops }, ...span({ 'fo:font-size': size }, ...ops)));
    }
    const x = 20 + (index % 4) * 205, y = 20 + Math.floor(index / 4) * 190;
    return frame(box(x, y, 7 * column, 100, noPad), ...weeks);
  };
  for (const right of [false, true]) {
    const frames = await layOut(...Array.from({ length: 12 }, (_, i) => month(i, right)).flat());
    let shown = 0;
    frames.forEach((f, index) => {
      const days = new Date(Date.UTC(2027, index + 1, 0)).getUTCDate();
      assert.deepEqual(f.words.map((w) => Number(w.text)), Array.from({ length: days }, (_, i) => i + 1));
      const rows = new Map();
      for (const w of f.words) {
        assert.equal(w.lines, 1, `${w.text} on one line`);
        assert.ok(w.left >= -0.5 && w.right <= 7 * column + 0.5 && w.top >= -0.5 && w.top + 9 <= f.foH + 0.5,
          `month ${index + 1}, day ${w.text} in its frame (${w.left}..${w.right}, ${w.top})`);
        rows.set(Math.round(w.top), (rows.get(Math.round(w.top)) || 0) + 1);
        shown++;
      }
      // One line a week: as many lines as weeks, none of more than seven days.
      const weeks = Math.ceil(((new Date(Date.UTC(2027, index, 1)).getUTCDay() + 6) % 7 + days) / 7);
      assert.equal(rows.size, weeks, `month ${index + 1}: ${weeks} lines`);
      assert.ok([...rows.values()].every((n) => n <= 7));
      // Each number stands in its day's column.
      for (const w of f.words) {
        const col = ((new Date(Date.UTC(2027, index, Number(w.text))).getUTCDay() + 6) % 7);
        if (right) near(w.right, (col + 1) * column, `day ${w.text} ends at its stop`);
        else near(w.left, col * column, `day ${w.text} starts at its stop`);
      }
    });
    assert.equal(shown, 365, right ? 'right stops' : 'left stops');
  }
});
