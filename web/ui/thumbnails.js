// The strip of page thumbnails beside the pages: one button per page showing a copy of the
// laid-out page, made only when it scrolls into the strip, so that a long document opens as
// fast as a short one. The copy is drawn by the browser like the page itself (same line
// breaks, no export pass), is hidden from assistive technology, selection and search, and
// renames its ids so that the page's own references keep pointing at the page. The strip can
// be hidden; the choice is kept for next time.

const STORE_KEY = 'ombrel.thumbnails';

let strip = null;
let toggle = null;
/** @type {(n: number) => void} */
let goTo = () => {};
let items = [];
let observer = null;
let generation = 0;

function shown() {
  try {
    return localStorage.getItem(STORE_KEY) !== 'hidden';
  } catch {
    return true;
  }
}

function setShown(on) {
  strip.hidden = !on || !items.length;
  if (toggle) toggle.setAttribute('aria-pressed', String(on));
  try {
    localStorage.setItem(STORE_KEY, on ? 'shown' : 'hidden');
  } catch {
    /* the choice lasts this window only */
  }
}

const URL_REF = /url\(\s*(['"]?)#([^'")\s]+)\1\s*\)/g;

function copyOf(svg, n) {
  const copy = svg.cloneNode(true);
  const ids = new Map();
  for (const node of copy.querySelectorAll('[id]')) {
    ids.set(node.id, `thumb${n}-${node.id}`);
    node.id = ids.get(node.id);
  }
  if (ids.size) {
    for (const node of [copy, ...copy.querySelectorAll('*')]) {
      for (const attr of [...node.attributes]) {
        if (!attr.value.includes('#')) continue;
        let value = attr.value.replace(URL_REF, (whole, q, id) => (ids.has(id) ? `url(#${ids.get(id)})` : whole));
        if (value.startsWith('#') && ids.has(value.slice(1))) value = '#' + ids.get(value.slice(1));
        if (value !== attr.value) attr.value = value;
      }
    }
  }
  for (const name of ['role', 'aria-label', 'aria-roledescription', 'aria-owns', 'width', 'height']) copy.removeAttribute(name);
  copy.setAttribute('aria-hidden', 'true');
  return copy;
}

function draw(item, n) {
  if (item.drawn) return;
  item.drawn = true;
  item.frame.append(copyOf(item.svg, n));
}

const MOVES = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1, Home: 'first', End: 'last' };

// The arrows move from thumbnail to thumbnail, and the pages with them.
function onArrow(event) {
  if (event.ctrlKey || event.altKey || event.metaKey || !Object.hasOwn(MOVES, event.key)) return;
  const at = items.findIndex((item) => item.button === event.currentTarget);
  const move = MOVES[event.key];
  const next = move === 'first' ? 0 : move === 'last' ? items.length - 1 : Math.min(items.length - 1, Math.max(0, at + move));
  event.preventDefault();
  items[next].button.focus();
  goTo(next + 1);
}

// strip: the container; toggle: the show/hide button; goTo(n): shows page n.
function attach(options) {
  strip = options.strip;
  toggle = options.toggle || null;
  goTo = options.goTo || goTo;
  if (toggle) toggle.addEventListener('click', () => setShown(toggle.getAttribute('aria-pressed') !== 'true'));
  setShown(shown());
}

function show(svgs, labelOf) {
  clear();
  const mine = generation;
  observer = new IntersectionObserver(
    (entries) => {
      if (mine !== generation) return;
      for (const entry of entries) {
        const n = Number(/** @type {HTMLElement} */ (entry.target).dataset.page);
        if (entry.isIntersecting) draw(items[n - 1], n);
      }
    },
    { root: strip, rootMargin: '200px 0px' },
  );
  items = svgs.map((svg, i) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'thumb';
    button.dataset.page = String(i + 1);
    button.title = labelOf(i + 1);
    button.setAttribute('aria-label', labelOf(i + 1));
    const frame = document.createElement('span');
    frame.className = 'thumb-paper';
    frame.inert = true;
    const w = Number(svg.getAttribute('width')) || 816;
    const h = Number(svg.getAttribute('height')) || 1056;
    frame.style.aspectRatio = w + ' / ' + h;
    const number = document.createElement('span');
    number.className = 'thumb-number';
    number.textContent = String(i + 1);
    number.setAttribute('aria-hidden', 'true');
    button.append(frame, number);
    button.addEventListener('click', () => goTo(i + 1));
    button.addEventListener('keydown', onArrow);
    strip.append(button);
    observer.observe(button);
    return { svg, button, frame, drawn: false };
  });
  setShown(shown());
}

// Marks the current page and keeps it in sight in the strip.
function mark(n) {
  items.forEach((item, i) => {
    if (i + 1 === n) item.button.setAttribute('aria-current', 'page');
    else item.button.removeAttribute('aria-current');
  });
  const item = items[n - 1];
  if (item && !strip.hidden) {
    const box = strip.getBoundingClientRect();
    const it = item.button.getBoundingClientRect();
    if (it.top < box.top || it.bottom > box.bottom) strip.scrollTop += it.top - box.top - (box.height - it.height) / 2;
  }
}

function clear() {
  generation++;
  if (observer) observer.disconnect();
  observer = null;
  items = [];
  if (strip) {
    strip.replaceChildren();
    strip.hidden = true;
  }
}

export const thumbnails = Object.freeze({ attach, show, mark, clear });
