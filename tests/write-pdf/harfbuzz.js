// HarfBuzz's shaper and subsetter for the writer's tests, from the npm package the build
// copies into the page (the page loads the same two modules by URL).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const dist = fileURLToPath(new URL('../../node_modules/harfbuzzjs/dist/', import.meta.url));

export async function subsetExports() {
  const { instance } = await WebAssembly.instantiate(readFileSync(dist + 'harfbuzz-subset.wasm'));
  return instance.exports;
}

let shaper = null;

async function shaperExports() {
  if (shaper) return shaper;
  let memory = null;
  const env = {
    emscripten_resize_heap(size) {
      try { memory.grow(Math.ceil((size - memory.buffer.byteLength) / 65536)); return 1; } catch { return 0; }
    },
    _abort_js() { throw new Error('harfbuzz aborted'); },
    _emscripten_runtime_keepalive_clear() {},
    _setitimer_js() { return 0; },
  };
  const wasi = { proc_exit(code) { throw new Error('harfbuzz exit ' + code); } };
  const { instance } = await WebAssembly.instantiate(readFileSync(dist + 'harfbuzz.wasm'), { env, wasi_snapshot_preview1: wasi });
  memory = instance.exports.memory;
  if (instance.exports.__wasm_call_ctors) instance.exports.__wasm_call_ctors();
  shaper = instance.exports;
  return shaper;
}

/** Shapes `text` in the face `bytes`: glyphs left to right in font units, as the page's shaper gives them. */
export async function shape(bytes, text) {
  const hb = await shaperExports();
  const at = hb.malloc(bytes.length);
  new Uint8Array(hb.memory.buffer, at, bytes.length).set(bytes);
  const blob = hb.hb_blob_create(at, bytes.length, 2, 0, 0);
  const face = hb.hb_face_create(blob, 0);
  const upem = hb.hb_face_get_upem(face);
  const font = hb.hb_font_create(face);
  hb.hb_font_set_scale(font, upem, upem);
  const buffer = hb.hb_buffer_create();
  const units = hb.malloc(text.length * 2 + 2);
  const view = new Uint16Array(hb.memory.buffer, units, text.length);
  for (let i = 0; i < text.length; i++) view[i] = text.charCodeAt(i);
  hb.hb_buffer_add_utf16(buffer, units, text.length, 0, text.length);
  hb.hb_buffer_guess_segment_properties(buffer);
  hb.hb_shape(font, buffer, 0, 0);
  const n = hb.hb_buffer_get_length(buffer);
  const infos = new Uint32Array(hb.memory.buffer, hb.hb_buffer_get_glyph_infos(buffer, 0), n * 5);
  const pos = new Int32Array(hb.memory.buffer, hb.hb_buffer_get_glyph_positions(buffer, 0), n * 5);
  const glyphs = [];
  for (let i = 0; i < n; i++) glyphs.push({ g: infos[i * 5], cl: infos[i * 5 + 2], ax: pos[i * 5], dx: pos[i * 5 + 2], dy: pos[i * 5 + 3] });
  hb.hb_buffer_destroy(buffer);
  hb.free(units);
  return { upem, glyphs };
}
