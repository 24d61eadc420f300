'use strict';
// The words of a metafile picture on screen: drawn in the face the family table gives theirs,
// as the PDF and PNG writers draw them, whether the picture is placed, fills a shape or is
// cropped; the writers still get the picture as the renderer made it; a picture that holds
// anything outside the converter's vocabulary stays an image.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openHarness } = require('../lib/page-harness');

const b64 = (text) => Buffer.from(text).toString('base64');
const SVG_HEAD = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 100" width="400" height="100" preserveAspectRatio="none">';
// Ten i's at 60 units under a clip, as the converter draws an EXTTEXTOUT without advances: a
// monospaced face (Lucida Console stands for Courier New) gives each 36 units, a proportional
// one about 13.
const WORDS = SVG_HEAD + '<defs><clipPath id="m1f2-1"><path d="M 0 0 L 400 0 L 400 100 L 0 100 Z"/></clipPath></defs>'
  + '<g clip-path="url(#m1f2-1)"><text xml:space="preserve" x="10" y="70" font-family="Lucida Console" font-size="60" fill="#000000">iiiiiiiiii</text></g></svg>';
// A crop as the converter writes one: the picture whole, 10000 units square, clipped.
const CROPPED = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10000 10000" width="10000" height="10000" preserveAspectRatio="none">'
  + '<defs><clipPath id="m1f3-crop"><path d="M 0 0 L 10000 0 L 10000 10000 L 0 10000 Z"/></clipPath></defs>'
  + '<g clip-path="url(#m1f3-crop)"><image x="0" y="0" width="10000" height="10000" preserveAspectRatio="none" href="data:image/svg+xml;base64,'
  + b64(WORDS) + '"/></g></svg>';
const METAFILE = { 'librevenge:mime-type': 'image/wmf', 'ombrel:metafile': 'image/wmf' };
const BOX = { 'svg:x': '0pt', 'svg:width': '400pt', 'svg:height': '100pt' };

const placed = (svg, y = 0) => ['drawGraphicObject', { ...BOX, ...METAFILE, 'svg:y': `${y}pt`, 'office:binary-data': 'AQAJAA==', 'ombrel:picture': b64(svg) }];
// Shapes at the given heights filled with the picture (one pattern for all of them).
const filling = (svg, ...ys) => [
  ['setStyle', { ...METAFILE, 'draw:fill': 'bitmap', 'draw:fill-image': 'AQAJAA==', 'ombrel:picture': b64(svg), 'draw:stroke': 'none' }],
  ...(ys.length ? ys : [0]).map((y0) => ['drawPolygon', {
    'svg:points': [[0, 0], [400, 0], [400, 100], [0, 100]].map(([x, y]) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y + y0}pt` })),
  }]),
];
const page = (...ops) => [['startPage', { 'svg:width': '400pt', 'svg:height': '200pt' }], ...ops, ['endPage']];

let h, tab;
test.before(async () => {
  h = await openHarness({ actualSize: true });
  tab = await h.newPage();
});
test.after(async () => { if (h) await h.close(); });

// How far the ink of a page's rows at the given heights (points) spreads, in points.
async function spans(index, heights) {
  const handle = await tab.evaluateHandle((i) => window.harness.svgs[i], index);
  const png = (await handle.asElement().screenshot()).toString('base64');
  await handle.dispose();
  return tab.evaluate(async ([data, ys]) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const scale = img.width / 400;
    return ys.map((y) => {
      const row = ctx.getImageData(0, Math.round(y * scale), img.width, 1).data;
      const ink = [];
      for (let x = 0; x < img.width; x++) if (row[4 * x] < 128) ink.push(x);
      return ink.length ? (ink[ink.length - 1] - ink[0]) / scale : 0;
    });
  }, [png, heights]);
}

test("a picture's words on screen are in the face the family table gives theirs, placed, filling a shape or cropped", async () => {
  await h.render(tab, [
    ...page(placed(WORDS), placed(WORDS, 100)),
    ...page(...filling(WORDS)),
    ...page(...filling(WORDS, 0, 100)),
    ...page(placed(CROPPED), ...filling(CROPPED, 100)),
  ]);
  assert.deepEqual(tab.harnessErrors, []);
  // The i's run from 10 to past 334 (nine advances of 36) in the monospaced face.
  const cases = [['placed, twice', 0, [55, 155]], ['filling a shape', 1, [55]], ['filling two shapes', 2, [55, 155]],
    ['cropped, placed and filling', 3, [55, 155]]];
  for (const [name, index, rows] of cases) {
    for (const span of await spans(index, rows)) assert.ok(span > 300 && span < 340, `${name}: the i's span ${span} pt`);
  }
  // The same picture twice keeps its clip apart: no id twice in the window.
  const ids = await tab.evaluate(() => Array.from(document.querySelectorAll('[id]'), (e) => e.id));
  assert.equal(new Set(ids).size, ids.length, ids.join(' '));
});

test('the writers get every picture as the renderer made it, and draw its words in the same face', async () => {
  const ops = page(placed(WORDS), ...filling(CROPPED));
  await h.render(tab, ops);
  const got = await tab.evaluate(async (stream) => {
    const xml = new XMLSerializer();
    // Ids aside: the document's renderer prefixes them.
    const unnamed = (markup) => markup.replace(/ (xmlns|id|data-li)="[^"]*"/g, '');
    const made = new DOMParser().parseFromString(PubRender.renderPages(stream)[0].svg, 'image/svg+xml');
    const want = Array.from(made.querySelectorAll('pattern, svg > image'), (e) => unnamed(xml.serializeToString(e)));
    const doc = window.harness.doc;
    const flat = PubExport.flattenPage(doc.pages[0].svg, doc.pages[0]);
    // Shape layers as SVG, or the frame records the writers draw, with the pictures' data URLs.
    const layers = flat.layers.filter((l) => l.svg).map((l) => unnamed(xml.serializeToString(l.svg))).join('')
      + flat.layers.filter((l) => l.frames).flatMap((l) => l.frames.map((f) => f.url || (f.paint && f.paint.fill.url) || '')).join(' ');
    const [png] = await doc.export('png', { dpi: 72 });
    const bitmap = await createImageBitmap(png.blob);
    const c = document.createElement('canvas');
    c.width = bitmap.width;
    c.height = bitmap.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    const row = ctx.getImageData(0, 55, bitmap.width, 1).data;
    const ink = [];
    for (let x = 0; x < bitmap.width; x++) if (row[4 * x] < 128) ink.push(x);
    return { want, missing: want.filter((w) => !layers.includes(w) && !layers.includes(/href="([^"]*)"/.exec(w)[1])), png: ink[ink.length - 1] - ink[0] };
  }, ops);
  assert.equal(got.want.length, 2);
  assert.deepEqual(got.missing, []);
  assert.ok(got.png > 300 && got.png < 340, `the PNG's i's span ${got.png} pt`);
});

test('a picture holding anything the converter does not write stays an image, its words never in the page', async () => {
  const words = '<text x="10" y="70" font-family="Arial" font-size="60" fill="#000000">mots</text>';
  const cases = [
    '<script>document.title = "pris"</script>',
    '<style>text { fill: red }</style>',
    '<foreignObject width="10" height="10"><div xmlns="http://www.w3.org/1999/xhtml">html</div></foreignObject>',
    '<image x="0" y="0" width="10" height="10" href="http://example.invalid/x.png"/>',
    '<text x="0" y="10" onclick="alert(1)">clic</text>',
    '<a href="https://example.invalid/"><path d="M 0 0 L 10 10"/></a>',
    '<use href="#m1-1"/>',
    '<path d="M 0 0 L 10 10" style="fill: url(http://example.invalid/p.svg#p)"/>',
    '<path d="M 0 0 L 10 10" fill="url(http://example.invalid/p.svg#p)"/>',
    '<path d="M 0 0 L 10 10" fill="\\75 rl(http://example.invalid/p.svg#p)"/>',
    '<g clip-path="url(http://example.invalid/c.svg#c)"><path d="M 0 0 L 10 10"/></g>',
  ];
  await h.render(tab, page(...cases.map((extra) => placed(SVG_HEAD + extra + words + '</svg>'))));
  const got = await tab.evaluate(() => {
    const svg = window.harness.svgs[0];
    return {
      images: svg.querySelectorAll('image[href^="data:image/svg+xml"]').length,
      words: svg.querySelectorAll('text, script, style, a, use, foreignObject').length,
      title: document.title,
    };
  });
  assert.deepEqual(got, { images: cases.length, words: 0, title: 'harness' });
});
