'use strict';
// The WebAssembly module under node against the native build, on every corpus document.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { corpusFiles, nativeStream } = require('./corpus.js');
const { loadModule, convertJson } = require('./wasm-module.js');

const files = corpusFiles();

test('the corpus is there', () => {
  assert.ok(files.length >= 15, `corpus documents: ${files.length}`);
});

test('wasm and native give byte-identical results, valid JSON', async (t) => {
  const mod = await loadModule();
  for (const file of files) {
    await t.test(path.relative(path.dirname(path.dirname(file)), file), () => {
      const input = fs.readFileSync(file);
      const wasm = convertJson(mod, input);
      const native = nativeStream(file);
      if (native.status !== 0) {
        assert.ok(wasm.n < 0, 'both fail');
        assert.equal(wasm.error, native.stderr);
        return;
      }
      assert.ok(wasm.n > 0, `wasm failed with ${wasm.error}`);
      assert.equal(wasm.n, native.stdout.length);
      assert.ok(wasm.bytes.equals(native.stdout), 'streams differ');
      const ops = JSON.parse(wasm.bytes.toString('utf8'));
      assert.deepEqual(ops[0], ['startDocument', {}]);
      assert.equal(ops[1][0], 'meta');
      assert.deepEqual(ops.at(-1), ['endDocument']);
    });
  }
});

test('the newsletter has four pages with pictures', async () => {
  const mod = await loadModule();
  const file = files.find((f) => f.endsWith('SampleNewsletter.pub'));
  const { n, bytes } = convertJson(mod, fs.readFileSync(file));
  assert.ok(n > 0);
  const ops = JSON.parse(bytes.toString('utf8'));
  assert.equal(ops.filter((op) => op[0] === 'startPage').length, 4);
  const pictures = ops.filter((op) => op[0] === 'setStyle' && op[1]['draw:fill'] === 'bitmap');
  assert.ok(pictures.length >= 4, `bitmap fills: ${pictures.length}`);
  assert.ok(ops.some((op) => op[0] === 'text' && op[1].includes('Microsoft® Visio®')));
});

test('failures leave their code word and the module keeps working', async () => {
  const mod = await loadModule();
  assert.equal(convertJson(mod, Buffer.alloc(0)).error, 'unsupported');
  assert.equal(convertJson(mod, Buffer.from('%PDF-1.4\n')).error, 'unsupported');
  const doc = fs.readFileSync(files.find((f) => f.endsWith('Simple.pub')));
  // A document cut short: libmspub decides, but the call returns and the module still converts.
  const cut = convertJson(mod, doc.subarray(0, doc.length >> 1));
  assert.ok(cut.n > 0 || ['unsupported', 'parse_failed'].includes(cut.error), JSON.stringify(cut.error));
  assert.ok(convertJson(mod, doc).n > 0);
});
