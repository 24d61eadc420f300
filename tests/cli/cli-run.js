'use strict';
// Runs the real program's command-line conversion (build/ombrel, or OMBREL_TEST_HOST) in a
// temporary folder: TMPDIR points inside it, so that whatever the run's browser leaves there
// (it must leave nothing) can be looked for afterwards.
const { spawn, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const BINARY = process.env.OMBREL_TEST_HOST || path.join(ROOT, 'build', 'ombrel');
const CORPUS = path.join(ROOT, 'tests', 'fixtures', 'corpus');

function sandbox() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-cli-'));
  const tmp = path.join(root, 'tmp');
  fs.mkdirSync(tmp);
  return {
    root,
    tmp,
    // Runs `ombrel ...args`; resolves with { code, stdout, stderr, lines, errLines } (the lines
    // of stdout and of stderr).
    // The promise's `child` is the running program.
    run(args, { env = {}, cwd = root, timeoutMs = 240000 } = {}) {
      const child = spawn(BINARY, args, {
        cwd,
        env: { ...process.env, OMBREL_DATA: path.join(root, 'data'), TMPDIR: tmp, ...env },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      const done = new Promise((resolve, reject) => {
        let stdout = '';
        let stderr = '';
        child.stdout.on('data', (d) => (stdout += d));
        child.stderr.on('data', (d) => (stderr += d));
        const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
        child.on('error', reject);
        child.on('close', (code) => {
          clearTimeout(timer);
          resolve({ code, stdout, stderr, lines: stdout.split('\n').filter(Boolean), errLines: stderr.split('\n').filter(Boolean) });
        });
      });
      done.child = child;
      return done;
    },
    // What the runs left behind in TMPDIR (the browser's profile and temporary files).
    leftInTmp() {
      return fs.readdirSync(tmp);
    },
    cleanup() {
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// Every file under `dir` (relative, "/"-separated) with the SHA-256 of its bytes.
function checksums(dir) {
  const out = {};
  const walk = (d) => {
    for (const entry of fs.readdirSync(d, { withFileTypes: true })) {
      const full = path.join(d, entry.name);
      if (entry.isDirectory()) walk(full);
      else out[path.relative(dir, full).split(path.sep).join('/')] = crypto.createHash('sha256').update(fs.readFileSync(full)).digest('hex');
    }
  };
  walk(dir);
  return out;
}

function pdfPages(file) {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  return Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
}

// The run summary's words for n files: French keeps the singular below two.
const convertedFiles = (n) => (n < 2 ? `${n} fichier converti` : `${n} fichiers convertis`);

module.exports = { BINARY, CORPUS, sandbox, checksums, pdfPages, convertedFiles };
