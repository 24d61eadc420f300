// Zoom of the shown pages. Every page keeps the size it was laid out at (its SVG's width and
// height, 96 px per inch) and is only drawn larger or smaller: the sheet's width changes and
// the page's view box scales with it, so no line of text is ever broken again. The factor is a
// fit (automatic, width, whole page) or a number (1 = 100 %).

const NBSP = '\u00a0';
const STEPS = [0.1, 0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5];
const MIN = STEPS[0];
const MAX = STEPS[STEPS.length - 1];
// The automatic fit never draws a page wider than this, as the window always did.
const AUTO_MAX_PX = 900;
/** @type {(string | number)[]} */
const FITS = ['auto', 'width', 'page'];

let scroller = null;
let select = null;
// The level shown when it is none of the list's presets (a step of the wheel, of the buttons).
/** @type {HTMLOptionElement | null} */
let custom = null;
let sheets = [];
/** @type {string | number} a fit ('auto', 'width', 'page') or a factor */
let mode = 'auto';
let factor = 1;
/** @type {(factor: number) => void} */
let onChange = () => {};

const percent = (z) => Math.round(z * 100) + NBSP + '%';

let turn = 0;  // the pages' rotation, clockwise: 0, 90, 180 or 270 degrees
let facing = false;  // two pages side by side, the first one alone

function pageSize(sheet) {
  const svg = sheet.querySelector('.paper > svg');
  return { w: Number(svg.getAttribute('width')) || 816, h: Number(svg.getAttribute('height')) || 1056 };
}

// The size a page takes on the desk: its own, or the other way round once turned a quarter.
function naturalSize(sheet) {
  const size = pageSize(sheet);
  return turn % 180 ? { w: size.h, h: size.w } : size;
}

// Facing pages share the width between two.
const columns = () => (facing && sheets.length > 1 ? 2 : 1);

// Room for one page inside the scroller: its padding, and a page's caption below it.
function room() {
  const style = getComputedStyle(scroller);
  const w = scroller.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const caption = sheets[0] ? sheets[0].querySelector('figcaption') : null;
  const below = caption ? caption.offsetHeight + parseFloat(getComputedStyle(caption).marginTop) : 0;
  const h = scroller.clientHeight - 2 * Math.min(parseFloat(style.paddingTop), 24) - below;
  return { w: Math.max(w, 50), h: Math.max(h, 50) };
}

function fitFactor(fit) {
  if (!sheets.length) return 1;
  const sizes = sheets.map(naturalSize);
  const widest = Math.max(...sizes.map((s) => s.w));
  const tallest = Math.max(...sizes.map((s) => s.h));
  const { w: across, h } = room();
  // The gap between facing pages.
  const w = (across - (columns() - 1) * 6) / columns();
  if (fit === 'auto') return Math.min(w, AUTO_MAX_PX) / widest;
  if (fit === 'width') return w / widest;
  return Math.min(w / widest, h / tallest);
}

// The point of the document under (x, y) of the scroller's box, as a page and a fraction of
// it, so that the same point can be brought back there after the pages changed size.
function anchorAt(x, y) {
  const box = scroller.getBoundingClientRect();
  for (const sheet of sheets) {
    const paper = sheet.querySelector('.paper').getBoundingClientRect();
    if (paper.bottom + 36 >= box.top + y || sheet === sheets[sheets.length - 1]) {
      return { sheet, x, y, fx: (box.left + x - paper.left) / paper.width, fy: (box.top + y - paper.top) / paper.height };
    }
  }
  return null;
}

function restore(anchor) {
  if (!anchor) return;
  const box = scroller.getBoundingClientRect();
  const paper = anchor.sheet.querySelector('.paper').getBoundingClientRect();
  scroller.scrollLeft += paper.left + anchor.fx * paper.width - (box.left + anchor.x);
  scroller.scrollTop += paper.top + anchor.fy * paper.height - (box.top + anchor.y);
}

function showLevel() {
  if (!select) return;
  const value = FITS.includes(mode) ? mode : String(factor);
  const preset = [...select.options].find((o) => o !== custom && o.value === value);
  // The list offers the level shown only while no preset names it: never an empty choice.
  if (preset) custom.remove();
  else {
    custom.value = String(value);
    custom.textContent = percent(factor);
    select.append(custom);
  }
  select.value = value;
  select.title = 'Zoom' + NBSP + ': ' + percent(factor);
}

function apply(anchor) {
  factor = typeof mode === 'string' ? fitFactor(mode) : mode;
  factor = Math.min(MAX, Math.max(MIN, factor));
  for (const sheet of sheets) {
    sheet.style.width = (naturalSize(sheet).w * factor).toFixed(2) + 'px';
    drawTurned(sheet);
  }
  restore(anchor);
  showLevel();
  onChange(factor);
}

// A turned page: its paper takes the turned shape and the page is drawn turned inside it, at
// the zoom's size (the page itself is never laid out again).
function drawTurned(sheet) {
  const paper = sheet.querySelector('.paper');
  const svg = paper.querySelector('svg');
  const { w, h } = pageSize(sheet);
  if (!turn) {
    delete sheet.dataset.turn;
    paper.style.aspectRatio = w + ' / ' + h;
    svg.style.removeProperty('width');
    svg.style.removeProperty('height');
    svg.style.removeProperty('transform');
    return;
  }
  const turned = naturalSize(sheet);
  sheet.dataset.turn = String(turn);
  paper.style.aspectRatio = turned.w + ' / ' + turned.h;
  svg.style.width = (w * factor).toFixed(2) + 'px';
  svg.style.height = (h * factor).toFixed(2) + 'px';
  svg.style.transform = `translate(-50%, -50%) rotate(${turn}deg)`;
}

// Turns the pages a quarter clockwise (+1) or the other way (-1).
function rotate(direction) {
  if (!sheets.length) return;
  turn = (((turn + 90 * Math.sign(direction)) % 360) + 360) % 360;
  apply(null);
}

function setFacing(on) {
  facing = !!on;
  scroller.classList.toggle('facing', facing);
  if (sheets.length) apply(middle());
}

function middle() {
  return anchorAt(scroller.clientWidth / 2, Math.min(scroller.clientHeight / 3, 200));
}

// Sets a fit ('auto', 'width', 'page') or a factor; `anchor` from anchorAt, else the middle.
function set(level, anchor) {
  if (!sheets.length) return;
  const keep = anchor || middle();
  mode = FITS.includes(level) ? level : Math.min(MAX, Math.max(MIN, Number(level) || 1));
  apply(keep);
}

// One step up (+1) or down (-1) from whatever factor is shown now.
function step(direction, anchor) {
  const next =
    direction > 0 ? STEPS.find((s) => s > factor + 0.001) || MAX : [...STEPS].reverse().find((s) => s < factor - 0.001) || MIN;
  set(next, anchor);
}

let wheelRest = 0;

// Ctrl+wheel and pinching zoom the pages around the pointer. A wheel's notch is one step; a
// touchpad's small deltas zoom smoothly.
function onWheel(event) {
  const anchorBox = scroller.getBoundingClientRect();
  const anchor = anchorAt(event.clientX - anchorBox.left, event.clientY - anchorBox.top);
  if (Math.abs(event.deltaY) >= 50 || event.deltaMode !== 0) {
    step(event.deltaY < 0 ? 1 : -1, anchor);
    return;
  }
  wheelRest += event.deltaY;
  if (Math.abs(wheelRest) < 2) return;
  set(factor * Math.exp(-wheelRest * 0.01), anchor);
  wheelRest = 0;
}

// scroller: the element that scrolls the pages; levelSelect: the zoom choice; change(factor)
// is told after every zoom.
function attach(options) {
  scroller = options.scroller;
  select = options.select || null;
  onChange = options.change || onChange;
  if (select) {
    custom = document.createElement('option');
    custom.dataset.custom = '';
    select.addEventListener('change', () => set(FITS.includes(select.value) ? select.value : Number(select.value)));
  }
  // A fit follows the window's size; a fixed factor keeps its place.
  new ResizeObserver(() => {
    if (sheets.length && FITS.includes(mode)) apply(middle());
  }).observe(scroller);
}

// The pages of the document now shown: its figures, each holding a paper and its SVG.
function show(figures) {
  sheets = [...figures];
  apply(null);
}

// The next document is shown unturned; facing pages stay the reader's choice.
function clear() {
  sheets = [];
  turn = 0;
}

export const zoom = Object.freeze({
  attach,
  show,
  clear,
  set,
  step,
  onWheel,
  anchorAt,
  rotate,
  setFacing,
  get facing() {
    return facing;
  },
  get turn() {
    return turn;
  },
  get factor() {
    return factor;
  },
  get mode() {
    return mode;
  },
});
