'use strict';
// Settings kept between runs in the data folder: the window size the next window starts with,
// and the recent documents (those that still exist, opened by their place in the list).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createHostEnv } = require('../lib/host');

const post = (host, name, body) => host.api(name, { method: 'POST', body });

test('the window size is kept for the next run, within the screen\'s reach', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  let host = await env.start();
  assert.deepEqual((await post(host, 'window-size', { width: 1366.4, height: 700 })).json, { ok: true });
  assert.equal((await post(host, 'window-size', { width: 'grand' })).status, 400);
  const file = path.join(env.dataDir, 'reglages.json');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  const browser = env.standIn('browser');
  // Each start's browser is recorded before the next host starts: a slow one would come after.
  await browser.waitForCalls(1);
  await host.quit();

  // The size the n-th window (from 1) was started with.
  const sizeOf = async (n) => (await browser.waitForCalls(n))[n - 1].argv.find((a) => a.startsWith('--window-size='));
  host = await env.start();
  assert.equal(await sizeOf(2), '--window-size=1366,700');
  await post(host, 'window-size', { width: 1e12, height: -5 });
  await host.quit();
  host = await env.start();
  assert.equal(await sizeOf(3), '--window-size=16384,400');
  await host.quit();

  // A damaged file is no settings at all.
  fs.writeFileSync(file, '{"window": {"width": ');
  host = await env.start();
  assert.equal(await sizeOf(4), '--window-size=1240,900');
  await host.quit();
});

test('recent documents: the last opened first, gone ones left out, opened by their place', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  const docs = path.join(env.root, 'Mes documents');
  fs.mkdirSync(docs);
  const [a, b, c] = ['a.pub', 'b.pub', 'c.pub'].map((n) => path.join(docs, n));
  for (const f of [a, b, c]) fs.writeFileSync(f, 'x');
  const host = await env.start([a, b]);
  assert.deepEqual((await host.api('remote', { body: { files: [c, a] } })).json, { ok: true });
  await host.nextUrl();

  const names = async () => (await host.api('recent')).json.recent.map((r) => r.name);
  assert.deepEqual(await names(), ['a.pub', 'c.pub', 'b.pub']);
  assert.equal((await host.api('recent')).json.recent[0].folder, docs);
  fs.rmSync(c);
  assert.deepEqual(await names(), ['a.pub', 'b.pub']);

  const opened = await post(host, 'open-recent', { index: 1 });
  assert.deepEqual(opened.json.files.map((f) => f.name), ['b.pub']);
  const file = await host.api('file', { query: { id: opened.json.files[0].id } });
  assert.equal(file.status, 200);
  for (const index of [2, -1, '0', null]) {
    assert.deepEqual((await post(host, 'open-recent', { index })).json, { error: 'document récent inconnu' }, String(index));
  }
  await host.quit();
});
