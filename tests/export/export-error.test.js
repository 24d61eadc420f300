'use strict';
// How a failed export is said: one French sentence naming the export and the page, with the
// cause's own French; the program's English never reaches it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { ExportError, said, exportFailure } = require('../../web/document/shared/export-error.js');

test('every export names itself, its page and a French cause; an English cause is not shown', () => {
  const cases = [
    ['png', 2, said('l’image de 9 × 9 pixels n’a pas pu être faite (trop grande)'),
      'l’export PNG a échoué sur la page 2 : l’image de 9 × 9 pixels n’a pas pu être faite (trop grande)'],
    ['pptx', 1, new TypeError('Cannot read properties of undefined (reading \'widths\')'),
      'l’export PowerPoint a échoué sur la page 1 : erreur interne de l’export'],
    ['docx', 0, said('aucune page à exporter'), 'l’export Word a échoué : aucune page à exporter'],
    ['txt', 0, 'out of memory', 'l’export texte a échoué : erreur interne de l’export'],
    ['pdf', 3, null, 'l’export PDF a échoué sur la page 3 : erreur interne de l’export'],
  ];
  for (const [kind, page, cause, message] of cases) {
    const err = new ExportError(kind, page, cause);
    assert.equal(err.message, message);
    assert.equal(err.cause, cause, 'the cause is kept for the console');
  }
  // A writer that knew its page said it first; the library does not say it again.
  const inner = new ExportError('png', 4, said('x'));
  assert.equal(exportFailure('png', 0, inner), inner);
  assert.equal(exportFailure('png', 0, new Error('boom')).message, 'l’export PNG a échoué : erreur interne de l’export');
});
