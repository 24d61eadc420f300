'use strict';
// Another user of the machine watches every command line and environment of the program's
// processes (the host, Debian's real Chromium and its helpers) while windows open and while a
// document is converted, and spends any key it finds at once: it must find none and get in
// nowhere. Run as root, the watcher runs as nobody; otherwise as the same user (it then reads
// the environments too).
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { createHostEnv, sleep } = require('../lib/host');
const { chromiumPath } = require('../lib/browser');
const { startX } = require('../lib/xvfb');
const { CORPUS, sandbox } = require('../cli/cli-run');

const ATTACKER = path.resolve(__dirname, '..', 'lib', 'proc-attacker.js');
const asRoot = process.getuid() === 0;

// Starts the watcher on the processes below `pid`; stop() resolves to what it got.
async function watch(pid, ports = []) {
  const argv = [process.execPath, ATTACKER, String(pid), ...ports.map(String)];
  const cmd = asRoot ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', ...argv] : argv;
  const child = spawn(cmd[0], cmd.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  const ended = new Promise((resolve) => child.on('close', resolve));
  await sleep(300);  // its first look is taken before anything starts
  return {
    async stop() {
      child.kill('SIGTERM');
      await ended;
      return JSON.parse(out);
    },
  };
}

function assertNothingTaken(got, what) {
  assert.equal(got.uid, asRoot ? 65534 : process.getuid());
  assert.ok(got.commandLines > 0 && got.polls > 10, `${what}: the watcher saw the processes (${JSON.stringify(got)})`);
  assert.deepEqual(got.candidates, [], `${what}: no key on any command line or environment`);
  assert.deepEqual(got.stolen, [], `${what}: no key spent by the watcher`);
}

async function waitUntil(check, ms, what) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out: ' + what);
    await sleep(50);
  }
}

test('windows opened in a real Chromium give another user no key', { timeout: 90000 }, async (t) => {
  // Debian's Chromium as the host starts it, on an X server of its own: the second window goes
  // through the first browser as on a desktop.
  const x = await startX();
  const env = createHostEnv({ env: { OMBREL_PRINT_URL: '', OMBREL_BROWSER: chromiumPath(), DISPLAY: x.display, WAYLAND_DISPLAY: undefined } });
  const child = env.spawn([]);
  t.after(async () => {
    child.kill('SIGTERM');
    await endBrowser(env);
    x.stop();
    env.cleanup();
  });
  const watcher = await watch(child.pid);

  const pages = () => fs.readdirSync(env.dataDir).filter((n) => n.startsWith('ouvrir-'));
  await waitUntil(() => env.instanceRecord() && pages().length === 1, 10000, 'first launch page');
  // The page is gone once the browser has spent its key; then one more window.
  await waitUntil(() => pages().length === 0, 30000, 'the browser opening the first window');
  const { port, secret } = env.instanceRecord();
  const res = await fetch(`http://127.0.0.1:${port}/api/new-window`, { method: 'POST', headers: { 'x-ombrel-secret': secret } });
  assert.equal(res.status, 200);
  await waitUntil(() => pages().length === 1, 5000, 'second launch page');
  await waitUntil(() => pages().length === 0, 30000, 'the browser opening the second window');
  await sleep(1000);

  const got = await watcher.stop();
  assertNothingTaken(got, 'window');
  assert.ok(got.processes >= 3, 'host, browser and its helpers watched');
});

// The browser keeps running once the host is gone: ended through its profile's lock, which
// names its process.
async function endBrowser(env) {
  let pid;
  try {
    pid = Number(/-(\d+)$/.exec(fs.readlinkSync(path.join(env.dataDir, 'fenetre', 'SingletonLock')))[1]);
  } catch {
    return;
  }
  try {
    process.kill(pid);
  } catch {
    return;
  }
  await waitUntil(() => { try { process.kill(pid, 0); return false; } catch { return true; } }, 5000, 'the browser ending').catch(() => {});
}

test('a conversion in headless Chromium gives another user no key', { timeout: 120000 }, async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(box.root, 'Menu.pub'));
  const running = box.run(['--convert=pdf', 'Menu.pub']);
  const watcher = await watch(running.child.pid);
  const run = await running;
  const got = await watcher.stop();
  assert.equal(run.code, 0, run.stdout + run.stderr);
  assert.ok(fs.existsSync(path.join(box.root, 'Menu.pdf')));
  assertNothingTaken(got, 'conversion');
  assert.ok(got.processes >= 3, 'program, browser and its helpers watched');
});
