'use strict';
// Heartbeats, goodbyes and the watchdog against the real program, with the real 5-second grace;
// the watchdog's other rules are tested on a clock of their own (tests/host/startup_test.cpp).
const test = require('node:test');
const assert = require('node:assert/strict');
const { startHost } = require('../lib/host');

async function ping(host, w) {
  assert.deepEqual((await host.api('ping', { query: { w } })).json, { ok: true });
}

async function bye(host, w, method = 'POST') {
  const res = await host.api('bye', { method, query: w === undefined ? {} : { w } });
  assert.deepEqual(res.json, { ok: true });
}

// Resolves with the milliseconds from `since` to the host's end.
async function stopsAfter(host, since, timeoutMs = 12000) {
  await host.waitForExit(timeoutMs);
  return Date.now() - since;
}

test('heartbeat and watchdog', async (t) => {
  await t.test('closing the last window stops the host once the 5-second grace is over', async (t) => {
    const host = await startHost();
    t.after(() => host.cleanup());
    await ping(host, 'w1');
    await ping(host, 'w1');
    await ping(host, '');
    await bye(host, 'w1', 'GET');
    const since = Date.now();
    // The upper bound only says it did stop: a loaded machine may delay the end.
    const ms = await stopsAfter(host, since, 20000);
    assert.ok(ms >= 4900, `stopped ${ms} ms after the goodbye`);
    assert.equal(host.exitCode, 0);
    assert.equal(host.env.instanceRecord(), null);
  });
});
