'use strict';
// The system's errors in French, with what to do, from the real program converting the sample
// for real: a forbidden folder (run as another user), a full disk and a read-only one (small
// tmpfs mounts in a mount namespace of the run's own), a path too long.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile, spawnSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const BINARY = process.env.OMBREL_TEST_HOST || path.join(ROOT, 'build', 'ombrel');
const SAMPLE = path.join(ROOT, 'samples', 'SampleNewsletter.pub');

// Mounts and a change of user need root and mount namespaces.
const canMount = process.getuid?.() === 0 &&
  spawnSync('unshare', ['-m', '--propagation', 'private', 'true']).status === 0;

function run(argv, env) {
  return new Promise((resolve) => {
    execFile(argv[0], argv.slice(1), { env: { ...process.env, ...env }, timeout: 240000 }, (err, stdout, stderr) => {
      resolve({ code: err ? err.code : 0, stdout, stderr });
    });
  });
}

// The run inside a mount namespace where `dir` is a fresh tmpfs with these options.
const onTmpfs = (dir, options, args) =>
  ['unshare', '-m', '--propagation', 'private', 'sh', '-c', 'mount -t tmpfs -o "$1" tmpfs "$2" && shift 2 && exec "$@"',
    'sh', options, dir, BINARY, ...args];

test('system errors are told in French with what to do', { skip: !canMount && 'needs root and mount namespaces' }, async (t) => {
  const box = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-errors-'));
  t.after(() => fs.rmSync(box, { recursive: true, force: true }));
  fs.chmodSync(box, 0o755);
  const mnt = path.join(box, 'disque');
  fs.mkdirSync(mnt);
  // Another user's temporary folder, and a folder of root's that user may not write in.
  const tmp = path.join(box, 'tmp');
  fs.mkdirSync(tmp);
  fs.chownSync(tmp, 65534, 65534);
  const forbidden = path.join(box, 'interdit');
  fs.mkdirSync(forbidden, { mode: 0o755 });
  const long = path.join(box, 'x'.repeat(300));

  const cases = [
    ['EACCES', ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', BINARY,
      '--convert=pdf', `--out=${forbidden}/sortie`, SAMPLE],
    `impossible de créer le dossier ${forbidden}/sortie : accès refusé ; choisissez un autre dossier`],
    ['ENOSPC', onTmpfs(mnt, 'size=16k', ['--convert=pdf', `--out=${mnt}/sortie`, SAMPLE]),
      'écriture interrompue : le disque est plein ; libérez de la place ou choisissez un autre disque'],
    ['EROFS', onTmpfs(mnt, 'ro', ['--convert=pdf', `--out=${mnt}/sortie`, SAMPLE]),
      `impossible de créer le dossier ${mnt}/sortie : le disque est en lecture seule ; choisissez un autre dossier`],
    ['ENAMETOOLONG', [BINARY, '--convert=txt', `--out=${long}`, SAMPLE],
      'le nom ou le chemin est trop long ; choisissez un nom plus court ou un dossier moins profond'],
  ];
  for (const [name, argv, message] of cases) {
    const result = await run(argv, { TMPDIR: tmp, HOME: tmp, OMBREL_DATA: path.join(tmp, name) });
    assert.equal(result.code, 1, `${name}: ${result.stdout}${result.stderr}`);
    assert.ok(result.stderr.includes(`SampleNewsletter.pub : `) && result.stderr.includes(message),
      `${name}: ${result.stderr}`);
    // The system's own words never reach the user.
    assert.doesNotMatch(result.stderr, /denied|No space|Read-only|too long/i, name);
  }
});

test('an output that takes nothing more stops the run at the first failure, with one message', { skip: !canMount && 'needs root and mount namespaces' }, async (t) => {
  const box = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-blocked-'));
  t.after(() => fs.rmSync(box, { recursive: true, force: true }));
  const lot = path.join(box, 'lot');
  fs.mkdirSync(lot);
  for (let i = 1; i <= 6; i++) fs.copyFileSync(SAMPLE, path.join(lot, `doc${i}.pub`));
  const mnt = path.join(box, 'disque');
  fs.mkdirSync(mnt);
  const out = `${mnt}/sortie`;
  for (const [options, reason] of [
    ['ro', 'le disque est en lecture seule ; choisissez un autre dossier'],
    ['size=16k', 'le disque est plein ; libérez de la place ou choisissez un autre disque'],
  ]) {
    const result = await run(onTmpfs(mnt, options, ['--convert=pdf', '--jobs=2', `--out=${out}`, lot]),
      { OMBREL_DATA: path.join(box, 'data') });
    assert.equal(result.code, 1, `${options}: ${result.stdout}${result.stderr}`);
    const lines = result.stderr.split('\n').filter(Boolean);
    // The files the two pages had in hand at most, then the run's end, said once.
    const failed = lines.filter((l) => /^doc\d\.pub : /.test(l));
    assert.ok(failed.length >= 1 && failed.length <= 2, `${options}: ${result.stderr}`);
    assert.equal(lines.at(-1), `Conversion arrêtée : les fichiers convertis ne peuvent pas être écrits dans « ${out}/lot » : ${reason}.`);
    assert.doesNotMatch(result.stdout, /Terminé/);
  }
});

