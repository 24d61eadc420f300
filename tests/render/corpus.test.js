'use strict';
// Corpus documents through the real converter (build/pub2json) and the renderer in headless
// Chromium: every page renders, draws something where it has content, and linked stories
// show each sentence once. Screenshots land in artifactDir('render') for a person to look at.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openHarness, pub2json, CORPUS, PUB2JSON } = require('../lib/page-harness');

// Documents libmspub reads (EMPTY1.PUB is a format it does not; metadata.pub's page is blank).
const DOCUMENTS = [
  'libmspub-test/3.0/essaiv3.PUB', 'libmspub-test/8.5/wizard98.pub',
  'libmspub-test/9.0/langs.pub', 'libmspub-test/9.0/text-format.pub', 'libmspub-test/9.0/text-style.pub',
  'libmspub-test/10.0/tables.pub', 'libmspub-test/11.0/table-merged.pub', 'libmspub-test/12.0/fonts.pub',
  'libmspub-test/14.0/REG-TST2-pub2010.pub', 'libmspub-test/14.0/REG-TXT1-pub2010.pub',
  'poi/51318.pub', 'poi/60685.pub', 'poi/LinkAt10And20And30.pub', 'poi/Sample.pub', 'poi/Simple.pub',
  'poi/SampleNewsletter.pub',
];

let h;
test.before(async () => {
  assert.ok(fs.existsSync(PUB2JSON), `${PUB2JSON} is missing: build the converter first (make)`);
  h = await openHarness();
});
test.after(async () => { if (h) await h.close(); });

// A placeable WMF of 1000 x 1000 units holding one red rectangle.
function wmfRectangle() {
  const words = [];
  const u16 = (...v) => words.push(...v.map((x) => x & 0xffff));
  const u32 = (v) => u16(v & 0xffff, v >>> 16);
  const record = (fn, ...params) => { u32(3 + params.length); u16(fn, ...params); };
  u32(0x9ac6cdd7); u16(0, 0, 0, 1000, 1000, 1440); u32(0);
  u16(words.reduce((a, w) => a ^ w, 0));
  const header = words.length;
  u16(1, 9, 0x0300); u32(0); u16(1); u32(7); u16(0);
  record(0x020b, 0, 0);
  record(0x020c, 1000, 1000);
  record(0x02fc, 0, 0x00ff, 0x0000, 0);
  record(0x012d, 0);
  record(0x041b, 800, 800, 200, 200);
  record(0x0000);
  const size = words.length - header;
  words[header + 3] = size & 0xffff;
  words[header + 4] = size >>> 16;
  const buf = Buffer.alloc(words.length * 2);
  words.forEach((w, i) => buf.writeUInt16LE(w, i * 2));
  return buf.toString('base64');
}

// Number of pixels of a page screenshot that are not white.
async function ink(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const { data } = ctx.getImageData(0, 0, img.width, img.height);
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 235 || data[i + 1] < 235 || data[i + 2] < 235) dark++;
    return dark;
  }, png.toString('base64'));
}

test('every page of every corpus document renders and draws its content', async () => {
  for (const doc of DOCUMENTS) {
    const page = await h.newPage();
    const pages = await h.render(page, pub2json(doc));
    assert.ok(pages.length > 0, `${doc}: no page`);
    const drawn = await page.evaluate(() => window.harness.svgs.map((svg) => {
      const visibleText = Array.from(svg.querySelectorAll('.pub-tf')).some((tf) => tf.textContent.trim());
      const shapes = svg.querySelectorAll('rect[x], ellipse, polygon, polyline, path, image').length;
      return visibleText || shapes > 0;
    }));
    for (let i = 0; i < pages.length; i++) {
      const name = `${path.basename(doc).replace(/\W/g, '_')}-${i + 1}`;
      const file = await h.shot(page, i, name);
      if (drawn[i]) assert.ok(await ink(page, fs.readFileSync(file)) > 50, `${doc} page ${i + 1} is blank (${file})`);
    }
    assert.deepEqual(page.harnessErrors, [], doc);
    await page.close();
  }
});

test('WMF pictures become SVG images; REG-TST2 draws its WordArt and clip art', async () => {
  const page = await h.newPage();
  await h.render(page, pub2json('libmspub-test/14.0/REG-TST2-pub2010.pub'));
  const hrefs = await page.evaluate(() => Array.from(document.querySelectorAll('#pages image'))
    .map((i) => i.getAttribute('href').slice(0, 26)));
  assert.ok(hrefs.filter((x) => x === 'data:image/svg+xml;base64,').length >= 5, hrefs.join(' '));
  assert.ok(hrefs.some((x) => x.startsWith('data:image/png;base64,')), 'PNG pictures too');
  await page.close();
});

test('a hand-made placeable WMF converts, and the conversion is cached', async () => {
  const page = await h.newPage();
  // Fetched by the library when it opens a document that may hold metafiles; here none is opened.
  await page.evaluate(() => import('/document/shared/vendor.js').then((v) => v.loadMetafileRenderers()));
  const result = await page.evaluate((b64) => {
    const op = ['drawGraphicObject', { 'svg:x': '1in', 'svg:y': '1in', 'svg:width': '1in', 'svg:height': '1in', 'librevenge:mime-type': 'image/wmf', 'office:binary-data': b64 }];
    const stream = [['startPage', {}], op, op, ['endPage']];
    const t0 = performance.now();
    const first = PubRender.renderPages(stream)[0].svg;
    const t1 = performance.now();
    PubRender.renderPages(stream);
    const hrefs = first.match(/href="[^"]*"/g);
    const svg = atob(hrefs[0].slice(6 + 'data:image/svg+xml;base64,'.length, -1));
    return { hrefs, svg, again: performance.now() - t1, first: t1 - t0 };
  }, wmfRectangle());
  assert.equal(result.hrefs.length, 2);
  assert.ok(result.hrefs[0].startsWith('href="data:image/svg+xml;base64,'), result.hrefs[0].slice(0, 60));
  assert.equal(result.hrefs[0], result.hrefs[1]);
  assert.match(result.svg, /^<svg[^>]*xmlns="http:\/\/www\.w3\.org\/2000\/svg"/);
  assert.match(result.svg, /<rect|<path|<polygon/);
  // A broken metafile is left out with a warning, once.
  const warnings = [];
  page.on('console', (msg) => { if (msg.type() === 'warning') warnings.push(msg.text()); });
  const broken = await page.evaluate(() => {
    const op = ['drawGraphicObject', { 'librevenge:mime-type': 'image/emf', 'office:binary-data': 'AAAAAAAAAAAAAAAA' }];
    return PubRender.renderPages([['startPage', {}], op, op, ['endPage']])[0].svg.includes('<image');
  });
  assert.equal(broken, false);
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(warnings.filter((w) => w.includes('metafile conversion failed')).length, 1, warnings.join('\n'));
  await page.close();
});

// Linked frames are known from the story ids the converter puts on them.
const storyIds = (stream) => stream.includes('"ombrel:story"');

test('wizard98: each linked story shows each sentence once, in the frames of its chain', async (t) => {
  const stream = pub2json('libmspub-test/8.5/wizard98.pub');
  if (!storyIds(stream)) return t.skip('the converter gives no story ids');
  const page = await h.newPage();
  await h.render(page, stream);
  const chains = await page.evaluate((text) => {
    // The same stream rendered again, not laid out, gives every chain's full story by id.
    const stories = {};
    const live0 = document.querySelector('#pages .pub-tf[data-chain]');
    const idPrefix = /^d\d+-/.exec(live0.getAttribute('data-chain'))[0];
    for (const res of PubRender.renderPages(JSON.parse(text), { idPrefix })) {
      const doc = new DOMParser().parseFromString(`<body>${res.svg}</body>`, 'text/html');
      for (const tf of doc.querySelectorAll('.pub-tf[data-chain]')) stories[tf.getAttribute('data-chain')] = tf.textContent;
    }
    const live = {};
    for (const tf of document.querySelectorAll('#pages .pub-tf[data-chain]')) {
      const id = tf.getAttribute('data-chain');
      (live[id] = live[id] || []).push(tf);
    }
    // In the order the story flows through them.
    const flow = (tf) => Number(tf.getAttribute('data-chain-flow'));
    return Object.entries(live).map(([id, frames]) => ({
      id, story: stories[id], texts: frames.sort((a, b) => flow(a) - flow(b)).map((tf) => tf.textContent),
    }));
  }, stream);
  assert.ok(chains.length >= 5, `only ${chains.length} flowed chains`);
  for (const { id, texts, story } of chains) {
    assert.ok(texts.length >= 2, id);
    // The frames hold the story once, in order, cut between words or paragraphs.
    assert.equal(texts.join(''), story, `${id}: the frames together are the story`);
    const sentences = texts.join(' ').split(/(?<=[.!?])\s+/).map((s) => s.trim()).filter((s) => s.length > 20);
    assert.equal(new Set(sentences).size, sentences.length, `${id}: a sentence repeats`);
  }
  await page.close();
});
