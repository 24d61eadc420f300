'use strict';
// Decompression bombs made from a corpus document (bomb-document.js): its first metafile
// picture replaced by one that inflates to 1 GiB. The document must convert at once in bounded
// memory, that picture left out and all else as in the original, through the native tool and
// the WebAssembly module; a picture within the bounds (16 MiB) is kept.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { CORPUS, PUB2JSON } = require('./corpus.js');
const { loadModule, convertJson } = require('./wasm-module.js');
const { bombDocument } = require('./bomb-document.js');

const SOURCE = fs.readFileSync(path.join(CORPUS, 'poi', 'SampleNewsletter.pub'));
const MiB = 1 << 20;

// The document's pages and the data length of each picture fill, in order.
function pictures(json) {
  const ops = JSON.parse(json);
  return {
    pages: ops.filter(([name]) => name === 'startPage').length,
    fills: ops.filter(([, p]) => p && p['draw:fill'] === 'bitmap').map(([, p]) => String(p['draw:fill-image'] || '').length),
  };
}

// Native, with at most 2 GiB of address space and two minutes (a bomb took hours and gigabytes).
function native(bytes) {
  const file = path.join(fs.mkdtempSync('/tmp/ombrel-bomb-'), 'bomb.pub');
  fs.writeFileSync(file, bytes);
  try {
    const run = spawnSync('prlimit', [`--as=${2048 * MiB}`, PUB2JSON, file], { maxBuffer: 1 << 30, timeout: 120000 });
    assert.equal(run.status, 0, `pub2json: ${run.signal || ''} ${run.stderr}`);
    return run.stdout.toString();
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

test('a metafile that inflates to 1 GiB is left out; one of 16 MiB is kept', { timeout: 300000 }, async () => {
  const original = pictures(native(SOURCE));
  const bomb = await bombDocument(SOURCE, 1024 * MiB);
  assert.ok(bomb.length < 2 * SOURCE.length + 2 * MiB, 'the bomb is small');
  const within = await bombDocument(SOURCE, 16 * MiB);
  const mod = await loadModule();

  for (const [how, convert] of [
    ['native', native],
    ['module', (bytes) => {
      const got = convertJson(mod, bytes);
      assert.ok(got.n > 0, got.error);
      return got.bytes.toString();
    }],
  ]) {
    const left = pictures(convert(bomb));
    assert.equal(left.pages, original.pages, how);
    const changed = left.fills.map((n, i) => (n === original.fills[i] ? null : i)).filter((i) => i !== null);
    assert.ok(changed.length > 0, `${how}: the bomb's picture is drawn somewhere`);
    for (const i of changed) assert.ok(left.fills[i] < 1000, `${how}: fill ${i} holds ${left.fills[i]} bytes`);

    const kept = pictures(convert(within));
    for (const i of changed) assert.ok(kept.fills[i] >= (16 * MiB * 4) / 3, `${how}: the 16 MiB picture is kept (${kept.fills[i]})`);
  }
  assert.ok(mod.HEAPU8.length <= 1024 * MiB, `the module grew to ${mod.HEAPU8.length / MiB} MiB`);
});
