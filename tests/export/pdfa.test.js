'use strict';
// The PDF/A writer on what the corpus never holds: SVG text (on the page, and inside a
// metafile redrawn as SVG), set in embedded faces of their kind; a CMYK JPEG, which an RGB
// output intent forbids; a link. The same page without the option keeps the picture in CMYK.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openBench, frame, para, span, page, tempDir, tool, pdfFonts } = require('./export-page.js');
const { assertArchive, pdfObjects } = require('../lib/pdf-archive.js');

// An 8 × 8 CMYK JPEG (Adobe's inverted kind) of one colour, made here since no tool at hand
// writes one: flat blocks, so only DC coefficients, all of one category (stored values 1-64
// or 192-255), each table holding a single one-bit code.
function cmykJpeg(values) {
  const seg = (marker, body) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
  const bits = [];
  for (const v of values) {
    const dc = 8 * (v - 128);
    bits.push(0);
    const m = dc >= 0 ? dc : dc + 1023;
    for (let i = 9; i >= 0; i--) bits.push((m >> i) & 1);
    bits.push(0);
  }
  while (bits.length % 8) bits.push(1);
  const data = [];
  for (let i = 0; i < bits.length; i += 8) {
    const byte = parseInt(bits.slice(i, i + 8).join(''), 2);
    data.push(byte, ...(byte === 0xff ? [0] : []));
  }
  const oneCode = (table, symbol) => [table, 1, ...new Array(15).fill(0), symbol];
  const ids = [1, 2, 3, 4];
  return Buffer.from([0xff, 0xd8,
    ...seg(0xee, [...Buffer.from('Adobe'), 0, 100, 0, 0, 0, 0, 0]),
    ...seg(0xdb, [0, ...new Array(64).fill(1)]),
    ...seg(0xc0, [8, 0, 8, 0, 8, 4, ...ids.flatMap((id) => [id, 0x11, 0])]),
    ...seg(0xc4, [...oneCode(0x00, 10), ...oneCode(0x10, 0)]),
    ...seg(0xda, [4, ...ids.flatMap((id) => [id, 0]), 0, 63, 0]),
    ...data, 0xff, 0xd9]);
}

// The colour of one point of page 1 at 72 dpi: [r, g, b].
function pdfColor(file, x, y) {
  const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', '-x', String(x), '-y', String(y), '-W', '1', '-H', '1', file]);
  return [...ppm.subarray(ppm.length - 3)];
}

let bench, dir;
test.before(async () => { bench = await openBench(); dir = tempDir('pdfa'); });
test.after(async () => { await bench?.close(); });

test('PDF/A: SVG text in embedded faces, a CMYK picture in RGB, a printed link, the metadata of the information dictionary', async () => {
  const metafile = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">' +
    '<text x="5" y="40" font-family="Arial" font-size="18">Métafile</text>' +
    '<text x="5" y="80" font-family="Wingdings" font-weight="bold" font-size="18">Zapf</text></svg>';
  // Cyan: no magenta, yellow or black ink (stored inverted).
  const jpeg = 'data:image/jpeg;base64,' + cmykJpeg([10, 250, 250, 250]).toString('base64');
  const svg = page(400, 300,
    `<image href="${jpeg}" x="20" y="20" width="80" height="80"/>` +
    `<image href="data:image/svg+xml;base64,${Buffer.from(metafile).toString('base64')}" x="200" y="20" width="150" height="150"/>` +
    '<a href="https://ombrel.fr/"><rect x="20" y="200" width="80" height="30" fill="#993366"/></a>' +
    '<text x="20" y="280" font-family="serif" font-size="14">Légende</text>' +
    frame({ x: 20, y: 110, w: 170, h: 60, html: para(span('L’été à Noël', "font-family:'om-carlito', sans-serif;font-size:14px")) }));
  await bench.show([svg]);
  const title = 'Œuvre « été » & co';
  const files = {};
  for (const pdfa of [false, true]) {
    const bytes = await bench.run((E, pages, o) => E.toPdf(pages, o), { title, pdfa });
    files[pdfa] = path.join(dir, pdfa ? 'archive.pdf' : 'plain.pdf');
    fs.writeFileSync(files[pdfa], bytes);
  }
  assert.deepEqual(bench.problems, []);

  const plain = pdfFonts(files.false);
  assert.ok(plain.length > 0 && plain.every((f) => f.emb === 'yes'), 'the plain PDF embeds the SVG text\'s faces too');
  assert.ok(JSON.stringify(pdfObjects(files.false)).includes('/DeviceCMYK'), 'and the picture in CMYK');
  assert.match(tool('pdftotext', [files.false, '-']), /Métafile/, 'a metafile keeps its accented text in any PDF');

  const got = assertArchive(files.true);
  assert.equal(got.conformance, 'A', 'tagged, so PDF/A-2a');
  assert.equal(got.info.Title, title);
  assert.equal(got.info.Creator, 'Ombrel');
  assert.equal(got.links.length, 1);
  assert.deepEqual([...new Set(got.fonts.map((f) => f.name.replace(/^[A-Z]{6}\+/, '')))].sort(), ['om-carlito-R', 'om-sans-B', 'om-sans-R', 'om-serif-R']);
  const words = tool('pdftotext', [files.true, '-']);
  for (const w of ['Métafile', 'Légende', 'L’été', 'Noël']) assert.ok(words.includes(w), `"${w}" is text: ${words}`);
  const [r, g, b] = pdfColor(files.true, 60, 60);
  assert.ok(r < 80 && g > 120 && b > 180, `the picture is still cyan: ${[r, g, b]}`);
  assert.deepEqual(pdfColor(files.true, 300, 250), pdfColor(files.false, 300, 250), 'the rest of the page is drawn alike');
});
