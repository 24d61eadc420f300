'use strict';
// The browser's shortcuts in the real window: the real host starts Debian's Chromium in app
// mode on an X server of its own, and real key presses (xdotool) go to its window. None opens a
// window of the browser's (a new window, history, downloads, page source, developer tools, the
// save dialog), on the home screen or with a document shown.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { startX } = require('../lib/xvfb');
const { CORPUS } = require('./window-host');
const { onDisplay, shownWindows, waitForWindow, pidOf } = require('../lib/x-windows');

// The shown windows of the display larger than the browser's hidden helpers: [{ id, title }].
const shown = (display) => shownWindows(display, { minSize: 200 });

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
  const window = await waitForWindow(x.display, { cls: 'Ombrel', title: 'SampleNewsletter.pub — Ombrel', timeoutMs: 90000 });
  browser = pidOf(x.display, window.id);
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
      await waitForWindow(x.display, { cls: 'Ombrel', title: 'Ombrel' });
    }
  }
});
