'use strict';
// A document with a picture that cannot be drawn, opened in the window: the real host, the
// real converter and renderer in headless Chromium.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { windowSuite, statusOf, CORPUS } = require('./window-host');
const { withPicture } = require('../converter/bomb-document.js');

const { host, openWindow } = windowSuite();

test('the window says how many pictures it shows as « image illisible », and counts the frames on their pages', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-pictures-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // The newsletter's first metafile (a clip art on pages 2 and 4) no longer a WMF.
  const file = path.join(dir, 'Abîmé.pub');
  const source = fs.readFileSync(path.join(CORPUS, 'poi', 'SampleNewsletter.pub'));
  fs.writeFileSync(file, await withPicture(source, 'metafile', (b) => Buffer.alloc(b.length, 0xff)));
  const h = await host({ files: [file] });
  const page = await openWindow(h.url);
  await page.waitForFunction(() => window.OmbrelDesktop.current && window.OmbrelDesktop.current.name === 'Abîmé.pub', null, { timeout: 60000 });
  const status = await statusOf(page);
  assert.equal(status.viewer, '2 images illisibles\u00a0: un cadre «\u00a0image illisible\u00a0» remplace chacune.');
  assert.equal(status.err, false);
  const perPage = await page.evaluate(() => window.OmbrelDesktop.current.doc.pages.map((p) => p.unreadablePictures));
  assert.deepEqual(perPage, [0, 1, 0, 1]);
  assert.deepEqual(page.errors, []);
});
