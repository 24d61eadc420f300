'use strict';
// The document library's modules in a test page: a module script, served at LIBRARY_PATH, that
// imports them the way the window does and gives the test's page.evaluate calls one name per
// part (the page's own code defines no globals):
//   PubDocument  web/document/index.js, the library's surface
//   PubRender, PubLayout, PubText (reading order and the text export)
//   PubExport    the PDF writer, the PNG writer and the measuring step they share
//   PubPptx, PubDocx, PubDrawingML, PubFonts
// window.libraryReady is true once they are there.
const LIBRARY_PATH = '/test/library.js';

const LIBRARY_SCRIPT = `
import * as PubDocument from '/document/index.js';
import * as render from '/document/view/render.js';
import * as layout from '/document/view/layout.js';
import * as readingOrder from '/document/view/reading-order.js';
import * as flatten from '/document/view/flatten.js';
import * as pdf from '/document/write/pdf/export.js';
import * as png from '/document/write/png.js';
import * as txt from '/document/write/txt.js';
import * as pptx from '/document/write/pptx.js';
import * as docx from '/document/write/docx.js';
import * as drawingml from '/document/write/drawingml.js';
import * as fonts from '/document/model/font-families.js';
Object.assign(window, {
  PubDocument, PubRender: render, PubLayout: layout, PubText: { ...readingOrder, ...txt },
  PubExport: { ...flatten, ...pdf, ...png },
  PubPptx: pptx, PubDocx: docx, PubDrawingML: drawingml, PubFonts: fonts,
});
window.libraryReady = true;
`;

const libraryRoute = () => ({ [LIBRARY_PATH]: { type: 'text/javascript; charset=utf-8', body: LIBRARY_SCRIPT } });

module.exports = { LIBRARY_PATH, libraryRoute };
