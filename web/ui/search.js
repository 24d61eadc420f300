// Finding text in the shown document: every match across the pages is highlighted (the
// browser's highlight ranges, which leave the laid-out pages untouched), one is the current
// match, brought into view, and the count says where it is ("3 sur 12"). Letter case, accents,
// apostrophes and non-breaking spaces do not matter.

const NBSP = '\u00a0';
const ALL = 'ombrel-find';
const CURRENT = 'ombrel-find-current';
const TEXTS = { count: '{n} sur {total}', none: 'Aucun résultat' };
const DEBOUNCE_MS = 120;

let box = null;
let countLabel = null;
let scroller = null;
let frames = [];
let index = null; // [{ text, nodes: [{ node, start }] }] per frame, built at the first search
let matches = [];
let at = -1;

// One character as compared: without accents or case; curly apostrophes and every space alike.
function fold(c) {
  if (c === '’' || c === '‘' || c === 'ʼ') return "'";
  if (/\s/.test(c) || c === NBSP || c === '\u202f') return ' ';
  return c.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

function foldText(text) {
  let out = '';
  for (const c of text) out += fold(c);
  return out;
}

const BLOCKS = 'p, div, li, td, th, h1, h2, h3, h4, h5, h6';

// The text of each frame, folded, and where each folded character came from. Paragraphs are
// kept apart by one space, so that a match never joins the end of one with the next.
function buildIndex() {
  index = [];
  for (const frame of frames) {
    const entry = { text: '', map: [] };
    const walker = document.createTreeWalker(frame, NodeFilter.SHOW_TEXT);
    let block = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const own = node.parentElement ? node.parentElement.closest(BLOCKS) : null;
      if (block && own !== block && entry.text && !entry.text.endsWith(' ')) {
        entry.text += ' ';
        entry.map.push(null);
      }
      block = own;
      const value = node.nodeValue;
      let offset = 0;
      for (const c of value) {
        const folded = fold(c);
        for (let k = 0; k < folded.length; k++) {
          entry.text += folded[k];
          entry.map.push({ node, start: offset, end: offset + c.length });
        }
        offset += c.length;
      }
    }
    if (entry.text.trim()) index.push(entry);
  }
}

function rangeOf(entry, from, to) {
  let first = null;
  let last = null;
  for (let i = from; i < to; i++) {
    if (!entry.map[i]) continue;
    if (!first) first = entry.map[i];
    last = entry.map[i];
  }
  if (!first) return null;
  const range = document.createRange();
  range.setStart(first.node, first.start);
  range.setEnd(last.node, last.end);
  return range;
}

function find(query) {
  const needle = foldText(query).replace(/ +/g, ' ');
  const found = [];
  if (!needle.trim()) return found;
  if (!index) buildIndex();
  for (const entry of index) {
    for (let i = entry.text.indexOf(needle); i >= 0; i = entry.text.indexOf(needle, i + needle.length)) {
      const range = rangeOf(entry, i, i + needle.length);
      if (range) found.push(range);
    }
  }
  return found;
}

function paint() {
  if (!window.CSS || !CSS.highlights) return;
  CSS.highlights.set(ALL, new Highlight(...matches));
  if (at >= 0) CSS.highlights.set(CURRENT, new Highlight(matches[at]));
  else CSS.highlights.delete(CURRENT);
}

function tell() {
  if (!countLabel) return;
  const query = box ? box.value.trim() : '';
  countLabel.textContent = !query ? '' : matches.length ? TEXTS.count.replace('{n}', String(at + 1)).replace('{total}', String(matches.length)) : TEXTS.none;
  countLabel.classList.toggle('none', !!query && !matches.length);
}

// Scrolls the pages so that the current match is well inside the view.
function reveal() {
  const range = matches[at];
  if (!range || !scroller) return;
  const r = range.getBoundingClientRect();
  const view = scroller.getBoundingClientRect();
  if (r.top < view.top + 40 || r.bottom > view.bottom - 40) scroller.scrollTop += r.top - view.top - view.height / 3;
  if (r.left < view.left + 20 || r.right > view.right - 20) scroller.scrollLeft += r.left - view.left - view.width / 2;
}

let searched = '';

function run(keepPlace) {
  const before = at >= 0 ? matches[at] : null;
  searched = box ? box.value : '';
  matches = find(searched);
  at = matches.length ? 0 : -1;
  if (keepPlace && before) {
    const i = matches.findIndex((m) => m.compareBoundaryPoints(Range.START_TO_START, before) >= 0);
    if (i >= 0) at = i;
  }
  paint();
  tell();
  reveal();
}

function move(direction) {
  if (!matches.length) {
    run(false);
    return;
  }
  at = (at + direction + matches.length) % matches.length;
  paint();
  tell();
  reveal();
}

let timer = 0;

// box: the search field; count: where "3 sur 12" is told; scroller: what scrolls the pages;
// prev, next: the step buttons.
function attach(options) {
  box = options.box;
  countLabel = options.count || null;
  scroller = options.scroller || null;
  box.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => run(false), DEBOUNCE_MS);
  });
  box.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      clearTimeout(timer);
      // The first Enter after typing shows the first match; the next ones step.
      if (box.value !== searched) run(false);
      else move(event.shiftKey ? -1 : 1);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      box.value = '';
      run(false);
      if (options.done) options.done();
    }
  });
  if (options.prev) options.prev.addEventListener('click', () => move(-1));
  if (options.next) options.next.addEventListener('click', () => move(1));
}

// Ctrl+F: the field takes the focus with its text selected, ready for a new word.
function focus() {
  if (!box) return;
  box.focus();
  box.select();
}

// The document's text frames in the order a reader meets them (matches are counted so).
function show(list) {
  frames = [...list];
  index = null;
  if (box && box.value.trim()) run(false);
}

function clear() {
  frames = [];
  index = null;
  matches = [];
  at = -1;
  paint();
  if (box) box.value = '';
  tell();
}

export const search = Object.freeze({
  attach,
  show,
  clear,
  focus,
  next: () => move(1),
  previous: () => move(-1),
  get count() {
    return matches.length;
  },
  get position() {
    return at + 1;
  },
});
