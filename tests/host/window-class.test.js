'use strict';
// The real host opens its window in the real Chromium on an X server (Xvfb): the window's class
// is the one the desktop entry names in StartupWMClass, so the taskbar groups it with Ombrel.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost } = require('../lib/host');
const { startX } = require('../lib/xvfb');
const { waitForWindow, pidOf } = require('../lib/x-windows');

const ROOT = path.resolve(__dirname, '..', '..');

const onDisplay = (display, program, args) =>
  execFileSync(program, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });

// The windows of the display that carry a class: [{ id, cls }].
function windows(display) {
  const tree = onDisplay(display, 'xwininfo', ['-root', '-tree']);
  return [...tree.matchAll(/^\s*(0x[0-9a-f]+) .*\("[^"]*" "([^"]*)"\)/gm)].map((m) => ({ id: m[1], cls: m[2] }));
}

// The browser the host started, ended by its own process id (read from its window), so that
// its profile can be removed.
async function endBrowser(display, id) {
  const pid = pidOf(display, id);
  if (!pid) return;
  try {
    process.kill(pid);
  } catch {
    return;
  }
  for (const end = Date.now() + 10000; Date.now() < end;) {
    try {
      process.kill(pid, 0);
    } catch {
      return;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('the window\'s class is the desktop entry\'s StartupWMClass', { timeout: 60000 }, async (t) => {
  const entry = fs.readFileSync(path.join(ROOT, 'packaging', 'linux', 'ombrel.desktop.in'), 'utf8');
  const wanted = /^StartupWMClass=(.+)$/m.exec(entry);
  assert.ok(wanted, 'the desktop entry names the window class');

  const x = await startX();
  // The real browser this time (no stand-in), on that display.
  const host = await startHost([], { env: { OMBREL_BROWSER: undefined, DISPLAY: x.display } });
  let shown = [];
  t.after(async () => {
    const own = shown.find((w) => w.cls === wanted[1]);
    if (own) await endBrowser(x.display, own.id);
    x.stop();
    host.cleanup();
  });
  // The app window comes once the page has loaded; the browser's own top window first.
  await waitForWindow(x.display, { cls: wanted[1], timeoutMs: 45000 }).catch(() => {});
  shown = windows(x.display);
  const classes = [...new Set(shown.map((w) => w.cls))];
  assert.deepEqual(classes, [wanted[1]], 'every window of the browser carries the class');
});
