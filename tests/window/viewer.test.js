'use strict';
// Reading a document in the window, end to end (the real host, converter and renderer in
// headless Chromium): zoom without new line breaks, where am I and page moves, thumbnails,
// search, a reload that keeps the document, the window's own context menu, and what assistive
// technology and the keyboard meet.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const { artifactDir } = require('../lib/browser');
const { startX } = require('../lib/xvfb');
const { windowSuite, CORPUS, windowReady } = require('./window-host');

const NEWSLETTER = path.join(CORPUS, 'poi', 'SampleNewsletter.pub');
const { host, openWindow } = windowSuite();
const shots = artifactDir('viewer');

async function reading(file = NEWSLETTER, options = {}) {
  const h = await host({ files: [file] });
  const page = await openWindow(h.url, options);
  await page.waitForFunction(() => window.OmbrelDesktop.current, null, { timeout: 60000 });
  return { h, page };
}

const view = (page) =>
  page.evaluate(() => ({
    factor: OmbrelZoom.factor,
    level: document.getElementById('zoom-level').value,
    field: document.getElementById('page-num').value,
    total: document.getElementById('page-total').textContent,
    thumb: document.querySelector('.thumb[aria-current="page"]')?.dataset.page,
    count: document.getElementById('find-count').textContent,
  }));

// Every line box of every text node on the pages, in the page's own pixels (its size at 100 %):
// the same numbers at two zoom levels mean the same line breaks at the same places.
const lineBoxes = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#pages .paper')].map((paper) => {
      const box = paper.getBoundingClientRect();
      const k = box.width / Number(paper.querySelector('svg').getAttribute('width'));
      const lines = [];
      const walker = document.createTreeWalker(paper, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.nodeValue.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const r of range.getClientRects()) {
          if (r.width > 0) lines.push([(r.left - box.left) / k, (r.top - box.top) / k, r.width / k]);
        }
      }
      return lines;
    }),
  );

// Presses keys and tells whether the window took each one from the browser.
async function taken(page, key) {
  await page.evaluate(() => {
    window.keyTaken = null;
    addEventListener('keydown', (e) => { if (!['Control', 'Shift'].includes(e.key)) window.keyTaken = e.defaultPrevented; });
  });
  await page.keyboard.press(key);
  return page.evaluate(() => window.keyTaken);
}

test('zoom scales the laid-out pages only: the same line breaks at 100 % and 200 %, the toolbar untouched', async () => {
  const { page } = await reading();
  const start = await view(page);
  assert.equal(start.level, 'auto');
  const toolbar = () => page.evaluate(() => document.getElementById('btn-pdf').getBoundingClientRect().width);
  const buttonWidth = await toolbar();

  await page.selectOption('#zoom-level', '1');
  // 100 % is the page's real size: 96 px per inch, as written on its SVG.
  const real = await page.evaluate(() => {
    const svg = document.querySelector('#pages .paper > svg');
    return [svg.getBoundingClientRect().width, Number(svg.getAttribute('width'))];
  });
  assert.ok(Math.abs(real[0] - real[1]) < 1, `100 %: ${real[0]} px for a ${real[1]} px page`);
  const at100 = await lineBoxes(page);

  await page.selectOption('#zoom-level', '2');
  assert.equal((await view(page)).factor, 2);
  const at200 = await lineBoxes(page);
  assert.deepEqual(at200.map((p) => p.length), at100.map((p) => p.length), 'as many line boxes on every page');
  let worst = 0;
  at100.forEach((lines, p) => lines.forEach((line, i) => line.forEach((v, j) => { worst = Math.max(worst, Math.abs(v - at200[p][i][j])); })));
  assert.ok(worst < 1, `line boxes moved by ${worst.toFixed(2)} px between 100 % and 200 %`);
  assert.ok(at100.flat().length > 100, 'the newsletter has text to compare');
  await page.screenshot({ path: path.join(shots, 'zoom-200.png') });

  // Keys and the wheel zoom the pages and are kept from the browser's own zoom.
  await page.focus('#pages');
  assert.equal(await taken(page, 'Control+0'), true);
  assert.equal((await view(page)).factor, 1);
  assert.equal(await taken(page, 'Control+Equal'), true);
  assert.equal((await view(page)).factor, 1.1);
  assert.equal(await taken(page, 'Control+Minus'), true);
  assert.equal(await taken(page, 'Control+Minus'), true);
  assert.deepEqual([(await view(page)).factor, (await view(page)).level], [0.9, '0.9']);
  const wheel = await page.evaluate(() => {
    const pages = document.getElementById('pages');
    const r = pages.getBoundingClientRect();
    const event = new WheelEvent('wheel', { deltaY: -100, ctrlKey: true, bubbles: true, cancelable: true, clientX: r.left + 300, clientY: r.top + 300 });
    pages.dispatchEvent(event);
    return [event.defaultPrevented, OmbrelZoom.factor];
  });
  assert.deepEqual(wheel, [true, 1]);
  await page.click('#zoom-in');
  await page.click('#zoom-in');
  assert.equal((await view(page)).factor, 1.25);
  await page.click('#zoom-out');
  assert.equal((await view(page)).factor, 1.1);
  assert.equal(await toolbar(), buttonWidth, 'the toolbar never zooms');

  // The fits: the widest page fills the width; the whole page fits the view.
  const fits = await page.evaluate(async () => {
    const pages = document.getElementById('pages');
    const style = getComputedStyle(pages);
    const room = pages.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    OmbrelZoom.set('width');
    const width = [document.querySelector('#pages .sheet').getBoundingClientRect().width, room];
    OmbrelZoom.set('page');
    const paper = document.querySelector('#pages .paper').getBoundingClientRect();
    return { width, page: [paper.height, pages.clientHeight] };
  });
  assert.ok(Math.abs(fits.width[0] - fits.width[1]) < 1, `fit width: ${fits.width}`);
  assert.ok(fits.page[0] <= fits.page[1], `fit page: ${fits.page}`);
  await page.screenshot({ path: path.join(shots, 'zoom-page.png') });
  assert.deepEqual(page.errors, []);
});

test('the home panel never zooms either', async () => {
  const h = await host();
  const page = await openWindow(h.url);
  for (const key of ['Control+Equal', 'Control+Minus', 'Control+0']) assert.equal(await taken(page, key), true, key);
});

test('where am I: the page field follows scrolling, page keys and thumbnails move page by page', async () => {
  const { page } = await reading();
  assert.deepEqual(await view(page).then((v) => [v.field, v.total, v.thumb]), ['1', 'sur 4', '1']);
  await page.evaluate(() => {
    const pages = document.getElementById('pages');
    const third = document.querySelectorAll('#pages .sheet')[2];
    pages.scrollTop += third.getBoundingClientRect().top - pages.getBoundingClientRect().top;
  });
  await page.waitForFunction(() => document.getElementById('page-num').value === '3');
  assert.equal((await view(page)).thumb, '3');

  await page.focus('#pages');
  const moves = [];
  for (const key of ['PageDown', 'PageUp', 'PageUp', 'Home', 'End']) {
    assert.equal(await taken(page, key), true, key);
    await page.evaluate(() => new Promise(requestAnimationFrame));
    moves.push((await view(page)).field);
  }
  assert.deepEqual(moves, ['4', '3', '2', '1', '4']);

  // Typing a number in the field brings that page to the top of the view.
  await page.fill('#page-num', '2');
  await page.press('#page-num', 'Enter');
  const top = await page.evaluate(() => {
    const second = document.querySelectorAll('#pages .sheet')[1].getBoundingClientRect().top;
    return Math.round(second - document.getElementById('pages').getBoundingClientRect().top);
  });
  assert.ok(top >= 0 && top < 40, `page 2 starts ${top} px below the top of the view`);
  assert.equal((await view(page)).field, '2');

  // Thumbnails: pictures of the pages, a click goes there; the strip hides and stays hidden.
  // Thumbnails copy the laid-out pages; the copies' ids never take over the pages' own.
  const copies = await page.evaluate(() => {
    const thumbs = document.querySelectorAll('.thumb .thumb-paper > svg');
    const ids = [...document.querySelectorAll('#pages [id]')].map((n) => n.id);
    return { drawn: thumbs.length, clash: ids.filter((id) => document.getElementById(id).closest('#thumbs')).length, text: document.getElementById('thumbs').textContent.includes('Living and Learning') };
  });
  assert.ok(copies.drawn >= 3, `${copies.drawn} thumbnails drawn`);
  assert.deepEqual([copies.clash, copies.text], [0, true]);
  await page.click('.thumb[data-page="3"]');
  assert.equal((await view(page)).field, '3');
  await page.screenshot({ path: path.join(shots, 'thumbnails.png') });
  await page.click('#btn-thumbs');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('thumbs').hidden, document.getElementById('btn-thumbs').getAttribute('aria-pressed')]), [true, 'false']);
  await page.reload();
  await windowReady(page);
  await page.waitForFunction(() => window.OmbrelDesktop.current, null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.getElementById('thumbs').hidden), true);
  assert.deepEqual(page.errors, []);
});

test('search: Ctrl+F, every match highlighted and counted, steps through them, « Aucun résultat »', async () => {
  const { page } = await reading();
  assert.equal(await taken(page, 'Control+f'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-text');
  // The text export reads the same pages: it counts the word independently of the search.
  const expected = await page.evaluate(async () => ((await OmbrelDesktop.current.doc.text()).join('\n').match(/zoo/gi) || []).length);
  assert.ok(expected >= 3, `the newsletter names the zoo ${expected} times`);

  await page.keyboard.type('zoo');
  await page.waitForFunction(() => document.getElementById('find-count').textContent !== '');
  assert.equal((await view(page)).count, `1 sur ${expected}`);
  const state = () => page.evaluate(() => {
    const current = [...CSS.highlights.get('ombrel-find-current')][0].getBoundingClientRect();
    const box = document.getElementById('pages').getBoundingClientRect();
    return {
      all: CSS.highlights.get('ombrel-find').size,
      text: [...CSS.highlights.get('ombrel-find-current')][0].toString().toLowerCase(),
      inView: current.top >= box.top && current.bottom <= box.bottom,
    };
  });
  assert.deepEqual(await state(), { all: expected, text: 'zoo', inView: true });
  await page.keyboard.press('Enter');
  assert.equal((await view(page)).count, `2 sur ${expected}`);
  await page.keyboard.press('Shift+Enter');
  await page.keyboard.press('Shift+Enter');
  assert.equal((await view(page)).count, `${expected} sur ${expected}`, 'stepping back from the first goes round');
  assert.equal((await state()).inView, true);
  await page.click('#find-next');
  assert.equal((await view(page)).count, `1 sur ${expected}`);
  // Matches come in reading order: the paragraphs they sit in follow the document's text.
  const order = await page.evaluate(async () => {
    const head = (t) => t.replace(/\s+/g, ' ').trim().slice(0, 24);
    const found = [...CSS.highlights.get('ombrel-find')].map((r) => head(r.startContainer.parentElement.closest('p').innerText));
    const paragraphs = (await OmbrelDesktop.current.doc.text()).join('\n').split('\n');
    const wanted = paragraphs.flatMap((t) => Array((t.match(/zoo/gi) || []).length).fill(head(t)));
    return { found, wanted };
  });
  assert.deepEqual(order.found, order.wanted);
  await page.screenshot({ path: path.join(shots, 'search.png') });

  await page.fill('#find-text', 'ZOO');
  await page.press('#find-text', 'Enter');
  assert.equal((await view(page)).count, `1 sur ${expected}`, 'letter case does not matter');
  await page.fill('#find-text', 'xylophonique');
  await page.press('#find-text', 'Enter');
  assert.equal((await view(page)).count, 'Aucun résultat');
  await page.screenshot({ path: path.join(shots, 'search-none.png') });
  await page.press('#find-text', 'Escape');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('find-count').textContent, CSS.highlights.get('ombrel-find').size]), ['', 0]);
  assert.deepEqual(page.errors, []);
});

test('a reload keeps the open document at its page; once closed, a reload shows the home panel', async () => {
  const { page } = await reading();
  await page.evaluate(() => OmbrelPageNav.goTo(3));
  await page.waitForTimeout(100);
  await page.reload();
  await windowReady(page);
  await page.waitForFunction(() => window.OmbrelDesktop.current, null, { timeout: 60000 });
  const back = await page.evaluate(() => ({
    name: OmbrelDesktop.current.name,
    address: location.pathname + location.search,
    field: document.getElementById('page-num').value,
  }));
  assert.deepEqual(back, { name: 'SampleNewsletter.pub', address: '/', field: '3' });

  await page.click('#btn-close');
  await page.reload();
  await windowReady(page);
  await page.waitForTimeout(500);
  assert.deepEqual(await page.evaluate(() => [OmbrelDesktop.current, document.getElementById('home').hidden]), [null, false]);
  assert.deepEqual(page.errors, []);
});

const menuOf = (page) =>
  page.evaluate(() => {
    const menu = document.querySelector('.context-menu');
    return menu.hidden ? null : [...menu.querySelectorAll('[role="menuitem"]')].map((b) => [b.firstChild.textContent, b.getAttribute('aria-disabled') === 'true']);
  });

test('right-click shows the viewer\'s own commands, not the browser\'s', async () => {
  const { page } = await reading(NEWSLETTER, { permissions: ['clipboard-read', 'clipboard-write'] });
  const prevented = page.evaluate(() => new Promise((resolve) => addEventListener('contextmenu', (e) => setTimeout(() => resolve(e.defaultPrevented)), { once: true })));
  const paper = await page.locator('#pages .paper').first().boundingBox();
  await page.mouse.click(paper.x + 200, paper.y + 300, { button: 'right' });
  assert.equal(await prevented, true);
  assert.deepEqual(await menuOf(page), [['Copier', true], ['Tout sélectionner', false], ['Enregistrer en PDF', false], ['Imprimer', false]]);
  await page.screenshot({ path: path.join(shots, 'context-menu.png') });

  // Select all takes the document's text, not the toolbar's.
  await page.click('.context-menu >> text=Tout sélectionner');
  assert.equal(await menuOf(page), null);
  const selected = await page.evaluate(() => String(getSelection()));
  assert.match(selected, /Living and Learning in Class X/);
  assert.doesNotMatch(selected, /PowerPoint modifiable|Rechercher/);

  await page.mouse.click(paper.x + 200, paper.y + 300, { button: 'right' });
  assert.deepEqual((await menuOf(page))[0], ['Copier', false]);
  await page.click('.context-menu >> text=Copier');
  assert.match(await page.evaluate(() => navigator.clipboard.readText()), /Living and Learning in Class X/);

  // The keyboard: arrows move, Escape closes and gives the focus back.
  await page.focus('#pages');
  await page.keyboard.press('Shift+F10');
  assert.ok(await menuOf(page));
  const focused = () => page.evaluate(() => document.activeElement.firstChild.textContent);
  assert.equal(await focused(), 'Copier');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'Tout sélectionner');
  await page.keyboard.press('End');
  assert.equal(await focused(), 'Imprimer');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'Copier', 'the arrows go round');
  await page.keyboard.press('Escape');
  assert.deepEqual([await menuOf(page), await page.evaluate(() => document.activeElement.id)], [null, 'pages']);

  // Print from the menu; a text field has the editing menu, without « Coller » where the host
  // has no way to read the clipboard (here: no display).
  await page.mouse.click(paper.x + 200, paper.y + 300, { button: 'right' });
  await page.click('.context-menu >> text=Imprimer');
  await page.waitForSelector('iframe.print-frame', { state: 'attached', timeout: 60000 });
  await page.click('#find-text', { button: 'right' });
  assert.deepEqual(await menuOf(page), [['Couper', true], ['Copier', true], ['Coller', true], ['Tout sélectionner', false]]);
  await page.keyboard.press('Escape');

  // Without a document the menu opens one.
  await page.click('#btn-close');
  await page.mouse.click(600, 600, { button: 'right' });
  assert.deepEqual(await menuOf(page), [['Copier', true], ['Ouvrir…', false]]);
  assert.deepEqual(page.errors, []);
});

test('text fields have the window\'s own editing menu; « Coller » takes the desktop\'s clipboard through the host', async (t) => {
  // The host reads the clipboard of an X display of its own, which xclip serves.
  const x = await startX();
  const owner = spawn('xclip', ['-selection', 'clipboard', '-in', '-quiet'], { env: { ...process.env, DISPLAY: x.display } });
  t.after(() => {
    owner.kill();
    x.stop();
  });
  owner.stdin.end('Moulin à vent');
  const pasted = () => spawnSync('xclip', ['-selection', 'clipboard', '-out'], { env: { ...process.env, DISPLAY: x.display }, encoding: 'utf8' }).stdout;
  for (const end = Date.now() + 20000; pasted() !== 'Moulin à vent';) {
    assert.ok(Date.now() < end, 'xclip serves the clipboard');
    await new Promise((r) => setTimeout(r, 100));
  }
  const h = await host({ files: [NEWSLETTER], env: { DISPLAY: x.display, WAYLAND_DISPLAY: undefined } });
  fs.symlinkSync(execFileSync('sh', ['-c', 'command -v xclip'], { encoding: 'utf8' }).trim(), path.join(h.env.bin, 'xclip'));
  const page = await openWindow(h.url, { viewport: { width: 1366, height: 768 }, permissions: ['clipboard-read', 'clipboard-write'] });
  await page.waitForFunction(() => window.OmbrelDesktop.current, null, { timeout: 60000 });

  const prevented = page.evaluate(() => new Promise((resolve) => addEventListener('contextmenu', (e) => setTimeout(() => resolve(e.defaultPrevented)), { once: true })));
  await page.click('#find-text', { button: 'right' });
  assert.equal(await prevented, true, 'no browser menu (« Importer des mots de passe », « Inspecter »)');
  assert.deepEqual(await menuOf(page), [['Couper', true], ['Copier', true], ['Coller', false], ['Tout sélectionner', false]]);
  await page.screenshot({ path: path.join(shots, 'menu-champ.png') });
  await page.click('.context-menu >> text=Coller');
  await page.waitForFunction(() => document.getElementById('find-text').value === 'Moulin à vent');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-text');

  // Select all, then cut: the field is empty and the browser's clipboard has the words.
  await page.click('#find-text', { button: 'right' });
  await page.click('.context-menu >> text=Tout sélectionner');
  await page.click('#find-text', { button: 'right' });
  assert.deepEqual((await menuOf(page)).slice(0, 2), [['Couper', false], ['Copier', false]]);
  await page.click('.context-menu >> text=Couper');
  assert.equal(await page.evaluate(() => document.getElementById('find-text').value), '');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Moulin à vent');
  assert.deepEqual(page.errors, []);
});

test('pages are read as text in groups, the toolbar comes first in focus order, outlines stand out', async () => {
  const { page } = await reading();
  // Chromium's own accessibility tree (which honours aria-owns, as screen readers get it).
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const groups = nodes.filter((n) => n.role && n.role.value === 'group' && /^Page \d+ sur 4$/.test(n.name && n.name.value));
  assert.deepEqual(groups.map((g) => g.name.value), ['Page 1 sur 4', 'Page 2 sur 4', 'Page 3 sur 4', 'Page 4 sur 4']);
  assert.equal(nodes.some((n) => n.role && n.role.value === 'image' && n.name && /^Page \d/.test(n.name.value)), false);
  const texts = [];
  const walk = (n) => {
    if (n.role && n.role.value === 'StaticText') texts.push(n.name.value);
    for (const c of n.childIds || []) if (byId.has(c)) walk(byId.get(c));
  };
  walk(groups[0]);
  const heard = texts.join(' ').replace(/\s+/g, ' ');
  assert.match(heard, /Living and Learning in Class X/, 'the text of the frames is there for assistive technology');
  // The page's stories come in the order of the document's text, not in the file's drawing order.
  const firstPage = (await page.evaluate(() => OmbrelDesktop.current.doc.text()))[0]
    .split('\n').map((t) => t.replace(/\s+/g, ' ').trim()).filter((t) => t.length > 12);
  // Each of the first paragraphs is heard after the one before it.
  let at = -1;
  const missed = firstPage.slice(0, 12).filter((t) => {
    at = heard.indexOf(t.slice(0, 10), at + 1);
    return at < 0;
  });
  assert.deepEqual(missed, [], 'read in the order of the text export');

  // Tab from the top: the menu, the toolbar, the thumbnails, then the pages.
  await page.evaluate(() => document.activeElement.blur());
  const order = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => document.activeElement.id || document.activeElement.className);
    order.push(id);
    if (id === 'pages') break;
  }
  const toolbar = ['btn-pdf', 'btn-pdfa', 'btn-pptx', 'btn-docx', 'btn-png', 'png-dpi', 'btn-txt', 'btn-print', 'btn-close', 'btn-thumbs', 'page-num',
    'zoom-out', 'zoom-level', 'zoom-in', 'btn-view-menu', 'find-text', 'find-prev', 'find-next'];
  assert.deepEqual(order, ['m-open', 'm-folder', 'm-window', 'm-about', ...toolbar, 'thumb', 'thumb', 'thumb', 'thumb', 'pages']);

  // Outlined buttons and fields against the toolbar: at least 3:1, in both schemes.
  const contrast = async (p) => p.evaluate(() => {
    const rgb = (c) => c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
    const lum = (c) => {
      const [r, g, b] = rgb(c).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((m, n) => n - m); return (x + 0.05) / (y + 0.05); };
    const back = getComputedStyle(document.querySelector('.toolbar')).backgroundColor;
    return ['btn-pptx', 'zoom-in', 'zoom-level', 'find-text', 'page-num'].map((id) => ratio(getComputedStyle(document.getElementById(id)).borderTopColor, back));
  });
  for (const r of await contrast(page)) assert.ok(r >= 3, `border contrast ${r.toFixed(2)}`);
  const { page: dark } = await reading(NEWSLETTER, { colorScheme: 'dark' });
  for (const r of await contrast(dark)) assert.ok(r >= 3, `dark border contrast ${r.toFixed(2)}`);
  await dark.screenshot({ path: path.join(shots, 'viewer-dark.png') });
  assert.deepEqual(page.errors, []);
});
