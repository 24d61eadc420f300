'use strict';
// Runs at scale against the real program: shards run at once into one --out, lists of files,
// JSON progress, the text on standard output, reports per shard joined, output folders named
// by kind.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync, execFileSync } = require('node:child_process');
const { BINARY, CORPUS, sandbox, pdfPages } = require('./cli-run');
const { readReport, parseCsv } = require('../lib/report-csv');

// The shard (1 to n) of a key, as the program computes it: FNV-1a, 64 bits.
function shardOf(key, n) {
  let h = 14695981039346656037n;
  for (const b of Buffer.from(key, 'utf8')) h = BigInt.asUintN(64, (h ^ BigInt(b)) * 1099511628211n);
  return Number(h % BigInt(n)) + 1;
}

// Every file under dir, relative, but the reports.
function outputs(dir) {
  return fs.readdirSync(dir, { recursive: true })
    .filter((f) => fs.statSync(path.join(dir, f)).isFile() && !/^rapport.*\.csv$/.test(path.basename(f)))
    .sort();
}

// source, status, pages, outputs: what must be the same whichever process converted it
function csvRows(file) {
  return readReport(file).map((r) => [r.source, r.statut, r.pages, r.sorties].join('|')).sort();
}

// Sample documents and two sources of one output name, "doc.pub" and "doc.PUB", placed so
// that two different shards of three convert them.
function lot(box) {
  const src = path.join(box.root, 'Lot');
  fs.mkdirSync(path.join(src, 'Affiches'), { recursive: true });
  for (const rel of ['poi/Sample.pub', 'poi/Simple.pub', 'poi/60685.pub', 'libmspub-test/9.0/text-format.pub', 'libmspub-test/10.0/tables.pub'])
    fs.copyFileSync(path.join(CORPUS, rel), path.join(src, path.basename(rel)));
  let stem = 'doc';
  for (let i = 0; shardOf(`Lot/Affiches/${stem}.pub`, 3) === shardOf(`Lot/Affiches/${stem}.PUB`, 3); i++) stem = 'doc' + i;
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(src, 'Affiches', stem + '.pub'));
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Sample.pub'), path.join(src, 'Affiches', stem + '.PUB'));
  fs.writeFileSync(path.join(src, 'Cassé.pub'), 'pas un document Publisher');
  return { src, stem, count: 8 };
}

function pdfText(file) {
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
}

test('three shards run at once into one --out give what one run gives, and their reports join into one', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const { stem, count } = lot(box);
  const one = await box.run(['--convert=pdf', '--out=Un', 'Lot']);
  assert.equal(one.code, 1, one.stderr);
  // Separate data folders, as on separate machines; shard 3 counted from 0.
  const shards = await Promise.all(['1/3', '2/3', '0/3'].map((s, k) =>
    box.run(['--convert=pdf', '--out=Trois', `--shard=${s}`, 'Lot'], { env: { OMBREL_DATA: path.join(box.root, 'data' + k) } })));
  const totals = shards.map((r) => Number(/ sur (\d+)\.$/.exec(r.lines.at(-1))[1]));
  assert.equal(totals.reduce((a, b) => a + b), count, shards.map((r) => r.stdout).join('\n'));
  assert.ok(totals.every((n) => n > 0 && n < count), String(totals));

  const union = path.join(box.root, 'Trois', 'Lot');
  const single = path.join(box.root, 'Un', 'Lot');
  assert.deepEqual(outputs(union), outputs(single));
  assert.ok(outputs(union).includes(`Affiches/${stem} (2).pdf`), 'the later of two names is renamed in every shard alike');
  for (const rel of outputs(single)) {
    assert.equal(pdfPages(path.join(union, rel)), pdfPages(path.join(single, rel)), rel);
    assert.equal(pdfText(path.join(union, rel)), pdfText(path.join(single, rel)), rel);
  }
  assert.deepEqual(fs.readdirSync(union).filter((f) => f.startsWith('rapport')).sort(),
    ['rapport-1-sur-3.csv', 'rapport-2-sur-3.csv', 'rapport-3-sur-3.csv']);

  // A part's report left in the older form (commas, no byte order mark) is read as well.
  const third = path.join(union, 'rapport-3-sur-3.csv');
  const cell = (v) => (/[,"\r\n]/.test(v) ? `"${v.replace(/"/g, '""')}"` : v);
  const [header, ...records] = parseCsv(fs.readFileSync(third, 'utf8').slice(1), ';');
  fs.writeFileSync(third, [header, ...records.map((r) => [...r.slice(0, 5), r[5].replace(',', '.')])]
    .map((r) => r.map(cell).join(',') + '\r\n').join(''));
  const merged = await box.run(['--merge-reports', 'Trois']);
  assert.equal(merged.code, 0, merged.stderr);
  assert.deepEqual(merged.lines, [`${union}/rapport.csv : 3 rapports réunis, ${count} fichiers.`]);
  assert.deepEqual(csvRows(path.join(union, 'rapport.csv')), csvRows(path.join(single, 'rapport.csv')));

  // A shard run again redoes its own files only, and a missing shard is named.
  fs.rmSync(path.join(union, 'rapport-2-sur-3.csv'));
  const again = await box.run(['--convert=pdf', '--out=Trois', '--shard=2/3', '--skip-existing', 'Lot']);
  assert.equal(again.lines.at(-1), `Terminé : 0 fichier converti, ${totals[1] - (again.code ? 1 : 0)} déjà à jour sur ${totals[1]}.`);
  fs.rmSync(path.join(union, 'rapport-1-sur-3.csv'));
  const partial = await box.run(['--merge-reports', 'Trois']);
  assert.equal(partial.code, 1);
  assert.deepEqual(partial.errLines, [`${union} : rapport-1-sur-3.csv manque (partie 1 sur 3 non lancée ou pas finie).`]);
  assert.deepEqual(box.leftInTmp(), []);
});

test('--progress=json: one JSON object a line, every file counted, whatever became of it', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const { count } = lot(box);
  const check = (run, wanted) => {
    const events = run.lines.map((l) => JSON.parse(l));
    assert.equal(events[0].event, 'start');
    assert.equal(events.at(-1).event, 'end');
    const files = events.slice(1, -1);
    assert.ok(files.every((e) => e.event === 'file'));
    assert.equal(files.length, count + 1);
    assert.equal(events[0].files, count + 1);
    assert.equal(events.at(-1).total, count + 1);
    const by = {};
    for (const f of files) by[f.status] = (by[f.status] || 0) + 1;
    assert.deepEqual(by, wanted);
    return files;
  };
  const first = await box.run(['--convert=txt', '--progress=json', 'Lot', 'absent.pub']);
  assert.equal(first.code, 1);
  const files = check(first, { converti: count - 1, échec: 2 });
  const simple = files.find((f) => f.name === 'Simple.pub');
  assert.deepEqual({ ...simple, seconds: typeof simple.seconds }, {
    event: 'file', source: path.join(box.root, 'Lot', 'Simple.pub'), name: 'Simple.pub', status: 'converti', pages: 1,
    outputs: [path.join(box.root, 'Lot - Texte', 'Simple.txt')], message: '', seconds: 'number',
  });
  assert.deepEqual(files.find((f) => f.name === 'absent.pub'), {
    event: 'file', source: path.join(box.root, 'absent.pub'), name: 'absent.pub', status: 'échec', pages: 0, outputs: [],
    message: 'le fichier ne peut pas être lu : introuvable', seconds: null,
  });
  assert.equal(files.find((f) => f.name === 'Cassé.pub').message, 'Ce fichier n’est pas un document Publisher (.pub).');
  assert.deepEqual(first.errLines, []);
  const again = await box.run(['--convert=txt', '--progress=json', '--skip-existing', 'Lot', 'absent.pub']);
  check(again, { 'déjà à jour': count - 1, échec: 2 });
});

test('--files-from: a list from a file or standard input, NUL-separated or not, paths kept under --out', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  lot(box);
  const names = ['Lot/Simple.pub', 'Lot/Sample.pub', path.join(box.root, 'Lot/60685.pub')];
  fs.writeFileSync(path.join(box.root, 'liste'), names.join('\0') + '\0');
  const fromFile = await box.run(['--convert=txt', '--files-from=liste', '--null', '--out=Sortie']);
  assert.equal(fromFile.code, 0, fromFile.stderr);
  assert.deepEqual(outputs(path.join(box.root, 'Sortie')), ['Lot/60685.txt', 'Lot/Sample.txt', 'Lot/Simple.txt']);
  assert.ok(fs.existsSync(path.join(box.root, 'Sortie', 'rapport.csv')));

  const fromStdin = spawnSync(BINARY, ['--convert=txt', '--files-from=-', '--out=Entrée', 'Lot/tables.pub'], {
    cwd: box.root, input: 'Lot/Simple.pub\r\nLot/absent.pub\n', encoding: 'utf8',
    env: { ...process.env, OMBREL_DATA: path.join(box.root, 'data'), TMPDIR: box.tmp },
  });
  assert.equal(fromStdin.status, 1, fromStdin.stderr);
  assert.equal(fromStdin.stderr, 'Lot/absent.pub : le fichier ne peut pas être lu : introuvable\n');
  assert.deepEqual(outputs(path.join(box.root, 'Entrée')), ['Lot/Simple.txt', 'tables.txt']);

  for (const [args, message] of [
    [['--files-from=vide'], 'la liste « vide » ne nomme aucun fichier.'],
    [['--files-from=nulle-part'], `la liste « ${path.join(box.root, 'nulle-part')} » ne peut pas être lue : introuvable`],
    [['--shard=4/3', 'Lot'], '--shard attend K/N, par exemple --shard=2/3 (N de 1 à 10000, K de 1 à N).'],
  ]) {
    fs.writeFileSync(path.join(box.root, 'vide'), '\n\n');
    const run = await box.run(['--convert=txt', ...args]);
    assert.equal(run.code, 2);
    assert.equal(run.errLines[0], 'ombrel : ' + message);
  }
});

test('--stdout and -o -: the text on standard output and nothing else, equal to the text export', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const { src } = lot(box);
  const exported = await box.run(['--convert=txt', '--out=Textes', 'Lot/Sample.pub', 'Lot/tables.pub']);
  assert.equal(exported.code, 0);
  const sample = fs.readFileSync(path.join(box.root, 'Textes', 'Sample.txt'), 'utf8');
  const tables = fs.readFileSync(path.join(box.root, 'Textes', 'tables.txt'), 'utf8');
  assert.ok(sample.length > 100);
  for (const args of [['--stdout', 'Lot/Sample.pub'], ['-o', '-', 'Lot/Sample.pub'], ['--out=-', 'Lot/Sample.pub']]) {
    const run = await box.run(['--convert=txt', ...args]);
    assert.equal(run.code, 0, run.stderr);
    assert.equal(run.stdout, sample, args[0]);
    assert.equal(run.stderr, '');
  }
  // "-": the document itself on standard input, as ripgrep-all hands it over.
  const piped = spawnSync(BINARY, ['--convert=txt', '--stdout', '-'], {
    cwd: box.root, input: fs.readFileSync(path.join(src, 'Sample.pub')),
    env: { ...process.env, OMBREL_DATA: path.join(box.root, 'data'), TMPDIR: box.tmp },
  });
  assert.equal(piped.status, 0, String(piped.stderr));
  assert.equal(piped.stdout.toString('utf8'), sample);
  const two = await box.run(['--convert=txt', '--stdout', 'Lot/Sample.pub', 'Lot/tables.pub', 'Lot/Cassé.pub']);
  assert.equal(two.code, 1);
  assert.equal(two.stdout, sample + tables);
  assert.equal(two.stderr, 'Cassé.pub : Ce fichier n’est pas un document Publisher (.pub).\n');
  const pdf = await box.run(['--convert=pdf', '--stdout', 'Lot/Sample.pub']);
  assert.equal(pdf.code, 2);
  assert.match(pdf.errLines[0], /^ombrel : la sortie standard \(--stdout, -o -\) ne vaut que pour --convert=txt\.$/);
  assert.deepEqual(fs.readdirSync(src).filter((f) => !f.endsWith('.pub') && f !== 'Affiches'), []);
  assert.deepEqual(box.leftInTmp(), []);
});

test('a folder converted to PowerPoint then to PDF: two output folders named by kind, two reports', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = path.join(box.root, 'Lot');
  fs.mkdirSync(src);
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(src, 'Simple.pub'));
  for (const [kind, suffix, ext] of [['pptx', 'PowerPoint', 'pptx'], ['pdf', 'PDF', 'pdf'], ['docx', 'Word', 'docx'], ['both', 'Conversions', 'pdf']]) {
    const run = await box.run([`--convert=${kind}`, 'Lot']);
    assert.equal(run.code, 0, run.stderr);
    const out = path.join(box.root, `Lot - ${suffix}`);
    assert.ok(fs.existsSync(path.join(out, `Simple.${ext}`)), kind);
    assert.deepEqual(csvRows(path.join(out, 'rapport.csv')).map((r) => r.split('|')[3].split('\n')[0]), [`Simple.${ext}`]);
  }
  assert.deepEqual(fs.readdirSync(box.root).filter((f) => f.startsWith('Lot')).sort(),
    ['Lot', 'Lot - Conversions', 'Lot - PDF', 'Lot - PowerPoint', 'Lot - Word']);
});
