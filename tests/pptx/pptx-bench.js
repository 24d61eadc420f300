'use strict';
// Benchmark: time of the PowerPoint export of every corpus document from its live pages.
// Run: node tests/pptx/pptx-bench.js   (needs build/pub2json; prints one line per document)
const fs = require('node:fs');
const path = require('node:path');
const { openHarness, pub2json, CORPUS } = require('../lib/page-harness');

function corpusFiles(dir = CORPUS) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    return e.isDirectory() ? corpusFiles(full) : /\.pub$/i.test(e.name) ? [full] : [];
  }).sort();
}

(async () => {
  const h = await openHarness();
  try {
    console.log('document                      pages  first ms  again ms     bytes');
    for (const file of corpusFiles()) {
      let stream;
      try { stream = pub2json(file); } catch { continue; }
      const page = await h.newPage();
      const pages = await h.render(page, stream);
      if (pages.length) {
        // The second run shows the cost without the browser's first decoding of each picture.
        const [first, again, bytes] = await page.evaluate(async () => {
          const t0 = performance.now();
          await PubPptx.build(window.harness.doc.pages, {});
          const t1 = performance.now();
          const blob = await PubPptx.build(window.harness.doc.pages, {});
          return [t1 - t0, performance.now() - t1, blob.size];
        });
        console.log(`${path.basename(file).padEnd(28)} ${String(pages.length).padStart(6)} ` +
          `${first.toFixed(0).padStart(9)} ${again.toFixed(0).padStart(9)} ${String(bytes).padStart(9)}`);
      }
      await page.close();
    }
  } finally {
    await h.close();
  }
})();
