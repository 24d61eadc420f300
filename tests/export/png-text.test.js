'use strict';
// PNG pages drawn from the flattened page, and the plain-text export of the live pages.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openBench, frame, para, span, page } = require('./export-page.js');

let bench;
test.before(async () => { bench = await openBench(); });
test.after(async () => { await bench?.close(); });

// Makes a PNG in the page and reads it back there: size, and the pixels asked for.
async function png(svgs, dpi, probe) {
  await bench.show(svgs);
  return bench.run(async (E, pages, a) => {
    const blob = await E.toPng(pages[0], a.dpi === undefined ? {} : { dpi: a.dpi });
    const img = await createImageBitmap(blob);
    const c = new OffscreenCanvas(img.width, img.height);
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    await E.ensureFonts(pages[0]);
    const runs = E.flattenPage(pages[0]).text;
    const px = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data);
    const row = (y) => Array.from({ length: img.width }, (_, x) => px(x, y)[0]);
    const head = new Uint8Array(await blob.slice(0, 8).arrayBuffer());
    return { type: blob.type, png: head[1] === 0x50 && head[2] === 0x4e, w: img.width, h: img.height, runs,
      probe: a.probe ? new Function('px', 'row', 'runs', 'return (' + a.probe + ')(px, row, runs)')(px, row, runs) : null };
  }, { dpi, probe: probe && probe.toString() });
}

test('an A4 page gives the pixel sizes of its resolution, white where nothing is drawn', async () => {
  const a4 = page(595.28, 841.89, '<rect x="100" y="100" width="100" height="100" rx="0" ry="0" fill="#000000" stroke="none"/>', { background: false });
  for (const [dpi, w, h] of [[96, 794, 1123], [150, 1240, 1754], [300, 2480, 3508], [undefined, 1240, 1754]]) {
    const out = await png([a4], dpi, (px) => ({ corner: px(2, 2), inside: px(Math.round(150 * 150 / 72), Math.round(150 * 150 / 72)) }));
    assert.equal(out.type, 'image/png');
    assert.ok(out.png, 'PNG signature');
    assert.deepEqual([out.w, out.h], [w, h], `${dpi} dpi`);
    assert.deepEqual(out.probe.corner, [255, 255, 255, 255], 'opaque white background');
    if (dpi === undefined) assert.deepEqual(out.probe.inside, [0, 0, 0, 255], 'shape drawn');
  }
});

test("text is drawn in its place, underlined over the word's measured width, and shapes above cover it", async () => {
  const html = para(span('Souligné', 'font-size:40px;text-decoration:underline;color:#000000')) +
    para(span('Caché', 'font-size:40px;color:#000000'));
  const cover = '<rect x="0" y="70" width="400" height="80" rx="0" ry="0" fill="#ff0000" stroke="none"/>';
  const out = await png([page(400, 160, frame({ x: 10, y: 10, w: 380, h: 140, html }) + '\n' + cover)], 144, (px, row, runs) => {
    const r = runs[0][0], k = 2;
    const line = row(Math.round((r.y + 0.12 * r.size) * k)).map((v) => v < 100);
    const ends = [line.indexOf(true), line.lastIndexOf(true)];
    const hidden = runs[0][1];
    const under = px(Math.round((hidden.x + hidden.w / 2) * k), Math.round((hidden.y - hidden.size * 0.35) * k));
    return { ends, want: [r.x * k, (r.x + r.w) * k], under };
  });
  const { ends, want, under } = out.probe;
  assert.ok(Math.abs(ends[0] - want[0]) <= 2 && Math.abs(ends[1] - want[1]) <= 2, `underline ${ends} vs ${want}`);
  assert.deepEqual(under, [255, 0, 0, 255], 'the rectangle drawn after the frame covers its text');
});

test("a metafile picture's words are drawn, each character where the picture puts it", async () => {
  // The converter's SVG of a metafile with text: one run, one x per character.
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100" width="200" height="100" preserveAspectRatio="none">'
    + '<text xml:space="preserve" x="10 60 110" y="70" font-family="Arial" font-size="60" fill="#000000">III</text></svg>';
  const href = 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64');
  const out = await png([page(200, 100, `<image x="0" y="0" width="200" height="100" preserveAspectRatio="none" href="${href}"/>`)], 72,
    (px, row) => row(50).map((v) => (v < 128 ? 1 : 0)).join(''));
  // Three dark strokes, at the three places the picture gives.
  const strokes = [...out.probe.matchAll(/1+/g)].map((m) => m.index);
  assert.equal(strokes.length, 3, out.probe);
  assert.ok(Math.abs(strokes[1] - strokes[0] - 50) <= 2 && Math.abs(strokes[2] - strokes[1] - 50) <= 2, strokes.join(' '));
});

test("a metafile picture's words are drawn in the family the document's own text would get for its face", async () => {
  // Ten i's at 60 px: a monospaced face (Lucida Console stands for Courier New) gives each 36 px,
  // a proportional one about 13.
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 100" width="400" height="100" preserveAspectRatio="none">'
    + '<text xml:space="preserve" x="10" y="70" font-family="Lucida Console" font-size="60" fill="#000000">iiiiiiiiii</text></svg>';
  const href = 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64');
  const out = await png([page(400, 100, `<image x="0" y="0" width="400" height="100" preserveAspectRatio="none" href="${href}"/>`)], 72,
    (px, row) => { const ink = row(50).map((v) => v < 128); return ink.lastIndexOf(true) - ink.indexOf(true); });
  assert.ok(out.probe > 300, `the i's span ${out.probe} px`);
});

test('the text export of bare pages reads frames in drawing order, one paragraph a line, with page markers', async () => {
  const p1 = page(300, 300, [
    frame({ x: 0, y: 0, w: 300, h: 100, html: para('') + para('Bonjour  \t ') + para('') + para('deux<br/>lignes\t') + para('') }),
    frame({ x: 0, y: 100, w: 300, h: 50, html: para(span('caché ', 'display:none') + span('maj', 'text-transform:uppercase')) }),
    frame({ x: 0, y: 150, w: 300, h: 50, html: para('   ') }),
  ].join('\n'));
  const p2 = page(300, 300, '<rect x="1" y="1" width="10" height="10" fill="#000"/>');
  const p3 = page(300, 300, frame({ x: 0, y: 0, w: 300, h: 100, html: para('Fin') }));
  await bench.show([p1, p2, p3]);
  const out = await bench.run(async (E, pages) => {
    const bare = pages.map((svg) => ({ svg }));
    const all = PubText.toText(bare), one = PubText.toText(bare.slice(0, 1));
    return { type: all.type, all: await all.text(), one: await one.text() };
  });
  assert.equal(out.type, 'text/plain;charset=utf-8');
  assert.equal(out.all, '--- 1 ---\nBonjour\n\ndeux\nlignes\n\nMAJ\n\n--- 2 ---\n\n\n--- 3 ---\nFin');
  assert.equal(out.one, 'Bonjour\n\ndeux\nlignes\n\nMAJ');
});
