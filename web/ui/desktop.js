// The window controller, the page's one module script: ties the window page to the host's API
// and to the document library (web/document/index.js), which reads, shows and exports
// documents. Runs once per window.
import { DEFAULT_DPI, createZip, open as openDocument, pageFrames, prepare as prepareLibrary } from '../document/index.js';
import { swallowBrowserKeys } from './browser-keys.js';
import { openErrors } from './open-errors.js';
import { showProperties } from './properties.js';
import { showRecent } from './recent.js';
import { session } from './session.js';
import { viewer } from './viewer.js';

const NBSP = '\u00a0';
const T = {
  pageLabel: 'Page {n} sur {total}',
  reading: 'Lecture de {name}…',
  rendering: 'Mise en page…',
  pagesOne: '{n} page',
  pagesMany: '{n} pages',
  openedIn: 'ouvert en {s} s',
  errTitle: `«${NBSP}{name}${NBSP}» ne peut pas être ouvert`,
  errInternal: 'Une erreur s’est produite pendant la lecture (fichier endommagé ou trop lourd pour la mémoire de l’ordinateur).',
  making: {
    pdf: 'Création du PDF…',
    pptx: 'Création du PowerPoint…',
    docx: 'Création du document Word…',
    png: 'Création des images…',
    txt: 'Création du texte…',
  },
  makingPdfA: 'Création du PDF/A…',
  makingPngN: 'Image {n} sur {total}…',
  saving: 'Enregistrement…',
  saved: `Enregistré${NBSP}: {path}`,
  savedDownloads: `Enregistré dans Téléchargements${NBSP}: {name}`,
  errExport: `L’enregistrement a échoué${NBSP}: {msg}`,
  preparingPrint: 'Préparation de l’impression…',
  batchWaiting: 'en attente',
  batchWorking: 'conversion…',
  batchProgress: 'Fichier {n} sur {total}',
  batchLeftMany: ' · {n} min restantes',
  batchLeftOne: ' · 1 min restante',
  batchLeftUnder: ' · moins d’une minute restante',
  batchReport: `Rapport${NBSP}: {path}`,
  batchReportFailed: `Le rapport n’a pas pu être enregistré${NBSP}: {msg}`,
  batchDoneOne: `Terminé${NBSP}: {ok} fichier converti{kept} sur {total}.`,
  batchDoneMany: `Terminé${NBSP}: {ok} fichiers convertis{kept} sur {total}.`,
  batchKeptPart: ', {n} déjà à jour',
  batchKept: 'déjà à jour, gardé',
  batchFoundOne: `{n} fichier .pub trouvé dans {src}.\nLes fichiers convertis iront dans${NBSP}: {out}`,
  batchFoundMany: `{n} fichiers .pub trouvés dans {src}.\nLes fichiers convertis iront dans${NBSP}: {out}`,
  batchChoose: 'Choisissez le format des fichiers convertis, puis le dossier qui contient les fichiers .pub.',
  zipOut: 'un fichier ZIP dans Téléchargements',
  batchNone: `Aucun fichier .pub dans «${NBSP}{src}${NBSP}» ni dans ses sous-dossiers.`,
  batchStopped: 'Conversion arrêtée.',
  noFileManager: `Aucun gestionnaire de fichiers n’est installé pour l’afficher. Emplacement${NBSP}: {folder}`,
  batchStoppedOne: `Conversion arrêtée${NBSP}: {ok} fichier converti{kept} sur {total}.`,
  batchStoppedMany: `Conversion arrêtée${NBSP}: {ok} fichiers convertis{kept} sur {total}.`,
  otherLink: `Ce lien mène à «${NBSP}{href}${NBSP}», sur l’ordinateur où le document a été fait${NBSP}: Ombrel ne peut pas l’ouvrir.`,
  unreadableOne: `1 image illisible${NBSP}: un cadre «${NBSP}image illisible${NBSP}» la remplace.`,
  unreadableMany: `{n} images illisibles${NBSP}: un cadre «${NBSP}image illisible${NBSP}» remplace chacune.`,
};
// Double-clicking a .pub file does not reach the program on macOS; on Linux the desktop entry
// that `make install` puts in place associates .pub files with it, so the full hint stays.
const HINT_DROP_ONLY = 'Vous pouvez aussi glisser des fichiers .pub dans cette fenêtre.';
const HEARTBEAT_MS = 5000;
const DOWNLOAD_URL_MS = 60 * 1000;
// A print frame stays for the print job, which the browser may still be reading; it never
// keeps the focus.
const PRINT_FRAME_MS = 10 * 60 * 1000;
const WINDOW_SIZE_MS = 800;
const BATCH_ROWS = 5000;

const $ = (selector) => document.querySelector(selector);

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text != null) node.textContent = text;
  return node;
}

function fmt(text, rec) {
  return text.replace(/\{(\w+)\}/g, (_, key) => (rec && rec[key] != null ? String(rec[key]) : ''));
}

const baseName = (name) => String(name).replace(/\.pub$/i, '');
const isPubName = (name) => /\.pub$/i.test(name);
const messageOf = (err) => (err && err.message ? err.message : String(err));
const pageCount = (n) => fmt(n > 1 ? T.pagesMany : T.pagesOne, { n });

// ---- Host API ----------------------------------------------------------------------------

/** @param {string} path @param {RequestInit & { post?: boolean }} [options] */
async function api(path, options = {}) {
  const { post, ...init } = options;
  init.method = init.body != null || post ? 'POST' : 'GET';
  const res = await fetch('/api/' + path, init);
  const isJson = (res.headers.get('Content-Type') || '').includes('json');
  const data = isJson ? await res.json() : null;
  if (!res.ok) {
    // The system's error number behind a host failure, when there is one (a full disk).
    const err = /** @type {Error & { systemError?: number }} */ (new Error((data && data.error) || 'HTTP ' + res.status));
    if (data && Number.isInteger(data.systemError)) err.systemError = data.systemError;
    throw err;
  }
  return data;
}

function json(path, rec) {
  return api(path, {
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(rec || {}),
  });
}

const quiet = () => {};

// ---- Window identity and heartbeat --------------------------------------------------------

const WIN = Math.random().toString(36).slice(2);

// The heartbeat also names the document shown, so that opening it again brings this window
// forward instead of a second one.
function ping() {
  const shown = current && current.srcId ? '&f=' + encodeURIComponent(current.srcId) : '';
  // And the folder of the conversion panel shown, for a second launch on that folder.
  const panel = job && job.folder && !$('#batch').hidden ? '&d=' + encodeURIComponent(job.folder) : '';
  return fetch('/api/ping?w=' + WIN + shown + panel).catch(quiet);
}

// The window's size, kept by the host for the next window, once a resize has settled.
let sizeTimer = 0;
function onResize() {
  clearTimeout(sizeTimer);
  sizeTimer = setTimeout(() => {
    if (document.fullscreenElement) return;
    json('window-size', { width: outerWidth, height: outerHeight }).catch(quiet);
  }, WINDOW_SIZE_MS);
}

// What work under way must still tell the host as the window goes, before its goodbye.
let onLeave = quiet;

function startHeartbeat() {
  ping();
  setInterval(ping, HEARTBEAT_MS);
  // A beacon still leaves while the page goes away (closing, reloading, navigating).
  addEventListener('pagehide', () => {
    onLeave();
    navigator.sendBeacon('/api/bye?w=' + WIN);
  });
  addEventListener('resize', onResize);
  // Once at the start too: a resize before this script ran, or the window manager's own choice
  // (a screen smaller than the size asked for), is the size the window has.
  onResize();
}

// ---- Host state ---------------------------------------------------------------------------

let state = {};

async function refreshState() {
  state = (await api('state')) || {};
  $('#about-version').textContent = state.version || '';
  if (state.os === 'darwin') $('#home .hint').textContent = HINT_DROP_ONLY;
  return state;
}

// ---- Reading and opening -----------------------------------------------------------------

// A source's bytes: a file the host registered (id) or one the browser holds (file).
async function readBytes(src) {
  try {
    if (src.file) return await src.file.arrayBuffer();
    const res = await fetch('/api/file?id=' + encodeURIComponent(src.id));
    if (!res.ok) throw new Error('read');
    return await res.arrayBuffer();
  } catch {
    const err = /** @type {Error & { code?: string }} */ (new Error('read'));
    err.code = 'read';
    throw err;
  }
}

// The words for a failure's code, and whether asking us to recover the file can help.
const errorText = (code) => openErrors.describe(code).text;
const canRescue = (code) => openErrors.describe(code).rescue;

const cm = (points) => ((points / 72) * 2.54).toFixed(1).replace('.', ',');

// A page as the window shows it: a sheet with its caption. The stage uses the same, so that
// a converted file is laid out exactly as it would be in the viewer.
function sheetFor(page, index, total) {
  const label = fmt(T.pageLabel, { n: index + 1, total });
  const figure = el('figure', 'sheet');
  const paper = el('div', 'paper');
  paper.innerHTML = page.svg;
  const svg = paper.querySelector('svg');
  // A group of readable text frames, not a picture with a name only.
  svg.setAttribute('role', 'group');
  svg.setAttribute('aria-roledescription', 'page');
  svg.setAttribute('aria-label', label);
  paper.style.aspectRatio = page.width + ' / ' + page.height;
  figure.append(paper, el('figcaption', null, `${label} · ${cm(page.width)} × ${cm(page.height)} cm`));
  return figure;
}

// Reads a source into root. Resolves to the open document; rejects with a `code`.
// beforeMount runs once the file has been read, before its pages are laid out.
async function openInto(root, src, beforeMount, holdPictures) {
  const bytes = await readBytes(src);
  // What the bytes alone tell (empty, not a compound file, cut short, too old a format).
  const wrong = openErrors.check(bytes);
  if (wrong) throw Object.assign(new Error(wrong), { code: wrong });
  return openDocument(bytes, { root, name: src.name, mountPage: sheetFor, beforeMount, holdPictures });
}

let current = null;

function showError(name, code) {
  $('#error-title').textContent = fmt(T.errTitle, { name });
  $('#error-text').textContent = errorText(code);
  $('#error-rescue').hidden = !canRescue(code);
  $('#error').hidden = false;
}

async function openOne(src) {
  $('#error').hidden = true;
  showPanel('home');
  setBusy(fmt(T.reading, { name: src.name }));
  const started = performance.now();
  let doc;
  try {
    doc = await openInto($('#pages'), src, () => {
      setBusy(T.rendering);
      showPanel('viewer');
      viewer.clear();
    });
  } catch (err) {
    if (err.cause) console.error('rendering failed:', err.cause);
    // The old pages may already be gone from the viewer; a document without pages is none.
    if (current && !current.svgs.every((svg) => svg.isConnected)) forgetDocument();
    showPanel('home');
    setBusy(null);
    showError(src.name, err.code);
    return;
  }
  const svgs = doc.pages.map((page) => page.svg);
  current = { name: src.name, doc, svgs, srcId: src.id || '', bytes: src.size || (src.file && src.file.size) || 0 };
  const seconds = ((performance.now() - started) / 1000).toFixed(1).replace('.', ',');
  $('#doc-name').textContent = src.name;
  $('#doc-meta').textContent = pageCount(svgs.length) + ' · ' + fmt(T.openedIn, { s: seconds });
  document.title = src.name + ' — Ombrel';
  if (doc.unreadablePictures) setNote(unreadableNote(doc.unreadablePictures));
  else setBusy(null);
  scrollTo(0, 0);
  $('#pages').scrollTo(0, 0);
  session.remember(current.srcId);
  viewer.show(svgs, src.page || 1, pageFrames(doc.pages).flat());
  if (current.srcId) ping();
}

function refreshRecent() {
  if (!state.version) return;
  showRecent({
    list: $('#recent-list'),
    section: $('#recent'),
    load: async () => ((await api('recent')) || {}).recent || [],
    open: (index) => json('open-recent', { index })
      .then((reply) => openList((reply && reply.files) || []))
      .catch((err) => setErr(messageOf(err))),
  });
}

// ---- Document properties ------------------------------------------------------------------

function showDocumentProperties() {
  const open = current;
  if (!open) return;
  showProperties({
    name: open.name,
    bytes: open.bytes,
    pages: open.doc.pages,
    properties: open.doc.properties,
    fonts: open.doc.fonts(),
  });
}

// ---- Links of the document ----------------------------------------------------------------

// The window's own question, when the host has no dialog program to ask it.
function askInWindow(text) {
  const dialog = $('#ask');
  $('#ask-text').textContent = text;
  dialog.returnValue = '';
  dialog.showModal();
  return new Promise((resolve) => dialog.addEventListener('close', () => resolve(dialog.returnValue === 'oui'), { once: true }));
}

async function openLink(url) {
  try {
    const reply = await json('open-link', { url });
    if (reply && reply.confirm && (await askInWindow(reply.confirm))) await json('open-link', { url, confirmed: true });
  } catch (err) {
    setErr(messageOf(err));
  }
}

function showPanel(id) {
  for (const name of ['home', 'viewer', 'batch']) $('#' + name).hidden = name !== id;
}

// ---- Status lines -------------------------------------------------------------------------

const statusLines = () => [$('#status'), $('#vstatus')];

function setBusy(msg) {
  for (const line of statusLines()) {
    line.textContent = msg || '';
    line.classList.toggle('busy', !!msg);
    line.classList.remove('err');
  }
  document.body.classList.toggle('is-busy', !!msg);
  if (msg) $('#reveal').hidden = true;
}

function setNote(msg, cls) {
  setBusy(null);
  for (const line of statusLines()) {
    line.textContent = msg;
    if (cls) line.classList.add(cls);
  }
}

const setErr = (msg) => setNote(msg, 'err');

let lastSaved = null;

function setSaved(path) {
  setNote(fmt(T.saved, { path }));
  lastSaved = path;
  $('#reveal').hidden = false;
}

// ---- Opening commands ---------------------------------------------------------------------

// One after the other, so that the host opens the windows in the order of the files.
function sendToWindows(files) {
  return files.reduce(
    (chain, file) => chain.then(() => json('new-window-file', { id: file.id }).catch(quiet)),
    Promise.resolve(),
  );
}

function openList(files) {
  if (!files.length) return Promise.resolve();
  sendToWindows(files.slice(1));
  return openOne(files[0]);
}

function cmdOpen() {
  if (!state.dialogs) {
    $('#pick-files').click();
    return;
  }
  json('open-dialog')
    .then((reply) => openList((reply && reply.files) || []))
    .catch((err) => setErr(messageOf(err)));
}

// A folder conversion starts with its format, so that the output folder the host makes next
// to the chosen one is named after what it will hold.
function cmdFolder() {
  job = null;
  stopRequested = false;
  showPanel('batch');
  document.title = 'Convertir un dossier — Ombrel';
  $('#batch-src').textContent = T.batchChoose;
  $('#batch-format').disabled = false;
  showPdfaChoice();
  showExistingChoice();
  $('#batch-setup').hidden = false;
  $('#batch-choose').hidden = false;
  $('#batch-start').hidden = true;
  $('#batch-done').hidden = true;
  $('#batch-rescue').hidden = true;
  $('#batch-progress').textContent = '';
  $('#batch-list').replaceChildren();
  $('#batch-format').focus();
}

// `offer`: the id of a folder the host was given at launch, which stands for the dialog's answer.
function chooseFolder(offer = '') {
  if (!state.dialogs && !offer) {
    $('#pick-folder').click();
    return;
  }
  const suffix = BATCH_SUFFIX[$('#batch-format').value] || BATCH_SUFFIX.pdf;
  const query = '?suffix=' + encodeURIComponent(suffix) + (offer ? '&offer=' + encodeURIComponent(offer) : '');
  return json('folder-dialog' + query)
    .then((reply) => {
      if (!reply || reply.cancel) return;
      prepareBatch({
        folder: reply.folder, source: reply.source, out: reply.out, outExists: !!reply.outExists, problem: reply.problem, files: reply.files || [],
      });
      // The host finds this window by its title when the folder is given again; the title comes
      // once the host knows the folder shown.
      if (reply.folder && reply.title) ping().then(() => { if (job && job.folder === reply.folder) document.title = reply.title; });
    })
    .catch((err) => setErr(messageOf(err)));
}

const browserSource = (file, rel) => (rel ? { file, name: file.name, rel } : { file, name: file.name });

// Several browser-held files become one batch that ends in a ZIP download.
function openBrowserFiles(files, source) {
  if (files.length === 1) openOne(browserSource(files[0]));
  else if (files.length > 1) prepareBatch({ folder: null, source, out: T.zipOut, files: files.map((f) => browserSource(f)) });
}

function onPickedFiles(event) {
  const input = event.target;
  const files = [...input.files].filter((f) => f.size > 0);
  input.value = '';
  openBrowserFiles(files, 'fichiers choisis');
}

function onPickedFolder(event) {
  const input = event.target;
  const all = [...input.files];
  input.value = '';
  if (!all.length) return;
  const source = all[0].webkitRelativePath.split('/')[0];
  const pubs = all
    .filter((f) => f.size > 0 && isPubName(f.name))
    .sort((a, b) => a.webkitRelativePath.localeCompare(b.webkitRelativePath));
  const files = pubs.map((f) => browserSource(f, f.webkitRelativePath.split('/').slice(1).join('/')));
  prepareBatch({ folder: null, source, out: T.zipOut, files });
}

// ---- Save, export, print, close -----------------------------------------------------------

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = el('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_MS);
}

async function saveBlob(blob, name, srcId = current ? current.srcId : '') {
  if (!state.dialogs) {
    download(blob, name);
    setNote(fmt(T.savedDownloads, { name }));
    return;
  }
  setBusy(T.saving);
  const reply = await api('save?name=' + encodeURIComponent(name) + '&src=' + encodeURIComponent(srcId || ''), {
    body: blob,
  });
  if (reply && reply.cancel) {
    setBusy(null);
    return;
  }
  setSaved(reply.path);
}

// extra: { pdfa: true } for a PDF/A-2b archive file.
async function exportAs(kind, extra = {}) {
  const open = current;
  if (!open) return;
  setBusy(extra.pdfa ? T.makingPdfA : T.making[kind]);
  /** @type {{ base: string, [option: string]: unknown }} */
  const options = { base: baseName(open.name), ...extra };
  if (kind === 'png') {
    // Several pages go into one archive, since the Save dialog names one file.
    Object.assign(options, { dpi: Number($('#png-dpi').value) || DEFAULT_DPI, zip: true });
    if (open.svgs.length > 1) options.onProgress = (n, total) => setBusy(fmt(T.makingPngN, { n, total }));
  }
  try {
    const [file] = await open.doc.export(kind, options);
    await saveBlob(file.blob, file.name, open.srcId);
  } catch (err) {
    console.error('export failed:', err);
    setErr(fmt(T.errExport, { msg: messageOf(err) }));
  }
}

async function printDoc() {
  const open = current;
  if (!open) return;
  setBusy(T.preparingPrint);
  let url;
  try {
    const [file] = await open.doc.export('pdf', { base: baseName(open.name) });
    url = URL.createObjectURL(file.blob);
  } catch (err) {
    console.error('print failed:', err);
    setErr(fmt(T.errExport, { msg: messageOf(err) }));
    return;
  }
  for (const old of document.querySelectorAll('.print-frame')) old.remove();
  const frame = el('iframe', 'print-frame');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  // The keyboard comes back to the pages as soon as the print dialog is given: the frame is
  // made inert, so nothing in it can hold the focus while the job lives.
  const takeBack = () => {
    frame.inert = true;
    if (document.activeElement === frame) frame.blur();
    window.focus();
    $('#pages').focus({ preventScroll: true });
  };
  frame.addEventListener('load', () => {
    try {
      frame.contentWindow.focus();
      frame.contentWindow.print();
    } catch (err) {
      setErr(messageOf(err));
    }
    takeBack();
    addEventListener('focus', takeBack, { once: true });
  });
  frame.src = url;
  document.body.append(frame);
  setTimeout(() => {
    frame.remove();
    URL.revokeObjectURL(url);
  }, PRINT_FRAME_MS);
  setBusy(null);
}

function forgetDocument() {
  current = null;
  viewer.clear();
  session.forget();
  $('#pages').replaceChildren();
  document.title = 'Ombrel';
}

function closeDoc() {
  forgetDocument();
  showPanel('home');
  setBusy(null);
  refreshRecent();
}

// Shown by the file manager, or, without one, named.
function reveal(path) {
  json('reveal', { path })
    .then((reply) => {
      if (reply && reply.shown === false) setNote(fmt(T.noFileManager, { folder: reply.folder }));
    })
    .catch((err) => setErr(messageOf(err)));
}

function revealSaved() {
  if (lastSaved) reveal(lastSaved);
}

// ---- Folder conversion --------------------------------------------------------------------

let job = null;
let stopRequested = false;

function setRow(row, text, cls) {
  row.s.textContent = text;
  row.li.classList.remove('working', 'done', 'failed');
  if (cls) row.li.classList.add(cls);
}

function showBatchSource() {
  const files = job.files || [];
  // `problem`: the host's words for a folder gone or unreadable, naming it.
  $('#batch-src').textContent = files.length
    ? fmt(files.length > 1 ? T.batchFoundMany : T.batchFoundOne, { n: files.length, src: job.source, out: job.out })
    : job.problem || fmt(T.batchNone, { src: job.source });
}

// The output folder is named after the format: another format, another name, before the run.
function onBatchFormat() {
  showPdfaChoice();
  const run = job;
  if (!run || !run.folder) return;
  const suffix = BATCH_SUFFIX[$('#batch-format').value] || BATCH_SUFFIX.pdf;
  json('folder-format', { folder: run.folder, suffix })
    .then((reply) => {
      if (job !== run || !reply) return;
      run.out = reply.out;
      run.outExists = !!reply.outExists;
      showBatchSource();
      showExistingChoice();
    })
    .catch((err) => setErr(messageOf(err)));
}

function prepareBatch(next) {
  job = next;
  stopRequested = false;
  showPanel('batch');
  const files = job.files || [];
  showBatchSource();
  $('#batch-setup').hidden = !files.length;
  $('#batch-choose').hidden = true;
  $('#batch-start').hidden = false;
  $('#batch-format').disabled = false;
  showPdfaChoice();
  $('#batch-keep').checked = true;
  showExistingChoice();
  $('#batch-done').hidden = true;
  $('#batch-rescue').hidden = true;
  $('#batch-progress').textContent = '';
  const list = $('#batch-list');
  list.replaceChildren();
  job.rows = files.slice(0, BATCH_ROWS).map((f) => {
    const li = el('li');
    const s = el('span', 'b-state', T.batchWaiting);
    li.append(el('span', 'b-name', f.rel || f.name), s);
    list.append(li);
    return { f, li, s };
  });
  if (!files.length) {
    $('#batch-reveal').hidden = true;
    $('#batch-done').hidden = false;
  }
  // Back from the folder dialog, the keyboard is on what to do next.
  (files.length ? $('#batch-start') : $('#btn-batch-close')).focus();
}

const BATCH_KINDS = { pdf: ['pdf'], pptx: ['pptx'], docx: ['docx'], png: ['png'], txt: ['txt'], both: ['pdf', 'pptx'] };
// The output folder's name ends with what it holds: « Affiches - PowerPoint ».
const BATCH_SUFFIX = { pdf: 'PDF', pptx: 'PowerPoint', docx: 'Word', png: 'PNG', txt: 'Texte', both: 'Conversions' };

// The PDF/A choice is offered with the formats that make a PDF.
const batchMakesPdf = () => (BATCH_KINDS[$('#batch-format').value] || []).includes('pdf');

function showPdfaChoice() {
  $('#batch-pdfa-box').hidden = !batchMakesPdf();
}

// An output folder an earlier run filled: keep what is up to date there, or replace it all.
function showExistingChoice() {
  $('#batch-existing').hidden = !(job && job.folder && job.outExists && (job.files || []).length);
}

// Makes one kind of output of an open document and hands each file to `write(name, blob)`;
// names keep the source's relative path. Images come one per page, numbered when there are
// several. A source marked `pdfa` gets PDF/A-2b archive files.
async function writeOutputs(kind, src, doc, write) {
  const files = await doc.export(kind, { base: src.out || baseName(src.rel || src.name), title: baseName(src.name), pdfa: !!src.pdfa });
  for (const file of files) await write(file.name, file.blob);
}

// Reads one file, lays it out on the stage and writes its outputs of the given kinds. Resolves
// to { pages } or to { error } with the message to show for that file. The stage holds one
// document at a time: a folder conversion started while another runs takes its turn file by
// file, instead of emptying the stage under the other's export.
let stageQueue = Promise.resolve();

function convertOnStage(src, kinds, write) {
  const turn = stageQueue.then(() => convertNow(src, kinds, write));
  stageQueue = turn.then(quiet, quiet);
  return turn;
}

// What a document's outputs lack, said in the window and in the report's message column.
const unreadableNote = (n) => (n > 1 ? fmt(T.unreadableMany, { n }) : T.unreadableOne);

async function convertNow(src, kinds, write) {
  const stage = $('#stage');
  let doc;
  try {
    doc = await openInto(stage, src, null, true);
  } catch (err) {
    if (err.cause) console.error('conversion failed:', src.name, err.cause);
    return { error: errorText(err.code), rescue: canRescue(err.code) };
  }
  try {
    for (const kind of kinds) await writeOutputs(kind, src, doc, write);
    return { pages: doc.pages.length, note: doc.unreadablePictures ? unreadableNote(doc.unreadablePictures) : '' };
  } catch (err) {
    console.error('conversion failed:', src.name, err);
    return { error: err && err.message && err.message !== 'read' ? err.message : T.errInternal };
  } finally {
    stage.replaceChildren();
  }
}

// `id`: the source file, for the window's own run (the host removes what a file not converted
// wrote when the window goes half-way).
const writeOut = (folder, name, blob, id = '') =>
  api('write-out?folder=' + encodeURIComponent(folder) + '&rel=' + encodeURIComponent(name) + (id ? '&id=' + encodeURIComponent(id) : ''), { body: blob });

// " · 3 min restantes": what is left at the pace of the files done so far.
function timeLeft(startedAt, done, left) {
  if (!done || !left) return '';
  const seconds = ((performance.now() - startedAt) / 1000 / done) * left;
  if (seconds < 60) return T.batchLeftUnder;
  const minutes = Math.round(seconds / 60);
  return minutes > 1 ? fmt(T.batchLeftMany, { n: minutes }) : T.batchLeftOne;
}

// The host writes rapport.csv into the output folder from these rows, every few seconds
// during the run and once at its end, so that a window closed half-way leaves one too.
const REPORT_PERIOD_MS = 3000;

function reportSaver(folder, rows) {
  let savedAt = 0;
  return async (now) => {
    if (!now && performance.now() - savedAt < REPORT_PERIOD_MS) return null;
    savedAt = performance.now();
    return json('folder-report?folder=' + encodeURIComponent(folder), { rows });
  };
}

// A folder chosen in the host's dialog is converted by the host the command line's way: pages
// of a headless browser take its files from one queue, several at once, and the host writes
// the outputs and rapport.csv; the panel follows it. Resolves to null when the host has no
// browser to run it in (the window then converts the files itself), else to how it ended.
const JOB_POLL_MS = 400;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function runOnHost(run, format, pdfa, keep) {
  let job;
  try {
    job = await json('folder-job', { folder: run.folder, kind: format, pdfa, keep, w: WIN });
  } catch (err) {
    return { refused: messageOf(err) };
  }
  // The files the host kept, which the window's own run passes over.
  const kept = new Map();
  const keptOf = (files) => {
    for (const file of files || []) if (file.kept) kept.set(file.index, file.outputs || []);
    return { inWindow: true, keptFiles: kept };
  };
  if (!job || job.inWindow) return keptOf(job && job.files);
  const ask = (path) => path + '?job=' + encodeURIComponent(job.job);
  const progress = $('#batch-progress');
  const end = { ok: 0, kept: 0, total: run.files.length, rescuable: 0 };
  let seen = 0;
  let startedAt = 0;
  let stopSent = false;
  for (;;) {
    if (stopRequested && !stopSent) {
      stopSent = true;
      json(ask('folder-job-stop')).catch(quiet);
    }
    let status;
    try {
      status = await api(ask('folder-job-status') + '&since=' + seen);
    } catch (err) {
      return { ...end, error: messageOf(err) };
    }
    if (status.inWindow) return keptOf(status.files);
    end.total = status.total;
    for (const i of status.working) {
      const row = run.rows[i];
      if (!row || row.li.classList.contains('working')) continue;
      setRow(row, T.batchWorking, 'working');
      row.li.scrollIntoView({ block: 'nearest' });
    }
    for (const file of status.files) {
      const row = run.rows[file.index];
      if (file.kept) {
        end.kept++;
        kept.set(file.index, file.outputs || []);
        if (row) setRow(row, T.batchKept, 'kept');
      } else if (file.error) {
        if (file.rescue !== false) end.rescuable++;
        if (row) setRow(row, file.error, 'failed');
      } else {
        end.ok++;
        if (row) setRow(row, pageCount(file.pages), 'done');
      }
    }
    seen += status.files.length;
    if (status.started && !startedAt) startedAt = performance.now();
    if (status.ended) return { ...end, stopped: !!status.stopped, report: status.report, reportError: status.reportError };
    progress.textContent =
      fmt(T.batchProgress, { n: Math.min(seen + 1, end.total), total: end.total }) +
      timeLeft(startedAt, seen - end.kept, end.total - seen);
    await sleep(JOB_POLL_MS);
  }
}

// How a run ended, counted, whether it ran to its end or was stopped.
function summary(stopped, ok, total, kept = 0) {
  const counts = { ok, total, kept: kept ? fmt(T.batchKeptPart, { n: kept }) : '' };
  if (stopped) return fmt(ok > 1 ? T.batchStoppedMany : T.batchStoppedOne, counts);
  return fmt(ok > 1 ? T.batchDoneMany : T.batchDoneOne, counts);
}

// The end of a run: the files that failed come first in the list, where they are seen, and the
// keyboard goes to what comes next.
function finishPanel(canReveal) {
  const list = $('#batch-list');
  const failed = [...list.querySelectorAll('li.failed')];
  for (const li of failed.reverse()) list.prepend(li);
  $('#batch-reveal').hidden = !canReveal;
  $('#batch-done').hidden = false;
  (canReveal ? $('#batch-reveal') : $('#btn-batch-close')).focus();
}

// The summary of a run the host made, as the window's own run shows it.
function showHostEnd(end) {
  const progress = $('#batch-progress');
  if (end.refused || end.error) {
    progress.textContent = end.refused || end.error;
  } else {
    progress.textContent = summary(end.stopped, end.ok, end.total, end.kept);
    if (end.report) progress.textContent += ' ' + fmt(T.batchReport, { path: end.report });
    else if (end.reportError) progress.textContent += ' ' + fmt(T.batchReportFailed, { msg: end.reportError });
  }
  $('#batch-rescue').hidden = !end.rescuable;
  finishPanel(end.ok + end.kept > 0);
}

async function runBatch() {
  const run = job;
  if (!run) return;
  const format = Object.hasOwn(BATCH_KINDS, $('#batch-format').value) ? $('#batch-format').value : 'pdf';
  const kinds = BATCH_KINDS[format];
  const pdfa = batchMakesPdf() && $('#batch-pdfa').checked;
  const keep = !$('#batch-existing').hidden && $('#batch-keep').checked;
  $('#batch-setup').hidden = true;
  $('#batch-stop').disabled = false;
  $('#batch-running').hidden = false;
  // Closing the window during the host's run ends it there: the host sees the window go, lets
  // the files in hand go unconverted and saves the report.
  const onHost = run.folder ? await runOnHost(run, format, pdfa, keep) : null;
  if (onHost && !('inWindow' in onHost)) {
    $('#batch-running').hidden = true;
    showHostEnd(onHost);
    return;
  }
  const zip = run.folder ? null : await createZip();
  let outputs = [];
  let writing = '';  // the id of the file whose outputs are being written
  const write = zip
    ? async (name, blob) => zip.file(name, blob)
    : async (name, blob) => outputs.push((await writeOut(run.folder, name, blob, writing)).path);
  const progress = $('#batch-progress');
  const total = run.rows.length;
  const report = run.rows.map((row) => ({ id: row.f.id, status: 'notDone', message: '' }));
  const saveReport = run.folder ? reportSaver(run.folder, report) : null;
  // Closed half-way, the window's own run leaves the report of what it did: each file written
  // whole or not at all (the host writes them so), the others « non converti ».
  if (run.folder) {
    onLeave = () => {
      const left = report.map((row) => (row.status === 'notDone' ? { ...row, message: T.batchStopped } : row));
      navigator.sendBeacon('/api/folder-report?folder=' + encodeURIComponent(run.folder), JSON.stringify({ rows: left, final: true }));
    };
  }
  const kept = onHost && 'keptFiles' in onHost ? onHost.keptFiles : new Map();
  let ok = 0;
  let rescuable = 0;
  const startedAt = performance.now();
  let converting = 0;
  for (let i = 0; i < total && !stopRequested; i++) {
    const row = run.rows[i];
    if (kept.has(i)) {
      setRow(row, T.batchKept, 'kept');
      report[i] = { id: row.f.id, status: 'kept', outputs: kept.get(i) };
      continue;
    }
    // The pace is that of the files converted, not of those kept.
    progress.textContent = fmt(T.batchProgress, { n: i + 1, total }) + timeLeft(startedAt, converting++, total - i);
    setRow(row, T.batchWorking, 'working');
    row.li.scrollIntoView({ block: 'nearest' });
    outputs = [];
    writing = row.f.id;
    const fileStarted = performance.now();
    const done = await convertOnStage(pdfa ? { ...row.f, pdfa } : row.f, kinds, write);
    const seconds = Math.round(performance.now() - fileStarted) / 1000;
    if (done.error) {
      setRow(row, done.error, 'failed');
      if (done.rescue !== false) rescuable++;
      report[i] = { id: row.f.id, status: 'failed', message: done.error, outputs, seconds };
    } else {
      setRow(row, pageCount(done.pages), 'done');
      ok++;
      report[i] = { id: row.f.id, status: 'converted', pages: done.pages, outputs, seconds, message: done.note };
    }
    if (saveReport) saveReport(false).catch(quiet);
  }
  onLeave = quiet;
  $('#batch-running').hidden = true;
  progress.textContent = summary(stopRequested, ok, total, kept.size);
  if (saveReport) {
    try {
      const saved = await saveReport(true);
      progress.textContent += ' ' + fmt(T.batchReport, { path: saved.path });
    } catch (err) {
      progress.textContent += ' ' + fmt(T.batchReportFailed, { msg: messageOf(err) });
    }
  }
  $('#batch-rescue').hidden = rescuable === 0;
  finishPanel(ok + kept.size > 0 && !!run.folder);
  if (zip && ok > 0) {
    const name = (run.source || 'ombrel') + ' - ' + BATCH_SUFFIX[format] + '.zip';
    try {
      download(await zip.generateAsync({ type: 'blob' }), name);
      progress.textContent += ' ' + fmt(T.savedDownloads, { name });
    } catch (err) {
      // The files were converted but reach no disk: the summary must not end at "Terminé".
      console.error('archive failed:', err);
      progress.textContent += ' ' + fmt(T.errExport, { msg: messageOf(err) });
    }
  }
}

// ---- Command-line conversion --------------------------------------------------------------

// `ombrel --convert=…` opens this page headless with "convert=1", as many times as files are
// converted at once: each page asks the host for the next file of its one queue, converts it
// exactly as a folder conversion would, and sends the file's outcome with its next request.
// "info": the document's facts as JSON, for `ombrel --info`.
const CONVERT_KINDS = { ...BATCH_KINDS, info: ['info'] };

async function runConvertJob(page) {
  let report = null;
  let ended = false;
  try {
    for (;;) {
      const next = await json('convert-next', report ? { page, report } : { page });
      if (!next || next.done) {
        ended = true;
        return;
      }
      const { index, item } = next;
      const kinds = CONVERT_KINDS[next.kind] || CONVERT_KINDS.pdf;
      const outputs = [];
      // The first output of a file is written last: once it is there, the file is whole (a
      // run stopped half-way leaves no "Menu-01.png" whose later pages are missing).
      const write = async (name, blob) => outputs.push({ name, blob });
      const done = await convertOnStage(next.pdfa ? { ...item, pdfa: true } : item, kinds, write);
      if (done.error) {
        report = { index, error: done.error, rescue: done.rescue !== false };
        continue;
      }
      const paths = [];
      try {
        for (const out of outputs.slice().reverse()) paths.unshift((await writeOut(item.folder, out.name, out.blob, item.id)).path);
        report = { index, pages: done.pages, outputs: paths, message: done.note };
      } catch (err) {
        // The host stops the run on a full disk by this number, not by the words.
        report = { index, error: messageOf(err), systemError: (err && err.systemError) || 0 };
      }
    }
  } finally {
    if (!ended) await json('convert-done').catch(quiet);
  }
}

// Back from the batch panel to the document that was open before it, if any.
function closeBatch() {
  showPanel(current ? 'viewer' : 'home');
  document.title = current ? current.name + ' — Ombrel' : 'Ombrel';
  setBusy(null);
  ping();
}

function revealBatch() {
  if (job && job.out) reveal(job.out);
}

// ---- Events -------------------------------------------------------------------------------

function onClick(event) {
  const link = event.target instanceof Element ? event.target.closest('a[data-external]') : null;
  if (!link) return;
  event.preventDefault();
  const url = link.getAttribute('href');
  if (url) json('external', { url }).catch(quiet);
}

function onKey(event) {
  if (!event.ctrlKey || event.altKey) return;
  const key = event.key.toLowerCase();
  let command = null;
  // The document's commands act on what the window shows, not on a document behind a panel.
  const reading = current && !$('#viewer').hidden;
  if (key === 'o') command = cmdOpen;
  else if (reading && key === 's') command = () => exportAs('pdf');
  else if (reading && key === 'p') command = printDoc;
  else if (reading && key === 'w') command = closeDoc;
  if (!command) return;
  event.preventDefault();
  command();
}

let dragDepth = 0;
const carriesFiles = (event) => !!event.dataTransfer && [...event.dataTransfer.types].includes('Files');

function endDrag() {
  dragDepth = 0;
  document.body.classList.remove('dragging');
}

function installDragAndDrop() {
  addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth++;
    document.body.classList.add('dragging');
  });
  addEventListener('dragover', (event) => {
    if (document.body.classList.contains('dragging')) event.preventDefault();
  });
  addEventListener('dragleave', () => {
    dragDepth--;
    if (dragDepth <= 0) endDrag();
  });
  addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    endDrag();
    const files = [...event.dataTransfer.files].filter((f) => f.size > 0 && isPubName(f.name));
    openBrowserFiles(files, 'fichiers déposés');
  });
}

function installHandlers() {
  swallowBrowserKeys();
  document.addEventListener('click', onClick);
  const on = (id, handler) => $('#' + id).addEventListener('click', handler);
  on('m-open', cmdOpen);
  on('b-open', cmdOpen);
  on('m-folder', cmdFolder);
  on('b-folder', cmdFolder);
  on('m-window', () => json('new-window').catch(quiet));
  on('m-about', () => $('#about').showModal());
  on('btn-pdf', () => exportAs('pdf'));
  on('btn-pdfa', () => exportAs('pdf', { pdfa: true }));
  on('btn-pptx', () => exportAs('pptx'));
  on('btn-docx', () => exportAs('docx'));
  on('btn-png', () => exportAs('png'));
  on('btn-txt', () => exportAs('txt'));
  on('btn-print', printDoc);
  on('btn-close', closeDoc);
  on('reveal', revealSaved);
  on('batch-start', runBatch);
  // The file being converted finishes; the run stops before the next one.
  on('batch-stop', () => {
    stopRequested = true;
    $('#batch-stop').disabled = true;
  });
  on('batch-choose', () => chooseFolder());
  $('#batch-format').addEventListener('change', onBatchFormat);
  on('batch-cancel', closeBatch);
  on('btn-batch-close', closeBatch);
  on('batch-reveal', revealBatch);
  $('#pick-files').addEventListener('change', onPickedFiles);
  $('#pick-folder').addEventListener('change', onPickedFolder);
  document.addEventListener('keydown', onKey);
  installDragAndDrop();
  viewer.attach({
    commands: {
      savePdf: () => exportAs('pdf'),
      print: printDoc,
      open: cmdOpen,
      openLink,
      otherLink: (href) => setNote(fmt(T.otherLink, { href })),
      properties: showDocumentProperties,
      // The host reads the clipboard: the page reading it would make the browser ask first.
      paste: {
        available: () => !!state.clipboard,
        read: () => api('clipboard', { post: true }).then((reply) => (reply && typeof reply.text === 'string' ? reply.text : null), () => null),
      },
    },
    hasDocument: () => !!current && !$('#viewer').hidden,
  });
}

// ---- Start-up -----------------------------------------------------------------------------

let pendingOpen = '';
let pendingPage = 1;

async function startPending() {
  try {
    await openPending();
  } finally {
    document.body.classList.remove('opening');
  }
}

async function openPending() {
  if (!pendingOpen) return;
  const ids = pendingOpen.split(',').filter(Boolean);
  pendingOpen = '';
  history.replaceState(null, '', '/');
  if (!ids.length) return;
  const reply = await api('describe?ids=' + encodeURIComponent(ids.join(',')));
  const files = (reply && reply.files) || [];
  if (!files.length) return;
  await openOne({ ...files[0], page: pendingPage });
  await sendToWindows(files.slice(1));
}

// A window launched on a folder (or on the folder panel alone) opens the folder conversion.
async function openFolderPanel(folder) {
  history.replaceState(null, '', '/');
  cmdFolder();
  document.body.classList.remove('opening');
  if (/^[0-9a-f]{16}$/.test(folder)) await chooseFolder(folder);
}

function start() {
  const params = new URLSearchParams(location.search);
  // A conversion page is no window: the host must not wait for it to close.
  if (params.get('convert') !== '1') startHeartbeat();
  installHandlers();
  pendingOpen = params.get('open') || '';
  const folder = params.get('dossier');
  // A window launched on a document goes straight to it: the home screen's choices stay out of
  // sight meanwhile.
  if (pendingOpen || folder !== null) document.body.classList.add('opening');
  // A reload reopens the document that was shown, at its page.
  const kept = session.restored();
  if (!pendingOpen && folder === null && kept) {
    pendingOpen = kept.doc;
    pendingPage = kept.page;
  }
  refreshState()
    .then(() => {
      refreshRecent();
      return folder === null ? startPending() : openFolderPanel(folder);
    })
    .catch((err) => {
      document.body.classList.remove('opening');
      setErr(messageOf(err));
    });
  prepareLibrary();
  if (params.get('convert') === '1') runConvertJob(Number(params.get('page')) || 0).catch((err) => console.error('conversion job failed:', err));
}

// What the window tests drive and read (they import this module into the page).
// eslint-disable-next-line import/no-unused-modules
export const desktop = Object.freeze({
  openOne,
  prepareBatch,
  runBatch,
  get current() {
    return current;
  },
  get state() {
    return state;
  },
});

start();
