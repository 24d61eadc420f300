'use strict';
// The PDF and PNG writers draw shapes and pictures from the page model's records, not from the
// page's SVG: a shape whose live markup says otherwise is written as its record says, with its
// gradient as a shading, its shadow and its hairline (read back by qpdf and poppler).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openHarness } = require('../lib/page-harness.js');
const { tempDir, qpdfCheck, pdfContent } = require('./export-page.js');

let h, dir;
test.before(async () => { h = await openHarness(); dir = tempDir('model-shapes'); });
test.after(async () => { await h?.close(); });

// The colour of one pixel of page 1 at 72 dpi (x, y in points).
function pdfPixel(file, x, y) {
  const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', '-x', String(x), '-y', String(y), '-W', '1', '-H', '1', file]);
  return [...ppm.subarray(ppm.length - 3)];
}

const near = (got, want, what) => assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= 40), `${what}: ${got} for ${want}`);

test('shapes are drawn from their records, whatever their live SVG says: fill, gradient, shadow, hairline', async () => {
  const inch = (n) => n + 'in';
  const ops = [['startPage', { 'svg:width': '6in', 'svg:height': '3in' }],
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#00a000', 'draw:stroke': 'none' }],
    ['drawRectangle', { 'svg:x': inch(0.5), 'svg:y': inch(0.5), 'svg:width': inch(1), 'svg:height': inch(1) }],
    ['setStyle', { 'draw:fill': 'gradient', 'draw:start-color': '#ff0000', 'draw:end-color': '#0000ff', 'draw:angle': '0', 'draw:stroke': 'none' }],
    ['drawEllipse', { 'svg:cx': inch(3), 'svg:cy': inch(1), 'svg:rx': inch(0.75), 'svg:ry': inch(0.5), 'librevenge:rotate': '30' }],
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#ffff00', 'draw:stroke': 'solid', 'svg:stroke-width': '0in', 'svg:stroke-color': '#000000',
      'draw:shadow': 'visible', 'draw:shadow-color': '#000000', 'draw:shadow-offset-x': inch(0.25), 'draw:shadow-offset-y': inch(0.25) }],
    ['drawPolygon', { 'svg:points': [[4.5, 0.5], [5.5, 0.5], [5.5, 1.5], [4.5, 1.5]].map(([x, y]) => ({ 'svg:x': inch(x), 'svg:y': inch(y) })) }],
    ['endPage']];
  const page = await h.open(ops);
  const got = await page.evaluate(async () => {
    const svg = window.harness.svgs[0];
    // The live page changed behind the model's back (a style sheet, an extension).
    svg.querySelector('rect[x="36"]').setAttribute('fill', '#ff0000');
    svg.querySelector('ellipse').setAttribute('fill', '#000000');
    svg.querySelector('polygon').setAttribute('fill', '#ff00ff');
    const b64 = async (blob) => {
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    const [pdf] = await window.harness.doc.export('pdf', { base: 'x' });
    const [png] = await window.harness.doc.export('png', { base: 'x', dpi: 72 });
    const img = await createImageBitmap(png.blob);
    const c = new OffscreenCanvas(img.width, img.height);
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
    return { pdf: await b64(pdf.blob), png: { rect: at(72, 72), ellipse: at(216, 72), square: at(360, 72), shadow: at(405, 117), edge: [at(360, 35), at(360, 36), at(360, 37)] } };
  });
  assert.deepEqual(page.harnessErrors, []);
  await page.close();
  const file = path.join(dir, 'shapes.pdf');
  fs.writeFileSync(file, Buffer.from(got.pdf, 'base64'));
  assert.ok(qpdfCheck(file).ok);
  for (const [where, pixel] of [['PDF', (x, y) => pdfPixel(file, x, y)], ['PNG', (x, y) => got.png[{ '72,72': 'rect', '216,72': 'ellipse', '360,72': 'square', '405,117': 'shadow' }[x + ',' + y]]]]) {
    near(pixel(72, 72), [0, 160, 0], where + ' rectangle');
    // The gradient's middle: half red, half blue.
    near(pixel(216, 72), [128, 0, 128], where + ' gradient');
    near(pixel(360, 72), [255, 255, 0], where + ' square');
    // Below and right of the square: its shadow.
    near(pixel(405, 117), [0, 0, 0], where + ' shadow');
  }
  const content = pdfContent(file);
  assert.match(content, /\/ShadingType 2/, 'the gradient is a shading');
  assert.match(content, /^0\.? w$/m, 'the outline is a hairline');
  // One pixel of the PNG for the hairline at the square's top edge (y = 36).
  assert.ok(got.png.edge.filter((p) => p[0] < 100).length === 1, JSON.stringify(got.png.edge));
});

test('a shape filled with a described picture is a figure with its description; its shadow a decoration', async () => {
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const square = { 'svg:points': [[1, 1], [2, 1], [2, 2], [1, 2]].map(([x, y]) => ({ 'svg:x': `${x}in`, 'svg:y': `${y}in` })) };
  const ops = [['startPage', { 'svg:width': '4in', 'svg:height': '3in' }],
    ['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': png, 'librevenge:mime-type': 'image/png', 'ombrel:description': 'Plan du quartier',
      'draw:shadow': 'visible', 'draw:shadow-color': '#808080' }],
    ['drawPolygon', square], ['endPage']];
  const page = await h.open(ops);
  const pdf = await page.evaluate(async () => {
    const [file] = await window.harness.doc.export('pdf', { base: 'x' });
    const bytes = new Uint8Array(await file.blob.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  });
  await page.close();
  const file = path.join(dir, 'figure.pdf');
  fs.writeFileSync(file, Buffer.from(pdf, 'base64'));
  assert.ok(qpdfCheck(file).ok);
  const objects = pdfContent(file);
  assert.equal((objects.match(/\/S \/Figure/g) || []).length, 1, 'one figure');
  assert.match(objects, /\/Alt \(Plan du quartier\)/);
});
