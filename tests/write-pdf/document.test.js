// The writer's frame: object syntax, the file's table, and pages read back by qpdf and poppler.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { num, name, str, serialize, Ref } from '../../web/document/write/pdf/syntax.js';
import { PdfDocument } from '../../web/document/write/pdf/document.js';
import { PdfCanon } from '../../web/document/write/pdf/canon.js';
import { PageContent } from '../../web/document/write/pdf/content.js';
import { withPdf, qpdfCheck, pdfinfo, qdf, render } from './pdf-tools.js';

test('values are written as PDF syntax', () => {
  const cases = [
    [num(1 / 3), '0.33333'], [num(-0.000001), '0'], [num(12), '12'], [num(NaN), '0'], [num(1e21), '1000000000'], [num(2.5e-7), '0'],
    [name('Segoe MDL2 Assets'), '/Segoe#20MDL2#20Assets'], [name('A(b)/c'), '/A#28b#29#2Fc'],
    [str('a (b) \\c'), '(a \\(b\\) \\\\c)'], [str('Été'), '<FEFF00C9007400E9>'],
    [serialize({ Type: '/Page', Kids: [new Ref(3)], Skip: undefined, N: null, B: true }), '<</Type /Page/Kids [3 0 R]/N null/B true>>'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('a document of pages passes qpdf, gives its page sizes and keeps state changes minimal', async () => {
  const doc = new PdfDocument();
  const canon = new PdfCanon(doc);
  for (const [w, h] of [[612, 792], [842, 595]]) {
    const page = new PageContent(canon, w, h);
    page.fillColor({ r: 255, g: 0, b: 0 }).fillColor({ r: 255, g: 0, b: 0 }).rect(10, 10, 100, 50).paint(true, false);
    page.save().opacity(0.5).fillColor({ r: 0, g: 0, b: 255 }).rect(60, 30, 100, 50).paint(true, false).restore();
    page.opacity(0.5);
    page.write();
  }
  const bytes = await doc.finish();
  withPdf(bytes, (file, dir) => {
    qpdfCheck(file);
    const info = pdfinfo(file, '-f', '1', '-l', '2');
    assert.match(info, /Pages:\s+2/);
    assert.match(info, /Page\s+2 size:\s+842 x 595/);
    const text = qdf(file);
    // One red per page, one shared graphic state for the two pages' opacity.
    assert.equal(text.match(/^1 0 0 rg$/gm).length, 2);
    assert.equal(text.match(/\/Type \/ExtGState/g).length, 1);
    // y runs down the page: the red box is at the top left.
    const img = render(file, dir, 72);
    assert.deepEqual(img.pixel(20, 20), [255, 0, 0]);
    assert.deepEqual(img.pixel(20, 780), [255, 255, 255]);
  });
});

test('the same pages give the same bytes, and an object without a body is refused', async () => {
  const make = async () => {
    const doc = new PdfDocument();
    const page = new PageContent(new PdfCanon(doc), 100, 100);
    page.rect(0, 0, 10, 10).paint(true, false);
    page.write();
    return doc.finish();
  };
  assert.deepEqual(await make(), await make());
  const doc = new PdfDocument();
  doc.alloc();
  await assert.rejects(doc.finish(), /no body/);
});
