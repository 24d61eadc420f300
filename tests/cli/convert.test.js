'use strict';
// `ombrel --convert=...` end to end: the real program, headless Debian Chromium running the
// window's page code, outputs checked with poppler; sources compared byte for byte afterwards.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { CORPUS, sandbox, checksums, pdfPages, convertedFiles } = require('./cli-run');
const { bombDocument } = require('../converter/bomb-document.js');
const { startHost } = require('../lib/host');

const NOT_PUB_TEXT = 'Ce fichier n’est pas un document Publisher (.pub).';
const EMPTY_TEXT = 'Le fichier a été lu, mais aucune page n’a pu en être extraite.';
const UNCONVERTIBLE = ['EMPTY1.PUB'];
const NO_BROWSER = 'Ombrel a besoin de Chromium pour convertir. Installez-le, par exemple : sudo apt install chromium';

// A run's lines but the summary, failures (stderr) first: "rel : 3 pages -> a, b" ->
// { rel, pages, outputs } ; "rel : message" -> { rel, error }
function parseLines(run) {
  const files = {};
  for (const line of [...run.errLines, ...run.lines.slice(0, -1)]) {
    const m = /^(.*?) : (?:(\d+) pages? -> (.*?)( \(nommé « .* », « .* » étant déjà pris par un autre fichier\))?|(.*))$/.exec(line);
    assert.ok(m, 'unexpected line: ' + line);
    files[m[1]] = m[2] ? { pages: Number(m[2]), outputs: m[3].split(', '), ...(m[4] ? { renamed: true } : {}) } : { error: m[5] };
  }
  return files;
}

test('a folder of corpus documents converts to PDF next to it, sources untouched', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = path.join(box.root, 'Archives');
  // Every document of the corpus that has pages (EMPTY1.PUB is the next test's business).
  fs.cpSync(CORPUS, src, { recursive: true, filter: (f) => !UNCONVERTIBLE.includes(path.basename(f)) });
  const before = checksums(src);
  const pubs = Object.keys(before).filter((rel) => rel.toLowerCase().endsWith('.pub'));

  const run = await box.run(['--convert=pdf', 'Archives']);
  assert.equal(run.code, 0, run.stdout + run.stderr);
  assert.equal(run.lines.at(-1), `Terminé : ${convertedFiles(pubs.length)} sur ${pubs.length}.`);
  const files = parseLines(run);
  const out = path.join(box.root, 'Archives - PDF');
  for (const rel of pubs) {
    const pdf = path.join(out, rel.replace(/\.pub$/i, '.pdf'));
    assert.deepEqual(files[rel].outputs, [pdf], rel);
    assert.equal(pdfPages(pdf), files[rel].pages, rel);
  }
  // The vector clip art, which the conversion page does not load for itself, is written out:
  // the newsletter's notepad on its last page, at 36 dpi.
  const crop = execFileSync('pdftoppm', ['-r', '36', '-gray', '-f', '4', '-l', '4', '-x', '147', '-y', '279', '-W', '63', '-H', '105',
    path.join(out, 'poi', 'SampleNewsletter.pdf')]);
  const dark = crop.subarray(crop.length - 63 * 105).filter((v) => v < 100).length;
  assert.ok(dark > 500, `the notepad picture is drawn: ${dark} dark pixels`);
  assert.deepEqual(checksums(src), before);
  assert.deepEqual(fs.readdirSync(box.root).sort(), ['Archives', 'Archives - PDF', 'tmp']);
  assert.deepEqual(box.leftInTmp(), []);
});

test('one bad file among good ones: its message, the others converted to both kinds, exit 1', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const src = path.join(box.root, 'Lot');
  fs.mkdirSync(path.join(src, 'Affiches'), { recursive: true });
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Sample.pub'), path.join(src, 'Affiches', 'Mai.PUB'));
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(src, 'Simple.pub'));
  fs.writeFileSync(path.join(src, 'Cassé.pub'), 'ceci n’est pas un document Publisher');
  fs.copyFileSync(path.join(CORPUS, '..', 'damaged', 'no-own-page.pub'), path.join(src, 'Vide.pub'));
  const before = checksums(src);

  const run = await box.run(['--convert=both', '--out=Sortie', 'Lot', 'absent.pub']);
  assert.equal(run.code, 1, run.stdout + run.stderr);
  const files = parseLines(run);
  const out = path.join(box.root, 'Sortie', 'Lot');
  assert.deepEqual(files, {
    'absent.pub': { error: 'le fichier ne peut pas être lu : introuvable' },
    'Affiches/Mai.PUB': { pages: 2, outputs: [path.join(out, 'Affiches', 'Mai.pdf'), path.join(out, 'Affiches', 'Mai.pptx')] },
    'Cassé.pub': { error: NOT_PUB_TEXT },
    'Simple.pub': { pages: 1, outputs: [path.join(out, 'Simple.pdf'), path.join(out, 'Simple.pptx')] },
    'Vide.pub': { error: EMPTY_TEXT },
  });
  assert.equal(run.lines.at(-1), 'Terminé : 2 fichiers convertis sur 5.');
  assert.equal(pdfPages(path.join(out, 'Affiches', 'Mai.pdf')), 2);
  assert.equal(fs.readFileSync(path.join(out, 'Simple.pptx')).subarray(0, 2).toString(), 'PK');
  assert.deepEqual(fs.readdirSync(out).sort(), ['Affiches', 'Simple.pdf', 'Simple.pptx', 'rapport.csv']);
  assert.deepEqual(checksums(src), before);
});

test('single files: images page by page and text, written next to each file', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Sample.pub'), path.join(box.root, 'Programme.pub'));
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(box.root, 'Menu.pub'));
  fs.copyFileSync(path.join(CORPUS, 'libmspub-test', '14.0', 'REG-TST2-pub2010.pub'), path.join(box.root, 'Quatre.pub'));

  // Given with a space after --convert; past two images a line names the first and the last.
  const png = await box.run(['--convert', 'png', 'Programme.pub', path.join(box.root, 'Menu.pub'), 'Quatre.pub']);
  assert.equal(png.code, 0, png.stdout + png.stderr);
  const at = (name) => path.join(box.root, name);
  assert.ok(png.lines.includes(`Quatre.pub : 4 pages -> ${at('Quatre-01.png')} … ${at('Quatre-04.png')} (4 images)`), png.stdout);
  assert.deepEqual(parseLines({ ...png, lines: png.lines.filter((l) => !l.startsWith('Quatre.pub')) }), {
    'Programme.pub': { pages: 2, outputs: [at('Programme-01.png'), at('Programme-02.png')] },
    'Menu.pub': { pages: 1, outputs: [at('Menu.png')] },
  });
  for (const name of ['Programme-01.png', 'Programme-02.png', 'Menu.png', 'Quatre-02.png', 'Quatre-04.png'])
    assert.equal(fs.readFileSync(at(name)).subarray(1, 4).toString(), 'PNG', name);

  const docx = await box.run(['--convert=docx', 'Menu.pub']);
  assert.equal(docx.code, 0, docx.stdout + docx.stderr);
  assert.deepEqual(parseLines(docx), { 'Menu.pub': { pages: 1, outputs: [at('Menu.docx')] } });
  assert.equal(fs.readFileSync(at('Menu.docx')).subarray(0, 2).toString(), 'PK');

  const txt = await box.run(['--convert=txt', 'Menu.pub']);
  assert.equal(txt.code, 0, txt.stdout + txt.stderr);
  assert.ok(fs.readFileSync(at('Menu.txt'), 'utf8').trim().length > 0);
});

test('usage errors and a missing browser exit 2 before anything is started', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const cases = [
    [['--convert=pdf'], 'nommez au moins un fichier .pub ou un dossier.'],
    [['--convert=doc', 'a.pub'], 'type de conversion inconnu : « doc ».'],
    [['--convert', 'a.pub'], 'précisez le type de conversion, par exemple --convert=pdf.'],
    [['--convert=pdf', '--vite', 'a.pub'], 'option inconnue : « --vite ».'],
    [['--convert=pdf', '--jbos=2', 'a.pub'], 'option inconnue : « --jbos=2 » ; vouliez-vous dire --jobs ?'],
    [['--convert=pdf', '--skip-exisitng', 'a.pub'], 'option inconnue : « --skip-exisitng » ; vouliez-vous dire --skip-existing ?'],
    [['--convert', 'pdf', '--out'], 'précisez le dossier de sortie, par exemple --out=Convertis.'],
    [['--convert', 'pdf', '--out', 'Sortie'], 'nommez au moins un fichier .pub ou un dossier.'],
    [['--convert', 'pdf', '--jobs', '9', 'a.pub'], '--jobs attend un nombre de 1 à 8, par exemple --jobs=4.'],
    [['--convert=pdf', '--out=', 'a.pub'], 'précisez le dossier de sortie, par exemple --out=Convertis.'],
    [['--convert=pdf', '--convert=png', 'a.pub'], '--convert est donné deux fois.'],
    ...['--jobs=0', '--jobs=9', '--jobs=', '--jobs', '--jobs=deux', '--jobs=-1'].map((j) => [['--convert=pdf', j, 'a.pub'], '--jobs attend un nombre de 1 à 8, par exemple --jobs=4.']),
    [['--convert=pdf', '--jobs=2', '--jobs=3', 'a.pub'], '--jobs est donné deux fois.'],
    [['--convert=pdf', '--skip-existing=oui', 'a.pub'], '--skip-existing ne prend pas de valeur.'],
    ...['png', 'txt', 'pptx', 'docx'].map((kind) => [['--pdfa', `--convert=${kind}`, 'a.pub'], '--pdfa ne vaut que pour les PDF : --convert=pdf ou --convert=both.']),
    [['--convert=pdf', '--pdfa=oui', 'a.pub'], '--pdfa ne prend pas de valeur.'],
  ];
  for (const [args, message] of cases) {
    const run = await box.run(args);
    assert.equal(run.code, 2, args.join(' '));
    assert.equal(run.stdout, '', args.join(' '));
    // The error and where the help is, not the whole help.
    assert.equal(run.stderr, 'ombrel : ' + message + '\nPour la liste des options : ombrel --help\n');
  }

  const empty = path.join(box.root, 'bin');
  fs.mkdirSync(empty);
  const none = await box.run(['--convert=pdf', box.root], { env: { PATH: empty, OMBREL_BROWSER: '' } });
  assert.equal(none.code, 2);
  assert.equal(none.stderr.trim(), NO_BROWSER);
  assert.equal(none.stdout, '');
  assert.deepEqual(fs.readdirSync(box.root).sort(), ['bin', 'tmp']);
});

test('a folder without any .pub file is said on standard error and fails the run', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  fs.mkdirSync(path.join(box.root, 'Vide', 'sous'), { recursive: true });
  fs.writeFileSync(path.join(box.root, 'Vide', 'sous', 'notes.txt'), 'pas un document');
  for (const args of [['--convert=pdf', 'Vide'], ['--convert', 'pdf', '--progress', 'json', 'Vide']]) {
    const run = await box.run(args);
    assert.equal(run.code, 1, args.join(' '));
    assert.deepEqual(run.errLines, ['Vide : Aucun fichier .pub dans ce dossier ni dans ses sous-dossiers.'], args.join(' '));
    // Nothing on standard output but the machine's own events.
    if (!args.includes('json')) assert.equal(run.stdout, '', args.join(' '));
  }
  assert.deepEqual(fs.readdirSync(box.root).sort(), ['Vide', 'tmp']);
});

// A browser that takes the page to open from the DevTools pipe (descriptors 3 and 4), asks for
// the first file, leaves a file in its profile and quits without converting (or, with
// STAND_IN_HANG set, stays until it is stopped).
const QUITTING_BROWSER = `#!${process.execPath}
const fs = require('node:fs');
const path = require('node:path');
const args = process.argv.slice(2);
fs.writeFileSync(path.join(__dirname, 'argv.json'), JSON.stringify(args));
fs.writeFileSync(path.join(__dirname, 'pid'), String(process.pid));
if (process.env.STAND_IN_HANG) setInterval(() => {}, 1000);
const profile = args.find((a) => a.startsWith('--user-data-dir=')).slice('--user-data-dir='.length);
fs.writeFileSync(path.join(profile, 'Preferences'), '{}');
let text = '';
new (require('node:net').Socket)({ fd: 3, readable: true }).on('data', (d) => {
  text += d;
  if (!text.includes('\\0')) return;
  const message = JSON.parse(text.slice(0, text.indexOf('\\0')));
  fs.writeFileSync(path.join(__dirname, 'message.json'), JSON.stringify(message));
  fs.writeSync(4, JSON.stringify({ id: message.id, result: { targetId: 'T' } }) + '\\0');
  const url = new URL(message.params.url);
  fetch(url, { redirect: 'manual' })
    .then((res) => fetch(url.origin + '/api/convert-next', { method: 'POST', body: '{}', headers: { cookie: res.headers.get('set-cookie').split(';')[0] } }))
    .then((res) => res.json())
    .then((job) => {
      fs.writeFileSync(path.join(__dirname, 'job.json'), JSON.stringify(job));
      if (!process.env.STAND_IN_HANG) process.exit(0);
    });
});
`;

function standInBrowser(box) {
  const bin = path.join(box.root, 'bin');
  fs.rmSync(bin, { recursive: true, force: true });  // a second run's stand-in starts afresh
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'browser'), QUITTING_BROWSER, { mode: 0o755 });
  return bin;
}

test('a browser that ends before the last file: the rest fail, its profile is removed; no hand-off', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const bin = standInBrowser(box);
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(box.root, 'Un.pub'));
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(box.root, 'Deux.pub'));

  // A running host's record: a conversion never hands anything over to it.
  const calls = [];
  const running = http.createServer((req, res) => {
    calls.push(req.url);
    res.end('{}');
  });
  await new Promise((resolve) => running.listen(0, '127.0.0.1', resolve));
  t.after(() => running.close());
  fs.mkdirSync(path.join(box.root, 'data'));
  fs.writeFileSync(path.join(box.root, 'data', 'instance.json'), JSON.stringify({ port: running.address().port, secret: 'a'.repeat(48) }));

  const run = await box.run(['--convert=pptx', 'Un.pub', 'Deux.pub'], { env: { OMBREL_BROWSER: path.join(bin, 'browser') } });
  assert.equal(run.code, 1, run.stdout + run.stderr);
  assert.deepEqual(calls, []);
  assert.deepEqual(run.errLines, [
    'Un.pub : Chromium s’est arrêté avant la fin de la conversion.',
    'Deux.pub : Chromium s’est arrêté avant la fin de la conversion.',
  ]);
  assert.deepEqual(run.lines, ['Terminé : 0 fichier converti sur 2.']);
  const job = JSON.parse(fs.readFileSync(path.join(bin, 'job.json'), 'utf8'));
  assert.equal(job.kind, 'pptx');
  assert.deepEqual([job.index, job.item.name, job.item.size], [0, 'Un.pub', fs.statSync(path.join(box.root, 'Un.pub')).size]);

  const argv = JSON.parse(fs.readFileSync(path.join(bin, 'argv.json'), 'utf8'));
  assert.equal(argv[0], '--headless=new');
  assert.match(argv[1], new RegExp('^--user-data-dir=' + box.tmp + '/ombrel-\\w{6}/profile$'));
  assert.ok(argv.includes('--remote-debugging-pipe'));
  assert.ok(!argv.some((a) => a.startsWith('--app=') || a.includes('127.0.0.1')), 'no address on the command line');
  assert.equal(argv.at(-1), 'about:blank');
  const message = JSON.parse(fs.readFileSync(path.join(bin, 'message.json'), 'utf8'));
  assert.equal(message.method, 'Target.createTarget');
  assert.match(message.params.url, /^http:\/\/127\.0\.0\.1:\d+\/\?k=[0-9a-f]{48}&convert=1&page=0$/);
  assert.deepEqual(box.leftInTmp(), []);
});

// Starts a conversion whose stand-in browser stays; resolves once the browser has the job.
async function convertWithStayingBrowser(box) {
  const bin = standInBrowser(box);
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(box.root, 'Un.pub'));
  const running = box.run(['--convert=pdf', 'Un.pub'], { env: { OMBREL_BROWSER: path.join(bin, 'browser'), STAND_IN_HANG: '1' } });
  const job = path.join(bin, 'job.json');
  for (let waited = 0; !fs.existsSync(job); waited += 50) {
    assert.ok(waited < 30000, 'the stand-in browser never got the job');
    await new Promise((r) => setTimeout(r, 50));
  }
  return { running, browserPid: Number(fs.readFileSync(path.join(bin, 'pid'), 'utf8')) };
}

// Gone, or a zombie nobody reaps (a container's first process may not).
function ended(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
}

test('Ctrl+C stops the run: the browser is stopped and its folder removed', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const { running, browserPid } = await convertWithStayingBrowser(box);
  running.child.kill('SIGINT');
  const run = await running;
  assert.equal(run.code, 130);
  assert.deepEqual(run.lines, ['Conversion arrêtée.']);
  assert.ok(ended(browserPid));
  assert.deepEqual(box.leftInTmp(), []);
});

test('a conversion killed outright takes its browser with it; the next run removes its folder', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const { running, browserPid } = await convertWithStayingBrowser(box);
  running.child.kill('SIGKILL');
  await running;
  for (let waited = 0; !ended(browserPid); waited += 50) {
    assert.ok(waited < 5000, 'the browser outlived the program');
    await new Promise((r) => setTimeout(r, 50));
  }
  // The browser's run folders (its profile, 13 MB for Chromium).
  const runFolders = () => box.leftInTmp().filter((n) => /^ombrel-[A-Za-z0-9]{6}$/.test(n));
  const left = runFolders();
  assert.equal(left.length, 1, 'the killed run left its folder');
  // The next run's start removes it; that run's own folder, in use, stays.
  const { running: second } = await convertWithStayingBrowser(box);
  assert.equal(runFolders().length, 1);
  assert.ok(!runFolders().includes(left[0]), 'the leftover is gone once the next run starts');
  second.child.kill('SIGINT');
  await second;
  assert.deepEqual(runFolders(), []);
});

test('a window host has no conversion to hand out or report to', async (t) => {
  const host = await startHost([]);
  t.after(() => host.cleanup());
  for (const [name, options] of [['convert-next', { body: { report: { index: 0, pages: 1 } } }], ['convert-done', { body: {} }]]) {
    const reply = await host.api(name, options);
    assert.equal(reply.status, 400, name);
    assert.deepEqual(reply.json, { error: 'aucune conversion en cours' }, name);
  }
});

test('sources of one name never overwrite each other: "doc (2)", and the line says so', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const simple = path.join(CORPUS, 'poi', 'Simple.pub');
  for (const rel of ['Lot/doc.pub', 'Lot/doc.PUB', 'a/menu.pub', 'b/menu.pub']) {
    fs.mkdirSync(path.dirname(path.join(box.root, rel)), { recursive: true });
    fs.copyFileSync(simple, path.join(box.root, rel));
  }
  const same = await box.run(['--convert=txt', 'Lot']);
  assert.equal(same.code, 0, same.stdout + same.stderr);
  const out = path.join(box.root, 'Lot - Texte');
  assert.deepEqual(parseLines(same), {
    'doc.PUB': { pages: 1, outputs: [path.join(out, 'doc.txt')] },
    'doc.pub': { pages: 1, outputs: [path.join(out, 'doc (2).txt')], renamed: true },
  });
  assert.ok(same.lines.some((l) => / \(nommé « doc \(2\) », « doc » étant déjà pris par un autre fichier\)$/.test(l)));
  assert.equal(same.lines.at(-1), 'Terminé : 2 fichiers convertis sur 2.');
  assert.deepEqual(fs.readdirSync(out).sort(), ['doc (2).txt', 'doc.txt', 'rapport.csv']);

  const under = await box.run(['--convert=txt', '--out=Sortie', 'a/menu.pub', 'b/menu.pub']);
  assert.equal(under.code, 0, under.stdout + under.stderr);
  assert.deepEqual(fs.readdirSync(path.join(box.root, 'Sortie')).sort(), ['menu (2).txt', 'menu.txt', 'rapport.csv']);
});

test('pipes named like documents: left out of a folder, refused by name, and a swap mid-run cannot hold it', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  fs.mkdirSync(path.join(box.root, 'Lot'));
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(box.root, 'Lot', 'Bon.pub'));
  execFileSync('mkfifo', [path.join(box.root, 'Lot', 'Tube.pub')]);
  const started = Date.now();
  const run = await box.run(['--convert=txt', 'Lot', 'Lot/Tube.pub'], { timeoutMs: 60000 });
  assert.equal(run.code, 1, run.stdout + run.stderr);
  assert.deepEqual(parseLines(run), {
    'Lot/Tube.pub': { error: 'ce n’est pas un fichier ordinaire' },
    'Bon.pub': { pages: 1, outputs: [path.join(box.root, 'Lot - Texte', 'Bon.txt')] },
  });
  assert.equal(run.lines.at(-1), 'Terminé : 1 fichier converti sur 2.');
  assert.ok(Date.now() - started < 60000);
});

// Asks for the first file, then does what STAND_IN_DO says: "swap" turns the first item's source into a
// pipe before reading it and reports what the host answered; "hold" keeps a write open,
// sending one byte a second.
const PAGE_STAND_IN = `#!${process.execPath}
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
new (require('node:net').Socket)({ fd: 3, readable: true }).once('data', async (d) => {
  const url = new URL(JSON.parse(String(d).split('\\0')[0]).params.url);
  const res = await fetch(url, { redirect: 'manual' });
  const cookie = res.headers.get('set-cookie').split(';')[0];
  const api = (name, body) => fetch(url.origin + '/api/' + name, { method: body ? 'POST' : 'GET', headers: { cookie }, body });
  const job = await (await api('convert-next', '{}')).json();
  const item = job.item;
  if (process.env.STAND_IN_DO === 'swap') {
    const src = process.env.STAND_IN_SOURCE;
    fs.unlinkSync(src);
    require('node:child_process').execFileSync('mkfifo', [src]);
    const read = await (await api('file?id=' + item.id)).json();
    await api('convert-next', JSON.stringify({ report: { index: 0, error: read.error } }));
    return;
  }
  const req = http.request({ host: url.hostname, port: url.port, method: 'POST', path: '/api/write-out?folder=' + item.folder + '&rel=a.pdf',
    headers: { cookie, 'content-length': 1000000 } });
  req.on('error', () => {});
  // Told once the head and a first byte are out: the host is then reading the body.
  req.write('x', () => fs.writeFileSync(path.join(__dirname, 'holding'), '1'));
  setInterval(() => req.write('x'), 1000);
});
setInterval(() => {}, 1000);
`;

function pageStandIn(box) {
  const bin = path.join(box.root, 'bin');
  fs.rmSync(bin, { recursive: true, force: true });  // a second run's stand-in starts afresh
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'browser'), PAGE_STAND_IN, { mode: 0o755 });
  return path.join(bin, 'browser');
}

test('a source turned into a pipe while the run goes on is refused at once; the run ends', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const browser = pageStandIn(box);
  const src = path.join(box.root, 'Un.pub');
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), src);
  const run = await box.run(['--convert=pdf', 'Un.pub'], { env: { OMBREL_BROWSER: browser, STAND_IN_DO: 'swap', STAND_IN_SOURCE: src }, timeoutMs: 30000 });
  assert.equal(run.code, 1, run.stdout + run.stderr);
  assert.deepEqual(run.errLines, ['Un.pub : le fichier ne peut pas être lu : ce n’est pas un fichier ordinaire']);
  assert.deepEqual(run.lines, ['Terminé : 0 fichier converti sur 1.']);
});

test('Ctrl+C ends the program even while the page holds a request open', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const browser = pageStandIn(box);
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(box.root, 'Un.pub'));
  const running = box.run(['--convert=pdf', 'Un.pub'], { env: { OMBREL_BROWSER: browser, STAND_IN_DO: 'hold' }, timeoutMs: 60000 });
  for (let waited = 0; !fs.existsSync(path.join(box.root, 'bin', 'holding')); waited += 50) {
    assert.ok(waited < 30000, 'the stand-in never started its write');
    await new Promise((r) => setTimeout(r, 50));
  }
  const interrupted = Date.now();
  running.child.kill('SIGINT');
  const run = await running;
  assert.equal(run.code, 130);
  assert.ok(Date.now() - interrupted < 10000, `ended ${Date.now() - interrupted} ms after Ctrl+C`);
  assert.deepEqual(box.leftInTmp(), []);
});

test('a long TMPDIR: the browser folder is made where its socket paths fit, and removed', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const long = path.join(box.tmp, 'un-dossier-temporaire-au-nom-vraiment-tres-long', 'et-plus-long-encore');
  fs.mkdirSync(long, { recursive: true });
  assert.ok(long.length >= 80);
  fs.copyFileSync(path.join(CORPUS, 'poi', 'Simple.pub'), path.join(box.root, 'Menu.pub'));
  const run = await box.run(['--convert=txt', 'Menu.pub'], { env: { TMPDIR: long } });
  assert.equal(run.code, 0, run.stdout + run.stderr);
  assert.ok(fs.readFileSync(path.join(box.root, 'Menu.txt'), 'utf8').trim().length > 0);
  assert.deepEqual(fs.readdirSync(long), []);
});

test('a source named with 255 bytes gives outputs of every kind, their names cut at a character', { timeout: 240000 }, async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const name = 'a' + 'é'.repeat(125) + '.pub';  // 255 bytes; "é" takes two
  assert.equal(Buffer.byteLength(name), 255);
  fs.copyFileSync(path.join(CORPUS, 'poi', 'SampleNewsletter.pub'), path.join(box.root, name));
  for (const kind of ['pptx', 'docx', 'png']) {
    const run = await box.run([`--convert=${kind}`, name]);
    assert.equal(run.code, 0, `${kind}: ${run.stdout}${run.stderr}`);
  }
  const stem = name.slice(0, 1 + 122);  // 245 bytes: byte 246 is inside a character
  const made = fs.readdirSync(box.root).filter((n) => n !== name && n !== 'tmp' && n !== 'data').sort();
  assert.deepEqual(made, [`${stem}-01.png`, `${stem}-02.png`, `${stem}-03.png`, `${stem}-04.png`, `${stem}.docx`, `${stem}.pptx`]);
});

test('a document whose picture inflates to 1 GiB converts in a conversion page, that picture left out', { timeout: 240000 }, async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const source = fs.readFileSync(path.join(CORPUS, 'poi', 'SampleNewsletter.pub'));
  fs.writeFileSync(path.join(box.root, 'Bombe.pub'), await bombDocument(source, 1 << 30));
  const run = await box.run(['--convert=pdf', 'Bombe.pub']);
  assert.equal(run.code, 0, run.stdout + run.stderr);
  assert.equal(pdfPages(path.join(box.root, 'Bombe.pdf')), 4);
});
