// The PDF of a document: its pages, as the export step lays them out (each a size, its shape
// layers as SVG and its text frames as measured runs, in painting order), written through the
// writer's units — one PageContent per page, the canon for what pages share, composite fonts
// for the faces, forms for metafile pictures, a structure tree unless told not to, PDF/A on
// request. One pass: nothing is read back from the bytes.
import { PdfDocument } from './document.js';
import { PdfCanon } from './canon.js';
import { PageContent } from './content.js';
import { CidFont } from './cid-font.js';
import { showGlyphs, mapGlyphs } from './text-run.js';
import { writePixels } from './image.js';
import { drawSvg } from './form.js';
import { drawFrame } from './frames.js';
import { fromDom, parseXml } from './svg-read.js';
import { StructureTree } from './structure.js';
import { describe } from './archive.js';
import { lineShapes } from '../../view/flatten.js';
import { pictureFamily } from '../../view/render.js';
import { str } from './syntax.js';
import { linkUri } from '../../shared/link-uri.js';
import { ExportError, said } from '../../shared/export-error.js';

/** @typedef {import('./text-run.js').Glyph} Glyph */
/**
 * @typedef {object} TextRun  a measured word (or a piece of one in one face) of the page model
 * @property {string} text
 * @property {number} x       left end on the baseline, points, y down
 * @property {number} y
 * @property {number} w       measured width
 * @property {number} size
 * @property {string} fam     family id ("sans", "thai"…)
 * @property {string} style   'R', 'B', 'I' or 'BI'
 * @property {{r: number, g: number, b: number, a: number}} color
 * @property {boolean} [outline]
 * @property {number} [stroke]
 * @property {boolean} [shaped]    written from HarfBuzz's glyphs
 * @property {boolean} [fakeBold]
 * @property {boolean} [invisible]
 * @property {{dx: number, dy: number, color: {r: number, g: number, b: number, a: number}}[]} [shadows]
 * @property {{a: number, cx: number, cy: number}|null} [rot]  the frame's turn, degrees about its centre
 * @property {string} [lang]
 * @property {'rtl'} [dir]
 * @property {number} [para]      its paragraph's index in its frame
 * @property {boolean} [space]    a space follows it in the text
 * @property {string} [link]      the target of the link it is in
 */
/**
 * @typedef {object} FlatPage
 * @property {number} w
 * @property {number} h
 * @property {({type: 'frames', frames: (import('../../model/types.js').ShapeFrame|import('../../model/types.js').PictureFrame)[]}|{type: 'shapes', svg: Element|string}|{type: 'text', index: number})[]} layers
 * @property {(TextRun|{line: 'under'|'strike', x: number, y: number, w: number, size: number, style: string, color: any, rot?: any})[][]} text
 */
/**
 * @typedef {object} WriteOptions
 * @property {(id: string) => Promise<Uint8Array>} font          a face's bytes by id ("sans-B")
 * @property {(bytes: Uint8Array, text: string, lang?: string) => Promise<{upem: number, glyphs: Glyph[]}>} [shape]
 * @property {import('./cid-font.js').Subsetter} [subsetter]
 * @property {import('./form.js').SvgOptions['decodeImage']} [decodeImage]
 * @property {import('../../model/pictures.js').PictureStore} [pictures]  the document's pictures, by id
 * @property {string} [title]
 * @property {string} [lang]
 * @property {boolean} [tagged]            a structure tree (default true)
 * @property {{icc: Uint8Array}} [archive] PDF/A-2 (A when tagged, else B)
 * @property {(done: number, total: number) => void} [onProgress]
 * @property {(run: TextRun) => Promise<{pixels: import('./image.js').Pixels, x: number, y: number, w: number, h: number}|null>} [rasterRun]
 *   a word with characters no face draws, as the screen draws it (the browser's fallback fonts),
 *   upright: the writer turns it with the run
 */

/** A failure of the PDF export (see shared/export-error.js): the page it happened on, 0 for the file. */
export class PdfExportError extends ExportError {
  constructor(page, cause) {
    super('pdf', page, cause);
    this.name = 'PdfExportError';
  }
}

function rotation(rot) {
  if (!rot || !rot.a) return null;
  const t = rot.a * Math.PI / 180, c = Math.cos(t), s = Math.sin(t);
  return [c, s, -s, c, rot.cx - c * rot.cx + s * rot.cy, rot.cy - s * rot.cx - c * rot.cy];
}

// A paragraph that starts like a list item: a bullet, or a number or letter and its stop.
// A link to a page of the document itself, as the converter writes it.
const OWN_PAGE = /^#(?:page=)?(\d+)$/i;

const LIST_RE = /^\s*(?:[•◦▪▫●○■□➢➤►‣⁃–—*·-]\s|\d{1,3}[.)]\s|[a-z][.)]\s)/u;

// The size most of the document's characters are set in: its body text.
function bodySize(pages) {
  const chars = new Map();
  for (const p of pages) for (const items of p.text) for (const run of items) {
    if (run.line) continue;
    const k = Math.round(run.size * 2) / 2;
    chars.set(k, (chars.get(k) || 0) + String(run.text || '').length);
  }
  let best = 0, most = -1;
  for (const [k, n] of chars) if (n > most) { best = k; most = n; }
  return best;
}

/** @typedef {{page: import('./syntax.js').Ref, alt: string} | {page?: undefined, uri: string, alt: string}} LinkTarget */

// The boxes a link's words cover, one per line (PDF space: y up from the page's foot), each
// about the words' ascent and descent, turned with their frame.
function linkRects(runs, pageHeight) {
  const lines = [];
  for (const run of runs) {
    const last = lines[lines.length - 1];
    const box = [run.x, run.y - 0.9 * run.size, run.x + run.w, run.y + 0.25 * run.size];
    if (last && Math.abs(last.y - run.y) < 0.3 * run.size) {
      last.box = [Math.min(last.box[0], box[0]), Math.min(last.box[1], box[1]), Math.max(last.box[2], box[2]), Math.max(last.box[3], box[3])];
    } else {
      lines.push({ y: run.y, box, rot: run.rot });
    }
  }
  return lines.map(({ box, rot }) => {
    const m = rotation(rot);
    const corners = [[box[0], box[1]], [box[2], box[1]], [box[0], box[3]], [box[2], box[3]]]
      .map(([x, y]) => (m ? [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]] : [x, y]));
    const xs = corners.map((c) => c[0]), ys = corners.map((c) => pageHeight - c[1]);
    return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
  });
}

class DocumentWriter {
  /** @param {WriteOptions} options */
  constructor(options) {
    this.options = options;
    this.doc = new PdfDocument();
    this.canon = new PdfCanon(this.doc);
    this.tree = options.tagged === false ? null : new StructureTree(this.doc, { lang: options.lang });
    /** @type {Map<string, Promise<Uint8Array>>} */
    this.faces = new Map();
    this.svgOptions = {
      decodeImage: options.decodeImage,
      rgbOnly: !!options.archive,
      // Text inside pictures is set in the families the renderer names ("om-sans"…).
      font: (family, bold, italic) => this.pictureFont(family, bold, italic),
    };
    /** @type {Map<string, {type: string, bytes: Uint8Array} | null>} pictures' bytes, by URL */
    this.pictures = new Map();
    /** @type {Map<string, Uint8Array>} faces loaded, by id */
    this.loaded = new Map();
  }

  face(id) {
    let known = this.faces.get(id);
    if (!known) {
      known = Promise.resolve().then(() => this.options.font(id))
        .catch((err) => { throw said('la police « ' + id + ' » n’a pas pu être chargée', err); });
      this.faces.set(id, known);
    }
    return known;
  }

  async font(id) {
    const bytes = await this.face(id);
    this.loaded.set(id, bytes);
    return this.fontNow(id);
  }

  // The font of a face already loaded, made (and so embedded) only once something uses it.
  fontNow(id) {
    const bytes = this.loaded.get(id);
    if (!bytes) return null;
    return this.canon.get('font', id, () => new CidFont(this.doc, bytes, { id, name: 'om-' + id, subsetter: this.options.subsetter }));
  }

  // Text inside pictures: the renderer's families ("om-serif") as they are, other names by
  // kind (the Liberation faces are metric-compatible with Times, Helvetica and Courier); a
  // face that cannot be had gives way to the plain sans.
  async pictureFont(family, bold, italic) {
    const fam = pictureFamily(family);
    const id = fam + '-' + (bold ? (italic ? 'BI' : 'B') : italic ? 'I' : 'R');
    return this.font(id).catch(() => this.font('sans-R')).catch(() => null);
  }

  // Faces are loaded ahead, in parallel; a face that fails is told by the page that needs it.
  async prepareFonts(pages) {
    const ids = new Set(['sans-R']);
    for (const p of pages) for (const items of p.text) for (const run of items) if (!run.line) ids.add(run.fam + '-' + run.style);
    await Promise.all(Array.from(ids, (id) => this.face(id).then((bytes) => { this.loaded.set(id, bytes); }, () => {})));
  }

  async page(p, number) {
    const page = new PageContent(this.canon, p.w, p.h, this.pageRefs[number - 1]);
    const tree = this.tree;
    const sect = tree ? tree.element('Sect', tree.root, {}) : null;
    const annots = [];
    // A link annotation over `rect` (PDF space), a kid of the structure element `el`.
    const annotate = (target, rect, el) => {
      const ref = this.doc.alloc();
      // Printed with the page (F 4), as PDF/A asks of every annotation.
      this.doc.put({
        Type: '/Annot', Subtype: '/Link', Rect: rect, Border: [0, 0, 0], F: 4,
        A: target.page ? { S: '/GoTo', D: [target.page, '/Fit'] } : { S: '/URI', URI: str(target.uri) },
        StructParent: el ? tree.annotation(el, page, ref) : undefined,
      }, ref);
      annots.push(ref);
    };
    const link = (href, rect) => {
      const target = this.linkTarget(href);
      if (!target) return;
      annotate(target, rect, tree ? tree.element('Link', sect, { alt: target.alt }) : null);
    };
    const plan = tree ? this.textStructure(p, sect) : null;
    // Pictures are figures, with the words the file gives them (a shape that shows a picture
    // says them in aria-label), shapes decorations; text drawn as SVG is a paragraph.
    const mark = tree ? (kind, node) => {
      const alt = node && node.attrs['aria-label'];
      const figure = kind === 'image' || (kind === 'shape' && node.attrs.role === 'img' && alt);
      if (kind === 'shape' && !figure) tree.artifact(page);
      else tree.begin(page, tree.element(figure ? 'Figure' : 'P', sect, figure ? { alt: alt || 'Image' } : {}));
      return () => page.endMarked();
    } : undefined;
    for (const layer of p.layers) {
      if (layer.type === 'frames') {
        for (const f of layer.frames) await drawFrame(page, f, { ...this.svgOptions, mark, store: this.options.pictures, pictures: this.pictures });
      } else if (layer.type === 'shapes') {
        const root = typeof layer.svg === 'string' ? parseXml(layer.svg) : fromDom(layer.svg);
        await drawSvg(page, root, { ...this.svgOptions, link, mark });
      } else {
        const items = p.text[layer.index] || [];
        const elements = plan ? plan.get(layer.index) : null;
        // Linked words: consecutive words of one link in one paragraph are one Link element
        // (their text and their annotations), inside the paragraph's.
        /** @type {{href: string, para: number, target: LinkTarget, el: any, runs: TextRun[]}[]} */
        const links = [];
        let previous = null;
        const linkOf = (item) => {
          if (!item.link) return null;
          let last = links[links.length - 1];
          if (!last || last.href !== item.link || last.para !== (item.para || 0) || last.runs[last.runs.length - 1] !== previous) {
            const target = this.linkTarget(item.link);
            if (!target) return null;
            const parent = elements ? elements.get(item.para || 0) : null;
            last = { href: item.link, para: item.para || 0, target, el: parent ? tree.element('Link', parent) : null, runs: [] };
            links.push(last);
          }
          last.runs.push(item);
          return last;
        };
        // One marked sequence per run of items of one element; lines are decorations.
        let open = null;
        for (const item of items) {
          const linked = item.line ? null : linkOf(item);
          if (!item.line) previous = item;
          const el = !elements ? null : item.line ? 'artifact' : (linked && linked.el) || elements.get(item.para || 0) || null;
          if (tree && el !== open) {
            if (open) page.endMarked();
            if (el === 'artifact') tree.artifact(page);
            else if (el) tree.begin(page, el);
            open = el;
          }
          if (item.line) {
            this.line(page, item);
            continue;
          }
          // A shadow is a decoration: drawn as an artifact, outside the word's element.
          if (item.shadows && item.shadows.length) {
            if (open && open !== 'artifact') {
              page.endMarked();
              tree.artifact(page);
              await this.run(page, item, 'shadows');
              page.endMarked();
              tree.begin(page, open);
            } else {
              await this.run(page, item, 'shadows');
            }
          }
          await this.run(page, item, 'word');
        }
        if (open) page.endMarked();
        for (const l of links) for (const rect of linkRects(l.runs, p.h)) annotate(l.target, rect, l.el);
      }
    }
    const key = tree ? tree.pageKey(page) : undefined;
    page.write({
      StructParents: key, Tabs: key !== undefined ? '/S' : undefined,
      Annots: annots.length ? annots : undefined,
    });
    if (this.options.onProgress) this.options.onProgress(number, this.total);
  }

  /**
   * Where a link goes: a page of this file (none past its end), or a URI a reader opens; null
   * for a target it cannot (a script, a place in another file).
   * @returns {LinkTarget | null}
   */
  linkTarget(href) {
    const own = OWN_PAGE.exec(String(href).trim());
    if (own) {
      const page = this.pageRefs[Number(own[1]) - 1];
      return page ? { page, alt: 'Page ' + own[1] } : null;
    }
    const uri = linkUri(href);
    return uri ? { uri, alt: uri } : null;
  }

  // The structure of a page's text: its frames in reading order (the library's, else of two
  // frames sharing part of their width the upper one first, otherwise the left one), each
  // paragraph a P, a heading (H1–H3, by its size against the document's body text) or a list
  // item; table cells as TD in their row (TR) of their Table.
  // Returns frame index -> paragraph index -> the element its content goes to.
  textStructure(p, sect) {
    const tree = this.tree;
    const boxes = p.boxes || [];
    const box = (i) => boxes[i] || [0, 0, 0, 0];
    const before = (i, j) => {
      const a = box(i), b = box(j);
      const shared = Math.min(a[0] + a[2], b[0] + b[2]) - Math.max(a[0], b[0]);
      return shared > 1 ? a[1] - b[1] : a[0] - b[0];
    };
    // The library's reading order when given (frames it leaves out follow, as drawn), else
    // from the frames' places, by a stable insertion sort: the rule is no total order.
    let sorted = [];
    if (p.order) {
      const listed = new Set(p.order);
      sorted = p.order.concat(p.text.map((_, i) => i).filter((i) => !listed.has(i)));
    } else {
      for (let i = 0; i < p.text.length; i++) {
        let at = sorted.length;
        while (at > 0 && before(sorted[at - 1], i) > 0) at--;
        sorted.splice(at, 0, i);
      }
    }
    const cells = p.cells || [];
    const tables = new Map();   // table key -> { el, rows: Map(row -> TR) }
    const plan = new Map();
    for (const f of sorted) {
      // A table cell's paragraphs go into its TD, in its row, in its table.
      let parent = sect, inCell = false;
      const cell = cells[f];
      if (cell) {
        let table = tables.get(cell.table);
        if (!table) tables.set(cell.table, (table = { el: tree.element('Table', sect), rows: new Map() }));
        let row = table.rows.get(cell.row);
        if (!row) table.rows.set(cell.row, (row = tree.element('TR', table.el)));
        parent = tree.element('TD', row);
        inCell = true;
      }
      const paras = new Map();
      for (const run of p.text[f]) {
        if (run.line) continue;
        const k = run.para || 0;
        if (!paras.has(k)) paras.set(k, []);
        paras.get(k).push(run);
      }
      const elements = new Map();
      let list = null;
      for (const k of Array.from(paras.keys()).sort((a, b) => a - b)) {
        const runs = paras.get(k);
        const text = runs.map((r) => r.text).join(' ');
        const size = Math.max(...runs.map((r) => r.size));
        const bold = runs.every((r) => /B/.test(r.style));
        const lang = runs[0].lang && runs[0].lang !== this.options.lang ? runs[0].lang : undefined;
        if (LIST_RE.test(text)) {
          if (!list) list = tree.element('L', parent);
          const item = tree.element('LI', list);
          elements.set(k, tree.element('LBody', item, { lang }));
          continue;
        }
        list = null;
        const body = this.bodySize || size;
        const type = inCell || text.length > 200 ? 'P'
          : size >= 1.6 * body ? 'H1' : size >= 1.3 * body ? 'H2' : size >= 1.12 * body || (bold && size >= 1.05 * body) ? 'H3' : 'P';
        elements.set(k, tree.element(type, parent, { lang }));
      }
      plan.set(f, elements);
    }
    return plan;
  }

  line(page, item) {
    const c = item.color, turn = rotation(item.rot);
    page.save();
    if (turn) page.transform(turn);
    page.strokeColor(c);
    if (c.a < 1) page.opacity(1, c.a);
    for (const shape of lineShapes(item)) {
      page.lineWidth(shape.t);
      if (shape.wave) {
        let [x, y] = shape.wave[0];
        const segs = [['M', x, y]];
        for (const w of shape.wave) {
          segs.push(['C', x + 2 / 3 * (w[2] - x), y + 2 / 3 * (w[3] - y), w[4] + 2 / 3 * (w[2] - w[4]), w[5] + 2 / 3 * (w[3] - w[5]), w[4], w[5]]);
          x = w[4]; y = w[5];
        }
        page.dash([]).path(segs).paint(false, true);
      } else {
        page.dash(shape.dash || []).path([['M', ...shape.from], ['L', ...shape.to]]).paint(false, true);
      }
    }
    page.restore();
  }

  /** Draws a run's shadows or the run itself (`part`). */
  async run(page, run, part) {
    const id = run.fam + '-' + run.style;
    const font = await this.font(id);
    let glyphs = null;
    if (run.shaped && this.options.shape) {
      const shaped = await this.options.shape(await this.face(id), run.text, run.lang);
      glyphs = shaped.glyphs;
    }
    if (!glyphs) glyphs = mapGlyphs(font, run.text);
    const turn = rotation(run.rot);
    let mode = run.invisible ? 3 : run.outline ? 1 : run.fakeBold ? 2 : 0;
    // Characters no face of ours draws: the screen's picture of the word, its text beneath
    // (invisible) for copying and search.
    const missing = glyphs.some((g) => g.g === 0) && this.options.rasterRun && mode !== 3;
    if (missing && part === 'shadows') return;
    if (missing) {
      const picture = await this.options.rasterRun(run).catch(() => null);
      if (picture) {
        const ref = writePixels(this.doc, picture.pixels);
        page.save();
        if (turn) page.transform(turn);
        page.imageIn(ref, picture.x, picture.y, picture.w, picture.h);
        page.restore();
        mode = 3;
      }
    }
    const draw = (color, dx, dy, mode) => {
      page.save();
      if (turn) page.transform(turn);
      page.fillColor(color);
      if (mode) page.strokeColor(color);
      if (mode === 1) page.lineWidth(run.stroke > 0 ? run.stroke : 0.04 * run.size);
      if (mode === 2) page.lineWidth(0.03 * run.size);
      if (color.a < 1) page.opacity(color.a, color.a);
      showGlyphs(page, font, { text: run.text, x: run.x + dx, y: run.y + dy, size: run.size, glyphs, width: run.w, mode, space: part === 'word' && run.space });
      page.restore();
    };
    if (part === 'shadows') {
      if (mode !== 3) for (const sh of run.shadows || []) draw(sh.color, sh.dx, sh.dy, 0);
    } else {
      draw(run.color, 0, 0, mode);
    }
  }

  async write(pages) {
    this.total = pages.length;
    // Taken ahead: a link may go to a page not written yet.
    this.pageRefs = pages.map(() => this.doc.alloc());
    this.bodySize = bodySize(pages);
    await this.prepareFonts(pages);
    for (let n = 0; n < pages.length; n++) {
      try {
        await this.page(pages[n], n + 1);
      } catch (err) {
        if (!err || !err.french) console.error('PDF export, page ' + (n + 1) + ':', err);
        throw new PdfExportError(n + 1, err);
      }
    }
    const archive = this.options.archive ? { icc: this.options.archive.icc, tagged: !!this.tree } : undefined;
    describe(this.doc, { title: this.options.title, lang: this.options.lang, archive });
    try {
      return await this.doc.finish();
    } catch (err) {
      throw new PdfExportError(0, err && err.french ? err : said('le fichier n’a pas pu être terminé (polices, compression)', err));
    }
  }
}

/**
 * The PDF of `pages`.
 * @param {FlatPage[]} pages
 * @param {WriteOptions} options
 * @returns {Promise<Uint8Array>}
 */
export function writePdf(pages, options) {
  return new DocumentWriter(options).write(pages);
}
