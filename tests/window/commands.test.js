'use strict';
// The viewer's save, export and print commands, end to end: the real host writes what the real
// exporters made from the live pages; the stand-in Save dialog answers paths in a temporary folder.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const JSZip = require('jszip');
const { windowSuite, statusOf, CORPUS } = require('./window-host');
const { assertArchive } = require('../lib/pdf-archive');

const MULTI = path.join(CORPUS, 'libmspub-test', '8.5', 'wizard98.pub');
const SINGLE = path.join(CORPUS, 'poi', 'Simple.pub');

const { host: startHost, openWindow } = windowSuite();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-commands-'));
after(() => {
  fs.rmSync(scratch, { recursive: true, force: true });
});

// A host started on `source` copied as Programme.PUB, and its window with the document open.
async function programme(source, options = {}) {
  const docs = fs.mkdtempSync(path.join(scratch, 'docs-'));
  const file = path.join(docs, 'Programme.PUB');
  fs.copyFileSync(source, file);
  const host = await startHost({ files: [file], dialogs: options.dialogs });
  const page = await openWindow(host.url);
  await page.waitForFunction(() => window.OmbrelDesktop.current, null, { timeout: 60000 });
  const pages = await page.evaluate(() => window.OmbrelDesktop.current.svgs.length);
  return { host, page, docs, file, pages };
}

// Clicks a viewer button and waits until the status lines settle on something other than a
// busy message; returns both lines.
async function run(page, button) {
  await page.click(button);
  await page.waitForFunction(() => !document.body.classList.contains('is-busy'), null, { timeout: 120000 });
  return statusOf(page);
}

const pngSize = (bytes) => {
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

test('Programme.PUB of several pages saves as Programme.pdf (plain and PDF/A), .pptx, .docx, .txt and Programme-images.zip', async () => {
  const { host, page, docs, pages } = await programme(MULTI);
  assert.ok(pages > 1);
  const outputs = {
    '#btn-pdf': ['Programme.pdf', (b) => assert.equal(b.subarray(0, 5).toString(), '%PDF-')],
    '#btn-pdfa': ['Programme.pdf', (b, file) => assert.equal(assertArchive(file).info.Title, 'Programme')],
    '#btn-pptx': ['Programme.pptx', (b) => assert.equal(b.subarray(0, 2).toString(), 'PK')],
    '#btn-docx': ['Programme.docx', (b) => assert.equal(b.subarray(0, 2).toString(), 'PK')],
    '#btn-txt': ['Programme.txt', (b) => assert.match(b.toString('utf8'), /^--- 1 ---\n/)],
    '#btn-png': ['Programme-images.zip', null],
  };
  for (const [button, [name, check]] of Object.entries(outputs)) {
    const saved = path.join(host.out, name);
    host.zenity.answer({ stdout: saved + '\n' });
    const shown = await run(page, button);
    assert.deepEqual(shown, { home: `Enregistré\u00a0: ${saved}`, viewer: `Enregistré\u00a0: ${saved}`, err: false, busy: false });
    assert.equal(await page.isVisible('#reveal'), true);
    if (check) check(fs.readFileSync(saved), saved);
  }
  // The Save dialog started beside the document, with the suggested name.
  const saves = host.zenity.calls().map((c) => c.argv).filter((c) => c.includes('--save'));
  assert.deepEqual(
    saves.map((c) => c.find((a) => a.startsWith('--filename='))),
    Object.values(outputs).map(([name]) => `--filename=${path.join(docs, name)}`),
  );

  const archive = path.join(host.out, 'Programme-images.zip');
  const zip = await JSZip.loadAsync(fs.readFileSync(archive));
  const names = Object.keys(zip.files);
  assert.deepEqual(names, Array.from({ length: pages }, (_, i) => `Programme-${String(i + 1).padStart(2, '0')}.png`));
  for (const name of names) pngSize(await zip.file(name).async('nodebuffer'));
  const methods = execFileSync('zipinfo', ['-v', archive], { encoding: 'utf8' }).match(/compression method:.*/g);
  assert.deepEqual(methods, names.map(() => 'compression method:                             none (stored)'));

  // "Afficher dans le dossier" hands the saved path back to the host, which shows it.
  await page.click('#reveal');
  const revealed = () => ['gdbus', 'xdg-open'].flatMap((n) => host.standIn(n).calls().map((c) => c.argv.join(' '))).join(' | ');
  for (const end = Date.now() + 20000; !revealed().includes('Programme-images.zip');) {
    assert.ok(Date.now() < end, revealed());
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.deepEqual(await statusOf(page).then((s) => s.err), false);
  assert.deepEqual(page.errors, []);
});

test('a one-page Programme.PUB saves as Programme.png at the resolution chosen at that moment', async () => {
  const { host, page, pages } = await programme(SINGLE);
  assert.equal(pages, 1);
  const [w, h] = await page.evaluate(() => {
    const box = window.OmbrelDesktop.current.svgs[0].getAttribute('viewBox').split(/\s+/).map(Number);
    return [box[2], box[3]];
  });
  for (const dpi of [96, 300]) {
    await page.selectOption('#png-dpi', String(dpi));
    host.zenity.answer({ stdout: path.join(host.out, 'Programme.png') + '\n' });
    const shown = await run(page, '#btn-png');
    assert.equal(shown.viewer, `Enregistré\u00a0: ${path.join(host.out, 'Programme.png')}`);
    const size = pngSize(fs.readFileSync(path.join(host.out, 'Programme.png')));
    assert.deepEqual(size, [Math.round((w * dpi) / 72), Math.round((h * dpi) / 72)], `${dpi} dpi`);
  }
  const suggested = host.zenity.calls().map((c) => c.argv.find((a) => a.startsWith('--filename=')));
  assert.ok(suggested.every((arg) => arg.endsWith('/Programme.png')), suggested.join(' '));
});

test('a cancelled Save leaves the status lines empty; a failed write is shown, the document stays', async () => {
  const { host, page } = await programme(SINGLE);
  host.zenity.answer({ code: 1 });
  assert.deepEqual(await run(page, '#btn-pdf'), { home: '', viewer: '', err: false, busy: false });
  assert.equal(await page.isVisible('#reveal'), false);
  assert.deepEqual(fs.readdirSync(host.out), []);

  const missing = path.join(host.out, 'absent', 'dossier');
  host.zenity.answer({ stdout: path.join(missing, 'Programme.txt') + '\n' });
  const failed = await run(page, '#btn-txt');
  assert.equal(failed.err, true);
  assert.equal(failed.home, failed.viewer);
  assert.ok(failed.viewer.startsWith(`L’enregistrement a échoué\u00a0: impossible d’écrire ${missing}/Programme.txt`), failed.viewer);
  assert.equal(await page.evaluate(() => window.OmbrelDesktop.current.name), 'Programme.PUB');
  assert.equal(await page.isVisible('#viewer'), true);
});

test('a PDF export that fails says in French on which page and why, and writes nothing', async () => {
  const { host, page } = await programme(SINGLE);
  // The writer's own downloads of the faces fail; the screen keeps its fonts.
  await page.route('**/document/fonts/*.ttf', (route) =>
    (route.request().resourceType() === 'fetch' ? route.fulfill({ status: 404, body: '' }) : route.continue()));
  host.zenity.answer({ stdout: path.join(host.out, 'Programme.pdf') + '\n' });
  const failed = await run(page, '#btn-pdf');
  assert.equal(failed.err, true);
  assert.match(failed.viewer, /^L’enregistrement a échoué\u00a0: l’export PDF a échoué sur la page 1 : la police « [a-z]+-(R|B|I|BI) » n’a pas pu être chargée$/);
  assert.deepEqual(fs.readdirSync(host.out), []);
});

test('without native dialogs every output is downloaded under its name', async () => {
  const { page, pages } = await programme(MULTI, { dialogs: false });
  assert.equal(await page.evaluate(() => window.OmbrelDesktop.state.dialogs), false);
  for (const [button, name] of [
    ['#btn-pdf', 'Programme.pdf'],
    ['#btn-pptx', 'Programme.pptx'],
    ['#btn-docx', 'Programme.docx'],
    ['#btn-txt', 'Programme.txt'],
    ['#btn-png', 'Programme-images.zip'],
  ]) {
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click(button)]);
    assert.equal(download.suggestedFilename(), name);
    const file = await download.path();
    assert.ok(fs.statSync(file).size > 0);
    await page.waitForFunction(() => !document.body.classList.contains('is-busy'));
    const note = `Enregistré dans Téléchargements\u00a0: ${name}`;
    assert.deepEqual(await statusOf(page), { home: note, viewer: note, err: false, busy: false });
    assert.equal(await page.isVisible('#reveal'), false);
  }
  assert.ok(pages > 1);
});

test('printing twice leaves one invisible print frame holding the PDF, which never keeps the focus', async () => {
  const { page } = await programme(SINGLE);
  for (let i = 0; i < 2; i++) assert.deepEqual(await run(page, '#btn-print'), { home: '', viewer: '', err: false, busy: false });
  await page.waitForFunction(() => document.querySelector('iframe.print-frame')?.inert === true, null, { timeout: 60000 });
  const frames = await page.evaluate(() =>
    [...document.querySelectorAll('iframe.print-frame')].map((f) => {
      const r = f.getBoundingClientRect();
      return { blob: f.src.startsWith('blob:'), w: r.width, h: r.height, opacity: getComputedStyle(f).opacity, inert: f.inert };
    }),
  );
  assert.deepEqual(frames, [{ blob: true, w: 1, h: 1, opacity: '0', inert: true }]);
  const pdf = await page.evaluate(async () => {
    const res = await fetch(document.querySelector('iframe.print-frame').src);
    return new TextDecoder().decode((await res.arrayBuffer()).slice(0, 5));
  });
  assert.equal(pdf, '%PDF-');
});
