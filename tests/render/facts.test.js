'use strict';
// A document's facts (web/document/model/facts.js) from the real converter's streams of corpus files
// whose properties, pages, fonts, pictures and links are known.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { nativeStream } = require('../converter/corpus');

const CORPUS = path.join(__dirname, '..', 'fixtures', 'corpus');
const { fontInfo } = require('../../web/document/view/render.js');
const { family } = require('../../web/document/model/font-families.js');
const { documentFacts } = require('../../web/document/model/facts.js');
const fontChoice = { fontInfo, family };

async function factsOf(rel) {
  const run = nativeStream(path.join(CORPUS, rel));
  assert.equal(run.status, 0, run.stderr);
  return documentFacts(JSON.parse(run.stdout.toString('utf8')), fontChoice);
}

test('properties, version and preview from the property sets', async () => {
  const facts = await factsOf('extra/modeshape--microsoft-publisher-2003.pub');
  assert.equal(facts.format, 1);
  assert.deepEqual(facts.publisher, { appVersion: '11', name: 'Publisher 2003' });
  assert.deepEqual(facts.properties, {
    title: 'Example Publisher 2003 Document', subject: 'Testing document extractors', author: 'Jeroen Wester',
    keywords: 'extractor, test, rdf,', comments: 'These are some sample comments.', lastAuthor: null, company: 'Aduna',
    manager: 'Jeroen Wester', category: 'example documents', template: null, created: null, saved: '2006-02-10T10:28:48Z',
    printed: null,
  });
  assert.equal(facts.preview, 'wmf');
  const old = await factsOf('libmspub-test/8.5/wizard98.pub');
  assert.deepEqual(old.publisher, { appVersion: null, name: null });
  assert.equal(old.preview, null);
  assert.equal(old.properties.saved, '2018-07-17T00:57:22Z');
});

test('pages with their sizes, fonts with the faces drawn, pictures by kind, links', async () => {
  const news = await factsOf('poi/SampleNewsletter.pub');
  assert.deepEqual(news.pages.map((p) => [p.number, p.width, p.height]), [1, 2, 3, 4].map((n) => [n, 595.27, 841.89]));
  assert.deepEqual(news.pictures, { jpeg: 1, wmf: 9 });
  const face = Object.fromEntries(news.fonts.map((f) => [f.name, f.face + (f.bold ? ' gras' : '')]));
  assert.deepEqual(face, {
    Sylfaen: 'Liberation Serif', 'Franklin Gothic Demi Cond': 'Liberation Sans Narrow gras', 'Rockwell Condensed': 'Liberation Serif',
    'Franklin Gothic Book': 'Liberation Sans', Elephant: 'Liberation Serif', 'Franklin Gothic Medium Cond': 'Liberation Sans Narrow',
    'Times New Roman': 'Liberation Serif',
  });
  assert.deepEqual((await factsOf('poi/60685.pub')).fonts.map((f) => [f.name, f.face]),
    [['Garamond', 'EB Garamond'], ['Times New Roman', 'Liberation Serif']]);
  const links = await factsOf('poi/LinkAt10And20And30.pub');
  assert.deepEqual(links.links.map((l) => l.href), ['http://poi.apache.org/', 'http://poi.apache.org/poifs/', 'http://poi.apache.org/hpbf/']);
  assert.ok(links.links.every((l) => l.page === 1));
  const embedded = await factsOf('libmspub-test/12.0/fonts.pub');
  assert.ok(embedded.embeddedFonts.includes('Times New Roman'));
  assert.equal(embedded.fonts.find((f) => f.name === 'Times New Roman')?.embedded, true);
  assert.deepEqual((await factsOf('libmspub-test/14.0/REG-TST2-pub2010.pub')).pictures, { wmf: 13, png: 5 });
});

test('a stream with nothing in it gives every key, empty', async () => {
  const facts = documentFacts([['startDocument', {}], ['meta', {}], ['endDocument']], fontChoice);
  assert.deepEqual({ ...facts, properties: Object.values(facts.properties).filter((v) => v !== null) }, {
    format: 1, publisher: { appVersion: null, name: null }, properties: [], preview: null, pages: [], fonts: [],
    embeddedFonts: [], pictures: {}, links: [],
  });
  assert.deepEqual(documentFacts('pas un flux', fontChoice).pages, []);
});
