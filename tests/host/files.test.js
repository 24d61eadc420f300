'use strict';
// Document file endpoints against the real host: open-dialog, file, save, reveal, external.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { makeStandIns, startHost } = require('./files-stand-ins');

const PROGRAMS = ['zenity', 'gdbus', 'xdg-open', 'browser'];

let standIns, host, docs;
test.before(async () => {
  standIns = makeStandIns(PROGRAMS);
  host = await startHost(standIns);
  docs = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-docs-'));
});
test.after(async () => {
  await host.stop();
  standIns.remove();
  fs.rmSync(docs, { recursive: true, force: true });
});

const lastCall = (name) => standIns.calls(name).at(-1);
const listing = (dir) => fs.readdirSync(dir).sort();

async function openDocuments(...names) {
  const paths = names.map((n) => path.join(docs, n));
  standIns.answer('zenity', paths.join('\n') + '\n');
  return (await host.api('open-dialog')).json.files;
}

test('open dialog: chosen files come back as entries in the dialog order', async () => {
  fs.writeFileSync(path.join(docs, 'b.pub'), 'bbbb');
  fs.writeFileSync(path.join(docs, 'Mon journal.pub'), 'journal');
  const files = await openDocuments('b.pub', 'Mon journal.pub', 'parti.pub');
  assert.deepEqual(lastCall('zenity'),
    ['--file-selection', '--multiple', '--separator=\n', '--title=Ouvrir des fichiers Publisher']);
  assert.deepEqual(files.map((f) => [f.name, f.size, 'rel' in f]), [['b.pub', 4, false], ['Mon journal.pub', 7, false]]);
  for (const f of files) assert.match(f.id, /^[0-9a-f]{16}$/);

  standIns.answer('zenity', '', 1);
  assert.deepEqual((await host.api('open-dialog')).json, { files: null });
});

test('file: bytes and headers, ranges, conditional requests, unknown and vanished ids', async () => {
  const bytes = Buffer.from('0123456789abcdef');
  fs.writeFileSync(path.join(docs, 'Mon journal, v2.pub'), bytes);
  const [file] = await openDocuments('Mon journal, v2.pub');
  const get = (headers = {}) => fetch(`${host.base}/api/file?id=${file.id}`, { headers: { 'X-Ombrel-Secret': host.key, ...headers } });

  const res = await get();
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'application/octet-stream');
  assert.equal(res.headers.get('cache-control'), 'no-store');
  assert.equal(res.headers.get('x-name'), 'Mon%20journal%2C%20v2.pub');
  assert.deepEqual(Buffer.from(await res.arrayBuffer()), bytes);
  const modified = res.headers.get('last-modified');
  assert.equal(new Date(modified).getTime(), Math.floor(fs.statSync(path.join(docs, 'Mon journal, v2.pub')).mtimeMs / 1000) * 1000);

  const part = await get({ Range: 'bytes=2-5' });
  assert.equal(part.status, 206);
  assert.equal(await part.text(), '2345');
  assert.equal((await get({ 'If-Modified-Since': modified })).status, 304);
  assert.equal((await get({ 'If-Modified-Since': 'Thu, 01 Jan 1998 00:00:00 GMT' })).status, 200);

  assert.deepEqual((await host.api('file', { method: 'GET', query: { id: 'ffffffffffffffff' } })).json, { error: 'fichier inconnu' });
  fs.rmSync(path.join(docs, 'Mon journal, v2.pub'));
  const gone = await host.api('file', { method: 'GET', query: { id: file.id } });
  assert.equal(gone.status, 400);
  assert.deepEqual(gone.json, { error: 'le fichier ne peut pas être lu : No such file or directory' });
});

test('save: extension rules, starting folder, the chosen path written and revealable', async () => {
  const calls = standIns.calls('zenity').length;
  const refused = await host.api('save', { query: { name: 'lettre.docx' }, body: 'x' });
  assert.deepEqual(refused.json, { error: 'type de fichier non prévu' });
  assert.equal(standIns.calls('zenity').length, calls, 'no dialog for a refused kind');

  // No source document: the dialog starts in the documents folder; the name arrives intact.
  const target = path.join(docs, 'sortie');
  standIns.answer('zenity', `${target}\n`);
  const saved = await host.api('save', { query: { name: 'dossier/Le "grand" \\ journal.PDF', src: '' }, body: Buffer.from('%PDF-1.7') });
  assert.deepEqual(lastCall('zenity'), ['--file-selection', '--save', '--confirm-overwrite', '--title=Enregistrer sous',
    `--filename=${host.home}/Documents/Le "grand" \\ journal.PDF`, '--file-filter=Document PDF | *.pdf *.PDF']);
  assert.deepEqual(saved.json, { path: `${target}.pdf` });
  assert.equal(fs.readFileSync(`${target}.pdf`, 'utf8'), '%PDF-1.7');

  // A registered source: the dialog starts in that document's folder.
  fs.mkdirSync(path.join(docs, 'classe'), { recursive: true });
  fs.writeFileSync(path.join(docs, 'classe/menu.pub'), 'pub');
  const [src] = await openDocuments('classe/menu.pub');
  standIns.answer('zenity', path.join(docs, 'classe/menu.TXT'));
  const again = await host.api('save', { query: { name: 'menu.txt', src: src.id }, body: 'texte' });
  assert.equal(lastCall('zenity')[4], `--filename=${docs}/classe/menu.txt`);
  assert.deepEqual(again.json, { path: path.join(docs, 'classe/menu.TXT') });

  const revealed = await host.api('reveal', { body: { PATH: `${target}.pdf` } });
  assert.deepEqual(revealed.json, { ok: true });
  const [show] = await standIns.waitCalls('gdbus', 1);
  assert.deepEqual(show, ['call', '--session', '--timeout', '10', '--dest', 'org.freedesktop.FileManager1',
    '--object-path', '/org/freedesktop/FileManager1', '--method', 'org.freedesktop.FileManager1.ShowItems',
    `['file://${docs.split('/').map(encodeURIComponent).join('/')}/sortie.pdf']`, "''"]);
  for (const other of [path.join(docs, 'classe/menu.pub'), '', `${target}.pdf/`]) {
    assert.deepEqual((await host.api('reveal', { body: { path: other } })).json, { error: 'chemin inconnu' }, other);
  }
  assert.deepEqual(listing(docs), ['b.pub', 'classe', 'Mon journal.pub', 'sortie.pdf'].sort());
});

test('save: cancel writes nothing and cannot be revealed', async () => {
  standIns.answer('zenity', '', 1);
  const res = await host.api('save', { query: { name: 'a.png' }, body: 'png' });
  assert.deepEqual(res.json, { cancel: true });
  assert.equal(lastCall('zenity')[4], `--filename=${host.home}/Documents/a.png`);
  assert.ok(!fs.existsSync(path.join(host.home, 'Documents')));
});

test('save: a body cut off leaves the existing file and no temporary file', async () => {
  const target = path.join(docs, 'coupe.zip');
  fs.writeFileSync(target, 'ancien');
  standIns.answer('zenity', target);
  await new Promise((resolve, reject) => {
    const socket = net.connect(host.port, '127.0.0.1', () => {
      socket.write(`POST /api/save?name=coupe.zip HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n` +
        `X-Ombrel-Secret: ${host.key}\r\nContent-Length: 1000000\r\n\r\n` + 'x'.repeat(5000));
      // Give the host the time to show the dialog and start writing, then go away.
      setTimeout(() => { socket.destroy(); resolve(); }, 500);
    });
    socket.on('error', reject);
  });
  // The write ends when the host notices; give it a moment.
  const end = Date.now() + 3000;
  while (listing(docs).some((n) => n.endsWith('.ombrel-tmp')) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  assert.equal(fs.readFileSync(target, 'utf8'), 'ancien');
  assert.deepEqual(listing(docs).filter((n) => n.startsWith('coupe')), ['coupe.zip']);
});

test('reveal: without a file manager on the bus, the folder opens', async () => {
  const target = path.join(docs, 'montre.png');
  standIns.answer('zenity', target);
  await host.api('save', { query: { name: 'montre.png' }, body: 'png' });
  standIns.answer('gdbus', '', 1);
  const before = standIns.calls('xdg-open').length;
  assert.deepEqual((await host.api('reveal', { body: { path: target } })).json, { ok: true });
  const calls = await standIns.waitCalls('xdg-open', before + 1);
  assert.deepEqual(calls.at(-1), [docs]);
  standIns.answer('gdbus', '', 0);
});

test('external: only the site and the contact mail address are opened', async () => {
  const state = (await host.api('state', { method: 'GET' })).json;
  const site = state.siteUrl;
  assert.match(site, /^https:\/\/[^/]+\/$/);
  const contact = 'mailto:contact@ombrel.fr';
  const accepted = [`${site}aide/pdf?x=1`, site, `${contact}?subject=Bonjour%20Ombrel`, contact];
  const refused = ['https://exemple.org/', `${site.slice(0, -1)}.exemple.org/`, 'http://ombrel.fr/', `${contact}.exemple.org`,
    `${contact},autre@exemple.org`, `MAILTO:contact@ombrel.fr`, '', `file:///etc/passwd`];
  const before = standIns.calls('xdg-open').length;
  for (const url of accepted) assert.deepEqual((await host.api('external', { body: { url } })).json, { ok: true }, url);
  for (const url of refused) assert.deepEqual((await host.api('external', { body: { url } })).json, { error: 'adresse refusée' }, url);
  const opened = await standIns.waitCalls('xdg-open', before + accepted.length);
  assert.deepEqual(opened.slice(before).map((a) => a[0]).sort(), accepted.slice().sort());
});
