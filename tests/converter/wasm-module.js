'use strict';
// Loads the converter's WebAssembly module under node, the way the worker uses it.
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

// The module is built into the generated half of the served tree.
const APP = path.join(__dirname, '..', '..', 'build', 'web', 'document', 'convert');

// Node's fetch cannot read a file path, so the module gets its bytes directly.
async function loadModule(options = {}) {
  // The module (an ES module made for the worker and node) looks for its folder in __dirname,
  // which node gives CommonJS files only.
  globalThis.__dirname ??= APP;
  const { default: createPub2Svg } = await import(pathToFileURL(path.join(APP, 'pub2svg.mjs')).href);
  return createPub2Svg({ wasmBinary: fs.readFileSync(path.join(APP, 'pub2svg.wasm')), ...options });
}

// { n, bytes (Buffer copy of the stream) } or { n, error }.
function convertJson(mod, input) {
  const at = mod._malloc(Math.max(input.length, 1));
  mod.HEAPU8.set(input, at);
  const n = mod._pub_convert_json(at, input.length);
  mod._free(at);
  if (n <= 0) return { n, error: mod.UTF8ToString(mod._pub_error()) };
  const from = mod._pub_json();
  const bytes = Buffer.from(mod.HEAPU8.subarray(from, from + n));
  mod._pub_free();
  return { n, bytes };
}

module.exports = { APP, loadModule, convertJson };
