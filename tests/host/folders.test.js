'use strict';
// Folder conversion endpoints against the real host: folder-dialog (choice and scan) and
// write-out (outputs written inside the output folder only).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../lib/host');

let host, top;
test.before(async () => {
  host = await startHost([], { standIns: ['zenity', 'xdg-open'] });
  top = path.join(host.env.root, 'docs');
  fs.mkdirSync(top);
});
test.after(() => host.cleanup());

const zenity = () => host.standIn('zenity');
const post = (name, options = {}) => host.api(name, { method: 'POST', ...options });

function tree(root, files) {
  for (const [rel, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), bytes);
  }
}

async function chooseFolder(folder, query = {}) {
  zenity().answer({ stdout: `${folder}\n` });
  return (await post('folder-dialog', { query })).json;
}

test('folder dialog: the scan takes .pub files in lower-case order and names the output folder', async () => {
  const src = path.join(top, 'Journaux');
  tree(src, {
    'c.pub': 'ccc', 'B.pub': 'b', 'a/z.pub': 'zz', 'a/b/y.PUB': 'y', '.cache.pub': '.', '~verrou.pub': '~',
    'ancien.pub.bak': 'x', 'notes.txt': 'x', '.cachés/x.pub': 'x',
  });
  const reply = await chooseFolder(`${src}/`);
  assert.deepEqual(zenity().calls().at(-1).argv, ['--file-selection', '--directory',
    '--title=Choisissez le dossier qui contient les fichiers .pub. Les fichiers convertis seront rangés dans un nouveau dossier à côté, sans toucher aux originaux.',
    `--filename=${host.env.home}/Documents/`]);
  assert.match(reply.folder, /^[0-9a-f]{16}$/);
  assert.equal(reply.source, src);
  assert.equal(reply.out, `${src} - PDF`);
  assert.deepEqual(reply.files.map((f) => [f.rel, f.name, f.size]), [
    ['.cache.pub', '.cache.pub', 1], ['a/b/y.PUB', 'y.PUB', 1], ['a/z.pub', 'z.pub', 2], ['B.pub', 'B.pub', 1], ['c.pub', 'c.pub', 3],
  ]);
  // Each entry is a registered file the page may read.
  assert.equal((await host.api('file', { query: { id: reply.files[4].id } })).body, 'ccc');

  assert.equal((await chooseFolder(src, { suffix: 'PNG' })).out, `${src} - PNG`);
  assert.equal(zenity().calls().at(-1).argv[3], `--filename=${src}/`, 'the chooser starts in the last folder');
  assert.equal((await chooseFolder(src, { suffix: '../../ailleurs' })).out, `${src} - PDF`);
  const empty = path.join(top, 'Vide');
  fs.mkdirSync(empty);
  assert.deepEqual((await chooseFolder(empty)).files, null);
  zenity().answer({ code: 1 });
  assert.deepEqual((await post('folder-dialog')).json, { cancel: true });
});

test('folder dialog: more than 20000 documents give exactly the first 20000, sorted', async () => {
  const src = path.join(top, 'Beaucoup');
  fs.mkdirSync(src);
  for (let i = 0; i < 20005; i++) fs.writeFileSync(path.join(src, `f${i}.pub`), '');
  const reply = await chooseFolder(src);
  assert.equal(reply.files.length, 20000);
  const rels = reply.files.map((f) => f.rel);
  assert.deepEqual(rels, [...rels].sort());
  // The scan walks in name order, so the last five names in byte order are the ones left out.
  const all = fs.readdirSync(src).sort();
  assert.deepEqual(rels, all.slice(0, 20000));
});

test('write-out: outputs land under their relative path inside the output folder', async () => {
  const src = path.join(top, 'Classe');
  tree(src, { 'menu.pub': 'pub' });
  const job = await chooseFolder(src);
  const write = (rel, body = 'sortie', folder = job.folder) => post('write-out', { query: { folder, rel }, body });

  const first = await write('sous\\dossier\\page 1.png', Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  assert.deepEqual(first.json, { path: `${job.out}/sous/dossier/page 1.png` });
  assert.deepEqual(fs.readFileSync(first.json.path), Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  const likeIt = path.join(top, 'mode-0755');
  fs.mkdirSync(likeIt, { mode: 0o755 });  // the same mode through the same file-creation mask
  assert.equal(fs.statSync(`${job.out}/sous`).mode & 0o777, fs.statSync(likeIt).mode & 0o777);
  assert.deepEqual((await write('../../menu.pdf')).json, { path: `${job.out}/menu.pdf` });
  assert.deepEqual((await write('../../menu.pdf', 'encore')).json, { path: `${job.out}/menu.pdf` });
  assert.equal(fs.readFileSync(`${job.out}/menu.pdf`, 'utf8'), 'encore');
  assert.deepEqual(fs.readdirSync(src), ['menu.pub']);

  const errors = [
    ['', job.folder, 'chemin refusé'], ['..\\..', job.folder, 'chemin refusé'], ['menu.pub', job.folder, 'type de fichier non prévu'],
    ['a.pdf.exe', job.folder, 'type de fichier non prévu'], ['menu.pdf', '0123456789abcdef', 'dossier inconnu'],
    ['', '', 'dossier inconnu'],
  ];
  for (const [rel, folder, error] of errors) {
    const res = await write(rel, 'x', folder);
    assert.equal(res.status, 400);
    assert.deepEqual(res.json, { error }, `${folder} ${rel}`);
  }

  const before = host.standIn('xdg-open').calls().length;
  assert.deepEqual((await post('reveal', { body: { path: job.out } })).json, { ok: true });
  assert.deepEqual((await host.standIn('xdg-open').waitForCalls(before + 1)).at(-1).argv, [job.out]);
  assert.deepEqual((await post('reveal', { body: { path: `${job.out}/sous/dossier/page 1.png` } })).json, { ok: true });
});

test('write-out: a symbolic link inside the output folder never leads outside it', async () => {
  const src = path.join(top, 'Liens');
  tree(src, { 'a.pub': 'pub' });
  const job = await chooseFolder(src);
  const elsewhere = path.join(top, 'ailleurs');
  tree(elsewhere, { 'garde.pdf': 'intact' });
  fs.mkdirSync(job.out);
  fs.symlinkSync(elsewhere, path.join(job.out, 'lien'));
  fs.symlinkSync(path.join(elsewhere, 'garde.pdf'), path.join(job.out, 'garde.pdf'));

  for (const rel of ['lien/garde.pdf', 'lien/neuf/b.pdf', 'garde.pdf', 'x/../lien/c.pdf']) {
    const res = await post('write-out', { query: { folder: job.folder, rel }, body: 'pirate' });
    assert.deepEqual(res.json, { error: 'chemin refusé' }, rel);
  }
  assert.deepEqual(fs.readdirSync(elsewhere), ['garde.pdf']);
  assert.equal(fs.readFileSync(path.join(elsewhere, 'garde.pdf'), 'utf8'), 'intact');
});
