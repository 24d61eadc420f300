'use strict';
// The thumbnailer entry `make install` puts in share/thumbnailers, run as a thumbnail factory
// runs it (GNOME's and Xfce's: %i, %o and %s replaced, each path shell-quoted, the line split as a
// shell would): a PNG of the requested size, from the file's own preview or drawn.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const ROOT = path.resolve(__dirname, '..', '..');
const CORPUS = path.join(ROOT, 'tests', 'fixtures', 'corpus');
const quote = (s) => "'" + s.replace(/'/g, "'\\''") + "'";

// Width and height of a PNG, after checking that its pixels inflate to the size they must have.
function pngSize(file) {
  const png = fs.readFileSync(file);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const idat = [];
  for (let at = 8; at < png.length;) {
    const len = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  assert.equal(zlib.inflateSync(Buffer.concat(idat)).length, height * (1 + 4 * width));
  return [width, height];
}

test('the installed thumbnailer entry makes PNG thumbnails of the size asked for', { timeout: 120000 }, (t) => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-thumb-'));
  t.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
  const prefix = path.join(tmp, "l'appli $x");
  const home = path.join(tmp, 'home');
  fs.mkdirSync(home);
  execFileSync(path.join(ROOT, 'scripts', 'desktop-install.sh'), ['install'], {
    env: { ...process.env, PREFIX: prefix, HOME: home, XDG_DATA_HOME: '', XDG_CONFIG_HOME: '' },
  });
  const entry = fs.readFileSync(path.join(prefix, 'share', 'thumbnailers', 'ombrel.thumbnailer'), 'utf8');
  assert.match(entry, /^\[Thumbnailer Entry\]$/m);
  assert.match(entry, /^MimeType=application\/vnd\.ms-publisher;application\/x-mspublisher;$/m);
  assert.equal(/^TryExec=(.*)$/m.exec(entry)[1], path.join(prefix, 'bin', 'ombrel'));
  const exec = /^Exec=(.*)$/m.exec(entry)[1];

  const docs = path.join(tmp, "Documents d'été");
  fs.mkdirSync(docs);
  const cases = [
    // the newsletter carries a preview large enough for 128 pixels; not for 256
    ['poi/SampleNewsletter.pub', 128, [91, 128]],
    ['poi/SampleNewsletter.pub', 256, [180, 256]],
    // Publisher 98 writes no preview: the page is drawn
    ['libmspub-test/8.5/wizard98.pub', 128, [98, 128]],
    ['libmspub-test/14.0/REG-TST2-pub2010.pub', 512, [395, 512]],
  ];
  for (const [rel, size, dims] of cases) {
    const input = path.join(docs, 'copie de ' + path.basename(rel));
    fs.copyFileSync(path.join(CORPUS, rel), input);
    const output = path.join(tmp, `vignette ${size}.png`);
    const line = exec.replace('%i', quote(input)).replace('%o', quote(output)).replace('%s', String(size));
    const run = spawnSync('/bin/sh', ['-c', 'exec ' + line], { env: { ...process.env, HOME: home, TMPDIR: tmp }, encoding: 'utf8' });
    assert.equal(run.status, 0, `${rel} ${size}: ${run.stderr}`);
    assert.deepEqual(pngSize(output), dims, `${rel} ${size}`);
    fs.rmSync(output);
  }

  // In a sandbox like GNOME's thumbnail factory's (bubblewrap: /usr and a few /etc files, no
  // network, no home, the file bound read-only, a private /tmp); the program's folder is bound
  // too, as /usr/local would be.
  const bin = path.join(prefix, 'bin');
  const outDir = path.join(tmp, 'sortie');
  fs.mkdirSync(outDir);
  const sandboxed = exec.replace('%i', quote('/tmp/gnome-desktop-file-to-thumbnail.pub')).replace('%o', quote('/tmp/out/vignette.png'))
    .replace('%s', '256');
  const bwrap = ['--ro-bind', '/usr', '/usr', '--symlink', 'usr/lib', '/lib', '--symlink', 'usr/lib64', '/lib64',
    '--symlink', 'usr/bin', '/bin', '--symlink', 'usr/sbin', '/sbin', '--ro-bind-try', '/etc/ld.so.cache', '/etc/ld.so.cache',
    '--ro-bind-try', '/etc/fonts', '/etc/fonts', '--ro-bind-try', '/etc/alternatives', '/etc/alternatives',
    '--proc', '/proc', '--dev', '/dev', '--chdir', '/', '--setenv', 'GIO_USE_VFS', 'local', '--unshare-all', '--die-with-parent',
    '--tmpfs', '/tmp', '--ro-bind', bin, bin,
    '--ro-bind', path.join(CORPUS, 'libmspub-test', '8.5', 'wizard98.pub'), '/tmp/gnome-desktop-file-to-thumbnail.pub',
    '--bind', outDir, '/tmp/out', '/bin/sh', '-c', 'exec ' + sandboxed];
  const boxed = spawnSync('bwrap', bwrap, { env: { PATH: '/usr/bin:/bin' }, encoding: 'utf8' });
  assert.equal(boxed.status, 0, boxed.stderr);
  assert.deepEqual(pngSize(path.join(outDir, 'vignette.png')), [197, 256]);

  // A file that is not a document: no thumbnail, a failure the factory remembers.
  const broken = path.join(docs, 'cassé.pub');
  fs.writeFileSync(broken, 'pas un document');
  const output = path.join(tmp, 'rien.png');
  const run = spawnSync('/bin/sh', ['-c', 'exec ' + exec.replace('%i', quote(broken)).replace('%o', quote(output)).replace('%s', '128')],
    { env: { ...process.env, HOME: home, TMPDIR: tmp }, encoding: 'utf8' });
  assert.equal(run.status, 1);
  assert.equal(run.stdout, '');
  assert.equal(run.stderr, 'cassé.pub : Ce fichier n’est pas un document Publisher (.pub).\n');
  assert.ok(!fs.existsSync(output));
  const left = fs.readdirSync(tmp).filter((f) => !["l'appli $x", 'home', "Documents d'été", 'sortie'].includes(f));
  assert.deepEqual(left, [], 'nothing left in the temporary folder');
});
