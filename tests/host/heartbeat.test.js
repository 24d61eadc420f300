'use strict';
// Heartbeats, goodbyes and the watchdog against the real program, with the real delays
// (the 5-second grace; the 90-second launch wait in one long test).
const test = require('node:test');
const assert = require('node:assert/strict');
const { startHost, sleep } = require('../lib/host');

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

// Started first so that its 90-second wait runs alongside the shorter cases.
const neverPinged = { launched: Date.now(), host: startHost() };

test('heartbeat and watchdog', async (t) => {
  await t.test('closing the last window stops the host 5 to 6 seconds after its goodbye', async (t) => {
    const host = await startHost();
    t.after(() => host.cleanup());
    await ping(host, 'w1');
    await ping(host, 'w1');
    await bye(host, 'w1');
    const since = Date.now();
    const ms = await stopsAfter(host, since);
    assert.ok(ms >= 4900 && ms <= 7000, `stopped ${ms} ms after the goodbye`);
    assert.equal(host.exitCode, 0);
    assert.equal(host.env.instanceRecord(), null);
  });

  await t.test('a reload within the grace keeps the host; a later goodbye for an unseen id still delays', async (t) => {
    const host = await startHost();
    t.after(() => host.cleanup());
    await ping(host, 'w1');
    await bye(host, 'w1');
    await sleep(1500);
    await ping(host, 'w2');  // the reloaded page's first heartbeat, under a new id
    await sleep(6000);
    assert.ok(host.running(), 'the reloaded window keeps the host');

    await bye(host, 'w2');
    const since = Date.now();
    await sleep(3000);
    await bye(host, 'never-seen');  // restarts the grace
    await bye(host);                // a goodbye without id too
    const ms = await stopsAfter(host, since);
    assert.ok(ms >= 7900, `stopped ${ms} ms after the first goodbye`);
  });

  await t.test('a heartbeat without id changes nothing; new-window waits for its window again', async (t) => {
    const host = await startHost();
    t.after(() => host.cleanup());
    await ping(host, 'w1');
    await host.api('new-window', { method: 'POST' });
    await host.nextUrl();
    await ping(host, '');
    await bye(host, 'w1', 'GET');
    await sleep(7000);
    assert.ok(host.running(), 'the launched window is still awaited');

    await ping(host, 'w2');  // its first heartbeat ends the wait
    await bye(host, 'w2');
    const ms = await stopsAfter(host, Date.now());
    assert.ok(ms <= 7000, `stopped ${ms} ms after the goodbye`);
  });
});

test('a host whose window never appears stops 90 to 91 seconds after the launch', { timeout: 120000 }, async (t) => {
  const { launched } = neverPinged;
  const host = await neverPinged.host;
  t.after(() => host.cleanup());
  await sleep(Math.max(0, launched + 85000 - Date.now()));
  assert.ok(host.running());
  const ms = await stopsAfter(host, launched, 20000);
  assert.ok(ms >= 89500 && ms <= 92500, `stopped ${ms} ms after the launch`);
  assert.equal(host.env.instanceRecord(), null);
});
