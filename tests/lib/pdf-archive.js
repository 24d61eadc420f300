'use strict';
// What a PDF file says of itself as a PDF/A-2b archive file, read by the real readers: poppler
// (pdfinfo -meta for the XMP packet, pdfinfo for the information dictionary, pdffonts) and
// qpdf (--check, the objects as JSON, a stream's bytes). assertArchive(file) checks every rule
// the writer is answerable for and returns what it read, for a caller's own checks.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');

const tool = (cmd, args, encoding = 'utf8') => execFileSync(cmd, args, { encoding, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });

// Every object of the file: { 'obj:3 0 R': { value } | { stream: { dict } }, trailer: { value } }.
function pdfObjects(file) {
  const text = tool('qpdf', ['--json=2', '--json-key=qpdf', file]);
  // qpdf writes real numbers as the file does ("10."), which JSON does not take.
  return JSON.parse(text.replace(/(\d)\.(?=\s*[,\]}\n])/g, '$1.0')).qpdf[1];
}

// Every value under `value`, depth first.
function* walk(value) {
  yield value;
  if (value && typeof value === 'object') for (const v of Object.values(value)) yield* walk(v);
}

function pdfInfo(file) {
  const out = {};
  for (const line of tool('pdfinfo', [file]).split('\n')) {
    const m = /^([^:]+):\s*(.*)$/.exec(line);
    if (m) out[m[1].trim()] = m[2].trim();
  }
  return out;
}

function xmpField(xmp, name) {
  const m = new RegExp(`<${name}>([\\s\\S]*?)</${name}>`).exec(xmp);
  return m ? m[1].replace(/<rdf:Alt><rdf:li xml:lang="x-default">([\s\S]*)<\/rdf:li><\/rdf:Alt>/, '$1')
    .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&') : undefined;
}

// "D:20250301143000+01'00'" -> "2025-03-01T14:30:00+01:00"
const xmpDate = (pdf) => pdf.replace(/^D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)([+-])(\d\d)'(\d\d)'?$/, '$1-$2-$3T$4:$5:$6$7$8:$9');
const text = (v) => String(v).replace(/^[ub]:/, '');

function assertArchive(file) {
  const check = tool('qpdf', ['--check', file]);
  assert.match(check, /No syntax or stream encoding errors/, check);

  const head = fs.readFileSync(file).subarray(0, 32);
  const header = /^%PDF-1\.([0-7])\r?\n%/.exec(head.toString('latin1'));
  assert.ok(header, 'a header of version 1.7 or lower, then a comment');
  const comment = head.subarray(header[0].length, header[0].length + 4);
  assert.ok(comment.length === 4 && [...comment].every((b) => b >= 0x80), 'the comment after the header is binary');

  const objects = pdfObjects(file);
  const get = (ref) => {
    const o = objects['obj:' + ref];
    return o && (o.value !== undefined ? o.value : { ...o.stream.dict, stream: ref });
  };
  const trailer = objects.trailer.value;
  assert.ok(Array.isArray(trailer['/ID']) && trailer['/ID'].length === 2, 'the trailer has an /ID');
  assert.equal(trailer['/Encrypt'], undefined, 'not encrypted');
  const catalog = get(trailer['/Root']);
  const info = get(trailer['/Info']);

  // The XMP packet: uncompressed, PDF/A-2a (tagged) or 2b, and the information dictionary's
  // values again.
  assert.ok(catalog['/Metadata'], 'the catalog has /Metadata');
  const metadata = get(catalog['/Metadata']);
  assert.equal(metadata['/Type'], '/Metadata');
  assert.equal(metadata['/Filter'], undefined, 'the metadata stream is not compressed');
  const xmp = tool('pdfinfo', ['-meta', file]);
  assert.equal(xmpField(xmp, 'pdfaid:part'), '2');
  const conformance = xmpField(xmp, 'pdfaid:conformance');
  assert.match(conformance, /^[AB]$/);
  if (conformance === 'A') {
    assert.ok(catalog['/StructTreeRoot'], 'a PDF/A-2a file is tagged');
    assert.equal(catalog['/MarkInfo'] && catalog['/MarkInfo']['/Marked'], true, 'and marked as such');
  }
  const shown = pdfInfo(file);
  assert.equal(xmpField(xmp, 'dc:title'), shown.Title);
  assert.equal(xmpField(xmp, 'pdf:Producer'), shown.Producer);
  assert.equal(xmpField(xmp, 'xmp:CreatorTool'), shown.Creator);
  assert.equal(xmpField(xmp, 'xmp:CreateDate'), xmpDate(text(info['/CreationDate'])));
  assert.equal(xmpField(xmp, 'xmp:ModifyDate'), xmpDate(text(info['/ModDate'])));
  assert.ok(xmpField(xmp, 'xmp:MetadataDate'), 'xmp:MetadataDate');

  // The output intent: an RGB ICC profile.
  const intents = (catalog['/OutputIntents'] || []).map((ref) => (typeof ref === 'string' ? get(ref) : ref));
  assert.equal(intents.length, 1, 'one output intent');
  const [intent] = intents;
  assert.equal(intent['/S'], '/GTS_PDFA1');
  assert.equal(text(intent['/OutputConditionIdentifier']), 'sRGB IEC61966-2.1');
  const profile = get(intent['/DestOutputProfile']);
  assert.equal(profile['/N'], 3);
  const icc = tool('qpdf', ['--show-object=' + profile.stream.split(' ')[0], '--filtered-stream-data', file], 'buffer');
  assert.equal(icc.subarray(36, 40).toString('latin1'), 'acsp', 'an ICC profile');
  assert.equal(icc.subarray(16, 20).toString('latin1'), 'RGB ', 'of RGB colours');

  // Every font embedded; nothing that PDF/A refuses.
  const fonts = tool('pdffonts', [file]).split('\n').slice(2).filter(Boolean).map((line) => {
    const cols = line.trim().split(/\s+/);
    return { name: cols[0], emb: cols[cols.length - 5] };
  });
  for (const f of fonts) assert.equal(f.emb, 'yes', `${f.name} is embedded`);
  const values = [...walk(objects)];
  for (const bad of ['/DeviceCMYK', '/JavaScript', '/JS', '/Launch', '/Encrypt']) {
    assert.ok(!values.includes(bad) && !values.some((v) => v && typeof v === 'object' && bad in v), `no ${bad}`);
  }
  const links = values.filter((v) => v && typeof v === 'object' && v['/Subtype'] === '/Link');
  for (const link of links) assert.equal(link['/F'], 4, 'a link is printed');
  return { xmp, info: shown, fonts, links, objects, conformance };
}

module.exports = { assertArchive, pdfObjects };
