'use strict';
// Metafiles as the converter draws them (build/metafile2svg, the converter's own player) and
// headless Chromium shows them: small hand-made WMFs with the records that real clip art uses,
// rasterised and looked at pixel by pixel.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openHarness } = require('../lib/page-harness');
const { ROOT } = require('../lib/browser');

const METAFILE2SVG = path.join(ROOT, 'build', 'metafile2svg');

// A placeable WMF of 100 x 100 units from records [function, ...16-bit words | Buffer], the
// words in the order the format stores them (y before x, bottom before top).
function wmf(records) {
  const parts = [];
  const u16 = (...v) => { const b = Buffer.alloc(2 * v.length); v.forEach((x, i) => b.writeUInt16LE(x & 0xffff, 2 * i)); return b; };
  const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v >>> 0); return b; };
  const head = Buffer.concat([u32(0x9ac6cdd7), u16(0, 0, 0, 100, 100, 1440), u32(0)]);
  let sum = 0;
  for (let i = 0; i < 10; i++) sum ^= head.readUInt16LE(2 * i);
  parts.push(head, u16(sum));
  const body = records.map(([fn, ...params]) => {
    const data = Buffer.concat(params.map((p) => (Buffer.isBuffer(p) ? p : u16(p))));
    return Buffer.concat([u32(3 + data.length / 2), u16(fn), data]);
  });
  body.push(Buffer.concat([u32(3), u16(0)]));
  const words = body.reduce((a, b) => a + b.length, 18) / 2;
  const max = Math.max(...body.map((b) => b.length / 2));
  parts.push(u16(1, 9, 0x0300), u32(words), u16(1), u32(max), u16(0), ...body);
  return Buffer.concat(parts).toString('base64');
}

// A 24-bit DIB of w x h pixels of one colour ([b, g, r]).
function dib(w, h, bgr) {
  const stride = Math.ceil((w * 3) / 4) * 4;
  const head = Buffer.alloc(40);
  head.writeUInt32LE(40, 0); head.writeInt32LE(w, 4); head.writeInt32LE(h, 8);
  head.writeUInt16LE(1, 12); head.writeUInt16LE(24, 14);
  const px = Buffer.alloc(stride * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) px.set(bgr, y * stride + 3 * x);
  return Buffer.concat([head, px]);
}

const WINDOW = [[0x020b, 0, 0], [0x020c, 100, 100]];
const RED_BRUSH = [[0x02fc, 0, 0x00ff, 0, 0], [0x012d, 0]];
const rect = (l, t, r, b) => [0x041b, b, r, t, l];

let h, page, work;
test.before(async () => {
  assert.ok(fs.existsSync(METAFILE2SVG), `${METAFILE2SVG} is missing: build the converter first (make)`);
  h = await openHarness();
  page = await h.newPage();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'metafiles-'));
});
test.after(async () => {
  if (h) await h.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// The converter's picture of a WMF, as the data URL the renderer shows.
function drawn(b64) {
  const file = path.join(work, 'picture.wmf');
  fs.writeFileSync(file, Buffer.from(b64, 'base64'));
  const out = execFileSync(METAFILE2SVG, [file], { stdio: ['ignore', 'pipe', 'pipe'] });
  const mime = out.subarray(0, 4).toString('latin1') === '\x89PNG' ? 'image/png' : 'image/svg+xml';
  return `data:${mime};base64,${out.toString('base64')}`;
}

// The picture drawn over a 100 x 100 pt image, and the colour at each point asked for.
async function colours(b64, points) {
  return page.evaluate(async ([url, pts]) => {
    const img = new Image();
    img.src = url;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = 100;
    c.height = 100;
    const ctx = c.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, 100, 100);
    ctx.drawImage(img, 0, 0, 100, 100);
    return pts.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3)));
  }, [drawn(b64), points]);
}

const RED = [255, 0, 0], WHITE = [255, 255, 255], BLUE = [0, 0, 255], GREEN = [0, 128, 0];
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 40);

test('a picture embedded with its own mapping under a clip is drawn, not clipped away', async () => {
  // SaveDC, a clip, then the embedded picture's own window (flipped upside down), as Publisher
  // writes clip art placed in clip art; the rectangle is given bottom to top in it.
  const b64 = wmf([...WINDOW, [0x001e], [0x0416, 100, 100, 0, 0], [0x020c, -100, 100], [0x020b, 100, 0],
    ...RED_BRUSH, rect(10, 10, 90, 90), [0x0127, 0xffff]]);
  const got = await colours(b64, [[50, 50], [3, 3]]);
  assert.ok(near(got[0], RED), `the rectangle shows: ${got[0]}`);
  assert.ok(near(got[1], WHITE));
  // Clips in the picture's own mapping still clip.
  const clipped = await colours(wmf([...WINDOW, [0x0416, 100, 50, 0, 0], ...RED_BRUSH, rect(0, 0, 100, 100)]), [[25, 50], [75, 50]]);
  assert.ok(near(clipped[0], RED) && near(clipped[1], WHITE), JSON.stringify(clipped));
});

test('bitmaps fill the rectangle they are stretched to, whatever their proportions, without seams', async () => {
  // StretchDIBits: RasterOp, ColorUsage, SrcHeight, SrcWidth, YSrc, XSrc, DestHeight, DestWidth, YDest, XDest
  const stretch = (x, y, w, hh, bits, bw, bh) => [0x0f43, 0x0020, 0x00cc, 0, bh, bw, 0, 0, hh, w, y, x, bits];
  const wide = await colours(wmf([...WINDOW, stretch(0, 0, 100, 100, dib(10, 2, [255, 0, 0]), 10, 2)]), [[50, 5], [50, 95], [50, 50]]);
  for (const c of wide) assert.ok(near(c, BLUE), `a 10 x 2 bitmap fills the square: ${JSON.stringify(wide)}`);
  // Clip art drawn a scan line at a time: one-pixel-high strips, each 5 units tall.
  const strips = Array.from({ length: 20 }, (_, i) => stretch(0, i * 5, 100, 5, dib(4, 1, [0, 128, 0]), 4, 1));
  const got = await colours(wmf([...WINDOW, ...strips]), Array.from({ length: 30 }, (_, i) => [50, 2 + i * 3]));
  for (const c of got) assert.ok(near(c, GREEN), `no pale seam between strips: ${JSON.stringify(got)}`);
  // SetDIBitsToDevice: ColorUsage, ScanCount, StartScan, YDib, XDib, Height, Width, YDest, XDest
  const direct = await colours(wmf([...WINDOW, [0x0d33, 0, 4, 0, 0, 0, 4, 4, 20, 20, dib(4, 4, [255, 0, 0])]]), [[22, 22]]);
  assert.ok(near(direct[0], BLUE), `SetDIBitsToDevice draws its bitmap: ${direct[0]}`);
});
