'use strict';
// Slow peers against the real program: another user of the machine opening more connections
// than the host serves at once and sending their heads a byte every 4 s must not take the window's
// place (its heartbeats and calls are answered throughout); and no peer, this user's own
// included, may hold a connection past the 10 s that a whole request head, or a body once its
// handler reads it, may take.
const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startHost } = require('../lib/host');

const SLOW = path.resolve(__dirname, '..', 'lib', 'slow-peers.js');
const asRoot = process.getuid() === 0;

// Runs slow-peers.js (as nobody when `other`); resolves once all its connections are open, with
// result() resolving to its report. Stopped with the test in every case.
async function slowPeers(t, port, count, intervalMs, other) {
  const argv = [process.execPath, SLOW, String(port), String(count), String(intervalMs)];
  const cmd = other ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', ...argv] : argv;
  const child = spawn(cmd[0], cmd.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  const ended = new Promise((resolve) => child.on('close', resolve));
  t.after(() => { if (child.exitCode === null) child.kill('SIGTERM'); return ended; });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (/^open \d+\n/.test(out)) resolve();
    });
    ended.then(() => (/^open/.test(out) ? resolve() : reject(new Error('slow peers ended: ' + out))));
  });
  return { result: () => ended.then(() => JSON.parse(out.split('\n')[1])) };
}

test('another user holding slow connections does not keep the window out', { skip: !asRoot && 'needs root to run a peer as another user' }, async (t) => {
  const host = await startHost();
  t.after(() => host.cleanup());
  const peers = await slowPeers(t, host.port, 300, 4000, true);
  let answered = 0;
  const calls = 40;
  for (let i = 0; i < calls; i++) {
    const res = await host.api(i % 2 ? 'state' : 'ping', { query: { w: 'w1' } });
    if (res.status === 200) answered++;
  }
  const got = await peers.result();
  assert.equal(answered, calls, `${answered} of ${calls} calls answered during the attack`);
  assert.equal(got.uid, 65534);
  assert.equal(got.endedByHost, 300, 'every connection of the other user closed by the host');
  assert.equal(got.replyBytes, 0, 'and never answered');
});

// Resolves with the milliseconds a connection was kept while `send(socket)` trickles bytes.
function heldFor(port, first, trickle, intervalMs) {
  return new Promise((resolve) => {
    const since = Date.now();
    const s = net.connect(port, '127.0.0.1', () => {
      s.write(first);
      let i = 0;
      const next = () => {
        if (s.destroyed) return;
        s.write(trickle[i++ % trickle.length]);
        timer = setTimeout(next, intervalMs);
      };
      let timer = setTimeout(next, intervalMs);
      s.on('close', () => clearTimeout(timer));
    });
    s.on('error', () => {});
    s.on('close', () => resolve(Date.now() - since));
  });
}

test('a request head or body trickled a byte a second is cut off after 10 s', { timeout: 60000 }, async (t) => {
  const host = await startHost();
  t.after(() => host.cleanup());
  const hostLine = `Host: 127.0.0.1:${host.port}\r\n`;
  const [head, body] = await Promise.all([
    heldFor(host.port, 'GET / HTTP/1.1\r\n', `X-Slow: ${'s'.repeat(100)}`, 1000),
    heldFor(host.port, `POST /api/ping HTTP/1.1\r\n${hostLine}X-Ombrel-Secret: ${host.key}\r\nContent-Length: 100000\r\n\r\n`, 'b', 1000),
  ]);
  // Each byte comes well within the 10 s allowed for one read: only a limit on the whole stops them.
  for (const [what, ms] of [['head', head], ['body', body]]) {
    assert.ok(ms >= 9000, `${what}: cut after ${ms} ms, before its 10 s`);
    assert.ok(ms < 30000, `${what}: still held after ${ms} ms`);
  }
  assert.equal((await host.api('state')).status, 200);
});
