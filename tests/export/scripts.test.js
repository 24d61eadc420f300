'use strict';
// Text in every script, through the whole document library in headless Chromium: the screen
// takes each script from its own face, and the PDF writes it as real text in the same faces,
// joined, marked and ordered as on screen (read back by poppler).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openHarness } = require('../lib/page-harness.js');
const { tempDir, tool, pdfFonts, qpdfCheck } = require('./export-page.js');

// [face the screen takes it from, language, text]
const LINES = [
  ['thai', 'th', 'ภาษาไทย สวัสดีครับ ผู้ใหญ่'],
  ['arabic', 'ar', 'مرحبا بالعالم، هذا نص عربي.'],
  ['arabic', 'fa', 'سلام دنیا، این یک متن فارسی است.'],
  ['hebrew', 'he', 'שָׁלוֹם עוֹלָם, זה טקסט בעברית.'],
  ['deva', 'hi', 'नमस्ते दुनिया, यह हिन्दी है। क्षत्रिय'],
  ['cjk', 'zh', '你好，世界。這是中文。'],
  ['cjk', 'ja', 'こんにちは世界、カタカナ、漢字。'],
  ['cjk', 'ko', '안녕하세요 세계, 한국어입니다.'],
];

// One paragraph per line, each in its own language, in Calibri (whose face has none of these).
function stream() {
  const ops = [['startPage', { 'svg:width': '8.5in', 'svg:height': '11in' }],
    ['startTextObject', { 'svg:x': '0.5in', 'svg:y': '0.5in', 'svg:width': '7.5in', 'svg:height': '6in' }]];
  for (const [, lang, text] of LINES) {
    ops.push(['openParagraph', {}], ['openSpan', { 'style:font-name': 'Calibri', 'fo:font-size': '16pt', 'fo:language': lang }],
      ['text', text], ['closeSpan'], ['closeParagraph']);
  }
  ops.push(['endTextObject'], ['endPage']);
  return ops;
}

let h, dir;
test.before(async () => { h = await openHarness(); dir = tempDir('scripts'); });
test.after(async () => { await h?.close(); });

test('each script is drawn in its own face on screen, and as real, shaped text in its face in the PDF', async () => {
  const page = await h.open(stream());
  const screen = await page.evaluate(async () => {
    await document.fonts.ready;
    const loaded = [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/["']/g, ''));
    const tf = document.querySelector('#pages .pub-tf');
    const dirs = [...tf.querySelectorAll('p')].map((p) => getComputedStyle(p).direction);
    const [file] = await window.harness.doc.export('pdf', { base: 'scripts' });
    const bytes = new Uint8Array(await file.blob.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { loaded, dirs, pdf: btoa(s) };
  });
  for (const face of ['om-thai', 'om-arabic', 'om-hebrew', 'om-deva', 'om-cjk']) assert.ok(screen.loaded.includes(face), `${face} drawn on screen`);
  assert.deepEqual(screen.dirs, ['ltr', 'rtl', 'rtl', 'rtl', 'ltr', 'ltr', 'ltr', 'ltr'], 'Arabic, Persian and Hebrew run right to left');
  assert.deepEqual(page.harnessErrors, []);

  const file = path.join(dir, 'scripts.pdf');
  fs.writeFileSync(file, Buffer.from(screen.pdf, 'base64'));
  assert.ok(qpdfCheck(file).ok);
  assert.deepEqual([...new Set(pdfFonts(file).map((f) => f.name.replace(/^[A-Z]{6}\+/, '')))].sort(),
    ['om-arabic-R', 'om-carlito-R', 'om-cjk-R', 'om-deva-R', 'om-hebrew-R', 'om-thai-R']);
  assert.equal(tool('pdfimages', ['-list', file]).split('\n').filter((l) => /^\s*\d+\s+\d+\s+image\s/.test(l)).length, 0, 'no word is a picture');
  // Every word comes back from the PDF, its letters in reading order (right-to-left ones as
  // well); poppler sets Hebrew points apart, so they are left out of the comparison.
  const bare = (s) => s.normalize('NFD').replace(/[\u0591-\u05c7\u200e\u200f\u202a-\u202e\s.,،。、，।]/g, '');
  const text = bare(tool('pdftotext', [file, '-']));
  for (const [, lang, line] of LINES) {
    for (const word of line.split(/\s+/)) assert.ok(text.includes(bare(word)), `${lang}: "${word}" missing from the PDF's text`);
  }
  await page.close();
});
