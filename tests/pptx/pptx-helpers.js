'use strict';
// Shared by the PowerPoint browser tests: export live pages from the harness, unpack the file,
// and let the real readers (xmllint, LibreOffice Impress, poppler) look at it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const JSZip = require('jszip');

const run = promisify(execFile);
const SCRIPTS = ['/document/vendor/jszip.min.js', '/document/drawingml.js', '/document/pptx.js'];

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

// { names: [...] in archive order, text(name), bytes(name) }
async function unpack(buf) {
  const zip = await JSZip.loadAsync(buf);
  const names = Object.keys(zip.files).filter((n) => !zip.files[n].dir);
  const texts = {};
  for (const n of names) if (/\.(xml|rels)$/.test(n)) texts[n] = await zip.file(n).async('string');
  return {
    zip, names, texts,
    text: (n) => texts[n],
    bytes: (n) => zip.file(n).async('nodebuffer'),
  };
}

function tmpDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `ombrel-pptx-${name}-`));
}

// Every XML part through xmllint; resolves to the list of parts it refused.
async function malformedParts(pkg) {
  const dir = tmpDir('xml');
  const bad = [];
  try {
    for (const [name, text] of Object.entries(pkg.texts)) {
      const file = path.join(dir, name.replace(/[/[\]]/g, '_'));
      fs.writeFileSync(file, text);
      try { await run('xmllint', ['--noout', file]); } catch (e) { bad.push(`${name}: ${e.stderr}`); }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return bad;
}

// Checks that hold for any exported package; returns a list of faults.
function packageFaults(pkg) {
  const faults = [];
  for (const [n, f] of Object.entries(pkg.zip.files)) if (f.dir) faults.push(`folder entry ${n}`);
  const ct = pkg.text('[Content_Types].xml') || '';
  const overrides = [...ct.matchAll(/<Override PartName="([^"]+)"/g)].map((m) => m[1]);
  const defaults = [...ct.matchAll(/<Default Extension="([^"]+)"/g)].map((m) => m[1]);
  if (new Set(overrides).size !== overrides.length) faults.push('duplicate Override');
  if (new Set(defaults).size !== defaults.length) faults.push('duplicate Default');
  for (const n of pkg.names) {
    if (n === '[Content_Types].xml') continue;
    const ext = n.split('.').pop();
    if (!overrides.includes(`/${n}`) && !defaults.includes(ext)) faults.push(`no content type for ${n}`);
  }
  for (const o of overrides) if (!pkg.names.includes(o.slice(1))) faults.push(`override of missing ${o}`);
  // Every relationship target exists and every r:id / r:embed of a part is declared.
  for (const [name, text] of Object.entries(pkg.texts)) {
    if (!name.endsWith('.rels')) continue;
    const dir = path.posix.dirname(path.posix.dirname(name));
    const owner = path.posix.join(dir, path.posix.basename(name, '.rels'));
    const ids = new Set();
    for (const m of text.matchAll(/<Relationship Id="([^"]+)" Type="[^"]+" Target="([^"]+)"/g)) {
      if (ids.has(m[1])) faults.push(`${name}: ${m[1]} twice`);
      ids.add(m[1]);
      const target = path.posix.normalize(path.posix.join(dir === '.' ? '' : dir, m[2]));
      if (!pkg.names.includes(target)) faults.push(`${name}: ${m[1]} -> missing ${target}`);
    }
    const ownerText = pkg.text(owner === '.' ? '' : owner) || '';
    for (const m of ownerText.matchAll(/r:(?:id|embed)="([^"]+)"/g)) {
      if (!ids.has(m[1])) faults.push(`${owner}: ${m[1]} unresolved`);
    }
  }
  return faults;
}

// A LibreOffice profile of this test process only, so that parallel runs do not collide.
const SOFFICE_DIR = path.join(os.tmpdir(), `ombrel-soffice-${process.pid}`);
const SOFFICE_PROFILE = `file://${SOFFICE_DIR}`;
const removeSofficeProfile = () => fs.rmSync(SOFFICE_DIR, { recursive: true, force: true });

// LibreOffice Impress converts the file to PDF; resolves to the PDF's path.
async function sofficePdf(pptxFile, outDir) {
  await run('soffice', [`-env:UserInstallation=${SOFFICE_PROFILE}`, '--headless', '--norestore',
    '--convert-to', 'pdf', '--outdir', outDir, pptxFile], { timeout: 240000 });
  const pdf = path.join(outDir, path.basename(pptxFile).replace(/\.pptx$/, '.pdf'));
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
  SCRIPTS, exportPptx, unpack, malformedParts, packageFaults, sofficePdf, pdfPages, pdfText,
  slideText, removeSofficeProfile,
};
