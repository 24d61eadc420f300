'use strict';
// Shared by the Word browser tests: export the harness's document, unpack the file, read its
// floating objects back, and let the real readers (xmllint, LibreOffice Writer, poppler) look
// at it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const { unpack, malformedParts, packageFaults } = require('../lib/office-package');

const run = promisify(execFile);

// Builds the .docx of the harness's open document in the page; resolves to its bytes.
async function exportDocx(page, title) {
  const got = await page.evaluate(async (t) => {
    const blob = await PubDocx.build(window.harness.doc.pages, t === undefined ? {} : { title: t });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { type: blob.type, data: btoa(bin) };
  }, title);
  const buf = Buffer.from(got.data, 'base64');
  buf.mimeType = got.type;
  return buf;
}

// The floating objects of document.xml, page by page (a page ends with its section), each
// { kind: 'box' | 'linked' | 'shape' | 'picture', x, y, w, h (points), rot (degrees), xml,
//   text, id, seq }.
function objectsByPage(documentXml) {
  const pt = (v) => Number(v) / 12700;
  const body = /<w:body>([\s\S]*)<\/w:body>/.exec(documentXml)[1];
  // The body's own paragraphs, not those inside text boxes.
  const paragraphs = [];
  let depth = 0, start = -1;
  for (const m of body.matchAll(/<(\/?)w:(p|txbxContent)(?=[\s>\/])[^>]*?(\/?)>/g)) {
    if (m[3]) continue;
    if (m[2] === 'txbxContent') depth += m[1] ? -1 : 1;
    else if (depth === 0 && !m[1]) start = m.index;
    else if (depth === 0 && m[1]) paragraphs.push(body.slice(start, m.index + m[0].length));
  }
  return paragraphs.map((p) => [...p.matchAll(/<wp:anchor\b[\s\S]*?<\/wp:anchor>/g)].map(([xml]) => {
    const [x, y] = [...xml.matchAll(/<wp:posOffset>(-?\d+)<\/wp:posOffset>/g)].map((m) => pt(m[1]));
    const ext = /<wp:extent cx="(\d+)" cy="(\d+)"/.exec(xml);
    const rot = /<a:xfrm rot="(\d+)"/.exec(xml);
    const linked = /<wps:linkedTxbx id="(\d+)" seq="(\d+)"\/>/.exec(xml);
    const box = /<wps:txbx(?: id="(\d+)")?>/.exec(xml);
    const kind = linked ? 'linked' : box ? 'box' : xml.includes('<pic:pic>') ? 'picture' : 'shape';
    return {
      kind, x, y, w: pt(ext[1]), h: pt(ext[2]), rot: rot ? Number(rot[1]) / 60000 : 0, xml,
      text: [...xml.matchAll(/<w:t[^>]*>([^<]*)<\/w:t>|<w:tab\/>|<\/w:p>/g)].map((m) => (m[1] === undefined ? ' ' : m[1])).join(''),
      id: linked ? Number(linked[1]) : box && box[1] ? Number(box[1]) : null,
      seq: linked ? Number(linked[2]) : box && box[1] ? 0 : null,
    };
  }));
}

// The page sizes of the sections, in points: [{ w, h, landscape }].
const sections = (documentXml) => [...documentXml.matchAll(/<w:pgSz w:w="(\d+)" w:h="(\d+)"( w:orient="landscape")?\/>/g)]
  .map((m) => ({ w: Number(m[1]) / 20, h: Number(m[2]) / 20, landscape: Boolean(m[3]) }));

// A LibreOffice profile of this test process only, so that parallel runs do not collide.
const SOFFICE_DIR = path.join(os.tmpdir(), `ombrel-soffice-docx-${process.pid}`);
const removeSofficeProfile = () => fs.rmSync(SOFFICE_DIR, { recursive: true, force: true });

// LibreOffice Writer converts the files to PDF in one run; resolves to the PDFs' paths.
// env: the environment LibreOffice runs in (stand-in-fonts.js), by default the tests' own.
async function writerPdfs(files, outDir, env = process.env) {
  const pdfs = files.map((f) => path.join(outDir, path.basename(f).replace(/\.docx$/, '.pdf')));
  for (const pdf of pdfs) fs.rmSync(pdf, { force: true }); // a PDF left from an earlier run is not this file's
  await run('soffice', [`-env:UserInstallation=file://${SOFFICE_DIR}`, '--headless', '--norestore',
    '--convert-to', 'pdf', '--outdir', outDir, ...files], { timeout: 600000, env });
  pdfs.forEach((pdf, i) => {
    if (!fs.existsSync(pdf)) throw new Error(`LibreOffice wrote no PDF for ${files[i]}`);
  });
  return pdfs;
}

// LibreOffice Writer saves the file as OpenDocument; resolves to the text of its content.xml.
async function writerOdtContent(file, outDir) {
  const odt = path.join(outDir, path.basename(file).replace(/\.docx$/, '.odt'));
  fs.rmSync(odt, { force: true });
  await run('soffice', [`-env:UserInstallation=file://${SOFFICE_DIR}`, '--headless', '--norestore',
    '--convert-to', 'odt', '--outdir', outDir, file], { timeout: 240000 });
  return (await unpack(fs.readFileSync(odt))).text('content.xml');
}

async function pdfPageSizes(pdf) {
  const { stdout } = await run('pdfinfo', ['-f', '1', '-l', '9999', pdf]);
  return [...stdout.matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/g)].map((m) => [Number(m[1]), Number(m[2])]);
}

// raw: in the order the text is drawn, which keeps a raised or lowered run inside its line.
async function pdfText(pdf, pageNo, { raw = false } = {}) {
  const range = pageNo ? ['-f', String(pageNo), '-l', String(pageNo)] : [];
  return (await run('pdftotext', [...(raw ? ['-raw'] : []), ...range, pdf, '-'], { maxBuffer: 1 << 26 })).stdout;
}

// Word boxes of one page: [{ word, x0, y0, x1, y1 }] in points.
async function pdfWords(pdf, pageNo) {
  const { stdout } = await run('pdftotext', ['-f', String(pageNo), '-l', String(pageNo), '-bbox', pdf, '-'],
    { maxBuffer: 1 << 26 });
  return [...stdout.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map((m) => ({ x0: Number(m[1]), y0: Number(m[2]), x1: Number(m[3]), y1: Number(m[4]), word: m[5] }));
}

// The grey level (0 black, 255 white) of a PDF page at a point, rendered at 72 dpi.
async function pdfGrey(pdf, pageNo, x, y) {
  const { stdout } = await run('pdftoppm', ['-f', String(pageNo), '-l', String(pageNo), '-r', '72', '-gray',
    '-x', String(Math.round(x)), '-y', String(Math.round(y)), '-W', '1', '-H', '1', pdf], { encoding: 'buffer' });
  return stdout[stdout.length - 1];
}

const words = (text) => text.normalize('NFKC').toLocaleLowerCase('fr').split(/\s+/).filter(Boolean);

module.exports = {
  exportDocx, unpack, malformedParts, packageFaults, objectsByPage, sections, writerPdfs, writerOdtContent, pdfPageSizes,
  pdfText, pdfWords, pdfGrey, words, removeSofficeProfile,
};
