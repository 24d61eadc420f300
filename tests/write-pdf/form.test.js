// SVG pictures through the form writer: the vocabulary of a metafile drawing — paths, fills,
// strokes, hairlines, clips, gradients, opacity, bitmaps inside the picture, text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { PdfDocument } from '../../web/document/write/pdf/document.js';
import { PdfCanon } from '../../web/document/write/pdf/canon.js';
import { PageContent } from '../../web/document/write/pdf/content.js';
import { CidFont } from '../../web/document/write/pdf/cid-font.js';
import { svgForm, drawSvg } from '../../web/document/write/pdf/form.js';
import { parsePath, parseTransform } from '../../web/document/write/pdf/svg-read.js';
import { withPdf, qpdfCheck, render, qdf, pdftotext } from './pdf-tools.js';

// A 24-bit BMP (bottom-up rows, padded to four bytes), as a metafile's DIB picture holds.
function bmp(width, height, color) {
  const row = Math.ceil(width * 3 / 4) * 4, size = 54 + row * height;
  const b = new Uint8Array(size), v = new DataView(b.buffer);
  b[0] = 0x42; b[1] = 0x4d; v.setUint32(2, size, true); v.setUint32(10, 54, true);
  v.setUint32(14, 40, true); v.setInt32(18, width, true); v.setInt32(22, height, true);
  v.setUint16(26, 1, true); v.setUint16(28, 24, true);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const c = color(x, height - 1 - y), at = 54 + y * row + 3 * x;
      b[at] = c[2]; b[at + 1] = c[1]; b[at + 2] = c[0];
    }
  }
  return b;
}

// What the browser's decoder does for the page: BMP bytes to RGBA pixels.
async function decodeBmp(bytes) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = v.getInt32(18, true), height = v.getInt32(22, true), row = Math.ceil(width * 3 / 4) * 4;
  const data = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = v.getUint32(10, true) + (height - 1 - y) * row + 3 * x, o = 4 * (y * width + x);
      data[o] = bytes[at + 2]; data[o + 1] = bytes[at + 1]; data[o + 2] = bytes[at]; data[o + 3] = 255;
    }
  }
  return { width, height, data };
}

const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const FONTS = new URL('../../build/web/document/fonts/', import.meta.url);

test('path data: relative commands, shorthand curves and arcs become absolute cubic segments', () => {
  assert.deepEqual(parsePath('m10 10 h5 v5 l-5 0 z'), [['M', 10, 10], ['L', 15, 10], ['L', 15, 15], ['L', 10, 15], ['Z']]);
  const arc = parsePath('M0 0 A10 10 0 0 1 20 0');
  assert.equal(arc.length, 3);
  assert.deepEqual(arc[2].slice(-2), [20, 0]);
  // A half circle from (0, 0) to (20, 0) clockwise on screen passes through (10, -10).
  assert.ok(Math.abs(arc[1][5] - 10) < 1e-9 && Math.abs(arc[1][6] + 10) < 1e-9);
  const q = parsePath('M0 0 Q 10 10 20 0 T 40 0');
  assert.deepEqual(q.map((s) => s[0]), ['M', 'C', 'C']);
  assert.deepEqual(parseTransform('translate(10 20) scale(2)'), [2, 0, 0, 2, 10, 20]);
  const r = parseTransform('rotate(90 10 10)');
  assert.ok(Math.abs(r[0]) < 1e-12 && r[1] === 1 && r[4] === 20 && Math.abs(r[5]) < 1e-12);
});

test('a metafile picture becomes one form: its bitmap, gradient, clip, hairline and text all drawn', async () => {
  const picture = bmp(4, 4, (x, y) => (x < 2 && y < 2 ? [0, 200, 0] : [0, 0, 200]));
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="100" viewBox="0 0 400 200">
    <defs>
      <linearGradient id="g" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/></linearGradient>
      <clipPath id="c"><circle cx="300" cy="100" r="60"/></clipPath>
    </defs>
    <rect x="0" y="0" width="200" height="60" fill="url(#g)"/>
    <image x="0" y="100" width="80" height="80" preserveAspectRatio="none" xlink:href="data:image/bmp;base64,${b64(picture)}"/>
    <rect x="220" y="20" width="160" height="160" style="fill:#ffcc00" clip-path="url(#c)"/>
    <line x1="0" y1="195" x2="400" y2="195" stroke="black" stroke-width="1" vector-effect="non-scaling-stroke"/>
    <g opacity="0.5"><rect x="100" y="100" width="60" height="60" fill="black"/></g>
    <text x="100" y="90" font-family="Arial" font-size="20" fill="#000">Métafichier</text>
  </svg>`;
  const doc = new PdfDocument();
  const canon = new PdfCanon(doc);
  const carlito = new CidFont(doc, new Uint8Array(readFileSync(new URL('sans-R.ttf', FONTS))));
  const options = { decodeImage: decodeBmp, font: () => carlito };
  const page = new PageContent(canon, 300, 300);
  const form = await svgForm(canon, svg, options);
  page.form(form.ref, [1, 0, 0, 1, 50, 50]);
  // Placed twice, written once.
  const again = await svgForm(canon, svg, options);
  page.form(again.ref, [0.5, 0, 0, 0.5, 50, 200]);
  page.write();
  withPdf(await doc.finish(), (file, dir) => {
    qpdfCheck(file);
    const objects = qdf(file);
    assert.equal((objects.match(/\/Subtype \/Form/g) || []).length, 1);
    assert.match(objects, /^0 w$/m);
    assert.match(objects, /\/ShadingType 2/);
    assert.match(pdftotext(file), /Métafichier/);
    const img = render(file, dir, 72);
    const near = (p, c) => p.every((v, i) => Math.abs(v - c[i]) < 40);
    // The picture's form is at 50, 50, half scale: its bitmap at 50–90, 100–140.
    assert.ok(near(img.pixel(55, 105), [0, 200, 0]), 'the bitmap\'s green quarter: ' + img.pixel(55, 105));
    assert.ok(near(img.pixel(85, 135), [0, 0, 200]), 'the bitmap\'s blue rest: ' + img.pixel(85, 135));
    assert.ok(img.pixel(52, 60)[0] > 200 && img.pixel(148, 60)[2] > 200, 'gradient from red to blue');
    assert.ok(near(img.pixel(200, 100), [255, 204, 0]), 'inside the clip');
    assert.ok(near(img.pixel(162, 62), [255, 255, 255]), 'outside the clip: ' + img.pixel(162, 62));
    assert.ok(near(img.pixel(115, 115), [128, 128, 128]), 'half-opaque black: ' + img.pixel(115, 115));
    assert.ok(img.pixel(100, 147)[0] < 160, 'the hairline drawn: ' + img.pixel(100, 147));
  });
});

test('unknown elements and broken references draw nothing and break nothing', async () => {
  const doc = new PdfDocument();
  const page = new PageContent(new PdfCanon(doc), 100, 100);
  await drawSvg(page, '<svg width="100" height="100"><foo/><rect width="10" height="10" fill="url(#none)" clip-path="url(#gone)"/><image width="5" height="5" href="data:image/png;base64,AAAA"/><use href="#loop" id="loop"/><path d="M 1 1 L"/></svg>');
  page.write();
  withPdf(await doc.finish(), (file) => qpdfCheck(file));
});
