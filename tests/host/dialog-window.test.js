'use strict';
// Dialogs belong to the real window: the real host, Debian's Chromium on an X server of its own,
// the dialog program asked to attach to the window's X id (and, for zenity's file dialogs, which
// leave that out, the host attaching them itself: WM_TRANSIENT_FOR read back with xprop), one
// dialog at a time; a document already shown brings its window forward instead of a second.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { startX } = require('../lib/xvfb');
const { waitForWindow, waitForProperty, pidOf } = require('../lib/x-windows');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function ended(pid) {
  for (const end = Date.now() + 10000; Date.now() < end;) {
    try {
      process.kill(pid, 0);
    } catch {
      return;
    }
    await sleep(100);
  }
}

// A host whose window is Debian's Chromium on a fresh display; `standIns` as for startHost.
async function withWindow(t, standIns, files = [], title = undefined) {
  const x = await startX();
  const host = await startHost(files, { standIns, env: { OMBREL_BROWSER: undefined, DISPLAY: x.display } });
  let browser = 0;
  t.after(async () => {
    if (browser) {
      try {
        process.kill(browser);
      } catch {}
      await ended(browser);
    }
    x.stop();
    host.cleanup();
  });
  // Shown, as a user sees it: the host gives dialogs to a shown window only.
  const window = await waitForWindow(x.display, { cls: 'Ombrel', title });
  browser = pidOf(x.display, window.id);
  return { x, host, window };
}

const post = (host, name, options = {}) => host.api(name, { method: 'POST', ...options });

test('a dialog is attached to the window, and a second one is not opened while it shows', { timeout: 90000 }, async (t) => {
  const { host, window } = await withWindow(t, ['zenity', 'xdg-open']);
  const zenity = host.standIn('zenity');
  zenity.answer({ stdout: '', code: 1, delayMs: 60000 });
  const first = post(host, 'open-dialog');
  await zenity.waitForCalls(1, 20000);
  assert.equal(zenity.calls()[0].argv[0], `--attach=${Number(window.id)}`);

  // The second asks while the first is open: answered at once, no second dialog.
  assert.deepEqual((await post(host, 'folder-dialog')).json, { cancel: true });
  assert.deepEqual((await post(host, 'save', { query: { name: 'a.pdf' }, body: 'x' })).json, { cancel: true });
  assert.equal(zenity.calls().length, 1);
  // The first ends as cancelled once its program is gone; then the next one shows.
  process.kill(zenity.calls()[0].pid);
  assert.deepEqual((await first).json, { files: null });
  await post(host, 'folder-dialog');
  assert.equal(zenity.calls().length, 2);
});

test('zenity\'s own file dialog ends up transient for the window', { timeout: 90000 }, async (t) => {
  // The real zenity: only xdg-open is a stand-in.
  const { x, host, window } = await withWindow(t, ['xdg-open']);
  const asked = post(host, 'open-dialog');
  const dialog = await waitForWindow(x.display, { title: 'Ouvrir des fichiers Publisher' });
  const owner = await waitForProperty(x.display, dialog.id, 'WM_TRANSIENT_FOR', (v) => v.includes('#'));
  assert.equal(Number(/# (0x[0-9a-f]+)/.exec(owner)?.[1]), Number(window.id));
  // Ended by its process id, the dialog answers as cancelled.
  process.kill(pidOf(x.display, dialog.id));
  assert.deepEqual((await asked).json, { files: null });
});

test('a document a window shows is brought forward when opened again', { timeout: 90000 }, async (t) => {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'ombrel-again-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const [a, b] = ['lettre.pub', 'autre.pub'].map((n) => path.join(dir, n));
  const sample = path.join(__dirname, '..', '..', 'samples', 'SampleNewsletter.pub');
  for (const f of [a, b]) fs.copyFileSync(sample, f);
  const { host } = await withWindow(t, ['zenity', 'xdg-open'], [a], 'lettre.pub — Ombrel');
  // The window says which document it shows with its heartbeats.
  const id = new URL(host.url).searchParams.get('open');
  assert.deepEqual((await host.api('ping', { query: { w: 'fenetre-lettre', f: id } })).json, { ok: true });

  // By another path to the same file, then another file: only the second gets a window.
  fs.symlinkSync(a, path.join(dir, 'lien.pub'));
  assert.equal((await host.env.launch([path.join(dir, 'lien.pub')])).code, 0);
  assert.equal((await host.env.launch([b])).code, 0);
  const next = new URL(await host.nextUrl());
  const described = await host.api('describe', { query: { ids: next.searchParams.get('open') } });
  assert.deepEqual(described.json.files.map((f) => f.name), ['autre.pub']);
});

test('a folder a window\'s conversion panel is on is brought forward when given again, at launch or later', { timeout: 90000 }, async (t) => {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'ombrel-again-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const sample = path.join(__dirname, '..', '..', 'samples', 'SampleNewsletter.pub');
  const [lot, autre] = ['Lot', 'Autre'].map((n) => path.join(dir, n));
  for (const f of [lot, autre]) {
    fs.mkdirSync(f);
    fs.copyFileSync(sample, path.join(f, 'a.pub'));
  }
  // Given twice at launch: one window, whose title comes once the host knows its folder.
  const { host } = await withWindow(t, ['zenity', 'xdg-open'], [lot, lot], 'Lot — Convertir un dossier — Ombrel');

  // Again, by another path to it, then another folder: only the last gets a window.
  fs.symlinkSync(lot, path.join(dir, 'lien'));
  assert.equal((await host.env.launch([lot])).code, 0);
  assert.equal((await host.env.launch([path.join(dir, 'lien')])).code, 0);
  assert.equal((await host.env.launch([autre])).code, 0);
  const offer = new URL(await host.nextUrl()).searchParams.get('dossier');
  const offered = await post(host, 'folder-dialog', { query: { offer } });
  assert.equal(offered.json.source, autre);
});
