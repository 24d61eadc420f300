'use strict';
// Start-up against the real program: the instance record, the hand-off of a second launch and
// the uninstall road.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { alive, createHostEnv, HOST_BINARY, sleep } = require('../lib/host');

function openIds(url) {
  const open = new URL(url).searchParams.get('open');
  return open === null ? [] : open.split(',');
}

test('the instance record is private and goes with the host', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  const host = await env.start();
  const file = path.join(env.dataDir, 'instance.json');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.deepEqual(env.instanceRecord(), { port: host.port, secret: host.key });
  assert.equal(fs.statSync(env.dataDir).mode & 0o777, 0o700);
  const [page] = fs.readdirSync(env.dataDir).filter((n) => n.startsWith('ouvrir-'));
  assert.deepEqual(fs.readdirSync(env.dataDir).sort(), ['instance.json', 'instance.sock', page], 'no temporary file left');
  await host.quit();
  assert.deepEqual(fs.readdirSync(env.dataDir), [], 'record, socket and unused launch page go with the host');
});

test('a second launch hands its documents to the running host and ends', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  const host = await env.start();
  for (const name of ['one.pub', 'two.pub']) fs.writeFileSync(path.join(env.work, name), name);

  const started = Date.now();
  const second = await env.launch(['one.pub', path.join(env.work, 'two.pub'), '--quiet']);
  assert.equal(second.code, 0);
  assert.equal(second.stdout, '', 'the second launch opens no window of its own');
  assert.ok(Date.now() - started < 3000);
  const ids = openIds(await host.nextUrl());
  assert.equal(ids.length, 2, 'one window naming both documents');
  const described = await host.api('describe', { query: { ids: ids.join(',') } });
  assert.deepEqual(described.json.files.map((f) => f.name), ['one.pub', 'two.pub']);

  const empty = await env.launch([]);
  assert.equal(empty.code, 0);
  assert.deepEqual(openIds(await host.nextUrl()), [], 'a launch without documents opens an empty window');
  assert.ok(host.running());
  assert.deepEqual(env.instanceRecord(), { port: host.port, secret: host.key });
});

test('a record that names no running host is passed over', async (t) => {
  // A port nobody listens on any more.
  const dead = await new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
  const records = [
    JSON.stringify({ port: 0, secret: 'a'.repeat(48) }),
    JSON.stringify({ port: dead, secret: 'a'.repeat(48) }),
    '{"port":',
    '',
  ];
  for (const record of records) {
    const env = createHostEnv();
    try {
      fs.mkdirSync(env.dataDir, { recursive: true });
      fs.writeFileSync(path.join(env.dataDir, 'instance.json'), record);
      const host = await env.start();
      assert.notEqual(host.port, 0, record);
      assert.deepEqual(env.instanceRecord(), { port: host.port, secret: host.key }, record);
      await host.quit();
    } finally {
      env.cleanup();
    }
  }
});

test('a host leaves a record that another host replaced', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  const host = await env.start();
  const other = { port: 1, secret: 'b'.repeat(48) };
  fs.writeFileSync(path.join(env.dataDir, 'instance.json'), JSON.stringify(other));
  await host.quit();
  assert.deepEqual(env.instanceRecord(), other);
});

test('--uninstall --quiet stops the host and removes the data folder without a dialog', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  const host = await env.start();
  fs.mkdirSync(path.join(env.dataDir, 'fenetre', 'Default'), { recursive: true });
  const run = await env.launch(['--Uninstall', '--QUIET']);
  assert.equal(run.code, 0);
  assert.equal(await host.waitForExit(3000), 0);
  assert.equal(fs.existsSync(env.dataDir), false);
  assert.equal(env.standIn('zenity').calls().length, 0);
});

test('uninstall asks first: "Non" leaves everything, "Oui" removes the data folder', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  const zenity = env.standIn('zenity');
  const host = await env.start();

  const no = await env.launch(['--uninstall']);  // the stand-in's default answer is Cancel / "Non"
  assert.equal(no.code, 0);
  assert.equal(zenity.calls().length, 1);
  assert.match(zenity.calls()[0].argv.join(' '), /Désinstaller Ombrel de cet ordinateur/);
  assert.ok(host.running());
  assert.ok(fs.existsSync(path.join(env.dataDir, 'instance.json')));

  zenity.answer({ code: 0 });  // "Oui"
  zenity.answer({ code: 0 });  // the closing information box
  const yes = await env.launch(['--uninstall']);
  assert.equal(yes.code, 0);
  assert.equal(await host.waitForExit(3000), 0);
  assert.equal(fs.existsSync(env.dataDir), false);
  assert.equal(zenity.calls().length, 3);
  assert.match(zenity.calls()[2].argv.join(' '), /Les données d’Ombrel ont été supprimées\./);
});

test('an uninstall that cannot remove the data folder says so and fails', async (t) => {
  const env = createHostEnv();
  const locked = path.join(env.dataDir, 'fenetre');
  fs.mkdirSync(locked, { recursive: true });
  fs.writeFileSync(path.join(locked, 'Local State'), '{}');
  // A folder whose entries cannot be removed: immutable for root, read-only for anyone else.
  const asRoot = process.getuid() === 0;
  const lock = (on) => (asRoot
    ? spawnSync('chattr', [on ? '+i' : '-i', locked]).status === 0
    : (fs.chmodSync(locked, on ? 0o555 : 0o755), true));
  t.after(() => { lock(false); env.cleanup(); });
  if (!lock(true)) return t.skip('chattr cannot lock a folder here');

  const zenity = env.standIn('zenity');
  zenity.answer({ code: 0 });  // "Oui"
  zenity.answer({ code: 0 });  // the closing box
  const run = await env.launch(['--uninstall']);
  assert.equal(run.code, 1);
  assert.equal(zenity.calls().length, 2);
  assert.match(zenity.calls()[1].argv.join(' '), /--error .*Ombrel n’a pas pu être désinstallé/s);
  assert.doesNotMatch(zenity.calls()[1].argv.join(' '), /a été désinstallé/);
  assert.ok(fs.existsSync(locked));
});

test('--uninstall with no host running removes the data folder at once', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  fs.mkdirSync(path.join(env.dataDir, 'fenetre'), { recursive: true });
  const started = Date.now();
  assert.equal((await env.launch(['--uninstall', '--quiet'])).code, 0);
  assert.ok(Date.now() - started < 400, 'no wait when nothing runs');
  assert.equal(fs.existsSync(env.dataDir), false);
});

test('two data folders give two hosts side by side', async (t) => {
  const a = createHostEnv();
  const b = createHostEnv();
  t.after(() => { a.cleanup(); b.cleanup(); });
  const hostA = await a.start();
  const hostB = await b.start();
  assert.notEqual(hostA.port, hostB.port);
  assert.notEqual(hostA.key, hostB.key);
  assert.ok(hostA.running() && hostB.running());
});

test('a host ended by SIGTERM or Ctrl-C removes its record like any stop', async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const env = createHostEnv();
    try {
      const host = await env.start();
      host.child.kill(signal);
      assert.equal(await host.waitForExit(3000), 0, signal);
      assert.equal(env.instanceRecord(), null, signal);
    } finally {
      env.cleanup();
    }
  }
});

test('a host stopped while a dialog and a file manager call wait ends them, and nothing it started runs on', async (t) => {
  const env = createHostEnv({ standIns: ['zenity', 'xdg-open', 'gdbus', 'xdg-mime'], isolatedPath: true });
  t.after(() => env.cleanup());
  const host = await env.start();
  const zenity = host.standIn('zenity');
  // A file this host wrote, shown through the file manager's bus call, which hangs.
  const file = path.join(env.root, 'affiche.pdf');
  zenity.answer({ stdout: file });
  assert.equal((await host.api('save', { method: 'POST', body: '%PDF', query: { name: 'affiche.pdf' } })).status, 200);
  host.standIn('xdg-mime').answer({ stdout: 'org.gnome.Nautilus.desktop\n' });
  host.standIn('gdbus').answer({ code: 0, delayMs: 60000 });
  assert.deepEqual((await host.api('reveal', { method: 'POST', body: { path: file } })).json, { ok: true });
  const [{ pid: busPid }] = await host.standIn('gdbus').waitForCalls(1);
  zenity.answer({ stdout: file, delayMs: 60000 });
  const dialog = host.api('open-dialog', { method: 'POST' }).catch(() => 'cut off');
  const dialogPid = (await zenity.waitForCalls(2))[1].pid;

  host.child.kill('SIGTERM');
  assert.equal(await host.waitForExit(5000), 0, host.stderr);
  await dialog;
  assert.ok(!alive(dialogPid), 'the dialog was closed');
  assert.ok(!alive(busPid), 'the bus call was ended');
  assert.equal(host.standIn('xdg-open').calls().length, 0, 'an ended call opens no folder instead');
  assert.equal(env.instanceRecord(), null);
});

test('a start removes the previous program left next to it as ".old"', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  const dir = path.join(env.root, 'program');
  fs.mkdirSync(dir);
  const binary = path.join(dir, 'ombrel');
  fs.copyFileSync(HOST_BINARY, binary);
  fs.chmodSync(binary, 0o755);
  fs.writeFileSync(binary + '.old', 'previous version');
  const host = await env.start([], { binary });
  assert.equal(fs.existsSync(binary + '.old'), false);
  await host.quit();
});

test('a second launch says nothing to whoever holds the port of a record left behind', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  let connections = 0;
  const squatter = net.createServer((socket) => { connections++; socket.destroy(); });
  await new Promise((resolve) => squatter.listen(0, '127.0.0.1', resolve));
  t.after(() => squatter.close());
  fs.mkdirSync(env.dataDir);
  fs.writeFileSync(path.join(env.dataDir, 'instance.json'), JSON.stringify({ port: squatter.address().port, secret: 'a'.repeat(48) }));
  fs.writeFileSync(path.join(env.work, 'secret.pub'), 'pub');

  const host = await env.start(['secret.pub']);
  assert.equal(openIds(host.url).length, 1, 'the launch opened its document in a host of its own');
  assert.equal(connections, 0);
});

test('a hand-off socket that another user put in the data folder is told nothing', { skip: process.getuid() !== 0 && 'needs another user' }, async (t) => {
  const env = createHostEnv();
  const open = fs.mkdtempSync('/tmp/ombrel-squat-');
  fs.chmodSync(open, 0o777);
  env.dataDir = open;
  t.after(() => { env.cleanup(); fs.rmSync(open, { recursive: true, force: true }); });
  const listen = `const s = require('net').createServer((c) => { got.connections++; c.on('data', (d) => { got.bytes += d.length; }); });
    const got = { connections: 0, bytes: 0 };
    s.listen(${JSON.stringify(path.join(open, 'instance.sock'))});
    process.on('SIGTERM', () => { process.stdout.write(JSON.stringify(got)); process.exit(0); });`;
  const squatter = spawn('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, '-e', listen], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  squatter.stdout.on('data', (d) => { out += d; });
  const ended = new Promise((resolve) => squatter.on('close', resolve));
  for (const end = Date.now() + 5000; !fs.existsSync(path.join(open, 'instance.sock'));) {
    assert.ok(Date.now() < end, 'the squatter never listened');
    await sleep(20);
  }
  fs.writeFileSync(path.join(env.work, 'secret.pub'), 'pub');

  const host = await env.start(['secret.pub']);
  squatter.kill('SIGTERM');
  await ended;
  const got = JSON.parse(out);
  assert.equal(got.connections, 1, 'the launch looked, saw another user and said nothing');
  assert.equal(got.bytes, 0);
  assert.equal(openIds(host.url).length, 1);
  assert.equal(fs.statSync(open).mode & 0o777, 0o700, 'the data folder is made private');
  assert.equal(fs.statSync(path.join(open, 'instance.sock')).uid, 0, 'the host listens on a socket of its own');
  const second = await env.launch(['secret.pub']);
  assert.equal(second.code, 0);
  assert.equal(openIds(await host.nextUrl()).length, 1, 'and takes the next launch');
});

test('a data folder reached through a link that another user planted is refused, naming the link', { skip: process.getuid() !== 0 && 'needs another user' }, async (t) => {
  const env = createHostEnv();
  const shared = fs.mkdtempSync('/tmp/ombrel-shared-');
  const theirs = fs.mkdtempSync('/tmp/ombrel-theirs-');
  t.after(() => { env.cleanup(); for (const d of [shared, theirs]) fs.rmSync(d, { recursive: true, force: true }); });
  fs.chmodSync(shared, 0o777);
  fs.chmodSync(theirs, 0o777);
  fs.chownSync(theirs, 65534, 65534);
  const link = path.join(shared, 'ombrel');
  fs.symlinkSync(theirs, link);
  fs.lchownSync(link, 65534, 65534);
  const data = path.join(link, 'Ombrel');

  const run = await env.launch([], { env: { OMBREL_DATA: data } });
  assert.equal(run.code, 1);
  const said = run.stderr + env.standIn('zenity').calls().map((c) => c.argv.join(' ')).join('\n');
  assert.ok(said.includes(`le dossier ${data} passe par le lien ${link}, qui n’est pas à vous : refusé`), said);
  assert.deepEqual(fs.readdirSync(theirs), [], 'nothing made in their folder');
});
