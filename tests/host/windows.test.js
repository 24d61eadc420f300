'use strict';
// Windows and hand-off against the real program: the browser's command line, the window
// addresses, registered files and the state the page reads.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost, launchPage } = require('../lib/host');

const ID = /^[0-9a-f]{16}$/;

function openIds(url) {
  const open = new URL(url).searchParams.get('open');
  return open === null ? [] : open.split(',');
}

test('windows', async (t) => {
  const host = await startHost();
  t.after(() => host.cleanup());
  const browser = host.standIn('browser');

  await t.test('the first window of a host without documents', async () => {
    assert.match(host.url, new RegExp(`^http://127\\.0\\.0\\.1:${host.port}/\\?k=[0-9a-f]{48}$`));
    const [call] = await browser.waitForCalls(1);
    const page = launchPage(call.argv[0]);
    assert.equal(path.dirname(page.path), host.env.dataDir);
    assert.match(path.basename(page.path), /^ouvrir-[0-9a-f]{16}\.html$/);
    assert.equal(page.mode, 0o600);
    assert.equal(fs.statSync(host.env.dataDir).mode & 0o777, 0o700);
    assert.equal(page.target, host.url);
    const expected = [
      `--app=file://${page.path}`,
      `--user-data-dir=${path.join(host.env.dataDir, 'fenetre')}`,
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-sync',
      '--disable-background-timer-throttling',
      '--disable-renderer-backgrounding',
      '--window-size=1240,900',
      '--class=Ombrel',
      `--proxy-server=http://127.0.0.1:${host.port}`,
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-domain-reliability',
      '--disable-client-side-phishing-detection',
      '--disable-default-apps',
      '--disable-extensions',
      '--no-pings',
      '--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication',
      '--password-store=basic',
      '--lang=fr',
      '--noerrdialogs',
    ];
    if (process.getuid() === 0) expected.push('--no-sandbox');
    assert.deepEqual(call.argv, expected);
    for (const key of [host.key, host.launchKey]) assert.ok(!call.argv.join(' ').includes(key), 'no key on the command line');

    // The page is good for one key exchange and goes with it.
    const exchange = await host.request('GET', new URL(page.target).pathname + new URL(page.target).search);
    assert.equal(exchange.status, 302);
    assert.equal(launchPage(call.argv[0]), null);
  });

  await t.test('remote registers every path; describe reports those that exist', async () => {
    const a = path.join(host.env.work, 'a b.pub');
    const c = path.join(host.env.work, 'c,d.pub');
    fs.writeFileSync(a, 'x'.repeat(1234));
    fs.writeFileSync(c, '');
    const missing = path.join(host.env.work, 'missing.pub');
    const res = await host.api('remote', { body: { files: [a, missing, c] } });
    assert.deepEqual(res.json, { ok: true });
    const url = await host.nextUrl();
    const ids = openIds(url);
    assert.equal(ids.length, 3);
    for (const id of ids) assert.match(id, ID);
    assert.equal(new Set(ids).size, 3);
    assert.match(url, new RegExp(`^${host.origin}/\\?k=[0-9a-f]{48}&open=${ids.join(',')}$`));
    assert.notEqual(new URL(url).searchParams.get('k'), host.launchKey, 'each window its own launch key');
    assert.equal(launchPage((await browser.waitForCalls(host.urls.length)).at(-1).argv[0]).target, url);

    const described = await host.api('describe', { query: { ids: [...ids, 'ffffffffffffffff', ''].join(',') } });
    assert.deepEqual(described.json, {
      files: [{ id: ids[0], name: 'a b.pub', size: 1234 }, { id: ids[2], name: 'c,d.pub', size: 0 }],
    });
  });

  await t.test('describe with nothing to report gives null', async () => {
    for (const query of [{ ids: '' }, {}, { ids: 'ffffffffffffffff' }]) {
      const res = await host.api('describe', { query });
      assert.deepEqual(res.json, { files: null });
    }
  });

  await t.test('remote with no paths opens an empty window; keys of any case are read', async () => {
    for (const body of [{ files: null }, 'not json', { FILES: [] }]) {
      await host.api('remote', { body });
      assert.deepEqual(openIds(await host.nextUrl()), []);
    }
    const file = path.join(host.env.work, 'e.pub');
    fs.writeFileSync(file, 'e');
    await host.api('remote', { body: { Files: [file, file] } });
    const ids = openIds(await host.nextUrl());
    assert.equal(ids.length, 2, 'the same path twice gives two ids');
    assert.notEqual(ids[0], ids[1]);
  });

  await t.test('new-window and new-window-file', async () => {
    assert.deepEqual((await host.api('new-window', { method: 'POST' })).json, { ok: true });
    assert.deepEqual(openIds(await host.nextUrl()), []);

    const unknown = await host.api('new-window-file', { body: { id: 'ffffffffffffffff' } });
    assert.equal(unknown.status, 400);
    assert.deepEqual(unknown.json, { error: 'fichier inconnu' });

    const file = path.join(host.env.work, 'f.pub');
    fs.writeFileSync(file, 'f');
    await host.api('remote', { body: { files: [file] } });
    const [id] = openIds(await host.nextUrl());
    const known = await host.api('new-window-file', { body: { ID: id } });
    assert.deepEqual(known.json, { ok: true });
    assert.deepEqual(openIds(await host.nextUrl()), [id]);
  });

  await t.test('every window address is printed once', async () => {
    const before = host.urls.length;
    // The second address comes after anything printed for the first.
    await host.api('new-window', { method: 'POST' });
    const first = await host.nextUrl();
    await host.api('new-window', { method: 'POST' });
    const second = await host.nextUrl();
    assert.notEqual(first, second);
    assert.equal(host.urls.length, before + 2);
    assert.equal((await browser.waitForCalls(before + 2)).length, before + 2, 'one browser start per window');
  });

  await t.test('state', async () => {
    const res = await host.api('state');
    // No display here, so no clipboard to read for « Coller ».
    assert.deepEqual(res.json, { version: '1.0.0', siteUrl: 'https://ombrel.fr/', windows: false, os: 'linux', dialogs: true, clipboard: false });
  });
});

test('without a Chromium-family browser the address goes to the default browser', async (t) => {
  const host = await startHost([], { isolatedPath: true, env: { OMBREL_BROWSER: undefined } });
  t.after(() => host.cleanup());
  const [call] = await host.standIn('xdg-open').waitForCalls(1);
  assert.equal(call.argv.length, 1);
  assert.equal(launchPage(call.argv[0]).target, host.url);
  assert.equal(host.standIn('browser').calls().length, 0);
});

test('a browser found on PATH is started; OMBREL_BROWSER naming nothing is passed over', async (t) => {
  const host = await startHost([], {
    isolatedPath: true, standIns: ['chromium', 'xdg-open'], env: { OMBREL_BROWSER: '/nonexistent/browser' },
  });
  t.after(() => host.cleanup());
  const [call] = await host.standIn('chromium').waitForCalls(1);
  assert.equal(launchPage(call.argv[0]).target, host.url);
  assert.equal(host.standIn('xdg-open').calls().length, 0);
});

test('state says dialogs false without a dialog program', async (t) => {
  const host = await startHost([], { isolatedPath: true, standIns: ['xdg-open'] });
  t.after(() => host.cleanup());
  assert.equal((await host.api('state')).json.dialogs, false);
});

test('« Coller »: a clipboard program that never answers is ended, and the paste fails in French', { timeout: 60000 }, async (t) => {
  const host = await startHost([], { standIns: ['zenity', 'xdg-open', 'xclip'], env: { DISPLAY: ':97', WAYLAND_DISPLAY: undefined } });
  t.after(() => host.cleanup());
  assert.equal((await host.api('state')).json.clipboard, true);
  const xclip = host.standIn('xclip');
  xclip.answer({ stdout: 'jamais', delayMs: 600000 });
  xclip.answer({ stdout: 'texte copié', code: 0 });
  const stuck = await host.api('clipboard', { method: 'POST' });
  assert.equal(stuck.status, 400);
  assert.equal(stuck.json.error, 'le presse-papiers ne peut pas être lu');
  // The next paste reads again.
  assert.deepEqual((await host.api('clipboard', { method: 'POST' })).json, { text: 'texte copié' });
});
