'use strict';
// An export that fails on a real file: the command line writes nothing for that file, names it
// in French on standard error and in the report's message column, and goes on with the others.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { CORPUS, sandbox } = require('./cli-run');
const { readReport } = require('../lib/report-csv');

// A page of 150 × 150 inches is 22500 × 22500 pixels at 150 dpi: more than a browser's canvas holds.
const TOO_LARGE = 'l’export PNG a échoué sur la page 1 : l’image de 22500 × 22500 pixels n’a pas pu être faite (trop grande)';

test('a page too large for an image: nothing written for it, said in French, the run goes on', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = path.join(box.root, 'Lot');
  fs.mkdirSync(src);
  fs.copyFileSync(path.join(CORPUS, '..', 'oversized', 'Simple-150in.pub'), path.join(src, 'Affiche.pub'));
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(src, 'Simple.pub'));
  const run = await box.run(['--convert=png', '--jobs=1', '--out=Sortie', 'Lot']);
  assert.equal(run.code, 1, run.stdout + run.stderr);
  assert.deepEqual(run.errLines, [`Affiche.pub : ${TOO_LARGE}`]);
  assert.equal(run.lines.at(-1), 'Terminé : 1 fichier converti sur 2.');
  const out = path.join(box.root, 'Sortie', 'Lot');
  assert.deepEqual(fs.readdirSync(out).sort(), ['Simple.png', 'rapport.csv']);
  const rows = readReport(path.join(out, 'rapport.csv'));
  assert.deepEqual(rows.map((r) => [path.basename(r.source), r.statut, r.sorties, r.message]), [
    ['Affiche.pub', 'échec', '', TOO_LARGE],
    ['Simple.pub', 'converti', 'Simple.png', ''],
  ]);
  assert.deepEqual(box.leftInTmp(), []);
});
