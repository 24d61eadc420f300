'use strict';
// What the converter says of the text of corpus documents beyond librevenge's own keys: which
// frames make one story and in which order, hyperlinks, fields, inherited sizes, tab stops, line
// spacing and pages without shapes. Both builds must say it alike.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { CORPUS, nativeStream } = require('./corpus.js');
const { loadModule, convertJson } = require('./wasm-module.js');

// Frames (page, story, order, x, wrap, id, around, text), links (href, text), spans and
// paragraphs (props, text), pages (props) and drawings (page, fill, wrap, id) of a stream, in
// drawing order (z).
function textOf(ops) {
  const frames = [], links = [], spans = [], paragraphs = [], pages = [], drawings = [];
  let page = 0, frame = null, link = null, span = null, paragraph = null, style = {}, z = 0;
  for (const [name, arg] of ops) {
    if (name === 'setStyle') style = arg;
    else if (/^draw[A-Z]/.test(name)) drawings.push({ page, fill: style['draw:fill'], wrap: style['ombrel:wrap'], id: style['ombrel:shape-id'], z: z++ });
    else if (name === 'startPage') {
      page++;
      pages.push(arg);
    } else if (name === 'openParagraph') paragraphs.push(paragraph = { props: arg, text: '' });
    else if (name === 'startTextObject') {
      frame = { page, story: arg['ombrel:story'], order: arg['ombrel:story-order'], x: parseFloat(arg['svg:x']), wrap: arg['ombrel:wrap'],
        id: arg['ombrel:shape-id'], around: arg['ombrel:wrap-around'], z: z++, text: '' };
      frames.push(frame);
    } else if (name === 'endTextObject') frame = null;
    else if (name === 'openLink') links.push(link = { href: arg['xlink:href'], text: '' });
    else if (name === 'closeLink') link = null;
    else if (name === 'openSpan') spans.push(span = { props: arg, text: '' });
    else if (name === 'text' || name === 'space' || name === 'tab') {
      const piece = name === 'text' ? arg : name === 'space' ? ' ' : '\t';
      for (const into of [frame, link, span, paragraph]) if (into) into.text += piece;
    }
  }
  return { frames, links, spans, paragraphs, pages, drawings };
}

const fields = (spans) => spans.filter((s) => s.props['ombrel:field'])
  .map((s) => [s.props['ombrel:field'], s.props['ombrel:field-format'], s.text]);
const tabStops = (paragraphs) => paragraphs.filter((p) => p.props['style:tab-stops'])
  .map((p) => [p.text, p.props['style:tab-stops']]);
const lineHeights = (paragraphs) => [...new Set(paragraphs.map((p) => p.props['fo:line-height']).filter(Boolean))].sort();

const story = (frames, start) => frames.filter((f) => f.text.startsWith(start));
const ordered = (frames) => [...frames].sort((a, b) => a.order - b.order);

const FACTS = {
  // Publisher 98 in the 2000 layout: three-column stories, two separate "osnola" mastheads.
  // Its body text's stop (half an inch) is listed as a position alone, not an entry around it.
  'libmspub-test/8.5/wizard98.pub': ({ frames, spans, paragraphs, drawings }) => {
    assert.ok(frames.every((f) => f.id === undefined && f.around === undefined), 'no wrap lists before 2002');
    assert.ok(drawings.every((d) => d.id === undefined));
    const lead = story(frames, 'This story can fit 175-225 words.\rThe purpose');
    assert.equal(lead.length, 3);
    assert.equal(new Set(lead.map((f) => f.story)).size, 1, 'one story');
    assert.deepEqual(ordered(lead).map((f) => f.x), lead.map((f) => f.x).sort((a, b) => a - b), 'left to right');
    const osnola = story(frames, 'osnola');
    assert.deepEqual(osnola.map((f) => f.page), [1, 4]);
    assert.notEqual(osnola[0].story, osnola[1].story);
    // Pages 2 and 3 repeat the same texts in stories of their own.
    const inside = story(frames, 'This story can fit 150-200 words.');
    assert.deepEqual(inside.map((f) => f.page), [2, 2, 2, 3, 3, 3]);
    assert.equal(new Set(inside.map((f) => f.story)).size, 2);
    assert.deepEqual(fields(spans), [['page-number', undefined, '#'], ['page-number', undefined, '#']]);
    const stops = tabStops(paragraphs);
    assert.ok(stops.length > 100, `${stops.length} paragraphs with stops`);
    for (const [, tabs] of stops) assert.deepEqual(tabs, [{ 'style:position': '0.5000in', 'style:type': 'left' }]);
  },
  // Publisher 2003: the file orders some chains against the order the frames are drawn in.
  // Its tab stops: a position from the text area's left edge (these have no other setting).
  // Each frame's list of the shapes its text wraps around (block 0x47), by their sequence
  // numbers: shapes of its page drawn above it; none for most frames.
  'poi/SampleNewsletter.pub': ({ frames, spans, paragraphs, pages, drawings }) => {
    assert.ok(frames.every((f) => typeof f.around === 'string' && /^\d+$/.test(f.id)));
    const listing = frames.filter((f) => f.around !== '');
    assert.equal(listing.length, 14);
    const shapes = [...frames, ...drawings];
    for (const f of listing) {
      for (const id of f.around.split(' ')) {
        const named = shapes.filter((s) => s.id === id);
        assert.ok(named.length > 0 && named.every((s) => s.page === f.page && s.z > f.z), `${f.id} lists ${id}`);
      }
    }
    const statue = frames.find((f) => f.text.startsWith('This week in class'));
    assert.ok(statue.around.split(' ').some((id) => drawings.some((d) => d.id === id && d.fill === 'bitmap')), 'the picture beside it');
    const chain = story(frames, 'This story can fit 75-125 words.').filter((f) => f.page === 2);
    assert.deepEqual(chain.map((f) => f.order), ['1', '0', '2']);
    assert.ok(ordered(chain).every((f, i, all) => i === 0 || all[i - 1].x < f.x), 'left to right');
    assert.equal(new Set(story(frames, 'Inside Story Headline').map((f) => f.story)).size, 6);
    assert.equal(spans.filter((s) => s.props['ombrel:field'] === 'page-number' && s.text === '#').length, 2);
    const stops = tabStops(paragraphs);
    assert.equal(stops.length, 5);
    for (const [, tabs] of stops) assert.deepEqual(tabs, [{ 'style:position': '0.1875in', 'style:type': 'left' }]);
    assert.equal(pages.length, 4, 'the file lists two more pages without shapes, of its own');
  },
  // Wrap "none" (low byte 0 of the shape's block 0x04) on the shapes of the gallery page; its
  // frames and pictures keep the wrap they have (low byte 3, or no block at all).
  'libmspub-test/14.0/REG-TST2-pub2010.pub': ({ frames, drawings }) => {
    const shared = frames.filter((f) => frames.some((g) => g !== f && g.story === f.story));
    assert.deepEqual(shared.map((f) => [f.page, f.order]), [[1, '0'], [1, '1']]);
    const none = drawings.filter((d) => d.wrap === 'none');
    assert.equal(none.length, 44, 'the 44 shapes and lines of page 4');
    assert.deepEqual([...new Set(none.map((d) => d.page))], [4]);
    assert.ok(drawings.some((d) => d.fill === 'bitmap') && drawings.every((d) => d.fill !== 'bitmap' || d.wrap === undefined));
    assert.ok(frames.every((f) => f.wrap === undefined));
  },
  // Made from REG-TXT1-pub2010.pub: its one frame's wrap set to "none" (the low byte of its block
  // 0x04, 3 there, made 0). The frame and its fill say so.
  'libmspub-test/14.0/REG-TXT1-wrap-none.pub': ({ frames, drawings }) => {
    assert.deepEqual(frames.map((f) => f.wrap), ['none']);
    assert.ok(drawings.length > 0 && drawings.every((d) => d.wrap === 'none'));
  },
  // Web, file and mail links, and a link to a page of the document, as "#page=N" (its number
  // among the pages written). The first link is a hyperlink field: its mark ("#") is no text,
  // and the text after it is the link's.
  'poi/Sample.pub': ({ links, spans }) => {
    assert.deepEqual(links.map((l) => [l.href, l.text]), [
      ['http://poi.apache.org/', 'This is a link to Apache POI\r'],
      ['C:\\Documents and Settings\\Nick\\My Documents\\Booleans.xlsx', 'Link to a file'],
      ['mailto:dev@poi.apache.org?subject=HPBF', 'email link'],
      ['mailto:dev@poi.apache.org?subject=HPBF', '\r'],
      ['#page=1', 'Within doc to page 1'],
    ]);
    assert.deepEqual(fields(spans), [['other', undefined, '']]);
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
    // Date and time fields: their format from the character style, the date the document was
    // last saved (its summary says 2018-07-07T21:00:40Z) in place of the placeholder.
    assert.deepEqual(fields(spans), [['date', '%A, %B %d, %Y', 'Saturday, July 07, 2018'],
      ['date', '%m/%d/%y %I:%M %p', '07/07/18 09:00 PM'], ['time', '%I:%M %p', '09:00 PM']]);
  },
  // Publisher 97: tab stops of each alignment with leaders, line spacing in lines and in points.
  '../pre2000/8.0/essai97.pub': ({ paragraphs, pages }) => {
    assert.deepEqual(tabStops(paragraphs), [['\t\t\t', [
      { 'style:position': '0.3000in', 'style:type': 'left' },
      { 'style:leader-text': '-', 'style:position': '0.6000in', 'style:type': 'right' },
      { 'style:char': '.', 'style:leader-text': '-', 'style:position': '0.9000in', 'style:type': 'char' },
    ]]]);
    assert.deepEqual(lineHeights(paragraphs), ['12.0000pt', '120.0000%', '200.0000%']);
    assert.equal(pages.length, 4, 'the tools\' defaults page left out');
  },
  // A Publisher 97 wizard's form: single-spaced lines that end at a tab stop near the right edge.
  '../pre2000/8.0/wizard97.pub': ({ paragraphs }) => {
    assert.deepEqual(lineHeights(paragraphs), []);
    const form = tabStops(paragraphs).filter(([text]) => /^(Name|Address)\t/.test(text));
    assert.equal(form.length, 2);
    for (const [, tabs] of form) assert.deepEqual(tabs, [{ 'style:position': '4.1701in', 'style:type': 'left' }]);
  },
  // Publisher 98: pages in the order the document lists them (its second page has the lower
  // number in the file), then the page of the tools' defaults.
  '../pre2000/8.5/essai98.pub': ({ frames, pages }) => {
    assert.equal(pages.length, 3);
    assert.ok(story(frames, 'Normal rockwell gothics').every((f) => f.page === 1));
    assert.ok(frames.every((f) => f.page === 1));
  },
  // A Publisher 98 document whose first page lost its shapes: a blank page stays first.
  '../pre2000/8.5/pub98t1-first-page-emptied.pub': ({ frames, pages }) => {
    assert.equal(pages.length, 3);
    assert.ok(frames.length > 0 && frames.every((f) => f.page === 2));
    assert.ok(story(frames, 'Secondary Heading').length > 0);
  },
  // An empty Publisher 2010 document: its one page, blank, at the document's size.
  'libmspub-test/14.0/metadata.pub': ({ frames, pages }) => {
    assert.deepEqual(pages, [{ 'svg:height': '11.0000in', 'svg:width': '8.5000in' }]);
    assert.equal(frames.length, 0);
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
