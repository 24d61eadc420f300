'use strict';
// Benchmark of the PDF and Word exports (not a test): for every corpus document that opens, the
// time from the save command to the PDF Blob, per document and per page, the first time in a
// fresh window (font files fetched and encoded) and again with the font cache warm; the PDF's
// size next to the .pub's size plus the embedded font files it needs; and the time and size of
// the .docx (the first time, pictures decoded and metafiles redrawn, and again).
// Run with `make bench-export`.
const fs = require('node:fs');
const path = require('node:path');
const { openHarness, pub2json, CORPUS } = require('../lib/page-harness.js');
const { WEB_GEN } = require('../lib/static-server.js');

const ROUNDS = 3;

function corpusFiles(dir = CORPUS) {
  return fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name)).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return corpusFiles(full);
    return /\.pub$/i.test(e.name) ? [full] : [];
  });
}

const kb = (n) => (n / 1024).toFixed(1);

async function main() {
  const harness = await openHarness();
  const rows = [];
  for (const file of corpusFiles()) {
    let stream;
    try { stream = pub2json(file); } catch (err) {
      if (/is missing/.test(err.message)) throw err;
      continue;
    }
    const page = await harness.newPage();
    const sizes = await harness.render(page, stream);
    if (sizes.length) {
      const r = await page.evaluate(async (rounds) => {
        const times = [];
        let blob;
        for (let i = 0; i < rounds; i++) {
          const t = performance.now();
          blob = await PubExport.toPdf(window.harness.svgs, { title: 'bench', pages: window.harness.doc.pages });
          times.push(performance.now() - t);
        }
        const faces = new Set();
        for (const [i, svg] of window.harness.svgs.entries()) {
          for (const runs of PubExport.flattenPage(svg, window.harness.doc.pages[i]).text) for (const run of runs) if (!run.line) faces.add(run.fam + '-' + run.style);
        }
        const docxTimes = [];
        let docx;
        for (let i = 0; i < rounds; i++) {
          const t = performance.now();
          docx = await PubDocx.build(window.harness.doc.pages, { title: 'bench' });
          docxTimes.push(performance.now() - t);
        }
        return { times, size: blob.size, faces: [...faces], docxTimes, docxSize: docx.size };
      }, ROUNDS);
      const fontBytes = r.faces.reduce((n, id) => n + fs.statSync(path.join(WEB_GEN, 'document', 'fonts', id + '.ttf')).size, 0);
      const warm = Math.min(...r.times.slice(1));
      rows.push({
        name: path.relative(CORPUS, file), pages: sizes.length, first: r.times[0], warm, perPage: warm / sizes.length,
        pub: fs.statSync(file).size, pdf: r.size, fonts: fontBytes, faces: r.faces.length,
        ratio: r.size / (fs.statSync(file).size + fontBytes),
        docxFirst: r.docxTimes[0], docxWarm: Math.min(...r.docxTimes.slice(1)), docx: r.docxSize,
      });
    }
    await page.close();
  }
  await harness.close();

  const head = ['document', 'pages', 'first ms', 'warm ms', 'ms/page', 'pub KiB', 'faces', 'fonts KiB', 'pdf KiB',
    'pdf/(pub+fonts)', 'docx first ms', 'docx ms', 'docx KiB'];
  const table = rows.map((r) => [r.name, r.pages, r.first.toFixed(0), r.warm.toFixed(0), r.perPage.toFixed(0),
    kb(r.pub), r.faces, kb(r.fonts), kb(r.pdf), r.ratio.toFixed(2), r.docxFirst.toFixed(0), r.docxWarm.toFixed(0), kb(r.docx)]);
  const widths = head.map((h, i) => Math.max(h.length, ...table.map((t) => String(t[i]).length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join('  ');
  console.log(line(head));
  for (const t of table) console.log(line(t));
  const onePage = rows.filter((r) => r.pages === 1);
  const worstOne = onePage.reduce((m, r) => Math.max(m, r.first), 0);
  const worstRatio = rows.reduce((m, r) => Math.max(m, r.ratio), 0);
  console.log(`\none-page documents: slowest first export ${worstOne.toFixed(0)} ms (goal < 1000 ms)`);
  console.log(`largest PDF / (pub + embedded font files): ${worstRatio.toFixed(2)} (goal <= 5)`);
  const slowestDocx = rows.reduce((m, r) => (r.docxFirst > m.docxFirst ? r : m), rows[0]);
  const docxRatio = rows.reduce((m, r) => Math.max(m, r.docx / r.pub), 0);
  console.log(`slowest .docx: ${slowestDocx.docxFirst.toFixed(0)} ms (${slowestDocx.name}); largest .docx / .pub: ${docxRatio.toFixed(2)}`);
}

main().catch((err) => { console.error(err); process.exit(1); });
