'use strict';
// Documents made from a real one with one picture of its picture store ("Escher/EscherDelayStm")
// replaced, the rest of the file untouched. The store is written anew at the end of the
// compound file, its old sectors left unused.
//
// bombDocument: the first metafile picture (EMF or WMF) becomes a decompression bomb, compressed
// bytes that inflate to `inflatedBytes` of zeros (about a thousandth of that once compressed).
// withPicture: the first picture of a kind ('metafile', 'jpeg', 'png') gets the bytes that
// `change` makes of its own (for a metafile, what it inflates to).
//
//   const { bombDocument, withPicture } = require('./bomb-document');
//   fs.writeFileSync('bomb.pub', await bombDocument(fs.readFileSync('Simple.pub'), 1 << 30));
//   fs.writeFileSync('cut.pub', await withPicture(source, 'jpeg', (b) => b.subarray(0, b.length / 2)));
const zlib = require('node:zlib');

const SECTOR = 512;
const END = 0xFFFFFFFE;
const FREE = 0xFFFFFFFF;
const FAT_SECTOR = 0xFFFFFFFD;
// Blips by record type, with the instance that has one uid (the next one has two). Metafiles
// (EMF 0xF01A, WMF 0xF01B): record header (8), uids (16 or 32), the 34-byte metafile header
// (uncompressed size, bounds, size in EMU, compressed size, compression 0 = deflate, filter),
// the compressed bytes. Bitmaps (JPEG 0xF01D, also 0x6E2 for CMYK; PNG 0xF01E): record header,
// uids, one tag byte, the file's bytes.
const KINDS = {
  metafile: new Map([[0xF01A, [0x3D4]], [0xF01B, [0x216]]]),
  jpeg: new Map([[0xF01D, [0x46A, 0x6E2]]]),
  png: new Map([[0xF01E, [0x6E0]]]),
};

const offsetOf = (sector) => (sector + 1) * SECTOR;

function readFat(file) {
  const count = file.readUInt32LE(0x2C);
  if (count > 109) throw new Error('a FAT beyond the header\'s 109 sectors is not handled');
  const fat = [];
  for (let i = 0; i < count; i++) {
    const at = offsetOf(file.readUInt32LE(0x4C + 4 * i));
    for (let j = 0; j < SECTOR / 4; j++) fat.push(file.readUInt32LE(at + 4 * j));
  }
  return fat;
}

function chain(fat, start) {
  const out = [];
  for (let s = start; s !== END; s = fat[s]) {
    if (s >= fat.length || out.length > fat.length) throw new Error('broken sector chain');
    out.push(s);
  }
  return out;
}

function readChain(file, fat, start, size) {
  return Buffer.concat(chain(fat, start).map((s) => file.subarray(offsetOf(s), offsetOf(s) + SECTOR))).subarray(0, size);
}

// Directory entries: { index, name, type, child, left, right, start, size, at (file offset) }.
function readDirectory(file, fat) {
  const entries = [];
  for (const s of chain(fat, file.readUInt32LE(0x30))) {
    for (let i = 0; i < SECTOR / 128; i++) {
      const at = offsetOf(s) + 128 * i;
      const nameBytes = file.readUInt16LE(at + 0x40);
      entries.push({
        index: entries.length, at,
        name: file.subarray(at, at + Math.max(0, nameBytes - 2)).toString('utf16le'),
        type: file[at + 0x42], left: file.readUInt32LE(at + 0x44), right: file.readUInt32LE(at + 0x48),
        child: file.readUInt32LE(at + 0x4C), start: file.readUInt32LE(at + 0x74), size: file.readUInt32LE(at + 0x78),
      });
    }
  }
  return entries;
}

function childrenOf(entries, entry) {
  const out = [];
  const walk = (i) => {
    if (i === FREE || !entries[i]) return;
    walk(entries[i].left);
    out.push(entries[i]);
    walk(entries[i].right);
  };
  walk(entry.child);
  return out;
}

function streamData(file, fat, entries, entry) {
  if (entry.size >= file.readUInt32LE(0x38)) return readChain(file, fat, entry.start, entry.size);
  // A small stream lives in the mini stream (the root's data), in 64-byte pieces.
  const root = entries[0];
  const mini = readChain(file, fat, root.start, root.size);
  const miniFat = [];
  const mf = readChain(file, fat, file.readUInt32LE(0x3C), file.readUInt32LE(0x40) * SECTOR);
  for (let i = 0; i < mf.length; i += 4) miniFat.push(mf.readUInt32LE(i));
  return Buffer.concat(chain(miniFat, entry.start).map((s) => mini.subarray(s * 64, s * 64 + 64))).subarray(0, entry.size);
}

// In the zlib format, as metafiles are stored (readers skip its 2-byte header).
function deflate(bytes) {
  return new Promise((resolve, reject) => zlib.deflate(bytes, { level: 9 }, (err, out) => (err ? reject(err) : resolve(out))));
}

function deflateZeros(bytes) {
  return new Promise((resolve, reject) => {
    const d = zlib.createDeflate({ level: 9, memLevel: 9 });
    const out = [];
    d.on('data', (c) => out.push(c));
    d.on('end', () => resolve(Buffer.concat(out)));
    d.on('error', reject);
    const zero = Buffer.alloc(Math.min(bytes, 1 << 20));
    let left = bytes;
    const more = () => {
      while (left > 0) {
        const piece = zero.subarray(0, Math.min(left, zero.length));
        left -= piece.length;
        if (!d.write(piece)) return d.once('drain', more);
      }
      d.end();
    };
    more();
  });
}

// The store with its first blip of `kind` given the body `body(uids, header, data)` makes
// (header: the metafile header or the tag byte; data: the bytes after it); throws when there
// is none.
async function replaceInStore(store, kind, body) {
  for (let at = 0; at + 8 <= store.length;) {
    const instance = store.readUInt16LE(at) >> 4;
    const type = store.readUInt16LE(at + 2);
    const length = store.readUInt32LE(at + 4);
    const instances = KINDS[kind].get(type);
    if (instances) {
      const uids = instances.includes(instance - 1) ? 32 : 16;
      const headerSize = kind === 'metafile' ? 34 : 1;
      const start = at + 8 + uids;
      const made = await body(store.subarray(at + 8, start), Buffer.from(store.subarray(start, start + headerSize)),
        store.subarray(start + headerSize, at + 8 + length));
      const record = Buffer.alloc(8);
      record.writeUInt16LE(store.readUInt16LE(at), 0);
      record.writeUInt16LE(type, 2);
      record.writeUInt32LE(made.length, 4);
      return Buffer.concat([store.subarray(0, at), record, made, store.subarray(at + 8 + length)]);
    }
    at += 8 + length;
  }
  throw new Error(`no ${kind} picture in the document's picture store`);
}

// A metafile blip's body: its header saying `inflatedBytes` and the compressed bytes.
function metafileBody(uids, header, compressed, inflatedBytes) {
  header.writeUInt32LE(inflatedBytes >>> 0, 0);
  header.writeUInt32LE(compressed.length, 28);
  header[32] = 0;  // deflate
  return Buffer.concat([uids, header, compressed]);
}

async function bombDocument(source, inflatedBytes) {
  const compressed = await deflateZeros(inflatedBytes);
  return rewriteStore(source, (store) => replaceInStore(store, 'metafile', (uids, header) =>
    metafileBody(uids, header, compressed, inflatedBytes)));
}

async function withPicture(source, kind, change) {
  return rewriteStore(source, (store) => replaceInStore(store, kind, async (uids, header, data) => {
    if (kind !== 'metafile') return Buffer.concat([uids, header, Buffer.from(change(data))]);
    const stored = data.subarray(0, header.readUInt32LE(28));
    const inflated = Buffer.from(change(header[32] === 0 ? zlib.inflateSync(stored) : stored));
    return metafileBody(uids, header, await deflate(inflated), inflated.length);
  }));
}

// The document with its picture store replaced by what `rewrite(store)` makes of it.
async function rewriteStore(source, rewrite) {  const file = Buffer.from(source);
  if (file.readUInt16LE(0x1E) !== 9) throw new Error('only 512-byte sectors are handled');
  const fat = readFat(file);
  const entries = readDirectory(file, fat);
  const escher = childrenOf(entries, entries[0]).find((e) => e.name === 'Escher');
  const delay = escher && childrenOf(entries, escher).find((e) => e.name === 'EscherDelayStm');
  if (!delay) throw new Error('no picture store (Escher/EscherDelayStm)');
  const store = await rewrite(streamData(file, fat, entries, delay));

  // New sectors at the end: the store's, then the FAT sectors needed to map everything.
  const fileSectors = Math.ceil((file.length - SECTOR) / SECTOR);
  const dataSectors = Math.ceil(store.length / SECTOR);
  let fatCount = file.readUInt32LE(0x2C);
  let extra = 0;
  while ((fatCount + extra) * (SECTOR / 4) < fileSectors + dataSectors + extra) extra++;
  if (fatCount + extra > 109) throw new Error('document too large for this script');
  const newFat = fat.concat(Array((fatCount + extra) * (SECTOR / 4) - fat.length).fill(FREE));
  for (let i = 0; i < dataSectors; i++) newFat[fileSectors + i] = i + 1 < dataSectors ? fileSectors + i + 1 : END;
  const fatSectors = [];
  for (let i = 0; i < fatCount; i++) fatSectors.push(file.readUInt32LE(0x4C + 4 * i));
  for (let i = 0; i < extra; i++) {
    fatSectors.push(fileSectors + dataSectors + i);
    newFat[fileSectors + dataSectors + i] = FAT_SECTOR;
  }

  const out = Buffer.alloc(offsetOf(fileSectors + dataSectors + extra));
  file.copy(out, 0, 0, Math.min(file.length, out.length));
  store.copy(out, offsetOf(fileSectors));
  out.writeUInt32LE(fatSectors.length, 0x2C);
  fatSectors.forEach((s, i) => out.writeUInt32LE(s, 0x4C + 4 * i));
  fatSectors.forEach((s, i) => {
    for (let j = 0; j < SECTOR / 4; j++) out.writeUInt32LE(newFat[i * (SECTOR / 4) + j], offsetOf(s) + 4 * j);
  });
  out.writeUInt32LE(fileSectors, delay.at + 0x74);
  out.writeUInt32LE(store.length, delay.at + 0x78);
  return out;
}

module.exports = { bombDocument, withPicture };

if (require.main === module) {
  const fs = require('node:fs');
  const [from, to, megabytes = '1024'] = process.argv.slice(2);
  bombDocument(fs.readFileSync(from), Number(megabytes) << 20).then((b) => fs.writeFileSync(to, b));
}
