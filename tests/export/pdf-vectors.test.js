'use strict';
// Metafile pictures written straight as PDF operators: the vocabulary taken and refused, and
// the PDF drawn as the screen draws it, with each picture in the file once.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { decode } = require('fast-png');
const { openBench, page, tempDir, tool, qpdfCheck, pdfGray } = require('./export-page.js');

let bench, dir;
test.before(async () => { bench = await openBench(); dir = tempDir('pdf-vectors'); });
test.after(async () => { await bench?.close(); });

// A picture as rtf.js writes one: a 1000 by 1000 box, the metafile's own space nested in it.
const metafile = (inner, { viewBox = '0 0 1000 1000', defs = '', clip = '' } = {}) =>
  '<svg viewBox="0 0 1000 1000" preserveAspectRatio="none" width="1000px" height="1000px" xmlns="http://www.w3.org/2000/svg">' +
  defs + `<svg x="0" y="0" width="1000" height="1000" viewBox="${viewBox}" preserveAspectRatio="none"${clip}>` +
  inner + '</svg></svg>';

const compile = (texts) => bench.tab.evaluate((list) => list.map((t) => {
  const c = PubPdfVectors.compile(t);
  return c && c.ops;
}), texts);

test('shapes, paint, strokes, paths and nested boxes become operators, points copied as written', async () => {
  const cases = [
    [metafile('<polygon points="28,883 45.5,879 1e2,5" fill="#ffffff" fill-rule="evenodd"/>'),
      ['1 1 1 rg', '28 883 m 45.5 879 l 100 5 l h f*']],
    // Nothing is assumed of the state where the form is drawn: even black is set.
    [metafile('<rect x="1" y="2" width="3" height="4"/><rect x="5" y="6" width="7" height="8"/>'),
      ['0 0 0 rg\n1 2 3 4 re f\n5 6 7 8 re f']],
    [metafile('<polyline points="0,0 10,0 10,5" fill="none" stroke="#000" stroke-width="3" stroke-linecap="round" stroke-linejoin="round" stroke-dasharray="4 2"/>'),
      ['0 0 0 RG', '3 w', '[4 2] 0 d', '1 J', '1 j', '0 0 m 10 0 l 10 5 l S']],
    [metafile('<path d="M10 10 h10 v10 a5 5 0 0 1 -10 0 z" fill="rgb(0, 128, 255)"/>'),
      ['0 0.502 1 rg', /^10 10 m 20 10 l 20 20 l( [-\d. ]+ c){2} h f$/m]],
    // Drawn up to the error, as browsers do.
    [metafile('<path d="M0 0 L10 10 L20" stroke="red"/>'), ['0 0 m 10 10 l B']],
    [metafile('<line x1="0" y1="0" x2="5" y2="5" stroke="blue" fill="red"/>'), ['0 0 1 RG', '0 0 m 5 5 l S']],
    [metafile('<g transform="translate(10 20) scale(2)"><rect width="1" height="1"/></g>'),
      ['q\n2 0 0 2 10 20 cm', '0 0 1 1 re f\nQ']],
    [metafile('<rect width="10" height="10"/>', { viewBox: '0 0 500 250' }), ['0 0 1000 1000 re W n\n2 0 0 4 0 0 cm']],
    [metafile('<rect width="10" height="10"/>', {
      defs: '<clipPath id="c" clipPathUnits="userSpaceOnUse"><rect width="1000" height="600"/></clipPath>',
      clip: ' clip-path="url(#c)"',
    }), ['q\n0 0 1000 1000 re W n\n1 0 0 1 0 0 cm\n0 0 1000 600 re W n']],
    [metafile(''), ['']],
    // What draws nothing: the marks of a page's layers, roles and labels.
    [metafile('<rect data-li="3" role="img" aria-label="carré" width="1" height="1"/>'), ['0 0 1 1 re f']],
  ];
  const ops = await compile(cases.map((c) => c[0]));
  cases.forEach(([svg, wanted], i) => {
    assert.ok(typeof ops[i] === 'string', svg);
    for (const w of wanted) {
      if (w instanceof RegExp) assert.match(ops[i], w, svg);
      else assert.ok(ops[i].includes(w), `${svg}\n  wants ${JSON.stringify(w)}\n  got ${JSON.stringify(ops[i])}`);
    }
  });
});

test('pictures with text, bitmaps, transparency, gradients, styles or what it cannot read are left to the SVG converter', async () => {
  const refused = [
    metafile('<text x="0" y="10" font-family="Arial" font-size="10">Légende</text>'),
    metafile('<image x="0" y="0" width="10" height="10" href="data:image/png;base64,AA=="/>'),
    metafile('<g opacity="0.5"><rect width="1" height="1"/></g>'),
    metafile('<rect width="1" height="1" fill-opacity="0.5"/>'),
    metafile('<rect width="1" height="1" fill="url(#grad)"/>'),
    metafile('<rect width="1" height="1" style="fill:red"/>'),
    metafile('<rect width="1" height="1" filter="url(#f)"/>'),
    metafile('<rect width="1" height="1" transform="perspective(2)"/>'),
    metafile('<rect width="1" height="1"/>', {
      defs: '<clipPath id="c"><rect width="5" height="5"/><rect x="6" width="5" height="5"/></clipPath>',
      clip: ' clip-path="url(#c)"',
    }),
    '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="1" height="1"/></svg>',
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="1" height="1"></svg>',
  ];
  const ops = await compile(refused);
  refused.forEach((svg, i) => assert.equal(ops[i], null, svg));
  // Data that is no base64 or no SVG.
  assert.deepEqual(await bench.tab.evaluate(() => ['data:image/svg+xml;base64,@@@', 'data:image/svg+xml;base64,' + btoa('<svg')]
    .map((href) => PubPdfVectors.fromDataUrl(href))), [null, null]);
});

const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');

test('a metafile picture is one form in the file, drawn as the screen draws it', async () => {
  const art = metafile(
    '<polygon points="0,0 250,0 250,250 0,250" fill="#c81e1e"/>' +
    '<polyline points="260,40 480,40" fill="none" stroke="#1e50c8" stroke-width="30"/>' +
    '<path d="M300 120 h150 v100 a75 50 0 0 1 -150 0 z" fill="#1e9632"/>' +
    '<ellipse cx="120" cy="420" rx="80" ry="50" fill="#000000" transform="rotate(10 120 420)"/>',
    {
      viewBox: '0 0 500 500',
      defs: '<clipPath id="c0" clipPathUnits="userSpaceOnUse"><rect x="0" y="0" width="500" height="330"/></clipPath>',
      clip: ' clip-path="url(#c0)"',
    });
  const empty = '<svg viewBox="0 0 1000 1000" preserveAspectRatio="none" width="1000px" height="1000px" xmlns="http://www.w3.org/2000/svg"/>';
  const words = metafile('<text x="100" y="500" font-family="Arial" font-size="200">Légende</text>');
  const pattern = (id, svg) => `<pattern id="${id}" patternUnits="objectBoundingBox" patternContentUnits="objectBoundingBox" width="1" height="1">` +
    `<image href="data:image/svg+xml;base64,${b64(svg)}" width="1" height="1" preserveAspectRatio="none"/></pattern>`;
  const defs = pattern('art', art) + pattern('none', empty);
  const first = page(400, 300, '<rect x="20" y="20" width="160" height="160" fill="url(#art)"/>' +
    '<g transform="rotate(90 300 100)"><rect x="220" y="20" width="160" height="160" fill="url(#art)"/></g>' +
    '<rect x="20" y="200" width="80" height="80" fill="url(#none)"/>', { defs });
  const second = page(400, 300, `<image x="20" y="20" width="200" height="100" preserveAspectRatio="none" href="data:image/svg+xml;base64,${b64(art)}"/>` +
    `<image x="20" y="150" width="360" height="120" preserveAspectRatio="none" href="data:image/svg+xml;base64,${b64(words)}"/>`);
  await bench.show([first, second]);
  const bytes = await bench.run((E, pages) => E.toPdf(pages));
  const file = path.join(dir, 'forms.pdf');
  fs.writeFileSync(file, bytes);
  const check = qpdfCheck(file);
  assert.ok(check.ok && /No syntax or stream encoding errors/.test(check.out), check.out);

  const plain = path.join(dir, 'forms-qdf.pdf');
  tool('qpdf', ['--qdf', '--object-streams=disable', file, plain]);
  const text = fs.readFileSync(plain, 'latin1');
  assert.equal((text.match(/0\.7843 0\.1176 0\.1176 rg/g) || []).length, 1, 'the picture is in the file once');
  assert.match(tool('pdftotext', [file, '-']), /Légende/, 'the picture with text is still drawn, by the converter');

  // Against the browser's own drawing of the pages (the PNG export draws shapes through it).
  for (const n of [1, 2]) {
    const screen = decode(await bench.run((E, pages, k) => E.toPng(pages[k], { dpi: 72 }), n - 1));
    const pdf = decode(execFileSync('pdftoppm', ['-r', '72', '-png', '-f', String(n), '-l', String(n), '-singlefile', file]));
    assert.deepEqual([pdf.width, pdf.height], [screen.width, screen.height]);
    let differ = 0;
    for (let i = 0; i < pdf.width * pdf.height; i++) {
      const p = i * pdf.channels, q = i * screen.channels;
      if ([0, 1, 2].some((c) => Math.abs(pdf.data[p + c] - screen.data[q + c]) > 60)) differ++;
    }
    assert.ok(differ < pdf.width * pdf.height * 0.01, `page ${n}: ${differ} pixels differ from the screen`);
  }
  // Where things are: the red quarter, the ellipse its clip hides, the turned copy's red quarter.
  assert.ok(pdfGray(file, 40, 40) < 140, 'red corner');
  assert.ok(pdfGray(file, 58, 154) > 240, 'the ellipse is clipped away');
  assert.ok(pdfGray(file, 360, 40) < 140, 'the turned copy');
  assert.ok(pdfGray(file, 240, 40) > 240, 'nothing where the turned copy left its place');
});
