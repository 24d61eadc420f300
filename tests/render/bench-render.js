'use strict';
// Benchmark: how long rendering and the layout pass take for each corpus document in headless
// Chromium, as the window does it. Prints one line per document; not a test.
//   node tests/render/bench-render.js [runs]
const { openHarness, pub2json } = require('../lib/page-harness');

const DOCUMENTS = [
  'libmspub-test/8.5/wizard98.pub', 'libmspub-test/14.0/REG-TST2-pub2010.pub',
  'libmspub-test/12.0/fonts.pub', 'libmspub-test/3.0/essaiv3.PUB', 'poi/SampleNewsletter.pub',
  'poi/Sample.pub',
];

(async () => {
  const runs = Number(process.argv[2]) || 5;
  const h = await openHarness();
  try {
    console.log('document                                  MB  pages  renderPages ms  layout ms  (median of %d runs; first run, with metafile conversion, in brackets)', runs);
    for (const doc of DOCUMENTS) {
      const text = pub2json(doc);
      const page = await h.newPage();
      const times = [];
      for (let i = 0; i < runs; i++) {
        await h.render(page, '[]');
        times.push(await page.evaluate(async (t) => {
          // Time the two halves of the window's rendering separately.
          const t0 = performance.now();
          const results = PubRender.renderPages(JSON.parse(t));
          const t1 = performance.now();
          const box = window.harness.container;
          box.textContent = '';
          for (const res of results) {
            const paper = document.createElement('div');
            paper.className = 'paper';
            paper.innerHTML = res.svg;
            box.appendChild(paper);
          }
          await document.fonts.ready;
          await new Promise((r) => requestAnimationFrame(r));
          const t2 = performance.now();
          PubRender.layout(box);
          const t3 = performance.now();
          return { pages: results.length, render: t1 - t0, layout: t3 - t2 };
        }, text));
      }
      const median = (k) => times.map((t) => t[k]).sort((a, b) => a - b)[Math.floor(runs / 2)];
      console.log(`${doc.padEnd(40)} ${(text.length / 1e6).toFixed(2).padStart(5)} ${String(times[0].pages).padStart(5)}`
        + `  ${median('render').toFixed(1).padStart(6)} [${times[0].render.toFixed(1)}]`
        + `  ${median('layout').toFixed(1).padStart(8)} [${times[0].layout.toFixed(1)}]`);
      await page.close();
    }
  } finally {
    await h.close();
  }
})();
