'use strict';
// The real host for window tests, in the shared sandbox of tests/lib/host.js: stand-ins answer
// for the dialog program, the browser and the desktop's open and reveal commands, and the test
// opens each window address the host prints in headless Chromium itself.
const fs = require('node:fs');
const path = require('node:path');
const { before, after, afterEach } = require('node:test');
const { startHost } = require('../lib/host');
const { ROOT, launch } = require('../lib/browser');

const CORPUS = path.join(ROOT, 'tests', 'fixtures', 'corpus');

// Starts the host with `files` on its command line and only the stand-ins on its PATH (no real
// dialog or desktop program is reached). Without `dialogs` there is no dialog program at all,
// so the host reports that it has none. host.out is an empty folder for saved files. `env`
// adds to the host's environment.
async function startWindowHost({ files = [], dialogs = true, env } = {}) {
  const standIns = dialogs ? ['zenity', 'xdg-open', 'gdbus'] : ['xdg-open', 'gdbus'];
  const host = await startHost(files, { standIns, isolatedPath: true, env });
  host.out = path.join(host.env.root, 'out');
  fs.mkdirSync(host.out);
  host.zenity = dialogs ? host.standIn('zenity') : null;
  return host;
}

// Opens a window address in a fresh browser context, as the host's browser window would, and
// waits until the controller has the host state (windowReady). Uncaught page errors collect in
// page.errors.
async function openWindow(browser, url, options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1240, height: 900 }, ...options });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  await page.goto(url);
  await windowReady(page);
  return page;
}

// Waits until the window's controller has the host state, after a load or a reload. The page's
// modules define no globals: the controller and the viewer parts the tests drive are imported
// into the page and named there (OmbrelDesktop, OmbrelZoom, OmbrelPageNav, OmbrelOpenErrors).
async function windowReady(page, options = {}) {
  await page.waitForFunction(async () => {
    const [{ desktop }, { zoom }, { pageNav }, { openErrors }] = await Promise.all(
      ['/ui/desktop.js', '/ui/zoom.js', '/ui/page-navigation.js', '/ui/open-errors.js'].map((m) => import(m)));
    Object.assign(window, { OmbrelDesktop: desktop, OmbrelZoom: zoom, OmbrelPageNav: pageNav, OmbrelOpenErrors: openErrors });
    return desktop.state.version;
  }, null, options);
}

// One headless Chromium for a test file; after each test its windows close and the hosts it
// started stop, so that a test leaves nothing running. Call once at the top of a test file.
function windowSuite() {
  let browser = null;
  const hosts = [];
  before(async () => {
    browser = await launch();
  });
  afterEach(async () => {
    for (const context of browser.contexts()) await context.close();
    for (const h of hosts.splice(0)) h.cleanup();
  });
  after(async () => {
    await browser.close();
  });
  return {
    async host(options) {
      const h = await startWindowHost(options);
      hosts.push(h);
      return h;
    },
    openWindow: (url, options) => openWindow(browser, url, options),
  };
}

// The texts of both status lines, whether both carry the error class, whether either is busy.
function statusOf(page) {
  return page.evaluate(() => {
    const home = document.getElementById('status');
    const viewer = document.getElementById('vstatus');
    return {
      home: home.textContent,
      viewer: viewer.textContent,
      err: home.classList.contains('err') && viewer.classList.contains('err'),
      busy: home.classList.contains('busy') || viewer.classList.contains('busy'),
    };
  });
}

// Closes the page as its window's close button would (the page may ask first): resolves to the
// type of the question it asks, dismissed so that it stays, or to 'closed' once it has closed.
function closing(page) {
  return new Promise((resolve) => {
    page.once('dialog', async (d) => {
      resolve(d.type());
      await d.dismiss();
    });
    page.once('close', () => resolve('closed'));
    page.close({ runBeforeUnload: true });
  });
}

module.exports = { windowSuite, windowReady, statusOf, closing, CORPUS };
