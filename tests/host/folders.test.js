'use strict';
// Folder conversion endpoints against the real host: folder-dialog (choice and scan) and
// write-out (outputs written inside the output folder only).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { startHost, sleep } = require('../lib/host');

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

test('folder dialog: more than 20000 documents give exactly the first 20000, in natural order', async () => {
  const src = path.join(top, 'Beaucoup');
  fs.mkdirSync(src);
  for (let i = 0; i < 20005; i++) fs.writeFileSync(path.join(src, `f${i}.pub`), '');
  const reply = await chooseFolder(src);
  assert.equal(reply.files.length, 20000);
  const rels = reply.files.map((f) => f.rel);
  // The scan walks in name order, so the last five names in byte order are the ones left out;
  // the list reads numbers as numbers (f9 before f10).
  const all = fs.readdirSync(src).sort();
  const number = (name) => Number(/\d+/.exec(name)[0]);
  assert.deepEqual(rels, all.slice(0, 20000).sort((a, b) => number(a) - number(b)));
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

test('write-out and the report: an output folder that another user planted as a link is refused, naming it', { skip: process.getuid() !== 0 && 'needs root to plant a link as another user' }, async () => {
  // A shared folder where anyone may add entries; the victim's own documents elsewhere.
  const shared = path.join(top, 'Partage');
  tree(shared, { 'src/a.pub': 'pub' });
  fs.chmodSync(shared, 0o777);
  const victim = path.join(top, 'Mes documents');
  tree(victim, { 'a.pdf': 'le vrai' });
  const job = await chooseFolder(path.join(shared, 'src'));
  fs.symlinkSync(victim, job.out);
  fs.lchownSync(job.out, 65534, 65534);
  const refused = `le dossier ${job.out} passe par le lien ${job.out}, qui n’est pas à vous : refusé`;

  const res = await post('write-out', { query: { folder: job.folder, rel: 'a.pdf' }, body: 'pirate' });
  assert.deepEqual(res.json, { error: refused });
  const report = await post('folder-report', { query: { folder: job.folder }, body: { rows: [{ id: job.files[0].id, status: 'failed' }] } });
  assert.deepEqual(report.json, { error: refused });
  assert.deepEqual(fs.readdirSync(victim), ['a.pdf']);
  assert.equal(fs.readFileSync(path.join(victim, 'a.pdf'), 'utf8'), 'le vrai');

  // The user's own link there is the user's choice, and is followed.
  fs.unlinkSync(job.out);
  fs.symlinkSync(victim, job.out);
  assert.deepEqual((await post('write-out', { query: { folder: job.folder, rel: 'b.pdf' }, body: 'sortie' })).json, { path: `${job.out}/b.pdf` });
  assert.equal(fs.readFileSync(path.join(victim, 'b.pdf'), 'utf8'), 'sortie');
});

test('the report: cells a spreadsheet would take for formulas are written as text', async () => {
  const src = path.join(top, 'Formules');
  const names = ['=HYPERLINK("x")', '+1', '-1', '@SUM(A1)', '\tonglet', 'sans risque'];
  tree(src, Object.fromEntries(names.map((n) => [`${n}.pub`, 'pub'])));
  const job = await chooseFolder(src);
  const rows = job.files.map((f) => ({ id: f.id, status: 'failed', message: f.name.startsWith('s') ? '=1+1' : 'lu', outputs: [`${job.out}/${f.name.replace(/pub$/, 'pdf')}`] }));
  assert.deepEqual((await post('folder-report', { query: { folder: job.folder }, body: { rows } })).json, { path: path.join(job.out, 'rapport.csv') });
  const text = fs.readFileSync(path.join(job.out, 'rapport.csv'), 'utf8');
  for (const n of names.filter((x) => x !== 'sans risque')) {
    const cell = `"'${n.replace(/"/g, '""')}.pdf"`;
    assert.ok(text.includes(`;${cell};`), `${JSON.stringify(n)} as ${cell} in ${text}`);
  }
  assert.ok(text.includes(`;sans risque.pdf;"'=1+1";`), text);
});

test('the last report of a window going half-way: what a file not converted wrote goes, and nothing more is written', async () => {
  const src = path.join(top, 'Fermée');
  tree(src, { 'a.pub': 'pub', 'b.pub': 'pub', 'c.pub': 'pub' });
  const job = await chooseFolder(src);
  const [a, b, c] = job.files;
  const write = (file, rel) => post('write-out', { query: { folder: job.folder, rel, id: file.id }, body: 'pdf' });
  assert.equal((await write(a, 'a.pdf')).status, 200);
  // b was being converted (its PDF written, its PowerPoint not yet) when the window closed.
  assert.equal((await write(b, 'b.pdf')).status, 200);
  const rows = [{ id: a.id, status: 'converted', pages: 1, outputs: [path.join(job.out, 'a.pdf')] },
    { id: b.id, status: 'notDone', message: 'Conversion arrêtée.' }, { id: c.id, status: 'notDone', message: 'Conversion arrêtée.' }];
  assert.equal((await post('folder-report', { query: { folder: job.folder }, body: { rows, final: true } })).status, 200);
  assert.deepEqual(fs.readdirSync(job.out).sort(), ['a.pdf', 'rapport.csv']);
  const late = await write(b, 'b.pptx');
  assert.deepEqual([late.status, late.json.error], [400, 'Conversion arrêtée.']);
  assert.deepEqual(fs.readdirSync(job.out).sort(), ['a.pdf', 'rapport.csv']);
});

test('the report on a full disk: the older one is removed, not left out of date', { skip: process.getuid() !== 0 && 'needs root to mount a small disk' }, async (t) => {
  const disk = path.join(top, 'Petit disque');
  fs.mkdirSync(disk);
  if (spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=256k', 'tmpfs', disk]).status !== 0) return t.skip('cannot mount a tmpfs here');
  t.after(() => spawnSync('umount', ['-l', disk]));
  const src = path.join(disk, 'Lot');
  tree(src, { 'a.pub': 'pub', 'b.pub': 'pub' });
  const job = await chooseFolder(src);
  const report = (rows) => post('folder-report', { query: { folder: job.folder }, body: { rows } });
  const rows = job.files.map((f) => ({ id: f.id, status: 'converted', pages: 1, message: 'x'.repeat(1500) }));
  assert.deepEqual((await report(rows.slice(0, 1))).json, { path: path.join(job.out, 'rapport.csv') });
  // The rest of the disk filled up.
  try { fs.writeFileSync(path.join(disk, 'plein'), Buffer.alloc(1 << 20)); } catch { /* full */ }
  const full = await report(rows);
  assert.equal(full.status, 400);
  assert.match(full.json.error, /le disque est plein/);
  assert.deepEqual(fs.readdirSync(job.out), [], 'no report of another state of the run, nothing half-written');
  // A file that does not fit fails with the system's error number beside the words, which the
  // command line's run stops on.
  const big = await post('write-out', { query: { folder: job.folder, rel: 'a.pdf' }, body: 'x'.repeat(1 << 20) });
  assert.equal(big.status, 400);
  assert.equal(big.json.systemError, os.constants.errno.ENOSPC, big.json.error);
  assert.match(big.json.error, /le disque est plein/);
  assert.deepEqual(fs.readdirSync(job.out), []);
});

test('folder dialog: pipes named like documents are left out; sources of one name get outputs of their own', async () => {
  const src = path.join(top, 'Homonymes');
  tree(src, { 'doc.pub': 'a', 'doc.PUB': 'b', 'doc (2).pub': 'c', 'sous/doc.pub': 'd' });
  execFileSync('mkfifo', [path.join(src, 'tube.pub')]);
  fs.symlinkSync(path.join(src, 'tube.pub'), path.join(src, 'lien-tube.pub'));
  const reply = await chooseFolder(src);
  assert.deepEqual(reply.files.map((f) => [f.rel, f.out, f.renamed === true]), [
    ['doc (2).pub', 'doc (2)', false], ['doc.PUB', 'doc', false], ['doc.pub', 'doc (3)', true], ['sous/doc.pub', 'sous/doc', false],
  ]);

  // A pipe the page is handed anyway (named on a command line) is refused at once.
  await host.api('remote', { body: { files: [path.join(src, 'tube.pub')] } });
  const [id] = new URL(await host.nextUrl()).searchParams.get('open').split(',');
  const started = Date.now();
  const read = await host.api('file', { query: { id } });
  assert.equal(read.status, 400);
  assert.deepEqual(read.json, { error: 'le fichier ne peut pas être lu : ce n’est pas un fichier ordinaire' });
  assert.ok(Date.now() - started < 2000);
});

test('write-out: names as long as a folder allows; leftovers of killed writes go, nothing else', async () => {
  const src = path.join(top, 'Longs');
  tree(src, { 'a.pub': 'pub' });
  const job = await chooseFolder(src);
  fs.mkdirSync(job.out);
  const hourAgo = new Date(Date.now() - 3600 * 1000);
  // name: removed by the next write? All an hour old but the last one, a write in progress.
  const left = { '.0123456789ab.ombrel-tmp': true, 'rapport.pdf.a1b2c3d4e5f6.ombrel-tmp': true, 'notes.ombrel-tmp': false,
    'x.ABCDEF012345.ombrel-tmp': false, '.fedcba987654.ombrel-tmp': false };
  const inProgress = '.fedcba987654.ombrel-tmp';
  for (const name of Object.keys(left)) {
    fs.writeFileSync(path.join(job.out, name), 'reste');
    if (name !== inProgress) fs.utimesSync(path.join(job.out, name), hourAgo, hourAgo);
  }
  fs.mkdirSync(path.join(job.out, '.00000000000a.ombrel-tmp'));
  fs.utimesSync(path.join(job.out, '.00000000000a.ombrel-tmp'), hourAgo, hourAgo);

  const longest = 'é'.repeat(125) + '.pdf';  // 254 bytes
  assert.equal(Buffer.byteLength(longest), 254);
  for (const rel of [longest, 'b'.repeat(251) + '.pdf']) {
    const res = await post('write-out', { query: { folder: job.folder, rel }, body: 'pdf' });
    assert.deepEqual(res.json, { path: path.join(job.out, rel) });
  }
  const kept = Object.keys(left).filter((n) => !left[n]).concat(['.00000000000a.ombrel-tmp']);
  assert.deepEqual(fs.readdirSync(job.out).sort(), [...kept, longest, 'b'.repeat(251) + '.pdf'].sort());
});

test('a write killed outright leaves its temporary file only until the next write there', async (t) => {
  const first = await startHost([], { standIns: ['zenity', 'xdg-open'] });
  t.after(() => first.cleanup());
  const src = path.join(first.env.root, 'Source');
  tree(src, { 'a.pub': 'pub' });
  first.standIn('zenity').answer({ stdout: `${src}\n` });
  const job = (await first.api('folder-dialog', { method: 'POST' })).json;
  fs.mkdirSync(job.out);
  const socket = net.connect(first.port, '127.0.0.1');
  await new Promise((resolve) => socket.once('connect', resolve));
  socket.write(`POST /api/write-out?folder=${job.folder}&rel=a.pdf HTTP/1.1\r\nHost: 127.0.0.1:${first.port}\r\n` +
    `X-Ombrel-Secret: ${first.key}\r\nContent-Length: 10000000\r\n\r\n` + 'x'.repeat(100000));
  const temporary = () => fs.readdirSync(job.out).filter((n) => /^\.[0-9a-f]{12}\.ombrel-tmp$/.test(n));
  for (const end = Date.now() + 3000; temporary().length === 0 && Date.now() < end;) await sleep(20);
  first.child.kill('SIGKILL');
  await first.waitForExit();
  socket.destroy();
  const [leftover] = temporary();
  assert.ok(leftover, 'the killed write left its temporary file');

  // Some time later, another run writes there.
  const old = new Date(Date.now() - 3600 * 1000);
  fs.utimesSync(path.join(job.out, leftover), old, old);
  const second = await first.env.start();
  second.standIn('zenity').answer({ stdout: `${src}\n` });
  const again = (await second.api('folder-dialog', { method: 'POST' })).json;
  assert.deepEqual((await second.api('write-out', { query: { folder: again.folder, rel: 'a.pdf' }, body: 'pdf' })).json,
    { path: path.join(job.out, 'a.pdf') });
  assert.deepEqual(fs.readdirSync(job.out), ['a.pdf']);
});

test('folder-format: another format renames the output folder before the run, nothing is written', async () => {
  const src = path.join(top, 'Affiches');
  tree(src, { 'menu.pub': 'pub' });
  const job = await chooseFolder(src);
  assert.equal(job.out, `${src} - PDF`);
  const renamed = await post('folder-format', { body: { folder: job.folder, suffix: 'Word' } });
  assert.deepEqual(renamed.json, { out: `${src} - Word`, outExists: false });
  assert.equal(fs.existsSync(`${src} - Word`), false);
  const wrote = await post('write-out', { query: { folder: job.folder, rel: 'menu.docx' }, body: 'docx' });
  assert.deepEqual(wrote.json, { path: `${src} - Word/menu.docx` });
  // Back to a folder that exists (an earlier run's): the window offers to keep its files.
  fs.mkdirSync(`${src} - PDF`);
  // A suffix that would move the folder elsewhere is not one.
  assert.deepEqual((await post('folder-format', { body: { folder: job.folder, suffix: '../x' } })).json, { out: `${src} - PDF`, outExists: true });
  assert.deepEqual((await post('folder-format', { body: { folder: 'inconnu', suffix: 'Word' } })).json, { error: 'dossier inconnu' });
});
