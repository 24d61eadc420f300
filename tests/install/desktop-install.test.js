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
const { createHostEnv } = require('../lib/host');

const SCRIPT = path.join(ROOT, 'scripts', 'desktop-install.sh');

function run(action, prefix, home) {
  return execFileSync(SCRIPT, [action], {
    env: { ...process.env, PREFIX: prefix, HOME: home, XDG_DATA_HOME: '', XDG_CONFIG_HOME: '' },
    encoding: 'utf8',
  });
}

// An Exec value split into arguments as the desktop entry format says: the file's escapes
// (\\ for \) first, then double-quoted arguments with \" \` \$ \\ inside.
function execArgs(value) {
  const text = value.replace(/\\(.)/g, (m, c) => (c === '\\' ? '\\' : m));
  const args = [];
  for (const m of text.matchAll(/"((?:[^"\\]|\\.)*)"|(\S+)/g)) {
    args.push(m[1] !== undefined ? m[1].replace(/\\(.)/g, '$1') : m[2]);
  }
  return args;
}

function filesUnder(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (e.isFile()) out.push(path.relative(dir, path.join(e.parentPath ?? e.path, e.name)));
  }
  return out.sort();
}

test('install and uninstall under a prefix with awkward characters', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-install-'));
  const prefix = path.join(tmp, 'mes $applis "test"');
  const home = path.join(tmp, 'home');
  fs.mkdirSync(home);
  run('install', prefix, home);

  const entry = path.join(prefix, 'share/applications/ombrel.desktop');
  // Throws on any error; warnings and hints are printed, and there must be none.
  assert.equal(execFileSync('desktop-file-validate', [entry], { encoding: 'utf8', stdio: 'pipe' }), '');
  const text = fs.readFileSync(entry, 'utf8');
  assert.match(text, /^MimeType=application\/vnd\.ms-publisher;application\/x-mspublisher;$/m);
  assert.match(text, /^Icon=ombrel$/m);
  // The Exec line must name the installed program even though its path has $ and quotes.
  const exec = text.match(/^Exec=(.*)$/m)[1];
  assert.strictEqual(exec, '"' + path.join(prefix, 'bin/ombrel').replace(/[$"]/g, (c) => '\\\\' + c) + '" %F');
  assert.ok(fs.statSync(path.join(prefix, 'bin/ombrel')).mode & 0o111);
  // The action « Convertir un dossier » starts the same program on the folder panel.
  assert.match(text, /^Actions=convertir-dossier;$/m);
  const action = text.slice(text.indexOf('[Desktop Action convertir-dossier]'));
  assert.match(action, /^Name=Convertir un dossier$/m);
  const actionArgs = execArgs(action.match(/^Exec=(.*)$/m)[1]);
  assert.deepStrictEqual(actionArgs, [path.join(prefix, 'bin/ombrel'), '--dossier']);
  assert.deepStrictEqual(execArgs(exec), [path.join(prefix, 'bin/ombrel'), '%F']);
  // Run as the menu would: the installed program opens a window on the folder panel.
  const env = createHostEnv();
  try {
    const host = await env.start(actionArgs.slice(1), { binary: actionArgs[0] });
    assert.equal(new URL(host.url).searchParams.get('dossier'), 'choisir');
  } finally {
    env.cleanup();
  }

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
