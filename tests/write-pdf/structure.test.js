// Tagged and archive files: the structure tree in reading order as poppler reads it back,
// artifacts outside it, links as tagged annotations; PDF/A's metadata and output intent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { PdfDocument } from '../../web/document/write/pdf/document.js';
import { PdfCanon } from '../../web/document/write/pdf/canon.js';
import { PageContent } from '../../web/document/write/pdf/content.js';
import { CidFont } from '../../web/document/write/pdf/cid-font.js';
import { showGlyphs } from '../../web/document/write/pdf/text-run.js';
import { StructureTree } from '../../web/document/write/pdf/structure.js';
import { describe } from '../../web/document/write/pdf/archive.js';
import { withPdf, qpdfCheck, pdfinfo, qdf } from './pdf-tools.js';

const FONTS = new URL('../../build/web/document/fonts/', import.meta.url);

async function taggedDocument(archive) {
  const doc = new PdfDocument();
  const canon = new PdfCanon(doc);
  const tree = new StructureTree(doc, { lang: 'fr-FR' });
  const font = new CidFont(doc, new Uint8Array(readFileSync(new URL('sans-R.ttf', FONTS))));
  const page = new PageContent(canon, 300, 300);
  const sect = tree.element('Sect');
  const say = (type, text, y, parent = sect) => {
    const el = tree.element(type, parent);
    tree.begin(page, el);
    showGlyphs(page, font, { text, x: 20, y, size: 12 });
    page.endMarked();
    return el;
  };
  tree.artifact(page);
  page.fillColor({ r: 230, g: 230, b: 230 }).rect(0, 0, 300, 20).paint(true, false);
  page.endMarked();
  page.fillColor({ r: 0, g: 0, b: 0 });
  say('H1', 'Titre du bulletin', 40);
  say('P', 'Premier paragraphe.', 60);
  const list = tree.element('L', sect);
  say('LI', 'Un', 80, list);
  say('LI', 'Deux', 95, list);
  const figure = tree.element('Figure', sect, { alt: 'Le logo de l’association' });
  tree.begin(page, figure);
  page.rect(20, 120, 50, 50).paint(true, false);
  page.endMarked();
  const link = say('Link', 'ombrel.fr', 200);
  const annot = doc.alloc();
  doc.put({ Type: '/Annot', Subtype: '/Link', Rect: [20, 90, 80, 104], Border: [0, 0, 0], F: 4, A: { S: '/URI', URI: '(https://ombrel.fr/)' }, StructParent: tree.annotation(link, page, annot) }, annot);
  page.write({ StructParents: tree.pageKey(page), Tabs: '/S', Annots: [annot] });
  describe(doc, { title: 'Bulletin d’été', lang: 'fr-FR', when: new Date(2025, 2, 1, 14, 30), archive });
  return doc.finish();
}

test('the structure tree gives every word in reading order, the figure its alternative text', async () => {
  withPdf(await taggedDocument(null), (file) => {
    qpdfCheck(file);
    const tree = pdfinfo(file, '-struct-text');
    const order = ['Document', 'Sect', 'H1', 'Titre du bulletin', 'P', 'Premier paragraphe.', 'L', 'LI', 'Un', 'LI', 'Deux', 'Figure', 'Link', 'ombrel.fr'];
    let at = 0;
    for (const word of order) {
      const next = tree.indexOf(word, at);
      assert.ok(next >= at, word + ' in order in:\n' + tree);
      at = next + word.length;
    }
    const info = pdfinfo(file);
    assert.match(info, /Tagged:\s+yes/);
    const objects = qdf(file);
    assert.match(objects, /\/Alt <feff/i);
    assert.match(objects, /\/Lang \(fr-FR\)/);
    assert.match(objects, /\/Artifact BMC/);
    assert.match(objects, /\/Type \/OBJR/);
  });
});

test('an archive file carries XMP (conformance A when tagged) and the sRGB output intent', async () => {
  const icc = new Uint8Array(readFileSync('/usr/share/color/icc/sRGB.icc'));
  withPdf(await taggedDocument({ icc, tagged: true }), (file) => {
    qpdfCheck(file);
    const objects = qdf(file);
    assert.match(objects, /<pdfaid:part>2<\/pdfaid:part>\s*<pdfaid:conformance>A</);
    assert.match(objects, /<xmp:CreateDate>2025-03-01T14:30:00[+-]\d\d:\d\d</);
    assert.match(objects, /\/S \/GTS_PDFA1/);
    assert.match(objects, /\/OutputConditionIdentifier \(sRGB IEC61966-2.1\)/);
    assert.match(pdfinfo(file), /Title:\s+Bulletin d’été/);
  });
});
