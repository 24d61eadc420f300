'use strict';
// Faults of the export measured on real documents, each on a small page of its own: an icon
// font's private-use characters, Thai without spaces over several lines, a bitmap inside a
// metafile picture, a JPEG turned by its EXIF orientation, a hairline — the last three alike
// in the PDF and in the PNG.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openBench, frame, para, span, page, tempDir, tool, pdfGray, qpdfCheck } = require('./export-page.js');

let bench, dir;
test.before(async () => { bench = await openBench(); dir = tempDir('faults'); });
test.after(async () => { await bench?.close(); });

async function writePdf(name, svgs) {
  await bench.show(svgs);
  const bytes = await bench.run((E, pages) => E.toPdf(pages, { title: name }));
  const file = path.join(dir, name + '.pdf');
  fs.writeFileSync(file, bytes);
  const check = qpdfCheck(file);
  assert.ok(check.ok && /No syntax or stream encoding errors/.test(check.out), check.out);
  return file;
}

const squash = (s) => s.replace(/\s+/g, '');

// Grey levels (luminance, as pdftoppm -gray) of points of the shown page's PNG at `dpi`
// (coordinates in points).
function pngGrays(points, dpi = 72) {
  return bench.run(async (E, pages, a) => {
    const img = await createImageBitmap(await E.toPng(pages[0], { dpi: a.dpi }));
    const c = new OffscreenCanvas(img.width, img.height);
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return a.points.map(([x, y]) => {
      const d = ctx.getImageData(Math.round(x * a.dpi / 72), Math.round(y * a.dpi / 72), 1, 1).data;
      return Math.round(0.299 * d[0] + 0.587 * d[1] + 0.114 * d[2]);
    });
  }, { points, dpi });
}

test('a form in Calibri with icons of an icon font (private-use characters) exports, its text whole', async () => {
  const html = para(span('Заявление на отпуск', "font-family:'Calibri', 'om-carlito', sans-serif;font-size:14px") + ' ' +
    span('\ue700\ue8a5\ue713', "font-family:'Segoe MDL2 Assets';font-size:14px"));
  const file = await writePdf('icons', [page(300, 100, frame({ x: 10, y: 10, w: 280, h: 80, html }))]);
  assert.match(tool('pdftotext', [file, '-']), /Заявление на отпуск/);
});

test('Thai without spaces over several lines: its characters back in order, no piece drawn over another', async () => {
  const thai = 'ภาษาไทยเป็นภาษาที่มีระดับเสียงของคำแน่นอนหรือวรรณยุกต์เช่นเดียวกับภาษาจีนผู้ใหญ่บ้านสวัสดีครับ';
  const svg = page(200, 200, frame({ x: 10, y: 10, w: 120, h: 180, html: para(span(thai, "font-size:14px")) }));
  const file = await writePdf('thai', [svg]);
  assert.equal(squash(tool('pdftotext', [file, '-'])), thai);
  const runs = await bench.run(async (E, pages) => { await E.ensureFonts(pages[0]); return E.flattenPage(pages[0]).text[0]; });
  assert.ok(new Set(runs.map((r) => Math.round(r.y))).size >= 3, 'the paragraph takes several lines');
  for (const r of runs) assert.ok(Math.abs(r.size - 14) < 0.5, `"${r.text}" measured at ${r.size}, not the text's size`);
  const lines = new Map();
  for (const r of runs) lines.set(Math.round(r.y), [...(lines.get(Math.round(r.y)) || []), r]);
  for (const line of lines.values()) {
    line.sort((a, b) => a.x - b.x);
    for (let i = 1; i < line.length; i++) assert.ok(line[i].x >= line[i - 1].x + line[i - 1].w - 0.5, `"${line[i].text}" over "${line[i - 1].text}"`);
  }
});

// A 24-bit BMP of one colour, as the DIB pictures inside metafiles hold.
function bmp(width, height, [r, g, b]) {
  const row = Math.ceil(width * 3 / 4) * 4, size = 54 + row * height, out = Buffer.alloc(size);
  out.write('BM', 0, 'latin1'); out.writeUInt32LE(size, 2); out.writeUInt32LE(54, 10); out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18); out.writeInt32LE(height, 22); out.writeUInt16LE(1, 26); out.writeUInt16LE(24, 28);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) out.set([b, g, r], 54 + y * row + 3 * x);
  return out;
}

test('a bitmap inside a metafile picture is in the PDF', async () => {
  const metafile = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 100 100">' +
    '<rect x="0" y="0" width="100" height="100" fill="#ffff00"/>' +
    `<image x="20" y="20" width="60" height="60" preserveAspectRatio="none" xlink:href="data:image/bmp;base64,${bmp(4, 4, [0, 160, 0]).toString('base64')}"/></svg>`;
  const svg = page(300, 200, `<image x="50" y="50" width="100" height="100" preserveAspectRatio="none" href="data:image/svg+xml;base64,${Buffer.from(metafile).toString('base64')}"/>`);
  const file = await writePdf('metafile-bitmap', [svg]);
  assert.ok(pdfGray(file, 100, 100) < 140, 'the green bitmap in the middle of the picture: ' + pdfGray(file, 100, 100));
  assert.ok(pdfGray(file, 55, 55) > 200, 'the yellow around it');
  const [inside, around] = await pngGrays([[100, 100], [55, 55]]);
  assert.ok(inside < 140 && around > 200, `and in the PNG: ${inside}, ${around}`);
});

test('a JPEG with EXIF orientation 6 stands in the PDF as on screen', async () => {
  // The browser's JPEG of a 40 × 20 picture, its top-left quarter red, with an EXIF block
  // saying it is to be turned a quarter clockwise.
  const jpeg = await bench.run(async () => {
    const c = document.createElement('canvas');
    c.width = 40; c.height = 20;
    const ctx = c.getContext('2d');
    ctx.fillStyle = '#fff'; ctx.fillRect(0, 0, 40, 20);
    ctx.fillStyle = '#e00000'; ctx.fillRect(0, 0, 20, 10);
    return c.toDataURL('image/jpeg', 0.95);
  });
  const bytes = Buffer.from(jpeg.split(',')[1], 'base64');
  const exif = Buffer.from([0xff, 0xe1, 0, 34, 0x45, 0x78, 0x69, 0x66, 0, 0, 0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8,
    0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0]);
  const turned = Buffer.concat([bytes.subarray(0, 2), exif, bytes.subarray(2)]).toString('base64');
  // Turned, it stands 20 wide and 40 high: the box is 80 × 160.
  const svg = page(300, 300, `<image x="50" y="50" width="80" height="160" preserveAspectRatio="none" href="data:image/jpeg;base64,${turned}"/>`);
  const file = await writePdf('exif', [svg]);
  const screen = await bench.run(async (E, pages) => {
    const img = await createImageBitmap(await (await fetch(pages[0].querySelector('image').getAttribute('href'))).blob());
    return [img.width, img.height];
  });
  assert.deepEqual(screen, [20, 40], 'the browser turns it');
  assert.ok(pdfGray(file, 110, 80) < 140, 'red at the top right: ' + pdfGray(file, 110, 80));
  assert.ok(pdfGray(file, 70, 80) > 200, 'white at the top left');
  assert.ok(pdfGray(file, 110, 190) > 200, 'white at the bottom right');
  const [topRight, topLeft, bottomRight] = await pngGrays([[110, 80], [70, 80], [110, 190]]);
  assert.ok(topRight < 140 && topLeft > 200 && bottomRight > 200, `and in the PNG: ${[topRight, topLeft, bottomRight]}`);
});

test('a hairline is the thinnest dark line in the PDF and one dark pixel in the PNG', async () => {
  const svg = page(200, 100, '<line x1="10" y1="50.5" x2="190" y2="50.5" stroke="#000000" stroke-width="1" vector-effect="non-scaling-stroke"/>');
  const file = await writePdf('hairline', [svg]);
  assert.match(tool('qpdf', ['--qdf', '--object-streams=disable', file, '-']), /^0 w$/m);
  for (const dpi of [72, 150, 300]) {
    const column = await pngGrays(Array.from({ length: 9 }, (_, i) => [100, 50.5 + (i - 4) * 72 / dpi]), dpi);
    assert.ok(Math.min(...column) < 60, `${dpi} dpi: a dark pixel, not a light grey one: ${column}`);
    assert.ok(column.filter((g) => g < 200).length <= 2, `${dpi} dpi: one pixel wide: ${column}`);
  }
});

test('picture fills, stretched and tiled, show in the PNG as in the PDF', async () => {
  const red = await bench.run(async () => {
    const c = document.createElement('canvas');
    c.width = 20; c.height = 20;
    const ctx = c.getContext('2d');
    ctx.fillStyle = '#fff'; ctx.fillRect(0, 0, 20, 20);
    ctx.fillStyle = '#e00000'; ctx.fillRect(0, 0, 10, 20);
    return c.toDataURL('image/png');
  });
  const defs = `<pattern id="s" patternUnits="objectBoundingBox" patternContentUnits="objectBoundingBox" width="1" height="1"><image href="${red}" width="1" height="1" preserveAspectRatio="none"/></pattern>` +
    `<pattern id="t" patternUnits="userSpaceOnUse" width="20" height="20"><image href="${red}" width="20" height="20" preserveAspectRatio="none"/></pattern>`;
  const svg = page(300, 100, '<rect x="10" y="10" width="100" height="80" fill="url(#s)"/><rect x="140" y="10" width="100" height="80" fill="url(#t)"/>', { defs });
  const file = await writePdf('fills', [svg]);
  // Stretched: the left half red; tiled every 20 points from the page's origin.
  const points = [[30, 50], [90, 50], [145, 50], [155, 50], [165, 50], [175, 50]];
  const pdf = points.map(([x, y]) => pdfGray(file, x, y));
  const png = await pngGrays(points);
  for (const [name, grays] of [['PDF', pdf], ['PNG', png]]) {
    const dark = grays.map((g) => g < 150);
    assert.deepEqual(dark, [true, false, true, false, true, false], `${name}: ${grays}`);
  }
});
