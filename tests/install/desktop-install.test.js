'use strict';
// `make install` / `make uninstall` into a scratch prefix: the desktop entry validates, the MIME
// database learns .pub files, and uninstalling leaves no file of ours behind.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const SCRIPT = path.join(ROOT, 'scripts', 'desktop-install.sh');

function run(action, prefix, home) {
  return execFileSync(SCRIPT, [action], {
    env: { ...process.env, PREFIX: prefix, HOME: home, XDG_DATA_HOME: '', XDG_CONFIG_HOME: '' },
    encoding: 'utf8',
  });
}

function filesUnder(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (e.isFile()) out.push(path.relative(dir, path.join(e.parentPath ?? e.path, e.name)));
  }
  return out.sort();
}

test('install and uninstall under a prefix with awkward characters', () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-install-'));
  const prefix = path.join(tmp, 'mes $applis "test"');
  const home = path.join(tmp, 'home');
  fs.mkdirSync(home);
  run('install', prefix, home);

  const entry = path.join(prefix, 'share/applications/ombrel.desktop');
  execFileSync('desktop-file-validate', [entry]); // throws on any error
  const text = fs.readFileSync(entry, 'utf8');
  assert.match(text, /^MimeType=application\/vnd\.ms-publisher;application\/x-mspublisher;$/m);
  assert.match(text, /^Icon=ombrel$/m);
  // The Exec line must name the installed program even though its path has $ and quotes.
  const exec = text.match(/^Exec=(.*)$/m)[1];
  assert.strictEqual(exec, '"' + path.join(prefix, 'bin/ombrel').replace(/[$"]/g, (c) => '\\\\' + c) + '" %F');
  assert.ok(fs.statSync(path.join(prefix, 'bin/ombrel')).mode & 0o111);
  assert.ok(fs.existsSync(path.join(prefix, 'share/icons/hicolor/scalable/apps/ombrel.svg')));

  const globs = fs.readFileSync(path.join(prefix, 'share/mime/globs2'), 'utf8');
  assert.match(globs, /application\/vnd\.ms-publisher:\*\.pub/);
  const aliases = fs.readFileSync(path.join(prefix, 'share/mime/aliases'), 'utf8');
  assert.match(aliases, /application\/x-mspublisher application\/vnd\.ms-publisher/);

  run('uninstall', prefix, home);
  const ours = filesUnder(prefix).filter((f) => /ombrel/.test(f));
  assert.deepStrictEqual(ours, []);
  fs.rmSync(tmp, { recursive: true, force: true });
});
