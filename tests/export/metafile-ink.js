'use strict';
// The metafile pictures of documents, Ombrel's drawing against LibreOffice's: for every WMF or
// EMF picture of every document, the ink (pixels not white) inside the picture's box on Ombrel's
// PDF and PNG pages and on LibreOffice's PDF of the same document, all at the PNG export's
// resolution. A picture holds when Ombrel's PDF and PNG each have at least half of LibreOffice's
// ink there. `node tests/export/metafile-ink.js [FILE.pub | FOLDER]…` prints one line per
// picture and exits 1 when one does not hold (`make check-metafiles`; CORPUS=FOLDER for others);
// `--crops FOLDER` also writes each box side by side: LibreOffice, Ombrel's PDF, Ombrel's PNG.
// Needs build/ombrel, build/pub2json, LibreOffice (soffice) and poppler (pdftoppm, pdfinfo).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
// OMBREL_BUILD=DIR measures another build (another checkout's build/, to compare).
const BUILD = process.env.OMBREL_BUILD || path.join(ROOT, 'build');
const OMBREL = path.join(BUILD, 'ombrel');
const PUB2JSON = path.join(BUILD, 'pub2json');
const DEFAULT_INPUTS = [path.join(ROOT, 'tests', 'fixtures', 'corpus'), path.join(ROOT, 'tests', 'fixtures', 'metafiles')];
// A pixel is ink when one of its channels is below this.
const INK_BELOW = 235;

function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { maxBuffer: 1 << 30, ...options });
  if (r.error) throw new Error(`${cmd}: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${String(r.stderr).slice(0, 400)}`);
  return r.stdout;
}

function publisherFiles(inputs) {
  const found = [];
  const walk = (p) => {
    if (fs.statSync(p).isDirectory()) {
      for (const name of fs.readdirSync(p).sort()) walk(path.join(p, name));
    } else if (/\.pub$/i.test(p)) found.push(p);
  };
  inputs.forEach(walk);
  return found;
}

const inches = (v) => {
  const m = /^(-?[0-9.]+)(in|pt)?$/.exec(String(v));
  return m ? parseFloat(m[1]) / (m[2] === 'pt' ? 72 : 1) : NaN;
};

// Every metafile picture of the stream: { page (0-based), kind, box: [x, y, w, h] in inches }.
// A picture fill's box is that of the shape drawn right after its style.
function metafilePictures(stream) {
  const found = [];
  let page = -1, pending = null;
  const collect = (value, xs, ys) => {
    if (Array.isArray(value)) value.forEach((v) => collect(v, xs, ys));
    else if (value && typeof value === 'object') {
      for (const [k, v] of Object.entries(value)) {
        if (k === 'svg:x') xs.push(inches(v));
        else if (k === 'svg:y') ys.push(inches(v));
        else if (typeof v === 'object') collect(v, xs, ys);
      }
    }
  };
  for (const [name, props] of stream) {
    if (name === 'startPage') page++;
    if (name === 'startMasterPage') page = -Infinity; // drawn on other pages: not placed here
    if (name === 'endMasterPage') page = found.length ? page : -1;
    if (!props || typeof props !== 'object') continue;
    if (props['ombrel:metafile'] || /wmf|emf/.test(props['librevenge:mime-type'] || '')) {
      const kind = props['ombrel:metafile'] || props['librevenge:mime-type'];
      if (name === 'drawGraphicObject') {
        pending = null;
        found.push({ page, kind, box: [inches(props['svg:x']), inches(props['svg:y']), inches(props['svg:width']), inches(props['svg:height'])] });
      } else {
        pending = kind;
      }
      continue;
    }
    if (pending && /^draw/.test(name)) {
      const xs = [], ys = [];
      collect(props, xs, ys);
      const minX = Math.min(...xs), minY = Math.min(...ys);
      found.push({ page, kind: pending, box: [minX, minY, Math.max(...xs) - minX, Math.max(...ys) - minY] });
      pending = null;
    } else if (name === 'setStyle') {
      pending = null;
    }
  }
  return found.filter((p) => p.page >= 0 && p.box.every(Number.isFinite) && p.box[2] > 0 && p.box[3] > 0);
}

function decodePng(bytes) {
  let at = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), kind = bytes.toString('latin1', at + 4, at + 8);
    if (kind === 'IHDR') {
      width = bytes.readUInt32BE(at + 8), height = bytes.readUInt32BE(at + 12), type = bytes[at + 17];
      if (bytes[at + 16] !== 8 || bytes[at + 20] !== 0) throw new Error('PNG of a kind this check does not read');
    } else if (kind === 'IDAT') idat.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const channels = { 2: 3, 6: 4, 0: 1, 4: 2 }[type];
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, rgb = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride), row = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)], src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? row[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      let p = 0;
      if (f === 1) p = a; else if (f === 2) p = b; else if (f === 3) p = (a + b) >> 1;
      else if (f === 4) {
        const e = a + b - c, pa = Math.abs(e - a), pb = Math.abs(e - b), pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = (src[i] + p) & 255;
    }
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 3;
      if (channels >= 3) {
        // Transparent pixels are the white page.
        const alpha = channels === 4 ? row[x * 4 + 3] / 255 : 1;
        for (let k = 0; k < 3; k++) rgb[o + k] = Math.round(row[x * channels + k] * alpha + 255 * (1 - alpha));
      } else rgb.fill(row[x * channels], o, o + 3);
    }
    [prev, row] = [row, prev];
  }
  return { width, height, rgb };
}

function decodePpm(bytes) {
  const text = bytes.toString('latin1', 0, 64);
  const m = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(text);
  if (!m) throw new Error('not a PPM');
  return { width: +m[1], height: +m[2], rgb: bytes.subarray(m[0].length) };
}

function inkOf(image, [x0, y0, w, h]) {
  let ink = 0;
  for (let y = Math.max(0, y0); y < Math.min(image.height, y0 + h); y++)
    for (let x = Math.max(0, x0); x < Math.min(image.width, x0 + w); x++) {
      const o = (y * image.width + x) * 3;
      if (image.rgb[o] < INK_BELOW || image.rgb[o + 1] < INK_BELOW || image.rgb[o + 2] < INK_BELOW) ink++;
    }
  return ink;
}

// The box's pixels on page `page` (1-based) of a PDF, at `dpi`.
function pdfBox(pdf, page, dpi, px) {
  return decodePpm(run('pdftoppm', ['-r', String(dpi), '-f', String(page), '-l', String(page), '-x', String(px[0]),
    '-y', String(px[1]), '-W', String(px[2]), '-H', String(px[3]), pdf]));
}

function cropped(image, [x0, y0, w, h]) {
  const rgb = Buffer.alloc(w * h * 3, 255);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      if (x0 + x >= image.width || y0 + y >= image.height) continue;
      image.rgb.copy(rgb, (y * w + x) * 3, ((y0 + y) * image.width + x0 + x) * 3, ((y0 + y) * image.width + x0 + x) * 3 + 3);
    }
  return { width: w, height: h, rgb };
}

// Ink alone is blind where a picture lies on a coloured shape: also the share of the box's
// 3 by 3 pixel blocks whose average colour is within 40 of LibreOffice's on every channel.
function agreement(a, b) {
  let same = 0, blocks = 0;
  for (let y = 0; y + 3 <= a.height; y += 3)
    for (let x = 0; x + 3 <= a.width; x += 3) {
      const mean = (img) => [0, 1, 2].map((k) => {
        let sum = 0;
        for (let dy = 0; dy < 3; dy++) for (let dx = 0; dx < 3; dx++) sum += img.rgb[((y + dy) * img.width + x + dx) * 3 + k];
        return sum / 9;
      });
      const ma = mean(a), mb = mean(b);
      blocks++;
      if (ma.every((v, k) => Math.abs(v - mb[k]) <= 40)) same++;
    }
  return blocks ? same / blocks : 1;
}

function pdfPages(pdf) {
  return +/Pages:\s+(\d+)/.exec(run('pdfinfo', [pdf]).toString())[1];
}

// A PNG of an RGB image (for the side-by-side crops).
function encodePng({ width, height, rgb }) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// LibreOffice's, Ombrel's PDF and Ombrel's PNG drawing of a box side by side, 8 pixels apart.
function sideBySide(images) {
  const width = images.reduce((w, i) => w + i.width, 0) + 8 * (images.length - 1);
  const height = Math.max(...images.map((i) => i.height));
  const rgb = Buffer.alloc(width * height * 3, 160);
  let x0 = 0;
  for (const img of images) {
    for (let y = 0; y < img.height; y++) img.rgb.copy(rgb, (y * width + x0) * 3, y * img.width * 3, (y + 1) * img.width * 3);
    x0 += img.width + 8;
  }
  return { width, height, rgb };
}

// options.crops: a folder for the side-by-side crop of each picture (LibreOffice, PDF, PNG).
function measure(inputs = DEFAULT_INPUTS, options = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'metafile-ink-'));
  try {
    const docs = [];
    for (const file of publisherFiles(inputs)) {
      const r = spawnSync(PUB2JSON, [file], { maxBuffer: 1 << 30 });
      if (r.status !== 0) continue;
      const pictures = metafilePictures(JSON.parse(r.stdout));
      if (pictures.length) docs.push({ file, pictures, base: path.basename(file).replace(/\.pub$/i, '') });
    }
    if (!docs.length) return [];
    // Each document once more under a name of its own, so that outputs of two same-named files
    // do not meet.
    docs.forEach((d, i) => {
      d.base = `${i}-${d.base}`;
      fs.copyFileSync(d.file, path.join(work, d.base + '.pub'));
    });
    const sources = docs.map((d) => path.join(work, d.base + '.pub'));
    for (const kind of ['pdf', 'png']) run(OMBREL, [`--convert=${kind}`, `--out=${path.join(work, kind)}`, ...sources]);
    run('soffice', ['--headless', `-env:UserInstallation=file://${path.join(work, 'lo-profile')}`, '--convert-to', 'pdf',
      '--outdir', path.join(work, 'lo'), ...sources]);
    const rows = [];
    for (const d of docs) {
      const pngs = fs.readdirSync(path.join(work, 'png')).filter((n) => n === d.base + '.png' || n.startsWith(d.base + '-')).sort();
      const ombrelPdf = path.join(work, 'pdf', d.base + '.pdf'), loPdf = path.join(work, 'lo', d.base + '.pdf');
      const loCount = pdfPages(loPdf);
      const decoded = new Map();
      for (const pic of d.pictures) {
        const png = pngs[pic.page];
        if (!decoded.has(png)) decoded.set(png, decodePng(fs.readFileSync(path.join(work, 'png', png))));
        const image = decoded.get(png);
        // The PNG's resolution, from its width and the page's (LibreOffice's pages are the same size).
        const widthIn = +/Page +\d+ size:\s+([0-9.]+)/.exec(run('pdfinfo', ['-f', String(pic.page + 1), '-l', String(pic.page + 1), ombrelPdf]).toString())[1] / 72;
        const dpi = Math.round(image.width / widthIn);
        const px = [Math.floor(pic.box[0] * dpi), Math.floor(pic.box[1] * dpi), Math.ceil(pic.box[2] * dpi), Math.ceil(pic.box[3] * dpi)];
        // LibreOffice may page a document otherwise (scratch-area pages of the oldest formats):
        // then its most inked page in that box.
        const loPagesTried = loCount === pngs.length ? [pic.page + 1] : Array.from({ length: loCount }, (_, i) => i + 1);
        const whole = [0, 0, px[2], px[3]];
        const loBox = loPagesTried.map((p) => pdfBox(loPdf, p, dpi, px)).reduce((best, b) => (inkOf(b, whole) > inkOf(best, whole) ? b : best));
        const pdfImage = pdfBox(ombrelPdf, pic.page + 1, dpi, px), pngImage = cropped(image, px);
        rows.push({
          file: d.file, page: pic.page + 1, kind: pic.kind, box: pic.box, dpi, lo: inkOf(loBox, whole),
          pdf: inkOf(pdfImage, whole), png: inkOf(pngImage, whole),
          pdfSame: agreement(pdfImage, loBox), pngSame: agreement(pngImage, loBox),
        });
        if (options.crops) {
          fs.mkdirSync(options.crops, { recursive: true });
          const name = `${path.basename(d.file).replace(/\.pub$/i, '')}-p${pic.page + 1}-${rows.length}.png`;
          fs.writeFileSync(path.join(options.crops, name), encodePng(sideBySide([loBox, pdfImage, pngImage])));
        }
      }
    }
    for (const row of rows) row.holds = row.pdf >= row.lo / 2 && row.png >= row.lo / 2;
    return rows;
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

function report(rows) {
  const lines = [];
  let file = null;
  for (const r of rows) {
    if (r.file !== file) lines.push((file = r.file));
    const ratio = (n) => (r.lo ? (n / r.lo).toFixed(2) : '-');
    lines.push(`  page ${r.page} ${r.kind.padEnd(9)} box ${r.box.map((v) => v.toFixed(2)).join(' ')} in, ${r.dpi} dpi: `
      + `ink LibreOffice ${r.lo}, PDF ${r.pdf} (${ratio(r.pdf)}), PNG ${r.png} (${ratio(r.png)}) ${r.holds ? 'ok' : 'NOT DRAWN'}; `
      + `like LibreOffice: PDF ${(100 * r.pdfSame).toFixed(0)} %, PNG ${(100 * r.pngSame).toFixed(0)} %`);
  }
  const held = rows.filter((r) => r.holds).length;
  lines.push(`${held} of ${rows.length} metafile pictures hold (at least half of LibreOffice's ink in PDF and PNG)`);
  return lines.join('\n');
}

module.exports = { measure, report, metafilePictures, decodePng, decodePpm };

if (require.main === module) {
  const args = process.argv.slice(2);
  const at = args.indexOf('--crops');
  const crops = at >= 0 ? args.splice(at, 2)[1] : null;
  const rows = measure(args.length ? args : undefined, { crops });
  console.log(report(rows));
  process.exitCode = rows.every((r) => r.holds) ? 0 : 1;
}
