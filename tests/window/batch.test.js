'use strict';
// Folder conversions in the window, end to end: a folder chosen in the host's dialog is written
// into the output folder the host prepared; several dropped files end in one ZIP download.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const JSZip = require('jszip');
const { windowSuite, CORPUS, closing, windowReady } = require('./window-host');
const { pdfPages } = require('../cli/cli-run');
const { artifactDir } = require('../lib/browser');
const { assertArchive } = require('../lib/pdf-archive');
const { readReport, SECONDS } = require('../lib/report-csv');

const SAMPLE = path.join(CORPUS, 'poi', 'Sample.pub');
const SIMPLE = path.join(CORPUS, 'poi', 'Simple.pub');
const WIZARD = path.join(CORPUS, 'libmspub-test', '8.5', 'wizard98.pub');

const { host, openWindow } = windowSuite();

function batchOf(page) {
  return page.evaluate(() => ({
    src: document.getElementById('batch-src').textContent,
    progress: document.getElementById('batch-progress').textContent,
    rows: [...document.querySelectorAll('#batch-list li')].map((li) => [
      li.querySelector('.b-name').textContent,
      li.querySelector('.b-state').textContent,
      li.className,
    ]),
    rescue: !document.getElementById('batch-rescue').hidden,
    done: !document.getElementById('batch-done').hidden,
    reveal: !document.getElementById('batch-reveal').hidden,
    setup: !document.getElementById('batch-setup').hidden,
  }));
}

// French spacing: a non-breaking space before « : ; ? ! » and inside « ».
const fr = (text) => text.replace(/ ([:;?!»])/g, '\u00a0$1').replace(/« /g, '«\u00a0');

// "Convertir un dossier…": the format first, then the host's folder dialog.
async function chooseFolder(page, format) {
  await page.click('#m-folder');
  await page.waitForSelector('#batch-choose:not([hidden])');
  if (format) await page.selectOption('#batch-format', format);
  await page.click('#batch-choose');
  await page.waitForSelector('#batch-start:not([hidden])');
}

const finished = (page) =>
  page.waitForFunction(() => !document.getElementById('batch-done').hidden, null, { timeout: 120000 });

test('a folder from the host dialog: PDF/A and PowerPoint of every file, sub-folders kept, the open document kept', async () => {
  const h = await host({ files: [SIMPLE] });
  const src = path.join(h.env.root, 'Bulletins');
  fs.mkdirSync(path.join(src, '2024', 'Mai'), { recursive: true });
  fs.copyFileSync(SAMPLE, path.join(src, 'A.pub'));
  fs.copyFileSync(WIZARD, path.join(src, '2024', 'Mai', 'Menu.PUB'));
  fs.writeFileSync(path.join(src, 'casse.pub'), 'pas un document');
  // Both kinds: the output folder says so.
  const out = `${src} - Conversions`;

  const page = await openWindow(h.url);
  await page.waitForFunction(() => window.OmbrelDesktop.current, null, { timeout: 60000 });
  h.zenity.answer({ stdout: src + '\n' });
  await chooseFolder(page, 'pdf');
  // The format still changes once the folder is chosen: the output folder is renamed after it.
  await page.selectOption('#batch-format', 'both');
  await page.waitForFunction((name) => document.getElementById('batch-src').textContent.endsWith(name), out);
  const shown = await batchOf(page);
  assert.equal(shown.src, fr(`3 fichiers .pub trouvés dans ${src}.\nLes fichiers convertis iront dans : ${out}`));
  assert.deepEqual(shown.rows.map((r) => r[1]), ['en attente', 'en attente', 'en attente']);
  assert.equal(shown.setup, true);
  await page.check('#batch-pdfa');

  await page.click('#batch-start');
  await finished(page);
  const result = await batchOf(page);
  // The failures come first once the run is over.
  assert.deepEqual(result.rows, [
    ['casse.pub', 'Ce fichier n’est pas un document Publisher (.pub).', 'failed'],
    ['2024/Mai/Menu.PUB', '4 pages', 'done'],
    ['A.pub', '2 pages', 'done'],
  ]);
  assert.equal(result.progress, fr(`Terminé : 2 fichiers convertis sur 3. Rapport : ${out}/rapport.csv`));
  // The keyboard is on what comes next, and « Terminer » within the window.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'batch-reveal');
  assert.ok(await page.evaluate(() => document.getElementById('btn-batch-close').getBoundingClientRect().bottom <= innerHeight));
  // The report: one row per file in the list's order, outputs under the output folder.
  const report = readReport(path.join(out, 'rapport.csv'));
  assert.deepEqual(report.map((r) => [r.source, r.statut, r.pages, r.sorties, r.message]), [
    [`${src}/2024/Mai/Menu.PUB`, 'converti', '4', '2024/Mai/Menu.pdf\n2024/Mai/Menu.pptx', ''],
    [`${src}/A.pub`, 'converti', '2', 'A.pdf\nA.pptx', ''],
    [`${src}/casse.pub`, 'échec', '', '', 'Ce fichier n’est pas un document Publisher (.pub).'],
  ]);
  for (const r of report) assert.match(r.secondes, SECONDS);
  // Nothing to recover in a file that is no Publisher document.
  assert.deepEqual([result.rescue, result.reveal, result.setup], [false, true, false]);
  for (const rel of ['A.pdf', 'A.pptx', '2024/Mai/Menu.pdf', '2024/Mai/Menu.pptx']) {
    assert.ok(fs.statSync(path.join(out, rel)).size > 0, rel);
  }
  for (const rel of ['A.pdf', '2024/Mai/Menu.pdf']) assertArchive(path.join(out, rel));
  assert.equal(await page.evaluate(() => document.getElementById('stage').children.length), 0);
  // The host tried its headless browser first; this one (a stand-in) opened no page, so the
  // window converted the files itself.
  assert.ok(h.standIn('browser').calls().some((c) => c.argv[0] === '--headless=new'));

  // "Terminer" goes back to the document that was open before the conversion.
  await page.click('#btn-batch-close');
  assert.equal(await page.isVisible('#viewer'), true);
  assert.equal(await page.evaluate(() => window.OmbrelDesktop.current.name), 'Simple.pub');
  assert.equal(await page.locator('#pages .paper svg').count(), 1);
  assert.deepEqual(page.errors, []);
});

test('output folders are named by kind; a suffix that would leave the folder falls back to PDF', async () => {
  const h = await host();
  const src = path.join(h.env.root, 'Affiches');
  fs.mkdirSync(src);
  fs.copyFileSync(SIMPLE, path.join(src, 'Mai.pub'));
  const page = await openWindow(h.url);
  for (const [format, suffix] of [['pptx', 'PowerPoint'], ['docx', 'Word'], ['png', 'PNG'], ['txt', 'Texte'], ['pdf', 'PDF']]) {
    h.zenity.answer({ stdout: src + '\n' });
    await chooseFolder(page, format);
    assert.match((await batchOf(page)).src, new RegExp(`iront dans\u00a0: ${src} - ${suffix}$`), format);
    assert.equal(await page.isVisible('#batch-pdfa'), format === 'pdf', `PDF/A offered with ${format}`);
    await page.click('#batch-cancel');
  }
  // The host keeps its rule for a suffix that is not part of one folder's name.
  h.zenity.answer({ stdout: src + '\n' });
  h.zenity.answer({ stdout: src + '\n' });
  const outs = await page.evaluate(async () => {
    const ask = (suffix) => fetch('/api/folder-dialog?suffix=' + encodeURIComponent(suffix), { method: 'POST', body: '{}' }).then((r) => r.json());
    return [(await ask('../../ailleurs')).out, (await ask('a\u0000b')).out];
  });
  assert.deepEqual(outs, [`${src} - PDF`, `${src} - PDF`]);

  // The text conversion writes one .txt per document into « Affiches - Texte ».
  h.zenity.answer({ stdout: src + '\n' });
  await chooseFolder(page, 'txt');
  await page.click('#batch-start');
  await finished(page);
  assert.ok(fs.readFileSync(path.join(`${src} - Texte`, 'Mai.txt'), 'utf8').trim().length > 0);
  assert.deepEqual(page.errors, []);
});

test('closing the window during its own folder conversion asks nothing: the files are whole, the report says what was done', async () => {
  const h = await host();
  const src = path.join(h.env.root, 'Lot');
  fs.mkdirSync(src);
  // Enough files that the window closes long before the last, even on a loaded machine.
  const names = [...'abcdefghijkl'].map((c) => `${c}.pub`);
  for (const name of names) fs.copyFileSync(WIZARD, path.join(src, name));
  const page = await openWindow(h.url);
  h.zenity.answer({ stdout: src + '\n' });
  await chooseFolder(page);
  await page.click('#batch-start');
  await page.waitForSelector('#batch-list li.done', { timeout: 120000 });
  // No browser question (« modifications non enregistrées »): the window just closes.
  assert.equal(await closing(page), 'closed');
  await h.waitForExit(20000);
  const report = readReport(`${src} - PDF/rapport.csv`);
  assert.deepEqual(report.map((r) => path.basename(r.source)), names);
  const converted = report.filter((r) => r.statut === 'converti');
  assert.ok(converted.length >= 1 && converted.length < names.length, report.map((r) => r.statut).join());
  assert.deepEqual(report.filter((r) => r.statut !== 'converti').map((r) => [r.statut, r.sorties, r.message]),
    Array(names.length - converted.length).fill(['non converti', '', 'Conversion arrêtée.']));
  // Each PDF there is whole and named in the report (the one of the file in hand, which the host
  // may finish writing after the window went, is not left); no temporary file either.
  assert.deepEqual(fs.readdirSync(`${src} - PDF`).sort(), [...converted.map((r) => r.sorties), 'rapport.csv'].sort());
  for (const r of converted) assert.equal(pdfPages(path.join(`${src} - PDF`, r.sorties)), Number(r.pages));
});

test('the window\'s own run into an earlier output folder keeps the files already converted, unless told to replace them', async () => {
  const h = await host();
  const src = path.join(h.env.root, 'Encore');
  fs.mkdirSync(src);
  for (const name of ['a.pub', 'b.pub']) fs.copyFileSync(SIMPLE, path.join(src, name));
  const out = `${src} - PDF`;
  const page = await openWindow(h.url);
  const run = async (replace) => {
    h.zenity.answer({ stdout: src + '\n' });
    await chooseFolder(page);
    if (replace) await page.check('#batch-replace');
    await page.click('#batch-start');
    await finished(page);
    return { ...(await batchOf(page)), statuses: readReport(path.join(out, 'rapport.csv')).map((r) => r.statut) };
  };
  await run(false);
  const first = fs.statSync(path.join(out, 'a.pdf')).mtimeMs;
  const kept = await run(false);
  assert.equal(kept.progress, fr(`Terminé : 0 fichier converti, 2 déjà à jour sur 2. Rapport : ${out}/rapport.csv`));
  assert.deepEqual(kept.rows.map((r) => r[1]), ['déjà à jour, gardé', 'déjà à jour, gardé']);
  assert.deepEqual(kept.statuses, ['déjà à jour', 'déjà à jour']);
  assert.equal(fs.statSync(path.join(out, 'a.pdf')).mtimeMs, first);
  const replaced = await run(true);
  assert.equal(replaced.progress, fr(`Terminé : 2 fichiers convertis sur 2. Rapport : ${out}/rapport.csv`));
  assert.deepEqual(replaced.statuses, ['converti', 'converti']);
  assert.notEqual(fs.statSync(path.join(out, 'a.pdf')).mtimeMs, first);
  assert.deepEqual(page.errors, []);
});

test('a folder gone is named: typed in the dialog, or removed between its choice and the start', async () => {
  const h = await host();
  const gone = path.join(h.env.root, 'Parti');
  const page = await openWindow(h.url);
  h.zenity.answer({ stdout: gone + '\n' });
  await page.click('#m-folder');
  await page.click('#batch-choose');
  await finished(page);
  const typed = await batchOf(page);
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.screenshot({ path: path.join(artifactDir('batch'), 'dossier-introuvable.png') });
  const missing = fr(`Le dossier « ${gone} » est introuvable : il a peut-être été déplacé, renommé ou supprimé.`);
  assert.equal(typed.src, missing);
  assert.deepEqual([typed.setup, typed.done, typed.rows.length], [false, true, 0]);

  fs.mkdirSync(gone);
  fs.copyFileSync(SIMPLE, path.join(gone, 'a.pub'));
  h.zenity.answer({ stdout: gone + '\n' });
  await chooseFolder(page);
  fs.rmSync(gone, { recursive: true });
  await page.click('#batch-start');
  await finished(page);
  const started = await batchOf(page);
  assert.equal(started.progress, missing);
  assert.deepEqual(started.rows, [['a.pub', 'en attente', '']]);
  assert.equal(fs.existsSync(`${gone} - PDF`), false);
  assert.deepEqual(page.errors, []);
});

test('several dropped files convert into one ZIP download; an empty folder offers only "Terminer"', async () => {
  const h = await host({ dialogs: false });
  const page = await openWindow(h.url);
  const files = [
    { name: 'Sample.pub', base64: fs.readFileSync(SAMPLE).toString('base64') },
    { name: 'Simple.PUB', base64: fs.readFileSync(SIMPLE).toString('base64') },
    { name: 'notes.txt', base64: Buffer.from('x').toString('base64') },
  ];
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) transfer.items.add(new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name));
    for (const type of ['dragenter', 'drop']) {
      document.body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, files);
  await page.waitForSelector('#batch:not([hidden])');
  assert.equal(
    (await batchOf(page)).src,
    fr('2 fichiers .pub trouvés dans fichiers déposés.\nLes fichiers convertis iront dans : un fichier ZIP dans Téléchargements'),
  );
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click('#batch-start')]);
  assert.equal(download.suggestedFilename(), 'fichiers déposés - PDF.zip');
  await finished(page);
  const result = await batchOf(page);
  assert.equal(
    result.progress,
    fr('Terminé : 2 fichiers convertis sur 2. Enregistré dans Téléchargements : fichiers déposés - PDF.zip'),
  );
  assert.deepEqual([result.rescue, result.reveal], [false, false]);
  const zip = await JSZip.loadAsync(fs.readFileSync(await download.path()));
  assert.deepEqual(Object.keys(zip.files), ['Sample.pdf', 'Simple.pdf']);

  // The same window, given an empty folder by a script, shows only the way back.
  await page.evaluate(() => window.OmbrelDesktop.prepareBatch({ folder: null, source: 'vide', out: 'x', files: [] }));
  const empty = await batchOf(page);
  assert.equal(empty.src, fr('Aucun fichier .pub dans « vide » ni dans ses sous-dossiers.'));
  assert.deepEqual([empty.setup, empty.done, empty.reveal, empty.rows.length], [false, true, false, 0]);
  assert.deepEqual(page.errors, []);
});

test('an archive that cannot be made is reported after the summary, not passed over', async () => {
  const h = await host({ dialogs: false });
  const page = await openWindow(h.url);
  const bytes = fs.readFileSync(SIMPLE).toString('base64');
  await page.evaluate(async (b64) => {
    const JSZip = await (await import('/document/shared/vendor.js')).loadJsZip();
    JSZip.prototype.generateAsync = () => Promise.reject(new Error('mémoire épuisée'));
    const file = new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'Simple.pub');
    window.OmbrelDesktop.prepareBatch({ folder: null, source: 'essai', out: 'x', files: [{ file, name: file.name }] });
  }, bytes);
  await page.click('#batch-start');
  await finished(page);
  assert.equal((await batchOf(page)).progress,
    fr('Terminé : 1 fichier converti sur 1. L’enregistrement a échoué : mémoire épuisée'));
  assert.deepEqual(page.errors, []);
});

test('a second folder conversion started during a run leaves the first run its pages on the stage', async () => {
  const h = await host({ dialogs: false });
  const page = await openWindow(h.url);
  // Every PDF is made from pages that stay in the document until it is done: the PDF writer, as
  // this page receives it, notes for each file whether its pages were still there at its end.
  await page.route('**/document/write/pdf/export.js', async (route) => {
    const res = await route.fetch();
    const body = (await res.text()).replace('async function toPdf(svgs, options) {', `async function toPdf(svgs, options) {
  const blob = await toPdfAsWritten(svgs, options);
  (window.seenPdfs ||= []).push(options.title + (svgs.every((svg) => svg.isConnected) ? '' : ' (pages gone)'));
  return blob;
}
async function toPdfAsWritten(svgs, options) {`);
    await route.fulfill({ response: res, body });
  });
  await page.reload();
  await windowReady(page);
  const docs = Object.fromEntries([SAMPLE, SIMPLE, WIZARD].map((f) => [path.basename(f), fs.readFileSync(f).toString('base64')]));
  const exports = await page.evaluate(async (b64) => {
    const file = (name) => new File([Uint8Array.from(atob(b64[name]), (c) => c.charCodeAt(0))], name);
    const job = (source, names) => ({ folder: null, source, out: 'x', files: names.map((n) => ({ file: file(n), name: n })) });
    const D = window.OmbrelDesktop;
    D.prepareBatch(job('un', ['wizard98.pub', 'Sample.pub']));
    const first = D.runBatch();
    D.prepareBatch(job('deux', ['Simple.pub', 'Sample.pub']));
    await Promise.all([first, D.runBatch()]);
    return window.seenPdfs.sort();
  }, docs);
  assert.deepEqual(exports, ['Sample', 'Sample', 'Simple', 'wizard98']);
  assert.deepEqual(page.errors, []);
});

test('"Arrêter" lets the file in hand finish and converts no further file', async () => {
  const h = await host();
  const src = path.join(h.env.root, 'Trois');
  fs.mkdirSync(src);
  for (const name of ['a.pub', 'b.pub', 'c.pub']) fs.copyFileSync(SAMPLE, path.join(src, name));
  const page = await openWindow(h.url);
  h.zenity.answer({ stdout: src + '\n' });
  await chooseFolder(page);
  assert.equal(await page.isVisible('#batch-stop'), false);
  // The stop comes in the very turn the first file is taken in hand.
  await page.evaluate(() => {
    const list = document.getElementById('batch-list');
    const watch = new MutationObserver(() => {
      if (!list.querySelector('li.working')) return;
      watch.disconnect();
      document.getElementById('batch-stop').click();
    });
    watch.observe(list, { subtree: true, attributes: true, attributeFilter: ['class'] });
    document.getElementById('batch-start').click();
  });
  await page.waitForFunction(() => document.getElementById('batch-stop').disabled);
  await finished(page);
  const result = await batchOf(page);
  assert.equal(result.progress, fr(`Conversion arrêtée : 1 fichier converti sur 3. Rapport : ${src} - PDF/rapport.csv`));
  assert.deepEqual(result.rows, [['a.pub', '2 pages', 'done'], ['b.pub', 'en attente', ''], ['c.pub', 'en attente', '']]);
  assert.deepEqual(fs.readdirSync(`${src} - PDF`).sort(), ['a.pdf', 'rapport.csv']);
  const report = readReport(`${src} - PDF/rapport.csv`);
  assert.deepEqual(report.slice(1).map((r) => Object.values(r).join('|')), [`${src}/b.pub|non converti||||`, `${src}/c.pub|non converti||||`]);
  assert.equal(await page.isVisible('#batch-stop'), false);
  assert.deepEqual(page.errors, []);
});
