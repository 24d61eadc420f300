'use strict';
// A window never reaches the network: Debian's Chromium started with the proxy the host gives
// its windows still loads the window from the host, while every outside address, by name or by
// number, plain or https, ends at the host's refusal.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startHost } = require('../lib/host');
const { launch } = require('../lib/browser');

test('outside addresses end at the host, the window still loads', { timeout: 60000 }, async (t) => {
  const host = await startHost();
  const [call] = await host.standIn('browser').waitForCalls(1);
  const proxy = call.argv.find((a) => a.startsWith('--proxy-server='));
  assert.equal(proxy, `--proxy-server=http://127.0.0.1:${host.port}`);
  const browser = await launch({ args: [proxy] });
  t.after(async () => {
    await browser.close();
    host.cleanup();
  });
  const page = await browser.newPage();
  assert.equal((await page.goto(host.url)).status(), 200);
  assert.equal(await page.title(), 'Ombrel');

  for (const address of ['http://example.com/', 'http://93.184.216.34/index.html']) {
    const reply = await page.goto(address);
    assert.equal(reply.status(), 403, address);
    assert.equal((await page.textContent('body')).trim(), 'forbidden', address);
  }
  await assert.rejects(page.goto('https://example.com/'), /ERR_TUNNEL_CONNECTION_FAILED|ERR_PROXY|ERR_EMPTY_RESPONSE/);
});
