// Pictures in the writer: JPEG as it is, turned by its EXIF orientation; pixels with alpha.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { PdfDocument } from '../../web/document/write/pdf/document.js';
import { PdfCanon } from '../../web/document/write/pdf/canon.js';
import { PageContent } from '../../web/document/write/pdf/content.js';
import { jpegInfo, placementMatrix, writeJpeg, writePixels } from '../../web/document/write/pdf/image.js';
import { withPdf, qpdfCheck, render, qdf } from './pdf-tools.js';

// An EXIF block (big-endian TIFF) holding only the orientation tag.
function exif(orientation) {
  return [0xff, 0xe1, 0, 34, 0x45, 0x78, 0x69, 0x66, 0, 0, 0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8,
    0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0];
}

// A real 40 × 20 JPEG (poppler's encoder) whose top-left quarter is red, with an orientation.
async function cornerJpeg(orientation) {
  const doc = new PdfDocument();
  const page = new PageContent(new PdfCanon(doc), 40, 20);
  page.fillColor({ r: 255, g: 0, b: 0 }).rect(0, 0, 20, 10).paint(true, false);
  page.write();
  const jpeg = withPdf(await doc.finish(), (file, dir) => {
    execFileSync('pdftoppm', ['-jpeg', '-r', '72', '-singlefile', file, join(dir, 'p')]);
    return new Uint8Array(readFileSync(join(dir, 'p.jpg')));
  });
  return new Uint8Array([...jpeg.subarray(0, 2), ...exif(orientation), ...jpeg.subarray(2)]);
}

test('the eight EXIF orientations put the picture\'s first pixel where the screen shows it', () => {
  // The image's top-left corner (u 0, v 1) in the box 10, 20, 4 × 2.
  const corner = { 1: [10, 20], 2: [14, 20], 3: [14, 22], 4: [10, 22], 5: [10, 20], 6: [14, 20], 7: [14, 22], 8: [10, 22] };
  for (const [o, want] of Object.entries(corner)) {
    const m = placementMatrix(10, 20, 4, 2, Number(o));
    assert.deepEqual([m[2] + m[4], m[3] + m[5]], want, 'orientation ' + o);
  }
});

test('a JPEG with EXIF orientation 6 is embedded as it is and drawn turned a quarter clockwise', async () => {
  const bytes = await cornerJpeg(6);
  const info = jpegInfo(bytes);
  assert.deepEqual(info, { width: 40, height: 20, components: 3, adobe: false, orientation: 6 });
  assert.equal(jpegInfo(new Uint8Array([0x89, 0x50, 0x4e, 0x47])), null);
  const doc = new PdfDocument();
  const page = new PageContent(new PdfCanon(doc), 100, 100);
  // Turned, the picture stands 20 wide and 40 high.
  page.image(writeJpeg(doc, bytes, info), placementMatrix(10, 10, 20, 40, info.orientation));
  page.write();
  const pdf = await doc.finish();
  withPdf(pdf, (file, dir) => {
    qpdfCheck(file);
    assert.match(qdf(file), /\/Filter \/DCTDecode/);
    const img = render(file, dir, 72);
    const red = (p) => p[0] > 200 && p[1] < 80 && p[2] < 80;
    assert.ok(red(img.pixel(25, 15)), 'red at the top right: ' + img.pixel(25, 15));
    assert.ok(!red(img.pixel(14, 15)), 'white at the top left');
    assert.ok(!red(img.pixel(25, 45)), 'white at the bottom right');
  });
});

test('pixels with alpha get a soft mask; opaque pixels none', async () => {
  const doc = new PdfDocument();
  const page = new PageContent(new PdfCanon(doc), 40, 20);
  page.fillColor({ r: 255, g: 0, b: 0 }).rect(0, 0, 40, 20).paint(true, false);
  const half = { width: 2, height: 1, data: new Uint8Array([0, 0, 255, 255, 0, 0, 255, 128]) };
  const opaque = { width: 1, height: 1, data: new Uint8Array([0, 255, 0, 255]) };
  page.imageIn(writePixels(doc, half), 0, 0, 40, 10);
  page.imageIn(writePixels(doc, opaque), 0, 10, 40, 10);
  page.write();
  withPdf(await doc.finish(), (file, dir) => {
    qpdfCheck(file);
    assert.equal((qdf(file).match(/\/SMask/g) || []).length, 1);
    const img = render(file, dir, 72);
    assert.deepEqual(img.pixel(5, 5), [0, 0, 255]);
    const mixed = img.pixel(35, 5);
    assert.ok(Math.abs(mixed[0] - 127) < 12 && Math.abs(mixed[2] - 128) < 12, 'half blue over red: ' + mixed);
    assert.deepEqual(img.pixel(20, 15), [0, 255, 0]);
  });
});

test('a palette PNG keeps its palette and its compressed rows; opaque RGB rows are kept too', async () => {
  const { deflateSync } = await import('node:zlib');
  const { writePng } = await import('../../web/document/write/pdf/png-image.js');
  const crcTable = Array.from({ length: 256 }, (_, n) => { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; return c >>> 0; });
  const crc = (b) => { let c = 0xffffffff; for (const x of b) c = crcTable[(c ^ x) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (name, data) => {
    const body = Buffer.concat([Buffer.from(name, 'latin1'), data]), out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0); body.copy(out, 4); out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const png = (type, depth, rows, extra = []) => {
    const head = Buffer.alloc(13);
    head.writeUInt32BE(4, 0); head.writeUInt32BE(2, 4); head[8] = depth; head[9] = type;
    return new Uint8Array(Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head), ...extra,
      chunk('IDAT', deflateSync(Buffer.concat(rows.map((r) => Buffer.from([0, ...r]))))), chunk('IEND', Buffer.alloc(0))]));
  };
  // 4 × 2 pixels: red, green, blue, white, then the other way round.
  const palette = chunk('PLTE', Buffer.from([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255]));
  const indexed = png(3, 8, [[0, 1, 2, 3], [3, 2, 1, 0]], [palette]);
  const rgb = png(2, 8, [[255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255], [255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0]]);
  const doc = new PdfDocument();
  const page = new PageContent(new PdfCanon(doc), 80, 80);
  page.imageIn((await writePng(doc, indexed)).ref, 0, 0, 80, 40);
  page.imageIn((await writePng(doc, rgb)).ref, 0, 40, 80, 40);
  page.write();
  withPdf(await doc.finish(), (file, dir) => {
    qpdfCheck(file);
    const objects = qdf(file);
    assert.match(objects, /\/Indexed/);
    const raw = readFileSync(file, 'latin1');
    assert.equal((raw.match(/\/Predictor 15/g) || []).length, 2, 'both kept as stored');
    const img = render(file, dir, 72);
    for (const y of [10, 50]) {
      assert.deepEqual(img.pixel(10, y), [255, 0, 0]);
      assert.deepEqual(img.pixel(30, y), [0, 255, 0]);
    }
    assert.deepEqual(img.pixel(70, 30), [255, 0, 0]);
  });
});
