'use strict';
// The WebAssembly module under node against the native build, on every corpus document.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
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

// `long` is 32 bits in the module and 64 natively: damaged documents must still fail (or
// half-succeed) identically in both builds.
test('damaged documents give the same result in both builds', async (t) => {
  const mod = await loadModule();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-damaged-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  let seed = 12345;
  const random = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff);
  for (const file of files) {
    const doc = fs.readFileSync(file);
    const variants = [0.3, 0.6, 0.9].map((part) => doc.subarray(0, Math.floor(doc.length * part)));
    for (let k = 0; k < 3; k++) {
      const hurt = Buffer.from(doc);
      for (let j = 0; j < 40; j++) hurt[random() % hurt.length] = random() & 255;
      variants.push(hurt);
    }
    variants.forEach((bytes, i) => {
      const damaged = path.join(dir, `${path.basename(file)}-${i}.pub`);
      fs.writeFileSync(damaged, bytes);
      const native = nativeStream(damaged);
      const wasm = convertJson(mod, bytes);
      const label = `${path.basename(file)} variant ${i}`;
      if (native.status === 0) assert.ok(wasm.n > 0 && wasm.bytes.equals(native.stdout), label);
      else assert.equal(wasm.error, native.stderr, label);
    });
  }
});

// An Escher record whose length takes the next position past 32 bits sent the search back to the
// same record, for ever, in both builds.
test('a drawing record whose length wraps the stream position ends the conversion', { timeout: 60000 }, async (t) => {
  const mod = await loadModule();
  const doc = Buffer.from(fs.readFileSync(files.find((f) => f.endsWith('Simple.pub'))));
  const at = doc.indexOf(Buffer.from('0f0000f0', 'hex')); // the drawing group, first in EscherStm
  assert.ok(at > 0 && doc.indexOf(Buffer.from('0f0000f0', 'hex'), at + 1) < 0);
  Buffer.from('0bf0f8ffffff', 'hex').copy(doc, at + 2); // another type, length 2^32 - 8
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-wrap-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'wrap.pub');
  fs.writeFileSync(file, doc);
  const native = nativeStream(file);
  const wasm = convertJson(mod, doc);
  assert.equal(native.status, 0, native.stderr);
  assert.ok(wasm.n > 0 && wasm.bytes.equals(native.stdout));
});

// Without a stack check, this overflow overwrote the module's own data and the call never ended.
test('a stack overflow traps and the module still converts the next document', async () => {
  const { deepCompoundFile } = require('./deep-compound-file.js');
  const mod = await loadModule({ printErr: () => {} }); // the runtime prints its abort message
  assert.throws(() => convertJson(mod, deepCompoundFile(2500)), /stack overflow/);
  const file = files.find((f) => f.endsWith('wizard98.pub'));
  const { bytes } = convertJson(mod, fs.readFileSync(file));
  assert.ok(bytes.equals(nativeStream(file).stdout));
});

test('the SVG path is exported and leaves the stream alone', async () => {
  const mod = await loadModule();
  const doc = fs.readFileSync(files.find((f) => f.endsWith('Sample.pub')));
  const at = mod._malloc(doc.length);
  mod.HEAPU8.set(doc, at);
  const n = mod._pub_convert_json(at, doc.length);
  const pages = mod._pub_convert(at, doc.length);
  mod._free(at);
  assert.ok(n > 0 && pages >= 1);
  assert.match(mod.UTF8ToString(mod._pub_page(0)), /^<\?xml version="1\.0" encoding="UTF-8" standalone="no"\?>\n<svg:svg/);
  assert.equal(mod.UTF8ToString(mod._pub_page(pages)), '');
  assert.equal(mod.UTF8ToString(mod._pub_json(), n).length > 0, true);
  mod._pub_free();
  assert.equal(mod.UTF8ToString(mod._pub_page(0)), '');
});
