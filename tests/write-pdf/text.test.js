// Text in the writer: composite fonts cut to the glyphs used, shaped scripts, characters a
// face lacks. Faces are the ones the program embeds (build/web/document/fonts/).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { PdfDocument } from '../../web/document/write/pdf/document.js';
import { PdfCanon } from '../../web/document/write/pdf/canon.js';
import { PageContent } from '../../web/document/write/pdf/content.js';
import { CidFont, harfbuzzSubsetter } from '../../web/document/write/pdf/cid-font.js';
import { showGlyphs, inOrder } from '../../web/document/write/pdf/text-run.js';
import { subsetExports, shape } from './harfbuzz.js';
import { withPdf, qpdfCheck, pdftotext, pdffonts, qdf, render } from './pdf-tools.js';

const FONTS = new URL('../../build/web/document/fonts/', import.meta.url);
const face = (id) => new Uint8Array(readFileSync(new URL(id + '.ttf', FONTS)));
const subsetter = harfbuzzSubsetter(subsetExports());

async function onePage(draw) {
  const doc = new PdfDocument();
  const canon = new PdfCanon(doc);
  const font = (id) => canon.get('font', id, () => new CidFont(doc, face(id), { id, subsetter }));
  const page = new PageContent(canon, 400, 200);
  await draw(page, font);
  page.write();
  return doc.finish();
}

test('Latin and Cyrillic text with private-use icons exports, embedded as subsets, text extractable', async () => {
  // The icons of "Segoe MDL2 Assets" are private-use characters no face of ours draws.
  const line = 'Заявление \ue700\ue721 form';
  const bytes = await onePage((page, font) => {
    showGlyphs(page, font('carlito-R'), { text: line, x: 20, y: 50, size: 14 });
    showGlyphs(page, font('carlito-B'), { text: 'Gras', x: 20, y: 80, size: 14 });
  });
  withPdf(bytes, (file) => {
    qpdfCheck(file);
    assert.equal(pdftotext(file).trim().split('\n')[0].replace(/\s+/g, ' '), line.replace(/\s+/g, ' '));
    const fonts = pdffonts(file).split('\n').slice(2).filter(Boolean);
    assert.equal(fonts.length, 2);
    for (const f of fonts) assert.match(f, /^[A-Z]{6}\+Carlito\S*\s+CID TrueType\s+Identity-H\s+yes yes yes/);
  });
  // Cut down: a few kilobytes, not the whole face.
  assert.ok(bytes.length < face('carlito-R').length / 4, String(bytes.length));
});

test('Thai is shaped: marks placed by rise and offsets, every glyph once, the text back in order', async () => {
  const thai = 'ผู้ใหญ่สวัสดีครับ';
  const thaiFace = face('thai-R');
  const shaped = await shape(thaiFace, thai);
  assert.ok(!inOrder(shaped.glyphs, thai), 'Thai marks share their letter\'s cluster');
  const bytes = await onePage((page, font) => {
    showGlyphs(page, font('thai-R'), { text: thai, x: 20, y: 60, size: 24, glyphs: shaped.glyphs });
  });
  withPdf(bytes, (file, dir) => {
    qpdfCheck(file);
    assert.equal(pdftotext(file).trim(), thai);
    const content = qdf(file);
    assert.match(content, /\/ActualText/);
    const drawn = (content.match(/<([0-9a-f]{4})+>(?=[^\n]*TJ$)/gm) || []).join('').replace(/[<>]/g, '').length / 4;
    assert.equal(drawn, shaped.glyphs.length);
    // The upper marks stand above the line's letters: ink above the x-height band.
    const img = render(file, dir, 144);
    let above = 0;
    for (let x = 40; x < 380; x++) for (let y = 60; y < 84; y++) if (img.pixel(x, y)[0] < 128) above++;
    assert.ok(above > 20, 'marks drawn above the letters: ' + above);
  });
});

test('glyph advances that differ from the face\'s become TJ adjustments; a measured width scales the run', async () => {
  const bytes = await onePage((page, font) => {
    const f = font('carlito-R');
    const glyphs = Array.from('AVA', (ch, i) => ({ g: f.glyph(ch.codePointAt(0)), cl: i, ax: f.face.advance(f.glyph(ch.codePointAt(0))) - 100 }));
    showGlyphs(page, f, { text: 'AVA', x: 10, y: 40, size: 20, glyphs });
    showGlyphs(page, f, { text: 'wide', x: 10, y: 80, size: 20, width: 50 });
  });
  withPdf(bytes, (file) => {
    qpdfCheck(file);
    const content = qdf(file);
    assert.match(content, /\[<[0-9a-f]{4}> 48\.83 <[0-9a-f]{4}> 48\.83 <[0-9a-f]{4}>\] TJ/);
    assert.match(content, /^1[0-9.]+ Tz$/m);
  });
});
