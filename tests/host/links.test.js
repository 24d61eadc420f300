'use strict';
// A document's links to the outside go to the user's own browser or mail program through the
// host, once the user has agreed with the address before their eyes; anything else is refused
// without a question.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startHost } = require('../lib/host');

const post = (host, body) => host.api('open-link', { method: 'POST', body });

test('a web link is opened by the desktop only after "Oui"', async (t) => {
  const host = await startHost([], { standIns: ['zenity', 'xdg-open'], isolatedPath: true });
  t.after(() => host.cleanup());
  const zenity = host.standIn('zenity');
  const opener = host.standIn('xdg-open');

  zenity.answer({});  // "Oui"
  assert.deepEqual((await post(host, { url: 'https://www.example.org/tarifs' })).json, { ok: true });
  const question = zenity.calls()[0].argv;
  assert.equal(question[0], '--question');
  assert.ok(question.includes('--text=Ce document renvoie vers une adresse sur Internet :\n\n' +
    'https://www.example.org/tarifs\n\nOmbrel ne s’y connecte pas lui-même. L’ouvrir dans votre navigateur ?'));
  assert.deepEqual((await opener.waitForCalls(1))[0].argv, ['https://www.example.org/tarifs']);

  // "Non" (the stand-in's default answer) opens nothing.
  assert.deepEqual((await post(host, { url: 'mailto:lea@example.org?subject=Salut' })).json, { cancel: true });
  assert.ok(zenity.calls()[1].argv.includes('--text=Ce document propose d’écrire à :\n\nlea@example.org\n\nOuvrir votre messagerie ?'));

  for (const url of ['javascript:alert(1)', 'file:///etc/passwd', `http://127.0.0.1:${host.port}/api/quit`, '']) {
    const refused = await post(host, { url });
    assert.equal(refused.status, 400, url);
    assert.deepEqual(refused.json, { error: 'adresse refusée' });
  }
  assert.equal(zenity.calls().length, 2, 'no question for a refused address');
  assert.equal(opener.calls().length, 1);
});

test('without a dialog program the window is asked to confirm, then the link opens', async (t) => {
  const host = await startHost([], { standIns: ['xdg-open'], isolatedPath: true });
  t.after(() => host.cleanup());
  const first = await post(host, { url: 'http://example.org/' });
  assert.match(first.json.confirm, /^Ce document renvoie vers une adresse sur Internet :\n\nhttp:\/\/example\.org\//);
  assert.equal(host.standIn('xdg-open').calls().length, 0);
  assert.deepEqual((await post(host, { url: 'http://example.org/', confirmed: true })).json, { ok: true });
  assert.deepEqual((await host.standIn('xdg-open').waitForCalls(1))[0].argv, ['http://example.org/']);
});
