'use strict';
// web/document/convert/worker.js in headless Chromium: a real module worker loading the real
// converter module over HTTP.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('../lib/browser.js');
const { startStatic } = require('../lib/static-server.js');
const { CORPUS, nativeStream } = require('./corpus.js');
const { deepCompoundFile } = require('./deep-compound-file.js');

const DOCS = {
  wizard: path.join(CORPUS, 'libmspub-test', '8.5', 'wizard98.pub'),
  newsletter: path.join(CORPUS, 'poi', 'SampleNewsletter.pub'),
  czech: path.join(CORPUS, 'libmspub-test', '9.0', 'text-format.pub'),
};

// The page posts every request at once, right after creating the worker, and records the
// replies in arrival order.
const PAGE = `<!doctype html><meta charset="utf-8"><script>
async function run(requests, script) {
  const worker = new Worker(script || '/document/convert/worker.js', { type: 'module' });
  const buffers = await Promise.all(requests.map((r) =>
    r.doc ? fetch('/doc/' + r.doc).then((res) => res.arrayBuffer()) : new ArrayBuffer(0)));
  const replies = [];
  return new Promise((resolve) => {
    worker.onmessage = (e) => {
      replies.push(e.data);
      if (replies.length === requests.length) { worker.terminate(); resolve(replies); }
    };
    requests.forEach((r, i) => worker.postMessage({ id: r.id, buffer: buffers[i] }, [buffers[i]]));
  });
}
</script>`;

test('conversion worker', async (t) => {
  const extra = { '/test/worker.html': { body: PAGE } };
  for (const [name, file] of Object.entries(DOCS)) {
    extra[`/doc/${name}`] = { type: 'application/octet-stream', body: fs.readFileSync(file) };
  }
  extra['/doc/deep'] = { type: 'application/octet-stream', body: deepCompoundFile(2500) };
  // A worker whose module cannot be fetched: the loader's failure becomes each request's error.
  extra['/broken/worker.js'] = { type: 'text/javascript', body: fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'document', 'convert', 'worker.js')) };
  extra['/broken/pub2svg.mjs'] = { type: 'text/javascript', body: fs.readFileSync(path.join(__dirname, '..', '..', 'build', 'web', 'document', 'convert', 'pub2svg.mjs')) };
  const server = await startStatic(extra);
  const browser = await launch();
  t.after(async () => { await browser.close(); await server.close(); });
  const page = await browser.newPage();
  await page.goto(`${server.url}/test/worker.html`);
  const expected = (file) => nativeStream(file).stdout.toString('utf8');

  await t.test('requests before the module loads, failures and non-ASCII text', async () => {
    const replies = await page.evaluate(run => window.run(run), [
      { id: 7, doc: 'wizard' },
      { id: 3, doc: 'newsletter' },
      { id: 11 },
      { id: 12, doc: 'czech' },
    ]);
    assert.deepEqual(replies.map((r) => r.id), [7, 3, 11, 12], 'one reply each, in order');
    const [first, second, empty, czech] = replies;
    assert.equal(first.ok, true);
    assert.equal(first.json, expected(DOCS.wizard));
    assert.ok(Number.isInteger(first.ms) && first.ms >= 0);
    assert.equal(second.json, expected(DOCS.newsletter));
    assert.match(second.json, /Microsoft® Visio®/);
    assert.ok(first.memory > 0, 'each reply tells the module\'s memory');
    assert.deepEqual({ ...empty, memory: undefined }, { id: 11, ok: false, error: 'unsupported', memory: undefined });
    assert.equal(czech.ok, true, 'a request after a failure converts');
    assert.equal(czech.json, expected(DOCS.czech));
    assert.match(czech.json, /ceský jazyk/);
  });

  await t.test('a runtime error of the module is that request\'s error only', async () => {
    const replies = await page.evaluate(() => window.run([{ id: 1, doc: 'deep' }, { id: 2, doc: 'czech' }]));
    assert.equal(replies[0].ok, false);
    assert.match(replies[0].error, /stack overflow/);
    assert.equal(replies[1].json, expected(DOCS.czech));
  });

  await t.test('the client: a document past the time limit fails as too large, and the next one converts', async () => {
    const got = await page.evaluate(async () => {
      const { convert } = await import('/document/convert/client.js');
      const bytes = (doc) => fetch('/doc/' + doc).then((res) => res.arrayBuffer());
      const [a, b] = await Promise.all([bytes('newsletter'), bytes('czech')]);
      const late = await convert(a, { timeLimitMs: 1 });
      const next = await convert(b);
      return { late, next: { ok: next.ok, json: next.json } };
    });
    assert.deepEqual(got.late, { ok: false, error: 'too_large' });
    assert.equal(got.next.json, expected(DOCS.czech));
  });

  await t.test('a module that cannot load fails every request with its text', async () => {
    const replies = await page.evaluate(() => window.run([{ id: 1, doc: 'czech' }, { id: 2 }], '/broken/worker.js'));
    assert.deepEqual(replies.map((r) => [r.id, r.ok]), [[1, false], [2, false]]);
    assert.ok(replies[0].error.length > 0);
    assert.equal(replies[1].error, replies[0].error, 'the failed creation is not retried');
  });
});
