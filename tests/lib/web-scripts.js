'use strict';
// Loads scripts of the document library under node, in order, for unit tests of their pure
// parts; each publishes its global, as in the page, and the globals are returned by name.
const path = require('node:path');

const DOCUMENT = path.resolve(__dirname, '..', '..', 'web', 'document');
const NEEDS = {
  'render.js': ['font-families.js', 'common.js'],
  'export.js': ['font-families.js', 'common.js'],
  'drawingml.js': ['common.js'],
  'pptx.js': ['font-families.js', 'common.js', 'drawingml.js'],
  'docx.js': ['font-families.js', 'common.js', 'drawingml.js'],
};

function loadDocumentScripts(...names) {
  for (const name of names) {
    for (const file of [...(NEEDS[name] || []), name]) require(path.join(DOCUMENT, file));
  }
  return globalThis;
}

module.exports = { loadDocumentScripts };
