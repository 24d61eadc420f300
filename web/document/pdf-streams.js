'use strict';
// PubPdfStreams: compresses the streams of a PDF written without compression, with the
// browser's own zlib. The PDF library's deflate, written in JavaScript, took a third of the
// time of a PDF export. The file is read through its cross-reference table (the library writes
// one classic table, each object whole and in order) and written again with new offsets;
// streams that already carry a filter (pictures) and the XMP metadata (kept readable, as
// archive readers require) are copied as they are.

globalThis.PubPdfStreams = (function () {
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

  function concat(chunks) {
    var size = chunks.reduce(function (n, c) { return n + c.length; }, 0);
    var out = new Uint8Array(size), at = 0;
    chunks.forEach(function (c) { out.set(c, at); at += c.length; });
    return out;
  }

  // Without a Blob on the way: each one is registered with the browser process, a round trip
  // that cost more than the compression itself.
  async function deflate(data) {
    var zip = new CompressionStream('deflate');
    var writer = zip.writable.getWriter();
    writer.write(data);
    writer.close();
    var reader = zip.readable.getReader(), chunks = [];
    for (var r = await reader.read(); !r.done; r = await reader.read()) chunks.push(r.value);
    return concat(chunks);
  }

  // One object: its bytes again, with its stream compressed when that makes it smaller.
  function rewrite(bytes, from, to) {
    var whole = bytes.subarray(from, to);
    var keyword = indexOf(whole, 'stream', 0);
    if (keyword < 0) return Promise.resolve(whole);
    var head = ascii(whole, 0, keyword);
    var length = /\/Length (\d+)(?![\d ]* R)/.exec(head);
    if (!length || /\/Filter|\/Type\s*\/Metadata|\/DecodeParms/.test(head)) return Promise.resolve(whole);
    var dataStart = keyword + 6 + (whole[keyword + 6] === 13 ? 2 : 1);
    var n = Number(length[1]);
    var dataEnd = dataStart + n;
    if (dataEnd > whole.length || indexOf(whole, 'endstream', dataEnd) < 0) return Promise.resolve(whole);
    return deflate(whole.subarray(dataStart, dataEnd)).then(function (packed) {
      if (packed.length >= n) return whole;
      var newHead = encoder.encode(head.replace(length[0], '/Length ' + packed.length + '\n/Filter /FlateDecode') +
        ascii(whole, keyword, dataStart));
      return concat([newHead, packed, whole.subarray(dataEnd)]);
    });
  }

  function pad10(n) {
    return String(n).padStart(10, '0');
  }

  // Resolves to the new file's bytes, or to the same bytes when the file is not laid out as
  // expected (it stays valid, only larger).
  async function compress(bytes) {
    var table = readTable(bytes);
    if (!table || !table.objects.length) return bytes;
    var objects = table.objects;
    var parts = await Promise.all(objects.map(function (o, i) {
      var end = i + 1 < objects.length ? objects[i + 1].offset : table.xref;
      return rewrite(bytes, o.offset, end);
    }));
    var header = bytes.subarray(0, objects[0].offset);
    var offsets = new Map();
    var at = header.length;
    objects.forEach(function (o, i) { offsets.set(o.num, at); at += parts[i].length; });
    var size = table.size;
    var xref = ['xref', '0 ' + size, '0000000000 65535 f '];
    for (var num = 1; num < size; num++) {
      xref.push(offsets.has(num) ? pad10(offsets.get(num)) + ' 00000 n ' : '0000000000 00000 f ');
    }
    var trailerEnd = lastIndexOf(bytes, 'startxref');
    var trailer = ascii(bytes, table.trailer, trailerEnd);
    var end = encoder.encode(xref.join('\n') + '\n' + trailer + 'startxref\n' + at + '\n%%EOF');
    return concat([header].concat(parts, [end]));
  }

  return { compress: compress };
})();
