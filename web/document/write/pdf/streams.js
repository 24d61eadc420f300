// Finishes a PDF the PDF library wrote without compression: its streams are
// compressed with the browser's own zlib (the library's deflate, written in JavaScript, took a
// third of the time of an export) and a picture fill used several times is written once. The
// file is read through its cross-reference table (the library writes one classic table, each
// object whole and in order) and written again with new offsets.

import { concatBytes, deflate, hashBytes } from '../../shared/bytes.js';

var latin1 = new TextDecoder('latin1');
var encoder = new TextEncoder();

function ascii(bytes, from, to) {
  return latin1.decode(bytes.subarray(from, to));
}

function indexOf(bytes, text, from) {
  var first = text.charCodeAt(0), n = text.length;
  outer: for (var i = from; i <= bytes.length - n; i++) {
    if (bytes[i] !== first) continue;
    for (var j = 1; j < n; j++) if (bytes[i + j] !== text.charCodeAt(j)) continue outer;
    return i;
  }
  return -1;
}

function lastIndexOf(bytes, text) {
  var tail = Math.max(0, bytes.length - 1024);
  var at = ascii(bytes, tail, bytes.length).lastIndexOf(text);
  return at < 0 ? -1 : tail + at;
}

// The in-use objects of the table: [{ num, offset }] in file order, and the table's offset.
function readTable(bytes) {
  var start = lastIndexOf(bytes, 'startxref');
  if (start < 0) return null;
  var at = parseInt(ascii(bytes, start + 9, Math.min(bytes.length, start + 40)).trim(), 10);
  if (!(at > 0) || ascii(bytes, at, at + 4) !== 'xref') return null;
  var trailer = indexOf(bytes, 'trailer', at);
  if (trailer < 0) return null;
  var lines = ascii(bytes, at + 4, trailer).split(/\r?\n|\r/).map(function (l) { return l.trim(); }).filter(Boolean);
  var objects = [], num = 0;
  for (var i = 0; i < lines.length; i++) {
    var parts = lines[i].split(/\s+/);
    if (parts.length === 2) { num = Number(parts[0]); continue; }
    if (parts.length !== 3) return null;
    if (parts[2] === 'n') objects.push({ num: num, offset: Number(parts[0]) });
    num++;
  }
  objects.sort(function (a, b) { return a.offset - b.offset; });
  return { objects: objects, size: num, xref: at, trailer: trailer };
}

var concat = concatBytes;

// An object's parts: { num, whole } and, for a stream object whose length is written in its
// dictionary, head (the text before "stream"), sep (the end of line after it), data, tail.
function readObject(bytes, num, from, to) {
  var whole = bytes.subarray(from, to);
  var obj = { num: num, whole: whole };
  var keyword = indexOf(whole, 'stream', 0);
  if (keyword < 0) return obj;
  var head = ascii(whole, 0, keyword);
  var length = /\/Length (\d+)(?![\d ]* R)/.exec(head);
  if (!length) return obj;
  var dataStart = keyword + 6 + (whole[keyword + 6] === 13 ? 2 : 1);
  var dataEnd = dataStart + Number(length[1]);
  if (dataEnd > whole.length || indexOf(whole, 'endstream', dataEnd) < 0) return obj;
  obj.head = head;
  obj.sep = ascii(whole, keyword, dataStart);
  obj.data = whole.subarray(dataStart, dataEnd);
  obj.tail = whole.subarray(dataEnd);
  return obj;
}

function withLength(head, n, filter) {
  return head.replace(/\/Length \d+/, '/Length ' + n + (filter ? '\n/Filter /FlateDecode' : ''));
}

// Pictures recur from one document to the next (a logo, the clip art of every newsletter in
// a folder): a picture's stream is compressed once and kept for the next documents of the
// run, up to KEPT_BYTES, the original with it for the comparison that makes a hit certain.
var kept = new Map();   // hashBytes key -> { data, packed }, oldest first
var keptBytes = 0;
var KEPT_BYTES = 16 << 20;
var KEPT_LEAST = 4096;
var PICTURE_HEAD = /\/Subtype \/(?:Form|Image)\b|\/PatternType 1\b/;

async function deflatePicture(data) {
  var key = hashBytes(data), hit = kept.get(key);
  if (hit && sameBytes(hit.data, data)) {
    kept.delete(key);
    kept.set(key, hit);
    return hit.packed;
  }
  var packed = await deflate(data);
  if (!kept.has(key) && 2 * data.length <= KEPT_BYTES) {
    kept.set(key, { data: data.slice(), packed: packed });
    keptBytes += data.length + packed.length;
    for (var oldest of kept) {
      if (keptBytes <= KEPT_BYTES) break;
      kept.delete(oldest[0]);
      keptBytes -= oldest[1].data.length + oldest[1].packed.length;
    }
  }
  return packed;
}

// The object's bytes again, its stream compressed when that makes it smaller; filtered
// streams (pictures) and the XMP metadata (kept readable, as archive readers require) stay.
async function write(obj) {
  if (!obj.data) return obj.whole;
  var head = obj.head, data = obj.data;
  if (!/\/Filter|\/Type\s*\/Metadata|\/DecodeParms/.test(head)) {
    var picture = data.length >= KEPT_LEAST && PICTURE_HEAD.test(head);
    var packed = await (picture ? deflatePicture(data) : deflate(data));
    if (packed.length < data.length) {
      head = withLength(head, packed.length, true);
      data = packed;
    }
  } else if (!obj.changed) {
    return obj.whole;
  }
  return concat([encoder.encode(head + obj.sep), data, obj.tail]);
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The PDF library writes a picture fill as a tiling pattern, and again whole for every use
// (each with its own matrix), besides the first one that no drawing uses. Patterns with the
// same drawing keep their own cell and matrix and draw one shared form instead.
function sharePatterns(objects, nextNum) {
  var groups = new Map();
  objects.forEach(function (obj) {
    if (!obj.data || !/\/PatternType 1\b/.test(obj.head) || /\/Filter/.test(obj.head)) return;
    if (!/\/Resources \d+ 0 R/.test(obj.head) || !/\/BBox \[[^\]]*\]/.test(obj.head)) return;
    var key = hashBytes(obj.data);
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(obj);
  });
  var added = [];
  groups.forEach(function (group) {
    group = group.filter(function (obj) { return sameBytes(obj.data, group[0].data); });
    if (group.length < 2 || group[0].data.length < 256) return;
    var formNum = nextNum++, resNum = nextNum++, name = '/OmPattern' + formNum;
    var box = [Infinity, Infinity, -Infinity, -Infinity];
    group.forEach(function (obj) {
      var b = /\/BBox \[([^\]]*)\]/.exec(obj.head)[1].trim().split(/\s+/).map(Number);
      box = [Math.min(box[0], b[0], b[2]), Math.min(box[1], b[1], b[3]), Math.max(box[2], b[0], b[2]), Math.max(box[3], b[1], b[3])];
    });
    // The resources of the last one: each lists the patterns written before it.
    var resources = /\/Resources (\d+) 0 R/.exec(group[group.length - 1].head)[1];
    var data = group[0].data;
    added.push({
      num: formNum, sep: 'stream\n', data: data, tail: encoder.encode('\nendstream\nendobj\n'),
      head: formNum + ' 0 obj\n<<\n/Type /XObject\n/Subtype /Form\n/BBox [' + box.join(' ') + ']\n/Resources ' +
        resources + ' 0 R\n/Length ' + data.length + '\n>>\n',
    });
    added.push({ num: resNum, whole: encoder.encode(resNum + ' 0 obj\n<<\n/XObject <<\n' + name + ' ' + formNum + ' 0 R\n>>\n>>\nendobj\n') });
    var use = encoder.encode(name + ' Do');
    group.forEach(function (obj) {
      obj.head = withLength(obj.head.replace(/\/Resources \d+ 0 R/, '/Resources ' + resNum + ' 0 R'), use.length, false);
      obj.data = use;
      obj.changed = true;
    });
  });
  return added;
}

function pad10(n) {
  return String(n).padStart(10, '0');
}

// Resolves to the new file's bytes, or to the same bytes when the file is not laid out as
// expected (it stays valid, only larger).
async function compress(bytes) {
  var table = readTable(bytes);
  if (!table || !table.objects.length) return bytes;
  var objects = table.objects.map(function (o, i, all) {
    return readObject(bytes, o.num, o.offset, i + 1 < all.length ? all[i + 1].offset : table.xref);
  });
  var trailerEnd = lastIndexOf(bytes, 'startxref');
  var trailer = ascii(bytes, table.trailer, trailerEnd);
  var size = table.size;
  var sizeRe = /\/Size \d+/;
  if (sizeRe.test(trailer)) {
    objects = objects.concat(sharePatterns(objects, size));
    size = Math.max(size, objects[objects.length - 1].num + 1);
    trailer = trailer.replace(sizeRe, '/Size ' + size);
  }
  var parts = await Promise.all(objects.map(write));
  var header = bytes.subarray(0, table.objects[0].offset);
  var offsets = new Map();
  var at = header.length;
  objects.forEach(function (o, i) { offsets.set(o.num, at); at += parts[i].length; });
  var xref = ['xref', '0 ' + size, '0000000000 65535 f '];
  for (var num = 1; num < size; num++) {
    xref.push(offsets.has(num) ? pad10(offsets.get(num)) + ' 00000 n ' : '0000000000 00000 f ');
  }
  var end = encoder.encode(xref.join('\n') + '\n' + trailer + 'startxref\n' + at + '\n%%EOF');
  return concat([header].concat(parts, [end]));
}

export { compress };
