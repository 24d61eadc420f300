'use strict';
// The HTTP front's bounds against the real program, as another local user would probe them:
// request heads cut off at their limits, refused bodies left unread, nothing decompressed, a
// bounded number of connections, idle connections closed after a while and costing nothing
// meanwhile, and API calls from other origins refused. The attack sizes themselves are in
// front-bench.js; these cases sit just over the limits.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const zlib = require('node:zlib');
const { startHost, sleep } = require('../lib/host');

// Sends `data` on a new connection and resolves once the host closes it or `waitMs` passed:
// { reply: text received, closed: whether the host closed it, ms }.
function exchange(port, data, waitMs = 5000) {
  return new Promise((resolve) => {
    const started = Date.now();
    const s = net.connect(port, '127.0.0.1', () => s.write(data));
    let reply = '';
    let done = false;
    const finish = (closed) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      s.destroy();
      resolve({ reply, closed, ms: Date.now() - started });
    };
    const timer = setTimeout(() => finish(false), waitMs);
    s.on('data', (d) => { reply += d.toString('latin1'); });
    s.on('end', () => finish(true));
    s.on('error', () => finish(true));
  });
}

const statusOf = (reply) => Number((reply.match(/^HTTP\/1\.1 (\d{3})/) || [])[1]) || 0;

// A connection that has had one reply and now waits, as a browser keeps it.
function idleConnection(port, path = '/document/index.js') {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`));
    s.closedAt = null;
    s.on('close', () => { s.closedAt = Date.now(); });
    s.on('error', () => {});
    s.once('data', (d) => (statusOf(d.toString('latin1')) === 200 ? resolve(s) : reject(new Error(d.toString()))));
  });
}

function switches(pid) {
  let total = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/task/${task}/status`, 'utf8');
      for (const m of text.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm)) total += Number(m[1]);
    } catch { /* the thread ended */ }
  }
  return total;
}

// The sockets the host holds (its listeners among them): each connection it serves is one more.
function openSockets(pid) {
  let n = 0;
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:')) n++;
    } catch { /* closed meanwhile */ }
  }
  return n;
}

// Every thread of the process waits (none is running or about to).
function allAsleep(pid) {
  return fs.readdirSync(`/proc/${pid}/task`).every((task) => {
    try {
      return /^\d+ \(.*\) S /.test(fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8'));
    } catch {
      return true;  // the thread ended
    }
  });
}

// The host's state as /proc shows it has no event to wait on: it is looked at until it holds.
async function until(check, what, timeoutMs = 20000) {
  for (const end = Date.now() + timeoutMs; !(await check());) {
    assert.ok(Date.now() < end, what);
    await sleep(20);
  }
}

// Started first, on a host of its own, so that its 30 s of silence run alongside the other cases.
const quiet = (async () => {
  const host = await startHost();
  return { host, socket: await idleConnection(host.port), since: Date.now() };
})();

test('HTTP front', async (t) => {
  const host = await startHost();
  t.after(() => host.cleanup());
  const port = host.port;
  const pid = host.child.pid;
  const listening = openSockets(pid);
  const hostLine = `Host: 127.0.0.1:${port}\r\n`;
  const key = `X-Ombrel-Secret: ${host.key}\r\n`;

  await t.test('request heads are answered as soon as they pass a limit, and the connection closed', async () => {
    const headers = (n, size) => Array.from({ length: n }, (_, i) => `X-${i}: ${'v'.repeat(size)}\r\n`).join('');
    const cases = [
      // None of these heads is finished: the host must not wait for the rest.
      { why: 'request line over 8 KiB', data: `GET /${'a'.repeat(8200)}`, status: 414 },
      { why: 'header line over 8 KiB', data: `GET / HTTP/1.1\r\n${hostLine}X-Big: ${'b'.repeat(8200)}`, status: 431 },
      { why: '101 header lines', data: `GET / HTTP/1.1\r\n${hostLine}${headers(100, 1)}`, status: 431 },
      { why: 'over 64 KiB of headers', data: `GET / HTTP/1.1\r\n${hostLine}${headers(70, 1000)}`, status: 431 },
    ];
    for (const c of cases) {
      const res = await exchange(port, c.data);
      assert.equal(statusOf(res.reply), c.status, c.why);
      assert.ok(res.closed, `${c.why}: connection closed`);
      assert.match(res.reply, /\r\nConnection: close\r\n/i, c.why);
    }
    const within = [
      `GET /document/index.js?${'a'.repeat(8000)} HTTP/1.1\r\n${hostLine}\r\n`,
      `GET /document/index.js HTTP/1.1\r\n${hostLine}${headers(98, 600)}\r\n`,
    ];
    for (const data of within) assert.equal(statusOf((await exchange(port, data, 500)).reply), 200, 'just within the limits');
  });

  await t.test('pipelined requests are all answered; a doubled Host header, or one with spaces after it, is refused', async () => {
    const get = (extra = hostLine) => `GET /document/index.js HTTP/1.1\r\n${extra}\r\n`;
    const both = await exchange(port, get() + get() + `GET /document/index.js HTTP/1.1\r\n${hostLine}Connection: close\r\n\r\n`);
    assert.equal((both.reply.match(/^HTTP\/1\.1 200 /gm) || []).length, 3, 'three replies on one connection');
    const cases = [
      ['two Host headers', `${hostLine}${hostLine}`],
      ['Host, then another', `${hostLine}Host: evil.example\r\n`],
      ['a space after the value', `Host: 127.0.0.1:${port} \r\n`],
      ['a tab after the value', `Host: 127.0.0.1:${port}\t\r\n`],
    ];
    for (const [why, lines] of cases) {
      const res = await exchange(port, get(lines));
      assert.equal(statusOf(res.reply), 400, why);
      assert.ok(res.closed, `${why}: connection closed`);
    }
  });

  await t.test('a refused request is answered before its body, which is never read', async () => {
    const cases = [
      { why: 'no key', head: `POST /api/state HTTP/1.1\r\n${hostLine}`, status: 403 },
      { why: 'wrong Host', head: `POST /api/state HTTP/1.1\r\nHost: localhost:${port}\r\n${key}`, status: 403 },
      { why: 'another origin', head: `POST /api/quit HTTP/1.1\r\n${hostLine}${key}Origin: http://127.0.0.1:1\r\n`, status: 403 },
      { why: 'a static file', head: `POST /document/index.js HTTP/1.1\r\n${hostLine}`, status: 200 },
      { why: 'unknown method', head: `PRI /api/state HTTP/1.1\r\n${hostLine}${key}`, status: 405 },
      { why: 'compressed body', head: `POST /api/new-window-file HTTP/1.1\r\n${hostLine}${key}Content-Encoding: gzip\r\n`, status: 415 },
    ];
    for (const c of cases) {
      // 10 MB announced, 1 KB sent: a host reading the body would wait for the rest.
      const res = await exchange(port, `${c.head}Content-Length: 10000000\r\n\r\n${'x'.repeat(1000)}`);
      assert.equal(statusOf(res.reply), c.status, c.why);
      assert.ok(res.closed, `${c.why}: connection closed`);
    }
    assert.ok(host.running(), 'the refused quit did nothing');
  });

  await t.test('a compressed body is refused, never decompressed', async () => {
    const body = zlib.gzipSync(JSON.stringify({ id: 'x' }));
    const res = await host.api('new-window-file', { body, headers: { 'content-encoding': 'gzip', 'content-type': 'application/json' } });
    assert.equal(res.status, 415);
    const plain = await host.api('new-window-file', { body: { id: 'x' }, headers: { 'content-encoding': 'identity' } });
    assert.deepEqual(plain.json, { error: 'fichier inconnu' }, 'identity is no encoding');
  });

  await t.test('API calls that a browser says come from another origin are refused', async () => {
    const own = `http://127.0.0.1:${port}`;
    const cases = [
      [{ origin: own }, 200],
      [{ 'sec-fetch-site': 'same-origin' }, 200],
      [{ 'sec-fetch-site': 'none' }, 200],
      [{ origin: own, 'sec-fetch-site': 'same-origin' }, 200],
      [{ origin: 'http://127.0.0.1:1' }, 403],
      [{ origin: `http://localhost:${port}` }, 403],
      [{ origin: 'null' }, 403],
      [{ 'sec-fetch-site': 'same-site' }, 403],
      [{ 'sec-fetch-site': 'cross-site' }, 403],
      [{ origin: own, 'sec-fetch-site': 'same-site' }, 403],
    ];
    for (const [headers, status] of cases) {
      const res = await host.api('ping', { query: { w: 'origin' }, headers });
      assert.equal(res.status, status, JSON.stringify(headers));
    }
    const page = await host.request('GET', '/document/index.js', { headers: { origin: 'http://127.0.0.1:1', 'sec-fetch-site': 'same-site' } });
    assert.equal(page.status, 200, 'static files are open to all');
  });

  await t.test('idle connections wake nothing', async () => {
    const sockets = await Promise.all(Array.from({ length: 50 }, () => idleConnection(port)));
    await until(() => allAsleep(pid), 'the host settles');
    const before = switches(host.child.pid);
    await sleep(2000);  // the time watched, not a wait
    const woken = switches(host.child.pid) - before;
    sockets.forEach((s) => s.destroy());
    // The watchdog alone wakes twice in 2 s; a thread polling every 11 ms, 180 times.
    assert.ok(woken < 50, `${woken} thread wake-ups in 2 s with 50 idle connections`);
  });

  await t.test('beyond 256 connections, the one idle longest makes room, or the newcomer gets 503', async () => {
    // Connections whose heads are still arriving are busy, not idle.
    const openBusy = () => new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.write('GET / HTTP/1.1\r\n'); resolve(s); });
      s.on('error', () => {});
    });
    // Connections of the tests above may still be closing (lingering up to 2 s): let them go.
    await until(() => openSockets(pid) === listening, 'the connections of the cases above end');
    const busy = await Promise.all(Array.from({ length: 255 }, openBusy));
    const served = (extra = '') => exchange(port, `GET /document/index.js HTTP/1.1\r\n${hostLine}${extra}\r\n`);
    try {
      await until(() => openSockets(pid) === listening + 255, 'the host takes every busy connection in');
      const idle = await idleConnection(port);
      // Its reply sent, the host counts it idle only once it waits again: a newcomer turned away
      // before that tries again.
      await until(async () => statusOf((await served('Connection: close\r\n')).reply) === 200, 'the 257th connection is served');
      await until(() => idle.closedAt, 'in place of the idle one');
      // The newcomer may still be closing: were it counted still, the next one would be turned away.
      await until(() => openSockets(pid) === listening + 255, 'the newcomer and the idle connection end');
      busy.push(await openBusy());
      await until(() => openSockets(pid) === listening + 256, 'the host takes the 256th busy connection in');
      const full = await served();
      assert.equal(statusOf(full.reply), 503, 'with 256 busy connections');
      assert.ok(full.closed);
    } finally {
      busy.forEach((s) => s.destroy());
    }
    await until(() => openSockets(pid) === listening, 'the busy connections end');
    assert.equal((await host.api('state')).status, 200, 'served again once they are gone');
  });
});

test('an idle connection is closed after 30 seconds', { timeout: 60000 }, async (t) => {
  const { host, socket, since } = await quiet;
  t.after(() => host.cleanup());
  while (!socket.closedAt && Date.now() - since < 40000) await sleep(200);
  assert.ok(socket.closedAt, 'still open after 40 s');
  const after = socket.closedAt - since;
  assert.ok(after >= 29000 && after <= 33000, `closed after ${after} ms`);
  assert.equal((await host.api('state')).status, 200, 'a new connection is served');
});
