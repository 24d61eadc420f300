'use strict';
// The words a picture is given (its description from the file, else its name) on the frame
// table's fill and, for screen readers and the PDF's figures, on the page's shape.
const test = require('node:test');
const assert = require('node:assert/strict');
const { renderPages } = require('../../web/document/view/render.js');

test('without a description, the picture\'s name; without either, nothing said', () => {
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const square = { 'svg:points': [[1, 1], [2, 1], [2, 2], [1, 2]].map(([x, y]) => ({ 'svg:x': `${x}in`, 'svg:y': `${y}in` })) };
  const picture = (extra) => [['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': png, 'librevenge:mime-type': 'image/png', ...extra }], ['drawPolygon', square]];
  const [page] = renderPages([['startPage', { 'svg:width': '8.5in', 'svg:height': '11in' }],
    ...picture({ 'ombrel:description': 'Plan du quartier', 'ombrel:name': 'Image 3' }), ...picture({ 'ombrel:name': 'Logo' }),
    ...picture({ 'ombrel:name': '  ' }), ['endPage']], {});
  assert.deepEqual(page.frames.map((f) => f.paint.fill.alt), ['Plan du quartier', 'Logo', undefined]);
  assert.deepEqual([...page.svg.matchAll(/role="img" aria-label="([^"]*)"/g)].map((m) => m[1]), ['Plan du quartier', 'Logo']);
});
