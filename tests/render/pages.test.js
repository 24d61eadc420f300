'use strict';
// Page renderer: value readers, page structure, shapes, strokes, fills, shadows and pictures.
const test = require('node:test');
const assert = require('node:assert/strict');
const PubRender = require('../../web/document/view/render.js');

// The body of a single page drawn from ops (the markup between the background and the end).
function draw(...ops) {
  const [page] = PubRender.renderPages([['startPage', {}], ...ops, ['endPage']]);
  return page.svg.split('<rect width="100%" height="100%" fill="#ffffff"/>\n')[1].replace(/\n<\/svg>$/, '');
}
function defs(svg) {
  return /<defs>(.*?)<\/defs>/s.exec(svg)[1];
}
const solid = { 'draw:fill': 'solid', 'draw:fill-color': '#ff0000' };
const box = { 'svg:x': '1in', 'svg:y': '0.5in', 'svg:width': '2in', 'svg:height': '1in' };

test('lengths read inches, points and bare numbers; anything odd gives the default', () => {
  const cases = [
    ['1in', 72], ['1.5000in', 108], ['10.0000pt', 10], ['2', 144], [' 0.5in ', 36], ['-1in', -72],
    ['1.2.5in', 86.4], ['50%', 7], ['3cm', 7], ['1e2in', 7], ['+1in', 7], ['1 in', 7], ['', 7],
    ['abc', 7], [undefined, 7], [null, 7], [1, 72], ['.', 7],
  ];
  for (const [value, want] of cases) {
    const got = PubRender.pt(value, 7);
    assert.ok(Math.abs(got - want) < 1e-9, `${JSON.stringify(value)} gave ${got}, not ${want}`);
  }
  assert.equal(PubRender.pt(undefined), 0);
});

test('page SVG: root, defs, white background and body; default Letter size', () => {
  const [page] = PubRender.renderPages([['startPage', {}], ['endPage']]);
  assert.equal(page.width, 612);
  assert.equal(page.height, 792);
  assert.match(page.svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" xmlns:xlink="http:\/\/www\.w3\.org\/1999\/xlink" width="612pt" height="792pt" viewBox="0 0 612 792">/);
  assert.match(page.svg, /<defs><\/defs>\s*<rect width="100%" height="100%" fill="#ffffff"\/>/);
  const [a4] = PubRender.renderPages([['startPage', { 'svg:width': '8.2677in', 'svg:height': '11.6929in' }], ['endPage']]);
  assert.equal(a4.width, 8.2677 * 72);
  assert.match(a4.svg, /width="595.274pt" height="841.889pt" viewBox="0 0 595.274 841.889"/);
});

test('pages come only from opened and closed pages; shapes outside a page never show', () => {
  assert.deepEqual(PubRender.renderPages([]), []);
  assert.deepEqual(PubRender.renderPages([['startDocument', {}], ['meta', {}], ['endDocument']]), []);
  const pages = PubRender.renderPages([
    ['setStyle', solid], ['drawRectangle', box],
    ['startTextObject', box], ['text', 'stray frame'], ['endTextObject'],
    ['startPage', {}], ['drawPath', { 'svg:d': [{ 'librevenge:path-action': 'M' }] }],
    ['startPage', {}], ['endPage'], ['endPage'],
    ['startPage', {}],
  ]);
  assert.equal(pages.length, 1);
  assert.doesNotMatch(pages[0].svg, /<rect x|<path|stray/);
  assert.throws(() => PubRender.renderPages([{ 0: 'startPage' }]));
  assert.throws(() => PubRender.renderPages([null]));
});

test('a page whose stream holds only styles is a page of tool defaults; pages are numbered without it', () => {
  const shape = ['drawRectangle', box];
  const pages = PubRender.renderPages([
    // Publisher 98's defaults: zero-sized shapes the converter draws nothing for.
    ['startPage', {}], ['setStyle', { 'draw:fill': 'none', 'draw:stroke': 'solid' }], ['setStyle', {}], ['endPage'],
    ['startPage', {}], ['setStyle', solid], shape, ['endPage'],
    // Shapes that draw nothing still make a page of the document: an empty frame, a picture
    // without data, a polygon without points, a layer.
    ['startPage', {}], ['startTextObject', box], ['endTextObject'], ['endPage'],
    ['startPage', {}], ['drawGraphicObject', {}], ['endPage'],
    ['startPage', {}], ['drawPolygon', { 'svg:points': [] }], ['endPage'],
    ['startPage', {}], ['startLayer', {}], ['endLayer'], ['endPage'],
  ]);
  assert.deepEqual(pages.map((p) => p.toolDefaults), [true, false, false, false, false, true]);
  assert.deepEqual(pages.map((p) => p.number), [1, 1, 2, 3, 4, 5]);
});

test('shapes: geometry, then fill, then stroke', () => {
  assert.equal(draw(['setStyle', solid], ['drawRectangle', box]),
    '<rect x="72" y="36" width="144" height="72" rx="0" ry="0" fill="#ff0000" stroke="none"/>');
  assert.equal(draw(['drawEllipse', { 'svg:cx': '1in', 'svg:cy': '1in', 'svg:rx': '0.5in', 'svg:ry': '0.25in', 'librevenge:rotate': '30.0000in' }]),
    '<ellipse cx="72" cy="72" rx="36" ry="18" transform="rotate(-30 72 72)" fill="none" stroke="none"/>');
  const pts = (n) => ({ 'svg:points': [[0, 0], [1, 0], [1, 1]].slice(0, n).map(([x, y]) => ({ 'svg:x': `${x}in`, 'svg:y': `${y}in` })) });
  assert.equal(draw(['setStyle', solid], ['drawPolygon', pts(2)]), '<polyline points="0,0 72,0" fill="none" stroke="none"/>');
  assert.equal(draw(['setStyle', solid], ['drawPolygon', pts(3)]), '<polygon points="0,0 72,0 72,72" fill="#ff0000" stroke="none"/>');
  assert.equal(draw(['setStyle', solid], ['drawPolyline', pts(3)]), '<polyline points="0,0 72,0 72,72" fill="none" stroke="none"/>');
  assert.equal(draw(['drawPolygon', { 'svg:points': [] }], ['drawPolyline', {}]), '');
  assert.equal(draw(['startLayer', {}], ['endLayer']), '<g>\n</g>');
  // Rounding to 1/1000, halves upward, shortest form.
  assert.match(draw(['drawRectangle', { 'svg:x': '1.23456pt', 'svg:y': '0.0005pt', 'svg:width': '-0.0001pt', 'svg:height': '90.0000pt' }]),
    /x="1.235" y="0.001" width="0" height="90"/);
});

test('path segments become absolute commands; unknown and relative ones are skipped', () => {
  const seg = (a, p = {}) => ({ 'librevenge:path-action': a, ...p });
  const d = [
    seg('M', { 'svg:x': '1in', 'svg:y': '2in' }), seg('L', { 'svg:x': '0.5in', 'svg:y': '0in' }),
    seg('H', { 'svg:x': '1pt' }), seg('V', { 'svg:y': '2pt' }),
    seg('C', { 'svg:x1': '1pt', 'svg:y1': '2pt', 'svg:x2': '3pt', 'svg:y2': '4pt', 'svg:x': '5pt', 'svg:y': '6pt' }),
    seg('l', { 'svg:x': '1in' }), seg('X'),
    seg('A', { 'svg:rx': '1pt', 'svg:ry': '2pt', 'librevenge:rotate': '15.5', 'librevenge:large-arc': 'false', 'librevenge:sweep': 'true', 'svg:x': '7pt', 'svg:y': '8pt' }),
    seg('A', { 'librevenge:large-arc': '1', 'librevenge:sweep': '0' }),
    seg('Q', { 'svg:x1': '1pt', 'svg:y1': '1pt', 'svg:x': '2pt', 'svg:y': '2pt' }),
    seg('Z'),
  ];
  assert.equal(draw(['drawPath', { 'svg:d': d }]),
    '<path d="M72 144 L36 0 H1 V2 C1 2 3 4 5 6 A1 2 15.5 0 1 7 8 A0 0 0 1 0 0 0 Q1 1 2 2 Z" fill="none" stroke="none"/>');
  assert.equal(draw(['drawPath', { 'svg:d': [seg('m'), seg('q')] }]), '');
  assert.match(draw(['setStyle', solid], ['drawPath', { 'svg:d': [seg('M'), seg('L', { 'svg:x': '1in' })] }]), /fill="#ff0000"/);
});

test('strokes: width floor, default width, opacity, caps and dashes', () => {
  const stroke = (style) => draw(['setStyle', style], ['drawRectangle', box]).replace(/^.*ry="0" fill="none"/, '').replace(/\/>$/, '');
  const cases = [
    [{ 'draw:stroke': 'none', 'svg:stroke-color': '#123456' }, ' stroke="none"'],
    [{ 'draw:stroke': 'solid' }, ' stroke="#000000" stroke-width="0.75"'],
    // No width: a hairline, one pixel at any zoom; a width under the floor is raised to it.
    [{ 'draw:stroke': 'solid', 'svg:stroke-width': '0in', 'svg:stroke-color': '#00ff00' }, ' stroke="#00ff00" stroke-width="1" vector-effect="non-scaling-stroke"'],
    [{ 'draw:stroke': 'dash', 'svg:stroke-width': '0pt' }, ' stroke="#000000" stroke-width="1" vector-effect="non-scaling-stroke" stroke-dasharray="3 2"'],
    [{ 'draw:stroke': 'solid', 'svg:stroke-width': '0.001in' }, ' stroke="#000000" stroke-width="0.25"'],
    [{ 'draw:stroke': 'solid', 'svg:stroke-width': 'x' }, ' stroke="#000000" stroke-width="0.75"'],
    [{ 'draw:stroke': 'solid', 'svg:stroke-width': '0.0278in', 'svg:stroke-opacity': '50.0000%', 'svg:stroke-linecap': 'round', 'svg:stroke-linejoin': 'bevel' },
      ' stroke="#000000" stroke-width="2.002" stroke-opacity="0.5" stroke-linecap="round" stroke-linejoin="bevel"'],
    [{ 'draw:stroke': 'dash' }, ' stroke="#000000" stroke-width="0.75" stroke-dasharray="3 2"'],
    [{ 'draw:stroke': 'dash', 'svg:stroke-width': '2pt' }, ' stroke="#000000" stroke-width="2" stroke-dasharray="6 4"'],
    [{ 'draw:stroke': 'dash', 'svg:stroke-width': '2pt', 'draw:dots1-length': '5pt', 'draw:distance': '50%' }, ' stroke="#000000" stroke-width="2" stroke-dasharray="5 4"'],
    [{ 'draw:stroke': 'dash', 'draw:dots1-length': '0in', 'draw:distance': '0.1in' }, ' stroke="#000000" stroke-width="0.75" stroke-dasharray="3 7.2"'],
    [{ 'draw:stroke': 'wavy' }, ' stroke="#000000" stroke-width="0.75"'],
  ];
  for (const [style, want] of cases) assert.equal(stroke(style), want, JSON.stringify(style));
});

test('fills: solid with opacity and rule, none, and other kinds', () => {
  const fill = (style) => /ry="0"(.*) stroke="none"\/>/.exec(draw(['setStyle', style], ['drawRectangle', box]))[1];
  const cases = [
    [{}, ' fill="none"'],
    [{ 'draw:fill': 'none', 'draw:fill-color': '#ff0000' }, ' fill="none"'],
    [{ 'draw:fill': 'solid' }, ' fill="#ffffff"'],
    [{ 'draw:fill': 'solid', 'draw:fill-color': '#1f497d', 'draw:opacity': '0%' }, ' fill="#1f497d"'],
    [{ 'draw:fill': 'solid', 'draw:fill-color': '#1f497d', 'draw:opacity': '50.0000%', 'svg:fill-rule': 'nonzero' }, ' fill="#1f497d" fill-opacity="0.5" fill-rule="nonzero"'],
    [{ 'draw:fill': 'solid', 'draw:opacity': '0.5' }, ' fill="#ffffff"'],
    [{ 'draw:fill': 'hatch', 'draw:fill-color': '#00ff00', 'draw:opacity': '50%' }, ' fill="#00ff00"'],
    [{ 'draw:fill': 'hatch' }, ' fill="none"'],
    [{ 'draw:fill': 'solid', 'draw:fill-color': '"><script>' }, ' fill="&quot;&gt;&lt;script&gt;"'],
  ];
  for (const [style, want] of cases) assert.equal(fill(style), want, JSON.stringify(style));
});

test('gradients: stops, defaults, linear angle, radial; one definition per shape, ids across pages', () => {
  const linear = {
    'draw:fill': 'gradient', 'draw:angle': '30.0000in', 'svg:fill-rule': 'evenodd',
    'svg:linearGradient': [
      { 'svg:offset': '0.0000%', 'svg:stop-color': '#ff0000', 'svg:stop-opacity': '100.0000%' },
      { 'svg:offset': '100.0000%', 'svg:stop-color': '#0000ff', 'svg:stop-opacity': '50.0000%' },
      {},
    ],
  };
  const pages = PubRender.renderPages([
    ['startPage', {}], ['setStyle', linear], ['drawRectangle', box], ['drawRectangle', box], ['endPage'],
    ['startPage', {}], ['setStyle', { 'draw:fill': 'gradient', 'draw:start-color': '#111111', 'draw:style': 'radial' }], ['drawRectangle', box],
    ['setStyle', { 'draw:fill': 'gradient', 'draw:fill-color': '#222222', 'svg:radialGradient': [] }], ['drawRectangle', box],
    ['setStyle', { 'draw:fill': 'gradient' }], ['drawRectangle', box], ['endPage'],
  ]);
  const stops = '<stop offset="0" stop-color="#ff0000" stop-opacity="1"/><stop offset="1" stop-color="#0000ff" stop-opacity="0.5"/><stop offset="0" stop-color="#000" stop-opacity="1"/>';
  assert.equal(defs(pages[0].svg),
    `<linearGradient id="g1" gradientTransform="rotate(60 .5 .5)">${stops}</linearGradient>`
    + `<linearGradient id="g2" gradientTransform="rotate(60 .5 .5)">${stops}</linearGradient>`);
  assert.match(pages[0].svg, /fill="url\(#g1\)" fill-rule="evenodd" stroke="none"/);
  assert.match(pages[0].svg, /fill="url\(#g2\)"/);
  assert.equal(defs(pages[1].svg),
    '<radialGradient id="g3"><stop offset="0" stop-color="#111111"/><stop offset="1" stop-color="#000"/></radialGradient>'
    + '<radialGradient id="g4"><stop offset="0" stop-color="#222222"/><stop offset="1" stop-color="#000"/></radialGradient>'
    + '<linearGradient id="g5" gradientTransform="rotate(90 .5 .5)"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/></linearGradient>');
});

test('picture fills: one pattern per picture and page, stretched or tiled', () => {
  const data = 'iVBORw0KGgo' + 'A'.repeat(200) + 'AAAASUVORK5CYII=';
  const bitmap = { 'draw:fill': 'bitmap', 'librevenge:mime-type': 'image/png', 'draw:fill-image': data, 'style:repeat': 'stretch', 'draw:opacity': '40%' };
  const ten = Array.from({ length: 10 }, () => ['drawRectangle', box]);
  const pages = PubRender.renderPages([
    ['startPage', {}], ['setStyle', bitmap], ...ten, ['endPage'],
    ['startPage', {}], ['setStyle', bitmap], ...ten,
    ['setStyle', { ...bitmap, 'style:repeat': 'repeat', 'draw:fill-image-width': '0.5in' }], ['drawRectangle', box], ['drawRectangle', box],
    ['setStyle', { 'draw:fill': 'bitmap' }], ['drawRectangle', box], ['endPage'],
  ]);
  const url = `data:image/png;base64,${data}`;
  assert.equal(defs(pages[0].svg), `<pattern id="p1" patternUnits="objectBoundingBox" patternContentUnits="objectBoundingBox" width="1" height="1"><image href="${url}" width="1" height="1" preserveAspectRatio="none"/></pattern>`);
  assert.equal(pages[0].svg.match(/fill="url\(#p1\)" fill-opacity="0.4" stroke/g).length, 10);
  assert.equal(defs(pages[1].svg), `<pattern id="p2" patternUnits="objectBoundingBox" patternContentUnits="objectBoundingBox" width="1" height="1"><image href="${url}" width="1" height="1" preserveAspectRatio="none"/></pattern>`
    + `<pattern id="p3" patternUnits="userSpaceOnUse" width="36" height="36"><image href="${url}" width="36" height="36" preserveAspectRatio="none"/></pattern>`);
  assert.equal(pages[1].svg.match(/url\(#p3\)/g).length, 2);
  assert.match(pages[1].svg, /<rect [^>]* fill="none" stroke="none"\/>$/m, 'a picture fill without data leaves the shape unfilled');
  // Another picture of the same size and the same last bytes (a recoloured palette) is its own.
  const other = data.replace('A'.repeat(200), 'B'.repeat(100) + 'A'.repeat(100));
  const [both] = PubRender.renderPages([['startPage', {}], ['setStyle', bitmap], ['drawRectangle', box],
    ['setStyle', { ...bitmap, 'draw:fill-image': other }], ['drawRectangle', box], ['endPage']]);
  assert.match(defs(both.svg), new RegExp(`<pattern id="p(\\d+)"[^>]*><image href="data:image/png;base64,${other}"`));
  assert.equal(both.svg.match(/<pattern /g).length, 2);
});

test('shadows: a translated copy in the shadow colour before the shape', () => {
  const style = { 'draw:shadow': 'visible', 'draw:fill': 'solid', 'draw:fill-color': '#ff0000', 'draw:opacity': '50%', 'draw:stroke': 'dash', 'svg:stroke-width': '1pt' };
  assert.equal(draw(['setStyle', style], ['drawRectangle', box]),
    '<g transform="translate(2 2)" opacity="1"><rect x="72" y="36" width="144" height="72" rx="0" ry="0" fill="#808080" fill-opacity="0.5" stroke="#808080" stroke-width="1" stroke-dasharray="3 2"/></g>'
    + '<rect x="72" y="36" width="144" height="72" rx="0" ry="0" fill="#ff0000" fill-opacity="0.5" stroke="#000000" stroke-width="1" stroke-dasharray="3 2"/>');
  const bare = { 'draw:shadow': 'visible', 'draw:shadow-color': '#112233', 'draw:shadow-offset-x': '0.0417in', 'draw:shadow-offset-y': '-1pt', 'draw:shadow-opacity': '25%' };
  assert.equal(draw(['setStyle', bare], ['drawPolyline', { 'svg:points': [{ 'svg:x': '0in', 'svg:y': '0in' }, { 'svg:x': '1in', 'svg:y': '0in' }] }]),
    '<g transform="translate(3.002 -1)" opacity="0.25"><polyline points="0,0 72,0" fill="#112233" stroke="#112233"/></g><polyline points="0,0 72,0" fill="none" stroke="none"/>');
});

test('pictures: data URLs, rotation about the centre, cached; nothing without data', () => {
  // Turned by the angle as it is, as librevenge's own SVG writer and LibreOffice turn pictures
  // (ellipses, by the negated angle); the frame table counts counter-clockwise.
  const img = { ...box, 'librevenge:mime-type': 'image/jpeg', 'office:binary-data': '/9j/4AAQSkZJRg==', 'librevenge:rotate': '90.0000in' };
  assert.equal(draw(['drawGraphicObject', img]),
    '<image x="72" y="36" width="144" height="72" preserveAspectRatio="none" href="data:image/jpeg;base64,/9j/4AAQSkZJRg==" transform="rotate(90 144 72)"/>');
  assert.equal(PubRender.renderPages([['startPage', {}], ['drawGraphicObject', img], ['endPage']])[0].frames[0].rotate, -90);
  assert.equal(draw(['drawGraphicObject', { ...box, 'office:binary-data': 'AAAA' }]),
    '<image x="72" y="36" width="144" height="72" preserveAspectRatio="none" href="data:image/png;base64,AAAA"/>');
  assert.equal(draw(['drawGraphicObject', box]), '');
  // Two photographs of one size whose first and last 64 characters agree are still two.
  const [head, tail] = ['A'.repeat(64), 'Z'.repeat(64)];
  for (const middle of ['BBBB', 'CCCC']) {
    const photo = { ...box, 'librevenge:mime-type': 'image/jpeg', 'office:binary-data': head + middle + tail };
    assert.match(draw(['drawGraphicObject', photo]), new RegExp(`base64,${head}${middle}${tail}"`));
  }
  // A metafile comes drawn by the converter, beside the metafile: the drawing is shown.
  const drawn = { ...box, 'librevenge:mime-type': 'image/wmf', 'office:binary-data': 'AQACAA==',
    'ombrel:metafile': 'image/wmf', 'ombrel:picture-mime-type': 'image/png', 'ombrel:picture': 'iVBORw0KGgo=' };
  assert.equal(draw(['drawGraphicObject', drawn]),
    '<image x="72" y="36" width="144" height="72" preserveAspectRatio="none" href="data:image/png;base64,iVBORw0KGgo="/>');
});

test('a picture that cannot be drawn shows « image illisible » in its box, counted on its page', () => {
  // A metafile the converter could not read, as a picture and as a picture fill.
  const metafile = { 'librevenge:mime-type': 'image/emf', 'ombrel:metafile': 'image/emf', 'ombrel:metafile-error': 'unreadable' };
  const square = { 'svg:points': [{ 'svg:x': '0in', 'svg:y': '0in' }, { 'svg:x': '2in', 'svg:y': '0in' },
    { 'svg:x': '2in', 'svg:y': '1in' }, { 'svg:x': '0in', 'svg:y': '1in' }] };
  const [page] = PubRender.renderPages([['startPage', {}],
    ['drawGraphicObject', { ...box, ...metafile, 'office:binary-data': 'AQAAAA==' }],
    ['drawGraphicObject', { ...box, 'librevenge:mime-type': 'image/png', 'office:binary-data': 'iVBORw0KGgo=', 'ombrel:picture-error': 'unreadable' }],
    ['setStyle', { ...metafile, 'draw:fill': 'bitmap', 'draw:fill-image': 'AQAAAA==' }], ['drawPolygon', square],
    ['setStyle', { 'draw:fill': 'bitmap', 'librevenge:mime-type': 'image/png', 'draw:fill-image': 'iVBORw0KGgo=' }], ['drawPolygon', square],
    ['endPage']]);
  assert.equal(page.unreadablePictures, 3);
  const placeholders = page.frames.filter((f) => f.kind === 'image');
  assert.deepEqual(placeholders.map((f) => [f.x, f.y, f.w, f.h]), [[72, 36, 144, 72], [72, 36, 144, 72], [0, 0, 144, 72]]);
  for (const f of placeholders) {
    const svg = Buffer.from(f.url.replace('data:image/svg+xml;base64,', ''), 'base64').toString();
    assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 144 72"/);
    assert.match(svg, /<rect [^>]*fill="#f2f2f2" stroke="#a6a6a6"/);
    assert.match(svg, />image illisible<\/text>/);
  }
  // The picture fill the file could give is drawn as a pattern, and no placeholder.
  assert.equal((page.svg.match(/<pattern /g) || []).length, 1);
  // No picture at all is no placeholder.
  assert.equal(PubRender.renderPages([['startPage', {}], ['drawGraphicObject', box], ['endPage']])[0].unreadablePictures, 0);
});
