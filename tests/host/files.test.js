'use strict';
// Document file endpoints against the real host: open-dialog, file, save, reveal, external.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startHost, sleep } = require('../lib/host');

let host, docs;
test.before(async () => {
  host = await startHost([], { standIns: ['zenity', 'gdbus', 'xdg-open'] });
  docs = path.join(host.env.root, 'docs');
  fs.mkdirSync(docs);
});
test.after(() => host.cleanup());

const zenity = () => host.standIn('zenity');
const lastArgs = (name) => host.standIn(name).calls().at(-1).argv;
const listing = (dir) => fs.readdirSync(dir).sort();
const post = (name, options = {}) => host.api(name, { method: 'POST', ...options });

async function openDocuments(...names) {
  zenity().answer({ stdout: names.map((n) => path.join(docs, n)).join('\n') + '\n' });
  return (await post('open-dialog')).json.files;
}

test('open dialog: chosen files come back as entries in the dialog order', async () => {
  fs.writeFileSync(path.join(docs, 'b.pub'), 'bbbb');
  fs.writeFileSync(path.join(docs, 'Mon journal.pub'), 'journal');
  const files = await openDocuments('b.pub', 'Mon journal.pub', 'parti.pub');
  // Nothing used yet: the documents folder, never the dialog's "Recent" place; Publisher documents first.
  assert.deepEqual(lastArgs('zenity'),
    ['--file-selection', '--multiple', '--separator=\n', '--title=Ouvrir des fichiers Publisher',
      `--filename=${host.env.home}/Documents/`, '--file-filter=Documents Publisher (*.pub) | *.pub *.PUB *.Pub',
      '--file-filter=Tous les fichiers | *']);
  assert.deepEqual(files.map((f) => [f.name, f.size, 'rel' in f]), [['b.pub', 4, false], ['Mon journal.pub', 7, false]]);
  for (const f of files) assert.match(f.id, /^[0-9a-f]{16}$/);

  // The next dialog starts where the user found those files.
  zenity().answer({ code: 1 });
  assert.deepEqual((await post('open-dialog')).json, { files: null });
  assert.equal(lastArgs('zenity')[4], `--filename=${docs}/`);
});

test('file: bytes and headers, ranges, conditional requests, unknown and vanished ids', async () => {
  const bytes = Buffer.from('0123456789abcdef');
  const file = path.join(docs, 'Mon journal, v2.pub');
  fs.writeFileSync(file, bytes);
  const [entry] = await openDocuments('Mon journal, v2.pub');
  const get = (headers = {}) => host.api('file', { query: { id: entry.id }, headers, binary: true });

  const res = await get();
  assert.equal(res.status, 200);
  assert.equal(res.headers['content-type'], 'application/octet-stream');
  assert.equal(res.headers['cache-control'], 'no-store');
  assert.equal(res.headers['x-name'], 'Mon%20journal%2C%20v2.pub');
  assert.deepEqual(res.body, bytes);
  const modified = res.headers['last-modified'];
  assert.equal(new Date(modified).getTime(), Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000);

  // One range as RFC 9110 reads it; several, or anything malformed, is ignored for the whole file.
  const ranges = [
    [{ Range: 'bytes=2-5' }, 206, '2345', 'bytes 2-5/16'],
    [{ Range: 'bytes=10-' }, 206, 'abcdef', 'bytes 10-15/16'],
    [{ Range: 'bytes=-3' }, 206, 'def', 'bytes 13-15/16'],
    [{ Range: 'bytes=14-100' }, 206, 'ef', 'bytes 14-15/16'],
    [{ Range: 'bytes=-100' }, 206, bytes.toString(), 'bytes 0-15/16'],
    [{ Range: 'Bytes = 15-15' }, 206, 'f', 'bytes 15-15/16'],
    [{ Range: 'bytes=16-' }, 416, '', 'bytes */16'],
    [{ Range: 'bytes=20-30' }, 416, '', 'bytes */16'],
    [{ Range: 'bytes=-0' }, 416, '', 'bytes */16'],
    [{ Range: 'bytes=99999999999999999999999-' }, 416, '', 'bytes */16'],
    [{ Range: 'bytes=0-99999999999999999999999' }, 206, bytes.toString(), 'bytes 0-15/16'],
    [{ Range: 'bytes=0-1,4-5' }, 200, bytes.toString(), undefined],
    [{ Range: 'bytes=5-2' }, 200, bytes.toString(), undefined],
    [{ Range: 'items=0-1' }, 200, bytes.toString(), undefined],
    [{ Range: 'bytes=a-b' }, 200, bytes.toString(), undefined],
    [{ Range: 'bytes=2-5', 'If-Range': modified }, 206, '2345', 'bytes 2-5/16'],
    [{ Range: 'bytes=2-5', 'If-Range': 'Thu, 01 Jan 1998 00:00:00 GMT' }, 200, bytes.toString(), undefined],
  ];
  for (const [headers, status, body, contentRange] of ranges) {
    const what = JSON.stringify(headers);
    const r = await get(headers);
    assert.equal(r.status, status, what);
    assert.equal(r.body.toString(), body, what);
    assert.equal(r.headers['content-length'], String(body.length), what);
    assert.equal(r.headers['content-range'], contentRange, what);
  }
  assert.equal((await get({ 'If-Modified-Since': modified })).status, 304);
  assert.equal((await get({ 'If-Modified-Since': 'Thu, 01 Jan 1998 00:00:00 GMT' })).status, 200);

  fs.writeFileSync(path.join(docs, 'vide.pub'), '');
  const [empty] = await openDocuments('vide.pub');
  const nothing = await host.api('file', { query: { id: empty.id }, binary: true });
  assert.equal(nothing.status, 200);
  assert.equal(nothing.headers['content-length'], '0');
  const none = await host.api('file', { query: { id: empty.id }, headers: { Range: 'bytes=0-' }, binary: true });
  assert.equal(none.status, 416);
  assert.equal(none.headers['content-range'], 'bytes */0');
  fs.rmSync(path.join(docs, 'vide.pub'));

  assert.deepEqual((await host.api('file', { query: { id: 'ffffffffffffffff' } })).json, { error: 'fichier inconnu' });
  fs.rmSync(file);
  const gone = await host.api('file', { query: { id: entry.id } });
  assert.equal(gone.status, 400);
  assert.deepEqual(gone.json, { error: 'le fichier ne peut pas être lu : introuvable' });
});

test('save: extension rules, starting folder, the chosen path written and revealable', async () => {
  const calls = zenity().calls().length;
  const refused = await post('save', { query: { name: 'lettre.odt' }, body: 'x' });
  assert.deepEqual(refused.json, { error: 'type de fichier non prévu' });
  assert.equal(zenity().calls().length, calls, 'no dialog for a refused kind');

  // No source document (a dropped one): the dialog starts in the last folder used; the name arrives intact.
  const target = path.join(docs, 'sortie');
  zenity().answer({ stdout: `${target}\n` });
  const saved = await post('save', { query: { name: 'dossier/Le "grand" \\ journal.PDF', src: '' }, body: Buffer.from('%PDF-1.7') });
  assert.deepEqual(lastArgs('zenity'), ['--file-selection', '--save', '--confirm-overwrite', '--title=Enregistrer sous',
    `--filename=${docs}/Le "grand" \\ journal.PDF`, '--file-filter=Document PDF | *.pdf *.PDF']);
  assert.deepEqual(saved.json, { path: `${target}.pdf` });
  assert.equal(fs.readFileSync(`${target}.pdf`, 'utf8'), '%PDF-1.7');

  // A registered source: the dialog starts in that document's folder.
  fs.mkdirSync(path.join(docs, 'classe'));
  fs.writeFileSync(path.join(docs, 'classe/menu.pub'), 'pub');
  const [src] = await openDocuments('classe/menu.pub');
  zenity().answer({ stdout: path.join(docs, 'classe/menu.TXT') });
  const again = await post('save', { query: { name: 'menu.txt', src: src.id }, body: 'texte' });
  assert.equal(lastArgs('zenity')[4], `--filename=${docs}/classe/menu.txt`);
  assert.deepEqual(again.json, { path: path.join(docs, 'classe/menu.TXT') });

  host.standIn('gdbus').answer({ code: 0 });
  assert.deepEqual((await post('reveal', { body: { PATH: `${target}.pdf` } })).json, { ok: true });
  const [show] = await host.standIn('gdbus').waitForCalls(1);
  assert.deepEqual(show.argv, ['call', '--session', '--timeout', '10', '--dest', 'org.freedesktop.FileManager1',
    '--object-path', '/org/freedesktop/FileManager1', '--method', 'org.freedesktop.FileManager1.ShowItems',
    `['file://${docs.split('/').map(encodeURIComponent).join('/')}/sortie.pdf']`, "''"]);
  for (const other of [path.join(docs, 'classe/menu.pub'), '', `${target}.pdf/`]) {
    assert.deepEqual((await post('reveal', { body: { path: other } })).json, { error: 'chemin inconnu' }, other);
  }
  assert.deepEqual(listing(docs), ['b.pub', 'classe', 'Mon journal.pub', 'sortie.pdf'].sort());
});

test('save: cancel writes nothing', async () => {
  zenity().answer({ code: 1 });
  const res = await post('save', { query: { name: 'a.png' }, body: 'png' });
  assert.deepEqual(res.json, { cancel: true });
  // Where the last file was saved.
  assert.equal(lastArgs('zenity')[4], `--filename=${docs}/classe/a.png`);
  zenity().answer({ code: 1 });
  assert.deepEqual((await post('save', { query: { name: 'lettre.docx' }, body: 'PK' })).json, { cancel: true });
  assert.equal(lastArgs('zenity')[5], '--file-filter=Document Word | *.docx *.DOCX');
  assert.ok(!fs.existsSync(path.join(host.env.home, 'Documents')));
});

test('save: a body cut off leaves the existing file and no temporary file', async () => {
  const target = path.join(docs, 'coupe.zip');
  fs.writeFileSync(target, 'ancien');
  zenity().answer({ stdout: target });
  const before = zenity().calls().length;
  const socket = net.connect(host.port, '127.0.0.1');
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  socket.write(`POST /api/save?name=coupe.zip HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n` +
    `X-Ombrel-Secret: ${host.key}\r\nContent-Length: 1000000\r\n\r\n` + 'x'.repeat(5000));
  // Once the host is writing the temporary file, the page goes away.
  await zenity().waitForCalls(before + 1);
  const writing = Date.now() + 3000;
  while (!listing(docs).some((n) => /^\.[0-9a-f]{12}\.ombrel-tmp$/.test(n)) && Date.now() < writing) await sleep(20);
  assert.ok(Date.now() < writing, 'the write had started');
  socket.destroy();
  const end = Date.now() + 3000;
  while (listing(docs).some((n) => n.endsWith('.ombrel-tmp')) && Date.now() < end) await sleep(50);
  assert.equal(fs.readFileSync(target, 'utf8'), 'ancien');
  assert.deepEqual(listing(docs).filter((n) => n.startsWith('coupe') || n.endsWith('.ombrel-tmp')), ['coupe.zip']);
});

test('reveal: without a file manager on the bus, the folder opens', async () => {
  const target = path.join(docs, 'montre.png');
  zenity().answer({ stdout: target });
  await post('save', { query: { name: 'montre.png' }, body: 'png' });
  const before = host.standIn('xdg-open').calls().length;
  host.standIn('gdbus').answer({ code: 1 });
  assert.deepEqual((await post('reveal', { body: { path: target } })).json, { ok: true });
  const calls = await host.standIn('xdg-open').waitForCalls(before + 1);
  assert.deepEqual(calls.at(-1).argv, [docs]);
});

test('external: only the site and the contact mail address are opened', async () => {
  const site = (await host.api('state')).json.siteUrl;
  assert.match(site, /^https:\/\/[^/]+\/$/);
  const contact = 'mailto:contact@ombrel.fr';
  const accepted = [`${site}aide/pdf?x=1`, site, `${contact}?subject=Bonjour%20Ombrel`, contact];
  const refused = ['https://exemple.org/', `${site.slice(0, -1)}.exemple.org/`, 'http://ombrel.fr/', `${contact}.exemple.org`,
    `${contact},autre@exemple.org`, 'MAILTO:contact@ombrel.fr', '', 'file:///etc/passwd'];
  const before = host.standIn('xdg-open').calls().length;
  for (const url of accepted) assert.deepEqual((await post('external', { body: { url } })).json, { ok: true }, url);
  for (const url of refused) assert.deepEqual((await post('external', { body: { url } })).json, { error: 'adresse refusée' }, url);
  const opened = await host.standIn('xdg-open').waitForCalls(before + accepted.length);
  assert.deepEqual(opened.slice(before).map((c) => c.argv[0]).sort(), accepted.slice().sort());
});
