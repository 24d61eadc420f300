'use strict';
// Page flattening in headless Chromium: words measured where the browser placed them, and the
// page cut into shape and text layers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openBench, frame, para, span, page } = require('./export-page.js');

let bench;
test.before(async () => { bench = await openBench(); });
test.after(async () => { await bench?.close(); });

const flatten = async (svgs, scale = 1.25) => {
  await bench.show(svgs, scale);
  return bench.run(async (E, pages) => {
    await E.ensureFonts(pages[0]);
    const f = E.flattenPage(pages[0]);
    return { w: f.w, h: f.h, text: f.text, layers: f.layers.map((l) => ({ type: l.type, index: l.index, ids: l.ids, svg: l.svg && l.svg.outerHTML })) };
  });
};
const texts = (runs) => runs.map((r) => r.text);

test('a word broken across lines gives one run per line, each with its own width', async () => {
  const word = 'Anticonstitutionnellement';
  const f = await flatten([page(300, 200, frame({ x: 10, y: 10, w: 70, h: 100, html: para(span(word, 'font-size:14px')) }))]);
  const runs = f.text[0];
  assert.ok(runs.length >= 2, JSON.stringify(texts(runs)));
  assert.equal(texts(runs).join(''), word);
  for (let i = 1; i < runs.length; i++) assert.ok(runs[i].y > runs[i - 1].y + 10, 'each piece on its own line');
  for (const r of runs) {
    assert.ok(r.w > 5 && r.w <= 70, `width ${r.w}`);
    assert.ok(Math.abs(r.x - 13.6) < 0.5, `starts at the padding: ${r.x}`);
    assert.equal(r.size, 14);
  }
});

test('words clipped by the frame are dropped; a word cut by the edge but centred inside stays', async () => {
  // Lines are 11.7 pt apart after 3.6 pt padding: line 2's box (15.3 to 26.7) is cut at 23.3
  // but its centre is inside; line 3 starts below the frame.
  const html = para('un') + para('deux') + para('trois');
  const f = await flatten([page(300, 200, frame({ x: 10, y: 10, w: 100, h: 23.3, html }))]);
  assert.deepEqual(texts(f.text[0]), ['un', 'deux']);
});

test('transparent and hidden text is dropped; stroked transparent text becomes an outline run', async () => {
  const html = para([
    span('visible', 'color:rgb(0, 128, 0)'),
    span('transparent', 'color:transparent'),
    span('contour', '-webkit-text-stroke:.4px #ff0000;color:transparent'),
    span('invisible', '-webkit-text-stroke:.4px transparent;color:transparent'),
    span('cache', 'visibility:hidden'),
    span('absent', 'display:none'),
    span('moitie', 'color:rgba(0, 0, 255, 0.5)'),
  ].join(' '));
  const f = await flatten([page(400, 200, frame({ x: 10, y: 10, w: 380, h: 100, html }))]);
  const runs = f.text[0];
  assert.deepEqual(texts(runs), ['visible', 'contour', 'moitie']);
  assert.deepEqual(runs[0].color, { r: 0, g: 128, b: 0, a: 1 });
  assert.equal(runs[0].outline, false);
  assert.equal(runs[1].outline, true);
  assert.deepEqual(runs[1].color, { r: 255, g: 0, b: 0, a: 1 });
  assert.deepEqual(runs[2].color, { r: 0, g: 0, b: 255, a: 0.5 });
});

test('sizes, styles, decorations and small capitals come from the rendered text', async () => {
  const html = para([
    span('Carlito', "font-family:'om-carlito', sans-serif;font-size:14px"),
    span('Serif', "font-family:'om-serif', serif;font-size:16px;font-weight:bold;font-style:italic"),
    span('Minuscule', 'font-size:7px'),
    span('Arial', 'font-family:Arial, sans-serif;font-size:12px'),
    span('Petites', 'font-variant:small-caps;font-size:20px'),
    span('CAPS', 'font-variant:small-caps;font-size:20px'),
    span(span('souligne', 'font-size:11px'), 'text-decoration:underline line-through'),
    span('maj', 'text-transform:uppercase'),
  ].join(' '));
  const f = await flatten([page(500, 200, frame({ x: 10, y: 10, w: 480, h: 100, html }))]);
  const by = Object.fromEntries(f.text[0].filter((r) => !r.line).map((r) => [r.text, r]));
  const lines = f.text[0].filter((r) => r.line);
  const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.01, `${what}: ${a} vs ${b}`);
  near(by.Carlito.size, 14, 'carlito size');
  assert.deepEqual([by.Carlito.fam, by.Carlito.style], ['carlito', 'R']);
  near(by.Serif.size, 16, 'serif size');
  assert.deepEqual([by.Serif.fam, by.Serif.style], ['serif', 'BI']);
  near(by.Minuscule.size, 7, 'small text size');
  assert.equal(by.Arial.fam, 'sans');
  near(by.PETITES.size, 16, 'small capitals with lower case: upper-cased at 0.8');
  near(by.CAPS.size, 20, 'small capitals already upper case');
  // The lines of the decorated span, as long as its word, at the baseline of its own font.
  assert.deepEqual(lines.map((l) => l.line), ['under', 'strike']);
  for (const l of lines) {
    near(l.x, by.souligne.x, 'line start');
    near(l.w, by.souligne.w, 'line width');
    assert.ok(Math.abs(l.y - by.souligne.y) < 0.6, `line baseline ${l.y} vs ${by.souligne.y}`);
  }
  assert.ok(by.MAJ, 'text transformation applied');
  // One line, one baseline for every face.
  for (const r of Object.values(by)) assert.ok(Math.abs(r.y - by.Carlito.y) < 0.6, `${r.text} baseline ${r.y} vs ${by.Carlito.y}`);
});

test('measurements are in points whatever the screen scale, and include the layout zoom', async () => {
  const html = para('Une ligne de texte ordinaire') + para(span('Plus grand', 'font-size:18px'));
  const svg = page(300, 200, frame({ x: 20, y: 30, w: 250, h: 100, html }));
  const small = await flatten([svg], 0.8);
  const large = await flatten([svg], 2.5);
  assert.equal(small.text[0].length, 7);
  small.text[0].forEach((r, i) => {
    const o = large.text[0][i];
    for (const k of ['x', 'y', 'w', 'size']) assert.ok(Math.abs(r[k] - o[k]) < 0.15, `${r.text}.${k}: ${r[k]} vs ${o[k]}`);
  });
  const zoomed = await flatten([svg.replace('class="pub-tf" style=""', 'class="pub-tf" style="zoom:0.8"')]);
  assert.ok(Math.abs(zoomed.text[0][5].size - 18 * 0.8) < 0.01, `zoomed size ${zoomed.text[0][5].size}`);
});

test('a rotated frame is measured upright, its runs carry the rotation and the page is left as found', async () => {
  const html = para('Tourné de trente degrés');
  const upright = await flatten([page(300, 300, frame({ x: 50, y: 100, w: 200, h: 50, html }))]);
  // The renderer writes the negated angle: rotate(30 …) in the SVG.
  const svg = page(300, 300, frame({ x: 50, y: 100, w: 200, h: 50, rot: -30, html }));
  await bench.show([svg]);
  const out = await bench.run(async (E, pages) => {
    const before = pages[0].outerHTML;
    await E.ensureFonts(pages[0]);
    const f = E.flattenPage(pages[0]);
    return { runs: f.text[0], before, after: pages[0].outerHTML };
  });
  assert.equal(out.runs.length, 4);
  out.runs.forEach((r, i) => {
    assert.deepEqual(r.rot, { a: 30, cx: 150, cy: 125 });
    for (const k of ['x', 'y', 'w', 'size']) assert.ok(Math.abs(r[k] - upright.text[0][i][k]) < 0.05, `${k}`);
  });
  assert.match(out.before, /transform="rotate\(30 150 125\)"/);
  assert.equal(out.after, out.before);
});

test('layers keep the stacking order of shapes and text frames', async () => {
  // The photo covers the start of the words.
  const img = '<image x="12" y="12" width="40" height="40" preserveAspectRatio="none" href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="/>';
  const defs = '<linearGradient id="g1"><stop offset="0" stop-color="#f00"/></linearGradient>' +
    '<pattern id="p2" patternUnits="objectBoundingBox" width="1" height="1"><rect width="1" height="1" fill="url(#g3)"/></pattern>' +
    '<linearGradient id="g3"><stop offset="0" stop-color="#00f"/></linearGradient>';
  const body = '<g><rect x="0" y="0" width="50" height="50" rx="0" ry="0" fill="url(#g1)" stroke="none"/></g>\n' +
    frame({ x: 10, y: 10, w: 100, h: 100, html: para('Sous la photo') }) + '\n' + img +
    '<rect x="120" y="0" width="50" height="50" fill="url(#p2)"/>';
  const f = await flatten([page(200, 200, body, { defs })]);
  assert.deepEqual(f.layers.map((l) => l.type), ['shapes', 'text', 'shapes']);
  assert.deepEqual(f.layers.map((l) => l.ids || l.index), [[0, 1], 0, [3, 4]]);
  const [first, , last] = f.layers;
  assert.match(first.svg, /<rect width="200" height="200" fill="#ffffff"/, 'background sized in points');
  assert.match(first.svg, /width="200" height="200" viewBox/);
  assert.doesNotMatch(first.svg, /<image x="12"/);
  assert.match(last.svg, /<image x="12"/);
  assert.doesNotMatch(last.svg, /fill="url\(#g1\)"/);
  for (const l of [first, last]) assert.doesNotMatch(l.svg, /foreignObject/);
  // Each layer keeps the definitions it uses, also through another definition, and no other.
  assert.deepEqual(['g1', 'p2', 'g3'].map((id) => first.svg.includes(`id="${id}"`)), [true, false, false]);
  assert.deepEqual(['g1', 'p2', 'g3'].map((id) => last.svg.includes(`id="${id}"`)), [false, true, true]);
  assert.deepEqual((await flatten([page(100, 100, '<rect x="1" y="1" width="5" height="5" fill="#000"/>')])).layers.map((l) => l.type), ['shapes']);
  const two = await flatten([page(100, 100, frame({ x: 0, y: 0, w: 50, h: 20, html: para('a') }) + frame({ x: 0, y: 50, w: 50, h: 20, html: para('b') }))]);
  assert.deepEqual(two.layers.map((l) => l.type + (l.index ?? '')), ['shapes', 'text0', 'text1']);
  assert.deepEqual(two.text.map(texts), [['a'], ['b']]);
});

test('shapes after a text frame join the shapes before it unless they reach its words', async () => {
  const hello = (x, y, rot) => frame({ x, y, w: 120, h: 30, rot, html: para('Bonjour tout le monde', 'font-size:14px') });
  // Leaves: background 0, a 1, frame 2, b 3 (clear of the words), f 4 (clear, but its thick
  // stroke reaches them), c 5 (over them), frame 6 (turned a quarter), d 7 (clear of it),
  // e 8 (where the turned words go, outside the frame's own box).
  const body = '<rect x="250" y="10" width="20" height="20" fill="#000"/>' + hello(10, 10) +
    '<rect x="250" y="60" width="20" height="20" fill="#000"/>' +
    '<rect x="10" y="52" width="40" height="20" fill="none" stroke="#000" stroke-width="8"/>' +
    '<rect x="12" y="12" width="30" height="10" fill="#fff"/>' + hello(100, 150, 90) +
    '<rect x="300" y="10" width="10" height="10" fill="#000"/>' +
    '<rect x="150" y="110" width="20" height="20" fill="#000"/>';
  const f = await flatten([page(400, 300, body)]);
  assert.deepEqual(f.layers.map((l) => l.ids || 'text' + l.index), [[0, 1, 3], 'text0', [4, 5, 7], 'text1', [8]]);
});
