'use strict';
// The window is Ombrel's, not a browser's, and reads as Evince and Okular do (the real host,
// converter and renderer in headless Debian Chromium): a document's links never load in the
// window, the browser's shortcuts are swallowed on every screen, the keyboard is back at once
// after printing, facing and turned pages, presentation, properties, the list of shortcuts,
// thumbnails by the arrows, recent documents, and compact bars on a laptop's screen.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { artifactDir } = require('../lib/browser');
const { windowSuite, CORPUS } = require('./window-host');

const NEWSLETTER = path.join(CORPUS, 'poi', 'SampleNewsletter.pub');
const LINKS = path.join(CORPUS, 'poi', 'Sample.pub');
const { host, openWindow } = windowSuite();
const shots = artifactDir('reader');

async function reading(file = NEWSLETTER, options = {}) {
  const h = await host({ files: [file] });
  const page = await openWindow(h.url, options);
  await page.waitForFunction(() => window.OmbrelDesktop.current, null, { timeout: 60000 });
  await page.focus('#pages');
  return { h, page };
}

const field = (page) => page.inputValue('#page-num');

test('a link of the document never loads in the window: outside ones go to the host, own pages are jumped to', async () => {
  const { h, page } = await reading(LINKS);
  const address = page.url();
  h.zenity.answer({});  // « Oui »
  await page.click('#pages a[href="http://poi.apache.org/"]');
  const [question] = await h.zenity.waitForCalls(1, 20000);
  assert.ok(question.argv.some((a) => a.includes('http://poi.apache.org/')), question.argv.join(' '));
  assert.deepEqual((await h.standIn('xdg-open').waitForCalls(1))[0].argv, ['http://poi.apache.org/']);
  // The middle button and a modifier would open a browser window: nothing at all.
  await page.click('#pages a[href^="mailto:"]', { button: 'middle' });
  await page.click('#pages a[href="http://poi.apache.org/"]', { modifiers: ['Shift'] });
  assert.equal(page.context().pages().length, 1);
  assert.equal(page.url(), address);
  assert.ok(await page.evaluate(() => !!window.OmbrelDesktop.current));

  // A link to a page of the document (as "#page=N").
  await page.evaluate(() => {
    const svg = document.querySelector('#pages svg');
    const a = document.createElementNS('http://www.w3.org/2000/svg', 'a');
    a.setAttribute('href', '#page=1');
    a.innerHTML = '<rect width="40" height="40" x="10" y="10" fill="red"/>';
    svg.append(a);
    window.OmbrelPageNav.goTo(1);
  });
  await page.evaluate(() => document.querySelector('#pages a[href="#page=1"]').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
  assert.equal(await field(page), '1');
  assert.equal(page.url(), address);
});

// What a key does when pressed on the window: whether the window (or nobody) let the browser
// have it.
async function browserGets(page, key) {
  return page.evaluate(async (combo) => {
    const seen = new Promise((resolve) => {
      addEventListener('keydown', (event) => resolve(!event.defaultPrevented), { once: true });
    });
    const [mods, name] = combo.includes('+') && combo.length > 1 ? [combo.split('+').slice(0, -1), combo.split('+').at(-1)] : [[], combo];
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {
      key: name, code: name.length === 1 ? 'Key' + name.toUpperCase() : name, bubbles: true, cancelable: true,
      ctrlKey: mods.includes('Control'), shiftKey: mods.includes('Shift'), altKey: mods.includes('Alt'),
    }));
    return seen;
  }, key);
}

test('the browser\'s shortcuts answer on no screen; editing keys in fields and copying still do', async () => {
  const { page } = await reading();
  const browsers = ['Control+n', 'Control+t', 'Control+h', 'Control+j', 'Control+u', 'F12', 'Control+Shift+I',
    'F7', 'Alt+ArrowLeft', 'Control+r', 'Control+d', 'Control+g', 'F1'];
  // Where no document is shown, saving, printing, presenting and full screen are the browser's.
  const ours = ['Control+s', 'Control+p', 'F5', 'F11'];
  const screens = {
    viewer: [async () => {}, browsers],
    home: [() => page.click('#btn-close'), [...browsers, ...ours]],
    folder: [() => page.click('#m-folder'), [...browsers, ...ours]],
  };
  for (const [screen, [reach, taken]] of Object.entries(screens)) {
    await reach();
    await page.evaluate(() => document.body.focus());
    for (const key of taken) {
      assert.equal(await browserGets(page, key), false, `${screen}: ${key}`);
      await page.keyboard.press('Escape');  // the list of shortcuts that F1 shows
    }
    assert.equal(await browserGets(page, 'Control+c'), true, `${screen}: copying`);
  }
  await page.focus('#batch-format');
  assert.equal(await browserGets(page, 'Control+z'), true, 'editing keys are left to fields');
});

test('after printing, the next Page Down moves the page', async () => {
  const { page } = await reading();
  assert.equal(await field(page), '1');
  await page.keyboard.press('Control+p');
  await page.waitForFunction(() => document.querySelector('.print-frame')?.inert === true, null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pages');
  await page.keyboard.press('PageDown');
  assert.equal(await field(page), '2');
});

test('facing pages, turned pages, presentation, properties, shortcuts and thumbnails by the arrows', async () => {
  const { page } = await reading(NEWSLETTER, { viewport: { width: 1600, height: 1000 } });
  const sheets = () => page.evaluate(() => [...document.querySelectorAll('#pages .sheet')].map((s) => {
    const box = s.getBoundingClientRect();
    return { left: Math.round(box.left), top: Math.round(box.top), w: box.width, h: box.height };
  }));

  await page.keyboard.press('d');
  let [one, two, three] = await sheets();
  // The first page alone on the right; then two and three side by side.
  assert.ok(one.left > two.left && two.top === three.top && three.left > two.left, JSON.stringify([one, two, three]));
  await page.screenshot({ path: path.join(shots, 'facing.png') });
  await page.keyboard.press('d');

  await page.keyboard.press('Control+ArrowRight');
  [one] = await sheets();
  assert.ok(one.w > one.h, 'a turned portrait page lies in landscape');
  assert.equal(await page.evaluate(() => document.querySelector('#pages .sheet').dataset.turn), '90');
  await page.screenshot({ path: path.join(shots, 'turned.png') });
  await page.keyboard.press('Control+ArrowLeft');
  assert.equal(await page.evaluate(() => document.querySelector('#pages .sheet').dataset.turn), undefined);

  await page.keyboard.press('F5');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'presentation');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.getAttribute('#presentation', 'aria-label'), 'Page 2 sur 4');
  await page.screenshot({ path: path.join(shots, 'presentation.png') });
  await page.keyboard.press('Escape');
  // Back at the page the presentation reached.
  await page.waitForFunction(() => !document.fullscreenElement && document.getElementById('page-num').value === '2');
  await page.keyboard.press('F11');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'pages');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.fullscreenElement);

  await page.keyboard.press('Alt+Enter');
  const rows = await page.$$eval('#properties dl > *', (cells) => cells.map((c) => c.textContent));
  const value = (label) => rows[rows.indexOf(label) + 1];
  assert.equal(value('Enregistré par'), 'Microsoft Publisher 2003');
  assert.equal(value('Format des pages'), '21,0\u00a0×\u00a029,7\u00a0cm (4 pages)');
  assert.match(value('Créé le'), /2004/);
  const fonts = await page.$$eval('#properties tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.ok(fonts.some(([name, drawn]) => name === 'Times New Roman' && drawn === 'Liberation Serif'), JSON.stringify(fonts));
  await page.screenshot({ path: path.join(shots, 'properties.png') });
  await page.keyboard.press('Escape');

  await page.keyboard.press('Control+Shift+?');
  assert.ok(await page.evaluate(() => document.getElementById('shortcuts').open));
  await page.keyboard.press('Escape');

  await page.focus('.thumb[data-page="1"]');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.page), '2');
  assert.equal(await field(page), '2');
  await page.keyboard.press('End');
  assert.equal(await field(page), '4');
  assert.deepEqual(page.errors, []);
});

test('a laptop screen keeps most of its height for the pages; the other formats wait in a menu', async () => {
  const { h, page } = await reading(NEWSLETTER, { viewport: { width: 1366, height: 768 } });
  const barsShare = await page.evaluate(() => document.getElementById('pages').getBoundingClientRect().top / innerHeight);
  assert.ok(barsShare < 0.15, `bars take ${(barsShare * 100).toFixed(1)} % of the height`);
  // Every tool on one row.
  const middles = await page.$$eval('#btn-thumbs, #zoom-level, #find-text, #btn-pdf, #btn-close',
    (els) => els.map((e) => { const r = e.getBoundingClientRect(); return r.top + r.height / 2; }));
  assert.ok(Math.max(...middles) - Math.min(...middles) < 4, JSON.stringify(middles));
  assert.equal(await page.isVisible('#btn-pptx'), false);
  await page.click('#btn-more-formats');
  await page.screenshot({ path: path.join(shots, 'compact-formats.png') });
  h.zenity.answer({ stdout: path.join(h.out, 'lettre.pptx') + '\n' });
  await page.click('#btn-pptx');
  await page.waitForFunction(() => /Enregistré/.test(document.getElementById('vstatus').textContent), null, { timeout: 60000 });
  assert.equal(await page.isVisible('#btn-pptx'), false, 'the menu closes once a format is chosen');
});

test('recent documents on the home screen open again', async () => {
  const { page } = await reading();
  await page.click('#btn-close');
  await page.waitForSelector('#recent:not([hidden]) .recent-doc');
  assert.deepEqual(await page.$$eval('.recent-name', (n) => n.map((x) => x.textContent)), ['SampleNewsletter.pub']);
  await page.screenshot({ path: path.join(shots, 'recent.png') });
  await page.click('.recent-doc');
  await page.waitForFunction(() => window.OmbrelDesktop.current && !document.getElementById('viewer').hidden, null, { timeout: 60000 });
});

test('assistive technology hears the page box with its total, the folder progress, and no empty zoom choice', async () => {
  const { page } = await reading();
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const box = nodes.find((n) => n.name && n.name.value === 'Page' && n.role && n.role.value === 'textbox');
  assert.equal(box && box.description && box.description.value, 'sur 4');
  const empty = () => page.$$eval('#zoom-level option', (options) => options.filter((o) => !o.textContent.trim()).length);
  assert.equal(await empty(), 0);
  await page.click('#zoom-in');
  await page.click('#zoom-in');
  assert.equal(await empty(), 0);
  assert.deepEqual(await page.$eval('#batch-progress', (p) => [p.getAttribute('role'), p.getAttribute('aria-live')]), ['status', 'polite']);
});
