'use strict';
/*
 * Page harness: shows a document the way the window does, without the host, for browser tests
 * of the document library (renderer, layout pass, writers).
 *
 * A test page at /harness.html loads /document/fonts.css and the document library's modules
 * (tests/lib/page-modules.js: PubDocument, PubExport, ... by name), and offers `window.harness`:
 *   - renderInto(streamText): opens the stream through PubDocument.openStream into #pages, each
 *     page in a figure.sheet > div.paper as the window shows it. Resolves to [{ width, height }]
 *     in pt.
 *   - doc: the open document (PubDocument), after renderInto.
 *   - svgs: the live page SVG elements, in page order, after renderInto.
 *   - container: #pages. #stage is also there, 20000 px off to the left, like the window's.
 * Papers are at most 900 px wide, as in the window's fit mode; with { actualSize: true } pages
 * show at their 96-per-inch pixel size.
 *
 * Usage:
 *   const { openHarness, pub2json, CORPUS } = require('../lib/page-harness');
 *   const h = await openHarness();                   // browser + static server
 *   const page = await h.newPage();                  // fresh page, scripts loaded
 *   const pages = await h.render(page, streamTextOrOps);  // [{ width, height }] in pt
 *   const other = await h.open(pub2json('poi/Sample.pub'));  // newPage + render in one step
 *   const n = await page.evaluate(() => window.harness.svgs.length);
 *   await h.shot(page, 0, 'name');                   // PNG of page 1 into artifactDir('render')
 *   page.harnessErrors                               // uncaught errors and console errors so far
 *   await h.close();
 *
 * pub2json(file) runs build/pub2json on a .pub file and returns its operation stream text
 * (cached per file); it throws when the tool has not been built.
 */
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch, artifactDir, ROOT } = require('./browser');
const { startStatic } = require('./static-server');
const { LIBRARY_PATH, libraryRoute } = require('./page-modules');

const CORPUS = path.join(ROOT, 'tests', 'fixtures', 'corpus');
const PUB2JSON = path.join(ROOT, 'build', 'pub2json');

const PAGE_CSS = `
  html, body { margin: 0; background: #e8e4dc; }
  #pages { display: flex; flex-direction: column; align-items: center; gap: 36px; padding: 36px 20px 80px; }
  .sheet { margin: 0; }
  .paper { background: #fff; width: min(100vw - 40px, 900px); line-height: normal; color: #000; }
  .paper > svg { display: block; width: 100%; height: auto; }
  body.zoom-actual .paper { width: auto; }
  body.zoom-actual .paper > svg { width: auto; }
  figcaption { font: 13px sans-serif; color: #555; }
  #stage { position: absolute; left: -20000px; top: 0; width: 1000px; }
`;

const PAGE_SCRIPT = `
'use strict';
window.harness = (function () {
  const container = document.getElementById('pages');
  const state = { container, svgs: [] };
  // The window's own sheets: a figure with the page and its caption.
  function mountPage(page, i, total) {
    const figure = document.createElement('figure');
    figure.className = 'sheet';
    const paper = document.createElement('div');
    paper.className = 'paper';
    paper.innerHTML = page.svg;
    const svg = paper.querySelector('svg');
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', 'Page ' + (i + 1) + ' sur ' + total);
    paper.style.aspectRatio = page.width + ' / ' + page.height;
    figure.appendChild(paper);
    const caption = document.createElement('figcaption');
    caption.textContent = 'Page ' + (i + 1) + ' sur ' + total;
    figure.appendChild(caption);
    return figure;
  }
  state.renderInto = async function (text) {
    if (state.doc) state.doc.close();
    state.doc = await PubDocument.openStream(text, { root: container, mountPage });
    state.svgs = state.doc.pages.map(function (p) { return p.svg; });
    return state.doc.pages.map(function (p) { return { width: p.width, height: p.height }; });
  };
  return state;
})();
`;

function harnessHtml(actualSize) {
  return `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>harness</title>
<link rel="stylesheet" href="/document/fonts.css"><style>${PAGE_CSS}</style></head>
<body${actualSize ? ' class="zoom-actual"' : ''}><main id="pages"></main><div id="stage"></div>
<script type="module" src="${LIBRARY_PATH}"></script>
<script src="/harness.js"></script></body></html>`;
}

async function openHarness(options = {}) {
  const routes = {
    '/harness.html': { body: harnessHtml(options.actualSize) },
    ...libraryRoute(),
    '/harness.js': { type: 'text/javascript; charset=utf-8', body: PAGE_SCRIPT },
    '/favicon.ico': { type: 'image/x-icon', body: '' },
  };
  const server = await startStatic(routes);
  const browser = await launch();
  const context = await browser.newContext({ viewport: options.viewport || { width: 1280, height: 900 } });
  let streams = 0;

  async function newPage() {
    const page = await context.newPage();
    page.harnessErrors = [];
    page.on('pageerror', (err) => page.harnessErrors.push(String(err)));
    page.on('console', (msg) => { if (msg.type() === 'error') page.harnessErrors.push(msg.text()); });
    await page.goto(server.url + '/harness.html');
    await page.waitForFunction(() => window.harness && window.libraryReady);
    return page;
  }

  // The stream goes over HTTP rather than through evaluate: corpus streams run to megabytes.
  async function render(page, stream) {
    const text = typeof stream === 'string' ? stream : JSON.stringify(stream);
    const route = `/stream/${++streams}.json`;
    routes[route] = { type: 'application/json', body: text };
    try {
      return await page.evaluate(async (url) => {
        const res = await fetch(url);
        return window.harness.renderInto(await res.text());
      }, route);
    } finally {
      delete routes[route];
    }
  }

  // A fresh page with the stream rendered and laid out; page.harnessPages holds the sizes.
  async function open(stream) {
    const page = await newPage();
    page.harnessPages = await render(page, stream);
    return page;
  }

  // A PNG of one live page, for a person to look at; returns its path.
  async function shot(page, index, name) {
    const file = path.join(artifactDir('render'), `${name}.png`);
    const handle = await page.evaluateHandle((i) => window.harness.svgs[i], index);
    await handle.asElement().screenshot({ path: file });
    await handle.dispose();
    return file;
  }

  async function close() {
    await browser.close();
    await server.close();
  }

  return { url: server.url, browser, context, newPage, render, open, shot, close };
}

const streamCache = new Map();

function pub2json(file) {
  const full = path.isAbsolute(file) ? file : path.join(CORPUS, file);
  if (streamCache.has(full)) return streamCache.get(full);
  if (!fs.existsSync(PUB2JSON)) throw new Error(`${PUB2JSON} is missing: build the converter first (make)`);
  const text = execFileSync(PUB2JSON, [full], { encoding: 'utf8', maxBuffer: 1 << 30 });
  streamCache.set(full, text);
  return text;
}

module.exports = { openHarness, pub2json, CORPUS, PUB2JSON };
