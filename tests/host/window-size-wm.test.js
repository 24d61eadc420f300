'use strict';
// The window size kept in reglages.json, under a real window manager (openbox on an X server of
// its own) with Debian's Chromium as the window: the user resizes the window, the size the page
// reports is saved, and the window of the next run opens at that size.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { createHostEnv } = require('../lib/host');
const { startX } = require('../lib/xvfb');
const { waitForWindow, waitForProperty, pidOf, sizeOf } = require('../lib/x-windows');

const onDisplay = (display, program, args) =>
  execFileSync(program, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(check, what, timeoutMs = 60000) {
  for (const end = Date.now() + timeoutMs; ;) {
    let value;
    try {
      value = check();
    } catch {
      value = null;  // a window or a file between two states: looked at again
    }
    if (value) return value;
    assert.ok(Date.now() < end, typeof what === 'function' ? what() : what);
    await sleep(100);
  }
}

async function ended(pid) {
  await until(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }, `process ${pid} still running`, 20000);
}

test('under a window manager, the size the window is given is saved and the next run opens at it', { timeout: 180000 }, async (t) => {
  const x = await startX();
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: x.display }, stdio: ['ignore', 'ignore', 'pipe'] });
  let wmSaid = '';
  wm.stderr.on('data', (d) => { wmSaid += d; });
  const wmEnded = new Promise((resolve) => wm.on('exit', (code, signal) => resolve(`openbox ended (${code ?? signal}): ${wmSaid}`)));
  const env = createHostEnv({ standIns: ['zenity', 'xdg-open'], env: { OMBREL_BROWSER: undefined, DISPLAY: x.display } });
  const browsers = [];
  t.after(async () => {
    for (const pid of browsers) {
      try {
        process.kill(pid);
      } catch {}
      await ended(pid).catch(() => {});
    }
    env.cleanup();
    wm.kill();
    x.stop();
  });
  // openbox is managing the screen once it has set its check window.
  const managing = waitForProperty(x.display, 'root', '_NET_SUPPORTING_WM_CHECK', (v) => /window id # 0x/.test(v));
  const late = await Promise.race([managing.then(() => ''), wmEnded]);
  assert.equal(late, '', 'openbox runs');
  const settings = path.join(env.dataDir, 'reglages.json');
  const saved = () => JSON.parse(fs.readFileSync(settings, 'utf8')).window;

  let host = await env.start();
  let win = await waitForWindow(x.display, { cls: 'Ombrel' });
  browsers.push(pidOf(x.display, win.id));
  // The user makes it smaller than the default, through the window manager.
  onDisplay(x.display, 'xdotool', ['windowsize', win.id, '1000', '700']);
  await until(() => sizeOf(x.display, win.id).width === 1000, 'the window manager resizes the window');
  const shown = sizeOf(x.display, win.id);
  const kept = await until(() => saved() && saved().width === shown.width && saved(), () => `reglages.json keeps ${JSON.stringify(shown)}: ${fs.existsSync(settings) ? fs.readFileSync(settings, 'utf8') : 'none'}`);
  assert.deepEqual({ width: kept.width, height: kept.height }, shown);
  await host.quit();
  process.kill(browsers[0]);
  await ended(browsers[0]);

  // The next run's window opens at the kept size, whatever Chromium's own profile remembers.
  fs.writeFileSync(settings, JSON.stringify({ ...JSON.parse(fs.readFileSync(settings, 'utf8')), window: { width: 900, height: 650 } }));
  host = await env.start();
  win = await waitForWindow(x.display, { cls: 'Ombrel' });
  browsers.push(pidOf(x.display, win.id));
  await until(() => {
    const now = sizeOf(x.display, win.id);
    return now.width === 900 && now.height === 650;
  }, () => `the second window at 900 × 650, not ${JSON.stringify(sizeOf(x.display, win.id))}`);
  await host.quit();
});
