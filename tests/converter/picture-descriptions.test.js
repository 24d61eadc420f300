'use strict';
// A picture's alternative text, as Publisher 2002 and later keep it in the shape's properties:
// the converter puts it (or else the shape's name) on the style that fills the shape with the
// picture, and on no other style. Both builds must say it alike.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT, nativeStream } = require('./corpus.js');
const { loadModule, convertJson } = require('./wasm-module.js');

const POSTER = path.join(ROOT, 'tests', 'fixtures', 'described', 'valentinoli-ada-2019-project-adagio--poster.pub');
const SAID = ['Related image', 'Image result for cargo boat cartoon cut out', 'Related image', 'Image result for plane cartoon'];

test('a picture\'s description rides on the style of its fill, in both builds', async () => {
  const native = nativeStream(POSTER);
  assert.equal(native.status, 0, native.stderr);
  const wasm = convertJson(await loadModule(), fs.readFileSync(POSTER));
  assert.ok(wasm.bytes && wasm.bytes.equals(native.stdout), 'the same stream from both builds');
  const styles = JSON.parse(native.stdout.toString()).filter(([name]) => name === 'setStyle').map(([, props]) => props);
  const described = styles.filter((s) => s['ombrel:description'] !== undefined);
  assert.deepEqual(described.map((s) => s['ombrel:description']), SAID);
  assert.ok(described.every((s) => s['draw:fill'] === 'bitmap'), 'only on a picture\'s fill, not its outline or text');
  assert.equal(styles.filter((s) => s['ombrel:name'] !== undefined).length, 0, 'these pictures have no names of their own');
});
