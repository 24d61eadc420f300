// The converter's vector pictures that hold words (drawn metafiles, crops of them) shown inside
// the page rather than as pictures of their own: a picture shown as an image is a document
// apart, where the page's faces do not reach, so its words would come out in the system's fonts.
// Inlined, its words take the face the family table gives theirs (as the PDF and PNG writers
// draw them), its ids are made its own (a page may show one metafile twice), and the writers get
// the image back (restorePictures). A picture without words stays an image: it would only cost
// the page its nodes.
//
// Only the converter's own vocabulary is inlined (converter/src/metafile/README.md): anything
// else in a picture (a script, a style, a link, an outside reference) keeps it an image, where
// the browser draws it without scripts or loads.
import { fontStack } from '../model/font-families.js';
import { pictureFamily } from './render.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const XML_NS = 'http://www.w3.org/XML/1998/namespace';
const SVG_URL = 'data:image/svg+xml;base64,';
const BITMAP_URL = /^data:image\/(png|jpeg|gif|bmp|webp);base64,[A-Za-z0-9+/=]*$/;
// Where an inlined picture keeps the image it stands for: its attributes as [name, value], and
// its picture (the href, which the list leaves out) apart.
const PICTURE = 'data-picture';
const PICTURE_HREF = 'data-picture-href';
// Where a pattern so changed keeps its attributes as they were.
const PATTERN = 'data-picture-pattern';
// Where a page's vector picture waits to be inlined, unloaded.
const HELD_HREF = 'data-inline-href';

const PAINT = ['fill', 'fill-rule', 'fill-opacity', 'stroke', 'stroke-width', 'stroke-linecap',
  'stroke-linejoin', 'stroke-dasharray', 'stroke-opacity', 'opacity', 'clip-rule', 'clip-path', 'transform'];
const ALLOWED = {
  svg: ['viewBox', 'width', 'height', 'preserveAspectRatio', 'xmlns'],
  defs: [],
  clipPath: ['id', 'clipPathUnits', 'clip-rule'],
  g: PAINT,
  path: ['d', ...PAINT],
  image: ['x', 'y', 'width', 'height', 'preserveAspectRatio', 'href', 'transform', 'opacity', 'clip-path'],
  text: ['x', 'y', 'font-family', 'font-size', 'font-weight', 'font-style', 'text-decoration', 'text-anchor', 'xml:space', ...PAINT],
};
const ID_REF = /^url\(#([^)\s]+)\)$/;

let pictures = 0;

// The bytes of a picture's data URL as a binary string, or null.
function binary(url) {
  try {
    return url.startsWith(SVG_URL) ? atob(url.slice(SVG_URL.length)) : null;
  } catch {
    return null;
  }
}

const NESTED = /href="(data:image\/svg\+xml;base64,[A-Za-z0-9+/=]*)"/g;

// Whether a picture (its bytes) draws words, itself or in a picture it holds (a crop's).
function hasWords(bin, depth = 0) {
  if (bin.includes('<text')) return true;
  if (depth > 2 || !bin.includes(SVG_URL)) return false;
  for (const m of bin.matchAll(NESTED)) {
    const inner = binary(m[1]);
    if (inner && hasWords(inner, depth + 1)) return true;
  }
  return false;
}

/**
 * The picture's root, parsed and checked, or null when it is not ours to inline.
 * @param {string | null} bin its bytes
 */
function pictureRoot(bin) {
  if (!bin) return null;
  let text;
  try {
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
  const root = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
  if (!root || root.namespaceURI !== SVG_NS || root.localName !== 'svg' || !root.getAttribute('viewBox')) return null;
  return root;
}

/**
 * The page's copy of a picture's element and all it holds; null when anything in it falls
 * outside the vocabulary. `prefix` makes its ids its own.
 * @param {Element} node @param {string} prefix @param {Document} doc @param {number} depth
 * @returns {Element | null}
 */
function copyTree(node, prefix, doc, depth) {
  const allowed = node.namespaceURI === SVG_NS ? ALLOWED[node.localName] : null;
  if (!allowed || depth > 8) return null;
  const href = node.localName === 'image' ? node.getAttribute('href') || '' : '';
  // A crop holds the whole picture as an image of its own: that one is inlined too.
  const inner = href.startsWith(SVG_URL) ? pictureRoot(binary(href)) : null;
  if (node.localName === 'image' && !inner && !BITMAP_URL.test(href)) return null;
  const out = doc.createElementNS(SVG_NS, node.localName);
  for (const attr of Array.from(node.attributes)) {
    const name = attr.name;
    if (name === 'xmlns' || (inner && name === 'href')) continue;
    if (!allowed.includes(name)) return null;
    let value = attr.value;
    if (name === 'id') value = prefix + value;
    else if (name === 'clip-path') {
      const m = ID_REF.exec(value.trim());
      if (!m) return null;
      value = 'url(#' + prefix + m[1] + ')';
    } else if (name === 'font-family') value = fontStack(pictureFamily(value));
    // Nothing else refers to anything (CSS escapes could spell a reference).
    else if (name !== 'href' && /url\s*\(|\\/i.test(value)) return null;
    if (name === 'xml:space') out.setAttributeNS(XML_NS, name, value);
    else out.setAttribute(name, value);
  }
  if (inner) return viewport(out, inner, doc, depth + 1);
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType === 1) {
      const copy = copyTree(/** @type {Element} */ (child), prefix, doc, depth);
      if (!copy) return null;
      out.append(copy);
    } else if (child.nodeType === 3 || child.nodeType === 4) {
      if (node.localName === 'text') out.append(doc.createTextNode(child.nodeValue || ''));
      else if ((child.nodeValue || '').trim()) return null;
    }
  }
  return out;
}

// A picture as a nested viewport where the image stood: the image's box and fit, the picture's
// view box and content.
function viewport(image, root, doc, depth) {
  const prefix = 'pic' + (++pictures) + '-';
  const box = doc.createElementNS(SVG_NS, 'svg');
  for (const name of ['x', 'y', 'width', 'height']) {
    if (image.hasAttribute(name)) box.setAttribute(name, image.getAttribute(name));
  }
  box.setAttribute('viewBox', root.getAttribute('viewBox'));
  box.setAttribute('preserveAspectRatio', image.getAttribute('preserveAspectRatio') || 'xMidYMid meet');
  for (const child of Array.from(root.childNodes)) {
    if (child.nodeType === 1) {
      const copy = copyTree(/** @type {Element} */ (child), prefix, doc, depth);
      if (!copy) return null;
      box.append(copy);
    } else if ((child.nodeValue || '').trim() && child.nodeType !== 8) return null;
  }
  const wrap = doc.createElementNS(SVG_NS, 'g');
  if (image.hasAttribute('transform')) wrap.setAttribute('transform', image.getAttribute('transform'));
  if (image.hasAttribute('opacity')) wrap.setAttribute('opacity', image.getAttribute('opacity'));
  if (image.hasAttribute('clip-path')) wrap.setAttribute('clip-path', image.getAttribute('clip-path'));
  wrap.append(box);
  return wrap;
}

// A picture that fills its pattern's tile, in the units of the box the pattern fills.
const fillsTile = (image) => ['x', 'y'].every((k) => Number(image.getAttribute(k) || 0) === 0)
  && ['width', 'height'].every((k) => image.getAttribute(k) === '1');

// The browser sizes words by the transforms between them and the page, which leave out the
// pattern's box: a picture stretched from a tile of 1 x 1 would have its words sized to
// nothing. The tile is given in the page's units instead, the box of the one shape it fills,
// or else (several shapes) the picture's own units, where the words are sized as if the
// picture were drawn at one unit a point (a little thin when much smaller). The page's copy
// for the writers gets the pattern back as it was.
function untile(pattern, wrap, viewBox, box) {
  pattern.setAttribute(PATTERN, JSON.stringify(Array.from(pattern.attributes, (a) => [a.name, a.value])));
  const view = wrap.firstElementChild;
  let [x, y, w, h] = viewBox.trim().split(/[\s,]+/).map(Number);
  if (box && box.width > 0 && box.height > 0) {
    pattern.setAttribute('patternUnits', 'userSpaceOnUse');
    for (const k of ['x', 'y', 'width', 'height']) pattern.setAttribute(k, String(box[k]));
    // The tile's content starts at its corner.
    [x, y, w, h] = [0, 0, box.width, box.height];
  } else {
    pattern.setAttribute('viewBox', viewBox);
    pattern.setAttribute('preserveAspectRatio', 'none');
  }
  pattern.removeAttribute('patternContentUnits');
  for (const [k, v] of [['x', x], ['y', y], ['width', w], ['height', h]]) view.setAttribute(k, String(v));
}

// The box of the one shape a pattern fills, or null.
function filledBox(svg, pattern) {
  const users = pattern.id ? svg.querySelectorAll('[fill="url(#' + CSS.escape(pattern.id) + ')"]') : [];
  if (users.length !== 1 || typeof users[0].getBBox !== 'function') return null;
  try {
    return users[0].getBBox();
  } catch {
    return null;
  }
}

const HELD_SVG = / href="(data:image\/svg\+xml;base64,)/g;

/**
 * A page's markup with its vector pictures held (not loaded) until inlinePictures takes them.
 * @param {string} markup
 */
function holdVectorPictures(markup) {
  return markup.replace(HELD_SVG, ' ' + HELD_HREF + '="$1');
}

/**
 * Every held vector picture of a live page inlined; those that cannot be are shown as images.
 * The page is in the document (the boxes of shapes are read).
 * @param {SVGSVGElement} svg
 */
function inlinePictures(svg) {
  const doc = svg.ownerDocument;
  /** @type {{ image: Element, url: string, bin: string, box?: DOMRect | null }[]} */
  const held = [];
  for (const image of Array.from(svg.querySelectorAll('[' + HELD_HREF + ']'))) {
    const url = image.getAttribute(HELD_HREF) || '';
    const bin = image.localName === 'image' && image.namespaceURI === SVG_NS ? binary(url) : null;
    if (bin && hasWords(bin)) held.push({ image, url, bin });
    else show(image, url);
  }
  // Boxes first, all read from one layout.
  for (const item of held) {
    const pattern = item.image.parentElement;
    item.box = pattern && pattern.localName === 'pattern' ? filledBox(svg, pattern) : null;
  }
  for (const { image, url, bin, box } of held) {
    const root = pictureRoot(bin);
    const wrap = root && viewport(image, root, doc, 0);
    const pattern = image.parentElement;
    const tiled = pattern && pattern.localName === 'pattern' && pattern.getAttribute('patternContentUnits') === 'objectBoundingBox';
    if (!wrap || (tiled && !fillsTile(image))) {
      show(image, url);
      continue;
    }
    if (tiled) untile(pattern, wrap, root.getAttribute('viewBox'), box);
    const attrs = Array.from(image.attributes, (a) => (a.name === HELD_HREF ? ['href', null] : [a.name, a.value]));
    wrap.setAttribute(PICTURE, JSON.stringify(attrs));
    wrap.setAttribute(PICTURE_HREF, url);
    // Words of a picture are no text of the page: not read out, not selected.
    wrap.setAttribute('aria-hidden', 'true');
    wrap.setAttribute('style', 'user-select: none');
    image.replaceWith(wrap);
  }
}

// A held picture shown as the image it is.
function show(image, url) {
  image.setAttribute('href', url);
  image.removeAttribute(HELD_HREF);
}

/**
 * In a copy of a page, every inlined picture made the image it stands for again.
 * @param {Element} root
 */
function restorePictures(root) {
  for (const pattern of Array.from(root.querySelectorAll('[' + PATTERN + ']'))) {
    const was = JSON.parse(pattern.getAttribute(PATTERN) || '[]');
    for (const name of pattern.getAttributeNames()) pattern.removeAttribute(name);
    for (const [name, value] of was) pattern.setAttribute(name, value);
  }
  for (const wrap of Array.from(root.querySelectorAll('[' + PICTURE + ']'))) {
    const image = wrap.ownerDocument.createElementNS(SVG_NS, 'image');
    for (const [name, value] of JSON.parse(wrap.getAttribute(PICTURE) || '[]')) {
      image.setAttribute(name, value ?? wrap.getAttribute(PICTURE_HREF) ?? '');
    }
    wrap.replaceWith(image);
  }
}

export { holdVectorPictures, inlinePictures, restorePictures, PICTURE };
