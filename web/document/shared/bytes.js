// Byte arrays as the renderer and the writers pass them on: base64, one-character-per-byte
// strings, joined, hashed, compressed.

/** @type {any} Uint8Array with the engine's own base64 (fromBase64, toBase64) where it has them */
const BYTES = Uint8Array;
// Node's, where a module also runs under node (the unit tests).
const NodeBuffer = /** @type {any} */ (globalThis).Buffer;

const CHUNK = 0x8000;

// Bytes as a string of one character per byte, as btoa takes them.
function bytesToBinary(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
  }
  return binary;
}

// The engine's own base64 where it has one: a poster's pictures went through atob and a
// loop over every byte, five times slower.
function bytesToBase64(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
  if (typeof btoa !== 'function') return NodeBuffer.from(bytes).toString('base64');
  return btoa(bytesToBinary(bytes));
}

function base64ToBytes(b64) {
  if (typeof BYTES.fromBase64 === 'function') return BYTES.fromBase64(String(b64));
  if (typeof atob !== 'function') return new Uint8Array(NodeBuffer.from(b64, 'base64'));
  const bin = atob(String(b64).replace(/\s+/g, ''));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

const utf8ToBase64 = (text) => bytesToBase64(new TextEncoder().encode(text));

function concatBytes(chunks) {
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// A key for equal contents (FNV-1a and the length).
function hashBytes(bytes) {
  let h = 2166136261;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 16777619);
  return (h >>> 0) + ':' + bytes.length;
}

// zlib data (PDF's FlateDecode) made by the browser. Read without a Blob on the way: each one
// is registered with the browser process, a round trip that cost more than the compression.
async function deflate(bytes) {
  const zip = new CompressionStream('deflate');
  const writer = zip.writable.getWriter();
  writer.write(bytes);
  writer.close();
  const reader = zip.readable.getReader();
  const chunks = [];
  for (let r = await reader.read(); !r.done; r = await reader.read()) chunks.push(r.value);
  return concatBytes(chunks);
}

export {
  base64ToBytes, bytesToBase64, utf8ToBase64, concatBytes, hashBytes, deflate,
};
