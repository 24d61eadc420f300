'use strict';
// Word export of small documents in headless Chromium: sections, floating objects, text, linked
// stories, text around pictures and tables, read back from the file and laid out by LibreOffice
// Writer.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openHarness } = require('../lib/page-harness');
const { runDir } = require('../lib/browser');
const H = require('./docx-helpers');
const { schemaFaults } = require('../lib/office-package');

const startPage = (w = '8.5in', h = '11in') => ['startPage', { 'svg:width': w, 'svg:height': h }];
const pts = (...xy) => xy.map(([x, y]) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt` }));
const box = (x, y, w, h) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt`, 'svg:width': `${w}pt`, 'svg:height': `${h}pt` });
const span = (props, text) => [['openSpan', props], ['text', text], ['closeSpan']];
const para = (props, ...spans) => [['openParagraph', props], ...spans.flat(), ['closeParagraph']];
const frame = (b, paragraphs, extra = {}) => [['startTextObject', { ...b, ...extra }], ...paragraphs.flat(), ['endTextObject']];
const picture = (b, mime, data, extra = {}) => ['drawGraphicObject', { ...b, 'librevenge:mime-type': mime, 'office:binary-data': data, ...extra }];
const NONE = ['setStyle', { 'draw:fill': 'none', 'draw:stroke': 'none' }];
const LOREM = 'Le comité des fêtes organise sa grande brocante annuelle sur la place du village, ' +
  'avec buvette, petite restauration et animations pour les enfants tout au long de la journée. ';

const attr = (xml, el, name) => {
  const m = new RegExp(`<${el}\\b[^>]*\\b${name}="([^"]*)"`).exec(xml);
  return m ? m[1] : undefined;
};
const near = (a, b, eps = 0.05) => Math.abs(a - b) <= eps;

let h, page, pictures, dir;
let failed = false;

test.before(async () => {
  h = await openHarness({});
  page = await h.newPage();
  pictures = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 8; c.height = 6;
    const g = c.getContext('2d');
    g.fillStyle = '#2a6'; g.fillRect(0, 0, 8, 6); g.fillStyle = '#c33'; g.fillRect(0, 0, 4, 3);
    const b64 = (u) => u.slice(u.indexOf(',') + 1);
    return { png: b64(c.toDataURL('image/png')), jpeg: b64(c.toDataURL('image/jpeg')) };
  });
});
test.afterEach((t) => { if (!t.passed) failed = true; });
test.after(async () => {
  if (h) await h.close();
  H.removeSofficeProfile();
  // The files Writer laid out are kept when a test fails.
  if (dir && !failed) fs.rmSync(dir, { recursive: true, force: true });
});

async function exportOps(ops, title) {
  await h.render(page, ops);
  assert.deepEqual(page.harnessErrors, []);
  const buf = await H.exportDocx(page, title);
  const pkg = await H.unpack(buf);
  assert.deepEqual(await H.malformedParts(pkg), []);
  assert.deepEqual(H.packageFaults(pkg), []);
  assert.deepEqual(await schemaFaults(buf), []);
  const documentXml = pkg.text('word/document.xml');
  return { buf, pkg, documentXml, objects: H.objectsByPage(documentXml) };
}

async function writer(buf, name) {
  dir ??= runDir('docx');
  const file = path.join(dir, `${name}.docx`);
  fs.writeFileSync(file, buf);
  const [pdf] = await H.writerPdfs([file], dir);
  return pdf;
}

test('pages become sections of their own size; pictures and shapes float at their place', async () => {
  const ops = [
    startPage(),
    ['setStyle', { 'draw:fill': 'gradient', 'draw:angle': '0', 'draw:start-color': '#ffffff', 'draw:end-color': '#000000',
      'draw:shadow': 'visible', 'draw:shadow-offset-x': '3pt', 'draw:shadow-offset-y': '4pt' }],
    ['drawRectangle', box(300, 400, 100, 50)],
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#ffcc00' }],
    ['drawEllipse', { 'svg:cx': '300pt', 'svg:cy': '300pt', 'svg:rx': '50pt', 'svg:ry': '20pt', 'librevenge:rotate': '30' }],
    ['setStyle', { 'draw:stroke': 'dash', 'svg:stroke-color': '#000000', 'svg:stroke-width': '2pt' }],
    ['drawPath', { 'svg:d': [{ 'librevenge:path-action': 'M', 'svg:x': '0pt', 'svg:y': '100pt' },
      { 'librevenge:path-action': 'A', 'svg:rx': '10pt', 'svg:ry': '10pt', 'librevenge:sweep': 'true', 'svg:x': '20pt', 'svg:y': '100pt' }] }],
    ['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': pictures.png, 'librevenge:mime-type': 'image/png' }],
    ['drawPolygon', { 'svg:points': pts([100, 500], [180, 500], [180, 560], [100, 560], [100, 500]) }],
    picture(box(400, 600, 80, 60), 'image/png', pictures.png, { 'librevenge:rotate': '30' }),
    picture(box(400, 700, 40, 30), 'image/jpeg', pictures.jpeg),
    // Two outlines turning the same way over each other: filled twice on the page, a hole in
    // Word's even-odd fill, so a picture.
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#000080' }],
    ['drawPath', { 'svg:d': [[450, 100], [490, 100], [490, 140], [450, 140], [470, 120], [510, 120], [510, 160], [470, 160]]
      .flatMap(([x, y], i) => [...(i === 4 ? [{ 'librevenge:path-action': 'Z' }] : []),
        { 'librevenge:path-action': i % 4 ? 'L' : 'M', 'svg:x': `${x}pt`, 'svg:y': `${y}pt` }]).concat([{ 'librevenge:path-action': 'Z' }]) }],
    NONE,
    ...frame(box(72, 72, 200, 30), [para({}, span({ 'fo:font-size': '12pt' }, 'Page un'))]),
    ['endPage'],
    startPage('11in', '8.5in'),
    ...frame(box(72, 72, 200, 30), [para({}, span({ 'fo:font-size': '12pt' }, 'Page deux'))]),
    ['endPage'],
    // A poster wider than Word's 22 inches is scaled down as a whole.
    startPage('44in', '30in'),
    ...frame(box(1584, 720, 400, 100), [para({}, span({ 'fo:font-size': '40pt' }, 'Affiche'))]),
    picture(box(0, 0, 144, 72), 'image/png', pictures.png),
    ['endPage'],
  ];
  const { buf, pkg, documentXml, objects } = await exportOps(ops, 'Fête & co');
  assert.deepEqual(H.sections(documentXml), [{ w: 612, h: 792, landscape: false }, { w: 792, h: 612, landscape: true },
    { w: 1584, h: 1080, landscape: true }]);
  assert.equal((documentXml.match(/<w:pgMar w:top="0" w:right="0" w:bottom="0" w:left="0" w:header="0" w:footer="0" w:gutter="0"\/>/g) || []).length, 3);
  assert.match(pkg.text('docProps/core.xml'), /<dc:title>Fête &amp; co<\/dc:title>/);

  const [gradient, ellipse, arc, filled, turned, jpeg, twice, text] = objects[0];
  assert.deepEqual([gradient.kind, ellipse.kind, arc.kind, filled.kind, turned.kind, jpeg.kind, twice.kind, text.kind],
    ['shape', 'shape', 'shape', 'picture', 'picture', 'picture', 'picture', 'box'], 'a picture in a plain frame is a picture');
  assert.deepEqual([twice.x, twice.y, twice.w, twice.h], [450, 100, 60, 60]);
  assert.deepEqual([gradient.x, gradient.y, gradient.w, gradient.h], [300, 400, 100, 50]);
  assert.match(gradient.xml, /<a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:srgbClr val="FFFFFF"\/><\/a:gs><a:gs pos="100000"><a:srgbClr val="000000"\/><\/a:gs><\/a:gsLst><a:lin ang="5400000" scaled="0"\/>/);
  assert.equal(attr(gradient.xml, 'a:outerShdw', 'dist'), String(5 * 12700), 'the shadow is an effect of the shape');
  assert.equal(ellipse.rot, 330, 'turned clockwise as Word counts');
  assert.deepEqual([ellipse.x, ellipse.y, ellipse.w, ellipse.h], [250, 280, 100, 40]);
  assert.equal((arc.xml.match(/<a:cubicBezTo>/g) || []).length, 2);
  assert.match(arc.xml, /<a:path w="254000" h="127000" fill="none">/);
  assert.match(arc.xml, /<a:prstDash val="dash"\/>/);
  assert.deepEqual([filled.x, filled.y, filled.w, filled.h], [100, 500, 80, 60]);
  // librevenge's angle turns a picture clockwise on the page, as LibreOffice shows it.
  assert.equal(turned.rot, 30);
  const media = pkg.names.filter((n) => n.startsWith('word/media/'));
  assert.deepEqual(media, ['word/media/image1.png', 'word/media/image2.jpeg', 'word/media/image3.png', 'word/media/image4.svg'],
    'one PNG used three times is stored once; the shape drawn as a picture has its SVG beside its bitmap');
  assert.deepEqual(await pkg.bytes('word/media/image2.jpeg'), Buffer.from(pictures.jpeg, 'base64'), 'a JPEG keeps its bytes');
  assert.match(pkg.text('[Content_Types].xml'), /<Default Extension="png" ContentType="image\/png"\/><Default Extension="jpeg" ContentType="image\/jpeg"\/><Default Extension="svg" ContentType="image\/svg\+xml"\/>/);
  assert.match(pkg.text('word/document.xml'), /<a:blip r:embed="rId\d+"><a:extLst><a:ext uri="\{96DAC541-7B7A-43D3-8B79-37D633B846F1\}"><asvg:svgBlip [^>]*r:embed="rId\d+"\/>/);
  assert.equal(text.text.trim(), 'Page un');
  const poster = objects[2].find((o) => o.kind === 'box');
  // A text box has 0.4 % more room than its frame, on the side its text is not set against.
  assert.deepEqual([poster.x, poster.y, poster.w, poster.h], [792, 360, 200.8, 50]);
  assert.match(poster.xml, /<w:sz w:val="40"\/>/, '40 pt at half scale');
  // Every object has its own id.
  const ids = [...documentXml.matchAll(/<wp:docPr id="(\d+)"/g)].map((m) => m[1]);
  assert.equal(new Set(ids).size, ids.length);

  const pdf = await writer(buf, 'sections');
  assert.deepEqual((await H.pdfPageSizes(pdf)).map(([w, hh]) => [Math.round(w), Math.round(hh)]), [[612, 792], [792, 612], [1584, 1080]]);
  assert.ok(await H.pdfGrey(pdf, 1, 480, 130) < 60, 'the outlines’ overlap is filled');
  const words = await H.pdfWords(pdf, 1);
  const un = words.find((w) => w.word === 'un');
  assert.ok(un && un.x0 > 72 && un.x0 < 140 && un.y0 > 72 && un.y1 < 102, JSON.stringify(un));
});

test('runs and paragraphs keep their fonts, sizes, colours, effects, spacing and links', async () => {
  const ops = [
    startPage(),
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#eeeeff', 'draw:stroke': 'solid', 'svg:stroke-color': '#0000ff', 'svg:stroke-width': '1pt' }],
    ['drawRectangle', box(72, 72, 300, 200)],
    ...frame(box(72, 72, 300, 200), [
      para({ 'fo:text-align': 'center', 'fo:margin-bottom': '6pt', 'fo:line-height': '150%' },
        span({ 'style:font-name': 'Calibri', 'fo:font-size': '14pt', 'fo:font-weight': 'bold', 'fo:color': '#c00000' }, 'Titre'),
        span({ 'style:font-name': 'Georgia', 'fo:font-style': 'italic', 'style:text-underline-type': 'double' }, ' souligné')),
      para({ 'fo:text-align': 'justify', 'fo:margin-left': '0.25in', 'fo:text-indent': '-0.1in', 'fo:line-height': '14pt' },
        span({ 'fo:font-variant': 'small-caps', 'fo:letter-spacing': '1pt', 'fo:text-scale': '150%' }, 'petites'),
        span({ 'style:text-position': 'super 58%' }, 'e'),
        span({ 'style:text-position': 'sub 58%', 'fo:text-transform': 'uppercase' }, 'x'),
        [['openSpan', {}], ['tab'], ['text', 'après'], ['lineBreak'], ['openLink', { 'xlink:href': 'https://ombrel.fr/?a=1&b=2' }],
          ['text', 'lien'], ['closeLink'], ['closeSpan']]),
      para({}),
    ], { 'fo:padding-top': '0.1in', 'fo:padding-left': '0.2in', 'draw:textarea-vertical-align': 'middle' }),
    // Word's text boxes have no columns: one linked box per column, the fill behind them.
    ['drawRectangle', box(72, 400, 300, 100)],
    ...frame(box(72, 400, 300, 100), [para({}, span({ 'fo:font-size': '11pt' }, LOREM))],
      { 'fo:column-count': '2', 'fo:column-gap': '0.25in' }),
    ['endPage'],
  ];
  const { buf, pkg, objects } = await exportOps(ops);
  const [tb, behind, ...columns] = objects[0];
  assert.equal(tb.kind, 'box', 'the frame’s rectangle is the text box’s own fill and border');
  assert.match(tb.xml, /<a:solidFill><a:srgbClr val="EEEEFF"\/><\/a:solidFill><a:ln w="12700" cap="flat"><a:solidFill><a:srgbClr val="0000FF"\/>/);
  const bodyPr = /<wps:bodyPr [^>]*>/.exec(tb.xml)[0];
  // Centred text takes its slack (0.4 % of the box) half from each side's inset.
  assert.deepEqual(['lIns', 'rIns', 'tIns', 'anchor'].map((a) => attr(bodyPr, 'wps:bodyPr', a)),
    [String(Math.round((14.4 - 0.6) * 12700)), String(Math.round((3.6 - 0.6) * 12700)), String(7.2 * 12700), 'ctr']);
  assert.equal(behind.kind, 'shape');
  assert.deepEqual(columns.map((c) => [c.kind, c.seq, c.x, c.y, Math.round(c.w * 100) / 100, c.h]),
    [['box', 0, 75.6, 403.6, 137.95, 92.8], ['linked', 1, 231, 403.6, 137.95, 92.8]]);
  const ps = [...tb.xml.matchAll(/<w:p>.*?<\/w:p>/g)].map((m) => m[0]);
  assert.equal(ps.length, 3);
  const [p1, p2, p3] = ps;
  assert.match(p1, /<w:jc w:val="center"\/>/);
  assert.match(p1, /<w:spacing w:before="0" w:after="120" w:line="\d+" w:lineRule="auto"\/>/);
  assert.match(p1, /<w:r><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"\/><w:b\/><w:bCs\/><w:color w:val="C00000"\/><w:sz w:val="28"\/>/);
  assert.match(p1, /<w:rFonts w:ascii="Georgia"[^>]*\/><w:i\/><w:iCs\/>.*<w:u w:val="double"\/>.*<w:t xml:space="preserve"> souligné<\/w:t>/);
  // 150 % of Calibri's own line: Word's single spacing is the face's height, the frame's 1.17 em.
  assert.equal(attr(p1, 'w:spacing', 'w:line'), String(Math.round(240 * 1.5 * 1.17 / 1.221)));
  assert.match(p2, /<w:spacing w:before="0" w:after="0" w:line="280" w:lineRule="exact"\/><w:ind w:left="360" w:right="0" w:hanging="144"\/><w:jc w:val="both"\/>/);
  assert.match(p2, /<w:smallCaps\/><w:color w:val="000000"\/><w:spacing w:val="20"\/><w:w w:val="150"\/>/);
  assert.match(p2, /<w:vertAlign w:val="superscript"\/>.*<w:t xml:space="preserve">e<\/w:t>/);
  assert.match(p2, /<w:caps\/>.*<w:vertAlign w:val="subscript"\/>.*<w:t xml:space="preserve">x<\/w:t>/);
  assert.match(p2, /<w:tab\/><\/w:r><w:r>.*après<\/w:t><\/w:r><w:r>.*<w:br\/><\/w:r><w:hyperlink r:id="rId\d+" w:history="1"><w:r>.*lien.*<\/w:hyperlink><\/w:p>/);
  const rid = /<w:hyperlink r:id="(rId\d+)"/.exec(p2)[1];
  assert.match(pkg.text('word/_rels/document.xml.rels'),
    new RegExp(`<Relationship Id="${rid}" Type="[^"]+/hyperlink" Target="https://ombrel.fr/\\?a=1&amp;b=2" TargetMode="External"/>`));
  assert.match(p3, /w:lineRule="exact"/, 'an empty paragraph is as tall as its font');
  assert.doesNotMatch(p3, /<w:r>/);

  const pdf = await writer(buf, 'runs');
  const text = await H.pdfText(pdf, 1);
  for (const w of ['Titre', 'souligné', 'lien', 'après']) assert.ok(text.includes(w), `${w} in ${text}`);
  const inColumns = (await H.pdfWords(pdf, 1)).filter((w) => w.y0 > 400 && w.y1 < 500);
  assert.ok(inColumns.some((w) => w.x1 < 213) && inColumns.some((w) => w.x0 > 231), 'both columns hold text');
  assert.ok(inColumns.every((w) => w.x1 < 213.5 || w.x0 > 230.5), 'none in the gap');
});

test('a story over three frames becomes linked boxes in reading order; copies that fit stay apart', async () => {
  const story = (b) => frame(b, [para({}, span({ 'fo:font-size': '11pt' }, LOREM.repeat(4)))], { 'ombrel:story': '3' });
  const copy = (b) => frame(b, [para({}, span({ 'fo:font-size': '11pt' }, 'Carte de membre de l’association des amis du musée'))]);
  const ops = [
    startPage(),
    // Drawn middle, left, right: the story runs left to right all the same.
    ...story(box(230, 72, 140, 150)), ...story(box(72, 72, 140, 150)), ...story(box(390, 72, 140, 150)),
    ...copy(box(72, 400, 200, 60)), ...copy(box(300, 400, 200, 60)),
    ['endPage'],
  ];
  const { buf, objects } = await exportOps(ops);
  const linked = objects[0].filter((o) => o.id !== null).sort((a, b) => a.seq - b.seq);
  assert.deepEqual(linked.map((o) => [o.kind, o.seq, o.x]), [['box', 0, 72], ['linked', 1, 230], ['linked', 2, 390]],
    'left, middle, right');
  assert.equal(new Set(linked.map((o) => o.id)).size, 1);
  assert.equal(linked[0].text.trim(), LOREM.repeat(4).trim(), 'the whole story is in the first box');
  const copies = objects[0].filter((o) => o.id === null);
  assert.deepEqual(copies.map((o) => o.text.trim()), Array(2).fill('Carte de membre de l’association des amis du musée'));

  const pdf = await writer(buf, 'chain');
  const words = await H.pdfWords(pdf, 1);
  const columns = [72, 230, 390].map((x) => words.filter((w) => w.y1 < 230 && w.x0 >= x && w.x1 <= x + 140.5));
  assert.ok(columns.every((c) => c.length > 10), `the story flows through the three frames: ${columns.map((c) => c.length)}`);
  assert.equal(columns.reduce((n, c) => n + c.length, 0), words.filter((w) => w.y1 < 230).length, 'inside them');
  assert.equal(columns[0][0].word, 'Le');
  assert.equal(words.filter((w) => w.word === 'Carte').length, 2);
});

test('with the file’s story ids, a story continues from page to page, and frames of other stories never link', async () => {
  const words = LOREM.repeat(6).trim().split(' ').map((w, i) => `${w}${i}`).join(' ');
  const storyFrame = (b, story, order) => frame(b, [para({}, span({ 'fo:font-size': '12pt' }, words))],
    { 'ombrel:story': story, ...(order === undefined ? {} : { 'ombrel:story-order': String(order) }) });
  const ops = [
    startPage(), ...storyFrame(box(72, 72, 200, 150), '7', 0),
    // The same text in two frames of two stories: two texts, not one story.
    ...storyFrame(box(72, 400, 200, 100), '8'), ...storyFrame(box(300, 400, 200, 100), '9'),
    ['endPage'],
    startPage(), ...storyFrame(box(72, 72, 200, 300), '7', 1), ['endPage'],
  ];
  const { buf, objects } = await exportOps(ops);
  const [first, other, another] = objects[0];
  const [next] = objects[1];
  assert.deepEqual([first.kind, first.seq, next.kind, next.id, next.seq], ['box', 0, 'linked', first.id, 1]);
  assert.equal(first.text.trim(), words);
  assert.deepEqual([other.kind, other.id, another.kind, another.id], ['box', null, 'box', null]);
  assert.equal(another.text.trim(), words);

  const pdf = await writer(buf, 'story-ids');
  const index = (w) => Number(/(\d+)\W*$/.exec(w.word)[1]);
  const shown = (await H.pdfWords(pdf, 1)).filter((w) => w.y1 < 230).map(index);
  const continued = (await H.pdfWords(pdf, 2)).map(index);
  assert.ok(shown.length > 10 && continued.length > 10);
  assert.equal(continued[0], Math.max(...shown) + 1, 'page 2 goes on where page 1 stopped');
});

test('text kept clear of a picture over its frame still flows, around it, when edited', async () => {
  const ops = [
    startPage(),
    ...frame(box(72, 72, 300, 300), [para({}, span({ 'fo:font-size': '11pt' }, LOREM.repeat(5)))]),
    picture(box(60, 150, 150, 100), 'image/png', pictures.png),
    ['endPage'],
  ];
  const { buf, objects } = await exportOps(ops);
  const boxes = objects[0].filter((o) => o.id !== null);
  assert.deepEqual(boxes.map((o) => [o.kind, o.seq]), [['box', 0], ['linked', 1], ['linked', 2]], 'above, beside and below');
  const [above, beside, below] = boxes;
  assert.ok(near(above.x, 75.6) && near(above.y, 75.6) && above.y + above.h < 150 && above.w > 290, JSON.stringify([above.x, above.y, above.w, above.h]));
  assert.ok(beside.x > 210 && beside.x < 216 && beside.y < 150 && beside.y + beside.h > 250, JSON.stringify(beside));
  assert.ok(below.y > 250 && below.y < 256, JSON.stringify(below));
  const pdf = await writer(buf, 'around');
  const words = await H.pdfWords(pdf, 1);
  const under = words.filter((w) => w.x1 > 60 && w.x0 < 210 && w.y1 > 150 && w.y0 < 250);
  assert.deepEqual(under, [], 'no word under the picture');
  assert.ok(words.filter((w) => w.y0 > 150 && w.y1 < 250).length > 10, 'words beside it');
  assert.ok(words.some((w) => w.y0 > 250), 'and below it');
});

test('a link to a page of the document goes to that page\'s bookmark, in Word and in LibreOffice Writer', async () => {
  const link = (href, text) => [['openLink', { 'xlink:href': href }], ...span({}, text), ['closeLink']];
  const ops = [
    startPage(), ...frame(box(72, 72, 300, 40), [para({}, span({}, 'Sommaire'))]), ['endPage'],
    startPage(), ...frame(box(72, 72, 300, 40), [para({}, link('#page=1', 'Retour au sommaire'), span({}, ' et '),
      link('#page=7', 'plus loin'))]), ['endPage'],
  ];
  const { buf, pkg, documentXml, objects } = await exportOps(ops);
  // One bookmark, on the paragraph that holds page 1's objects; a page past the last is no link.
  assert.deepEqual([...documentXml.matchAll(/<w:bookmarkStart w:id="(\d+)" w:name="([^"]+)"\/><w:bookmarkEnd w:id="(\d+)"\/>/g)]
    .map((m) => [m[1], m[2], m[3]]), [['0', 'Page_1', '0']]);
  assert.match(documentXml, /<w:body><w:p><w:pPr>.*?<\/w:pPr><w:bookmarkStart w:id="0" w:name="Page_1"\/><w:bookmarkEnd w:id="0"\/><w:r>/);
  const box2 = objects[1][0].xml;
  assert.match(box2, /<w:hyperlink w:anchor="Page_1" w:history="1"><w:r>.*?Retour au sommaire<\/w:t><\/w:r><\/w:hyperlink>/);
  assert.match(box2, /<\/w:hyperlink><w:r>.*? et <\/w:t><\/w:r><w:r>.*?plus loin<\/w:t><\/w:r><\/w:p>/);
  assert.doesNotMatch(pkg.text('word/_rels/document.xml.rels'), /hyperlink/);
  // Writer reads the link and the bookmark it goes to (its PDF leaves out links in text boxes).
  dir ??= runDir('docx');
  const file = path.join(dir, 'page-links.docx');
  fs.writeFileSync(file, buf);
  const content = await H.writerOdtContent(file, dir);
  assert.match(content, /<text:bookmark-start text:name="Page_1"\/>/);
  assert.match(content, /<text:a [^>]*xlink:href="#Page_1"[^>]*>(<[^>]+>)*Retour au sommaire/);
  assert.equal((content.match(/<text:a /g) || []).length, 1);
});

test('tables are Word tables in their frame, with merged cells and the empty ones', async () => {
  const cell = (col, text, extra = {}) => [['openTableCell', { 'librevenge:column': String(col), ...extra }],
    ...para({}, span({ 'fo:font-size': '10pt' }, text)), ['closeTableCell']];
  const ops = [
    startPage(),
    ['startTableObject', { ...box(100, 100, 300, 60), 'librevenge:table-columns': [100, 100, 100].map((w) => ({ 'style:column-width': `${w}pt` })) }],
    ['openTableRow', { 'librevenge:row-height': '20pt' }],
    ...cell(0, 'Nom', { 'table:number-columns-spanned': '2' }), ['coveredCell', { 'librevenge:column': '1' }], ...cell(2, 'Prix'),
    ['closeTableRow'],
    ['openTableRow', { 'librevenge:row-height': '20pt' }],
    ...cell(0, 'Pain', { 'table:number-rows-spanned': '2' }), ...cell(1, 'blanc'), ...cell(2, '2 €'),
    ['closeTableRow'],
    ['openTableRow', { 'librevenge:row-height': '20pt' }],
    ['coveredCell', { 'librevenge:column': '0' }], ...cell(1, 'complet'),
    ['openTableCell', { 'librevenge:column': '2' }], ['closeTableCell'],
    ['closeTableRow'],
    ['endTableObject'],
    ['endPage'],
  ];
  const { buf, objects } = await exportOps(ops);
  const [table] = objects[0];
  assert.deepEqual([table.kind, table.x, table.y, table.w, table.h], ['box', 100, 100, 300, 60]);
  assert.deepEqual([...table.xml.matchAll(/<w:gridCol w:w="(\d+)"\/>/g)].map((m) => m[1]), ['2000', '2000', '2000']);
  const rows = [...table.xml.matchAll(/<w:tr>.*?<\/w:tr>/g)].map((m) => m[0]);
  assert.equal(rows.length, 3);
  assert.ok(rows.every((r) => r.includes('<w:trHeight w:val="400" w:hRule="exact"/>')));
  const cells = rows.map((r) => [...r.matchAll(/<w:tc>.*?<\/w:tc>/g)].map((m) => m[0]));
  assert.deepEqual(cells.map((r) => r.length), [2, 3, 3]);
  assert.match(cells[0][0], /<w:gridSpan w:val="2"\/>.*Nom/);
  assert.match(cells[1][0], /<w:vMerge w:val="restart"\/>.*Pain/);
  assert.match(cells[2][0], /<w:vMerge\/>/);
  assert.doesNotMatch(cells[2][2], /<w:t /, 'the empty cell is there, empty');

  const pdf = await writer(buf, 'table');
  const words = await H.pdfWords(pdf, 1);
  const at = (w) => words.find((x) => x.word === w);
  for (const [w, col, row] of [['Nom', 0, 0], ['Prix', 2, 0], ['Pain', 0, 1], ['blanc', 1, 1], ['complet', 1, 2]]) {
    const got = at(w);
    assert.ok(got && got.x0 >= 100 + col * 100 && got.x0 < 100 + col * 100 + 20 && got.y0 >= 100 + row * 20 && got.y1 <= 120 + row * 20 + 1,
      `${w}: ${JSON.stringify(got)}`);
  }
});

test('the document\'s own fonts with their stand-ins, each run\'s language, fallbacks for older readers', async () => {
  const ops = [
    startPage(),
    ...frame(box(72, 72, 300, 100), [
      para({}, span({ 'style:font-name': 'Franklin Gothic Book', 'fo:font-size': '12pt', 'fo:language': 'en', 'fo:country': 'GB' }, 'Welcome '),
        span({ 'style:font-name': 'Rockwell Condensed', 'fo:font-size': '12pt', 'fo:language': 'es', 'fo:country': 'ES' }, 'bienvenidos '),
        span({ 'style:font-name': 'Wingdings', 'fo:font-size': '12pt' }, 'J')),
    ]),
    // A frame lower than its first line.
    ...frame(box(72, 300, 200, 10), [para({}, span({ 'style:font-name': 'Arial', 'fo:font-size': '20pt' }, 'Reconoce a'))]),
    ['endPage'],
  ];
  const { pkg, documentXml, objects } = await exportOps(ops);
  assert.match(documentXml, /<w:rFonts w:ascii="Franklin Gothic Book"[^>]*\/>.*<w:lang w:val="en-GB"\/><\/w:rPr><w:t xml:space="preserve">Welcome /);
  assert.match(documentXml, /<w:rFonts w:ascii="Rockwell Condensed"[^>]*\/>.*<w:lang w:val="es-ES"\/><\/w:rPr><w:t xml:space="preserve">bienvenidos /);
  assert.match(documentXml, /<w:rFonts w:ascii="Wingdings"[^>]*\/>/, 'a symbol font keeps its name');
  const fonts = pkg.text('word/fontTable.xml');
  assert.match(fonts, /<w:font w:name="Franklin Gothic Book"><w:altName w:val="Arial"\/><w:panose1 w:val="020B0604020202020204"\/><w:charset w:val="00"\/><w:family w:val="swiss"\/><w:pitch w:val="variable"\/><\/w:font>/);
  assert.match(fonts, /<w:font w:name="Rockwell Condensed"><w:altName w:val="Times New Roman"\/><w:panose1 w:val="02020603050405020304"\/><w:charset w:val="00"\/><w:family w:val="roman"\/>/);
  assert.match(fonts, /<w:font w:name="Wingdings"><w:panose1 w:val="05050102010706020507"\/><w:charset w:val="02"\/>/);
  assert.match(pkg.text('word/_rels/document.xml.rels'), /Type="[^"]+\/fontTable" Target="fontTable.xml"/);
  assert.match(pkg.text('word/styles.xml'), /<w:lang w:val="en-GB" w:eastAsia="en-GB"/, 'the language most spans are in by default');

  // The low frame grows to hold its 20 pt line (1.17 em of it, and its 3.6 pt insets).
  const low = objects[0].filter((o) => o.kind === 'box')[1];
  assert.ok(low.h >= 20 * 1.17 + 7.2 - 0.01 && near(low.y, 300), JSON.stringify([low.y, low.h]));
  // Word 2010's shapes with a VML picture of their box for older readers; a text box keeps its text there.
  const alternates = [...documentXml.matchAll(/<mc:AlternateContent>.*?<\/mc:AlternateContent>/g)].map((m) => m[0]);
  assert.equal(alternates.length, 2);
  for (const a of alternates) assert.match(a, /<mc:Fallback><w:pict><v:rect style="position:absolute;margin-left:[\d.]+pt;margin-top:[\d.]+pt;width:[\d.]+pt;height:[\d.]+pt;z-index:\d+;mso-position-horizontal-relative:page;mso-position-vertical-relative:page" filled="f" stroked="f"><v:textbox inset="[^"]+"><w:txbxContent>/);
});
