'use strict';
// The corpus documents and their streams from the native tool build/pub2json.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const CORPUS = path.join(ROOT, 'tests', 'fixtures', 'corpus');
const PUB2JSON = path.join(ROOT, 'build', 'pub2json');

function corpusFiles() {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.pub$/i.test(entry.name)) found.push(full);
    }
  };
  walk(CORPUS);
  return found;
}

// { status, stdout: Buffer, stderr: string }
function nativeStream(file) {
  const run = spawnSync(PUB2JSON, [file], { maxBuffer: 1 << 30 });
  if (run.error) throw run.error;
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString().trim() };
}

module.exports = { ROOT, CORPUS, PUB2JSON, corpusFiles, nativeStream };
