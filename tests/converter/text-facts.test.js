'use strict';
// What the converter says of the text of corpus documents beyond librevenge's own keys: which
// frames make one story and in which order, hyperlinks, field placeholders and inherited sizes.
// Both builds must say it alike.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { CORPUS, nativeStream } = require('./corpus.js');
const { loadModule, convertJson } = require('./wasm-module.js');

// Frames (page, story, order, x, text), links (href, text) and spans (props, text) of a stream.
function textOf(ops) {
  const frames = [], links = [], spans = [];
  let page = 0, frame = null, link = null, span = null;
  for (const [name, arg] of ops) {
    if (name === 'startPage') page++;
    else if (name === 'startTextObject') {
      frame = { page, story: arg['ombrel:story'], order: arg['ombrel:story-order'], x: parseFloat(arg['svg:x']), text: '' };
      frames.push(frame);
    } else if (name === 'endTextObject') frame = null;
    else if (name === 'openLink') links.push(link = { href: arg['xlink:href'], text: '' });
    else if (name === 'closeLink') link = null;
    else if (name === 'openSpan') spans.push(span = { props: arg, text: '' });
    else if (name === 'text' || name === 'space' || name === 'tab') {
      const piece = name === 'text' ? arg : name === 'space' ? ' ' : '\t';
      for (const into of [frame, link, span]) if (into) into.text += piece;
    }
  }
  return { frames, links, spans };
}

const story = (frames, start) => frames.filter((f) => f.text.startsWith(start));
const ordered = (frames) => [...frames].sort((a, b) => a.order - b.order);

const FACTS = {
  // Publisher 98 in the 2000 layout: three-column stories, two separate "osnola" mastheads.
  'libmspub-test/8.5/wizard98.pub': ({ frames, spans }) => {
    const lead = story(frames, 'This story can fit 175-225 words.\rThe purpose');
    assert.equal(lead.length, 3);
    assert.equal(new Set(lead.map((f) => f.story)).size, 1, 'one story');
    assert.deepEqual(ordered(lead).map((f) => f.x), lead.map((f) => f.x).sort((a, b) => a - b), 'left to right');
    const osnola = story(frames, 'osnola');
    assert.deepEqual(osnola.map((f) => f.page), [2, 5]);
    assert.notEqual(osnola[0].story, osnola[1].story);
    // Pages 3 and 4 repeat the same texts in stories of their own.
    const inside = story(frames, 'This story can fit 150-200 words.');
    assert.deepEqual(inside.map((f) => f.page), [3, 3, 3, 4, 4, 4]);
    assert.equal(new Set(inside.map((f) => f.story)).size, 2);
    assert.deepEqual(spans.filter((s) => s.props['ombrel:field']).map((s) => [s.props['ombrel:field'], s.text]),
      [['page-number', '#'], ['page-number', '#']]);
  },
  // Publisher 2003: the file orders some chains against the order the frames are drawn in.
  'poi/SampleNewsletter.pub': ({ frames, spans }) => {
    const chain = story(frames, 'This story can fit 75-125 words.').filter((f) => f.page === 2);
    assert.deepEqual(chain.map((f) => f.order), ['1', '0', '2']);
    assert.ok(ordered(chain).every((f, i, all) => i === 0 || all[i - 1].x < f.x), 'left to right');
    assert.equal(new Set(story(frames, 'Inside Story Headline').map((f) => f.story)).size, 6);
    assert.equal(spans.filter((s) => s.props['ombrel:field'] === 'page-number' && s.text === '#').length, 2);
  },
  'libmspub-test/14.0/REG-TST2-pub2010.pub': ({ frames }) => {
    const shared = frames.filter((f) => frames.some((g) => g !== f && g.story === f.story));
    assert.deepEqual(shared.map((f) => [f.page, f.order]), [[1, '0'], [1, '1']]);
  },
  // Web, file and mail links; the link to a page of the document has no address.
  'poi/Sample.pub': ({ links, spans }) => {
    assert.deepEqual(links.map((l) => [l.href, l.text]), [
      ['http://poi.apache.org/', '#'],
      ['C:\\Documents and Settings\\Nick\\My Documents\\Booleans.xlsx', 'Link to a file'],
      ['mailto:dev@poi.apache.org?subject=HPBF', 'email link'],
      ['mailto:dev@poi.apache.org?subject=HPBF', '\r'],
    ]);
    assert.deepEqual(spans.filter((s) => s.props['ombrel:field']).map((s) => [s.props['ombrel:field'], s.text]),
      [['other', '#']]);
    // The run cut at the end of a link keeps its properties on both sides.
    const cut = spans.findIndex((s) => s.text === 'email link');
    assert.deepEqual(spans[cut + 1], { props: spans[cut].props, text: '\r' });
  },
  'poi/LinkAt10And20And30.pub': ({ links }) => {
    assert.deepEqual(links.map((l) => [l.href, l.text]), [
      ['http://poi.apache.org/', 'LINK'], ['http://poi.apache.org/poifs/', 'LINK2'], ['http://poi.apache.org/hpbf/', 'LINK3']]);
  },
  // Publisher 3.0: sizes count from 10 pt, no order of frames is recorded.
  'libmspub-test/3.0/essaiv3.PUB': ({ frames, spans }) => {
    assert.equal(new Set(frames.map((f) => f.story)).size, 2);
    assert.ok(frames.every((f) => f.story !== undefined && f.order === undefined));
    assert.equal(spans.find((s) => s.text === 'small text').props['fo:font-size'], '0.1389in');
    assert.equal(spans.find((s) => s.text === '13pt').props['fo:font-size'], '0.1806in');
    assert.ok(spans.some((s) => s.text === '\u0006'), 'its date fields stay control characters');
  },
};

test('text facts of corpus documents, identical in both builds', async (t) => {
  const mod = await loadModule();
  for (const [name, check] of Object.entries(FACTS)) {
    await t.test(name, () => {
      const file = path.join(CORPUS, name);
      const native = nativeStream(file);
      const wasm = convertJson(mod, fs.readFileSync(file));
      assert.equal(native.status, 0);
      assert.ok(wasm.n > 0 && wasm.bytes.equals(native.stdout), 'same stream');
      const text = textOf(JSON.parse(native.stdout.toString('utf8')));
      assert.ok(text.frames.every((f) => /^\d+$/.test(f.story)), 'every frame has its story');
      check(text);
    });
  }
});
