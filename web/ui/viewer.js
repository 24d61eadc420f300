// The reading tools of the viewer panel, tied together: zoom, page navigation, thumbnails,
// search, the window's own context menu, the document's links, facing and turned pages, full
// screen and presentation, the properties and the list of shortcuts, and the keys that go with
// them. The controller calls
// show() once a document's pages are in place and clear() when they go.
import { contextMenu } from './context-menu.js';
import { attachLinks } from './links.js';
import { attachMenuButton } from './menu-button.js';
import { attachPresentation, isPresenting, toggleFullScreen, togglePresentation } from './presentation.js';
import { isShortcutListKey, showShortcuts } from './shortcut-list.js';
import { pageNav } from './page-navigation.js';
import { search } from './search.js';
import { session } from './session.js';
import { thumbnails } from './thumbnails.js';
import { zoom } from './zoom.js';

const $ = (selector) => document.querySelector(selector);
const TEXTS = {
  pageOf: 'Page {n} sur {total}',
  total: 'sur {total}',
  copy: 'Copier',
  selectAll: 'Tout sélectionner',
  savePdf: 'Enregistrer en PDF',
  print: 'Imprimer',
  open: 'Ouvrir…',
};

let commands = {};
let hasDocument = () => false;
let svgs = [];

const fill = (text, rec) => text.replace(/\{(\w+)\}/g, (_, k) => String(rec[k]));
const viewerShown = () => !$('#viewer').hidden && svgs.length > 0;
const inField = (node) => node instanceof Element && !!node.closest('input, textarea, select, [contenteditable]');

function selectPages() {
  const selection = getSelection();
  selection.removeAllRanges();
  const range = document.createRange();
  range.selectNodeContents($('#pages'));
  selection.addRange(range);
}

function menuItems() {
  const selected = String(getSelection()).trim() !== '';
  const doc = hasDocument();
  /** @type {({ label: string, keys: string, disabled?: boolean, run: () => unknown } | '-')[]} */
  const items = [{ label: TEXTS.copy, keys: 'Ctrl+C', disabled: !selected, run: () => document.execCommand('copy') }];
  if (viewerShown()) items.push({ label: TEXTS.selectAll, keys: 'Ctrl+A', run: selectPages });
  items.push('-');
  if (doc) {
    items.push({ label: TEXTS.savePdf, keys: 'Ctrl+S', run: commands.savePdf });
    items.push({ label: TEXTS.print, keys: 'Ctrl+P', run: commands.print });
  } else {
    items.push({ label: TEXTS.open, keys: 'Ctrl+O', run: commands.open });
  }
  return items;
}

const ZOOM_KEYS = { '+': 1, '=': 1, Add: 1, '-': -1, _: -1, Subtract: -1, '0': 0 };

function onKey(event) {
  if (event.defaultPrevented) return;
  const ctrl = event.ctrlKey || event.metaKey;
  if (ctrl && !event.altKey && Object.hasOwn(ZOOM_KEYS, event.key)) {
    // The interface itself never zooms; the pages do when there are some.
    event.preventDefault();
    if (!viewerShown()) return;
    const move = ZOOM_KEYS[event.key];
    if (move === 0) zoom.set(1);
    else zoom.step(move);
    return;
  }
  if (ctrl && !event.altKey && event.key.toLowerCase() === 'f') {
    event.preventDefault();
    if (viewerShown()) search.focus();
    return;
  }
  if (ctrl && !event.altKey && event.key.toLowerCase() === 'a' && viewerShown() && !inField(event.target)) {
    event.preventDefault();
    selectPages();
    return;
  }
  if (event.key === 'F3' && viewerShown()) {
    event.preventDefault();
    if (event.shiftKey) search.previous();
    else search.next();
    return;
  }
  if (isShortcutListKey(event)) {
    event.preventDefault();
    showShortcuts();
    return;
  }
  if (!viewerShown() || isPresenting()) return;
  const plain = !ctrl && !event.altKey && !event.shiftKey;
  let command = null;
  if (plain && event.key === 'F11') command = toggleFullScreen;
  else if (plain && event.key === 'F5') command = togglePresentation;
  else if (event.altKey && !ctrl && event.key === 'Enter') command = commands.properties;
  else if (ctrl && !event.altKey && !inField(event.target) && (event.key === 'ArrowRight' || event.key === 'ArrowLeft')) {
    command = () => turn(event.key === 'ArrowRight' ? 1 : -1);
  } else if (plain && event.key.toLowerCase() === 'd' && !inField(event.target)) command = toggleFacing;
  if (command) {
    event.preventDefault();
    command();
    return;
  }
  if (!inField(event.target) && pageNav.onKey(event)) event.preventDefault();
}

// Turned, the page being read stays the one in view.
function turn(direction) {
  const at = pageNav.current;
  zoom.rotate(direction);
  if (at) pageNav.goTo(at);
}

function toggleFacing() {
  zoom.setFacing(!zoom.facing);
  $('#v-facing').setAttribute('aria-checked', String(zoom.facing));
}

function onWheel(event) {
  if (!event.ctrlKey) return;
  event.preventDefault();
  if (viewerShown()) zoom.onWheel(event);
}

// options.commands: { savePdf, print, open, openLink(url), otherLink(href), properties, paste };
// paste: { available(), read() } of the clipboard's text (absent: no « Coller » in text fields).
// options.hasDocument(): whether one is open.
function attach(options) {
  commands = options.commands || {};
  hasDocument = options.hasDocument || hasDocument;
  const scroller = $('#pages');
  zoom.attach({
    scroller,
    select: $('#zoom-level'),
    change: () => pageNav.total && thumbnails.mark(pageNav.current),
  });
  $('#zoom-in').addEventListener('click', () => zoom.step(1));
  $('#zoom-out').addEventListener('click', () => zoom.step(-1));
  pageNav.attach({ scroller, field: $('#page-num'), total: $('#page-total') });
  thumbnails.attach({
    strip: $('#thumbs'),
    toggle: $('#btn-thumbs'),
    goTo: (n) => pageNav.goTo(n),
  });
  pageNav.listen((n) => {
    thumbnails.mark(n);
    if (n) session.rememberPage(n);
  });
  search.attach({
    box: $('#find-text'),
    count: $('#find-count'),
    scroller,
    prev: $('#find-prev'),
    next: $('#find-next'),
    done: () => scroller.focus({ preventScroll: true }),
  });
  contextMenu.attach(menuItems, commands.paste || null);
  attachLinks({
    root: scroller,
    goTo: (n) => pageNav.goTo(n),
    open: (url) => commands.openLink && commands.openLink(url),
    other: (href) => commands.otherLink && commands.otherLink(href),
  });
  attachPresentation({
    pages: scroller,
    stage: $('#presentation'),
    svgs: () => svgs,
    current: () => pageNav.current,
    goTo: (n) => pageNav.goTo(n),
    label: (n) => fill(TEXTS.pageOf, { n, total: svgs.length }),
  });
  attachMenuButton($('#btn-view-menu'));
  attachMenuButton($('#btn-more-formats'));
  const on = (id, run) => $('#' + id).addEventListener('click', run);
  on('v-facing', toggleFacing);
  on('v-turn-right', () => turn(1));
  on('v-turn-left', () => turn(-1));
  on('v-full', toggleFullScreen);
  on('v-present', togglePresentation);
  on('v-properties', () => commands.properties && commands.properties());
  on('v-shortcuts', showShortcuts);
  document.addEventListener('keydown', onKey);
  addEventListener('wheel', onWheel, { passive: false });
}

let shown = 0;

// Assistive technology reads each page's text frames in reading order, not in the order the
// file stacks them: the page owns them in that order.
function ownInOrder(frames) {
  shown++;
  svgs.forEach((svg, p) => {
    const ids = [];
    frames.forEach((tf, k) => {
      const holder = tf.closest('foreignObject');
      if (!holder || holder.ownerSVGElement !== svg) return;
      if (!holder.id) holder.id = `om-text-${shown}-${p + 1}-${k + 1}`;
      ids.push(holder.id);
    });
    if (ids.length) svg.setAttribute('aria-owns', ids.join(' '));
  });
}

// The document's pages are in place (figures in #pages); page: where to start reading;
// frames: the text frames of all pages in reading order.
function show(list, page, frames) {
  svgs = [...list];
  const figures = svgs.map((svg) => svg.closest('figure'));
  const total = svgs.length;
  const order = frames || svgs.flatMap((svg) => [...svg.querySelectorAll('.pub-tf')]);
  ownInOrder(order);
  zoom.show(figures);
  pageNav.show(figures, fill(TEXTS.total, { total }));
  thumbnails.show(svgs, (n) => fill(TEXTS.pageOf, { n, total }));
  search.show(order);
  if (page > 1) pageNav.goTo(page);
}

function clear() {
  svgs = [];
  zoom.clear();
  pageNav.clear();
  thumbnails.clear();
  search.clear();
}

export const viewer = Object.freeze({ attach, show, clear });
