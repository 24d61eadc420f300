// Content: one content stream and the graphics state it leaves, the only writer of a page's
// (or a form's) operators. It keeps what is set (colours, line width, dash, opacity, the
// matrix) so that nothing is written twice, names the resources the stream uses, and tracks
// the current matrix, which patterns need (their matrix is in the stream's base space).
// Coordinates are the page model's: points, y down from the top-left corner; a page's stream
// starts by turning PDF's y-up space into that one.
import { multiply, num, IDENTITY, serialize, str } from './syntax.js';

/** @typedef {import('./canon.js').PdfCanon} PdfCanon */
/** @typedef {import('./syntax.js').Ref} Ref */
/** @typedef {{r: number, g: number, b: number}} Rgb  channels 0–255 */
/** @typedef {(['M', number, number] | ['L', number, number] | ['C', number, number, number, number, number, number] | ['Z'])[]} Segments */

const KINDS = { Font: 'F', XObject: 'X', ExtGState: 'G', Pattern: 'P', Shading: 'S' };

// Three decimals tell the 256 levels of a channel apart.
const level = (v) => num(Math.round(Math.max(0, Math.min(255, v)) / 255 * 1000) / 1000);

function rgb(c) {
  return level(c.r) + ' ' + level(c.g) + ' ' + level(c.b);
}

export class Content {
  /** @param {PdfCanon} canon  @param {number[]} [base] the base space's matrix in the stream */
  constructor(canon, base = [...IDENTITY]) {
    this.canon = canon;
    /** @type {string[]} */
    this.ops = [];
    /** @type {Record<string, Record<string, Ref>>} */
    this.resources = {};
    /** @type {Map<string, string>} kind + object number -> name */
    this.names = new Map();
    this.state = { fill: '0 0 0 rg', stroke: '0 0 0 RG', width: 1, dash: '[] 0 d', cap: 0, join: 0, gs: '', ctm: base };
    this.stack = [];
  }

  op(text) { this.ops.push(text); return this; }

  /** The stream's name for `ref` among its resources of `kind` ("F1", "X3"…). */
  resource(kind, ref) {
    const key = kind + ref.num;
    let n = this.names.get(key);
    if (!n) {
      const dict = this.resources[kind] || (this.resources[kind] = {});
      n = KINDS[kind] + (Object.keys(dict).length + 1);
      dict[n] = ref;
      this.names.set(key, n);
    }
    return '/' + n;
  }

  save() {
    this.stack.push({ ...this.state });
    return this.op('q');
  }

  restore() {
    if (!this.stack.length) throw new Error('restore without save');
    this.state = this.stack.pop();
    return this.op('Q');
  }

  /** Multiplies the current matrix by m = [a b c d e f]. */
  transform(m) {
    if (m[0] === 1 && m[1] === 0 && m[2] === 0 && m[3] === 1 && m[4] === 0 && m[5] === 0) return this;
    this.state.ctm = multiply(m, this.state.ctm);
    return this.op(m.map(num).join(' ') + ' cm');
  }

  /** @param {Rgb} c */
  fillColor(c) {
    const text = rgb(c) + ' rg';
    if (this.state.fill !== text) { this.state.fill = text; this.op(text); }
    return this;
  }

  /** @param {Rgb} c */
  strokeColor(c) {
    const text = rgb(c) + ' RG';
    if (this.state.stroke !== text) { this.state.stroke = text; this.op(text); }
    return this;
  }

  /** Fills with a pattern (a shading's or a picture's) instead of a colour. */
  fillPattern(ref) {
    const text = '/Pattern cs ' + this.resource('Pattern', ref) + ' scn';
    if (this.state.fill !== text) { this.state.fill = text; this.op(text); }
    return this;
  }

  strokePattern(ref) {
    const text = '/Pattern CS ' + this.resource('Pattern', ref) + ' SCN';
    if (this.state.stroke !== text) { this.state.stroke = text; this.op(text); }
    return this;
  }

  /** Line width in the current space; 0 is a hairline (the thinnest line the device draws). */
  lineWidth(w) {
    if (this.state.width !== w) { this.state.width = w; this.op(num(w) + ' w'); }
    return this;
  }

  dash(array = [], phase = 0) {
    const text = '[' + array.map(num).join(' ') + '] ' + num(phase) + ' d';
    if (this.state.dash !== text) { this.state.dash = text; this.op(text); }
    return this;
  }

  /** Line cap and join: 0 butt/miter, 1 round, 2 square/bevel. */
  lineStyle(cap, join) {
    if (cap !== undefined && this.state.cap !== cap) { this.state.cap = cap; this.op(cap + ' J'); }
    if (join !== undefined && this.state.join !== join) { this.state.join = join; this.op(join + ' j'); }
    return this;
  }

  /** Opacity of fills and strokes (1 is opaque), through a shared graphic state. */
  opacity(fill = 1, stroke = fill) {
    const key = fill + '/' + stroke;
    if (this.state.gs === key) return this;
    const ref = this.canon.graphicState({ ca: fill, CA: stroke });
    this.state.gs = key;
    return this.op(this.resource('ExtGState', ref) + ' gs');
  }

  /** A graphic state given whole (a soft mask, a blend mode); forgets the tracked opacity. */
  graphicState(ref) {
    this.state.gs = 'ref' + ref.num;
    return this.op(this.resource('ExtGState', ref) + ' gs');
  }

  /** @param {Segments} segments */
  path(segments) {
    for (const s of segments) {
      if (s[0] === 'M') this.op(num(s[1]) + ' ' + num(s[2]) + ' m');
      else if (s[0] === 'L') this.op(num(s[1]) + ' ' + num(s[2]) + ' l');
      else if (s[0] === 'C') this.op(s.slice(1).map(num).join(' ') + ' c');
      else if (s[0] === 'Z') this.op('h');
    }
    return this;
  }

  rect(x, y, w, h) { return this.op([x, y, w, h].map(num).join(' ') + ' re'); }

  /** Paints the path: fill, stroke or both; `evenOdd` for the even-odd rule. */
  paint(fill, stroke, evenOdd = false) {
    const op = fill && stroke ? 'B' : fill ? 'f' : stroke ? 'S' : 'n';
    return this.op(op + (evenOdd && fill ? '*' : ''));
  }

  /** Clips to the path (and ends it). */
  clip(evenOdd = false) { return this.op(evenOdd ? 'W* n' : 'W n'); }

  /** Draws an image XObject whose unit square `m` places (its top row at the square's top). */
  image(ref, m) {
    this.save().transform(m).op(this.resource('XObject', ref) + ' Do');
    return this.restore();
  }

  /** Draws an image into the box x, y, w, h, upright. */
  imageIn(ref, x, y, w, h) { return this.image(ref, [w, 0, 0, -h, x, y + h]); }

  /** Draws a form XObject with the matrix m. */
  form(ref, m = IDENTITY) {
    this.save().transform(m).op(this.resource('XObject', ref) + ' Do');
    return this.restore();
  }

  /** Paints a shading over the current clip. */
  shade(ref) { return this.op(this.resource('Shading', ref) + ' sh'); }

  /** Marked content: a tagged span (with its MCID), or an artifact when `mcid` is absent. */
  beginMarked(tag, props) {
    return this.op('/' + tag + (props ? ' ' + serialize(props) : '') + (props ? ' BDC' : ' BMC'));
  }

  beginActualText(text) { return this.op('/Span <</ActualText ' + str(text) + '>> BDC'); }

  endMarked() { return this.op('EMC'); }

  /** The resource dictionary the stream needs. */
  resourceDict() {
    return { ...this.resources };
  }

  text() {
    if (this.stack.length) throw new Error('unbalanced save');
    return this.ops.join('\n');
  }
}

/** One page's content: the y-down base space of the page model and the page's dictionary. */
export class PageContent extends Content {
  /**
   * @param {PdfCanon} canon  @param {number} width  @param {number} height  points
   * @param {Ref} [ref]  the page's object, when links name it ahead
   */
  constructor(canon, width, height, ref = canon.doc.alloc()) {
    const base = [1, 0, 0, -1, 0, height];
    super(canon, base);
    this.width = width;
    this.height = height;
    // Taken first: the structure tree and links name the page before it is written.
    this.ref = ref;
    this.ops.push('1 0 0 -1 0 ' + num(height) + ' cm');
  }

  /** Writes the page into its document; `extra` adds to its dictionary (StructParents…). */
  write(extra = {}) {
    const doc = this.canon.doc;
    const contents = doc.stream({}, this.text());
    return doc.addPage({
      MediaBox: [0, 0, this.width, this.height],
      Resources: this.resourceDict(),
      Contents: contents,
      ...extra,
    }, this.ref);
  }
}
