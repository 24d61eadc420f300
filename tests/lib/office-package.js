'use strict';
// Checks of an Office Open XML package (PowerPoint or Word) as exported: unpacking, every XML
// part through xmllint, the package rules every reader relies on, and the schema and Office
// checks of office_check.py.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const JSZip = require('jszip');

const run = promisify(execFile);

// { zip, names (parts, in archive order), text(name), bytes(name) }
async function unpack(buf) {
  const zip = await JSZip.loadAsync(buf);
  const names = Object.keys(zip.files).filter((n) => !zip.files[n].dir);
  const texts = {};
  for (const n of names) if (/\.(xml|rels)$/.test(n)) texts[n] = await zip.file(n).async('string');
  return { zip, names, texts, text: (n) => texts[n], bytes: (n) => zip.file(n).async('nodebuffer') };
}

// Every XML part through xmllint; resolves to the parts it refused, with its message.
async function malformedParts(pkg) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-office-xml-'));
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

// Checks that hold for any exported package: every part has a content type, every override a
// part, every internal relationship target exists, every r:id or r:embed is declared.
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
    if (!overrides.includes(`/${n}`) && !defaults.includes(n.split('.').pop())) faults.push(`no content type for ${n}`);
  }
  for (const o of overrides) if (!pkg.names.includes(o.slice(1))) faults.push(`override of missing ${o}`);
  for (const [name, text] of Object.entries(pkg.texts)) {
    if (!name.endsWith('.rels')) continue;
    const dir = path.posix.dirname(path.posix.dirname(name));
    const owner = path.posix.join(dir, path.posix.basename(name, '.rels'));
    const ids = new Set();
    for (const m of text.matchAll(/<Relationship ([^>]*)\/>/g)) {
      const id = /Id="([^"]+)"/.exec(m[1])[1];
      const target = /Target="([^"]+)"/.exec(m[1])[1];
      if (ids.has(id)) faults.push(`${name}: ${id} twice`);
      ids.add(id);
      if (/TargetMode="External"/.test(m[1])) continue;
      const full = path.posix.normalize(path.posix.join(dir === '.' ? '' : dir, target));
      if (!pkg.names.includes(full)) faults.push(`${name}: ${id} -> missing ${full}`);
    }
    const ownerText = pkg.text(owner) || '';
    for (const m of ownerText.matchAll(/r:(?:id|embed)="([^"]+)"/g)) {
      if (!ids.has(m[1])) faults.push(`${owner}: ${m[1]} unresolved`);
    }
  }
  return faults;
}

// The text a current reader shows of a package's body: Word's document (fallbacks for older
// readers left out) or the slides, a blank for every paragraph end, break and tab.
function packageText(pkg) {
  const unescape = (t) => t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');
  const parts = pkg.names.filter((n) => n === 'word/document.xml' || /^ppt\/slides\/slide\d+\.xml$/.test(n));
  return parts.map((n) => unescape(pkg.text(n).replace(/<mc:Fallback>[\s\S]*?<\/mc:Fallback>/g, '')
    .replace(/<\/w:p>|<w:br\/>|<w:tab\/>|<\/a:p>|<a:br>/g, ' ')
    .replace(/<(w|a):t(?: [^>]*)?>([^<]*)<\/\1:t>|<[^>]+>/g, (m, p, t) => (t === undefined ? '' : t)))).join(' ');
}

const words = (text) => String(text).normalize('NFKC').toLocaleLowerCase('fr').split(/\s+/).filter(Boolean);

// The words of `text` (Ombrel's text export) that `shown` lacks, as often as they are missing;
// blanks aside, since a reader may break a word across runs or lines.
function missingWords(text, shown) {
  const joined = words(shown).join('');
  const need = new Map();
  for (const w of words(text)) need.set(w, (need.get(w) || 0) + 1);
  const missing = [];
  for (const [w, n] of need) {
    const have = joined.split(w).length - 1;
    for (let i = have; i < n; i++) missing.push(w);
  }
  return missing;
}

// Debian's Python, which has python3-lxml (another python3 first on PATH may not).
const PYTHON = '/usr/bin/python3';
const CHECKER = path.join(__dirname, 'office_check.py');

// Every XML part of each package file against the transitional and packaging schemas, after
// markup-compatibility processing, and the rules Word and PowerPoint add (office_check.py).
// Resolves to [{ file, parts, valid, faults }], one per file, in order.
async function officeChecks(files) {
  if (!files.length) return [];
  const { stdout } = await run(PYTHON, [CHECKER, ...files], { maxBuffer: 1 << 28 });
  return stdout.trim().split('\n').map((line) => JSON.parse(line));
}

// The same checks of one package's bytes: resolves to its faults.
async function schemaFaults(buf) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-office-check-'));
  try {
    const file = path.join(dir, 'package.zip');
    fs.writeFileSync(file, buf);
    return (await officeChecks([file]))[0].faults;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { unpack, malformedParts, packageFaults, officeChecks, schemaFaults, packageText, missingWords };
