'use strict';
// A folder chosen in the window is converted by the host the command line's way: pages of a
// headless Chromium take its files from one queue, several at once, and the window follows the
// run. The host starts the real Chromium for that (window starts go nowhere: the test opens
// each window address itself).
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { windowSuite, closing, CORPUS } = require('./window-host');
const { chromiumPath, artifactDir } = require('../lib/browser');
const { sandbox } = require('../cli/cli-run');
const { assertArchive } = require('../lib/pdf-archive');
const { readReport, SECONDS } = require('../lib/report-csv');

const { host, openWindow } = windowSuite();

const NEWSLETTER = path.join(CORPUS, 'poi', 'SampleNewsletter.pub');
const SIMPLE = path.join(CORPUS, 'poi', 'Simple.pub');
const DOCS = [
  ['a.pub', 'poi/Sample.pub'],
  ['b.pub', 'poi/Simple.pub'],
  ['sous/c.pub', 'libmspub-test/12.0/fonts.pub'],
  ['sous/d.pub', 'libmspub-test/10.0/tables.pub'],
  ['e.pub', 'libmspub-test/11.0/table-merged.pub'],
  // More than a page's share of files, so that the run is given two pages or more.
  ['bis/f.pub', 'poi/Sample.pub'],
  ['bis/g.pub', 'poi/Simple.pub'],
  ['bis/h.pub', 'libmspub-test/12.0/fonts.pub'],
  ['bis/i.pub', 'libmspub-test/10.0/tables.pub'],
  ['bis/j.pub', 'libmspub-test/11.0/table-merged.pub'],
  ['bis/k.pub', 'poi/Sample.pub'],
  ['bis/l.pub', 'poi/Simple.pub'],
];

const wrapDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-job-browser-'));
const BROWSER = path.join(wrapDir, 'browser');
fs.writeFileSync(BROWSER, `#!/bin/sh
case "$1" in --headless*) PATH=/usr/bin:/bin exec '${chromiumPath()}' "$@" ;; esac
exit 0
`, { mode: 0o755 });
after(() => fs.rmSync(wrapDir, { recursive: true, force: true }));

const withChromium = () => host({ env: { OMBREL_BROWSER: BROWSER } });
const fr = (text) => text.replace(/ ([:;?!»])/g, '\u00a0$1').replace(/« /g, '«\u00a0');

function panelOf(page) {
  return page.evaluate(() => ({
    progress: document.getElementById('batch-progress').textContent,
    rows: [...document.querySelectorAll('#batch-list li')].map((li) => [
      li.querySelector('.b-name').textContent,
      li.querySelector('.b-state').textContent,
      li.className,
    ]),
    rescue: !document.getElementById('batch-rescue').hidden,
    reveal: !document.getElementById('batch-reveal').hidden,
  }));
}

async function chooseFolder(h, page, folder) {
  h.zenity.answer({ stdout: folder + '\n' });
  await page.click('#m-folder');
  await page.waitForSelector('#batch-choose:not([hidden])');
  await page.click('#batch-choose');
  await page.waitForSelector('#batch-start:not([hidden])');
}

const finished = (page) =>
  page.waitForFunction(() => !document.getElementById('batch-done').hidden, null, { timeout: 180000 });

// rapport.csv's rows without the time each file took (the last field), which must be a figure
// for the files handed out and empty for the others: [source, statut, pages, sorties, message].
function reportLines(dir) {
  return readReport(path.join(dir, 'rapport.csv')).map((r) => {
    if (r.statut === 'non converti') assert.equal(r.secondes, '', r.source);
    else assert.match(r.secondes, SECONDS, r.source);
    return [r.source, r.statut, r.pages, r.sorties, r.message];
  });
}

function filesUnder(dir) {
  return fs.readdirSync(dir, { recursive: true }).filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
}

// The headless browsers among the host's processes (their own helpers not counted).
function headlessUnder(pid) {
  const found = [];
  const walk = (p) => {
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${p}/task`); } catch { return; }
    for (const task of tasks) {
      let children = [];
      try { children = fs.readFileSync(`/proc/${p}/task/${task}/children`, 'utf8').split(' ').filter(Boolean); } catch { continue; }
      for (const child of children) {
        let cmdline = '';
        try { cmdline = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8'); } catch { continue; }
        if (cmdline.includes('--remote-debugging-pipe')) found.push(Number(child));
        else walk(child);
      }
    }
  };
  walk(pid);
  return found;
}

async function until(check, what, timeoutMs = 20000) {
  for (const end = Date.now() + timeoutMs; !check();) {
    assert.ok(Date.now() < end, what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('a folder converted by the host\'s pages, several at once: the command line\'s outputs and report, the panel as before', async (t) => {
  if (os.availableParallelism() < 2) t.skip('one core: one page at a time');
  const h = await withChromium();
  const src = path.join(h.env.root, 'Lot');
  for (const dir of ['sous', 'bis']) fs.mkdirSync(path.join(src, dir), { recursive: true });
  for (const [rel, from] of DOCS) fs.copyFileSync(path.join(CORPUS, from), path.join(src, rel));
  fs.writeFileSync(path.join(src, 'casse.pub'), 'pas un document');
  const out = `${src} - PDF`;

  const page = await openWindow(h.url);
  const asked = [];
  const statuses = [];
  page.on('request', (req) => asked.push(new URL(req.url()).pathname));
  page.on('response', (res) => {
    if (res.url().includes('/api/folder-job-status')) statuses.push(res.json());
  });
  await chooseFolder(h, page, src);
  await page.click('#batch-start');
  // Small files: the run may end between two looks at it, before a row is seen at work.
  await page.waitForSelector('#batch-list li.working, #batch-done:not([hidden])', { timeout: 60000 });
  const shots = artifactDir('folder-job');
  await page.screenshot({ path: path.join(shots, 'pendant.png') });
  await finished(page);
  await page.screenshot({ path: path.join(shots, 'apres.png') });
  const panel = await panelOf(page);
  const replies = await Promise.all(statuses);

  // The command line on the same folder, into a folder of its own.
  const box = sandbox();
  t.after(() => box.cleanup());
  const cliOut = path.join(box.root, 'sortie');
  const cli = await box.run(['--convert=pdf', '--out=' + cliOut, src]);
  assert.equal(cli.code, 1, cli.stdout + cli.stderr);
  const cliFolder = path.join(cliOut, 'Lot');

  // Same files, same report, the same text in every PDF.
  assert.deepEqual(filesUnder(out), filesUnder(cliFolder));
  const report = reportLines(out);
  assert.deepEqual(report, reportLines(cliFolder));
  for (const pdf of filesUnder(out).filter((f) => f.endsWith('.pdf'))) {
    const text = (dir) => execFileSync('pdftotext', ['-layout', path.join(dir, pdf), '-'], { encoding: 'utf8' });
    assert.equal(text(out), text(cliFolder), pdf);
  }

  // The panel shows each file as the window's own run does, in the report's order, the failures
  // gathered first.
  const expected = report.map((line) => {
    const [source, status, pages, , message] = line;
    const name = path.relative(src, source);
    if (status === 'converti') return [name, Number(pages) > 1 ? `${pages} pages` : '1 page', 'done'];
    return [name, message, 'failed'];
  });
  assert.deepEqual(panel.rows, [...expected.filter((r) => r[2] === 'failed'), ...expected.filter((r) => r[2] !== 'failed')]);
  assert.equal(panel.rows.filter((r) => r[2] === 'done').length, DOCS.length);
  assert.equal(panel.progress, fr(`Terminé : ${DOCS.length} fichiers convertis sur ${DOCS.length + 1}. Rapport : ${out}/rapport.csv`));
  assert.deepEqual([panel.rescue, panel.reveal], [false, true]);

  // The host's pages did the work, more than one of them; the window wrote nothing itself.
  assert.ok(replies.at(-1).jobs > 1, JSON.stringify(replies.at(-1)));
  const pagesUsed = new Set(replies.flatMap((r) => r.files.filter((f) => f.page !== undefined).map((f) => f.page)));
  assert.ok(pagesUsed.size > 1, `files converted by pages ${[...pagesUsed]}`);
  assert.ok(asked.includes('/api/folder-job'));
  assert.deepEqual(asked.filter((p) => p === '/api/write-out' || p === '/api/folder-report'), []);
  assert.equal(await page.evaluate(() => document.getElementById('stage').children.length), 0);
  assert.deepEqual(headlessUnder(h.child.pid), []);
  assert.deepEqual(page.errors, []);
});

test('« PDF/A (archivage) » reaches the host\'s pages: every PDF of the run is an archive file', async () => {
  const h = await withChromium();
  const src = path.join(h.env.root, 'Archives');
  fs.mkdirSync(src);
  for (const [rel, from] of DOCS.slice(0, 2)) fs.copyFileSync(path.join(CORPUS, from), path.join(src, rel));
  const page = await openWindow(h.url);
  const asked = [];
  page.on('request', (req) => { if (new URL(req.url()).pathname === '/api/folder-job') asked.push(req.postDataJSON()); });
  await chooseFolder(h, page, src);
  await page.check('#batch-pdfa');
  await page.click('#batch-start');
  await finished(page);
  assert.deepEqual(asked.map((body) => body.pdfa), [true]);
  const out = `${src} - PDF`;
  assert.deepEqual(filesUnder(out), ['a.pdf', 'b.pdf', 'rapport.csv']);
  for (const pdf of ['a.pdf', 'b.pdf']) assertArchive(path.join(out, pdf));
  assert.deepEqual(page.errors, []);
});

test('a run again into its output folder: « garder les fichiers déjà convertis » keeps those newer than their source, « les remplacer » converts all', async () => {
  const h = await withChromium();
  const src = path.join(h.env.root, 'Encore');
  fs.mkdirSync(src);
  for (const name of ['a.pub', 'b.pub', 'c.pub']) fs.copyFileSync(SIMPLE, path.join(src, name));
  const out = `${src} - PDF`;
  const page = await openWindow(h.url);
  const existingShown = () => page.isVisible('#batch-existing');
  await chooseFolder(h, page, src);
  assert.equal(await existingShown(), false, 'nothing to keep on a first run');
  await page.click('#batch-start');
  await finished(page);

  // b.pub is changed after its conversion.
  const later = new Date(Date.now() + 60000);
  fs.utimesSync(path.join(src, 'b.pub'), later, later);
  const written = () => ['a', 'b', 'c'].map((n) => fs.statSync(path.join(out, `${n}.pdf`)).mtimeMs);
  const first = written();
  await chooseFolder(h, page, src);
  assert.equal(await existingShown(), true);
  assert.equal(await page.isChecked('#batch-keep'), true);
  // Another format, another output folder: the choice goes with the folder.
  await page.selectOption('#batch-format', 'pptx');
  await page.waitForSelector('#batch-existing', { state: 'hidden' });
  await page.selectOption('#batch-format', 'pdf');
  await page.waitForSelector('#batch-existing', { state: 'visible' });
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.screenshot({ path: path.join(artifactDir('folder-job'), 'deja-convertis.png') });
  await page.click('#batch-start');
  await finished(page);
  const kept = await panelOf(page);
  await page.screenshot({ path: path.join(artifactDir('folder-job'), 'deja-convertis-fin.png') });
  assert.deepEqual(kept.rows.map((r) => r[1]), ['déjà à jour, gardé', '1 page', 'déjà à jour, gardé']);
  assert.equal(kept.progress, fr(`Terminé : 1 fichier converti, 2 déjà à jour sur 3. Rapport : ${out}/rapport.csv`));
  const second = written();
  assert.deepEqual(second.map((t, i) => t === first[i]), [true, false, true]);
  assert.deepEqual(readReport(path.join(out, 'rapport.csv')).map((r) => [path.basename(r.source), r.statut, r.sorties]),
    [['a.pub', 'déjà à jour', 'a.pdf'], ['b.pub', 'converti', 'b.pdf'], ['c.pub', 'déjà à jour', 'c.pdf']]);

  await chooseFolder(h, page, src);
  await page.check('#batch-replace');
  await page.click('#batch-start');
  await finished(page);
  assert.equal((await panelOf(page)).progress, fr(`Terminé : 3 fichiers convertis sur 3. Rapport : ${out}/rapport.csv`));
  assert.deepEqual(written().map((t, i) => t === second[i]), [false, false, false]);
  assert.deepEqual(page.errors, []);
});

// A folder of `n` copies of a newsletter: long enough a run to act on half-way.
const BIG = 40;
function bigFolder(h, name) {
  const src = path.join(h.env.root, name);
  fs.mkdirSync(src);
  for (let i = 1; i <= BIG; i++) fs.copyFileSync(NEWSLETTER, path.join(src, `f${String(i).padStart(2, '0')}.pub`));
  return src;
}

test('« Arrêter » half-way: the files in hand are finished, the rest stays « non converti »; meanwhile a second run is refused', async () => {
  const h = await withChromium();
  const src = bigFolder(h, 'Gros');
  const other = path.join(h.env.root, 'Autre');
  fs.mkdirSync(other);
  fs.copyFileSync(SIMPLE, path.join(other, 'seul.pub'));

  const page = await openWindow(h.url);
  await page.evaluate(() => fetch('/api/new-window', { method: 'POST', body: '{}' }));
  const second = await openWindow(await h.nextUrl());
  await chooseFolder(h, second, other);
  await chooseFolder(h, page, src);
  await Promise.all([page.waitForResponse((res) => new URL(res.url()).pathname === '/api/folder-job'), page.click('#batch-start')]);

  // The other window asks for a run of its own while this one goes on.
  await second.click('#batch-start');
  await finished(second);
  const refused = await panelOf(second);
  assert.equal(refused.progress, 'Une autre conversion de dossier est déjà en cours dans Ombrel. Attendez qu’elle se termine ou arrêtez-la, puis recommencez.');
  assert.deepEqual(refused.rows, [['seul.pub', 'en attente', '']]);
  assert.deepEqual([refused.reveal, refused.rescue], [false, false]);

  await page.waitForSelector('#batch-list li.done', { timeout: 120000 });
  await page.click('#batch-stop');
  await finished(page);
  const panel = await panelOf(page);
  await page.screenshot({ path: path.join(artifactDir('folder-job'), 'arretee.png') });
  const done = panel.rows.filter((r) => r[2] === 'done');
  const counted = `${done.length} ${done.length > 1 ? 'fichiers convertis' : 'fichier converti'} sur ${BIG}`;
  assert.equal(panel.progress, fr(`Conversion arrêtée : ${counted}. Rapport : ${src} - PDF/rapport.csv`));
  assert.ok(done.length >= 1 && done.length < BIG, `${done.length} converted`);
  const pages = `${execFileSync('pdfinfo', [path.join(`${src} - PDF`, 'f01.pdf')], { encoding: 'utf8' }).match(/^Pages:\s+(\d+)/m)[1]} pages`;
  assert.deepEqual(done.map((r) => r[1]), Array(done.length).fill(pages));
  assert.deepEqual(panel.rows.filter((r) => r[2] !== 'done').map((r) => r.slice(1)), Array(BIG - done.length).fill(['en attente', '']));

  const report = reportLines(`${src} - PDF`);
  const converted = report.filter((l) => l[1] === 'converti').map((l) => path.basename(l[0]));
  assert.deepEqual(converted, done.map((r) => r[0]));
  assert.deepEqual(report.filter((l) => l[1] !== 'converti').map((l) => l.slice(1)),
    Array(BIG - done.length).fill(['non converti', '', '', 'Conversion arrêtée.']));
  assert.deepEqual(filesUnder(`${src} - PDF`), [...converted.map((n) => n.replace('.pub', '.pdf')), 'rapport.csv'].sort());
  assert.deepEqual(headlessUnder(h.child.pid), []);

  // Once it has ended, the other window's run may go.
  await chooseFolder(h, second, other);
  await second.click('#batch-start');
  await finished(second);
  assert.equal((await panelOf(second)).progress, fr(`Terminé : 1 fichier converti sur 1. Rapport : ${other} - PDF/rapport.csv`));
  assert.deepEqual([...page.errors, ...second.errors], []);
});

test('closing the window ends its run: the browser is stopped, the report says what was left, the host ends', async () => {
  const h = await withChromium();
  const src = bigFolder(h, 'Gros');
  const page = await openWindow(h.url);
  await chooseFolder(h, page, src);
  await page.click('#batch-start');
  await page.waitForSelector('#batch-list li.done', { timeout: 120000 });
  assert.equal(headlessUnder(h.child.pid).length, 1);
  // Without the browser's own question (« modifications non enregistrées »).
  assert.equal(await closing(page), 'closed');
  await until(() => headlessUnder(h.child.pid).length === 0, 'the headless browser outlived its window');
  await h.waitForExit(20000);
  const report = reportLines(`${src} - PDF`);
  assert.ok(report.some((l) => l[1] === 'converti'));
  assert.ok(report.some((l) => l.slice(1).join('|') === 'non converti|||Conversion arrêtée.'), report.join('\n'));
  assert.deepEqual(report.filter((l) => !['converti', 'non converti'].includes(l[1])), []);
  // Nothing there the report does not name: the files in hand when the window went are not left.
  assert.deepEqual(filesUnder(`${src} - PDF`), [...report.filter((l) => l[1] === 'converti').map((l) => l[3]), 'rapport.csv'].sort());
});
