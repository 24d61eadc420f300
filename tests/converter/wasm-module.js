'use strict';
// Loads the converter's WebAssembly module under node, the way the worker uses it.
const fs = require('node:fs');
const path = require('node:path');

const APP = path.join(__dirname, '..', '..', 'web', 'app');

// Node's fetch cannot read a file path, so the module gets its bytes directly.
async function loadModule() {
  const createPub2Svg = require(path.join(APP, 'pub2svg.js'));
  return createPub2Svg({ wasmBinary: fs.readFileSync(path.join(APP, 'pub2svg.wasm')) });
}

// Returns { n, json, error } for one document's bytes.
function convertJson(mod, bytes) {
  const at = mod._malloc(Math.max(bytes.length, 1));
  mod.HEAPU8.set(bytes, at);
  const n = mod._pub_convert_json(at, bytes.length);
  mod._free(at);
  if (n <= 0) return { n, error: mod.UTF8ToString(mod._pub_error()) };
  const json = Buffer.from(mod.HEAPU8.subarray(mod._pub_json(), mod._pub_json() + n)).toString('latin1');
  return { n, json };
}

module.exports = { APP, loadModule, convertJson };
