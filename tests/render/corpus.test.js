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

test('an undrawable picture shows « image illisible » in the window, and the document counts it', async () => {
  const page = await h.newPage();
  const stream = [['startDocument', {}], ['startPage', { 'svg:width': '4in', 'svg:height': '2in' }],
    ['drawGraphicObject', { 'svg:x': '1in', 'svg:y': '0.5in', 'svg:width': '2in', 'svg:height': '1in',
      'librevenge:mime-type': 'image/wmf', 'office:binary-data': 'AQACAA==', 'ombrel:metafile': 'image/wmf',
      'ombrel:metafile-error': 'unreadable' }],
    ['endPage'], ['endDocument']];
  await h.render(page, JSON.stringify(stream));
  const got = await page.evaluate(async () => {
    const image = document.querySelector('#pages image');
    // The placeholder as the browser draws it: a grey frame, darker words in its middle.
    const img = new Image();
    img.src = image.getAttribute('href');
    await img.decode();
    const c = document.createElement('canvas');
    c.width = 288;
    c.height = 144;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0, 288, 144);
    const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
    let dark = 0;
    const row = ctx.getImageData(0, 60, 288, 30).data;
    for (let i = 0; i < row.length; i += 4) if (row[i] < 150) dark++;
    return { count: window.harness.doc.unreadablePictures, inside: at(10, 10), dark };
  });
  assert.equal(got.count, 1);
  assert.deepEqual(got.inside, [242, 242, 242]);
  assert.ok(got.dark > 100, `the words show: ${got.dark} dark pixels`);
  await page.close();
});

test('a recoloured, cropped JPEG is drawn recoloured and cropped, the same picture for every writer', async () => {
  const page = await h.newPage();
  // A JPEG of 40 by 20: its left half black, its right half white.
  const jpeg = await page.evaluate(async () => {
    const c = new OffscreenCanvas(40, 20);
    const ctx = c.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, 40, 20);
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, 20, 20);
    const bytes = new Uint8Array(await (await c.convertToBlob({ type: 'image/jpeg', quality: 1 })).arrayBuffer());
    return btoa(String.fromCharCode(...bytes));
  });
  // Recoloured red (black becomes red, white stays), the right half cropped away.
  const stream = [['startDocument', {}], ['startPage', { 'svg:width': '4in', 'svg:height': '2in' }],
    ['drawGraphicObject', { 'svg:x': '1in', 'svg:y': '0.5in', 'svg:width': '2in', 'svg:height': '1in',
      'librevenge:mime-type': 'image/jpeg', 'office:binary-data': jpeg, 'draw:color-mode': 'greyscale',
      'draw:red': '100%', 'draw:green': '0%', 'draw:blue': '0%', 'ombrel:crop-right': '50%' }],
    ['endPage'], ['endDocument']];
  await h.render(page, JSON.stringify(stream));
  const got = await page.evaluate(async () => {
    const url = document.querySelector('#pages image').getAttribute('href');
    const img = new Image();
    img.src = url;
    await img.decode();
    const c = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data.slice(0, 3));
    const frame = window.harness.doc.pages[0].frames.find((f) => f.kind === 'image');
    return { type: url.slice(0, 22), size: [img.naturalWidth, img.naturalHeight], left: at(2, 10), right: at(17, 10), same: frame.url === url };
  });
  assert.equal(got.type, 'data:image/png;base64,');
  assert.deepEqual(got.size, [20, 20]);
  for (const px of [got.left, got.right]) assert.ok(px[0] > 230 && px[1] < 25 && px[2] < 25, `red: ${px}`);
  assert.ok(got.same, 'the page model holds the same picture');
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
