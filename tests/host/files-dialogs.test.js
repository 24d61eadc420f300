'use strict';
// Which desktop programs the host's dialogs use: kdialog when zenity is missing, none at all
// (every dialog answers as cancelled), and the documents folder from xdg-user-dir.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { makeStandIns, startHost } = require('./files-stand-ins');

async function withHost(programs, body) {
  const standIns = makeStandIns([...programs, 'browser']);
  const host = await startHost(standIns);
  try {
    await body(standIns, host);
  } finally {
    await host.stop();
    standIns.remove();
  }
}

test('kdialog stands in for a missing zenity, with the same results', () => withHost(['kdialog'], async (standIns, host) => {
  const docs = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-kdialog-'));
  try {
    fs.writeFileSync(path.join(docs, 'un.pub'), '1');
    fs.writeFileSync(path.join(docs, 'deux.pub'), '22');
    assert.equal((await host.api('state', { method: 'GET' })).json.dialogs, true);

    standIns.answer('kdialog', `${docs}/deux.pub\n${docs}/un.pub\n`);
    const opened = await host.api('open-dialog');
    assert.deepEqual(standIns.calls('kdialog').at(-1),
      ['--title=Ouvrir des fichiers Publisher', '--getopenfilename', '--multiple', '--separate-output']);
    assert.deepEqual(opened.json.files.map((f) => f.name), ['deux.pub', 'un.pub']);

    standIns.answer('kdialog', `${docs}/export\n`);
    const saved = await host.api('save', { query: { name: 'export.pptx', src: opened.json.files[0].id }, body: 'pk' });
    assert.deepEqual(standIns.calls('kdialog').at(-1),
      ['--title=Enregistrer sous', '--getsavefilename', '--', `${docs}/export.pptx`, 'Présentation PowerPoint (*.pptx *.PPTX)']);
    assert.deepEqual(saved.json, { path: `${docs}/export.pptx` });

    standIns.answer('kdialog', `${docs}/\n`);
    const folder = await host.api('folder-dialog');
    assert.equal(standIns.calls('kdialog').at(-1)[1], '--getexistingdirectory');
    assert.equal(folder.json.source, docs);

    standIns.answer('kdialog', '', 1);
    assert.deepEqual((await host.api('folder-dialog')).json, { cancel: true });
  } finally {
    fs.rmSync(docs, { recursive: true, force: true });
  }
}));

test('without any dialog program every dialog answers as cancelled', () => withHost([], async (standIns, host) => {
  assert.equal((await host.api('state', { method: 'GET' })).json.dialogs, false);
  assert.deepEqual((await host.api('open-dialog')).json, { files: null });
  assert.deepEqual((await host.api('save', { query: { name: 'a.pdf' }, body: 'x' })).json, { cancel: true });
  assert.deepEqual((await host.api('folder-dialog')).json, { cancel: true });
}));

test('the documents folder comes from xdg-user-dir, unless it only names the home folder', () =>
  withHost(['zenity', 'xdg-user-dir'], async (standIns, host) => {
    standIns.answer('zenity', '', 1);
    standIns.answer('xdg-user-dir', '/srv/partage/Mes documents\n');
    await host.api('save', { query: { name: 'a.pdf' }, body: 'x' });
    assert.deepEqual(standIns.calls('xdg-user-dir').at(-1), ['DOCUMENTS']);
    assert.equal(standIns.calls('zenity').at(-1)[4], '--filename=/srv/partage/Mes documents/a.pdf');

    standIns.answer('xdg-user-dir', `${host.home}\n`);
    await host.api('save', { query: { name: 'a.pdf' }, body: 'x' });
    assert.equal(standIns.calls('zenity').at(-1)[4], `--filename=${host.home}/Documents/a.pdf`);
  }));
