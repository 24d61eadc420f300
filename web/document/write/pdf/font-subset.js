// Cuts a TrueType face down to the characters a document uses, with HarfBuzz's
// subsetter (compiled to WebAssembly, vendor/harfbuzz-subset.wasm). The PDF writer embeds such
// subsets: without hinting programs and unused glyphs a face weighs a few kilobytes instead of
// about sixty, and the PDF library parses it in a fraction of the time.
import { servedUrl } from '../../shared/served.js';

const NO_HINTING = 0x1;
let hbPromise = null;

function harfbuzz() {
  if (!hbPromise) {
    hbPromise = fetch(servedUrl('vendor/harfbuzz-subset.wasm'))
      .then((res) => {
        if (!res.ok) throw new Error('harfbuzz-subset.wasm: HTTP ' + res.status);
        return res.arrayBuffer();
      })
      .then((bytes) => WebAssembly.instantiate(bytes))
      .then((result) => result.instance.exports);
    // A failed load is tried again by the next document rather than kept.
    hbPromise.catch(() => { hbPromise = null; });
  }
  return hbPromise;
}

// The subset of `bytes` (Uint8Array of a whole face) holding the code points of `text`;
// resolves to null when the subsetter cannot make one, so that the caller keeps the face.
async function subset(bytes, text) {
  const hb = await harfbuzz();
  const at = hb.malloc(bytes.length);
  if (!at) return null;
  new Uint8Array(hb.memory.buffer, at, bytes.length).set(bytes);
  const blob = hb.hb_blob_create(at, bytes.length, 2 /* HB_MEMORY_MODE_WRITABLE */, 0, 0);
  const face = hb.hb_face_create(blob, 0);
  hb.hb_blob_destroy(blob);
  const input = hb.hb_subset_input_create_or_fail();
  let out = null;
  if (input) {
    const unicodes = hb.hb_subset_input_unicode_set(input);
    for (const ch of new Set(text)) hb.hb_set_add(unicodes, ch.codePointAt(0));
    hb.hb_subset_input_set_flags(input, NO_HINTING);
    const cut = hb.hb_subset_or_fail(face, input);
    hb.hb_subset_input_destroy(input);
    if (cut) {
      const result = hb.hb_face_reference_blob(cut);
      const offset = hb.hb_blob_get_data(result, 0);
      const length = hb.hb_blob_get_length(result);
      if (length > 0) out = new Uint8Array(hb.memory.buffer, offset, length).slice();
      hb.hb_blob_destroy(result);
      hb.hb_face_destroy(cut);
    }
  }
  hb.hb_face_destroy(face);
  hb.free(at);
  return out;
}

// Six capitals naming a subset, as PDF readers expect before the font's name ("ABCDEF+").
// Taken from the characters, so that the same document always gives the same file.
function tag(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619) >>> 0;
  let out = '';
  for (let i = 0; i < 6; i++) {
    out += String.fromCharCode(65 + (h % 26));
    h = Math.floor(h / 26) ^ (i * 7919);
  }
  return out;
}

export { subset, tag };
