'use strict';
// A JPEG cut short inside a metafile picture (the converter embeds such a bitmap in its drawing
// as it is): the document library redraws it as far as the browser decodes it, so that no output
// holds it broken; one that decodes to nothing is left out of the drawing.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { openHarness } = require('../lib/page-harness');
const { tempDir } = require('../export/export-page.js');
const { decodePpm } = require('../export/metafile-ink.js');

const b64 = (text) => Buffer.from(text).toString('base64');
const svgOf = (inner) => '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100" preserveAspectRatio="none">'
  + inner + '</svg>';
const image = (url) => `<image x="0" y="0" width="100" height="100" preserveAspectRatio="none" href="${url}"/>`;
const placed = (svg, x) => ['drawGraphicObject', { 'svg:x': `${x}pt`, 'svg:y': '0pt', 'svg:width': '100pt', 'svg:height': '100pt',
  'librevenge:mime-type': 'image/emf', 'ombrel:metafile': 'image/emf', 'office:binary-data': 'AQAAAA==', 'ombrel:picture': b64(svg) }];

let h, tab;
test.before(async () => { h = await openHarness(); tab = await h.newPage(); });
test.after(async () => { if (h) await h.close(); });

test('a JPEG cut short inside a metafile picture is redrawn as far as it decodes, and every reader takes the PDF without a word', async () => {
  // A 64 x 64 JPEG, red above and blue below (grainy), cut after its first half; and its headers alone.
  const jpeg = Buffer.from(await tab.evaluate(async () => {
    // Grain all over, as in a photograph, so that the data's first half holds its first rows.
    const c = new OffscreenCanvas(64, 64);
    const ctx = c.getContext('2d');
    const px = ctx.createImageData(64, 64);
    for (let i = 0; i < 64 * 64; i++) {
      const red = i < 64 * 32, grain = ((i * 7919) % 61) - 30;
      px.data.set([red ? 225 + grain : grain + 30, 30 + grain, red ? grain + 30 : 225 + grain, 255], 4 * i);
    }
    ctx.putImageData(px, 0, 0);
    const bytes = new Uint8Array(await (await c.convertToBlob({ type: 'image/jpeg', quality: 0.9 })).arrayBuffer());
    let s = '';
    for (const b of bytes) s += String.fromCharCode(b);
    return btoa(s);
  }), 'base64');
  const sos = jpeg.indexOf(Buffer.from([0xff, 0xda]));
  const cut = (b) => 'data:image/jpeg;base64,' + b.toString('base64');
  const half = cut(jpeg.subarray(0, sos + Math.floor((jpeg.length - sos) / 2)));
  const header = cut(jpeg.subarray(0, sos));
  const whole = cut(jpeg);
  // As drawn, as held by a crop, with the header alone beside a whole one.
  const crop = svgOf('<defs><clipPath id="c"><path d="M 0 0 L 100 0 L 100 100 L 0 100 Z"/></clipPath></defs><g clip-path="url(#c)">'
    + image('data:image/svg+xml;base64,' + b64(svgOf(image(half)))) + '</g>');
  const stream = [['startPage', { 'svg:width': '300pt', 'svg:height': '100pt' }],
    placed(svgOf(image(half)), 0), placed(crop, 100), placed(svgOf(image(header) + image(whole)), 200), ['endPage']];
  await h.render(tab, stream);
  const got = await tab.evaluate(async () => {
    const doc = window.harness.doc;
    const drawings = doc.pages[0].frames.filter((f) => f.kind === 'image').map((f) => atob(f.url.split(',')[1]));
    const [pdf] = await doc.export('pdf');
    const bytes = new Uint8Array(await pdf.blob.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return { drawings, pdf: btoa(s) };
  });
  const nested = (svg) => Buffer.from(/data:image\/svg\+xml;base64,([^"]*)/.exec(svg)[1], 'base64').toString('latin1');
  const [first, second, third] = got.drawings;
  for (const [name, svg] of [['drawn', first], ['cropped', nested(second)]]) {
    assert.doesNotMatch(svg, /data:image\/jpeg/, name);
    assert.match(svg, /<image x="0" y="0" width="100" height="100" preserveAspectRatio="none" href="data:image\/png;base64,/, name);
  }
  // Headers without a scan draw nothing and leave; the whole JPEG stays as it is.
  assert.equal((third.match(/<image /g) || []).length, 1);
  assert.ok(third.includes(whole));

  const file = path.join(tempDir('metafile-jpeg'), 'cut.pdf');
  fs.writeFileSync(file, Buffer.from(got.pdf, 'base64'));
  const qpdf = spawnSync('qpdf', ['--check', file], { encoding: 'utf8' });
  assert.equal(qpdf.status, 0, qpdf.stdout + qpdf.stderr);
  assert.doesNotMatch(qpdf.stdout + qpdf.stderr, /WARNING/);
  const ppm = spawnSync('pdftoppm', ['-r', '36', file], { maxBuffer: 1 << 26 });
  assert.equal(ppm.status, 0);
  assert.equal(ppm.stderr.toString(), '', 'poppler says nothing');
  // The red half is drawn where the picture stands (36 dpi: half a pixel a point).
  const page = decodePpm(ppm.stdout);
  const at = (x, y) => [...page.rgb.subarray((y * page.width + x) * 3, (y * page.width + x) * 3 + 3)];
  for (const x of [25, 75]) assert.ok(at(x, 4)[0] > 170 && at(x, 4)[2] < 90, `red at ${x}: ${at(x, 4)}`);
});
