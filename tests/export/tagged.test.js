'use strict';
// Tagged PDF through the whole library: the structure tree follows the library's reading
// order and tables (poppler's pdfinfo -struct-text reads it back).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openHarness, pub2json, CORPUS } = require('../lib/page-harness.js');
const { tempDir, tool, qpdfCheck } = require('./export-page.js');

let h, dir;
test.before(async () => { h = await openHarness(); dir = tempDir('tagged'); });
test.after(async () => { await h?.close(); });

async function exportPdf(name, stream) {
  const page = await h.open(stream);
  const out = await page.evaluate(async () => {
    const [file] = await window.harness.doc.export('pdf', { base: 'x' });
    const bytes = new Uint8Array(await file.blob.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { pdf: btoa(s), text: (await window.harness.doc.text()).join('\n') };
  });
  await page.close();
  const file = path.join(dir, name + '.pdf');
  fs.writeFileSync(file, Buffer.from(out.pdf, 'base64'));
  assert.ok(qpdfCheck(file).ok);
  return { file, text: out.text };
}

test('a table is Table, TR and TD, its cells row by row, as the text export reads them', async () => {
  const { file, text } = await exportPdf('tables', pub2json(path.join(CORPUS, 'libmspub-test/10.0/tables.pub')));
  const tree = tool('pdfinfo', ['-struct-text', file]);
  assert.match(tree, /Table[\s\S]*TR[\s\S]*TD[\s\S]*TD/, tree);
  // The cells' words in the structure tree come in the text export's order.
  const tagged = [...tree.matchAll(/"([^"]*)"/g)].map((m) => m[1]).join(' ').split(/\s+/).filter(Boolean);
  const words = text.split(/\s+/).filter(Boolean);
  assert.deepEqual(tagged.filter((w) => words.includes(w)), words.filter((w) => tagged.includes(w)));
  assert.ok(words.length > 0 && words.every((w) => tagged.includes(w)), 'every word tagged');
});
