// HarfBuzz's shaper (compiled to WebAssembly, vendor/harfbuzz.wasm) for the PDF
// writer, which writes the glyphs the browser would draw: the joined forms of Arabic, the
// marks of Hebrew, Thai and Devanagari in their places, right-to-left words in visual order.
// The PDF library itself only maps characters to glyphs one by one.
//   coverage(bytes)                         Set of the code points a face draws
//   await shape(bytes, text, lang) { upem, rtl, glyphs: [{ g, cl, ax, dx, dy }] }
//     glyphs left to right, in font units: glyph id, the UTF-16 index of the text it draws
//     (its cluster), advance, offsets
// A face's bytes are parsed once per page life (keyed by the array itself).
import { servedUrl } from '../../shared/served.js';
import { Sfnt } from './sfnt.js';

let hbPromise = null;

function harfbuzz() {
  if (!hbPromise) {
    let memory = null;
    // The module is built for a standalone runtime: these are all it asks of one.
    const env = {
      emscripten_resize_heap(size) {
        const more = Math.ceil((size - memory.buffer.byteLength) / 65536);
        try {
          memory.grow(more);
          return 1;
        } catch {
          return 0;
        }
      },
      _abort_js() { throw new Error('harfbuzz aborted'); },
      _emscripten_runtime_keepalive_clear() {},
      _setitimer_js() { return 0; },
    };
    const wasi = { proc_exit(code) { throw new Error('harfbuzz exit ' + code); } };
    hbPromise = fetch(servedUrl('vendor/harfbuzz.wasm'))
      .then((res) => {
        if (!res.ok) throw new Error('harfbuzz.wasm: HTTP ' + res.status);
        return res.arrayBuffer();
      })
      .then((bytes) => WebAssembly.instantiate(bytes, { env, wasi_snapshot_preview1: wasi }))
      .then((result) => {
        const hb = /** @type {any} */ (result.instance.exports);
        memory = hb.memory;
        if (hb.__wasm_call_ctors) hb.__wasm_call_ctors();
        return hb;
      });
    hbPromise.catch(() => { hbPromise = null; });
  }
  return hbPromise;
}

const fonts = new WeakMap(); // face bytes -> { font, upem }

function fontOf(hb, bytes) {
  const known = fonts.get(bytes);
  if (known) return known;
  const at = hb.malloc(bytes.length);
  new Uint8Array(hb.memory.buffer, at, bytes.length).set(bytes);
  // The copy stays for the life of the font, which is the life of the page.
  const blob = hb.hb_blob_create(at, bytes.length, 2 /* HB_MEMORY_MODE_WRITABLE */, 0, 0);
  const face = hb.hb_face_create(blob, 0);
  hb.hb_blob_destroy(blob);
  const upem = hb.hb_face_get_upem(face);
  const font = hb.hb_font_create(face);
  hb.hb_font_set_scale(font, upem, upem);
  const entry = { face, font, upem };
  fonts.set(bytes, entry);
  return entry;
}

// The characters a face draws, from its character map as the writer reads it (so the two never
// disagree), without the shaper: a document whose faces draw all its text never loads it.
function coverage(bytes) {
  return new Set(new Sfnt(bytes).cmap().keys());
}

function cString(hb, text) {
  const bytes = new TextEncoder().encode(text + '\0');
  const at = hb.malloc(bytes.length);
  new Uint8Array(hb.memory.buffer, at, bytes.length).set(bytes);
  return at;
}

async function shape(bytes, text, lang) {
  const hb = await harfbuzz();
  const { font, upem } = fontOf(hb, bytes);
  const buffer = hb.hb_buffer_create();
  const units = text.length;
  const at = hb.malloc(units * 2 + 2);
  const view = new Uint16Array(hb.memory.buffer, at, units);
  for (let i = 0; i < units; i++) view[i] = text.charCodeAt(i);
  hb.hb_buffer_add_utf16(buffer, at, units, 0, units);
  hb.free(at);
  if (lang) {
    const tag = cString(hb, lang);
    hb.hb_buffer_set_language(buffer, hb.hb_language_from_string(tag, -1));
    hb.free(tag);
  }
  hb.hb_buffer_guess_segment_properties(buffer);
  hb.hb_shape(font, buffer, 0, 0);
  const count = hb.hb_buffer_get_length(buffer);
  const infos = new Uint32Array(hb.memory.buffer, hb.hb_buffer_get_glyph_infos(buffer, 0), count * 5);
  const positions = new Int32Array(hb.memory.buffer, hb.hb_buffer_get_glyph_positions(buffer, 0), count * 5);
  const glyphs = [];
  for (let i = 0; i < count; i++) {
    glyphs.push({ g: infos[i * 5], cl: infos[i * 5 + 2], ax: positions[i * 5], dx: positions[i * 5 + 2], dy: positions[i * 5 + 3] });
  }
  // HB_DIRECTION_RTL is 5.
  const rtl = hb.hb_buffer_get_direction ? hb.hb_buffer_get_direction(buffer) === 5 : glyphs.length > 1 && glyphs[0].cl > glyphs[glyphs.length - 1].cl;
  hb.hb_buffer_destroy(buffer);
  return { upem, rtl, glyphs };
}

export { coverage, shape };
