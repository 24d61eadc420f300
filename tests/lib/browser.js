'use strict';
// Headless Debian Chromium through playwright-core, shared by every browser test.
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..');

function chromiumPath() {
  if (process.env.OMBREL_TEST_CHROMIUM) return process.env.OMBREL_TEST_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('no Chromium on PATH (apt-get install chromium)');
}

// Flags that keep Chromium from reaching for the network this machine does not have.
const QUIET_FLAGS = [
  '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

async function launch(options = {}) {
  const args = [...QUIET_FLAGS, ...(options.args || [])];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// A folder for screenshots and other things a person looks at; never inside the repository.
function artifactDir(name) {
  const dir = path.join(os.tmpdir(), 'ombrel-artifacts', name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// A fresh folder under artifactDir(name) for the files one run writes and then checks: every run
// of the suites on this machine (other checkouts, other branches) shares the artifact folder, and
// a file another run writes or removes under the same name must never be the one checked here.
function runDir(name) {
  return fs.mkdtempSync(path.join(artifactDir(name), 'run-'));
}

module.exports = { ROOT, launch, chromiumPath, artifactDir, runDir };
