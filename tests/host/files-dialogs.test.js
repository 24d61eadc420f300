'use strict';
// Which desktop programs the host's dialogs use: kdialog when zenity is missing, none at all
// (every dialog answers as cancelled), and the documents folder from xdg-user-dir.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../lib/host');

// isolatedPath: the stand-ins are the only programs the host finds.
async function withHost(standIns, body) {
  const host = await startHost([], { standIns, isolatedPath: true });
  try {
    await body(host);
  } finally {
    host.cleanup();
  }
}
const post = (host, name, options = {}) => host.api(name, { method: 'POST', ...options });

test('kdialog stands in for a missing zenity, with the same results', () => withHost(['kdialog'], async (host) => {
  const kdialog = host.standIn('kdialog');
  const docs = path.join(host.env.root, 'docs');
  fs.mkdirSync(docs);
  fs.writeFileSync(path.join(docs, 'un.pub'), '1');
  fs.writeFileSync(path.join(docs, 'deux.pub'), '22');
  assert.equal((await host.api('state')).json.dialogs, true);

  kdialog.answer({ stdout: `${docs}/deux.pub\n${docs}/un.pub\n` });
  const opened = await post(host, 'open-dialog');
  assert.deepEqual(kdialog.calls().at(-1).argv,
    ['--title=Ouvrir des fichiers Publisher', '--getopenfilename', '--multiple', '--separate-output', '--',
      `${host.env.home}/Documents`, '*.pub *.PUB *.Pub|Documents Publisher (*.pub)\n*|Tous les fichiers']);
  assert.deepEqual(opened.json.files.map((f) => f.name), ['deux.pub', 'un.pub']);

  kdialog.answer({ stdout: `${docs}/export\n` });
  const saved = await post(host, 'save', { query: { name: 'export.pptx', src: opened.json.files[0].id }, body: 'pk' });
  assert.deepEqual(kdialog.calls().at(-1).argv,
    ['--title=Enregistrer sous', '--getsavefilename', '--', `${docs}/export.pptx`, 'Présentation PowerPoint (*.pptx *.PPTX)']);
  assert.deepEqual(saved.json, { path: `${docs}/export.pptx` });
  assert.equal(fs.readFileSync(`${docs}/export.pptx`, 'utf8'), 'pk');

  kdialog.answer({ stdout: `${docs}/\n` });
  const folder = await post(host, 'folder-dialog');
  assert.equal(kdialog.calls().at(-1).argv[1], '--getexistingdirectory');
  assert.equal(folder.json.source, docs);
  assert.deepEqual(folder.json.files.map((f) => f.rel), ['deux.pub', 'un.pub']);

  kdialog.answer({ code: 1 });
  assert.deepEqual((await post(host, 'folder-dialog')).json, { cancel: true });
}));

test('without any dialog program every dialog answers as cancelled', () => withHost(['xdg-open'], async (host) => {
  assert.equal((await host.api('state')).json.dialogs, false);
  assert.deepEqual((await post(host, 'open-dialog')).json, { files: null });
  assert.deepEqual((await post(host, 'save', { query: { name: 'a.pdf' }, body: 'x' })).json, { cancel: true });
  assert.deepEqual((await post(host, 'folder-dialog')).json, { cancel: true });
}));

test('the documents folder comes from xdg-user-dir, unless it only names the home folder', () =>
  withHost(['zenity', 'xdg-user-dir'], async (host) => {
    const zenity = host.standIn('zenity');
    const userDir = host.standIn('xdg-user-dir');
    userDir.answer({ stdout: '/srv/partage/Mes documents\n' });
    await post(host, 'save', { query: { name: 'a.pdf' }, body: 'x' });
    assert.deepEqual(userDir.calls().at(-1).argv, ['DOCUMENTS']);
    assert.equal(zenity.calls().at(-1).argv[4], '--filename=/srv/partage/Mes documents/a.pdf');

    userDir.answer({ stdout: `${host.env.home}\n` });
    await post(host, 'save', { query: { name: 'a.pdf' }, body: 'x' });
    assert.equal(zenity.calls().at(-1).argv[4], `--filename=${host.env.home}/Documents/a.pdf`);

    userDir.answer({ code: 1 });
    await post(host, 'save', { query: { name: 'a.pdf' }, body: 'x' });
    assert.equal(zenity.calls().at(-1).argv[4], `--filename=${host.env.home}/Documents/a.pdf`);
  }));
