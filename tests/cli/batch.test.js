'use strict';
// Runs an IT department can leave alone: pages converting at once give the files of one at a
// time, the report in the output folder, --skip-existing and a run resumed after a kill.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { CORPUS, sandbox, pdfPages, convertedFiles } = require('./cli-run');
const { readReport, SECONDS } = require('../lib/report-csv');

const NOT_PUB_TEXT = 'Ce fichier n’est pas un document Publisher (.pub).';

function report(dir) {
  return readReport(path.join(dir, 'rapport.csv')).map((r) => ({
    source: r.source, status: r.statut, pages: r.pages, outputs: r.sorties, message: r.message, seconds: r.secondes,
  }));
}

// A folder of documents of the corpus, and a broken one whose name needs quoting in CSV.
function lot(box, names) {
  const src = path.join(box.root, 'Lot');
  fs.mkdirSync(path.join(src, 'sous'), { recursive: true });
  for (const [rel, from] of names) fs.copyFileSync(path.join(CORPUS, from), path.join(src, rel));
  fs.writeFileSync(path.join(src, 'Cassé, "vieux".pub'), 'pas un document');
  return src;
}

const DOCS = [
  ['a.pub', 'poi/Sample.pub'],
  ['b.pub', 'poi/Simple.pub'],
  ['sous/c.pub', 'libmspub-test/12.0/fonts.pub'],
  ['sous/d.pub', 'libmspub-test/10.0/tables.pub'],
  ['e.pub', 'libmspub-test/11.0/table-merged.pub'],
];

test('four pages at once write what one page writes; the report has a row per file, in order', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = lot(box, DOCS);
  const one = await box.run(['--convert=pdf', '--jobs=1', '--out=Un', 'Lot']);
  const four = await box.run(['--convert=pdf', '--jobs=4', '--out=Quatre', 'Lot']);
  for (const run of [one, four]) {
    assert.equal(run.code, 1, run.stdout + run.stderr);
    assert.deepEqual(run.errLines, [`Cassé, "vieux".pub : ${NOT_PUB_TEXT}`]);
    assert.equal(run.lines.at(-1), 'Terminé : 5 fichiers convertis sur 6.');
  }
  const a = path.join(box.root, 'Un', 'Lot');
  const b = path.join(box.root, 'Quatre', 'Lot');
  const list = (dir) => execFileSync('find', ['.', '-type', 'f'], { cwd: dir, encoding: 'utf8' }).split('\n').sort();
  assert.deepEqual(list(b), list(a));
  for (const [rel] of DOCS) {
    const pdf = rel.replace(/\.pub$/, '.pdf');
    assert.equal(pdfPages(path.join(b, pdf)), pdfPages(path.join(a, pdf)), rel);
    const text = (dir) => execFileSync('pdftotext', ['-layout', path.join(dir, pdf), '-'], { encoding: 'utf8' });
    assert.equal(text(b), text(a), rel);
  }

  const rows = report(b);
  const sorted = ['a.pub', 'b.pub', 'Cassé, "vieux".pub', 'e.pub', 'sous/c.pub', 'sous/d.pub'];
  assert.deepEqual(rows.map((r) => r.source), sorted.map((rel) => path.join(src, rel)));
  for (const row of rows) {
    assert.match(row.seconds, SECONDS);
    if (row.source.includes('Cassé')) {
      assert.deepEqual([row.status, row.pages, row.outputs, row.message], ['échec', '', '', NOT_PUB_TEXT]);
    } else {
      const pdf = path.relative(src, row.source).replace(/\.pub$/, '.pdf');
      assert.deepEqual([row.status, row.outputs, row.message], ['converti', pdf, ''], row.source);
      assert.equal(Number(row.pages), pdfPages(path.join(b, pdf)));
    }
  }
  assert.deepEqual(report(a).map((r) => [r.source, r.status, r.pages, r.outputs]), rows.map((r) => [r.source, r.status, r.pages, r.outputs]));
});

test('a run killed part-way, run again with --skip-existing, converts only what is missing or stale', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = lot(box, DOCS);
  fs.rmSync(path.join(src, 'Cassé, "vieux".pub'));
  const out = path.join(box.root, 'Lot - Conversions');

  const first = box.run(['--convert=both', '--jobs=1', 'Lot']);
  let lines = '';
  first.child.stdout.on('data', (d) => {
    lines += d;
    if (lines.split('\n').length > 2) first.child.kill('SIGKILL');
  });
  await first;
  const leftByKill = box.leftInTmp();  // a run killed outright cannot remove its browser's folder
  // Converted before the kill, at least: the files it printed. The report it left, saved
  // every few seconds, names every file, whole.
  const done = lines.split('\n').filter(Boolean).map((l) => l.split(' : ')[0]);
  assert.ok(done.length >= 2 && done.length < DOCS.length, `${done.length} converted before the kill`);
  const rows = report(out);
  assert.equal(rows.length, DOCS.length);
  assert.ok(rows.every((r) => r.status === 'converti' || (r.status === 'non converti' && r.message === 'pas encore converti')));

  const stale = path.join(src, 'a.pub');
  const later = new Date(Date.now() + 5000);
  fs.utimesSync(stale, later, later);
  const again = await box.run(['--convert=both', '--skip-existing', 'Lot']);
  assert.equal(again.code, 0, again.stdout + again.stderr);
  assert.deepEqual(again.errLines, []);
  const kept = again.lines.filter((l) => / : déjà à jour, gardé -> /.test(l));
  const keptNames = kept.map((l) => l.split(' : ')[0]);
  assert.ok(!keptNames.includes('a.pub'), 'a source newer than its outputs is converted again');
  for (const rel of done.filter((rel) => rel !== 'a.pub')) assert.ok(keptNames.includes(rel), rel);
  const convertedNames = again.lines.filter((l) => / : \d+ pages? -> /.test(l)).map((l) => l.split(' : ')[0]);
  assert.deepEqual([...keptNames, ...convertedNames].sort(), DOCS.map(([rel]) => rel).sort());
  for (const line of kept) {
    const rel = line.split(' : ')[0].replace(/\.pub$/, '');
    assert.ok(line.endsWith(` -> ${path.join(out, rel)}.pdf, ${path.join(out, rel)}.pptx`), line);
  }
  assert.equal(again.lines.at(-1), `Terminé : ${convertedFiles(DOCS.length - kept.length)}, ${kept.length} déjà à jour sur ${DOCS.length}.`);
  const after = report(out);
  assert.deepEqual(after.map((r) => r.status).sort(), [...Array(DOCS.length - kept.length).fill('converti'), ...Array(kept.length).fill('déjà à jour')].sort());
  assert.ok(fs.statSync(path.join(out, 'a.pdf')).mtimeMs > fs.statSync(stale).mtimeMs - 6000);
  // What the kill cut short is at most a hidden temporary file (swept by a later write once
  // old), never a file of an output's name.
  const expectedNames = ['rapport.csv', 'sous', ...DOCS.filter(([rel]) => !rel.includes('/')).flatMap(([rel]) => [rel.replace('.pub', '.pdf'), rel.replace('.pub', '.pptx')])];
  assert.deepEqual(fs.readdirSync(out).filter((n) => !/^\..*\.ombrel-tmp$/.test(n)).sort(), expectedNames.sort());

  // Everything is up to date now (a.pub dated back before its new outputs): nothing is
  // converted, and the run says so.
  const before = new Date(Date.now() - 60000);
  fs.utimesSync(stale, before, before);
  const third = await box.run(['--convert=both', '--skip-existing', 'Lot']);
  assert.equal(third.code, 0, third.stdout + third.stderr);
  assert.equal(third.lines.at(-1), `Terminé : 0 fichier converti, ${DOCS.length} déjà à jour sur ${DOCS.length}.`);
  // The later runs leave nothing of their own (the killed run's folder may be swept by them,
  // once its browser has ended).
  assert.deepEqual(box.leftInTmp().filter((n) => !leftByKill.includes(n)), []);
});

// The processes under `pid`, with their command lines.
function descendants(pid) {
  const out = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    for (const child of fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean)) {
      try {
        out.push({ pid: Number(child), cmdline: fs.readFileSync(`/proc/${child}/cmdline`, 'utf8') }, ...descendants(child));
      } catch {}
    }
  }
  return out;
}

// The browser's main process among the program's children.
function browserOf(pid) {
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    for (const child of fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean)) {
      if (fs.readFileSync(`/proc/${child}/cmdline`, 'utf8').includes('--remote-debugging-pipe')) return Number(child);
    }
  }
  return 0;
}

test('a browser that dies mid-run is started again for the files left; every file is counted', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = path.join(box.root, 'Lot');
  fs.mkdirSync(src);
  const names = ['a', 'b', 'c', 'd', 'e', 'f'].map((n) => n + '.pub');
  for (const name of names) fs.copyFileSync(path.join(CORPUS, 'poi', 'Sample.pub'), path.join(src, name));
  const running = box.run(['--convert=txt', '--jobs=1', 'Lot']);
  let killed = false;
  running.child.stdout.on('data', () => {
    if (killed) return;
    killed = true;
    process.kill(browserOf(running.child.pid), 'SIGKILL');
  });
  const run = await running;
  assert.ok(killed);
  const lost = run.errLines.filter((l) => l.endsWith(' : Chromium s’est arrêté avant la fin de la conversion.'));
  assert.ok(lost.length <= 1, run.stderr);
  assert.ok(run.errLines.some((l) => /^Chromium s’est arrêté ; il est relancé pour (le fichier restant|les \d+ fichiers restants)\.$/.test(l)), run.stderr);
  const converted = run.lines.filter((l) => / : 2 pages -> /.test(l));
  assert.equal(converted.length + lost.length, names.length, run.stdout + run.stderr);
  assert.equal(run.lines.at(-1), `Terminé : ${convertedFiles(converted.length)} sur ${names.length}.`);
  assert.equal(run.code, lost.length ? 1 : 0);
  assert.deepEqual(report(path.join(box.root, 'Lot - Texte')).map((r) => r.status).sort(),
    [...Array(converted.length).fill('converti'), ...Array(lost.length).fill('échec')].sort());
});

test('pages whose renderers are killed: their files fail at once, the others are counted, no wait', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = path.join(box.root, 'Lot');
  fs.mkdirSync(src);
  const names = ['a', 'b', 'c', 'd', 'e', 'f'].map((n) => n + '.pub');
  for (const name of names) fs.copyFileSync(path.join(CORPUS, 'poi', 'Sample.pub'), path.join(src, name));
  const running = box.run(['--convert=txt', '--jobs=2', 'Lot'], { timeoutMs: 60000 });
  let killed = 0;
  running.child.stdout.on('data', () => {
    if (killed) return;
    for (const p of descendants(running.child.pid)) {
      if (p.cmdline.includes('--type=renderer')) process.kill(p.pid, 'SIGKILL'), killed++;
    }
  });
  const started = Date.now();
  const run = await running;
  assert.ok(killed >= 2, `${killed} renderers killed`);
  assert.ok(Date.now() - started < 60000);
  assert.equal(run.code, 1, run.stdout + run.stderr);
  const crashed = run.errLines.filter((l) => l.endsWith(' : La page qui convertissait ce fichier s’est arrêtée (fichier trop lourd pour la mémoire, ou Chromium arrêté).'));
  const left = run.errLines.filter((l) => l.endsWith(' : La conversion s’est interrompue avant ce fichier.'));
  const converted = run.lines.filter((l) => / : 2 pages -> /.test(l));
  assert.ok(crashed.length >= 1 && crashed.length <= 2, run.stderr);
  assert.equal(converted.length + crashed.length + left.length, names.length, run.stdout + run.stderr);
  assert.equal(run.lines.at(-1), `Terminé : ${convertedFiles(converted.length)} sur ${names.length}.`);
});
