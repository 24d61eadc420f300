/*
 * What the laid-out page knows of each text frame's text, recorded into the frame table for the
 * writers that rebuild frames as text boxes (PowerPoint, Word), so that they read records, not
 * the live markup:
 *   pieces   the parts of its story's paragraphs the frame holds, in order: { style (the
 *            paragraph's record, an index into the document's paragraph styles, which names the
 *            paragraph), from, to (character offsets in the paragraph's text, a line break one
 *            character), top, h (the piece's place below the frame's content box and height) };
 *            a linked story's paragraph cut by the flow shows in two frames
 *   textTop  where its first visible character starts: { piece, y } below the frame's top (its
 *            box, padding included)
 *   floats   the wrap floats its text keeps clear of: [{ x0, y0, x1, y1 }] from the content box
 *   lines    beside floats only: its lines, [{ piece, at (where the line starts in the piece's
 *            paragraph), y0, y1 }], top to bottom
 * Lengths are page points. Only upright frames get floats and lines: a turned frame's screen
 * boxes are not its own.
 */

/** @typedef {import('../model/types.js').TextFrame} TextFrame */

const isFloat = (el) => el.classList && el.classList.contains('pub-wrap');

// The text of a paragraph's element, as its record holds it: a line break is one character,
// floats hold none. visit(node, offset) sees each text node and the offset it starts at.
function textLength(el, visit, start = 0) {
  let n = start;
  for (const c of el.childNodes) {
    if (c.nodeType === 3) {
      if (visit) visit(c, n);
      n += c.data.length;
    } else if (c.nodeType === 1 && !isFloat(c)) {
      n = c.localName === 'br' ? n + 1 : textLength(c, visit, n);
    }
  }
  return n;
}

// Screen rectangles to page points from the content box.
function relative(r, box, K) {
  return { x0: (r.left - box.left) * K, y0: (r.top - box.top) * K, x1: (r.right - box.left) * K, y1: (r.bottom - box.top) * K };
}

function charRect(range, node, i) {
  range.setStart(node, i);
  range.setEnd(node, i + 1);
  const r = range.getClientRects()[0];
  return r && (r.width > 0 || r.height > 0) ? r : null;
}

// The lines of the frame's pieces, by the first character of each word: a word whose box
// overlaps the current line by less than half its height starts the next one.
function measureLines(ps, box, K, range) {
  const lines = [];
  ps.forEach((p, piece) => {
    let line = null;
    textLength(p, (node, offset) => {
      const re = /\S+/g;
      for (let m; (m = re.exec(node.data));) {
        const r = charRect(range, node, m.index);
        if (!r) continue;
        const y0 = (r.top - box.top) * K, y1 = (r.bottom - box.top) * K;
        if (line && Math.min(line.y1, y1) - Math.max(line.y0, y0) > 0.5 * Math.min(line.y1 - line.y0, y1 - y0)) {
          line.y0 = Math.min(line.y0, y0);
          line.y1 = Math.max(line.y1, y1);
        } else {
          line = { piece, at: offset + m.index, y0, y1 };
          lines.push(line);
        }
      }
    });
  });
  return lines.sort((a, b) => a.y0 - b.y0);
}

/** @param {TextFrame} frame @param {number} K page points per screen pixel */
function measureFrame(frame, K) {
  const tf = frame.element;
  const box = tf.getBoundingClientRect();
  const ps = Array.from(tf.children).filter((c) => c.localName === 'p');
  const range = tf.ownerDocument.createRange();
  frame.pieces = ps.map((p) => {
    const r = p.getBoundingClientRect();
    return { style: Number(p.getAttribute('data-p')), from: 0, to: textLength(p), top: (r.top - box.top) * K, h: r.height * K };
  });
  frame.textTop = null;
  const top = tf.parentElement.getBoundingClientRect().top;
  for (let i = 0; i < ps.length && !frame.textTop; i++) {
    textLength(ps[i], (node) => {
      const at = frame.textTop ? -1 : node.data.search(/\S/);
      const r = at >= 0 ? charRect(range, node, at) : null;
      if (r) frame.textTop = { piece: i, y: (r.top - top) * K };
    });
  }
  const upright = !frame.rotate;
  frame.floats = upright ? Array.from(tf.children).filter(isFloat).map((f) => f.getBoundingClientRect())
    .filter((r) => r.width >= 0.5 && r.height >= 0.5).map((r) => relative(r, box, K)) : [];
  frame.lines = frame.floats.length ? measureLines(ps, box, K, range) : [];
}

// A linked story's frames hold its paragraphs one after another, in the order the flow went
// through them: a paragraph's piece starts where its piece in the previous frame ended.
function joinPieces(frames) {
  const chains = new Map();
  for (const f of frames) {
    if (!f.chain || !f.pieces) continue;
    if (!chains.has(f.chain.id)) chains.set(f.chain.id, []);
    chains.get(f.chain.id).push(f);
  }
  for (const chain of chains.values()) {
    const done = new Map(); // paragraph style -> offset reached
    for (const f of chain.sort((a, b) => a.chain.flow - b.chain.flow)) {
      for (const p of f.pieces) {
        const from = done.get(p.style) || 0;
        p.from = from;
        p.to += from;
        done.set(p.style, p.to);
      }
      for (const l of f.lines) l.at += f.pieces[l.piece].from;
    }
  }
}

/**
 * Records each text frame's pieces, first character, floats and lines (see above) once the
 * layout pass has placed the text and measureFrames has given each frame its element.
 * @param {import('../model/types.js').DocumentPage[]} pages
 */
function recordFrameText(pages) {
  const all = [];
  for (const page of pages) {
    const screen = page.svg.getBoundingClientRect().width;
    const K = screen > 0 ? page.width / screen : 0;
    for (const frame of page.frames) {
      if (frame.kind !== 'text' || !frame.element || !K) continue;
      measureFrame(frame, K);
      all.push(frame);
    }
  }
  joinPieces(all);
}

export { recordFrameText };
