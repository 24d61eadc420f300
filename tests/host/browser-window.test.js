'use strict';
// A real Chromium window on the real host: started on its launch page as the host starts the
// browser, the key exchange as a browser does it, every file of the page served and accepted
// under the security headers, a page of another port holding the cookie unable to drive the
// API, the window still served once its idle connections were closed, and the host ending by
// itself when the window closes.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startHost, launchPage } = require('../lib/host');
const { launch, artifactDir } = require('../lib/browser');
const { windowReady } = require('../window/window-host');
const { startStatic } = require('../lib/static-server');

test('a browser window keeps the host alive and its closing stops it', { timeout: 100000 }, async (t) => {
  const sample = path.resolve(__dirname, '..', '..', 'samples', 'SampleNewsletter.pub');
  const host = await startHost([sample]);
  const browser = await launch();
  t.after(async () => { await browser.close(); host.cleanup(); });

  const context = await browser.newContext({ viewport: { width: 1240, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (/Content Security Policy|Refused/.test(m.text())) problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${r.status()} ${r.url()}`); });

  const [call] = await host.standIn('browser').waitForCalls(1);
  const launcher = call.argv[0].replace(/^--app=/, '');
  await page.goto(launcher);
  const open = new URL(host.url).searchParams.get('open');
  await page.waitForURL((u) => u.origin === host.origin && u.search === `?open=${open}`);
  assert.equal(launchPage(call.argv[0]), null, 'the launch page is gone once used');
  const cookies = await context.cookies();
  assert.deepEqual(cookies.map((c) => [c.name, c.httpOnly, c.sameSite]), [['om', true, 'Strict']]);
  await windowReady(page, { timeout: 20000 });
  await page.waitForTimeout(6500);  // past the first heartbeats and any goodbye grace
  await page.screenshot({ path: path.join(artifactDir('host'), 'window.png') });
  assert.deepEqual(problems, []);
  assert.ok(host.running());

  // 127.0.0.1 is one site for cookies: a page on another port gets the cookie sent along.
  const api = `http://127.0.0.1:${host.port}/api`;
  const other = await startStatic({ '/attack.html': { body: `<!doctype html><img src="${api}/new-window"><script>
    fetch('${api}/new-window', { method: 'POST', mode: 'no-cors', credentials: 'include' }).catch(() => {});
    navigator.sendBeacon('${api}/quit');
  </script><form method="post" action="${api}/quit"></form>` } });
  t.after(() => other.close());
  const windows = host.standIn('browser').calls().length;
  const attacker = await context.newPage();
  await attacker.goto(`${other.url}/attack.html`);
  await attacker.evaluate(() => document.forms[0].submit());
  await page.waitForTimeout(1500);
  await attacker.close();
  assert.ok(host.running(), 'another port could not quit the host');
  assert.equal(host.standIn('browser').calls().length, windows, 'nor open a window');

  // Past the idle limit: the connections of the page's load are closed, the heartbeats go on.
  await page.waitForTimeout(31000);
  assert.equal(await page.evaluate(async () => (await fetch('/api/state')).status), 200);
  assert.deepEqual(problems, []);
  assert.ok(host.running());

  await context.close();  // the page says goodbye as it goes
  const closed = Date.now();
  await host.waitForExit(12000);
  const ms = Date.now() - closed;
  assert.ok(ms >= 4000 && ms <= 7500, `stopped ${ms} ms after the window closed`);
  assert.equal(host.env.instanceRecord(), null);
});
