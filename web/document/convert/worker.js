// Conversion worker (a module worker): turns a .pub file's bytes into the operation stream
// with the converter module, off the window's main thread. One reply per request, matched by
// `id`.
// @ts-ignore: the build generates the converter module (converter/build.sh), without types
import createPub2Svg from './pub2svg.mjs';

// Created on the first request and kept for the worker's life; a failed creation stays failed.
let modulePromise = null;

function getModule() {
  if (!modulePromise) modulePromise = createPub2Svg();
  return modulePromise;
}

async function convert(buffer) {
  const mod = await getModule();
  const bytes = new Uint8Array(buffer);
  const at = mod._malloc(bytes.length);
  // No room for the input: nothing may be copied to address 0.
  if (!at && bytes.length > 0) return { ok: false, error: 'exception' };
  // Read HEAPU8 only now: the allocation may have grown the memory and replaced the view.
  mod.HEAPU8.set(bytes, at);
  let n;
  try {
    n = mod._pub_convert_json(at, bytes.length);
  } finally {
    mod._free(at);
  }
  if (n <= 0) return { ok: false, error: mod.UTF8ToString(mod._pub_error()) || String(n) };
  const json = mod.UTF8ToString(mod._pub_json(), n);
  mod._pub_free();
  return { ok: true, json };
}

self.addEventListener('message', async (event) => {
  const { id, buffer } = event.data || {};
  const started = performance.now();
  let reply;
  try {
    reply = await convert(buffer);
  } catch (err) {
    reply = { ok: false, error: String(err) };
  }
  if (reply.ok) reply.ms = Math.round(performance.now() - started);
  // The module's memory never shrinks: the client ends a worker grown too large.
  const memory = modulePromise ? await modulePromise.then((mod) => mod.HEAPU8.length, () => 0) : 0;
  self.postMessage({ id, ...reply, memory });
});
