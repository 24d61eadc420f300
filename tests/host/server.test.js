'use strict';
// The local server against the real program: the Host guard, the key exchange, static files and
// the frame every API route answers in.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../lib/host');
const { webFile, WEB_GEN } = require('../lib/static-server');

const SECURITY = {
  'x-content-type-options': 'nosniff',
  'x-frame-options': 'SAMEORIGIN',
  'referrer-policy': 'no-referrer',
  'content-security-policy': "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' data: blob:; worker-src 'self' blob:; frame-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'",
};
const REFUSED = 'Ouvrez Ombrel avec son icône.\n';
const WEB = path.resolve(__dirname, '..', '..', 'web');

function assertSecurityHeaders(res, what) {
  for (const [k, v] of Object.entries(SECURITY)) assert.equal(res.headers[k], v, `${what}: ${k}`);
}

test('local server', async (t) => {
  const host = await startHost();
  t.after(() => host.cleanup());
  const cookie = `om=${host.key}`;

  await t.test('the guard refuses every Host but the exact address, also for static files', async () => {
    const hosts = ['localhost', `localhost:${host.port}`, '127.0.0.1', `127.0.0.1:${host.port}.`, `127.0.0.1:0${host.port}`, `[::1]:${host.port}`];
    for (const h of hosts) {
      for (const p of ['/document/index.js', '/api/state', `/?k=${host.key}`]) {
        const res = await host.request('GET', p, { headers: { host: h, 'x-ombrel-secret': host.key } });
        assert.equal(res.status, 403, `${h} ${p}`);
        assert.equal(res.body, 'forbidden\n');
        assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
        assert.equal(res.headers['x-frame-options'], undefined, 'no security headers on the guard reply');
      }
    }
  });

  await t.test('the key is traded for the cookie and the query re-encoded', async () => {
    const res = await host.request('GET', `/?k=${host.key}&open=1111111111111111,2222222222222222`);
    assert.equal(res.status, 302);
    assert.equal(res.headers.location, '/?open=1111111111111111%2C2222222222222222');
    assert.deepEqual(res.headers['set-cookie'], [`om=${host.key}; Path=/; HttpOnly; SameSite=Strict`]);
    assertSecurityHeaders(res, 'redirect');

    const alone = await host.request('GET', `/?k=${host.key}`);
    assert.equal(alone.headers.location, '/?');
    const sorted = await host.request('GET', `/?z=a+b&k=${host.key}&a=%C3%A9&k=other`);
    assert.equal(sorted.headers.location, '/?a=%C3%A9&z=a+b');

    const page = await host.request('GET', '/?open=1111111111111111%2C2222222222222222', { headers: { cookie } });
    assert.equal(page.status, 200);
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(page.headers['cache-control'], 'no-store');
    assert.equal(page.body, fs.readFileSync(path.join(WEB, 'ui', 'index.html'), 'utf8'));
    assertSecurityHeaders(page, 'index page');
  });

  await t.test("a window address's launch key opens the page once", async () => {
    assert.notEqual(host.launchKey, host.key, 'the browser never gets the access key');
    assert.match(host.launchKey, /^[0-9a-f]{48}$/);
    const first = await host.request('GET', `/?k=${host.launchKey}`);
    assert.equal(first.status, 302);
    assert.deepEqual(first.headers['set-cookie'], [`om=${host.key}; Path=/; HttpOnly; SameSite=Strict`]);
    const again = await host.request('GET', `/?k=${host.launchKey}`);
    assert.equal(again.status, 403);
    assert.equal(again.body, REFUSED);
    const api = await host.request('GET', '/api/state', { headers: { 'x-ombrel-secret': host.launchKey } });
    assert.equal(api.status, 403, 'a launch key is no access key');
  });

  await t.test('the index page without the right key is refused', async () => {
    const cases = [
      { p: '/?k=0123', headers: { cookie }, why: 'wrong k wins over a valid cookie' },
      { p: `/?k=${host.key.slice(0, -1)}`, headers: {}, why: 'key cut short' },
      { p: '/', headers: {}, why: 'nothing' },
      { p: '/', headers: { cookie: 'om=' + '0'.repeat(48) }, why: 'old cookie' },
      { p: '/', headers: { cookie: `other=${host.key}` }, why: 'cookie of another name' },
    ];
    for (const c of cases) {
      const res = await host.request('GET', c.p, { headers: c.headers });
      assert.equal(res.status, 403, c.why);
      assert.equal(res.body, REFUSED, c.why);
      assertSecurityHeaders(res, c.why);
    }
    const empty = await host.request('GET', '/?k=', { headers: { cookie } });
    assert.equal(empty.status, 200, 'an empty k counts as none');
    const header = await host.request('GET', '/', { headers: { 'x-ombrel-secret': host.key } });
    assert.equal(header.status, 200, 'the header alone opens the page');
    const second = await host.request('GET', '/', { headers: { cookie: `om=${host.key}; om=wrong` } });
    assert.equal(second.status, 200, 'the first om cookie counts');
  });

  await t.test('static files are served without a key, with their types', async () => {
    const files = [
      ['/document/convert/worker.js', 'text/javascript; charset=utf-8', 'document/convert/worker.js'],
      ['/ui/desktop.css', 'text/css; charset=utf-8', 'ui/desktop.css'],
      ['/document/convert/pub2svg.mjs', 'text/javascript', 'document/convert/pub2svg.mjs'],
    ];
    const wasm = fs.readdirSync(path.join(WEB_GEN, 'document', 'convert')).find((f) => f.endsWith('.wasm'));
    if (wasm) files.push([`/document/convert/${wasm}`, 'application/wasm', `document/convert/${wasm}`]);
    for (const [p, type, file] of files) {
      const res = await host.request('GET', p, { binary: true });
      assert.equal(res.status, 200, p);
      assert.equal(res.headers['content-type'], type, p);
      assert.ok(res.body.equals(fs.readFileSync(webFile(file))), `${p} bytes`);
      assertSecurityHeaders(res, p);
    }
    assert.ok(wasm, 'a .wasm file in build/web/document/convert (the converter module) to check its type');
    for (const p of ['/document/nothing.js', '/document/', '/document/../ui/index.html', '/api/x', '/api/', '/api/state/']) {
      const res = await host.request('GET', p, { headers: { 'x-ombrel-secret': host.key } });
      assert.equal(res.status, 404, p);
      assert.doesNotMatch(res.headers['content-type'] || '', /json/, `${p} is not a JSON error`);
      assertSecurityHeaders(res, p);
    }
  });

  await t.test('byte ranges of static files: one range, or 416 past the end', async () => {
    const file = fs.readFileSync(path.join(WEB, 'document', 'index.js'));
    const size = file.length;
    const cases = [
      ['bytes=10-19', 206, file.subarray(10, 20), `bytes 10-19/${size}`],
      [`bytes=${size - 5}-${size + 5000}`, 206, file.subarray(size - 5), `bytes ${size - 5}-${size - 1}/${size}`],
      [`bytes=${size}-`, 416, Buffer.alloc(0), `bytes */${size}`],
      ['bytes=0-1,5-6', 200, file, undefined],
    ];
    for (const [range, status, body, contentRange] of cases) {
      const res = await host.request('GET', '/document/index.js', { headers: { range }, binary: true });
      assert.equal(res.status, status, range);
      assert.ok(res.body.equals(body), `${range}: bytes`);
      assert.equal(res.headers['content-range'], contentRange, range);
    }
  });

  await t.test('API routes need the key', async () => {
    for (const headers of [{}, { 'x-ombrel-secret': host.key.toUpperCase() }, { cookie: `om=${host.key}x` }]) {
      const res = await host.request('GET', '/api/state', { headers });
      assert.equal(res.status, 403);
      assert.equal(res.body, 'forbidden\n');
      assertSecurityHeaders(res, 'refused API call');
    }
    const viaCookie = await host.request('GET', '/api/state', { headers: { cookie } });
    assert.equal(viaCookie.status, 200);
  });

  await t.test('the frame: JSON with no-store and a final line feed; POST rule; lenient bodies', async () => {
    const replies = [
      [await host.api('state'), 200],
      [await host.api('describe', { query: { ids: '' } }), 200],
      [await host.api('new-window'), 400],
      [await host.api('remote', { method: 'GET' }), 400],
      [await host.api('new-window-file', { method: 'PUT', body: '{"id":"x"}' }), 400],
      [await host.api('new-window-file', { body: 'not json' }), 400],
      [await host.api('ping', { query: { w: 'frame' } }), 200],
    ];
    for (const [res, status] of replies) {
      assert.equal(res.status, status, res.body);
      assert.equal(res.headers['content-type'], 'application/json');
      assert.equal(res.headers['cache-control'], 'no-store');
      assert.ok(res.body.endsWith('}\n'), JSON.stringify(res.body));
      assertSecurityHeaders(res, res.body);
    }
    assert.deepEqual(replies[2][0].json, { error: 'POST attendu' });
    assert.deepEqual(replies[3][0].json, { error: 'POST attendu' });
    assert.deepEqual(replies[4][0].json, { error: 'POST attendu' });
    assert.deepEqual(replies[5][0].json, { error: 'fichier inconnu' }, 'a body that does not decode leaves the id empty');
    assert.deepEqual(replies[6][0].json, { ok: true });

    const long = await host.api('new-window-file', { body: JSON.stringify({ id: 'x', pad: 'p'.repeat(70000) }) });
    assert.deepEqual(long.json, { error: 'fichier inconnu' }, 'a body over 64 KiB reads as empty');

    // Nested 200,000 deep (within remote's 1 MiB): refused as it is, the host living on.
    const deep = '{"files":' + '['.repeat(200000) + ']'.repeat(200000) + '}';
    const windows = host.env.standIn('browser').calls().length;
    const res = await host.api('remote', { body: deep, headers: { 'content-type': 'application/json' } });
    assert.equal(res.status, 200, res.body);
    assert.ok(host.running());
    assert.equal((await host.api('state')).status, 200);
    await host.standIn('browser').waitForCalls(windows + 1);  // an empty window, as for no paths
  });

  await t.test('the window page keeps working on one keep-alive connection after refused bodies', async () => {
    const http = require('node:http');
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const call = (method, p, body, headers = {}) => new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: host.port, method, path: p, agent,
        headers: { host: `127.0.0.1:${host.port}`, ...headers } }, (res) => {
        let text = '';
        res.on('data', (c) => { text += c; });
        res.on('end', () => resolve({ status: res.statusCode, body: text }));
      });
      req.on('error', reject);
      if (body) req.write(body);
      req.end();
    });
    const key = { 'x-ombrel-secret': host.key };
    assert.equal((await call('POST', '/api/state', 'x'.repeat(100000))).status, 403);
    assert.equal((await call('POST', '/api/new-window-file', 'y'.repeat(200000), key)).status, 400);
    assert.equal((await call('POST', '/document/index.js', 'z'.repeat(1000))).status, 200);
    assert.equal((await call('GET', '/api/state', null, key)).status, 200);
    agent.destroy();
  });
});

test('a request waiting on a dialog and idle connections block nobody else', async (t) => {
  const host = await startHost();
  t.after(() => host.cleanup());
  const net = require('node:net');
  // Idle keep-alive connections, as a browser keeps them, each holding its thread.
  const idle = await Promise.all(Array.from({ length: 40 }, () => new Promise((resolve) => {
    const s = net.connect(host.port, '127.0.0.1', () => {
      s.write(`GET /document/index.js HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n\r\n`);
      s.once('data', () => resolve(s));
    });
  })));
  t.after(() => idle.forEach((s) => s.destroy()));
  host.standIn('zenity').answer({ code: 1, held: true });
  const dialog = host.api('open-dialog', { method: 'POST' });
  await host.standIn('zenity').waitForCalls(1);
  const started = Date.now();
  for (let i = 0; i < 5; i++) assert.equal((await host.api('state')).status, 200);
  assert.ok(Date.now() - started < 1000, `state took ${Date.now() - started} ms while a dialog was open`);
  host.standIn('zenity').release();
  assert.deepEqual((await dialog).json, { files: null }, 'the cancelled dialog answers in its own time');
});

test('/api/quit answers, then the host stops and removes its record', async (t) => {
  const host = await startHost();
  t.after(() => host.cleanup());
  assert.ok(host.env.instanceRecord());
  const res = await host.api('quit', { method: 'GET' });
  assert.deepEqual(res.json, { ok: true }, 'the stop lets the whole reply out');
  assert.equal(await host.waitForExit(5000), 0);
  assert.equal(host.env.instanceRecord(), null);
});
