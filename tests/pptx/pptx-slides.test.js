'use strict';
// PowerPoint export of live pages in headless Chromium: shapes, pictures, text boxes and the
// package, read back from the file and opened by LibreOffice Impress.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openHarness } = require('../lib/page-harness');
const { runDir } = require('../lib/browser');
const H = require('./pptx-helpers');
const { schemaFaults } = require('../lib/office-package');

const EMU = 12700;
const startPage = (w = '8.5in', h = '11in') => ['startPage', { 'svg:width': w, 'svg:height': h }];
const pts = (...xy) => xy.map(([x, y]) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt` }));
const box = (x, y, w, h) => ({ 'svg:x': `${x}pt`, 'svg:y': `${y}pt`, 'svg:width': `${w}pt`, 'svg:height': `${h}pt` });
const frame = (b, paragraphs, extra = {}) => [
  ['startTextObject', { ...b, ...extra }],
  ...paragraphs.flatMap(([pprops, spans]) => [
    ['openParagraph', pprops],
    ...spans.flatMap(([sprops, text]) => [['openSpan', sprops], ['text', text], ['closeSpan']]),
    ['closeParagraph'],
  ]),
  ['endTextObject'],
];
const picture = (b, mime, data) => ['drawGraphicObject', { ...b, 'librevenge:mime-type': mime, 'office:binary-data': data }];
const LOREM = 'Le comité des fêtes organise sa grande brocante annuelle sur la place du village, ' +
  'avec buvette, petite restauration et animations pour les enfants tout au long de la journée. ';

// Splits a slide into its shapes, each with its name and XML.
const shapesOf = (xml) => [...xml.matchAll(/<p:(sp|pic)>.*?<\/p:\1>/g)].map((m) => ({
  name: /name="([^"]*)"/.exec(m[0])[1], xml: m[0],
}));
const attr = (xml, el, name) => {
  const m = new RegExp(`<${el}\\b[^>]*\\b${name}="([^"]*)"`).exec(xml);
  return m ? m[1] : undefined;
};
const pngSize = (buf) => [buf.readUInt32BE(16), buf.readUInt32BE(20)];

let h, page, pictures;

test.before(async () => {
  h = await openHarness();
  page = await h.newPage();
  // Real PNG and JPEG bytes, made by the browser.
  pictures = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 8; c.height = 6;
    const g = c.getContext('2d');
    g.fillStyle = '#2a6'; g.fillRect(0, 0, 8, 6); g.fillStyle = '#c33'; g.fillRect(0, 0, 4, 3);
    const b64 = (u) => u.slice(u.indexOf(',') + 1);
    return { png: b64(c.toDataURL('image/png')), jpeg: b64(c.toDataURL('image/jpeg')) };
  });
});
test.after(async () => {
  if (h) await h.close();
  H.removeSofficeProfile();
});

async function exportOps(ops, title) {
  await h.render(page, ops);
  const buf = await H.exportPptx(page, title);
  assert.deepEqual(await schemaFaults(buf), []);
  return { buf, pkg: await H.unpack(buf) };
}

test('shapes: background, rounded rectangles, lines, rectangles, shadows, arcs, fills', async () => {
  const ops = [
    startPage(),
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#3366cc' }],
    ['drawRectangle', { ...box(10, 10, 20, 10), 'svg:rx': '5pt' }],
    ['drawRectangle', { ...box(40, 10, 20, 10), 'svg:rx': '2pt' }],
    ['setStyle', { 'draw:stroke': 'solid', 'svg:stroke-color': '#ff0000', 'svg:stroke-width': '2pt' }],
    ['drawPolygon', { 'svg:points': pts([0, 100], [200, 150]) }],
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#00ff00', 'draw:opacity': '50%' }],
    ['drawPolygon', { 'svg:points': pts([100, 100], [200, 100], [200, 150], [100, 150]) }],
    ['drawPolygon', { 'svg:points': pts([100, 200], [200, 200], [150, 250]) }],
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#ffcc00', 'draw:shadow': 'visible',
      'draw:shadow-offset-x': '3pt', 'draw:shadow-offset-y': '4pt', 'draw:shadow-opacity': '50%' }],
    ['drawEllipse', { 'svg:cx': '300pt', 'svg:cy': '300pt', 'svg:rx': '50pt', 'svg:ry': '20pt', 'librevenge:rotate': '30' }],
    ['setStyle', { 'draw:stroke': 'dash', 'svg:stroke-color': '#000000', 'svg:stroke-linecap': 'round', 'svg:stroke-linejoin': 'round' }],
    ['drawPath', { 'svg:d': [{ 'librevenge:path-action': 'M', 'svg:x': '0pt', 'svg:y': '0pt' },
      { 'librevenge:path-action': 'A', 'svg:rx': '10pt', 'svg:ry': '10pt', 'librevenge:sweep': 'true', 'svg:x': '20pt', 'svg:y': '0pt' }] }],
    ['setStyle', { 'draw:fill': 'gradient', 'draw:angle': '0', 'draw:start-color': '#ffffff', 'draw:end-color': '#000000' }],
    ['drawRectangle', box(300, 400, 100, 50)],
    ['setStyle', { 'draw:fill': 'gradient', 'draw:style': 'radial', 'draw:start-color': '#ff0000', 'draw:end-color': '#0000ff' }],
    ['drawPath', { 'svg:d': [{ 'librevenge:path-action': 'M', 'svg:x': '0pt', 'svg:y': '500pt' },
      { 'librevenge:path-action': 'L', 'svg:x': '50pt', 'svg:y': '550pt' },
      { 'librevenge:path-action': 'L', 'svg:x': '0pt', 'svg:y': '550pt' }, { 'librevenge:path-action': 'Z' }] }],
    ['endPage'],
    startPage(), ['endPage'],
  ];
  const { pkg } = await exportOps(ops);
  const shapes = shapesOf(pkg.text('ppt/slides/slide1.xml'));
  assert.deepEqual(shapes.map((s) => s.name), ['Rectangle 2', 'Rectangle 3', 'Ligne 4', 'Rectangle 5',
    'Forme 6', 'Ellipse 7', 'Forme 8', 'Rectangle 9', 'Forme 10'], 'the background and the shadow copy make no shape');
  const [round5, round2, line, rect, tri, ellipse, arc, linear, radial] = shapes.map((s) => s.xml);
  assert.match(round5, /<a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj" fmla="val 50000"\/>/);
  assert.match(round2, /fmla="val 20000"/);
  assert.match(round5, /<a:off x="127000" y="127000"\/><a:ext cx="254000" cy="127000"\/>/);
  assert.match(line, /<a:custGeom>.*<a:path w="2540000" h="635000" fill="none"><a:moveTo><a:pt x="0" y="0"\/><\/a:moveTo><a:lnTo><a:pt x="2540000" y="635000"\/><\/a:lnTo><\/a:path>/);
  assert.match(line, /<\/a:custGeom><a:noFill\/><a:ln w="25400" cap="flat"><a:solidFill><a:srgbClr val="FF0000"\/><\/a:solidFill><a:miter lim="800000"\/><\/a:ln>/);
  assert.match(rect, /<a:prstGeom prst="rect"><a:avLst\/><\/a:prstGeom><a:solidFill><a:srgbClr val="00FF00"><a:alpha val="50000"\/>/);
  assert.match(tri, /<a:close\/>/);
  assert.doesNotMatch(tri, /fill="none"/);
  assert.equal(attr(ellipse, 'a:xfrm', 'rot'), String(330 * 60000));
  assert.match(ellipse, /<a:off x="3175000" y="3556000"\/><a:ext cx="1270000" cy="508000"\/>/);
  assert.equal(attr(ellipse, 'a:outerShdw', 'dist'), String(5 * EMU));
  assert.ok(Math.abs(Number(attr(ellipse, 'a:outerShdw', 'dir')) - 53.13 * 60000) < 60000 * 0.01);
  assert.match(ellipse, /<a:outerShdw [^>]*><a:srgbClr val="808080"><a:alpha val="50000"\/><\/a:srgbClr>/);
  assert.equal((arc.match(/<a:cubicBezTo>/g) || []).length, 2, 'a half turn in two quarter turns');
  assert.match(arc, /fill="none"/);
  assert.match(arc, /<a:prstDash val="dash"\/><a:round\/><\/a:ln>/);
  assert.match(arc, /<a:ln w="9525" cap="rnd">/);
  assert.match(arc, /<a:off x="0" y="-127000"\/>/, 'the control polygon reaches 10 pt above');
  assert.match(linear, /<a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:srgbClr val="FFFFFF"\/><\/a:gs><a:gs pos="100000"><a:srgbClr val="000000"\/><\/a:gs><\/a:gsLst><a:lin ang="5400000" scaled="0"\/>/);
  assert.match(radial, /<a:path path="circle"><a:fillToRect l="50000" t="50000" r="50000" b="50000"\/>/);
  // As in the window, a page whose stream holds nothing is a blank page of the document.
  assert.match(pkg.text('ppt/slides/slide2.xml'), /<\/p:grpSpPr><\/p:spTree>/, 'the empty page is a blank slide');
  const empty = await exportOps([startPage(), ['endPage']]);
  assert.match(empty.pkg.text('ppt/slides/slide1.xml'), /<\/p:grpSpPr><\/p:spTree>/, 'an empty page has only the group');
});

test('fills come from the slide’s own page, not from a namesake elsewhere in the window', async () => {
  // Slides are made from the frame table: a definition of the same id elsewhere changes nothing.
  await h.render(page, [
    startPage(),
    ['setStyle', { 'draw:fill': 'gradient', 'draw:angle': '0', 'draw:start-color': '#ffffff', 'draw:end-color': '#000000' }],
    ['drawRectangle', box(300, 400, 100, 50)],
    ['endPage'],
  ]);
  await page.evaluate(() => document.body.insertAdjacentHTML('afterbegin', '<svg id="namesake"><defs>' +
    '<linearGradient id="g1"><stop offset="0" stop-color="#ff0000"/></linearGradient></defs></svg>'));
  try {
    const pkg = await H.unpack(await H.exportPptx(page));
    const [rect] = shapesOf(pkg.text('ppt/slides/slide1.xml'));
    assert.match(rect.xml, /<a:gs pos="0"><a:srgbClr val="FFFFFF"\/><\/a:gs><a:gs pos="100000"><a:srgbClr val="000000"\/>/);
  } finally {
    await page.evaluate(() => document.getElementById('namesake').remove());
  }
});

test('pictures: stored once per document, PNG, JPEG and GIF kept as their bytes say, others rasterised, drawings with their SVG', async () => {
  // A 1 by 1 GIF that the file labels as PNG.
  const gif = 'R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
  const wide = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="4800" height="1200">' +
    '<rect width="4800" height="1200" fill="#48c"/></svg>').toString('base64');
  const ops = [
    startPage(),
    picture(box(10, 10, 80, 60), 'image/png', pictures.png),
    picture({ ...box(100, 10, 80, 60), 'librevenge:rotate': '90' }, 'image/png', pictures.png),
    picture(box(200, 10, 80, 60), 'image/jpeg', pictures.jpeg),
    ['setStyle', { 'draw:fill': 'bitmap', 'librevenge:mime-type': 'image/png', 'draw:fill-image': pictures.png }],
    ['drawPolygon', { 'svg:points': pts([10, 100], [90, 100], [90, 160], [10, 160]) }],
    ['setStyle', { 'draw:fill': 'bitmap', 'librevenge:mime-type': 'image/png', 'draw:fill-image': pictures.png, 'draw:stroke': 'solid' }],
    ['drawPolygon', { 'svg:points': pts([100, 100], [180, 100], [180, 160], [100, 160]) }],
    ['drawEllipse', { 'svg:cx': '250pt', 'svg:cy': '130pt', 'svg:rx': '30pt', 'svg:ry': '20pt' }],
    ['setStyle', {}],
    picture(box(10, 200, 400, 100), 'image/svg+xml', wide),
    picture(box(10, 400, 100, 100), 'image/bmp', 'bm90IGEgcGljdHVyZQ=='),
    picture(box(200, 400, 10, 10), 'image/png', gif),
    ['endPage'],
    startPage(), picture(box(10, 10, 80, 60), 'image/png', pictures.png), ['endPage'],
    startPage(), picture(box(20, 20, 80, 60), 'image/png', pictures.png), ['endPage'],
  ];
  const warnings = [];
  const onConsole = (msg) => { if (msg.type() === 'warning') warnings.push(msg.text()); };
  page.on('console', onConsole);
  const { pkg } = await exportOps(ops);
  page.off('console', onConsole);

  assert.deepEqual(pkg.names.filter((n) => n.startsWith('ppt/media/')),
    ['ppt/media/image1.png', 'ppt/media/image2.jpeg', 'ppt/media/image3.png', 'ppt/media/image4.svg', 'ppt/media/image5.gif']);
  assert.deepEqual(await pkg.bytes('ppt/media/image1.png'), Buffer.from(pictures.png, 'base64'));
  assert.deepEqual(await pkg.bytes('ppt/media/image2.jpeg'), Buffer.from(pictures.jpeg, 'base64'));
  // The drawing's bitmap at 120 dpi of its 400 by 100 pt box, its SVG beside it as it came.
  assert.deepEqual(pngSize(await pkg.bytes('ppt/media/image3.png')), [667, 167]);
  assert.deepEqual(await pkg.bytes('ppt/media/image4.svg'), Buffer.from(wide, 'base64'));
  assert.deepEqual(await pkg.bytes('ppt/media/image5.gif'), Buffer.from(gif, 'base64'));
  assert.ok(warnings.some((w) => w.startsWith('pptx: image skipped')), 'the broken picture is reported');

  const ct = pkg.text('[Content_Types].xml');
  assert.match(ct, /<Default Extension="xml" ContentType="application\/xml"\/><Default Extension="png" ContentType="image\/png"\/><Default Extension="jpeg" ContentType="image\/jpeg"\/><Default Extension="svg" ContentType="image\/svg\+xml"\/><Default Extension="gif" ContentType="image\/gif"\/><Override/);

  const slide = pkg.text('ppt/slides/slide1.xml');
  const shapes = shapesOf(slide);
  assert.deepEqual(shapes.map((s) => s.name), ['Image 2', 'Image 3', 'Image 4', 'Image 5', 'Rectangle 6',
    'Ellipse 7', 'Image 8', 'Image 9']);
  assert.match(shapes[6].xml, /<a:blip r:embed="rId4"><a:extLst><a:ext uri="\{96DAC541-7B7A-43D3-8B79-37D633B846F1\}"><asvg:svgBlip xmlns:asvg="http:\/\/schemas.microsoft.com\/office\/drawing\/2016\/SVG\/main" r:embed="rId5"\/><\/a:ext><\/a:extLst><\/a:blip>/);
  assert.match(shapes[0].xml, /<p:cNvPicPr><a:picLocks noChangeAspect="1"\/><\/p:cNvPicPr>.*<a:blip r:embed="rId2"\/><a:stretch><a:fillRect\/><\/a:stretch>/);
  // librevenge's angle turns pictures clockwise on the page, as LibreOffice shows them.
  assert.equal(attr(shapes[1].xml, 'a:xfrm', 'rot'), String(90 * 60000));
  assert.match(shapes[2].xml, /r:embed="rId3"/);
  assert.match(shapes[3].xml, /r:embed="rId2".*<a:off x="127000" y="1270000"\/><a:ext cx="1016000" cy="762000"\/>/,
    'a picture-filled rectangle without stroke is a picture');
  assert.match(shapes[4].xml, /<a:blipFill dpi="0" rotWithShape="1"><a:blip r:embed="rId2"\/><a:srcRect\/><a:stretch><a:fillRect\/><\/a:stretch><\/a:blipFill>/);
  assert.match(shapes[5].xml, /<a:blipFill /);
  const rels = pkg.text('ppt/slides/_rels/slide1.xml.rels');
  assert.deepEqual([...rels.matchAll(/Id="(rId\d+)"[^>]*Target="([^"]+)"/g)].map((m) => `${m[1]} ${m[2]}`),
    ['rId1 ../slideLayouts/slideLayout1.xml', 'rId2 ../media/image1.png', 'rId3 ../media/image2.jpeg', 'rId4 ../media/image3.png',
      'rId5 ../media/image4.svg', 'rId6 ../media/image5.gif']);
  for (const n of [2, 3]) {
    assert.match(pkg.text(`ppt/slides/_rels/slide${n}.xml.rels`), /Id="rId2" Type="[^"]+\/image" Target="..\/media\/image1.png"/);
  }
  assert.deepEqual(H.packageFaults(pkg), []);
});

test('package: fixed parts, slide size, ids, title, content types', async (t) => {
  const letter = [startPage(), ['endPage']];
  const { buf, pkg } = await exportOps([...letter, ...letter, ...letter], 'Kermesse & brocante <2026>');
  assert.equal(buf.mimeType, 'application/vnd.openxmlformats-officedocument.presentationml.presentation');
  assert.equal(buf.readUInt16LE(8), 8, 'DEFLATE');
  assert.deepEqual(pkg.names.slice(0, 14), ['[Content_Types].xml', '_rels/.rels', 'docProps/core.xml',
    'docProps/app.xml', 'ppt/presentation.xml', 'ppt/_rels/presentation.xml.rels', 'ppt/presProps.xml',
    'ppt/viewProps.xml', 'ppt/tableStyles.xml', 'ppt/theme/theme1.xml', 'ppt/slideMasters/slideMaster1.xml',
    'ppt/slideMasters/_rels/slideMaster1.xml.rels', 'ppt/slideLayouts/slideLayout1.xml',
    'ppt/slideLayouts/_rels/slideLayout1.xml.rels']);
  assert.ok(!pkg.names.some((n) => n.startsWith('ppt/media')));
  for (const [n, text] of Object.entries(pkg.texts)) {
    assert.ok(text.startsWith('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'), n);
  }
  assert.deepEqual(await H.malformedParts(pkg), []);
  assert.deepEqual(H.packageFaults(pkg), []);

  const pres = pkg.text('ppt/presentation.xml');
  assert.match(pres, /<p:sldIdLst><p:sldId id="256" r:id="rId3"\/><p:sldId id="257" r:id="rId4"\/><p:sldId id="258" r:id="rId5"\/><\/p:sldIdLst><p:sldSz cx="7772400" cy="10058400"\/><p:notesSz cx="6858000" cy="9144000"\/>/);
  assert.equal((pres.match(/<a:lvl\dpPr marL="0" indent="0" algn="l" defTabSz="457200"><a:buNone\/><a:defRPr sz="1000" kern="1200">/g) || []).length, 9);
  const presRels = pkg.text('ppt/_rels/presentation.xml.rels');
  assert.match(presRels, /Id="rId6" Type="http:\/\/schemas.openxmlformats.org\/officeDocument\/2006\/relationships\/presProps" Target="presProps.xml"/);
  assert.match(presRels, /Id="rId7" [^>]*viewProps[^>]*\/><Relationship Id="rId8" [^>]*tableStyles/);
  assert.match(pkg.text('_rels/.rels'), /Id="rId2" Type="http:\/\/schemas.openxmlformats.org\/package\/2006\/relationships\/metadata\/core-properties" Target="docProps\/core.xml"/);
  const core = pkg.text('docProps/core.xml');
  assert.match(core, /<dc:title>Kermesse &amp; brocante &lt;2026&gt;<\/dc:title><dc:creator>Ombrel<\/dc:creator>/);
  assert.match(core, /<dcterms:created xsi:type="dcterms:W3CDTF">\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ<\/dcterms:created>/);
  assert.match(pkg.text('docProps/app.xml'), /<Application>Ombrel<\/Application><Slides>3<\/Slides>/);
  assert.match(pkg.text('ppt/slideLayouts/slideLayout1.xml'), /type="blank" preserve="1"><p:cSld name="Vide">/);
  assert.match(pkg.text('ppt/theme/theme1.xml'), /<a:theme [^>]*name="Ombrel">/);
  assert.equal((pkg.text('ppt/slideMasters/slideMaster1.xml').match(/<a:lvl1pPr /g) || []).length, 3);
  const ct = pkg.text('[Content_Types].xml');
  const parts = [...ct.matchAll(/PartName="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(parts, ['/ppt/presentation.xml', '/ppt/slideMasters/slideMaster1.xml',
    '/ppt/slideLayouts/slideLayout1.xml', '/ppt/theme/theme1.xml', '/ppt/presProps.xml', '/ppt/viewProps.xml',
    '/ppt/tableStyles.xml', '/ppt/slides/slide1.xml', '/ppt/slides/slide2.xml', '/ppt/slides/slide3.xml',
    '/docProps/core.xml', '/docProps/app.xml']);

  const odd = await exportOps([startPage('0.5in', '100in'), ['endPage']]);
  assert.match(odd.pkg.text('ppt/presentation.xml'), /<p:sldSz cx="914400" cy="51206400"\/>/);
  const untitled = await exportOps(letter);
  assert.match(untitled.pkg.text('docProps/core.xml'), /<dc:title>Document<\/dc:title>/);

  const refusals = await page.evaluate(async () => {
    const reasons = [];
    for (const pages of [[], null]) await PubPptx.build(pages).catch((e) => reasons.push(e.message));
    return reasons;
  });
  assert.deepEqual(refusals, ['aucune page à exporter', 'aucune page à exporter']);
  // A page whose JSZip does not load says so in French, then loads it once it is there.
  const fresh = await h.newPage();
  t.after(() => fresh.close());
  await fresh.route('**/vendor/jszip.min.js', (r) => r.abort());
  await h.render(fresh, letter);
  const noZip = () => fresh.evaluate(() => window.harness.doc.export('pptx').then(() => 'ok', (e) => e.message));
  assert.equal(await noZip(), 'l’export PowerPoint a échoué : la bibliothèque de compression (JSZip) n’a pas pu être chargée');
  await fresh.unroute('**/vendor/jszip.min.js');
  assert.equal(await noZip(), 'ok');
});

test('text boxes: sizes, zoom, scripts, fonts, line spacing, escaping', async () => {
  const ops = [
    startPage(),
    ...frame(box(50, 50, 300, 100), [
      [{ 'fo:text-align': 'center', 'fo:margin-top': '6pt', 'fo:margin-bottom': '3pt', 'fo:text-indent': '12pt', 'fo:margin-left': '10pt' },
        [[{ 'style:font-name': 'Arial', 'fo:font-size': '12pt', 'fo:font-weight': 'bold' }, 'Grande kermesse'],
          [{ 'style:font-name': 'Arial', 'fo:font-size': '12pt', 'style:text-position': 'super 58%' }, 'e']]],
      [{}, [[{}, 'x'], [{ 'style:text-position': 'super 58%' }, '2'], [{ 'style:text-position': 'sub 58%' }, 'i']]],
      [{ 'fo:line-height': '150%' }, [[{ 'style:font-name': 'Comic Sans MS', 'fo:font-size': '14pt' }, 'Venez\u0001 nombreux & <vite>']]],
      [{ 'fo:line-height': '10pt', 'fo:margin-left': '-10pt' }, [[{ 'fo:font-size': '14pt', 'fo:color': '#ff0000' }, 'Un']]],
    ], { 'draw:textarea-vertical-align': 'middle', 'fo:padding-left': '7pt' }),
    ...frame({ ...box(50, 300, 300, 100), 'librevenge:rotate': '90' }, [[{}, [[{ 'style:font-name': 'Cambria' }, 'Tourné']]]]),
    ...frame(box(50, 450, 300, 100), [[{}, [[{ 'style:font-name': 'Calibri', 'fo:font-size': '12pt' }, 'Zoomé']]]],
      { 'fo:column-count': '2' }),
    ['endPage'],
  ];
  await h.render(page, ops);
  // A zoom as the layout pass leaves it, and a span of a family Ombrel does not have.
  await page.evaluate(() => {
    const { frames, styles } = window.harness.doc.pages[0];
    const zoomed = frames.filter((f) => f.kind === 'text')[2];
    zoomed.element.style.zoom = '0.9';
    zoomed.zoom = 0.9;
    const odd = styles.spans[styles.spans.push({ fam: 'nope' }) - 1];
    zoomed.paragraphs[0].runs.push({ text: '?', style: odd });
    zoomed.pieces[0].to += 1;
  });
  const pkg = await H.unpack(await H.exportPptx(page));
  const slide = pkg.text('ppt/slides/slide1.xml');
  const [main, turned, zoomed] = shapesOf(slide);
  assert.deepEqual([main.name, turned.name, zoomed.name], ['Texte 2', 'Texte 3', 'Texte 4']);
  assert.match(main.xml, /<p:cNvSpPr txBox="1"\/>/);
  assert.match(main.xml, /<a:bodyPr wrap="square" lIns="88900" tIns="45720" rIns="45720" bIns="45720" anchor="ctr" rtlCol="0"><a:noAutofit\/><\/a:bodyPr><a:lstStyle\/>/);
  const paras = main.xml.match(/<a:p>.*?<\/a:p>/g);
  assert.equal(paras.length, 4);
  // Lines pinned at the frame's 1.17 em of their font (the superscript rides on its line).
  assert.match(paras[0], /<a:pPr marL="127000" indent="152400" algn="ctr"><a:lnSpc><a:spcPts val="1404"\/><\/a:lnSpc><a:spcBef><a:spcPts val="600"\/><\/a:spcBef><a:spcAft><a:spcPts val="300"\/><\/a:spcAft><a:buNone\/><\/a:pPr>/);
  const arial = 'typeface="Arial" panose="020B0604020202020204" pitchFamily="34" charset="0"';
  assert.match(paras[0], new RegExp(`<a:rPr lang="fr-FR" sz="1200" b="1" dirty="0">.*?<a:latin ${arial}/><a:cs ${arial}/></a:rPr><a:t>Grande kermesse</a:t>`));
  assert.match(paras[0], /sz="996" baseline="30000"[^>]*><a:solidFill>.*?<a:t>e<\/a:t>/,
    'a superscript is a step smaller than its paragraph\'s 12 pt, whatever its own size');
  assert.match(paras[1], /<a:rPr lang="fr-FR" sz="830" baseline="30000" dirty="0">.*?<a:t>2<\/a:t>/);
  assert.match(paras[1], /sz="830" baseline="-25000"/);
  assert.match(paras[2], /<a:lnSpc><a:spcPts val="2457"\/><\/a:lnSpc>/, '150 % of 1.17 em of 14 pt');
  assert.match(paras[2], /typeface="Comic Sans MS"/);
  assert.match(paras[2], /<a:t>Venez nombreux &amp; &lt;vite&gt;<\/a:t>/);
  assert.match(paras[2], /<a:endParaRPr lang="fr-FR" sz="1400" dirty="0">/);
  // One line of 14 pt text at a fixed 10 pt spacing: its line on screen is 10 pt.
  const lnSpc = Number(/<a:spcPts val="(\d+)"\/><\/a:lnSpc>/.exec(paras[3])[1]);
  assert.ok(lnSpc >= 1000 && lnSpc <= 1400, `line spacing ${lnSpc}`);
  assert.match(paras[3], /<a:srgbClr val="FF0000"\/>/);
  assert.match(paras[3], /<a:pPr algn="l">/, 'no negative margin, which PowerPoint would refuse');
  assert.equal(attr(turned.xml, 'a:xfrm', 'rot'), String(90 * 60000));
  assert.match(turned.xml, /typeface="Cambria"/);
  assert.match(zoomed.xml, /numCol="2" spcCol="102870"/, '9 pt gap times 0.9');
  assert.match(zoomed.xml, /sz="1080"[^>]*><a:solidFill><a:srgbClr val="000000"\/><\/a:solidFill><a:latin typeface="Calibri" /);
  assert.match(zoomed.xml, new RegExp(`<a:latin ${arial}/><a:cs ${arial}/></a:rPr><a:t>\\?</a:t>`));
  assert.deepEqual(await H.malformedParts(pkg), []);
});

test('text boxes follow the screen: bands beside pictures, clipped paragraphs, pushed-down text', async () => {
  const para = (text, props = {}) => [props, [[{ 'style:font-name': 'Times New Roman', 'fo:font-size': '11pt' }, text]]];
  const ops = [
    startPage(),
    // A paragraph that runs beside a picture on its left for its first lines.
    ...frame(box(50, 50, 300, 200), [para(LOREM.repeat(3), { 'fo:text-indent': '9pt', 'fo:margin-top': '4pt', 'fo:margin-bottom': '5pt' })]),
    picture(box(50, 50, 80, 40), 'image/png', pictures.png),
    // Far too much text for a short frame: clipped even at the smallest zoom.
    ...frame(box(50, 300, 200, 30), Array.from({ length: 8 }, (_, i) => para(`Ligne ${i + 1}`))),
    ...frame(box(300, 300, 200, 30), Array.from({ length: 8 }, (_, i) => para(`Rangée ${i + 1}`)),
      { 'draw:textarea-vertical-align': 'middle' }),
    // A picture across the whole width of the frame's top pushes the text down.
    ...frame(box(50, 450, 300, 200), [para('Texte sous la photo.')]),
    picture(box(50, 450, 300, 26), 'image/png', pictures.png),
    // One long paragraph in a short frame: only its lines that show.
    ...frame(box(50, 700, 250, 40), [para(LOREM.repeat(4))]),
    // Blank lines above the text are paragraphs of their own, not part of the inset.
    ...frame(box(400, 450, 150, 100), [para(''), para('Après une ligne vide')]),
    // A picture across the middle of a paragraph: the text resumes below it.
    ...frame(box(370, 50, 200, 300), [para(LOREM.repeat(2))]),
    picture(box(370, 110, 200, 40), 'image/png', pictures.png),
    ['endPage'],
  ];
  await h.render(page, ops);
  const floats = await page.evaluate(() => Array.from(window.harness.svgs[0].querySelectorAll('.pub-tf'))
    .map((tf) => Array.from(tf.querySelectorAll(':scope > .pub-wrap')).map((f) => f.getAttribute('style'))));
  const slide = (await H.unpack(await H.exportPptx(page))).text('ppt/slides/slide1.xml');
  const boxes = shapesOf(slide).filter((s) => s.name.startsWith('Texte'));
  assert.equal(boxes.length, 7);

  const beside = boxes[0].xml.match(/<a:p>.*?<\/a:p>/g);
  assert.equal(beside.length, 2, `floats ${JSON.stringify(floats[0])}`);
  // The picture's right edge (80 pt) plus the 4 pt gap, from the content box's left.
  const marL = Number(attr(beside[0], 'a:pPr', 'marL')) / EMU;
  assert.ok(Math.abs(marL - (80 + 4 - 3.6)) < 1.5, `left margin ${marL}`);
  assert.equal(attr(beside[1], 'a:pPr', 'marL'), undefined);
  assert.equal(attr(beside[0], 'a:pPr', 'indent'), String(9 * EMU));
  assert.equal(attr(beside[1], 'a:pPr', 'indent'), undefined);
  assert.match(beside[0], /<a:spcBef><a:spcPts val="400"\/><\/a:spcBef><a:spcAft><a:spcPts val="0"\/>/);
  assert.match(beside[1], /<a:spcBef><a:spcPts val="0"\/><\/a:spcBef><a:spcAft><a:spcPts val="500"\/>/);
  assert.equal(H.slideText(boxes[0].xml).replace(/\s+/g, ' '), LOREM.repeat(3), 'no text lost or doubled by the split');

  assert.deepEqual(H.slideText(boxes[1].xml), Array.from({ length: 8 }, (_, i) => `Ligne ${i + 1} `).join(''),
    'every line kept, overflowing its box as PowerPoint shows text that does not fit');
  assert.equal(H.slideText(boxes[2].xml), Array.from({ length: 8 }, (_, i) => `Rangée ${i + 1} `).join(''));

  const tIns = Number(attr(boxes[3].xml, 'a:bodyPr', 'tIns')) / EMU;
  // The float reaches 4 pt below the picture, measured from the content box under the padding.
  assert.ok(Math.abs(tIns - (3.6 + (26 + 4 - 3.6))) < 1.5, `top inset ${tIns}`);

  assert.equal(H.slideText(boxes[4].xml).replace(/\s+/g, ' ').trim(), LOREM.repeat(4).trim(), 'the lines the frame hides too');

  assert.equal(attr(boxes[5].xml, 'a:bodyPr', 'tIns'), String(Math.round(3.6 * EMU)));
  assert.equal(boxes[5].xml.match(/<a:p>/g).length, 2);

  const across = boxes[6].xml.match(/<a:p>.*?<\/a:p>/g);
  assert.equal(across.length, 2, `floats ${JSON.stringify(floats[6])}`);
  assert.equal(attr(across[1], 'a:pPr', 'marL'), undefined);
  const gap = Number(/<a:spcBef><a:spcPts val="(\d+)"/.exec(across[1])[1]) / 100;
  assert.ok(gap > 40 && gap < 60, `space before the text below the picture: ${gap}`);
});

test('linked frames: each box holds the text that landed in it, as the layout pass left it', async () => {
  const story = [[{ 'fo:text-indent': '18pt' }, [[{ 'style:font-name': 'Georgia', 'fo:font-size': '11pt' }, LOREM.repeat(3)]]]];
  const mid = { 'draw:textarea-vertical-align': 'middle', 'ombrel:story': '7' };
  await h.render(page, [
    startPage(),
    ...frame(box(50, 50, 200, 120), story, mid),
    ...frame(box(300, 50, 200, 300), story, mid),
    ['endPage'],
  ]);
  const [first, second] = shapesOf((await H.unpack(await H.exportPptx(page))).text('ppt/slides/slide1.xml'));
  const text = (xml) => H.slideText(xml).replace(/\s+/g, ' ').trim();
  assert.equal(`${text(first.xml)} ${text(second.xml)}`, LOREM.repeat(3).trim(), 'the story once, cut between the boxes');
  // The frame that passes text on is filled from its top; the last one keeps its alignment.
  assert.deepEqual([attr(first.xml, 'a:bodyPr', 'anchor'), attr(second.xml, 'a:bodyPr', 'anchor')], ['t', 'ctr']);
  // The paragraph carried on into the second box has no first-line indent there.
  assert.equal(attr(first.xml, 'a:pPr', 'indent'), String(18 * EMU));
  assert.equal(attr(second.xml, 'a:pPr', 'indent'), undefined);
  assert.match(second.xml, /<a:latin typeface="Georgia" /, 'moved spans keep their style records');
});

test('tables are PowerPoint tables with merged cells and the empty ones; links are links', async () => {
  const span = (text) => [['openSpan', { 'fo:font-size': '10pt', 'fo:language': 'en', 'fo:country': 'GB' }], ['text', text], ['closeSpan']];
  const cell = (col, text, extra = {}) => [['openTableCell', { 'librevenge:column': String(col), ...extra }],
    ['openParagraph', {}], ...span(text), ['closeParagraph'], ['closeTableCell']];
  const { pkg } = await exportOps([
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
    ['startTextObject', box(100, 300, 300, 60)], ['openParagraph', {}],
    ['openLink', { 'xlink:href': 'http://www.msn.com/##' }], ...span('Lien'), ['closeLink'], ...span(' puis '),
    ['openLink', { 'xlink:href': 'C:\\Mes documents\\a.pub' }], ...span('fichier'), ['closeLink'],
    ['openLink', { 'xlink:href': 'page2.html' }], ...span(' ici'), ['closeLink'],
    ['closeParagraph'], ['endTextObject'],
    ['endPage'],
  ]);
  const slide = pkg.text('ppt/slides/slide1.xml');
  const frame = /<p:graphicFrame>.*?<\/p:graphicFrame>/.exec(slide)[0];
  assert.match(frame, /<p:xfrm><a:off x="1270000" y="1270000"\/><a:ext cx="3810000" cy="762000"\/><\/p:xfrm>/);
  assert.match(frame, /<a:graphicData uri="http:\/\/schemas.openxmlformats.org\/drawingml\/2006\/table"><a:tbl>/);
  assert.deepEqual([...frame.matchAll(/<a:gridCol w="(\d+)"\/>/g)].map((m) => m[1]), ['1270000', '1270000', '1270000']);
  const rows = [...frame.matchAll(/<a:tr h="(\d+)">(.*?)<\/a:tr>/g)];
  assert.deepEqual(rows.map((r) => r[1]), ['254000', '254000', '254000']);
  const cells = rows.map((r) => [...r[2].matchAll(/<a:tc( [^>]*)?>(.*?)<\/a:tc>/g)].map((m) => [m[1] || '', H.slideText(m[2]).trim()]));
  assert.deepEqual(cells, [
    [[' gridSpan="2"', 'Nom'], [' hMerge="1"', ''], ['', 'Prix']],
    [[' rowSpan="2"', 'Pain'], ['', 'blanc'], ['', '2 €']],
    [[' vMerge="1"', ''], ['', 'complet'], ['', '']],
  ]);
  assert.match(frame, /<a:rPr lang="en-GB" sz="1000"/, 'the span\'s language');
  assert.match(frame, /<a:tcPr marL="36576" marR="36576" marT="36576" marB="36576" anchor="t"><a:lnL w="0"><a:noFill\/><\/a:lnL>/);
  assert.doesNotMatch(slide, /name="Texte \d+"[^]*?<a:t>Nom</, 'no text box per cell');

  // Links: targets made URIs; one that is no address keeps its text without a link.
  const rels = pkg.text('ppt/slides/_rels/slide1.xml.rels');
  const links = [...rels.matchAll(/Id="(rId\d+)" Type="[^"]+\/hyperlink" Target="([^"]+)" TargetMode="External"/g)].map((m) => [m[1], m[2]]);
  assert.deepEqual(links.map((l) => l[1]), ['http://www.msn.com/#%23', 'file:///C:/Mes%20documents/a.pub']);
  const runs = [...slide.matchAll(/<a:r><a:rPr [^>]*>(.*?)<\/a:rPr><a:t>([^<]*)<\/a:t>/g)].map((m) => [m[2], (/r:id="(rId\d+)"/.exec(m[1]) || [])[1]]);
  assert.deepEqual(runs.filter((r) => /Lien|puis|fichier|ici/.test(r[0])),
    [['Lien', links[0][0]], [' puis ', undefined], ['fichier', links[1][0]], [' ici', undefined]]);
  assert.deepEqual(H.packageFaults(pkg), []);
});

test('LibreOffice Impress opens the file: one page per slide, with the text', async () => {
  const ops = [
    startPage(),
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#ffeecc', 'draw:shadow': 'visible' }],
    ['drawRectangle', { ...box(40, 40, 532, 120), 'svg:rx': '12pt' }],
    ['setStyle', {}],
    ...frame(box(50, 50, 512, 100), [[{ 'fo:text-align': 'center' }, [[{ 'style:font-name': 'Georgia', 'fo:font-size': '28pt' }, 'Fête de l’école']]]],
      { 'draw:textarea-vertical-align': 'middle' }),
    ...frame(box(50, 200, 300, 300), [[{}, [[{ 'style:font-name': 'Times New Roman', 'fo:font-size': '12pt' }, LOREM.repeat(4)]]]]),
    picture(box(50, 200, 120, 90), 'image/jpeg', pictures.jpeg),
    ['endPage'],
    startPage(), ...frame(box(72, 72, 300, 50), [[{}, [[{}, 'Deuxième page']]]]), ['endPage'],
  ];
  await h.render(page, ops);
  const buf = await H.exportPptx(page, 'Fête');
  const dir = runDir('pptx'); // kept when the test fails
  const file = path.join(dir, 'slides-test.pptx');
  fs.writeFileSync(file, buf);
  const pdf = await H.sofficePdf(file, dir);
  assert.equal(await H.pdfPages(pdf), 2);
  const text = (await H.pdfText(pdf)).replace(/\s+/g, ' ');
  assert.match(text, /Fête de l’école/);
  assert.match(text, /Deuxième page/);
  assert.match(text, /brocante annuelle/);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a link to a page of the document jumps to its slide, in PowerPoint and in LibreOffice Impress', async () => {
  const text = (t) => [['openSpan', { 'fo:font-size': '12pt' }], ['text', t], ['closeSpan']];
  const link = (href, t) => [['openLink', { 'xlink:href': href }], ...text(t), ['closeLink']];
  const ops = [
    startPage(), ...frame(box(72, 72, 300, 50), [[{}, [[{}, 'Sommaire']]]]), ['endPage'],
    startPage(), ['startTextObject', box(72, 72, 300, 50)], ['openParagraph', {}],
    ...link('#page=1', 'Retour au sommaire'), ...text(' et '), ...link('#page=7', 'plus loin'),
    ['closeParagraph'], ['endTextObject'], ['endPage'],
  ];
  const { buf, pkg } = await exportOps(ops);
  const slide = pkg.text('ppt/slides/slide2.xml');
  const runs = [...slide.matchAll(/<a:r><a:rPr [^>]*>(.*?)<\/a:rPr><a:t>([^<]*)<\/a:t>/g)].map((m) => [m[2], (/<a:hlinkClick [^>]*\/>/.exec(m[1]) || [''])[0]]);
  assert.deepEqual(runs, [
    ['Retour au sommaire', '<a:hlinkClick r:id="rId2" action="ppaction://hlinksldjump"/>'],
    [' et ', ''], ['plus loin', ''],
  ], 'a page past the last is no link');
  assert.match(pkg.text('ppt/slides/_rels/slide2.xml.rels'),
    /<Relationship Id="rId2" Type="http:\/\/schemas.openxmlformats.org\/officeDocument\/2006\/relationships\/slide" Target="slide1.xml"\/><\/Relationships>/);
  // Impress follows it: its PDF links the words to the first page.
  const dir = runDir('pptx'); // kept when the test fails
  const file = path.join(dir, 'page-links.pptx');
  fs.writeFileSync(file, buf);
  const pdf = await H.sofficePdf(file, dir);
  const qdf = execFileSync('qpdf', ['--qdf', '--object-streams=disable', pdf, '-'], { encoding: 'latin1', maxBuffer: 1 << 26 });
  const first = /%% Page 1\n(?:%%[^\n]*\n)*(\d+) 0 obj/.exec(qdf)[1];
  const linkObjects = qdf.split(/\n(?=\d+ 0 obj\n)/).filter((o) => /\/Subtype \/Link/.test(o));
  assert.equal(linkObjects.length, 1, qdf);
  assert.match(linkObjects[0], new RegExp(`/Dest \\[\\s+${first} 0 R`));
  fs.rmSync(dir, { recursive: true, force: true });
});
