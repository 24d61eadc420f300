'use strict';
// `ombrel --convert=pdf --pdfa`: the real program writes PDF/A-2b files, read back by poppler
// and qpdf, that say the same as the plain PDFs of the same documents.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { CORPUS, sandbox, pdfPages, convertedFiles } = require('./cli-run');
const { assertArchive } = require('../lib/pdf-archive');

// Text frames in Arial; pictures, WMF clip art and WordArt over four pages; several scripts.
const DOCS = ['poi/Simple.pub', 'libmspub-test/14.0/REG-TST2-pub2010.pub', 'libmspub-test/9.0/langs.pub'];
const pdftotext = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });

test('--pdfa: archive files with the plain files’ pages and text, with both kinds and --skip-existing too', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = path.join(box.root, 'Lot');
  fs.mkdirSync(src);
  for (const doc of DOCS) fs.copyFileSync(path.join(CORPUS, doc), path.join(src, path.basename(doc)));
  const names = DOCS.map((doc) => path.basename(doc, '.pub'));

  const archive = await box.run(['--convert=pdf', '--pdfa', '--out=A', 'Lot']);
  assert.equal(archive.code, 0, archive.stdout + archive.stderr);
  const plain = await box.run(['--convert=pdf', '--out=P', 'Lot']);
  assert.equal(plain.code, 0, plain.stdout + plain.stderr);
  for (const name of names) {
    const file = path.join(box.root, 'A', 'Lot', name + '.pdf');
    const other = path.join(box.root, 'P', 'Lot', name + '.pdf');
    const got = assertArchive(file);
    assert.equal(got.info.Title, name);
    assert.equal(pdfPages(file), pdfPages(other), name);
    assert.equal(pdftotext(file), pdftotext(other), name);
    assert.ok(!/<pdfaid:part>/.test(execFileSync('pdfinfo', ['-meta', other], { encoding: 'utf8' })), 'the plain PDF claims nothing');
  }

  // With both kinds the PowerPoint files are missing: the documents are converted again.
  const both = await box.run(['--convert=both', '--pdfa', '--skip-existing', '--out=A', 'Lot']);
  assert.equal(both.code, 0, both.stdout + both.stderr);
  assert.equal(both.lines.at(-1), `Terminé : ${convertedFiles(names.length)} sur ${names.length}.`);
  for (const name of names) {
    assertArchive(path.join(box.root, 'A', 'Lot', name + '.pdf'));
    assert.equal(fs.readFileSync(path.join(box.root, 'A', 'Lot', name + '.pptx')).subarray(0, 2).toString(), 'PK');
  }
  const again = await box.run(['--convert=both', '--pdfa', '--skip-existing', '--out=A', 'Lot']);
  assert.equal(again.code, 0, again.stdout + again.stderr);
  assert.equal(again.lines.at(-1), `Terminé : 0 fichier converti, ${names.length} déjà à jour sur ${names.length}.`);
  assert.deepEqual(box.leftInTmp(), []);
});
