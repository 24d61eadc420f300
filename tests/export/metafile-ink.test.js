'use strict';
// Every metafile picture of the test documents is drawn in Ombrel's PDF and PNG: at least half
// of LibreOffice's ink in its box (tests/export/metafile-ink.js, which prints the figures).
const test = require('node:test');
const assert = require('node:assert/strict');
const { measure, report } = require('./metafile-ink.js');

test('every metafile picture of the test documents is drawn in the PDF and the PNG', (t) => {
  const rows = measure();
  for (const line of report(rows).split('\n')) t.diagnostic(line);
  // REG-TST2 (13 WMF), the newsletter (9), essaiv3 (1), flowlo (3 EMF) and ternip (1 EMF+).
  assert.ok(rows.length >= 27, `${rows.length} pictures found`);
  assert.deepEqual(rows.filter((r) => !r.holds).map((r) => `${r.file} page ${r.page}`), []);
});
