// A document's text in reading order, for the text export, copy-all and search. The
// page draws its frames in the order the file stacks them, which is not the order a person
// reads: here each page's stories come in columns (of two frames sharing part of their width
// the upper one first, otherwise the left one), a story linked over several frames comes once,
// whole, where its first frame is, and a table's cells come row by row, tab-separated.

// Text of a laid-out paragraph; pieces of one paragraph cut across the frames of a chain
// (they keep its data-p) are joined again.
function paragraphsOf(elements) {
  const out = [];
  let last = null;
  for (const tf of elements) {
    for (const p of tf.querySelectorAll('p')) {
      const key = p.getAttribute('data-p');
      const text = p.innerText;
      if (last && key !== null && key === last.key) last.text += text;
      else out.push((last = { key, text }));
    }
  }
  return out.map((p) => p.text.replace(/\s+$/, '')).join('\n').trim();
}

// Of two boxes, which is read first: negative for a, positive for b.
function before(a, b) {
  const shared = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
  if (shared > 1) return a.y - b.y;
  return a.x - b.x;
}

// An insertion sort: the comparison is no total order for odd layouts, and a stable pass
// that keeps the drawing order of boxes that do not differ is what is wanted.
function readingOrder(blocks) {
  const out = [];
  for (const block of blocks) {
    let i = out.length;
    while (i > 0 && before(out[i - 1], block) > 0) i--;
    out.splice(i, 0, block);
  }
  return out;
}

// The frames of a chain in the order the layout pass flowed them (flow), or else by place
// in the chain, then in columns.
function flowOrder(frames) {
  if (frames.every((f) => f.chain && Number.isFinite(f.chain.flow))) {
    return frames.slice().sort((a, b) => a.chain.flow - b.chain.flow).map((f) => f.element);
  }
  const sorted = frames.slice().sort((a, b) => (a.chain ? a.chain.index : 0) - (b.chain ? b.chain.index : 0));
  return readingOrder(sorted).map((f) => f.element);
}

// The page's readable blocks: a box and a function giving its text.
function blocksOf(page, seen) {
  const frames = (page.frames || []).filter((f) => f.kind === 'text' && f.element);
  if (!page.frames) {
    // A bare page SVG: its frames in drawing order.
    return [...page.svg.querySelectorAll('foreignObject .pub-tf')].map((tf) => ({ x: 0, y: 0, w: 0, h: 0, text: () => paragraphsOf([tf]), elements: () => [tf] }));
  }
  const blocks = [];
  const tables = new Map();
  const started = [];
  for (const f of frames) {
    const box = { x: f.x, y: f.y, w: f.w, h: f.h };
    if (f.cell) {
      // Cells of one table turn about its centre: that names the table.
      const key = f.cx + ',' + f.cy;
      let table = tables.get(key);
      if (!table) {
        table = { ...box, cells: [], text: () => tableText(table.cells), elements: () => cellOrder(table.cells).flat().map((c) => c.element) };
        tables.set(key, table);
        blocks.push(table);
      }
      table.cells.push(f);
      table.x = Math.min(table.x, f.x);
      table.y = Math.min(table.y, f.y);
      continue;
    }
    const story = f.story || (f.chain ? f.chain.id : null);
    if (story === null) {
      blocks.push({ ...box, text: () => paragraphsOf([f.element]), elements: () => [f.element] });
    } else if (!seen.has(story)) {
      const chain = { ...box, frames: [], text: () => paragraphsOf(flowOrder(chain.frames)), elements: () => flowOrder(chain.frames) };
      seen.set(story, chain);
      started.push(chain);
      blocks.push(chain);
    }
    if (story !== null) seen.get(story).frames.push(f);
  }
  // A story is read where its first frame is read.
  for (const chain of started) Object.assign(chain, pick(readingOrder(chain.frames)[0]));
  return readingOrder(blocks);
}

const pick = (f) => ({ x: f.x, y: f.y, w: f.w, h: f.h });

// A table's cells as rows, each row left to right.
function cellOrder(cells) {
  const rows = new Map();
  for (const c of cells) {
    if (!rows.has(c.cell.row)) rows.set(c.cell.row, []);
    rows.get(c.cell.row).push(c);
  }
  return [...rows.keys()].sort((a, b) => a - b).map((r) => rows.get(r).sort((a, b) => a.cell.col - b.cell.col));
}

function tableText(cells) {
  return cellOrder(cells)
    .map((row) => row.map((c) => paragraphsOf([c.element]).replace(/\n/g, ' ')).join('\t'))
    .join('\n').trim();
}

// [text of page 1, text of page 2, ...]: the blocks of each page, a blank line between them.
function pageTexts(pages) {
  const seen = new Map();
  // Blocks first for every page, so that a story's later frames are known before any text.
  const all = Array.from(pages || [], (page) => blocksOf(page, seen));
  return all.map((blocks) => blocks.map((b) => b.text()).filter((t) => t !== '').join('\n\n'));
}

// [[text frames of page 1], ...] in the same order: a story whole where it starts, so that
// search and assistive technology read what the text export writes.
function pageFrames(pages) {
  const seen = new Map();
  const all = Array.from(pages || [], (page) => blocksOf(page, seen));
  return all.map((blocks) => blocks.flatMap((b) => b.elements()));
}

export { pageTexts, pageFrames };
