'use strict';
// A folder chosen in a dialog that takes no files is found while the user is still choosing: the
// real host runs in a mount namespace of its own where a read-only disk holds a folder of
// documents; the save dialog comes back in the documents folder, the folder conversion offers
// another folder for its outputs.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startHost } = require('../lib/host');

const ROOT = path.resolve(__dirname, '..', '..');
const BINARY = process.env.OMBREL_TEST_HOST || path.join(ROOT, 'build', 'ombrel');
const canMount = process.getuid?.() === 0 &&
  spawnSync('unshare', ['-m', '--propagation', 'private', 'true']).status === 0;

// A host whose `disk` is a read-only tmpfs holding journaux/a.pub.
async function hostOnReadOnlyDisk(t) {
  const wrapperDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-ro-'));
  const disk = path.join(wrapperDir, 'disque');
  fs.mkdirSync(disk);
  const wrapper = path.join(wrapperDir, 'ombrel');
  fs.writeFileSync(wrapper, `#!/bin/sh
exec unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs "$1" && mkdir "$1/journaux" && echo x > "$1/journaux/a.pub" && mount -o remount,ro "$1" && shift && exec "$@"' sh "${disk}" "${BINARY}" "$@"
`, { mode: 0o755 });
  const host = await startHost([], { binary: wrapper });
  t.after(() => {
    host.cleanup();
    fs.rmSync(wrapperDir, { recursive: true, force: true });
  });
  return { host, disk, zenity: host.standIn('zenity') };
}

const post = (host, name, options = {}) => host.api(name, { method: 'POST', ...options });

test('saving into a read-only folder says why and asks again in the documents folder',
  { skip: !canMount && 'needs root and mount namespaces' }, async (t) => {
    const { host, disk, zenity } = await hostOnReadOnlyDisk(t);
    const docs = path.join(host.env.home, 'Documents');
    fs.mkdirSync(docs);
    zenity.answer({ stdout: `${disk}/journaux/lettre.pdf\n` });
    zenity.answer({});  // the message, dismissed
    zenity.answer({ stdout: `${docs}/lettre.pdf\n` });
    const saved = await post(host, 'save', { query: { name: 'lettre.pdf' }, body: '%PDF' });
    assert.deepEqual(saved.json, { path: `${docs}/lettre.pdf` });
    const [, message, again] = zenity.calls();
    assert.equal(message.argv[0], '--error');
    assert.ok(message.argv.includes(
      `--text=Impossible d’enregistrer dans « ${disk}/journaux » : le disque est en lecture seule.\n\nChoisissez un autre dossier.`),
    message.argv.join(' '));
    assert.ok(again.argv.includes(`--filename=${docs}/lettre.pdf`), again.argv.join(' '));
    assert.equal(fs.readFileSync(`${docs}/lettre.pdf`, 'utf8'), '%PDF');
  });

test('a folder on a read-only disk gets its outputs in another folder the user chooses, or none',
  { skip: !canMount && 'needs root and mount namespaces' }, async (t) => {
    const { host, disk, zenity } = await hostOnReadOnlyDisk(t);
    const elsewhere = path.join(host.env.root, 'ailleurs');
    fs.mkdirSync(elsewhere);
    zenity.answer({ stdout: `${disk}/journaux\n` });
    zenity.answer({});  // "Oui"
    zenity.answer({ stdout: `${elsewhere}\n` });
    const chosen = await post(host, 'folder-dialog', { query: { suffix: 'PDF' } });
    assert.equal(chosen.json.out, `${elsewhere}/journaux - PDF`);
    assert.deepEqual(chosen.json.files.map((f) => f.rel), ['a.pub']);
    const question = zenity.calls()[1].argv;
    assert.equal(question[0], '--question');
    assert.ok(question.includes(`--text=Les fichiers convertis ne peuvent pas être rangés dans « ${disk} » : ` +
      'le disque est en lecture seule.\n\nChoisir un autre dossier pour les y ranger ?'), question.join(' '));

    // "Non": nothing is registered.
    zenity.answer({ stdout: `${disk}/journaux\n` });
    assert.deepEqual((await post(host, 'folder-dialog')).json, { cancel: true });
    assert.equal(zenity.calls().length, 5);
  });
