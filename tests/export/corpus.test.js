'use strict';
// Every corpus document that opens, rendered and laid out as the window shows it, written as a
// PDF and read back by poppler and qpdf (its pages, its fonts and every word the pages show),
// and drawn page by page as PNG.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openHarness, pub2json, CORPUS } = require('../lib/page-harness.js');
const { tempDir, tool, pdfPages, pdfFonts, qpdfCheck } = require('./export-page.js');


function corpusFiles(dir = CORPUS) {
  return fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name)).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return corpusFiles(full);
    return /\.pub$/i.test(e.name) ? [full] : [];
  });
}

function streamOf(file) {
  try {
    return pub2json(file);
  } catch (err) {
    if (/is missing/.test(err.message)) throw err;
    return null;   // the converter refuses it: the document does not open
  }
}

// Words compared without white space, case or composition: pdftotext joins or splits words by
// their spacing, and small capitals are written in capitals.
const squash = (s) => s.normalize('NFC').replace(/[\s\p{Cc}]+/gu, '').toLowerCase();
const wordsOf = (s) => s.normalize('NFC').replace(/(?!\s)\p{Cc}/gu, '').split(/\s+/).filter(Boolean);

// In the page: per page, the text export, the words the flattening measured, and the words that
// the page does not show (centred outside their frame, or transparent without an outline).
function readPages() {
  return Promise.all(window.harness.svgs.map(async (svg, i) => {
    const model = window.harness.doc.pages[i];
    await PubExport.ensureFonts(svg, model);
    const runs = PubExport.flattenPage(svg, model).text.flat().filter((r) => !r.line).map((r) => r.text);
    const unseen = [];
    const inv = svg.getScreenCTM().inverse();
    const range = document.createRange();
    for (const fo of svg.querySelectorAll('foreignObject')) {
      if (fo.getAttribute('transform')) continue;
      const box = ['x', 'y', 'width', 'height'].map((k) => parseFloat(fo.getAttribute(k)) || 0);
      const walker = document.createTreeWalker(fo, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const cs = node.parentElement && getComputedStyle(node.parentElement);
        const clear = cs && /rgba\(.*, 0\)$|transparent/.test(cs.color) && !(parseFloat(cs.webkitTextStrokeWidth) > 0);
        for (const m of node.data.matchAll(/\S+/g)) {
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const inside = [...range.getClientRects()].some((r) => {
            const p = new DOMPoint(r.left + r.width / 2, r.top + r.height / 2).matrixTransform(inv);
            return r.width > 0 && p.x >= box[0] - 0.5 && p.x <= box[0] + box[2] + 0.5 && p.y >= box[1] - 0.5 && p.y <= box[1] + box[3] + 0.5;
          });
          if (!inside || clear) unseen.push(m[0]);
        }
      }
    }
    return { text: await PubText.toText([{ svg }]).text(), runs, unseen };
  }));
}

let harness, dir;
test.before(async () => { harness = await openHarness(); dir = tempDir('corpus-pdf'); });
test.after(async () => { await harness?.close(); });

for (const file of corpusFiles()) {
  const name = path.relative(CORPUS, file);
  test(`PDF of ${name}`, async (t) => {
    const stream = streamOf(file);
    if (!stream) return t.skip('the converter does not open it');
    const page = await harness.newPage();
    try {
      const sizes = await harness.render(page, stream);
      if (sizes.length === 0) return t.skip('no pages');
      const title = path.basename(file).replace(/\.pub$/i, '');
      const pdf = await page.evaluate(async (title) => {
        const blob = await PubExport.toPdf(window.harness.svgs, { title, pages: window.harness.doc.pages });
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(s);
      }, title);
      const out = path.join(dir, title + '.pdf');
      fs.writeFileSync(out, Buffer.from(pdf, 'base64'));

      const check = qpdfCheck(out);
      assert.ok(check.ok && /No syntax or stream encoding errors/.test(check.out), check.out);
      const got = pdfPages(out);
      assert.equal(got.length, sizes.length, 'page count');
      got.forEach((p, i) => {
        assert.ok(Math.abs(p.w - sizes[i].width) < 0.01 && Math.abs(p.h - sizes[i].height) < 0.01,
          `page ${i + 1}: ${p.w} x ${p.h} for ${sizes[i].width} x ${sizes[i].height}`);
      });

      const shown = await page.evaluate(readPages);
      const fonts = pdfFonts(out);
      const families = new Set(shown.flatMap((p) => p.runs).length ? fonts.map((f) => f.name) : []);
      if (shown.every((p) => p.runs.length === 0)) assert.deepEqual(fonts, [], 'a document without text embeds no font');
      for (const f of fonts) {
        assert.equal(f.emb, 'yes', `${f.name} embedded`);
        assert.match(f.name, /^([A-Z]{6}\+)?om-(sans|serif|mono|carlito|caladea|gelasio|garamond|comic|narrow|arabic|hebrew|thai|deva|cjk)-(R|B|I|BI)$/);
      }

      shown.forEach((p, i) => {
        // Also in the order the page writes its words: in reading order pdftotext puts a
        // superscript, or a small word beside a large one, on a line of its own.
        const pdfText = [[], ['-raw']].map((mode) => squash(tool('pdftotext', [...mode, '-f', String(i + 1), '-l', String(i + 1), out, '-']))).join('|');
        // A word of the text export may join a hidden node's word to a shown one ("1," + "Issue").
        const unseen = p.unseen.map(squash).filter(Boolean).sort((a, b) => b.length - a.length);
        const visible = (w) => unseen.reduce((rest, u) => rest.split(u).join(''), squash(w));
        for (const run of p.runs) assert.ok(pdfText.includes(squash(run)), `page ${i + 1}: measured word "${run}" missing`);
        const lost = wordsOf(p.text).filter((w) => !pdfText.includes(squash(w)) && !pdfText.includes(visible(w)));
        assert.deepEqual(lost, [], `page ${i + 1}: words of the page missing from the PDF`);
      });
      // Tagged: every word of the text export is inside a structure element.
      const unquote = (s) => squash(s).replace(/"/g, '');
      // The elements' texts end to end: a word may run on through a Link inside its paragraph.
      const tagged = unquote(tool('pdfinfo', ['-struct-text', out]).split('\n').map((l) => /^\s*"(.*)"\s*$/.exec(l)?.[1] ?? '').join(''));
      const untagged = shown.flatMap((p) => wordsOf(p.text)).filter((w) => !tagged.includes(unquote(w)));
      const hidden = shown.flatMap((p) => p.unseen.map(unquote)).filter(Boolean);
      assert.deepEqual(untagged.filter((w) => !hidden.some((u) => unquote(w).includes(u) || u.includes(unquote(w)))), [],
        'words of the text export outside the structure tree');
      // Every page also draws as a PNG: its shape layers load as images, at the page's size.
      const pngs = await page.evaluate(() => Promise.all(window.harness.svgs.map(async (svg, i) => {
        const img = await createImageBitmap(await PubExport.toPng(svg, { dpi: 72, page: window.harness.doc.pages[i] }));
        return [img.width, img.height];
      })));
      assert.deepEqual(pngs, sizes.map((s) => [Math.round(s.width), Math.round(s.height)]));
      assert.deepEqual(page.harnessErrors, []);
    } finally {
      await page.close();
    }
  });
}
