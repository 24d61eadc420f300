// The document's picture store: the renderer names each picture its records draw by one id,
// the same for the same picture on every page and in every use, and the writers take its
// bytes, decoded once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { renderPages } from '../../web/document/view/render.js';

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const GIF = 'R0lGODlhAQABAAAAACw=';
const box = { 'svg:x': '1in', 'svg:y': '1in', 'svg:width': '1in', 'svg:height': '1in' };
const picture = (data, type = 'image/png') => ['drawGraphicObject', { ...box, 'librevenge:mime-type': type, 'office:binary-data': data }];
const filled = (data, repeat) => [['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': data, 'librevenge:mime-type': 'image/png', 'style:repeat': repeat }], ['drawRectangle', box]];

test('a picture has one id on every page and in every use, its bytes decoded once', () => {
  const pages = renderPages([
    ['startPage', {}], picture(PNG), picture(GIF, 'image/gif'), ...filled(PNG, 'stretch'), ['endPage'],
    ['startPage', {}], picture(PNG), ...filled(PNG, 'repeat'), ['endPage'],
  ], { idPrefix: 'd7-' });
  const ids = pages.map((p) => p.frames.map((f) => (f.kind === 'image' ? f.picture : f.paint.fill.picture)));
  assert.deepEqual(ids, [['d7-i1', 'd7-i2', 'd7-i1'], ['d7-i1', 'd7-i1']]);
  const store = pages[0].pictures;
  assert.equal(pages[1].pictures, store, 'one store for the document');
  const first = store.get('d7-i1');
  assert.equal(first.type, 'image/png');
  assert.deepEqual([...first.bytes.subarray(1, 4)].map((c) => String.fromCharCode(c)).join(''), 'PNG');
  assert.equal(store.get('d7-i1').bytes, first.bytes, 'decoded once');
  assert.equal(store.get('d7-i2').type, 'image/gif');
  assert.equal(store.get('nope'), null);
});
