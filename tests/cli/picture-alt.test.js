'use strict';
// A picture's description from the file reaches every reader of the outputs: the tagged PDF's
// figure (/Alt), the Word picture (wp:docPr descr) and the PowerPoint picture (p:cNvPr descr),
// the last two valid against the Office schemas. Through the real command line.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { CORPUS, sandbox } = require('./cli-run');
const { unpack, schemaFaults } = require('../lib/office-package');

const POSTER = path.join(CORPUS, '..', 'described', 'valentinoli-ada-2019-project-adagio--poster.pub');
const SAID = ['Related image', 'Image result for cargo boat cartoon cut out', 'Related image', 'Image result for plane cartoon'];
const sorted = (list) => [...list].sort();

test('the poster\'s picture descriptions in its PDF, Word and PowerPoint files', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  fs.copyFileSync(POSTER, path.join(box.root, 'Affiche.pub'));
  for (const kind of ['pdf', 'docx', 'pptx']) {
    const run = await box.run([`--convert=${kind}`, '--out=Sortie', 'Affiche.pub']);
    assert.equal(run.code, 0, run.stdout + run.stderr);
  }
  const out = (ext) => path.join(box.root, 'Sortie', 'Affiche.' + ext);
  const qdf = execFileSync('qpdf', ['--qdf', '--object-streams=disable', out('pdf'), '-'], { encoding: 'latin1', maxBuffer: 1 << 28 });
  const figures = qdf.split(/\n(?=\d+ 0 obj\n)/).filter((o) => /\/S \/Figure/.test(o));
  assert.deepEqual(sorted(figures.map((o) => (/\/Alt \(([^)]*)\)/.exec(o) || [])[1]).filter((a) => a !== 'Image')), sorted(SAID));
  for (const [ext, part, re] of [
    ['docx', 'word/document.xml', /<wp:docPr [^>]*descr="([^"]*)"/g],
    ['pptx', 'ppt/slides/slide1.xml', /<p:cNvPr [^>]*descr="([^"]*)"/g],
  ]) {
    const buf = fs.readFileSync(out(ext));
    assert.deepEqual(await schemaFaults(buf), [], ext);
    const xml = (await unpack(buf)).text(part);
    assert.deepEqual(sorted([...xml.matchAll(re)].map((m) => m[1])), sorted(SAID), ext);
  }
});
