// The structure tree of a tagged PDF: elements (Document, Sect, H1–H3, P, L/LI, Table/TR/TD,
// Figure, Link…) in reading order, each owning the marked content of the pages that draws it
// (by MCID) or an annotation (by OBJR). Decorations are marked as artifacts, outside the tree.
// The parent tree, which maps a page's MCIDs back to their elements, is built as they are
// marked. Written with the document's other last parts (catalog /StructTreeRoot, /MarkInfo,
// /Lang; each page's /StructParents and /Tabs /S).
import { str } from './syntax.js';

/** @typedef {import('./document.js').PdfDocument} PdfDocument */
/** @typedef {import('./content.js').PageContent} PageContent */
/** @typedef {import('./syntax.js').Ref} Ref */
/**
 * @typedef {object} StructElement
 * @property {string} type     standard structure type
 * @property {StructElement|null} parent
 * @property {(StructElement|{page: Ref, mcid: number}|{page: Ref, annot: Ref})[]} kids
 * @property {Ref} ref
 * @property {{alt?: string, lang?: string, actualText?: string, title?: string}} props
 */

export class StructureTree {
  /** @param {PdfDocument} doc  @param {{lang?: string}} [options] */
  constructor(doc, options = {}) {
    this.doc = doc;
    this.lang = options.lang || '';
    this.rootRef = doc.alloc();
    /** @type {StructElement} */
    this.root = this.element('Document', null);
    /** @type {Map<number, {key: number, elements: Ref[]}>} page object number -> its parent tree entry */
    this.pages = new Map();
    /** @type {[number, Ref][]} annotation StructParent keys */
    this.annots = [];
    this.nextKey = 0;
    doc.onFinish(() => this.write());
  }

  /**
   * A new element, last child of `parent` (the document when null).
   * @returns {StructElement}
   */
  element(type, parent = this.root, props = {}) {
    const el = { type, parent, kids: [], ref: this.doc.alloc(), props };
    if (parent) parent.kids.push(el);
    return el;
  }

  // The parent tree entry of a page, made the first time the page marks content.
  entry(page) {
    let e = this.pages.get(page.ref.num);
    if (!e) this.pages.set(page.ref.num, (e = { key: this.nextKey++, elements: [] }));
    return e;
  }

  /** Opens marked content of `el` in `page`'s stream; close it with page.endMarked(). */
  begin(page, el) {
    const e = this.entry(page);
    const mcid = e.elements.length;
    e.elements.push(el.ref);
    el.kids.push({ page: page.ref, mcid });
    page.beginMarked(el.type, { MCID: mcid });
    return mcid;
  }

  /** Opens an artifact (a decoration, a page background); close it with page.endMarked(). */
  artifact(page) {
    page.beginMarked('Artifact');
  }

  /** The /StructParents a page's dictionary carries (undefined when it marked nothing). */
  pageKey(page) {
    const e = this.pages.get(page.ref.num);
    return e ? e.key : undefined;
  }

  /** Makes the annotation `annot` (a link) a kid of `el`; returns the annotation's /StructParent. */
  annotation(el, page, annot) {
    const key = this.nextKey++;
    el.kids.push({ page: page.ref, annot });
    this.annots.push([key, el.ref]);
    return key;
  }

  write() {
    const walk = (el) => {
      const kids = el.kids.map((k) => {
        if ('type' in k) return k.ref;
        if ('annot' in k) return { Type: '/OBJR', Pg: k.page, Obj: k.annot };
        return { Type: '/MCR', Pg: k.page, MCID: k.mcid };
      });
      const dict = {
        Type: '/StructElem', S: '/' + el.type, P: el.parent ? el.parent.ref : this.rootRef, K: kids,
        Alt: el.props.alt !== undefined ? str(el.props.alt) : undefined,
        Lang: el.props.lang ? str(el.props.lang) : undefined,
        ActualText: el.props.actualText !== undefined ? str(el.props.actualText) : undefined,
        T: el.props.title ? str(el.props.title) : undefined,
      };
      this.doc.put(dict, el.ref);
      el.kids.forEach((k) => { if ('type' in k) walk(k); });
    };
    walk(this.root);
    const nums = [];
    /** @type {[number, Ref | Ref[]][]} */
    const entries = Array.from(this.pages.values(), (e) => /** @type {[number, Ref[]]} */ ([e.key, e.elements]));
    for (const [key, value] of entries.concat(this.annots).sort((a, b) => a[0] - b[0])) nums.push(key, value);
    const parentTree = this.doc.put({ Nums: nums });
    this.doc.put({ Type: '/StructTreeRoot', K: [this.root.ref], ParentTree: parentTree, ParentTreeNextKey: this.nextKey }, this.rootRef);
    Object.assign(this.doc.catalog, { StructTreeRoot: this.rootRef, MarkInfo: { Marked: true } });
    if (this.lang) this.doc.catalog.Lang = str(this.lang);
  }
}
