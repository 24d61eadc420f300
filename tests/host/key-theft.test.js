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
const { createHostEnv } = require('../lib/host');
const { chromiumPath } = require('../lib/browser');
const { startX } = require('../lib/xvfb');
const { CORPUS, sandbox } = require('../cli/cli-run');

const ATTACKER = path.resolve(__dirname, '..', 'lib', 'proc-attacker.js');
const asRoot = process.getuid() === 0;

// Starts the watcher on every process this test starts from now on (those below its own), and
// resolves once its first look is taken; stop() resolves to what it got. `t` stops it in every
// case, so a failed test never leaves it polling.
async function watch(t) {
  const argv = [process.execPath, ATTACKER, String(process.pid)];
  const cmd = asRoot ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', ...argv] : argv;
  const child = spawn(cmd[0], cmd.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  const ended = new Promise((resolve) => child.on('close', resolve));
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.startsWith('watching\n')) resolve();
    });
    ended.then(() => reject(new Error('the watcher ended before its first look: ' + out)));
  });
  const stop = async () => {
    child.kill('SIGTERM');
    await ended;
    return JSON.parse(out.slice('watching\n'.length));
  };
  t.after(() => (child.exitCode === null ? stop().catch(() => {}) : undefined));
  return { stop };
}

function assertNothingTaken(got, what) {
  assert.equal(got.uid, asRoot ? 65534 : process.getuid());
  // How often it looked depends on the machine's load; that it looked while they ran does not.
  assert.ok(got.commandLines > 0 && got.polls > 1, `${what}: the watcher saw the processes (${JSON.stringify(got)})`);
  assert.deepEqual(got.candidates, [], `${what}: no key on any command line or environment`);
  assert.deepEqual(got.stolen, [], `${what}: no key spent by the watcher`);
}

// The window launch pages of a data folder, followed from before the host starts: a page that
// came and went between two looks still counts. made() is how many were written, live() how many
// are still there; until(check) resolves once check() holds.
function launchPages(t, dir) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const names = new Set();
  const waiters = new Set();
  const live = () => [...names].filter((n) => fs.existsSync(path.join(dir, n))).length;
  const wake = () => { for (const w of waiters) w(); };
  const watcher = fs.watch(dir, (event, name) => {
    if (name && name.startsWith('ouvrir-') && name.endsWith('.html')) names.add(name);
    wake();
  });
  t.after(() => watcher.close());
  return {
    made: () => names.size,
    live,
    until(check, ms, what) {
      return new Promise((resolve, reject) => {
        const done = (err) => { waiters.delete(look); clearTimeout(timer); err ? reject(err) : resolve(); };
        const look = () => { if (check()) done(); };
        const timer = setTimeout(() => done(new Error('timed out: ' + what)), ms);
        waiters.add(look);
        look();
      });
    },
  };
}

function gone(pid) {
  try {
    process.kill(pid, 0);
    return false;
  } catch {
    return true;
  }
}

test('windows opened in a real Chromium give another user no key', { timeout: 90000 }, async (t) => {
  // Debian's Chromium as the host starts it, on an X server of its own: the second window goes
  // through the first browser as on a desktop.
  const x = await startX();
  const env = createHostEnv({ env: { OMBREL_PRINT_URL: '', OMBREL_BROWSER: chromiumPath(), DISPLAY: x.display, WAYLAND_DISPLAY: undefined } });
  let child;
  t.after(async () => {
    if (child) child.kill('SIGTERM');
    await endBrowser(env);
    x.stop();
    env.cleanup();
  });
  const pages = launchPages(t, env.dataDir);
  const watcher = await watch(t);
  child = env.spawn([]);

  // A page is gone once the browser has spent its key; then one more window.
  await pages.until(() => pages.made() === 1 && pages.live() === 0, 30000, 'the browser opening the first window');
  const { port, secret } = env.instanceRecord();
  const res = await fetch(`http://127.0.0.1:${port}/api/new-window`, { method: 'POST', headers: { 'x-ombrel-secret': secret } });
  assert.equal(res.status, 200);
  await pages.until(() => pages.made() === 2 && pages.live() === 0, 30000, 'the browser opening the second window');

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
  // No event tells another process's end: looked for every 20 ms.
  for (const end = Date.now() + 5000; !gone(pid) && Date.now() < end;) await new Promise((r) => setTimeout(r, 20));
}

test('a conversion in headless Chromium gives another user no key', { timeout: 120000 }, async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(box.root, 'Menu.pub'));
  const watcher = await watch(t);
  const run = await box.run(['--convert=pdf', 'Menu.pub']);
  const got = await watcher.stop();
  assert.equal(run.code, 0, run.stdout + run.stderr);
  assert.ok(fs.existsSync(path.join(box.root, 'Menu.pdf')));
  assertNothingTaken(got, 'conversion');
  assert.ok(got.processes >= 3, 'program, browser and its helpers watched');
});
