// The document library's one surface through which the viewer, the folder conversion and the
// command-line job read a .pub file and write what is made of it. It owns the converter worker,
// the check of the operation stream, the pages it mounts into the caller's element, the layout
// pass and the writers. It knows no window ids. A file it cannot read fails with a `code`
// ("read", "unsupported", "parse_failed", "empty", "too_large", "exception") that the caller
// words; an export that fails says so itself, in French (shared/export-error.js).
//
//   const doc = await open(bytes, { root, name, mountPage, beforeMount });
//   openStream(streamText, options): the same from an operation stream
//   doc.pages      [{ width, height, svg, frames, styles, unreadablePictures }]: size in points,
//                  the live page SVG, the page's frame table, the document's style records (see
//                  view/render.js) and how many of its pictures could not be drawn
//   doc.unreadablePictures  pictures shown as the « image illisible » placeholder, all pages
//   await doc.export('pdf' | 'png' | 'txt' | 'pptx' | 'docx' | 'info', options)  -> [{ name, blob }];
//                  a failure's message says in French what failed (shared/export-error.js)
//   doc.text()     [text of each page] in reading order
//   doc.fonts()    [{ name, drawnWith }]: the fonts the document names, and the free family
//                  each is drawn with
//   doc.properties what the file says about itself: { title, author, created, saved,
//                  appVersion, ..., "dc:creator", "meta:creation-date", ... } (may be empty)
//   doc.facts      what the document says of itself (model/facts.js): properties, the saving
//                  Publisher, pages, fonts and the faces drawn, pictures, links; also written
//                  by doc.export('info') as JSON
//   doc.close()    takes the pages out of `root`
import { convert, prepare } from './convert/client.js';
import { fontInfo, renderPages } from './view/render.js';
import { FAMILIES, family } from './model/font-families.js';
import { documentFacts } from './model/facts.js';
import { layout, measureFrames } from './view/layout.js';
import { recordFrameText } from './view/frame-text.js';
import { HELD_HREF } from './view/flatten.js';
import { redrawJpegPictures } from './view/jpeg-pictures.js';
import { holdVectorPictures, inlinePictures } from './view/inline-pictures.js';
import { pageFrames, pageTexts } from './view/reading-order.js';
import { toPdf } from './write/pdf/export.js';
import { toPng } from './write/png.js';
import { toText } from './write/txt.js';
import { build as buildPptx } from './write/pptx.js';
import { build as buildDocx } from './write/docx.js';
import { createZip } from './shared/vendor.js';
import { ExportError, exportFailure } from './shared/export-error.js';

const PUB_SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0];
const DEFAULT_DPI = 150;

function hasPubSignature(buffer) {
  if (buffer.byteLength < PUB_SIGNATURE.length) return false;
  const head = new Uint8Array(buffer, 0, PUB_SIGNATURE.length);
  return PUB_SIGNATURE.every((byte, i) => head[i] === byte);
}

function failure(code, cause) {
  const err = /** @type {Error & { code?: string }} */ (new Error(code));
  err.code = code;
  if (cause) err.cause = cause;
  return err;
}

// The operation stream of a file's bytes (an ArrayBuffer, handed over to the worker).
async function readStream(buffer) {
  if (!(buffer instanceof ArrayBuffer)) throw failure('read');
  if (!hasPubSignature(buffer)) throw failure('unsupported');
  const reply = await convert(buffer);
  if (!reply.ok) throw failure(reply.error || 'exception');
  if (!String(reply.json).includes('"startPage"')) throw failure('empty');
  return reply.json;
}

// ---- Pages -------------------------------------------------------------------------------

let documents = 0;
// A hidden page gets no animation frames (a background tab, a headless page not in front):
// there a task of its own does, since the layout pass reads sizes, which forces the style
// and layout an animation frame would have brought.
const nextFrame = () =>
  new Promise((resolve) => {
    if (document.visibilityState === 'hidden') {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    } else {
      requestAnimationFrame(() => resolve());
    }
  });

// The page's own wrapper, when the caller gives none: the SVG alone, at 96 pixels per inch.
function plainMount(page) {
  const paper = document.createElement('div');
  paper.className = 'paper';
  paper.innerHTML = page.svg;
  return paper;
}

function sizeForScreen(svg, page) {
  svg.setAttribute('width', String(Math.round((page.width * 96) / 72)));
  svg.setAttribute('height', String(Math.round((page.height * 96) / 72)));
}

// A page nobody sees (a conversion's) need not load its pictures: the browser would decode
// each bitmap and parse each vector picture as a document of its own, for nothing, since the
// writers read them from the markup. They are held under another name, which the writers
// read back (view/flatten.js).
const HELD = / href="(data:image\/)/g;

// Renders a stream into root and lays it out. Every page of the document is kept, empty or
// not; a page of tool defaults is no page of the document (unless there is nothing else).
/** @returns {Promise<{ pages: import('./model/types.js').DocumentPage[], facts: ReturnType<typeof documentFacts> }>} */
async function mount(streamText, root, mountPage, holdPictures) {
  const prefix = 'd' + (++documents) + '-';
  const ops = JSON.parse(streamText);
  await redrawJpegPictures(ops);
  const facts = documentFacts(ops, { fontInfo, family });
  const all = renderPages(ops, { idPrefix: prefix });
  const real = all.filter((page) => !page.toolDefaults);
  const rendered = real.length ? real : all;
  for (const page of rendered) {
    page.svg = holdPictures ? page.svg.replace(HELD, ' ' + HELD_HREF + '="$1') : holdVectorPictures(page.svg);
  }
  root.replaceChildren();
  const pages = rendered.map((page, index) => {
    const holder = (mountPage || plainMount)(page, index, rendered.length);
    if (!holder.querySelector('svg')) holder.querySelector('.paper').innerHTML = page.svg;
    const svg = holder.querySelector('svg');
    sizeForScreen(svg, page);
    root.append(holder);
    if (!holdPictures) inlinePictures(svg);
    return {
      width: page.width, height: page.height, svg, frames: page.frames, styles: page.styles, pictures: page.pictures,
      unreadablePictures: page.unreadablePictures,
    };
  });
  await document.fonts.ready;
  await nextFrame();
  layout(root);
  for (const page of pages) measureFrames(page);
  recordFrameText(pages);
  return { pages, facts };
}

// ---- Writers -----------------------------------------------------------------------------

const pngName = (base, n) => base + '-' + String(n).padStart(2, '0') + '.png';

// options: base (file name without extension), title, dpi (png), zip (png: one archive for
// several pages instead of one file per page), pdfa (pdf: a PDF/A-2b archive file),
// onProgress(n, total). A failure is an ExportError (shared/export-error.js): its message says
// in French which export failed, on which page, and why.
async function exportKind(doc, kind, options = {}) {
  try {
    return await writeKind(doc, kind, options);
  } catch (err) {
    if (!(err instanceof ExportError)) console.error('export ' + kind + ':', err);
    throw exportFailure(kind, 0, err);
  }
}

async function writeKind(doc, kind, options) {
  const base = options.base || 'document';
  const title = options.title || base;
  const svgs = doc.pages.map((page) => page.svg);
  switch (kind) {
    case 'pdf':
      return [{ name: base + '.pdf', blob: await toPdf(svgs, { title, pdfa: !!options.pdfa, onProgress: options.onProgress, pages: doc.pages }) }];
    case 'pptx':
      return [{ name: base + '.pptx', blob: await buildPptx(doc.pages, { title }) }];
    case 'docx':
      return [{ name: base + '.docx', blob: await buildDocx(doc.pages, { title }) }];
    case 'txt':
      return [{ name: base + '.txt', blob: toText(doc.pages) }];
    case 'info':
      return [{ name: base + '.json', blob: new Blob([JSON.stringify(doc.facts)], { type: 'application/json' }) }];
    case 'png': {
      const dpi = Number(options.dpi) > 0 ? Number(options.dpi) : DEFAULT_DPI;
      const total = svgs.length;
      const images = [];
      for (let i = 0; i < total; i++) {
        if (options.onProgress) options.onProgress(i + 1, total);
        let blob;
        try {
          blob = await toPng(svgs[i], { dpi, page: doc.pages[i] });
        } catch (err) {
          console.error('export png, page ' + (i + 1) + ':', err);
          throw new ExportError('png', i + 1, err);
        }
        images.push({ name: total === 1 ? base + '.png' : pngName(base, i + 1), blob });
      }
      if (!options.zip || total === 1) return images;
      const zip = await createZip();
      for (const image of images) zip.file(image.name, image.blob);
      return [{ name: base + '-images.zip', blob: await zip.generateAsync({ type: 'blob' }) }];
    }
    default:
      throw new Error('unknown output kind ' + kind);
  }
}

// ---- The surface -------------------------------------------------------------------------

// bytes: the file's ArrayBuffer (transferred to the worker: it is unusable afterwards).
// root: the element that will hold the pages (emptied first); it must be displayed, since
// the layout pass measures. mountPage(page, index, total): returns the element to put into
// root for a page, holding an element of class "paper" into which the page SVG goes (or
// already holding the SVG). beforeMount(): called once the file has been read, before
// root is touched. holdPictures: the pages are only written out, never seen (vector
// pictures are not loaded in them).
async function open(bytes, options = {}) {
  return openStream(await readStream(bytes), options);
}

// What the file says about itself: the stream's "meta" and "documentProperties" records
// (title, author, dates, the saving Publisher's version…), which come first, one a line.
function streamProperties(stream) {
  const head = String(stream).slice(0, 64 * 1024);
  const found = {};
  for (const m of head.matchAll(/^\["(meta|documentProperties)",(\{.*\})\],?$/gm)) {
    try {
      Object.assign(found, JSON.parse(m[2]));
    } catch {
      // A record cut by the slice tells nothing.
    }
  }
  return found;
}

// The free family that draws a document font, by its files' name ("Liberation Sans").
const FAMILY_NAMES = new Map(FAMILIES.map((f) => [f.fam, f.from.split(/[:/]/).pop()
  .replace(/([a-z])([A-Z])/g, '$1 $2').replace(/([A-Z])([A-Z][a-z])/g, '$1 $2')]));

// The fonts the document names, each with the family Ombrel draws it with, by name.
function documentFonts(pages) {
  const fonts = new Map();
  for (const span of (pages[0] && pages[0].styles && pages[0].styles.spans) || []) {
    if (span.fontName && !fonts.has(span.fontName)) {
      fonts.set(span.fontName, { name: span.fontName, drawnWith: FAMILY_NAMES.get(span.fam) || span.fam || '' });
    }
  }
  return [...fonts.values()].sort((a, b) => a.name.localeCompare(b.name, 'fr'));
}

// The same from an operation stream already made (its JSON text).
async function openStream(stream, options = {}) {
  const root = options.root;
  if (!root) throw new Error('open needs a root element');
  if (options.beforeMount) options.beforeMount();
  let pages;
  let facts;
  try {
    ({ pages, facts } = await mount(stream, root, options.mountPage, options.holdPictures));
  } catch (err) {
    root.replaceChildren();
    throw failure('exception', err);
  }
  const doc = {
    name: options.name || '',
    pages,
    properties: streamProperties(stream),
    fonts: () => documentFonts(pages),
    facts,
    // Pictures shown as the « image illisible » placeholder, all pages together.
    unreadablePictures: pages.reduce((n, page) => n + page.unreadablePictures, 0),
    // Each page's text in reading order (stories whole, once).
    text: () => pageTexts(pages),
    export: (kind, exportOptions) => exportKind(doc, kind, exportOptions),
    close() {
      for (const page of pages) {
        const holder = [...root.children].find((child) => child.contains(page.svg));
        if (holder) holder.remove();
      }
    },
  };
  return Object.freeze(doc);
}

export { open, prepare, pageFrames, createZip, DEFAULT_DPI };

// The test pages open operation streams made by the native converter.
// eslint-disable-next-line import/no-unused-modules
export { openStream };
