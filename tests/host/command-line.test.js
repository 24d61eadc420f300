'use strict';
// The program's command line against the real binary: help, version, usage errors, paths it
// cannot open, no screen. None of these cases may start a browser or leave a host behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createHostEnv } = require('../lib/host');

const USAGE = /^Usage : ombrel \[FICHIER\.pub…\]\n/;
const NO_SCREEN = { WAYLAND_DISPLAY: undefined, DISPLAY: undefined };

test('the command line answers and never opens a window it was not asked for', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  fs.mkdirSync(path.join(env.work, 'Dossier'));
  fs.writeFileSync(path.join(env.work, 'doc.pub'), 'pub');
  const uninstallHint = 'Pour désinstaller sans question : ombrel --uninstall --quiet';

  // args, environment, exit status, standard output, standard error (text or pattern)
  const cases = [
    [['--help'], {}, 0, USAGE, ''],
    [['-h', 'doc.pub'], {}, 0, USAGE, ''],
    [['--convert=pdf', '--HELP'], {}, 0, USAGE, ''],
    [['--version'], {}, 0, 'Ombrel 1.0.0\n', ''],
    [['--unistall'], {}, 2, '', 'ombrel : option inconnue : « --unistall » ; vouliez-vous dire --uninstall ?\nPour la liste des options : ombrel --help\n'],
    [['--convrt=pdf', 'doc.pub'], {}, 2, '', /^ombrel : option inconnue : « --convrt=pdf » ; vouliez-vous dire --convert \?\n/],
    [['--out', 'Sortie', 'Dossier'], {}, 2, '', /^ombrel : --out ne sert qu’avec --convert/],
    [['-x', 'doc.pub'], {}, 2, '', /^ombrel : option inconnue : « -x » \(un fichier dont le nom commence par « - » s’écrit \.\/-x\)\./],
    [['--out=Sortie', 'Dossier'], {}, 2, '', /^ombrel : --out ne sert qu’avec --convert/],
    [['--jobs=4', 'Dossier'], {}, 2, '', /^ombrel : --jobs ne sert qu’avec --convert, par exemple : ombrel --convert=pdf --jobs=4 Dossier\n/],
    [['--skip-existing', 'Dossier'], {}, 2, '', /^ombrel : --skip-existing ne sert qu’avec --convert/],
    [['--pdfa', 'Dossier'], {}, 2, '', /^ombrel : --pdfa ne sert qu’avec --convert, par exemple : ombrel --convert=pdf --pdfa Dossier\n/],
    [['absent.pub'], {}, 1, '', 'ombrel : absent.pub : fichier introuvable.\n'],
    [['Dossier'], NO_SCREEN, 1, '', /^ombrel : aucun écran/],
    [['--dossier'], NO_SCREEN, 1, '', /^ombrel : aucun écran/],
    [['Dossier', 'absent.pub'], {}, 1, '', 'ombrel : absent.pub : fichier introuvable.\n'],
    [['doc.pub', 'absent.pub'], {}, 1, '', 'ombrel : absent.pub : fichier introuvable.\n'],
    [[], NO_SCREEN, 1, '', /^ombrel : aucun écran n’est disponible pour ouvrir une fenêtre\.\nPour convertir sans écran : ombrel --convert=pdf/],
    [['doc.pub'], NO_SCREEN, 1, '', /^ombrel : aucun écran/],
    [['--uninstall'], NO_SCREEN, 1, '', new RegExp(`rien n’a été désinstallé\\.\\n${uninstallHint}\\n$`)],
  ];
  for (const [args, extra, code, stdout, stderr] of cases) {
    const what = args.join(' ') || '(none)';
    const run = await env.launch(args, { env: extra });
    assert.equal(run.code, code, `${what}: ${run.stderr}`);
    for (const [got, want, name] of [[run.stdout, stdout, 'stdout'], [run.stderr, stderr, 'stderr']]) {
      if (want instanceof RegExp) assert.match(got, want, `${what} ${name}`);
      else assert.equal(got, want, `${what} ${name}`);
    }
    assert.deepEqual(env.standIn('browser').calls(), [], `${what}: no browser`);
    assert.equal(env.instanceRecord(), null, `${what}: no host`);
  }
  // Paths refused with a screen but no terminal (a start from the desktop) are told in a box too.
  const boxes = env.standIn('zenity').calls().map((c) => c.argv.join(' '));
  assert.equal(boxes.length, 3);
  assert.match(boxes[0], /--error .*absent\.pub : fichier introuvable/s);
  for (const box of boxes) assert.ok(!box.includes('ombrel :'), `a box without the command's prefix: ${box}`);
  assert.ok(fs.existsSync(path.join(env.work, 'doc.pub')));
});

test('--uninstall without a screen does it when told to, and says what it did', async (t) => {
  const env = createHostEnv();
  t.after(() => env.cleanup());
  const host = await env.start();
  const run = await env.launch(['--uninstall', '--quiet'], { env: NO_SCREEN });
  assert.equal(run.code, 0, run.stderr);
  assert.equal(run.stdout, `Les données d’Ombrel ont été supprimées : Ombrel, qui était ouvert, a été fermé ; le dossier ${env.dataDir} a été supprimé.\n`);
  assert.equal(await host.waitForExit(3000), 0);
  assert.equal(fs.existsSync(env.dataDir), false);

  const again = await env.launch(['--uninstall', '--quiet'], { env: NO_SCREEN });
  assert.equal(again.stdout, 'Les données d’Ombrel ont été supprimées : il n’avait aucune donnée à supprimer.\n');
  assert.equal(env.standIn('zenity').calls().length, 0);
});
