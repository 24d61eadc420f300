'use strict';
// Shared by the PowerPoint browser tests: export live pages from the harness, unpack the file,
// and let the real readers (xmllint, LibreOffice Impress, poppler) look at it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const { unpack, malformedParts, packageFaults } = require('../lib/office-package');

const run = promisify(execFile);

// Builds the PPTX of the harness's live pages in the page; resolves to its bytes.
async function exportPptx(page, title) {
  const b64 = await page.evaluate(async (t) => {
    const blob = await PubPptx.build(window.harness.doc.pages, t === undefined ? {} : { title: t });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { type: blob.type, data: btoa(bin) };
  }, title);
  const buf = Buffer.from(b64.data, 'base64');
  buf.mimeType = b64.type;
  return buf;
}

// A LibreOffice profile of this test process only, so that parallel runs do not collide.
const SOFFICE_DIR = path.join(os.tmpdir(), `ombrel-soffice-${process.pid}`);
const SOFFICE_PROFILE = `file://${SOFFICE_DIR}`;
const removeSofficeProfile = () => fs.rmSync(SOFFICE_DIR, { recursive: true, force: true });

// LibreOffice Impress converts the file to PDF; resolves to the PDF's path.
// env: the environment LibreOffice runs in (stand-in-fonts.js), by default the tests' own.
async function sofficePdf(pptxFile, outDir, env = process.env) {
  const pdf = path.join(outDir, path.basename(pptxFile).replace(/\.pptx$/, '.pdf'));
  fs.rmSync(pdf, { force: true }); // a PDF left from an earlier run is not this file's
  await run('soffice', [`-env:UserInstallation=${SOFFICE_PROFILE}`, '--headless', '--norestore',
    '--convert-to', 'pdf', '--outdir', outDir, pptxFile], { timeout: 240000, env });
  if (!fs.existsSync(pdf)) throw new Error(`LibreOffice wrote no PDF for ${pptxFile}`);
  return pdf;
}

async function pdfPages(pdf) {
  const { stdout } = await run('pdfinfo', [pdf]);
  return Number(/Pages:\s+(\d+)/.exec(stdout)[1]);
}

async function pdfText(pdf) {
  return (await run('pdftotext', ['-layout', pdf, '-'], { maxBuffer: 1 << 26 })).stdout;
}

// The text of a slide or shape: its a:t in order, a space for every paragraph end and break.
const slideText = (xml) => [...xml.matchAll(/<a:t>([^<]*)<\/a:t>|<a:br>|<\/a:p>/g)]
  .map((m) => (m[1] === undefined ? ' ' : m[1])).join('')
  .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');

module.exports = {
  exportPptx, unpack, malformedParts, packageFaults, sofficePdf, pdfPages, pdfText,
  slideText, removeSofficeProfile,
};
