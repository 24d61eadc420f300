'use strict';
// « Afficher dans le dossier » without a file manager: where the desktop gives folders to a web
// browser, nothing is opened (the browser would show a listing of the folder) and the window is
// told where the file is.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../lib/host');

const post = (host, name, body, query) => host.api(name, { method: 'POST', body, query });

test('reveal names the folder instead of opening a browser on it; a file manager shows it', async (t) => {
  const host = await startHost([], { standIns: ['zenity', 'xdg-open', 'gdbus', 'xdg-mime'], isolatedPath: true });
  t.after(() => host.cleanup());
  const docs = path.join(host.env.root, 'docs');
  fs.mkdirSync(docs);
  const target = path.join(docs, 'affiche.pdf');
  host.standIn('zenity').answer({ stdout: target });
  await post(host, 'save', '%PDF', { name: 'affiche.pdf' });
  const mime = host.standIn('xdg-mime');

  mime.answer({ stdout: 'chromium.desktop\n' });
  assert.deepEqual((await post(host, 'reveal', { path: target })).json, { shown: false, folder: docs });
  assert.deepEqual(mime.calls()[0].argv, ['query', 'default', 'inode/directory']);

  mime.answer({ stdout: 'org.gnome.Nautilus.desktop\n' });
  host.standIn('gdbus').answer({ code: 0 });
  assert.deepEqual((await post(host, 'reveal', { path: target })).json, { ok: true });
  await host.standIn('gdbus').waitForCalls(1);
  assert.equal(host.standIn('xdg-open').calls().length, 0, 'no browser was asked to open the folder');
});
