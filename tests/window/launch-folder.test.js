'use strict';
// A folder given at launch (dropped on the launcher) and `--dossier` (the menu entry's action)
// open the window on the folder conversion, against the real host and a real window.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { windowSuite, CORPUS } = require('./window-host');

const SAMPLE = path.join(CORPUS, 'poi', 'Sample.pub');
const SIMPLE = path.join(CORPUS, 'poi', 'Simple.pub');

const { host, openWindow } = windowSuite();

const panelOf = (page) =>
  page.evaluate(() => ({
    batch: !document.getElementById('batch').hidden,
    home: !document.getElementById('home').hidden,
    choose: !document.getElementById('batch-choose').hidden,
    start: !document.getElementById('batch-start').hidden,
    src: document.getElementById('batch-src').textContent,
    rows: [...document.querySelectorAll('#batch-list .b-name')].map((n) => n.textContent),
    address: location.search,
  }));

test('a folder on the command line opens its window on the folder conversion of that folder', async (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-launch-folder-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const src = path.join(tmp, 'Affiches');
  fs.mkdirSync(src);
  fs.copyFileSync(SAMPLE, path.join(src, 'A.pub'));
  fs.copyFileSync(SIMPLE, path.join(src, 'B.pub'));
  const h = await host({ files: [src] });

  // The address names the folder by an id only, and opens no document.
  const params = new URL(h.url).searchParams;
  assert.match(params.get('dossier'), /^[0-9a-f]{16}$/);
  assert.equal(params.get('open'), null);
  assert.ok(!h.url.includes('Affiches'), 'no path in the address');

  const page = await openWindow(h.url);
  await page.waitForSelector('#batch-start:not([hidden])');
  const shown = await panelOf(page);
  assert.equal(shown.batch, true);
  assert.equal(shown.home, false);
  assert.equal(shown.choose, false);
  assert.deepEqual(shown.rows, ['A.pub', 'B.pub']);
  assert.ok(shown.src.includes(`${src} - PDF`), shown.src);
  assert.equal(shown.address, '', 'the id leaves the address once used');
  assert.deepEqual(h.zenity.calls(), [], 'no folder dialog');

  // The id is good once, and the page cannot name a folder of its own instead.
  const offer = params.get('dossier');
  const replies = await page.evaluate(async (ids) => {
    const out = [];
    for (const id of ids) {
      const res = await fetch('/api/folder-dialog?suffix=PDF&offer=' + encodeURIComponent(id), { method: 'POST', body: '{}' });
      out.push([res.status, await res.json()]);
    }
    return out;
  }, [offer, '/etc', tmp]);
  for (const reply of replies) assert.deepEqual(reply, [400, { error: 'dossier inconnu' }]);
  assert.deepEqual(page.errors, []);
});

test('--dossier, also handed to the running host with a folder, opens the folder panel', async (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-launch-folder-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const h = await host({ files: ['--dossier'] });
  assert.equal(new URL(h.url).searchParams.get('dossier'), 'choisir');
  const page = await openWindow(h.url);
  await page.waitForSelector('#batch-choose:not([hidden])');
  const shown = await panelOf(page);
  assert.equal(shown.batch, true);
  assert.equal(shown.start, false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'batch-format');

  // A second launch with a document and a folder: one window each, no empty one.
  const src = path.join(tmp, 'Lettres');
  fs.mkdirSync(src);
  fs.copyFileSync(SAMPLE, path.join(src, 'A.pub'));
  const run = await h.env.launch([SIMPLE, src]);
  assert.equal(run.code, 0, run.stderr);
  const urls = [await h.nextUrl(), await h.nextUrl()].map((u) => new URL(u).searchParams);
  const folderWindow = urls.find((p) => p.has('dossier'));
  const docWindow = urls.find((p) => p.has('open'));
  assert.match(folderWindow.get('dossier'), /^[0-9a-f]{16}$/);
  assert.equal(docWindow.get('dossier'), null);
  assert.equal(docWindow.get('open').split(',').length, 1);
});
