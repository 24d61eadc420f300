'use strict';
// Opening documents in the window, end to end: the real host (with stand-in dialogs and browser),
// the real converter in its worker, the real renderer, in headless Chromium.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { artifactDir } = require('../lib/browser');
const { windowSuite, statusOf, CORPUS, windowReady } = require('./window-host');

const WIZARD = path.join(CORPUS, 'libmspub-test', '8.5', 'wizard98.pub');
const SAMPLE = path.join(CORPUS, 'poi', 'Sample.pub');
const EMPTY1 = path.join(CORPUS, 'libmspub-test', '1.0', 'EMPTY1.PUB');
const METADATA = path.join(CORPUS, 'libmspub-test', '14.0', 'metadata.pub');
const NO_PAGE = path.join(CORPUS, '..', 'damaged', 'no-own-page.pub');

const { host, openWindow } = windowSuite();

const idsOf = (url) => (new URL(url).searchParams.get('open') || '').split(',').filter(Boolean);
const waitOpened = (page, name) =>
  page.waitForFunction((n) => window.OmbrelDesktop.current && window.OmbrelDesktop.current.name === n, name, {
    timeout: 60000,
  });

function viewerOf(page) {
  return page.evaluate(() => ({
    address: location.pathname + location.search,
    title: document.title,
    name: document.getElementById('doc-name').textContent,
    meta: document.getElementById('doc-meta').textContent,
    captions: [...document.querySelectorAll('#pages figure.sheet figcaption')].map((c) => c.textContent),
    sizes: [...document.querySelectorAll('#pages .paper > svg')].map((svg) => {
      const [, , w, h] = svg.getAttribute('viewBox').split(/\s+/).map(Number);
      return { w, h, width: svg.getAttribute('width'), height: svg.getAttribute('height'), label: svg.getAttribute('aria-label') };
    }),
    panels: ['home', 'viewer', 'batch'].filter((id) => !document.getElementById(id).hidden),
    busy: document.body.classList.contains('is-busy'),
  }));
}

test('a document named on the command line opens here, the second one in a window of its own', async () => {
  const h = await host({ files: [WIZARD, SAMPLE] });
  const first = h.url;
  const ids = idsOf(first);
  assert.equal(ids.length, 2);
  const page = await openWindow(first);
  await waitOpened(page, 'wizard98.pub');
  const v = await viewerOf(page);

  assert.equal(v.address, '/', 'reloading must not open the files again');
  assert.deepEqual(v.panels, ['viewer']);
  assert.equal(v.busy, false);
  assert.equal(v.title, 'wizard98.pub — Ombrel');
  assert.equal(v.name, 'wizard98.pub');
  const n = v.captions.length;
  // Four pages: the stream's first page holds only a shape that cannot be drawn, and is left out.
  assert.equal(n, 4, 'wizard98.pub is a four-page newsletter');
  assert.match(v.meta, new RegExp(`^${n} pages · ouvert en \\d+,\\d s$`));
  v.sizes.forEach((s, i) => {
    const cm = (pt) => ((pt / 72) * 2.54).toFixed(1).replace('.', ',');
    assert.equal(v.captions[i], `Page ${i + 1} sur ${n} · ${cm(s.w)} × ${cm(s.h)} cm`);
    assert.equal(s.label, `Page ${i + 1} sur ${n}`);
    assert.equal(s.width, String(Math.round((s.w * 96) / 72)));
    assert.equal(s.height, String(Math.round((s.h * 96) / 72)));
  });

  // The second file goes to the host, which opens a window for that one file.
  const second = await h.nextUrl();
  assert.deepEqual(idsOf(second), [ids[1]]);
  assert.deepEqual(page.errors, []);

  const shots = artifactDir('window');
  await page.locator('figure.sheet').nth(1).scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(shots, 'viewer-light.png') });
  const dark = await openWindow(second, { colorScheme: 'dark' });
  await waitOpened(dark, 'Sample.pub');
  await dark.screenshot({ path: path.join(shots, 'viewer-dark.png') });
  // Pages keep white paper and black text in a dark scheme.
  const paper = await dark.evaluate(() => {
    const style = getComputedStyle(document.querySelector('.paper'));
    return [style.backgroundColor, style.color];
  });
  assert.deepEqual(paper, ['rgb(255, 255, 255)', 'rgb(0, 0, 0)']);
});

test('Ouvrir… with native dialogs: the first chosen file opens here, each other one in a new window', async () => {
  const h = await host();
  const page = await openWindow(h.url);
  await page.screenshot({ path: path.join(artifactDir('window'), 'home.png') });
  h.zenity.answer({ stdout: `${SAMPLE}\n${WIZARD}\n${METADATA}\n` });
  await page.click('#m-open');
  await waitOpened(page, 'Sample.pub');
  const others = [idsOf(await h.nextUrl()), idsOf(await h.nextUrl())];
  assert.deepEqual(others.map((ids) => ids.length), [1, 1]);
  const described = await page.evaluate(async (ids) => (await fetch('/api/describe?ids=' + ids)).json(), others.join(','));
  assert.deepEqual(described.files.map((f) => f.name), ['wizard98.pub', 'metadata.pub'], 'in the order chosen');
  const call = h.zenity.calls().map((c) => c.argv)[0];
  assert.ok(call.includes('--file-selection') && call.includes('--multiple'), call.join(' '));
  // The source keeps its host id, so that a later Save dialog starts in its folder.
  assert.match(await page.evaluate(() => window.OmbrelDesktop.current.srcId), /^[0-9a-f]{16}$/);
  assert.deepEqual(page.errors, []);
});

test('an address naming unknown files opens nothing, and becomes "/" all the same', async () => {
  const h = await host();
  const page = await openWindow(h.url);
  await page.goto(`${h.origin}/?open=0123456789abcdef%2Cfedcba9876543210`);
  await windowReady(page);
  await page.waitForFunction(() => location.search === '');
  const shown = await page.evaluate(() => ({
    address: location.pathname + location.search,
    panels: ['home', 'viewer', 'batch'].filter((id) => !document.getElementById(id).hidden),
    error: document.getElementById('error').hidden,
    current: window.OmbrelDesktop.current,
  }));
  assert.deepEqual(shown, { address: '/', panels: ['home'], error: true, current: null });
  assert.deepEqual(await statusOf(page), { home: '', viewer: '', err: false, busy: false });
});

test('menu: the About box shows the version, outside links go to the host, a new window is asked for', async () => {
  const h = await host();
  const page = await openWindow(h.url);
  await page.click('#m-about');
  assert.equal(await page.isVisible('#about'), true);
  assert.equal(await page.textContent('#about-version'), '1.0.0');
  const mail = await page.getAttribute('#about a[href^="mailto:"][data-external]', 'href');
  await page.click('#about a[href^="mailto:"][data-external]');
  await h.standIn('xdg-open').waitForCalls(1);
  assert.deepEqual(h.standIn('xdg-open').calls()[0].argv, [mail]);
  assert.equal(new URL(page.url()).pathname, '/', 'the window itself does not navigate');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#about'), false);

  await page.click('#m-window');
  assert.deepEqual(idsOf(await h.nextUrl()), []);
  assert.deepEqual(page.errors, []);
});

test('documents that cannot be opened say why, offer recovery only where it can help, and leave the open document alone', async () => {
  const h = await host({ files: [SAMPLE] });
  const scratch = fs.mkdtempSync(path.join(h.env.root, 'files-'));
  const textFile = path.join(scratch, 'notes.pub');
  fs.writeFileSync(textFile, 'Ceci est un simple fichier texte, pas un document Publisher.\n');
  const empty = path.join(scratch, 'vide.pub');
  fs.writeFileSync(empty, '');
  const tiny = path.join(scratch, 'court.pub');
  fs.writeFileSync(tiny, Buffer.from([0xd0, 0xcf]));
  // Half of a real document, as an interrupted copy leaves it.
  const cut = path.join(scratch, 'coupé.pub');
  const whole = fs.readFileSync(SAMPLE);
  fs.writeFileSync(cut, whole.subarray(0, whole.length >> 1));
  const gone = path.join(scratch, 'disparu.pub');
  fs.copyFileSync(SAMPLE, gone);
  h.zenity.answer({ stdout: [textFile, empty, tiny, cut, EMPTY1, NO_PAGE, gone].join('\n') });

  const page = await openWindow(h.url);
  await waitOpened(page, 'Sample.pub');
  // Register the files through the Open dialog, then try each one in this window.
  const entries = await page.evaluate(async () => {
    const res = await fetch('/api/open-dialog', { method: 'POST', body: '{}' });
    return (await res.json()).files;
  });
  fs.rmSync(gone);
  entries.push({ id: '0123456789abcdef', name: 'inconnu.pub', size: 10 });

  const NB = '\u00a0';
  const truncated = `Ce document Publisher est incomplet${NB}: le fichier s’arrête avant la fin (copie ou téléchargement interrompu${NB}?).`;
  // name: [message, whether the recovery offer is shown]
  const cases = {
    'notes.pub': ['Ce fichier n’est pas un document Publisher (.pub).', false],
    'vide.pub': [`Ce fichier est vide (0${NB}octet)${NB}: il ne contient aucun document.`, false],
    'court.pub': [truncated, true],
    'coupé.pub': [truncated, true],
    'EMPTY1.PUB': ['Ce fichier a été créé avec Publisher 1.0, une version qu’Ombrel ne sait pas encore lire.', false],
    'no-own-page.pub': ['Le fichier a été lu, mais aucune page n’a pu en être extraite.', true],
    'disparu.pub': ['Le fichier n’a pas pu être lu sur le disque.', false],
    'inconnu.pub': ['Le fichier n’a pas pu être lu sur le disque.', false],
  };
  assert.deepEqual(entries.map((e) => e.name), Object.keys(cases));
  for (const entry of entries) {
    const shown = await page.evaluate(async (src) => {
      await window.OmbrelDesktop.openOne(src);
      const box = document.getElementById('error');
      return {
        visible: !box.hidden,
        title: document.getElementById('error-title').textContent,
        text: document.getElementById('error-text').textContent,
        rescue: !document.getElementById('error-rescue').hidden,
        panels: ['home', 'viewer', 'batch'].filter((id) => !document.getElementById(id).hidden),
        current: window.OmbrelDesktop.current.name,
      };
    }, entry);
    assert.deepEqual(shown, {
      visible: true,
      title: `«${NB}${entry.name}${NB}» ne peut pas être ouvert`,
      text: cases[entry.name][0],
      rescue: cases[entry.name][1],
      panels: ['home'],
      current: 'Sample.pub',
    }, entry.name);
    assert.deepEqual(await statusOf(page), { home: '', viewer: '', err: false, busy: false });
  }
  // The converter names a version it does not read, with or without the version.
  assert.deepEqual(await page.evaluate(() => ['unsupported_version:97', 'unsupported_version'].map(OmbrelOpenErrors.describe)), [
    { text: 'Ce fichier a été créé avec Publisher 97, une version qu’Ombrel ne sait pas encore lire.', rescue: false },
    { text: 'Ce fichier a été créé avec une version de Publisher qu’Ombrel ne sait pas encore lire.', rescue: false },
  ]);
  await page.screenshot({ path: path.join(artifactDir('window'), 'error.png') });
  assert.deepEqual(page.errors, []);
});

test('a renderer failure while opening ends in the error box, not on "Mise en page…"', async () => {
  const h = await host({ files: [SAMPLE] });
  const page = await openWindow(h.url);
  await waitOpened(page, 'Sample.pub');
  const shown = await page.evaluate(async () => {
    const src = { ...window.OmbrelDesktop.current, id: window.OmbrelDesktop.current.srcId };
    // The pages are in place when the library waits for their fonts: that wait fails.
    Object.defineProperty(document.fonts, 'ready', { configurable: true, get: () => Promise.reject(new Error('layout exploded')) });
    await window.OmbrelDesktop.openOne(src);
    delete document.fonts.ready;
    return {
      text: document.getElementById('error-text').textContent,
      visible: !document.getElementById('error').hidden,
      panels: ['home', 'viewer', 'batch'].filter((id) => !document.getElementById(id).hidden),
      status: document.getElementById('status').textContent + document.getElementById('vstatus').textContent,
      busy: document.body.classList.contains('is-busy'),
      // The earlier pages were replaced before the failure: no document is left half-shown.
      current: window.OmbrelDesktop.current,
      title: document.title,
    };
  });
  assert.deepEqual(shown, {
    text: 'Une erreur s’est produite pendant la lecture (fichier endommagé ou trop lourd pour la mémoire de l’ordinateur).',
    visible: true,
    panels: ['home'],
    status: '',
    busy: false,
    current: null,
    title: 'Ombrel',
  });
});

// Drops files on the window as the browser would deliver them; files: [{ name, base64 }].
function drop(page, files) {
  return page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) {
      const bytes = Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], f.name));
    }
    const fire = (type) => {
      const event = new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const entered = fire('dragenter');
    const dragging = document.body.classList.contains('dragging');
    const overAccepted = fire('dragover');
    const dropped = fire('drop');
    return { entered, dragging, overAccepted, dropped, after: document.body.classList.contains('dragging') };
  }, files);
}

test('drag and drop: only non-empty .pub files are taken, one opens as a browser-held document', async () => {
  const h = await host();
  const page = await openWindow(h.url);
  const quietly = await drop(page, [
    { name: 'lisez-moi.txt', base64: Buffer.from('bonjour').toString('base64') },
    { name: 'vide.pub', base64: '' },
  ]);
  assert.deepEqual(quietly, { entered: true, dragging: true, overAccepted: true, dropped: true, after: false });
  const calm = await page.evaluate(() => ({
    error: document.getElementById('error').hidden,
    panels: ['home', 'viewer', 'batch'].filter((id) => !document.getElementById(id).hidden),
    status: document.getElementById('status').textContent,
  }));
  assert.deepEqual(calm, { error: true, panels: ['home'], status: '' });

  await drop(page, [{ name: 'Sample.PUB', base64: fs.readFileSync(SAMPLE).toString('base64') }]);
  await waitOpened(page, 'Sample.PUB');
  assert.equal(await page.evaluate(() => window.OmbrelDesktop.current.srcId), '');
  assert.deepEqual(page.errors, []);
});

// Presses a key and tells whether the window took it from the browser.
async function press(page, key) {
  await page.evaluate(() => {
    window.lastKeyTaken = null;
    addEventListener('keydown', (e) => {
      if (!['Control', 'Alt', 'Shift'].includes(e.key)) window.lastKeyTaken = e.defaultPrevented;
    });
  });
  await page.keyboard.press(key);
  return page.evaluate(() => window.lastKeyTaken);
}

test('Control+O opens at any time; Control+S, P and W act only while a document is open, and the first two are nobody\'s without one', async () => {
  const h = await host({ files: [SAMPLE] });
  const page = await openWindow(h.url);
  await waitOpened(page, 'Sample.pub');
  await page.keyboard.press('Control+w');
  await page.waitForFunction(() => window.OmbrelDesktop.current === null);
  assert.equal(await page.title(), 'Ombrel');
  assert.equal(await page.locator('#pages > *').count(), 0);

  // Without a document, saving and printing are nobody's: swallowed, so that the browser
  // neither saves nor prints the window itself; closing the window stays the browser's.
  for (const key of ['Control+s', 'Control+p', 'Control+Alt+o']) assert.equal(await press(page, key), true, key);
  assert.equal(await press(page, 'Control+w'), false);
  assert.equal(h.zenity.calls().map((c) => c.argv).length, 0);
  // The dialog's answer is awaited: one asked while it still shows would be answered at once, empty.
  const answered = page.waitForResponse((res) => new URL(res.url()).pathname === '/api/open-dialog');
  assert.equal(await press(page, 'Control+o'), true);
  await answered;
  assert.ok((await h.zenity.waitForCalls(1))[0].argv.includes('--multiple'), 'Control+O shows the Open dialog');

  // With a document: Control+S asks where to save the PDF, Control+P prepares printing.
  h.zenity.answer({ stdout: SAMPLE });
  await page.click('#b-open');
  await waitOpened(page, 'Sample.pub');
  h.zenity.answer({ code: 1 });
  const asked = h.zenity.calls().length;
  assert.equal(await press(page, 'Control+s'), true);
  await page.waitForFunction(() => document.getElementById('vstatus').textContent === '', null, { timeout: 60000 });
  const save = (await h.zenity.waitForCalls(asked + 1, 60000)).map((c) => c.argv).find((c) => c.includes('--save'));
  assert.ok(save && save.some((a) => a.endsWith('/Sample.pdf')), JSON.stringify(save));
  assert.equal(await press(page, 'Control+p'), true);
  await page.waitForSelector('iframe.print-frame', { state: 'attached', timeout: 60000 });
  assert.deepEqual(page.errors, []);
});

test('the host outlives a reload and stops once the last window has said goodbye', async () => {
  const h = await host();
  const page = await openWindow(h.url);
  await page.reload();
  await windowReady(page);
  await new Promise((r) => setTimeout(r, 7000));
  assert.equal(h.running(), true, 'a reload within the goodbye grace keeps the host');
  const closed = Date.now();
  await page.close();
  // It stops on its own; never before the grace (a load can only make it later, so no upper bound).
  const end = await Promise.race([h.exited, new Promise((r) => setTimeout(() => r('still running'), 60000).unref())]);
  assert.notEqual(end, 'still running');
  const seconds = (Date.now() - closed) / 1000;
  assert.ok(seconds >= 4, `stopped ${seconds} s after the goodbye`);
});
