/*
 * The live layout pass over page SVGs inserted in the document. Words of a horizontal scale
 * take their scaled width, tabs reach their stops and table rows grow to their text; linked frames pass the text that does
 * not fit on to the next frame of their story, on the same page or a later one; other frames
 * that overflow are narrowed (the face drawn narrower, down to 0.8), else shrunk (CSS zoom)
 * down to 0.72, else both. Then each page's frame table learns what only the laid-out page knows:
 * the live element of each text frame, its narrowing and shrink factors and what the flow did
 * to it.
 */
import { layoutTabs } from './tabs.js';
import { growTableRows } from './table-rows.js';

// One edge ('bottom' or 'right') of a frame's content box, in screen pixels: the inline
// padding is in points, scaled by the screen size over the inline size along that axis.
function contentEdge(outer, edge, size) {
  const rect = outer.getBoundingClientRect();
  const pad = parseFloat(outer.style.getPropertyValue('padding-' + edge)) || 0;
  const inline = parseFloat(outer.style[size]);
  const scale = rect[size] / (inline > 0 ? inline : rect[size] || 1);
  return rect[edge] - pad * scale;
}

const frameLimit = (outer) => contentEdge(outer, 'bottom', 'height');
const frameRight = (outer) => contentEdge(outer, 'right', 'width');

// Whether the last piece of a range lies past the frame: below the limit or, in a frame of
// several columns, in an overflow column to the right of the right limit.
function pastLimit(range, limit, right) {
  const rects = range.getClientRects();
  if (!rects.length) return null;
  const last = rects[rects.length - 1];
  return last.bottom > limit + 0.5 || (right !== undefined && last.left >= right - 0.5);
}

// First text position whose line ends below the limit, backed up to the start of its word.
// right is given for frames of several columns, whose overflow runs to the right.
function cutPoint(tf, limit, right) {
  const doc = tf.ownerDocument;
  const walker = doc.createTreeWalker(tf, 4 /* NodeFilter.SHOW_TEXT */);
  const range = doc.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const len = node.data.length;
    if (!len) continue;
    range.selectNodeContents(node);
    if (!pastLimit(range, limit, right)) continue;
    let lo = 0, hi = len - 1, answer = len - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      range.setStart(node, mid);
      range.setEnd(node, mid + 1);
      if (pastLimit(range, limit, right)) {
        answer = mid;
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
    while (answer > 0 && !/\s/.test(node.data[answer - 1])) answer--;
    return { node, offset: answer };
  }
  return null;
}

// Takes everything from the cut to the end of the frame out of it. Range extraction clones
// the paragraph and span that the cut splits, attributes and all.
function takeFrom(tf, cut) {
  const range = tf.ownerDocument.createRange();
  let node = cut.node;
  if (cut.offset === 0) {
    // The whole node moves: take its first-child ancestors whole rather than leave empty
    // shells (an empty paragraph would still hold a line) behind.
    while (node.parentNode !== tf && node.parentNode.firstChild === node) node = node.parentNode;
    range.setStartBefore(node);
  } else {
    range.setStart(node, cut.offset);
  }
  range.setEnd(tf, tf.childNodes.length);
  return range.extractContents();
}

function ownFloats(tf) {
  return Array.from(tf.children).filter((c) => c.classList.contains('pub-wrap'));
}

// What the pass did to frames of linked chains, for measureFrames: frames filled from their
// top (the cut is found from there), and frames whose text carries on from the previous one.
const filledFromTop = new WeakSet();
const carriedOn = new WeakSet();

function flowChain(frames) {
  for (let k = 0; k < frames.length - 1; k++) {
    const cur = frames[k], next = frames[k + 1];
    const outer = cur.parentElement;
    const alignment = outer.style.justifyContent;
    outer.style.justifyContent = 'flex-start';
    filledFromTop.add(cur);
    const columns = Number(cur.style.columnCount) > 1;
    const cut = cutPoint(cur, frameLimit(outer), columns ? frameRight(outer) : undefined);
    if (!cut) {
      // The story ends here: this frame keeps its own alignment, the next ones stay empty.
      outer.style.justifyContent = alignment;
      filledFromTop.delete(cur);
      for (const f of frames.slice(k + 1)) f.textContent = '';
      return;
    }
    const moved = takeFrom(cur, cut);
    for (const f of moved.querySelectorAll('.pub-wrap')) f.remove();
    const floats = ownFloats(next);
    next.textContent = '';
    for (const f of floats) next.appendChild(f);
    next.appendChild(moved);
    carriedOn.add(next);
    const firstPara = Array.from(next.children).find((c) => c.tagName.toLowerCase() === 'p');
    if (firstPara) firstPara.style.textIndent = '0';
  }
}

// Without the file's story order, a story's frames come in drawing order, which is not
// always the order of the links (a newsletter's middle column may come first). They are
// then read page by page, and on a page in columns: of two frames that share part of their
// width the upper one comes first, otherwise the one on the left. Frames that do not differ
// keep their drawing order.
function frameBox(tf) {
  const fo = tf.closest('foreignObject');
  const get = (name) => parseFloat(fo && fo.getAttribute(name)) || 0;
  return { x: get('x'), y: get('y'), w: get('width') };
}

function readingOrder(frames) {
  const boxes = new Map(frames.map((f) => [f, frameBox(f)]));
  const before = (a, b) => {
    const p = boxes.get(a), q = boxes.get(b);
    const shared = Math.min(p.x + p.w, q.x + q.w) - Math.max(p.x, q.x);
    if (shared > 1) return p.y - q.y;
    return p.x - q.x;
  };
  // Insertion sort: the comparison is not a total order for odd layouts, and a stable,
  // predictable pass over a handful of frames is all that is needed.
  const out = [];
  for (const f of frames) {
    let i = out.length;
    while (i > 0 && before(out[i - 1], f) > 0) i--;
    out.splice(i, 0, f);
  }
  return out;
}

function storyOrder(frames) {
  const index = (f) => Number(f.getAttribute('data-chain-i'));
  frames.sort((a, b) => index(a) - index(b));
  if (frames.every((f) => f.hasAttribute('data-chain-order'))) {
    const order = (f) => Number(f.getAttribute('data-chain-order'));
    return frames.slice().sort((a, b) => order(a) - order(b) || index(a) - index(b));
  }
  const pages = new Map();
  for (const f of frames) {
    const svg = f.closest('svg');
    if (!pages.has(svg)) pages.set(svg, []);
    pages.get(svg).push(f);
  }
  return [...pages.values()].flatMap(readingOrder);
}

function flowChains(root) {
  const groups = new Map();
  for (const tf of root.querySelectorAll('.pub-tf[data-chain]')) {
    const id = tf.getAttribute('data-chain');
    if (!groups.has(id)) groups.set(id, []);
    groups.get(id).push(tf);
  }
  for (const frames of groups.values()) {
    if (frames.length < 2) {
      frames[0].removeAttribute('data-chain');
      continue;
    }
    const flow = storyOrder(frames);
    flow.forEach((f, i) => f.setAttribute('data-chain-flow', String(i)));
    flowChain(flow);
  }
}

// The shrink steps tried after 1: 0.98 down to 0.72.
const ZOOMS = Array.from({ length: 14 }, (_, i) => Math.round((0.98 - 0.02 * i) * 100) / 100);

// The narrowing steps: 0.98 down to 0.8, the width of a condensed face beside its regular
// one. A substitute face wider than the file's keeps the file's size where a narrower drawing
// of it holds the text; only then does the text get smaller.
const NARROWS = Array.from({ length: 10 }, (_, i) => Math.round((0.98 - 0.02 * i) * 100) / 100);
const NARROWEST = NARROWS[NARROWS.length - 1];

// The room a frame gives its text, and the height its text takes on the page: the space after
// its last paragraph is no part of it, as in Publisher.
function room(tf) {
  const outer = tf.parentElement;
  const cs = getComputedStyle(outer);
  return outer.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
}

function textHeight(tf) {
  const last = tf.lastElementChild;
  const after = last && last.tagName.toLowerCase() === 'p' ? parseFloat(getComputedStyle(last).marginBottom) || 0 : 0;
  return (tf.offsetHeight - after) * (parseFloat(tf.style.zoom) || 1);
}

function shrinkFrame(tf) {
  const outer = tf.parentElement;
  const cs = getComputedStyle(outer);
  const available = room(tf);
  const width = outer.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  const wide = () => tf.scrollWidth > tf.clientWidth + 1;
  const overflows = () => textHeight(tf) > available + 1 || wide();
  if (!overflows()) return;
  const floats = ownFloats(tf);
  const sizes = floats.map((f) => [parseFloat(f.style.width) || 0, parseFloat(f.style.height) || 0]);
  // A narrowed frame lays its text out in a box wider by 1 / narrow, drawn narrower by narrow
  // from its left edge: the same frame on the page, more of each line in it.
  const apply = ({ narrow, zoom }) => {
    if (zoom === 1) tf.style.removeProperty('zoom');
    else tf.style.zoom = zoom.toFixed(2);
    if (narrow === 1) {
      for (const p of ['width', 'transform', 'transform-origin']) tf.style.removeProperty(p);
    } else {
      tf.style.width = (width / (narrow * zoom)).toFixed(2) + 'px';
      tf.style.transform = 'scaleX(' + narrow + ')';
      tf.style.transformOrigin = '0 0';
    }
    floats.forEach((f, i) => {
      f.style.width = sizes[i][0] / (zoom * narrow) + 'px';
      f.style.height = sizes[i][1] / zoom + 'px';
    });
  };
  // The first of the steps (mildest first) at which the text fits, found by halving (a
  // narrower or smaller text never needs more room), or -1: a layout of the document per try.
  const firstFit = (steps) => {
    const fits = (step) => {
      apply(step);
      return !overflows();
    };
    if (!fits(steps[steps.length - 1])) return -1;
    let lo = 0, hi = steps.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (fits(steps[mid])) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  const firstWhere = (steps, ok) => {
    for (const step of steps) {
      apply(step);
      if (ok()) return;
    }
    apply({ narrow: 1, zoom: 1 });
  };
  // Narrower at the file's size; else smaller, as a whole; else both, with as little
  // narrowing as that size still needs.
  const narrowed = NARROWS.map((narrow) => ({ narrow, zoom: 1 }));
  let at = firstFit(narrowed);
  if (at >= 0) {
    apply(narrowed[at]);
    return;
  }
  const smaller = ZOOMS.map((zoom) => ({ narrow: 1, zoom }));
  at = firstFit(smaller);
  if (at >= 0) {
    apply(smaller[at]);
    return;
  }
  const both = ZOOMS.map((zoom) => ({ narrow: NARROWEST, zoom }));
  at = firstFit(both);
  if (at < 0) {
    // The text stays clipped at its size, but is narrowed as far as that saves lines (a title
    // that wrapped only in the substitute face keeps its words on its visible line).
    apply({ narrow: NARROWEST, zoom: 1 });
    const lines = tf.offsetHeight;
    firstWhere([1, ...NARROWS].map((narrow) => ({ narrow, zoom: 1 })), () => tf.offsetHeight <= lines + 0.5 && !wide());
    return;
  }
  const zoom = both[at].zoom;
  const relaxed = NARROWS.map((narrow) => ({ narrow, zoom }));
  apply(relaxed[firstFit(relaxed)]);
}

// The frames whose text may not fit, found with two layouts of the whole document instead of
// two per frame (each frame's fit depends on nothing outside it). shrinkFrame decides.
function mayOverflow(frames) {
  const tall = frames.map((tf) => textHeight(tf) > room(tf) + 1);
  const rest = frames.filter((tf, i) => !tall[i]);
  const wide = new Set(rest.filter((tf) => tf.scrollWidth > tf.clientWidth + 1));
  return frames.filter((tf, i) => tall[i] || wide.has(tf));
}

// Each word of a horizontal scale (an inline block scaled from its left edge) takes its scaled
// width: its right margin gives back what the scale takes away (widths read first, then set).
function scaleWords(root) {
  const words = Array.from(root.querySelectorAll('.pub-sx'));
  const widths = words.map((w) => w.offsetWidth);
  words.forEach((w, i) => {
    const scale = Number(w.getAttribute('data-sx')) || 1;
    w.style.marginRight = (-(1 - scale) * widths[i]).toFixed(2) + 'px';
  });
}

function layout(root) {
  if (!root || typeof root.querySelectorAll !== 'function') return;
  scaleWords(root);
  layoutTabs(root);
  growTableRows(root);
  flowChains(root);
  // Text that the flow moved on to another frame stands elsewhere on its lines.
  layoutTabs(root, (tf) => carriedOn.has(tf));
  const loose = Array.from(root.querySelectorAll('.pub-tf')).filter((tf) => !tf.hasAttribute('data-chain'));
  for (const tf of mayOverflow(loose)) shrinkFrame(tf);
}

function overflowsNow(tf) {
  return textHeight(tf) > room(tf) + 1;
}

// Adds to each text frame of a mounted page ({ svg, frames }) its live element (`element`,
// the frame's .pub-tf), its shrink factor (`zoom`, 1 when not shrunk), its narrowing
// (`narrow`, the horizontal scale of its text, 1 when not narrowed: a writer that cannot
// scale a face draws it at zoom * narrow of its size), for a table's cell its place and
// height once its rows grew to their text (`y`, `h`), whether the pass
// filled it from its top whatever its alignment (`fromTop`: a linked frame that the story
// reached before its last, or a frame whose text overflows it) and whether its text carries
// on from the previous frame (`continues`: its first paragraph has no first-line indent), and
// drops the chain of frames that the pass did not link.
function measureFrames(page) {
  for (const frame of page.frames || []) {
    if (frame.kind !== 'text') continue;
    const tf = page.svg.querySelector('.pub-tf[data-frame="' + frame.id + '"]');
    frame.element = tf;
    frame.zoom = tf ? parseFloat(tf.style.zoom) || 1 : 1;
    const narrowed = tf && /scaleX\(([0-9.]+)\)/.exec(tf.style.transform);
    frame.narrow = narrowed ? Number(narrowed[1]) : 1;
    // A table's cell takes the place and height its grown rows gave it.
    const fo = frame.cell && tf ? tf.closest('foreignObject') : null;
    if (fo) {
      frame.y = Number(fo.getAttribute('y'));
      frame.h = Number(fo.getAttribute('height'));
    }
    // A frame whose text does not fit is laid out from its top whatever its alignment (safe
    // alignment): no writer may hide the start of its text either.
    frame.fromTop = Boolean(tf) && (filledFromTop.has(tf) || (frame.valign !== 'top' && overflowsNow(tf)));
    frame.continues = Boolean(tf) && carriedOn.has(tf);
    // A chain of one frame is no chain after the pass; the others learn their place in
    // the flow (flow).
    if (frame.chain && !(tf && tf.hasAttribute('data-chain'))) frame.chain = null;
    else if (frame.chain) frame.chain.flow = Number(tf.getAttribute('data-chain-flow'));
  }
}

export { layout, measureFrames };
