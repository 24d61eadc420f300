/*
 * Table rows grow to their text, as Publisher's do: a row is as tall as the tallest of its
 * cells' text (a cell over several rows counts in its last one), and the rows below move down
 * by what the rows above grew. Each cell is a text frame of its own (data-table, data-row,
 * data-rows on its .pub-tf); its foreignObject and box take the new place and height.
 */

// The height, in the frame's own units, that a cell's text needs beyond its box.
function shortfall(tf) {
  const outer = tf.parentElement;
  const cs = getComputedStyle(outer);
  const available = outer.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
  const needed = tf.offsetHeight * (parseFloat(tf.style.zoom) || 1);
  return Math.max(0, needed - available);
}

function growTable(cells) {
  const place = cells.map((tf) => ({
    tf, fo: tf.closest('foreignObject'), outer: tf.parentElement,
    row: Number(tf.getAttribute('data-row')) || 0, rows: Math.max(1, Number(tf.getAttribute('data-rows')) || 1),
    short: shortfall(tf),
  }));
  const count = Math.max(...place.map((c) => c.row + c.rows));
  const grow = new Array(count).fill(0);
  for (const c of place) if (c.rows === 1) grow[c.row] = Math.max(grow[c.row], c.short);
  // A cell over several rows: what the rows it spans did not give it, on its last one.
  for (const c of place) {
    if (c.rows === 1) continue;
    const given = grow.slice(c.row, c.row + c.rows).reduce((a, b) => a + b, 0);
    const last = c.row + c.rows - 1;
    grow[last] += Math.max(0, c.short - given);
  }
  if (!grow.some((g) => g > 0.5)) return;
  const above = (row) => grow.slice(0, row).reduce((a, b) => a + b, 0);
  for (const c of place) {
    const down = above(c.row);
    const taller = grow.slice(c.row, c.row + c.rows).reduce((a, b) => a + b, 0);
    if (!c.fo || (down < 0.01 && taller < 0.01)) continue;
    const y = parseFloat(c.fo.getAttribute('y')) || 0, h = parseFloat(c.fo.getAttribute('height')) || 0;
    c.fo.setAttribute('y', (y + down).toFixed(2));
    c.fo.setAttribute('height', (h + taller).toFixed(2));
    c.outer.style.height = (h + taller).toFixed(2) + 'px';
  }
}

// Grows the rows of every table under root.
function growTableRows(root) {
  const tables = new Map();
  for (const tf of root.querySelectorAll('.pub-tf[data-table]')) {
    const id = tf.getAttribute('data-table');
    if (!tables.has(id)) tables.set(id, []);
    tables.get(id).push(tf);
  }
  for (const cells of tables.values()) growTable(cells);
}

export { growTableRows };
