'use strict';
// The PDF writer, checked with real readers: poppler (pdfinfo, pdffonts, pdftotext, pdftoppm)
// and qpdf.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync } = require('node:child_process');
const {
  openBench, frame, para, span, page, tempDir, tool, pdfGray, pdfPages, pdfInfo, pdfFonts, pdfWords, qpdfCheck, pdfContent,
} = require('./export-page.js');
const { pdfObjects } = require('../lib/pdf-archive.js');

let bench, dir;
test.before(async () => { bench = await openBench(); dir = tempDir('pdf'); });
test.after(async () => { await bench?.close(); });

async function writePdf(name, svgs, options) {
  await bench.show(svgs);
  const bytes = await bench.run((E, pages, o) => E.toPdf(pages, o), options);
  assert.equal(bytes.type, 'application/pdf');
  const file = path.join(dir, name + '.pdf');
  fs.writeFileSync(file, bytes);
  const check = qpdfCheck(file);
  assert.ok(check.ok && /No syntax or stream encoding errors/.test(check.out), check.out);
  return file;
}

const words = (text) => text.split(/\s+/).filter(Boolean);

test('pages keep their own sizes and orientations; fonts are embedded; every shown word is in the text', async () => {
  const sizes = [[595.28, 841.89], [792, 612], [300, 300], [200, 500]];
  const svgs = sizes.map(([w, h], i) => page(w, h,
    `<rect x="10" y="10" width="${w - 20}" height="40" rx="0" ry="0" fill="#336699" stroke="none"/>\n` +
    frame({ x: 20, y: 60, w: w - 40, h: 120, html:
      para(span(`Page ${i + 1} : réunion du comité`, "font-family:'om-carlito', sans-serif;font-size:14px")) +
      para(span('Ordre du jour', 'font-weight:bold') + ' et ' + span('questions diverses', 'font-style:italic')) }) +
    (i === 2 ? frame({ x: 20, y: 200, w: 200, h: 40, html: para(span('Élégant', "font-family:'om-garamond', serif")) }) : '')));
  const file = await writePdf('sizes', svgs, { title: 'Programme' });
  const got = pdfPages(file);
  assert.equal(got.length, 4);
  got.forEach((p, i) => {
    assert.ok(Math.abs(p.w - sizes[i][0]) < 0.01 && Math.abs(p.h - sizes[i][1]) < 0.01, `page ${i + 1}: ${p.w} x ${p.h}`);
  });
  const info = pdfInfo(file);
  assert.equal(info.Title, 'Programme');
  assert.equal(info.Creator, 'Ombrel');
  const fonts = pdfFonts(file);
  assert.deepEqual([...new Set(fonts.map((f) => f.name.replace(/^[A-Z]{6}\+/, '')))].sort(),
    ['om-carlito-R', 'om-garamond-R', 'om-sans-B', 'om-sans-I', 'om-sans-R']);
  for (const f of fonts) {
    assert.equal(f.emb, 'yes', f.name);
    assert.equal(f.sub, 'yes', `${f.name} is embedded as a subset of the characters used`);
    assert.match(f.name, /^[A-Z]{6}\+om-/, 'and named as one');
  }
  // Every word the text export reads from the live pages is in the PDF's text, page by page.
  const shown = await bench.run(async (E, pages) => Promise.all(pages.map((svg) => PubText.toText([{ svg }]).text())));
  shown.forEach((text, i) => {
    const pdfText = tool('pdftotext', ['-f', String(i + 1), '-l', String(i + 1), file, '-']);
    for (const w of words(text)) assert.ok(words(pdfText).includes(w), `page ${i + 1} lacks "${w}": ${pdfText}`);
  });
});

test('a document without text embeds no font and, without a title, sets no properties', async () => {
  const file = await writePdf('shapes', [page(400, 300, '<ellipse cx="200" cy="150" rx="100" ry="50" fill="#cc3300" stroke="#000000" stroke-width="2"/>')]);
  assert.deepEqual(pdfFonts(file), []);
  const info = pdfInfo(file);
  assert.equal(info.Title, undefined);
  assert.equal(info.Creator, undefined);
  assert.deepEqual(pdfPages(file), [{ w: 400, h: 300 }]);
  // The shape is drawn: the ellipse's middle is dark red, the corner is the white background.
  assert.ok(pdfGray(file, 200, 150) < 120, 'ellipse drawn');
  assert.equal(pdfGray(file, 5, 5), 255);
});

test("a rotated frame's text is written rotated about the frame's centre", async () => {
  // rotate(-30 …): turned 30 degrees counter-clockwise, so the line climbs to the right.
  const html = para(span('Rotation oblique du cadre', 'font-size:16px'));
  const file = await writePdf('rotated', [page(400, 300, frame({ x: 100, y: 125, w: 200, h: 50, rot: 30, html }))]);
  const frags = pdfWords(file);
  assert.ok(frags.length >= 3, JSON.stringify(frags));
  const centres = frags.map((f) => ({ x: (f.x0 + f.x1) / 2, y: (f.y0 + f.y1) / 2 })).sort((a, b) => a.x - b.x);
  const first = centres[0], last = centres[centres.length - 1];
  const slope = (first.y - last.y) / (last.x - first.x);
  assert.ok(Math.abs(slope - Math.tan(Math.PI / 6)) < 0.06, `slope ${slope}`);
  // The line passes near the frame centre (200, 150), above it by the text's half height.
  const yAt200 = first.y - slope * (200 - first.x);
  assert.ok(yAt200 > 125 && yAt200 < 150, `line at x=200: ${yAt200}`);
});

test('half-opacity text and its underline are half transparent, as the screen draws them', async () => {
  const html = para(span('III', 'font-size:60px;color:rgba(0, 0, 0, 0.5);text-decoration:underline;font-weight:bold'));
  const file = await writePdf('opacity', [page(300, 150, frame({ x: 10, y: 10, w: 280, h: 130, html }))]);
  const content = pdfContent(file);
  assert.match(content, /\/ca 0\.5/);
  await bench.show([page(300, 150, frame({ x: 10, y: 10, w: 280, h: 130, html }))]);
  const run = (await bench.run(async (E, pages) => { await E.ensureFonts(pages[0]); return E.flattenPage(pages[0]).text[0][0]; }));
  // Sample the rendering: the middle of the first stem, and the middle of the underline.
  const gray = (x, y) => pdfGray(file, x, y);
  const stem = gray(run.x + run.size * 0.14, run.y - run.size * 0.3);
  const under = gray(run.x + run.w / 2, run.y + run.size * 0.12);
  assert.ok(stem > 100 && stem < 160, `stem gray ${stem}`);
  assert.ok(under > 100 && under < 160, `underline gray ${under}`);
});

test('words with characters the embedded face lacks are drawn as the screen shows them', async () => {
  // ☎ and ✔ (Wingdings bullets after mapping) are not in Liberation Sans; the screen takes them
  // from a fallback font. The PDF library would write "Tél" for "Tél☎01" and drop the rest.
  const html = para(span('Tél☎01 appel ✔ fin', 'font-size:20px'));
  const file = await writePdf('symbols', [page(300, 100, frame({ x: 10, y: 10, w: 280, h: 80, html }))]);
  await bench.show([page(300, 100, frame({ x: 10, y: 10, w: 280, h: 80, html }))]);
  const runs = await bench.run(async (E, pages) => { await E.ensureFonts(pages[0]); return E.flattenPage(pages[0]).text[0]; });
  const images = tool('pdfimages', ['-list', file]).split('\n').filter((l) => /^\s*\d+\s+\d+\s+image\s/.test(l));
  assert.equal(images.length, 2, 'one picture per word with a missing glyph');
  const words = pdfWords(file).map((w) => w.text);
  assert.ok(words.includes('appel') && words.includes('fin'), words.join(' '));
  // The telephone, right of "Tél", is drawn: dark pixels in the middle of its place.
  const tel = runs[0], phoneX = tel.x + tel.w * 0.5, midY = tel.y - tel.size * 0.35;
  let dark = 0;
  for (let dx = -3; dx <= 3; dx++) if (pdfGray(file, phoneX + dx, midY) < 128) dark++;
  assert.ok(dark > 0, 'the symbol shows');
});

test('overlapping exports fetch each font file once and report their progress', async () => {
  await bench.tab.reload();
  const fetched = [];
  // The writer's own downloads; the screen's @font-face loads are of type "font".
  const count = (req) => { if (req.resourceType() === 'fetch') fetched.push(new URL(req.url()).pathname); };
  bench.tab.on('request', count);
  try {
    const body = frame({ x: 0, y: 0, w: 200, h: 100, html: para(span('Gras', 'font-weight:bold') + ' normal') });
    await bench.show([page(200, 100, body), page(100, 200, body), page(200, 200, body)]);
    const progress = await bench.run(async (E, pages) => {
      const seen = [[], []];
      const blobs = await Promise.all(seen.map((list) => E.toPdf(pages, { onProgress: (n, total) => list.push(n + '/' + total) })));
      return { seen, sizes: blobs.map((b) => b.size > 0) };
    });
    assert.deepEqual(progress.seen, [['1/3', '2/3', '3/3'], ['1/3', '2/3', '3/3']]);
    assert.deepEqual(progress.sizes, [true, true]);
    assert.deepEqual(fetched.sort(), ['/document/fonts/sans-B.ttf', '/document/fonts/sans-R.ttf',
      '/document/vendor/harfbuzz-subset.wasm'], 'each face and the subsetter once');
  } finally {
    bench.tab.off('request', count);
  }
});

test('a font file that cannot be fetched fails the export with its id, now and later', async () => {
  const missing = '**/document/fonts/sans-B.ttf';
  await bench.tab.route(missing, (route) => route.fulfill({ status: 404, body: '' }));
  await bench.tab.reload();
  try {
    await bench.show([page(200, 100, frame({ x: 0, y: 0, w: 200, h: 100, html: para(span('Gras', 'font-weight:bold')) }))]);
    const messages = await bench.run(async (E, pages) => {
      const out = [];
      for (let i = 0; i < 2; i++) out.push(await E.toPdf(pages).then(() => 'ok', (e) => e.message));
      return out;
    });
    const said = 'l’export PDF a échoué sur la page 1 : la police « sans-B » n’a pas pu être chargée';
    assert.deepEqual(messages, [said, said]);
  } finally {
    await bench.tab.unroute(missing);
    await bench.tab.reload();
  }
});

test('a picture fill used on several shapes and pages is written once, and each shape still shows it', async () => {
  // A vector picture as documents carry them: many paths, here in a colour nothing else uses.
  const dots = Array.from({ length: 60 }, (_, i) => `<rect x="${(i % 10) / 10}" y="${Math.floor(i / 10) / 6}" width="0.08" height="0.14" fill="#1b5e20"/>`).join('');
  const defs = `<pattern id="pic" patternUnits="objectBoundingBox" patternContentUnits="objectBoundingBox" width="1" height="1">${dots}</pattern>`;
  const uses = '<rect x="20" y="20" width="100" height="60" fill="url(#pic)"/>' + frame({ x: 20, y: 100, w: 100, h: 20, html: para('Entre') }) +
    '<rect x="150" y="20" width="100" height="60" fill="url(#pic)"/>';
  const file = await writePdf('shared-picture', [page(300, 150, uses, { defs }), page(300, 150, uses, { defs })]);
  const plain = path.join(dir, 'shared-picture-qdf.pdf');
  tool('qpdf', ['--qdf', '--object-streams=disable', file, plain]);
  const text = fs.readFileSync(plain, 'latin1');
  const color = (text.match(/0\.106 0\.369 0\.125 rg/g) || []).length;
  assert.equal(color, 60, 'the picture\'s paths are in the file once');
  for (const n of [1, 2]) {
    for (const [x, y] of [[21, 21], [151, 21]]) assert.ok(pdfGray(file, x, y, n) < 160, `page ${n}: the picture at ${x},${y}`);
    assert.ok(pdfGray(file, 135, 50, n) > 240, `page ${n}: nothing between the shapes`);
  }
});

// A PNG of 8-bit samples (`samples`: rows of pixels, no filter bytes) of colour type `type`.
function pngFile(width, height, type, samples) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = table[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (name, data) => {
    const body = Buffer.concat([Buffer.from(name, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head[8] = 8;
  head[9] = type;
  const row = samples.length / height;
  const rows = [];
  // Each row with another PNG filter (none, sub, up), so that a reader of the stored rows must
  // undo them.
  for (let y = 0; y < height; y++) {
    const line = samples.subarray(y * row, (y + 1) * row);
    const per = row / width, kind = y % 3;
    const out = Buffer.alloc(row);
    for (let i = 0; i < row; i++) {
      const left = i >= per ? line[i - per] : 0, up = y > 0 ? samples[(y - 1) * row + i] : 0;
      out[i] = (line[i] - (kind === 1 ? left : kind === 2 ? up : 0)) & 255;
    }
    rows.push(Buffer.from([kind]), out);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

test('a bitmap stretched to its box is drawn from its own bytes, once in the file however often it is used', async () => {
  // A red JPEG from the browser's own encoder, drawn upright, turned and inside a picture fill.
  const jpeg = await bench.run(() => {
    const c = document.createElement('canvas');
    c.width = 40; c.height = 20;
    const ctx = c.getContext('2d');
    ctx.fillStyle = '#e00000';
    ctx.fillRect(0, 0, 40, 20);
    return c.toDataURL('image/jpeg', 0.9);
  });
  const img = (attrs) => `<image ${attrs} preserveAspectRatio="none" href="${jpeg}"/>`;
  const file = await writePdf('bitmap-stand-ins', [page(300, 200,
    img('x="20" y="20" width="80" height="40"') +
    `<g transform="rotate(90 200 60)">${img('x="160" y="40" width="80" height="40"')}</g>` +
    '<rect x="20" y="120" width="100" height="60" fill="url(#fill)"/>',
    { defs: `<pattern id="fill" patternUnits="objectBoundingBox" patternContentUnits="objectBoundingBox" width="1" height="1">${img('width="1" height="1"')}</pattern>` })]);
  const images = Object.values(pdfObjects(file)).filter((o) => o.stream && o.stream.dict['/Subtype'] === '/Image');
  assert.equal(images.length, 1, 'one image object');
  assert.equal(images[0].stream.dict['/Filter'], '/DCTDecode');
  for (const [x, y, where] of [[60, 40, 'upright'], [200, 60, 'turned'], [40, 130, 'in the fill'], [110, 170, 'in the fill']]) {
    assert.ok(pdfGray(file, x, y) < 200, `drawn ${where}`);
  }
  assert.equal(pdfGray(file, 150, 20), 255, 'nothing outside the boxes');
});

test('PNG pictures keep their exact samples: colour, and alpha as a soft mask only where a pixel is not opaque', async () => {
  // Samples of their own for each picture (seeded by `per`), opaque, half, nearly and fully
  // transparent. The last picture, of an odd width, is read in several strips of rows.
  const samples = ([w, h], per, alpha) => {
    const out = Buffer.alloc(w * h * per);
    for (let i = 0; i < out.length; i++) {
      const p = Math.floor(i / per), k = i % per;
      out[i] = alpha && k === per - 1 ? [255, 128, 3, 0, 254][p % 5] : ((p % w) * 37 + Math.floor(p / w) * 59 + k * 83 + per * 101) & 255;
    }
    return out;
  };
  // size, colour type, samples per pixel, with alpha, colour space written
  const small = [7, 5];
  const cases = [[small, 6, 4, true, 'DeviceRGB'], [small, 2, 3, false, 'DeviceRGB'], [small, 4, 2, true, 'DeviceGray'],
    [small, 0, 1, false, 'DeviceGray'], [[1201, 1003], 6, 4, true, 'DeviceRGB']];
  const body = cases.map(([size, type, per, alpha], i) => {
    const uri = 'data:image/png;base64,' + pngFile(size[0], size[1], type, samples(size, per, alpha)).toString('base64');
    return `<image x="${20 + i * 60}" y="20" width="50" height="40" preserveAspectRatio="none" href="${uri}"/>`;
  }).join('');
  const file = await writePdf('png-samples', [page(400, 100, body)]);
  const objects = pdfObjects(file);
  const images = Object.entries(objects).filter(([, o]) => o.stream && o.stream.dict['/Subtype'] === '/Image');
  const masks = new Set(images.map(([, o]) => o.stream.dict['/SMask']).filter(Boolean).map((ref) => 'obj:' + ref));
  const data = (key) => execFileSync('qpdf', ['--show-object=' + key.split(':')[1].split(' ')[0], '--filtered-stream-data', file], { maxBuffer: 64 << 20 });
  const pictures = images.filter(([key]) => !masks.has(key));
  assert.equal(pictures.length, cases.length);
  for (const [size, type, per, alpha, space] of cases) {
    const all = samples(size, per, alpha);
    const want = alpha ? Buffer.from(all.filter((_, i) => i % per !== per - 1)) : all;
    const found = pictures.find(([key, o]) => o.stream.dict['/ColorSpace'] === '/' + space && data(key).equals(want));
    assert.ok(found, `type ${type}, ${size.join('×')}: its colour samples are in the file as stored`);
    const mask = found[1].stream.dict['/SMask'];
    if (!alpha) {
      assert.equal(mask, undefined, `type ${type}: no soft mask`);
      continue;
    }
    const wantAlpha = Buffer.from(all.filter((_, i) => i % per === per - 1));
    assert.ok(data('obj:' + mask).equals(wantAlpha), `type ${type}, ${size.join('×')}: its alpha as stored, not premultiplied`);
  }
  assert.ok(pdfGray(file, 25, 25) < 255, 'drawn');
});

test("a metafile picture's words are written in the family the document's own text would get for its face", async () => {
  const words = [['Garamond', 'garamond'], ['Lucida Console', 'mono'], ['Calibri', 'carlito'], ['Arial', 'sans']];
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 200" width="400" height="200" preserveAspectRatio="none">'
    + words.map(([face], i) => `<text xml:space="preserve" x="10" y="${40 + 40 * i}" font-family="${face}" font-size="30" fill="#000000">Mot ${i}</text>`).join('')
    + '</svg>';
  const href = 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64');
  const file = await writePdf('picture-words', [page(400, 200, `<image x="0" y="0" width="400" height="200" preserveAspectRatio="none" href="${href}"/>`)]);
  const names = pdfFonts(file).map((f) => f.name.replace(/^[A-Z]{6}\+/, ''));
  for (const [face, fam] of words) assert.ok(names.some((n) => n.startsWith(`om-${fam}-`)), `${face}: ${names.join(' ')}`);
});
