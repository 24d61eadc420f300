'use strict';
// `ombrel --info` against the real program on corpus files whose facts are known: the property
// sets, the saving Publisher, pages, fonts and the faces drawn, pictures, links; several files,
// and files that cannot be read.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { CORPUS, sandbox } = require('./cli-run');

test('--info prints the facts of a document as JSON', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  const file = path.join(CORPUS, 'extra', 'modeshape--microsoft-publisher-2003.pub');
  const run = await box.run(['--info', file]);
  assert.equal(run.code, 0, run.stderr);
  assert.equal(run.stderr, '');
  const facts = JSON.parse(run.stdout);
  assert.deepEqual(facts.file, { path: file, name: path.basename(file), size: fs.statSync(file).size });
  assert.equal(facts.format, 1);
  assert.deepEqual(facts.publisher, { appVersion: '11', name: 'Publisher 2003' });
  assert.deepEqual(facts.properties, {
    title: 'Example Publisher 2003 Document', subject: 'Testing document extractors', author: 'Jeroen Wester',
    keywords: 'extractor, test, rdf,', comments: 'These are some sample comments.', lastAuthor: null, company: 'Aduna',
    manager: 'Jeroen Wester', category: 'example documents', template: null, created: null, saved: '2006-02-10T10:28:48Z',
    printed: null,
  });
  assert.equal(facts.preview, 'wmf');
  assert.ok(facts.pages.length >= 1 && facts.pages.every((p) => p.width > 0 && p.height > 0));
  assert.deepEqual(box.leftInTmp(), []);
});

test('--info on several files: an array in their order, failures named, exit 1', async (t) => {
  const box = sandbox();
  t.after(() => box.cleanup());
  fs.writeFileSync(path.join(box.root, 'Cassé.pub'), 'pas un document');
  const news = path.join(CORPUS, 'poi', 'SampleNewsletter.pub');
  const links = path.join(CORPUS, 'poi', 'LinkAt10And20And30.pub');
  const run = await box.run(['--info', news, 'Cassé.pub', links, 'absent.pub']);
  assert.equal(run.code, 1);
  const all = JSON.parse(run.stdout);
  assert.deepEqual(all.map((f) => f.file.name), ['absent.pub', 'SampleNewsletter.pub', 'Cassé.pub', 'LinkAt10And20And30.pub']);
  assert.deepEqual(all[0], { file: { path: path.join(box.root, 'absent.pub'), name: 'absent.pub', size: null },
    error: 'le fichier ne peut pas être lu : introuvable' });
  assert.equal(all[2].error, 'Ce fichier n’est pas un document Publisher (.pub).');
  const [, newsletter, , linked] = all;
  assert.deepEqual(newsletter.pages.map((p) => [p.width, p.height]), Array(4).fill([595.27, 841.89]));
  assert.deepEqual(newsletter.pictures, { jpeg: 1, wmf: 9 });
  assert.deepEqual(newsletter.fonts.slice(0, 3).map((f) => [f.name, f.face, f.bold]),
    [['Sylfaen', 'Liberation Serif', false], ['Franklin Gothic Demi Cond', 'Liberation Sans Narrow', true], ['Rockwell Condensed', 'Liberation Serif', false]]);
  assert.deepEqual(linked.links, [
    { page: 1, href: 'http://poi.apache.org/' }, { page: 1, href: 'http://poi.apache.org/poifs/' }, { page: 1, href: 'http://poi.apache.org/hpbf/' },
  ]);
  assert.equal(linked.properties.author, 'Nick Burch');
  assert.deepEqual(run.errLines, []);
});
