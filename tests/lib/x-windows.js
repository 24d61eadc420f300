'use strict';
// Waiting on the windows of an X display the way a user sees them: shown (mapped), by class and
// title, and on a window property as it changes. Nothing here counts tries: xdotool and xprop wait
// on the display, each under an overall deadline.
//   const w = await waitForWindow(display, { cls: 'Ombrel', title: 'Ombrel' });   // { id: '0x…' }
//   await waitForProperty(display, w.id, 'WM_TRANSIENT_FOR', (v) => v.includes('#'));
const { execFile, execFileSync, spawn } = require('node:child_process');

const onDisplay = (display, program, args) =>
  execFileSync(program, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });

const exact = (text) => '^' + text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$';

// Width × height of a window; 0 × 0 once it has gone.
function sizeOf(display, id) {
  try {
    const info = onDisplay(display, 'xwininfo', ['-id', id]);
    return { width: Number(/Width: (\d+)/.exec(info)[1]), height: Number(/Height: (\d+)/.exec(info)[1]) };
  } catch {
    return { width: 0, height: 0 };
  }
}

// The class of a window (WM_CLASS's second part); '' when it has none or has gone.
function classOf(display, id) {
  try {
    return /"([^"]*)"\s*$/.exec(onDisplay(display, 'xprop', ['-id', id, 'WM_CLASS']))?.[1] ?? '';
  } catch {
    return '';
  }
}

// xdotool's search takes one pattern, matched against the title or else against the class.
function searchArgs({ cls, title }) {
  if (title !== undefined) return ['--name', exact(title)];
  if (cls) return ['--class', exact(cls)];
  return ['--name', '.'];
}

// The shown windows of a class (and title): [{ id: '0x…', title }], larger than `minSize` on each
// side (Chromium's 10 × 10 group leader carries the class too), as they are now.
function shownWindows(display, { cls, title, minSize = 10 } = {}) {
  let out = '';
  try {
    out = onDisplay(display, 'xdotool', ['search', '--onlyvisible', ...searchArgs({ cls, title })]);
  } catch {
    return [];  // none matches (xdotool then ends with status 1)
  }
  return out.split('\n').filter(Boolean).map((n) => '0x' + Number(n).toString(16))
    .filter((id) => {
      const { width, height } = sizeOf(display, id);
      return width > minSize && height > minSize && (!cls || classOf(display, id) === cls);
    })
    .map((id) => {
      try {
        return { id, title: onDisplay(display, 'xdotool', ['getwindowname', id]).replace(/\n$/, '') };
      } catch {
        return null;  // gone since the search
      }
    })
    .filter(Boolean);
}

// Resolves with the first shown window of that class (and title) once there is one: xdotool's
// --sync waits for it on the display.
async function waitForWindow(display, { cls, title, minSize = 10, timeoutMs = 60000 } = {}) {
  const end = Date.now() + timeoutMs;
  const args = ['search', '--sync', '--onlyvisible', ...searchArgs({ cls, title })];
  for (;;) {
    const left = end - Date.now();
    if (left <= 0) {
      const seen = shownWindows(display, { cls, minSize }).map((w) => `"${w.title}"`).join(', ') || 'none';
      throw new Error(`no shown ${cls || ''} window ${title === undefined ? '' : `"${title}"`} within ${timeoutMs} ms (shown: ${seen})`);
    }
    await new Promise((resolve) => {
      execFile('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: left }, () => resolve());
    });
    const found = shownWindows(display, { cls, title, minSize });
    if (found.length) return found[0];
    // A match of another class or too small (a helper window) ends --sync at once: looked for
    // again a moment later, until one that fits shows.
    if (Date.now() < end) await new Promise((r) => setTimeout(r, 200));
  }
}

// Resolves with the property's text (as xprop prints it) once `wanted(text)` holds; xprop -spy
// prints it at once and again at every change. `id` is a window id or 'root'.
function waitForProperty(display, id, property, wanted, timeoutMs = 60000) {
  return new Promise((resolve, reject) => {
    // All properties are spied on: xprop names one only if its atom exists when it starts.
    const spy = spawn('xprop', ['-spy', ...(id === 'root' ? ['-root'] : ['-id', id])], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] });
    let last = '';
    let pending = '';
    const finish = (fn, value) => {
      clearTimeout(timer);
      spy.kill();
      fn(value);
    };
    const timer = setTimeout(() => finish(reject, new Error(`${property} of ${id} never as wanted; last: ${last.trim()}`)), timeoutMs);
    spy.stdout.setEncoding('utf8');
    spy.stdout.on('data', (text) => {
      pending += text;
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) {
        if (!line.startsWith(property + '(') && !line.startsWith(property + ':')) continue;
        last = line;
        if (wanted(line)) return finish(resolve, line);
      }
    });
    spy.on('exit', () => finish(reject, new Error(`${property} of ${id}: the window went away; last: ${last.trim()}`)));
  });
}

const pidOf = (display, id) => Number(/= (\d+)/.exec(onDisplay(display, 'xprop', ['-id', id, '_NET_WM_PID']))?.[1]);

module.exports = { onDisplay, shownWindows, classOf, waitForWindow, waitForProperty, pidOf, sizeOf };
