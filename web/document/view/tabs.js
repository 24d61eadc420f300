/*
 * Tabs at their stops: each tab of a laid-out frame (a .pub-tab span, an inline block) takes
 * the width that brings the text after it to the paragraph's next stop, measured from the text
 * area's left edge: the stops the file gives (data-tabs on the paragraph: left, center, right
 * or decimal, with a leader), then the default stops every DEFAULT_STOP points. A leader fills
 * the tab's width with its character.
 */

// Publisher's default tab interval: half an inch.
const DEFAULT_STOP = 36;

// The stops of a paragraph, from its data-tabs ("position type leader" items, ";" between).
// A hanging indent is a stop too, as in every word processor: a list item's marker and tab
// bring its text to the indent.
function stopsOf(p) {
  const text = p.getAttribute('data-tabs');
  const stops = text ? text.split(';').map((item) => {
    const [position, type, leader] = item.split(' ');
    return { position: Number(position), type: type || 'left', leader: leader ? decodeURIComponent(leader) : '' };
  }).filter((s) => Number.isFinite(s.position)) : [];
  const cs = getComputedStyle(p);
  const indent = parseFloat(cs.marginLeft) || 0;
  if ((parseFloat(cs.textIndent) || 0) < 0 && indent > 0) stops.push({ position: indent, type: 'left', leader: '' });
  return stops.sort((a, b) => a.position - b.position);
}

// The screen pixels per point of a frame's text area, and its left edge on screen.
function textArea(tf) {
  const rect = tf.getBoundingClientRect();
  const inline = tf.offsetWidth;
  const scale = inline > 0 ? rect.width / inline : 1;
  return { left: rect.left, scale };
}

// The text after a tab up to the next tab or the paragraph's end, as a range.
function segmentAfter(tab, p) {
  const range = tab.ownerDocument.createRange();
  range.setStartAfter(tab);
  const next = [...p.querySelectorAll('.pub-tab')].find((t) => t !== tab
    && (tab.compareDocumentPosition(t) & 4 /* FOLLOWING */));
  if (next) range.setEndBefore(next);
  else range.setEnd(p, p.childNodes.length);
  return range;
}

// The width in points of the part of a segment that a stop aligns: all of it for right and
// centre stops, up to its first full stop for decimal ones; only what stays on the tab's line.
function alignedWidth(range, stop, top, scale) {
  let measured = range;
  if (stop.type === 'char') {
    const walker = range.commonAncestorContainer.ownerDocument.createTreeWalker(range.commonAncestorContainer, 4);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!range.intersectsNode(node)) continue;
      const at = node.data.indexOf('.');
      if (at < 0) continue;
      const start = node === range.startContainer ? range.startOffset : 0;
      if (at < start) continue;
      measured = range.cloneRange();
      measured.setEnd(node, at);
      break;
    }
  }
  let left = Infinity, right = -Infinity;
  for (const r of measured.getClientRects()) {
    if (r.width <= 0 || Math.abs(r.top - top) > 2) continue;
    left = Math.min(left, r.left);
    right = Math.max(right, r.right);
  }
  return right > left ? (right - left) / scale : 0;
}

// As many leader characters as the tab's width holds (width in points).
function leaderText(tab, leader, width, scale) {
  const probe = tab.ownerDocument.createElement('span');
  probe.style.whiteSpace = 'pre';
  probe.textContent = leader.repeat(8);
  tab.appendChild(probe);
  const one = probe.getBoundingClientRect().width / 8;
  probe.remove();
  return one > 0 ? leader.repeat(Math.max(0, Math.floor((width * scale) / one))) : '';
}

// A tab becomes an inline block of its width (its tab character drawn as nothing), holding its
// leader flush against the stop; the paragraph's indent and alignment stay outside it.
function layoutTab(tab, p, area, stops) {
  Object.assign(tab.style, { display: 'inline-block', tabSize: '0', textIndent: '0', textAlign: 'right', width: '0px' });
  let fill = tab.querySelector('.pub-leader');
  if (fill) fill.textContent = '';
  const box = tab.getBoundingClientRect();
  const x = (box.left - area.left) / area.scale;
  // As in CSS, a stop closer than half a digit's width is passed over for the next one.
  const past = x + 0.25 * (parseFloat(getComputedStyle(tab).fontSize) || 10);
  const stop = stops.find((s) => s.position > past)
    || { position: (Math.floor(past / DEFAULT_STOP) + 1) * DEFAULT_STOP, type: 'left', leader: '' };
  let width = stop.position - x;
  if (stop.type !== 'left') {
    const aligned = alignedWidth(segmentAfter(tab, p), stop, box.top, area.scale);
    width -= stop.type === 'center' ? aligned / 2 : aligned;
  }
  width = Math.max(0, width);
  tab.style.width = width.toFixed(2) + 'px';
  if (stop.leader) {
    if (!fill) {
      fill = tab.ownerDocument.createElement('span');
      fill.className = 'pub-leader';
      fill.style.whiteSpace = 'pre';
      tab.appendChild(fill);
    }
    fill.textContent = leaderText(tab, stop.leader, width, area.scale);
  }
}

// Lays out the tabs of every frame under root (of those `only` keeps), paragraph by paragraph,
// each tab once the ones before it have their width.
/**
 * @param {ParentNode} root
 * @param {(tf: Element) => boolean} [only]
 */
function layoutTabs(root, only = () => true) {
  for (const tf of root.querySelectorAll('.pub-tf')) {
    if (!only(tf)) continue;
    const tabs = tf.querySelectorAll('.pub-tab');
    if (!tabs.length) continue;
    const area = textArea(tf);
    for (const tab of tabs) {
      const p = tab.closest('p');
      if (p) layoutTab(tab, p, area, stopsOf(p));
    }
  }
}

export { layoutTabs };
