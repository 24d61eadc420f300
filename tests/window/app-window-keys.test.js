'use strict';
// The browser's shortcuts in the real window: the real host starts Debian's Chromium in app
// mode on an X server of its own, and real key presses (xdotool) go to its window. None opens a
// window of the browser's (a new window, history, downloads, page source, developer tools, the
// save dialog), on the home screen or with a document shown.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost } = require('../lib/host');
const { startX } = require('../lib/xvfb');
const { CORPUS } = require('./window-host');

const onDisplay = (display, program, args) =>
  execFileSync(program, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The mapped windows of the display larger than the browser's hidden helpers: [{ id, title }].
function shown(display) {
  let tree = '';
  for (let tries = 0; !tree; tries++) {
    try {
      tree = onDisplay(display, 'xwininfo', ['-root', '-tree']);
    } catch (err) {
      // A window went away while the tree was read: read it again.
      if (tries > 20) throw err;
    }
  }
  return [...tree.matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)": \("[^"]*" "[^"]*"\)\s+(\d+)x(\d+)/gm)]
    .filter((m) => Number(m[3]) > 200 && Number(m[4]) > 200)
    .map((m) => ({ id: m[1], title: m[2] }));
}

async function until(check, what) {
  for (let i = 0; i < 600; i++) {
    const got = check();
    if (got) return got;
    await sleep(100);
  }
  throw new Error('timed out: ' + what);
}

const KEYS = ['ctrl+n', 'ctrl+t', 'ctrl+h', 'ctrl+j', 'ctrl+u', 'F12', 'ctrl+shift+i', 'ctrl+shift+j', 'ctrl+s', 'ctrl+shift+n', 'ctrl+shift+o'];

test('no browser window answers a key, on the home screen or with a document', { timeout: 180000 }, async (t) => {
  const x = await startX();
  const host = await startHost([path.join(CORPUS, 'poi', 'SampleNewsletter.pub')],
    { env: { OMBREL_BROWSER: undefined, DISPLAY: x.display } });
  let browser = 0;
  t.after(async () => {
    if (browser) {
      try { process.kill(browser); } catch {}
    }
    x.stop();
    host.cleanup();
  });
  const window = await until(() => shown(x.display).find((w) => w.title === 'SampleNewsletter.pub — Ombrel'), 'the document');
  browser = Number(/= (\d+)/.exec(onDisplay(x.display, 'xprop', ['-id', window.id, '_NET_WM_PID']))[1]);
  onDisplay(x.display, 'xdotool', ['windowfocus', '--sync', window.id]);

  const zenity = host.standIn('zenity');
  for (const [n, screen] of ['document', 'home'].entries()) {
    onDisplay(x.display, 'xdotool', ['key', '--window', window.id, ...KEYS]);
    // Keys are read in order: once Ctrl+O has reached the host (its open dialog), every key
    // before it has been answered, by the window or by the browser.
    onDisplay(x.display, 'xdotool', ['key', '--window', window.id, 'ctrl+o']);
    await zenity.waitForCalls(n + 1, 30000);
    const title = screen === 'home' ? 'Ombrel' : 'SampleNewsletter.pub — Ombrel';
    assert.deepEqual(shown(x.display).map((w) => w.title), [title], screen);
    if (screen === 'document') {
      onDisplay(x.display, 'xdotool', ['key', '--window', window.id, 'ctrl+w']);  // closes the document
      await until(() => shown(x.display).some((w) => w.title === 'Ombrel'), 'the home screen');
    }
  }
});
