'use strict';
// The recipe the README gives for GNU parallel (Debian's `parallel`): three shards as separate
// processes, each with its own data folder, into one --out, their reports joined; the union is
// what one run gives.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { BINARY, CORPUS, sandbox, pdfPages } = require('./cli-run');
const { readReport } = require('../lib/report-csv');

const UNCONVERTIBLE = ['EMPTY1.PUB', 'metadata.pub'];
const quoted = (s) => "'" + s.replace(/'/g, "'\\''") + "'";

function files(dir) {
  return fs.readdirSync(dir, { recursive: true }).filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
}

// source, status, pages, outputs of each row, sorted.
function rows(file) {
  return readReport(file).map((r) => [r.source, r.statut, r.pages, r.sorties].join('|')).sort();
}

test('GNU parallel runs three shards into one --out: the union equals one run', { timeout: 600000 }, async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = path.join(box.root, 'Archives');
  fs.cpSync(CORPUS, src, { recursive: true, filter: (f) => !UNCONVERTIBLE.includes(path.basename(f)) });
  const pubs = files(src).filter((f) => /\.pub$/i.test(f));

  const one = await box.run(['--convert=pdf', '--out=Un', 'Archives']);
  assert.equal(one.code, 0, one.stderr);

  const command = `OMBREL_DATA=${quoted(box.root)}/data-{} ${quoted(BINARY)} --convert=pdf --out=Partagé --shard={}/3 Archives`;
  const log = execFileSync('parallel', ['--will-cite', '--jobs', '3', '--halt', 'never', '--tag', command, ':::', '1', '2', '3'], {
    cwd: box.root, encoding: 'utf8', env: { ...process.env, TMPDIR: box.tmp },
  });
  const ends = log.split('\n').filter((l) => /^\d\tTerminé : /.test(l));
  assert.equal(ends.length, 3, log);
  assert.equal(ends.map((l) => Number(/ sur (\d+)\.$/.exec(l)[1])).reduce((a, b) => a + b), pubs.length, log);

  const merged = execFileSync(BINARY, ['--merge-reports', 'Partagé'], { cwd: box.root, encoding: 'utf8' });
  const union = path.join(box.root, 'Partagé', 'Archives');
  const single = path.join(box.root, 'Un', 'Archives');
  assert.equal(merged, `${union}/rapport.csv : 3 rapports réunis, ${pubs.length} fichiers.\n`);
  const pdfs = files(single).filter((f) => f.endsWith('.pdf'));
  assert.equal(pdfs.length, pubs.length);
  assert.deepEqual(files(union).filter((f) => !/rapport/.test(f)), files(single).filter((f) => !/rapport/.test(f)));
  for (const rel of pdfs) {
    assert.equal(pdfPages(path.join(union, rel)), pdfPages(path.join(single, rel)), rel);
    const text = (dir) => execFileSync('pdftotext', [path.join(dir, rel), '-'], { encoding: 'utf8' });
    assert.equal(text(union), text(single), rel);
  }
  const report = rows(path.join(union, 'rapport.csv'));
  assert.deepEqual(report, rows(path.join(single, 'rapport.csv')));
  assert.equal(new Set(report.map((r) => r.split('|')[0])).size, pubs.length, 'every file once');
  assert.deepEqual(box.leftInTmp(), []);
});
