'use strict';
// The window page on its own: its markup (ids, texts, initial states, script order), the palette
// in both schemes, the style rules the controller relies on, and screenshots to look at.
// The page is served with the host's content security policy; the application's module script is
// replaced by an empty one so that nothing changes the page's initial state.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, artifactDir } = require('../lib/browser');
const { startStatic, WEB } = require('../lib/static-server');

const CSP = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' data: blob:; worker-src 'self' blob:; " +
  "frame-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'";
const SITE = 'https://ombrel.fr/';
const MAIL = 'mailto:contact@ombrel.fr';
// French spacing: a non-breaking space before « : ; ? ! » and inside « ».
const fr = (text) => text.replace(/ ([:;?!»])/g, '\u00a0$1').replace(/« /g, '«\u00a0');

let server;
let browser;

test.before(async () => {
  server = await startStatic();
  browser = await launch();
});
test.after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage({ colorScheme = 'light', reducedMotion = 'no-preference', width = 1200, height = 800 } = {}) {
  const context = await browser.newContext({ colorScheme, reducedMotion, viewport: { width, height } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
  const html = fs.readFileSync(path.join(WEB, 'ui', 'index.html'));
  await page.route('**/ui/index.html', (route) => route.fulfill({
    status: 200, body: html,
    headers: { 'Content-Type': 'text/html; charset=utf-8', 'Content-Security-Policy': CSP },
  }));
  await page.route('**/ui/desktop.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }));
  await page.goto(server.url + '/ui/index.html');
  await page.evaluate(() => document.fonts.ready);
  page.done = () => context.close();
  return page;
}

// A made-up A4 flyer in the shape of a page SVG (points in the view box, pixels on the element).
const FAKE_PAGE = `
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 595.276 841.89" width="794" height="1123">
  <rect x="0" y="0" width="595.276" height="250" fill="#1f5d7a"/>
  <circle cx="470" cy="120" r="80" fill="#f2b134"/>
  <foreignObject x="48" y="60" width="380" height="170">
    <div xmlns="http://www.w3.org/1999/xhtml" style="font-family: om-serif; font-size: 44px; color: #fff; line-height: 1.05">Fête de l’école</div>
    <div xmlns="http://www.w3.org/1999/xhtml" style="font-family: om-sans; font-size: 18px; color: #e8f1f5; margin-top: 14px">Samedi 13 juin, de 14 h à 19 h</div>
  </foreignObject>
  <foreignObject x="48" y="290" width="500" height="420">
    <div xmlns="http://www.w3.org/1999/xhtml" style="font-family: om-sans; font-size: 14px">
      <p>Jeux, spectacle des classes de CM1 et CM2, buvette et tombola. Les bénéfices financeront la sortie de fin d’année.</p>
      <p>Les parents qui souhaitent tenir un stand peuvent s’inscrire auprès de la maîtresse avant le 1er juin.</p>
    </div>
  </foreignObject>
  <rect x="48" y="740" width="499" height="2" fill="#1f5d7a"/>
</svg>`;

function addFakePages(page, count = 2) {
  return page.evaluate(({ svg, count }) => {
    const pages = document.getElementById('pages');
    for (let n = 1; n <= count; n++) {
      const fig = document.createElement('figure');
      fig.className = 'sheet';
      const paper = document.createElement('div');
      paper.className = 'paper';
      paper.style.aspectRatio = '595.276 / 841.89';
      paper.innerHTML = svg;
      const cap = document.createElement('figcaption');
      cap.textContent = `Page ${n} sur ${count} · 21,0 × 29,7 cm`;
      fig.append(paper, cap);
      pages.append(fig);
    }
    document.getElementById('doc-name').textContent = 'Fête de l’école 2026.pub';
    document.getElementById('doc-meta').textContent = `${count} pages · ouvert en 0,8 s`;
    document.getElementById('home').hidden = true;
    document.getElementById('viewer').hidden = false;
  }, { svg: FAKE_PAGE, count });
}

test('markup: ids, texts, initial states and the fixed order of styles and scripts', async () => {
  const page = await openPage();
  const got = await page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const ids = [...document.querySelectorAll('[id]')].map((e) => e.id);
    const shown = (id) => getComputedStyle($(id)).display !== 'none' && !$(id).closest('[hidden]');
    const text = (id) => $(id).textContent.replace(/\s+/g, ' ').trim();
    return {
      duplicates: ids.filter((id, i) => ids.indexOf(id) !== i),
      ids,
      lang: document.documentElement.lang,
      translate: document.documentElement.getAttribute('translate'),
      site: document.documentElement.dataset.site,
      contact: document.documentElement.dataset.contact,
      title: document.title,
      viewport: document.querySelector('meta[name=viewport]').content,
      charset: document.characterSet,
      icons: [...document.querySelectorAll('link[rel=icon]')].map((l) => [l.getAttribute('href'), l.type]),
      sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
      scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.type, s.async, s.defer]),
      scriptAtEnd: document.body.lastElementChild.tagName === 'SCRIPT',
      hiddenAttr: Object.fromEntries(['home', 'viewer', 'batch', 'error', 'reveal', 'batch-setup', 'batch-start',
        'batch-rescue', 'batch-done', 'batch-reveal', 'pick-files', 'pick-folder'].map((id) => [id, $(id).hidden])),
      homeShown: shown('home'),
      statusEmpty: [text('status'), text('vstatus')],
      liveRegions: ['status', 'vstatus'].map((id) => [$(id).getAttribute('role'), $(id).getAttribute('aria-live'), $(id).className]),
      errorRole: $('error').getAttribute('role'),
      aboutOpen: $('about').open,
      aboutLabel: $('about').getAttribute('aria-labelledby'),
      aboutForm: [$('about').querySelector('form').getAttribute('method'), $('about').querySelector('form').className],
      zoom: [$('zoom-level').value, [...$('zoom-level').options].map((o) => o.value)],
      thumbsPressed: $('btn-thumbs').getAttribute('aria-pressed'),
      // Buttons that show a pictogram only: their French name and tooltip.
      iconButtons: [...document.querySelectorAll('button.icon')].map((b) => [b.id, b.getAttribute('aria-label'), !!b.title]),
      pagesRegion: [$('pages').getAttribute('role'), $('pages').getAttribute('aria-label'), $('pages').tabIndex],
      dpi: [$('png-dpi').value, [...$('png-dpi').options].map((o) => [o.value, o.text])],
      dpiLabel: document.querySelector('label[for=png-dpi]').textContent,
      format: [$('batch-format').value, [...$('batch-format').options].map((o) => [o.value, o.text])],
      pickFiles: [$('pick-files').type, $('pick-files').accept, $('pick-files').multiple],
      pickFolder: [$('pick-folder').type, $('pick-folder').webkitdirectory],
      menu: [...document.querySelectorAll('header.top.appbar > .bar nav.menu[aria-label=Menu] > button.mbtn')]
        .map((b) => [b.id, b.textContent.trim(), !!b.querySelector('svg')]),
      logo: ['lg-sheet', 'lg-line', 'lg-bar', 'lg-text'].every((c) => document.querySelector('.bar .logo .' + c)),
      brand: document.querySelector('.bar').textContent.includes('Ombrel'),
      cmyk: (() => { const c = document.querySelector('header.top > .cmyk');
        return c && [c.getAttribute('aria-hidden'), c.children.length, c.textContent]; })(),
      homeHeading: document.querySelector('#home.start h1').textContent,
      choices: [...document.querySelectorAll('#home .choices > button.choice')]
        .map((b) => [b.id, b.querySelector('.c-title').textContent, b.querySelector('.c-text').textContent,
          b.querySelector('svg').getAttribute('width')]),
      hint: document.querySelector('#home .hint').textContent,
      errorMeta: $('error-rescue').textContent,
      errorParts: [$('error-title').tagName, $('error-text').tagName],
      viewerLabel: $('viewer').getAttribute('aria-label'),
      batchLabel: $('batch').getAttribute('aria-label'),
      docTitle: [$('doc-name').closest('.doc-title') !== null, getComputedStyle($('doc-name')).fontWeight, $('doc-meta').tagName],
      actions: [...document.querySelectorAll('#viewer .toolbar .wrap .actions > button, #more-formats > button, #viewer .actions select')]
        .map((b) => [b.id, b.tagName === 'SELECT' ? '' : b.textContent.trim(), b.className]),
      savedline: [$('vstatus').parentElement.className, $('reveal').className, text('reveal')],
      pages: [$('pages').className, $('pages').children.length],
      batch: [document.querySelector('#batch h1').textContent, $('batch-src').className, $('batch-progress').className,
        $('batch-list').tagName, $('batch-list').children.length, $('batch-rescue').className, $('batch-done').className,
        document.querySelector('#batch-setup label').textContent],
      batchButtons: ['batch-start', 'batch-cancel', 'batch-reveal', 'btn-batch-close'].map((id) => [id, text(id), $(id).className]),
      rescue: $('batch-rescue').textContent,
      stage: [$('stage').className, $('stage').getAttribute('aria-hidden'), $('stage').children.length,
        $('stage').parentElement.tagName, $('stage').parentElement.lastElementChild === $('stage')],
      aboutTitle: [$('about-title').textContent.trim(), $('about-version').parentElement.id],
      aboutHeadings: [...$('about').querySelectorAll('h3')].map((h) => h.textContent),
      aboutItems: [...$('about').querySelectorAll('ul > li')].map((li) => li.textContent),
      aboutBold: [...$('about').querySelectorAll('ul > li > b:first-child')].map((b) => b.textContent),
      aboutItalic: $('about').querySelector('li i')?.textContent,
      mentions: [...$('about').querySelectorAll('p.meta')].map((p) => p.textContent),
      aboutSubmit: [...$('about').querySelectorAll('button')].map((b) => [b.type, b.textContent]),
      links: [...document.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.hasAttribute('data-external')]),
      forms: [...document.forms].map((f) => f.getAttribute('method')),
    };
  });

  assert.deepEqual(got.duplicates, []);
  for (const id of ['m-open', 'm-folder', 'm-window', 'm-about', 'home', 'b-open', 'b-folder', 'pick-files',
    'pick-folder', 'status', 'error', 'error-title', 'error-text', 'viewer', 'doc-name', 'doc-meta', 'btn-pdf',
    'btn-pdfa', 'btn-pptx', 'btn-docx', 'btn-png', 'png-dpi', 'btn-txt', 'btn-print', 'btn-close', 'vstatus', 'reveal', 'btn-thumbs',
    'page-num', 'page-total', 'zoom-in', 'zoom-out', 'zoom-level', 'find-text', 'find-count', 'find-prev', 'find-next',
    'thumbs', 'error-rescue', 'batch-choose',
    'pages', 'batch', 'batch-src', 'batch-setup', 'batch-format', 'batch-pdfa', 'batch-start', 'batch-cancel', 'batch-progress',
    'batch-list', 'batch-rescue', 'batch-done', 'batch-reveal', 'btn-batch-close', 'stage', 'about',
    'about-title', 'about-version']) {
    assert.ok(got.ids.includes(id), `#${id} is missing`);
  }

  assert.equal(got.lang, 'fr');
  assert.equal(got.translate, 'no', 'no translation offered for a French page');
  assert.equal(got.site, SITE);
  assert.equal(got.contact, 'contact@ombrel.fr');
  assert.equal(got.title, 'Ombrel');
  assert.equal(got.charset, 'UTF-8');
  assert.equal(got.viewport, 'width=device-width, initial-scale=1');
  assert.deepEqual(got.icons, [['/ui/icon-256.png', 'image/png'], ['/ui/icon.svg', 'image/svg+xml']]);
  assert.deepEqual(got.sheets, ['/assets/site.css', '/document/fonts.css', '/ui/desktop.css', '/ui/viewer.css', '/ui/reader.css']);
  // One module script, the controller; it imports the rest (the library through its one entry).
  assert.deepEqual(got.scripts, [['/ui/desktop.js', 'module', false, false]]);
  assert.ok(got.scriptAtEnd, 'the script closes the body');

  assert.deepEqual(got.hiddenAttr, {
    home: false, viewer: true, batch: true, error: true, reveal: true, 'batch-setup': false, 'batch-start': false,
    'batch-rescue': true, 'batch-done': true, 'batch-reveal': false, 'pick-files': true, 'pick-folder': true,
  });
  assert.ok(got.homeShown);
  assert.deepEqual(got.statusEmpty, ['', '']);
  assert.deepEqual(got.liveRegions, [['status', 'polite', 'status'], ['status', 'polite', 'status']]);
  assert.equal(got.errorRole, 'alert');
  assert.equal(got.aboutOpen, false);
  assert.equal(got.aboutLabel, 'about-title');
  assert.deepEqual(got.aboutForm, ['dialog', 'dlg']);
  assert.deepEqual(got.zoom, ['auto', ['auto', 'width', 'page', '0.5', '0.75', '1', '1.25', '1.5', '2', '3', '4']]);
  assert.equal(got.thumbsPressed, 'true');
  assert.deepEqual(got.iconButtons, [['btn-thumbs', 'Miniatures des pages', true], ['zoom-out', 'Zoom arrière', true],
    ['zoom-in', 'Zoom avant', true], ['find-prev', 'Résultat précédent', true], ['find-next', 'Résultat suivant', true]]);
  assert.deepEqual(got.pagesRegion, ['region', 'Pages du document', 0]);
  assert.deepEqual(got.dpi, ['150', [['96', '96 dpi'], ['150', '150 dpi'], ['300', '300 dpi']]]);
  assert.equal(got.dpiLabel, 'Résolution des images');
  assert.deepEqual(got.format, ['pdf', [['pdf', 'PDF'], ['pptx', 'PowerPoint modifiable'], ['docx', 'Word (.docx)'], ['png', 'Images PNG'],
    ['txt', 'Texte'], ['both', 'PDF et PowerPoint']]]);
  assert.deepEqual(got.pickFiles, ['file', '.pub', true]);
  assert.deepEqual(got.pickFolder, ['file', true]);

  assert.deepEqual(got.menu, [['m-open', 'Ouvrir…', true], ['m-folder', 'Convertir un dossier…', true],
    ['m-window', 'Nouvelle fenêtre', true], ['m-about', 'Aide', true]]);
  assert.ok(got.logo && got.brand);
  assert.deepEqual(got.cmyk, ['true', 4, '']);
  assert.equal(got.homeHeading, fr('Que voulez-vous faire ?'));
  assert.deepEqual(got.choices, [
    ['b-open', 'Ouvrir un fichier .pub', 'Pour le lire, l’imprimer, ou l’enregistrer en PDF, en PowerPoint ou en Word modifiables, ou en images.', '64'],
    ['b-folder', 'Convertir tout un dossier', 'Tous les fichiers .pub d’un dossier et de ses sous-dossiers, en PDF, PowerPoint, Word, images ou texte. Les originaux ne sont pas touchés.', '64'],
  ]);
  assert.equal(got.hint, 'Vous pouvez aussi glisser des fichiers .pub dans cette fenêtre, ou double-cliquer sur un fichier .pub.');
  assert.equal(got.errorMeta, fr('Fichier abîmé ? Nous pouvons essayer de le récupérer pour vous : écrivez à contact@ombrel.fr.'));
  assert.deepEqual(got.errorParts, ['H2', 'P']);

  assert.equal(got.viewerLabel, 'Document ouvert');
  assert.deepEqual(got.docTitle, [true, '700', 'SPAN']);
  assert.deepEqual(got.actions, [
    ['btn-pdf', 'Enregistrer en PDF', 'btn small'], ['btn-more-formats', 'Autres formats ▾', 'btn small ghost'],
    ['btn-pdfa', 'PDF/A (archivage)', 'btn small ghost'],
    ['btn-pptx', 'PowerPoint modifiable', 'btn small ghost'],
    ['btn-docx', 'Word (.docx)', 'btn small ghost'],
    ['btn-png', 'Images PNG', 'btn small ghost'], ['png-dpi', '', ''], ['btn-txt', 'Texte', 'btn small ghost'],
    ['btn-print', 'Imprimer', 'btn small ghost'], ['btn-close', 'Fermer', 'btn small ghost']]);
  assert.deepEqual(got.savedline, ['wrap savedline', 'linkbtn', 'Afficher dans le dossier']);
  assert.deepEqual(got.pages, ['pages', 0]);

  assert.equal(got.batchLabel, 'Conversion d’un dossier');
  assert.deepEqual(got.batch, ['Convertir un dossier', 'meta', 'meta', 'OL', 0, 'batch-rescue', 'row', 'Convertir en']);
  assert.deepEqual(got.batchButtons, [['batch-start', 'Lancer la conversion', 'btn'], ['batch-cancel', 'Annuler', 'btn ghost'],
    ['batch-reveal', 'Ouvrir le dossier des fichiers convertis', 'btn'], ['btn-batch-close', 'Terminer', 'btn ghost']]);
  assert.equal(got.rescue, fr('Certains fichiers n’ont pas pu être ouverts. Nous pouvons essayer de les récupérer pour vous : écrivez à contact@ombrel.fr.'));
  assert.deepEqual(got.stage, ['stage', 'true', 0, 'MAIN', true]);

  assert.deepEqual(got.aboutTitle, ['Ombrel', 'about-title']);
  assert.deepEqual(got.aboutHeadings, ['Aide', 'Mentions']);
  assert.deepEqual(got.aboutItems, [
    'Ouvrir… : un ou plusieurs fichiers .pub (chacun dans sa fenêtre si vous en choisissez plusieurs, la conversion en lot sinon).',
    'Convertir un dossier… : les fichiers convertis sont rangés dans un nouveau dossier « nom du dossier - PDF » (ou - PowerPoint, - Word, - PNG, - Texte, selon le format choisi) à côté de l’original, avec les mêmes sous-dossiers.',
    'PowerPoint modifiable : chaque cadre de texte devient une zone de texte qu’on peut corriger.',
    'Word (.docx) : chaque page devient une page Word et chaque cadre une zone de texte ; un article qui continue d’un cadre à l’autre y reste lié.',
    'PDF/A (archivage) : un PDF fait pour être conservé longtemps (PDF/A-2b) ; ses polices, ses couleurs et la description du document sont dans le fichier.',
    'Ombrel fonctionne sans Internet. Vos fichiers ne quittent jamais votre ordinateur.',
    'Une question, un fichier qui ne s’ouvre pas : contact@ombrel.fr.',
  ].map(fr));
  assert.deepEqual(got.aboutBold, ['Ouvrir…', 'Convertir un dossier…', 'PowerPoint modifiable', 'Word (.docx)', 'PDF/A (archivage)']);
  assert.equal(got.aboutItalic, 'nom du dossier');
  assert.equal(got.mentions.length, 2);
  assert.match(got.mentions[0], /Microsoft et Publisher sont des marques de Microsoft Corporation/);
  assert.match(got.mentions[0], /ni affilié à Microsoft, ni approuvé/);
  for (const name of ['libmspub', 'librevenge', 'MPL|Mozilla Public License 2.0', 'zlib', 'ICU', 'Boost',
    'JSZip', 'HarfBuzz', 'SIL Open Font License', 'ICC Profiles Free']) {
    assert.match(got.mentions[1], new RegExp(name), `credits name ${name}`);
  }
  assert.deepEqual(got.aboutSubmit, [['submit', 'Fermer']]);

  // Every link leaves the window through the host, and only to the two addresses it accepts.
  assert.ok(got.links.length >= 4);
  for (const [href, external] of got.links) {
    assert.ok(external, `${href} lacks data-external`);
    assert.ok(href === MAIL || href.startsWith(SITE), `${href} is not an address the host opens`);
  }
  assert.deepEqual(got.links.filter(([href]) => href === MAIL).length, 3);
  assert.ok(got.links.some(([href]) => href.startsWith(SITE + 'sources')), 'link to the published sources');
  assert.deepEqual(got.forms, ['dialog', 'dialog'], 'the About box and the window\'s own question, nothing that submits');

  assert.deepEqual(page.errors.filter((e) => !/404|Failed to load/.test(e)), []);
  await page.done();
});

test('the page links to the same site and contact addresses the host is built to accept', () => {
  // The host refuses outside links that do not begin with its own settings: a page written with
  // other addresses would have dead links.
  const cmake = fs.readFileSync(path.join(WEB, '..', 'host', 'CMakeLists.txt'), 'utf8');
  const setting = (name) => cmake.match(new RegExp(`set\\(${name} "([^"]*)"`))?.[1];
  const html = fs.readFileSync(path.join(WEB, 'ui', 'index.html'), 'utf8');
  assert.equal(setting('OMBREL_SITE_URL'), SITE);
  assert.equal(setting('OMBREL_CONTACT_EMAIL'), 'contact@ombrel.fr');
  assert.match(html, new RegExp(`data-site="${SITE}" data-contact="contact@ombrel.fr"`));
});

test('palette: the light and dark columns, the system preference and data-theme', async () => {
  const cases = [
    // [system scheme, data-theme, expected column]
    ['light', null, 'light'],
    ['dark', null, 'dark'],
    ['dark', 'light', 'light'],
    ['light', 'dark', 'dark'],
  ];
  const COLUMN = {
    light: { desk: 'rgb(233, 236, 238)', ink: 'rgb(23, 32, 44)', band: 'rgb(23, 32, 44)', cyan: 'rgb(10, 111, 151)', sheet: 'rgb(251, 251, 249)', scheme: 'light' },
    dark: { desk: 'rgb(20, 24, 29)', ink: 'rgb(229, 232, 236)', band: 'rgb(11, 14, 18)', cyan: 'rgb(92, 194, 234)', sheet: 'rgb(29, 34, 40)', scheme: 'dark' },
  };
  for (const [colorScheme, theme, column] of cases) {
    const page = await openPage({ colorScheme });
    await addFakePages(page, 1);
    const got = await page.evaluate(async (theme) => {
      if (theme) document.documentElement.dataset.theme = theme;
      await Promise.all(document.getAnimations().map((a) => a.finished)); // the colour transitions
      const cs = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        desk: cs('body').backgroundColor, ink: cs('body').color, band: cs('header.top').backgroundColor,
        cyan: cs('#btn-pdf').backgroundColor, sheet: cs('.toolbar').backgroundColor,
        scheme: cs(':root').colorScheme,
        paper: [cs('.paper').backgroundColor, cs('.paper').color, cs('.paper').lineHeight],
      };
    }, theme);
    const label = `${colorScheme} system, data-theme ${theme}`;
    assert.deepEqual({ ...got, paper: undefined }, { ...COLUMN[column], paper: undefined }, label);
    // Documents keep white paper and black default text in either scheme.
    assert.deepEqual(got.paper, ['rgb(255, 255, 255)', 'rgb(0, 0, 0)', 'normal'], label);
    await page.done();
  }
});

test('style rules the controller relies on', async (t) => {
  const page = await openPage();

  await t.test('hidden wins over every display rule', async () => {
    const got = await page.evaluate(() => {
      const shownHidden = [...document.querySelectorAll('[hidden]')].filter((e) => getComputedStyle(e).display !== 'none');
      const choices = document.querySelector('.choices');
      const before = getComputedStyle(choices).display;
      choices.hidden = true;
      const after = getComputedStyle(choices).display;
      choices.hidden = false;
      return { shownHidden: shownHidden.map((e) => e.id || e.className), before, after };
    });
    assert.deepEqual(got, { shownHidden: [], before: 'grid', after: 'none' });
  });

  await t.test('status lines: room, spinner, error colour; the viewer line takes no room while empty', async () => {
    const got = await page.evaluate(() => {
      const home = document.getElementById('status');
      const v = document.getElementById('vstatus');
      const homeHeight = home.getBoundingClientRect().height;
      document.getElementById('home').hidden = true;
      document.getElementById('viewer').hidden = false;
      const row = v.parentElement;
      const empty = { home: homeHeight, v: getComputedStyle(v).display, row: row.getBoundingClientRect().height };
      home.classList.add('busy'); home.textContent = 'Lecture de a.pub…';
      v.classList.add('busy'); v.textContent = 'Lecture de a.pub…';
      const ring = getComputedStyle(home, '::before');
      const busy = { ring: [ring.width, ring.height, ring.borderTopWidth, ring.borderTopColor, ring.borderRightColor,
        ring.animationDuration, ring.animationTimingFunction, ring.animationIterationCount], row: row.getBoundingClientRect().height,
        vsize: getComputedStyle(v).fontSize, hsize: getComputedStyle(home).fontSize };
      home.classList.replace('busy', 'err');
      const err = [getComputedStyle(home).color, getComputedStyle(home, '::before').content];
      home.className = 'status'; home.textContent = '';
      v.className = 'status'; v.textContent = '';
      document.getElementById('home').hidden = false;
      document.getElementById('viewer').hidden = true;
      return { empty, busy, err };
    });
    assert.ok(got.empty.home >= 22.5, `home status keeps 1.5 em (${got.empty.home})`);
    assert.equal(got.empty.v, 'none');
    assert.equal(got.empty.row, 0);
    assert.deepEqual(got.busy.ring, ['12px', '12px', '2px', 'rgb(10, 111, 151)', 'rgba(0, 0, 0, 0)', '0.8s', 'linear', 'infinite']);
    assert.ok(got.busy.row > 0);
    assert.deepEqual([got.busy.hsize, got.busy.vsize], ['15px', '14px']);
    assert.deepEqual(got.err, ['rgb(163, 54, 31)', 'none']);
  });

  await t.test('a sheet as wide as the zoom sets it: its page follows, wider than the window it scrolls sideways', async () => {
    await addFakePages(page, 1);
    const got = await page.evaluate(() => {
      const sheet = document.querySelector('.sheet');
      const paper = sheet.querySelector('.paper');
      const svg = paper.querySelector('svg');
      svg.setAttribute('width', '2000'); svg.setAttribute('height', '1000');
      paper.style.aspectRatio = '1500 / 750';
      const pages = document.getElementById('pages');
      const measure = () => [Math.round(paper.getBoundingClientRect().width), Math.round(svg.getBoundingClientRect().width),
        pages.scrollWidth > pages.clientWidth, pages.scrollLeft === 0 && paper.getBoundingClientRect().left > 0];
      sheet.style.width = '600px';
      const small = measure();
      sheet.style.width = '2000px';
      const wide = measure();
      pages.replaceChildren();
      return { small, wide };
    });
    assert.deepEqual(got.small, [600, 600, false, true]);
    assert.deepEqual(got.wide, [2000, 2000, true, true], 'the left edge of a wide page stays reachable');
  });

  await t.test('the viewer toolbar stays under the menu band while pages scroll', async () => {
    await addFakePages(page, 3);
    const got = await page.evaluate(async () => {
      document.getElementById('pages').scrollTo(0, 2500);
      window.scrollTo(0, 2500);
      await new Promise(requestAnimationFrame);
      const top = document.querySelector('header.top').getBoundingClientRect();
      const bar = document.querySelector('.toolbar').getBoundingClientRect();
      const zs = [getComputedStyle(document.querySelector('header.top')).zIndex, getComputedStyle(document.querySelector('.toolbar')).zIndex];
      window.scrollTo(0, 0);
      document.getElementById('pages').replaceChildren();
      document.getElementById('viewer').hidden = true;
      document.getElementById('home').hidden = false;
      return { top: [top.top, top.bottom], bar: bar.top, zs };
    });
    assert.equal(got.top[0], 0);
    assert.equal(got.bar, got.top[1]);
    assert.deepEqual(got.zs, ['10', '5']);
  });

  await t.test('folder list: not displayed while empty, states coloured', async () => {
    const got = await page.evaluate(() => {
      document.getElementById('home').hidden = true;
      document.getElementById('batch').hidden = false;
      const list = document.getElementById('batch-list');
      const empty = getComputedStyle(list).display;
      for (const cls of ['', 'working', 'done', 'failed']) {
        const li = document.createElement('li');
        if (cls) li.className = cls;
        li.innerHTML = '<span class="b-name">a.pub</span><span class="b-state">x</span>';
        list.append(li);
      }
      const states = [...list.children].map((li) => getComputedStyle(li.querySelector('.b-state')).color);
      const working = getComputedStyle(list.children[1].querySelector('.b-state'), '::after').content;
      const full = [getComputedStyle(list).display, getComputedStyle(list).overflowY, Math.round(parseFloat(getComputedStyle(list).maxHeight))];
      const pre = getComputedStyle(document.getElementById('batch-src')).whiteSpace;
      list.replaceChildren();
      document.getElementById('batch').hidden = true;
      document.getElementById('home').hidden = false;
      return { empty, states, working, full, pre, vh: innerHeight };
    });
    assert.equal(got.empty, 'none');
    assert.deepEqual(got.states, ['rgb(85, 96, 112)', 'rgb(85, 96, 112)', 'rgb(45, 122, 62)', 'rgb(163, 54, 31)']);
    assert.equal(got.working, 'none', '"conversion…" ends in its own ellipsis');
    assert.deepEqual(got.full, ['block', 'auto', Math.round(got.vh * 0.55)]);
    assert.equal(got.pre, 'pre-line');
  });

  await t.test('stage is far to the left yet measurable; print frame rendered, invisible, 1×1 in the corner', async () => {
    const got = await page.evaluate(() => {
      const stage = document.getElementById('stage');
      stage.innerHTML = '<p>Texte mesuré</p>';
      const r = stage.getBoundingClientRect();
      const rects = stage.querySelector('p').getClientRects().length;
      stage.replaceChildren();
      const frame = document.createElement('iframe');
      frame.className = 'print-frame';
      document.body.append(frame);
      const f = frame.getBoundingClientRect();
      const cs = getComputedStyle(frame);
      const out = { stage: [r.left + scrollX, r.top + scrollY, r.width, rects],
        frame: [f.right, f.bottom, f.width, f.height, cs.opacity, cs.display, cs.visibility, cs.borderTopWidth],
        view: [innerWidth, innerHeight] };
      frame.remove();
      return out;
    });
    assert.deepEqual(got.stage, [-20000, 0, 1000, 1]);
    const [right, bottom, ...rest] = got.frame;
    assert.ok(right > got.view[0] - 20 && right <= got.view[0], `frame at the right edge (${right})`);
    assert.equal(bottom, got.view[1]);
    assert.deepEqual(rest, [1, 1, '0', 'block', 'visible', '0px']);
  });

  await t.test('dragging outlines the two choices', async () => {
    const got = await page.evaluate(() => {
      document.body.classList.add('dragging');
      const cs = getComputedStyle(document.getElementById('b-open'));
      const out = [cs.outlineStyle, cs.outlineWidth, cs.outlineOffset, cs.outlineColor, cs.borderTopLeftRadius];
      document.body.classList.remove('dragging');
      return out;
    });
    assert.deepEqual(got, ['dashed', '3px', '12px', 'rgb(242, 177, 52)', '12px']);
  });

  await t.test('the About box closes with its Fermer button under the host\'s policy', async () => {
    await page.evaluate(() => document.getElementById('about').showModal());
    assert.equal(await page.evaluate(() => document.getElementById('about').open), true);
    await page.getByRole('button', { name: 'Fermer' }).click();
    assert.equal(await page.evaluate(() => document.getElementById('about').open), false);
  });

  await page.done();
});

test('reduced motion stills the spinner', async () => {
  const page = await openPage({ reducedMotion: 'reduce' });
  const name = await page.evaluate(() => {
    const s = document.getElementById('status');
    s.classList.add('busy'); s.textContent = '…';
    return getComputedStyle(s, '::before').animationName;
  });
  assert.equal(name, 'none');
  await page.done();
});

test('screenshots of the window for a person to look at', async () => {
  const dir = artifactDir('window-page');
  for (const scheme of ['light', 'dark']) {
    const page = await openPage({ colorScheme: scheme });
    await page.screenshot({ path: path.join(dir, `home-${scheme}.png`) });

    await page.evaluate(() => {
      document.getElementById('error-title').textContent = '« Invitation.pub » ne peut pas être ouvert';
      document.getElementById('error-text').textContent = 'Ce fichier n’est pas un fichier Publisher (.pub), ou son format n’est pas reconnu.';
      document.getElementById('error').hidden = false;
      document.body.classList.add('dragging');
    });
    await page.screenshot({ path: path.join(dir, `error-${scheme}.png`), fullPage: true });
    await page.evaluate(() => { document.body.classList.remove('dragging'); document.getElementById('error').hidden = true; });

    await page.evaluate(() => {
      document.getElementById('about-version').textContent = '1.0.0';
      document.getElementById('about').showModal();
    });
    await page.screenshot({ path: path.join(dir, `about-${scheme}.png`) });
    await page.evaluate(() => document.getElementById('about').close());

    await addFakePages(page, 2);
    await page.evaluate(() => {
      const v = document.getElementById('vstatus');
      v.textContent = 'Enregistré\u00a0: /home/claire/Documents/Fête de l’école 2026.pdf';
      document.getElementById('reveal').hidden = false;
    });
    await page.screenshot({ path: path.join(dir, `viewer-${scheme}.png`) });
    await page.evaluate(() => { document.getElementById('pages').scrollTo(0, 900); document.getElementById('vstatus').className = 'status busy'; document.getElementById('vstatus').textContent = 'Création du PDF…'; document.getElementById('reveal').hidden = true; });
    await page.screenshot({ path: path.join(dir, `viewer-scrolled-${scheme}.png`) });

    await page.evaluate(() => {
      document.getElementById('pages').scrollTo(0, 0);
      document.getElementById('viewer').hidden = true;
      document.getElementById('batch').hidden = false;
      document.getElementById('batch-src').textContent = '4 fichiers .pub trouvés dans /home/claire/Association.\nLes fichiers convertis iront dans\u00a0: /home/claire/Association - PDF';
      document.getElementById('batch-setup').hidden = true;
      document.getElementById('batch-progress').textContent = 'Fichier 3 sur 4';
      const rows = [['Affiches/Mai.pub', 'done', '2 pages'], ['Affiches/Juin.pub', 'failed', 'Ce document Publisher est endommagé ou incomplet\u00a0: sa lecture a échoué.'],
        ['Bulletin.pub', 'working', 'conversion…'], ['Menu cantine.pub', '', 'en attente']];
      for (const [name, cls, state] of rows) {
        const li = document.createElement('li');
        if (cls) li.className = cls;
        li.innerHTML = `<span class="b-name">${name}</span><span class="b-state">${state}</span>`;
        document.getElementById('batch-list').append(li);
      }
      document.getElementById('batch-rescue').hidden = false;
      document.getElementById('batch-done').hidden = false;
    });
    await page.screenshot({ path: path.join(dir, `batch-${scheme}.png`), fullPage: true });
    await page.done();
  }
  const narrow = await openPage({ width: 560, height: 760 });
  await narrow.screenshot({ path: path.join(dir, 'home-narrow.png') });
  await narrow.done();
  assert.ok(fs.existsSync(path.join(dir, 'viewer-dark.png')));
});
