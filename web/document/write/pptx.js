// PowerPoint export: one slide per page of a laid-out document, read from the page's frame table
// (see view/render.js): shapes stay shapes, pictures pictures, tables tables, and text frames
// become real text boxes placed and cut as the layout pass left them (the pieces, lines and
// floats it recorded, view/frame-text.js), every word kept (text a frame hides overflows its
// box, as PowerPoint shows it). Packed by JSZip.
import { escapeXml } from '../shared/markup.js';
import { family } from '../model/font-families.js';
import { drawn } from '../view/render.js';
import { loadJsZip } from '../shared/vendor.js';
import { ExportError, said } from '../shared/export-error.js';
import * as D from './drawingml.js';

const { emu, clamp, xfrm, prstGeom, hexColor, solidFill } = D;
const PPTX_MIME = 'application/vnd.openxmlformats-officedocument.presentationml.presentation';
const NS_A = 'http://schemas.openxmlformats.org/drawingml/2006/main';
const NS_R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const NS_P = 'http://schemas.openxmlformats.org/presentationml/2006/main';
const NS_REL = 'http://schemas.openxmlformats.org/package/2006/relationships';
const NS_CT = 'http://schemas.openxmlformats.org/package/2006/content-types';
const NS_TABLE = 'http://schemas.openxmlformats.org/drawingml/2006/table';
const PML_NS = `xmlns:a="${NS_A}" xmlns:r="${NS_R}" xmlns:p="${NS_P}"`;
const XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const LANG = 'fr-FR';
const MAX_MARGIN = 51206400;
const MAX_SPACING = 158400;

const esc = escapeXml;
const num = (v, dflt = 0) => {
  const n = parseFloat(v);
  return Number.isFinite(n) ? n : dflt;
};

// ---- Text boxes -------------------------------------------------------------------------------

// A run's style: a span's record over its parent's, inherited as the CSS of the frame's
// markup inherits it (a field the record does not give is the parent's).
const DEFAULT_RUN = Object.freeze({
  size: 10, fam: 'sans', fontName: null, color: '#000000', weight: '', fontStyle: '', underline: null,
  underlineStyle: null, underlineWidth: null, underlineMode: null, strike: null, transform: '',
  variant: '', spacing: 0, position: null, lang: null, link: null,
});

function runStyle(rec, parent) {
  if (!rec || typeof rec !== 'object') return parent;
  const out = { ...parent };
  // A raised or lowered span is drawn a step smaller than its surroundings, whatever its size.
  if (rec.position === 'super' || rec.position === 'sub') out.position = rec.position;
  else if (Number.isFinite(rec.size)) out.size = rec.size;
  if (rec.fam != null) {
    out.fam = String(rec.fam);
    out.fontName = rec.fontName != null ? String(rec.fontName) : null;
  }
  if (rec.lang != null) out.lang = String(rec.lang);
  if (rec.color != null && hexColor(rec.color)) out.color = rec.color;
  if (rec.weight != null) out.weight = String(rec.weight);
  if (rec.fontStyle != null) out.fontStyle = String(rec.fontStyle);
  // The lines are one CSS declaration: a span that names either names both.
  if (rec.underline != null || rec.strike != null) {
    out.underline = rec.underline != null ? String(rec.underline) : null;
    out.underlineStyle = rec.underlineStyle != null ? String(rec.underlineStyle) : null;
    out.underlineWidth = rec.underlineWidth != null ? String(rec.underlineWidth) : null;
    out.underlineMode = rec.underlineMode != null ? String(rec.underlineMode) : null;
    out.strike = rec.strike != null ? String(rec.strike) : null;
  }
  if (rec.transform != null) out.transform = String(rec.transform);
  if (rec.variant != null) out.variant = String(rec.variant);
  if (Number.isFinite(rec.letterSpacing)) out.spacing = rec.letterSpacing;
  return out;
}

const officeFont = (fam) => family(fam).office;

// DrawingML's underline kinds (ST_TextUnderlineType) for D.underlineOf's.
function underlineKind(u) {
  if (u.words && u.kind === 'single' && !u.heavy) return 'words';
  if (u.kind === 'wave') return u.double ? 'wavyDbl' : u.heavy ? 'wavyHeavy' : 'wavy';
  if (u.kind === 'single') return u.heavy ? 'heavy' : 'sng';
  if (u.kind === 'double') return 'dbl';
  return u.heavy ? `${u.kind}Heavy` : u.kind;
}

const faceXml = (tag, f) => `<a:${tag} typeface="${esc(f.name)}" panose="${f.panose}" ` +
  `pitchFamily="${f.pitchFamily}" charset="${f.charset}"/>`;

const scriptShift = (style) => style.position === 'super' || style.position === 'sub';
const runSize = (style, zoom) => style.size * zoom * (scriptShift(style) ? 0.83 : 1);

// ctx: { lang (the document's language, for runs that name none), link(href) -> the
// hyperlink's attributes (its relationship id, and the jump to a slide's action) or null }.
function runProps(style, zoom, tag = 'a:rPr', ctx = {}) {
  const lang = style.lang || ctx.lang || LANG;
  let attrs = ` lang="${esc(lang)}" sz="${Math.min(400000, Math.max(100, Math.round(runSize(style, zoom) * 100)))}"`;
  const w = String(style.weight || '');
  const wn = parseInt(w, 10);
  if (w.includes('bold') || (wn >= 600 && wn <= 900)) attrs += ' b="1"';
  if (/italic|oblique/.test(style.fontStyle || '')) attrs += ' i="1"';
  const u = D.underlineOf(style);
  if (u) attrs += ` u="${underlineKind(u)}"`;
  if (style.strike) attrs += style.strike === 'double' ? ' strike="dblStrike"' : ' strike="sngStrike"';
  if (style.transform === 'uppercase') attrs += ' cap="all"';
  else if ((style.variant || '').includes('small-caps')) attrs += ' cap="small"';
  if (style.spacing) attrs += ` spc="${clamp(Math.round(style.spacing * zoom * 100), -400000, 400000)}"`;
  if (style.position === 'super') attrs += ' baseline="30000"';
  else if (style.position === 'sub') attrs += ' baseline="-25000"';
  const face = D.officeFace(style.fontName, style.fam);
  const link = tag === 'a:rPr' && style.link && ctx.link ? ctx.link(style.link) : null;
  return `<${tag}${attrs} dirty="0">${solidFill(style.color)}${faceXml('latin', face)}${faceXml('cs', face)}` +
    `${face.symbol ? faceXml('sym', face) : ''}${link ? `<a:hlinkClick ${link}/>` : ''}</${tag}>`;
}

// PowerPoint's single spacing: 1.2 times the font size, whatever the face.
const POWERPOINT_LINE = 1.2;

// lineHeight is the paragraph record's ({ points } or { percent } of the frame's single
// spacing, 1.17 em); h the on-screen height in points (null when the page is not on screen);
// maxSize the largest font size of its text, zoom included. Without a record the lines are
// the frame's `factor` times their font (CSS line-height), pinned: text at PowerPoint's own
// single spacing would drift down out of its box. A paragraph of one size gets exact points,
// one of several sizes a percentage, which PowerPoint takes line by line.
function lineSpacingXml(lineHeight, zoom, h, maxSize, factor = 1.17, mixed = false) {
  const pct = (f) => `<a:lnSpc><a:spcPct val="${clamp(Math.round(f / POWERPOINT_LINE * 100000), 0, 13200000)}"/></a:lnSpc>`;
  const pts = (v) => `<a:lnSpc><a:spcPts val="${clamp(Math.round(v * 100), 0, MAX_SPACING)}"/></a:lnSpc>`;
  const lh = lineHeight && typeof lineHeight === 'object' ? lineHeight : {};
  if (Number.isFinite(lh.points) && lh.points >= 0) {
    let v = lh.points * zoom;
    if (h != null && h < 1.5 * Math.max(v, maxSize)) v = Math.max(v, Math.min(h, maxSize));
    return pts(v);
  }
  const f = Number.isFinite(lh.percent) && lh.percent > 0 ? lh.percent / 100 * 1.17 : factor;
  if (!(maxSize > 0)) return '';
  return mixed ? pct(f) : pts(f * maxSize);
}

// The runs of a paragraph that fall in a piece of it (characters from..to, a line break one
// character), each { text, style, link } or { br, style }.
function pieceRuns(para, from, to) {
  const out = [];
  let at = 0;
  for (const run of para.runs) {
    const len = run.br ? 1 : (run.text || '').length;
    const a = Math.max(from, at), b = Math.min(to, at + len);
    if (b > a || (len === 0 && at >= from && at < to)) {
      out.push(run.br ? run : { ...run, text: (run.text || '').slice(a - at, b - at) });
    }
    at += len;
  }
  return out;
}

// One piece of a paragraph (what of it a frame holds) becomes one PowerPoint paragraph per band
// of lines beside obstacles. Every word is kept: what the frame hides at its bottom overflows
// the box, as PowerPoint shows text that does not fit.
function paragraphXml(para, piece, index, frame) {
  const { zoom, obstacles } = frame;
  const wordwise = obstacles.length > 0;
  const ps = para.style || {};
  // Runs that name no size are the paragraph's own size, as the page inherits it.
  const base = Number.isFinite(ps.size) && ps.size > 0 ? { ...DEFAULT_RUN, size: ps.size } : DEFAULT_RUN;
  // The frame's lines in this piece, for the band each word lands in.
  const lines = frame.lines.filter((l) => l.piece === index);
  const segments = [];
  let seg = null;
  let lastStyle = base;
  let maxSize = 0;
  const sizes = new Set();

  const newSegment = (key) => {
    seg = { key, runs: [], top: null, bottom: null, run: null };
    segments.push(seg);
  };
  const addText = (text, style, source) => {
    if (!seg) newSegment(null);
    if (!seg.run || seg.run.source !== source) {
      seg.run = { source, style, text: '' };
      seg.runs.push(seg.run);
    }
    seg.run.text += text;
    lastStyle = style;
    if (/\S/.test(text)) {
      maxSize = Math.max(maxSize, runSize(style, zoom));
      // Raised and lowered text rides on its line; it does not size it.
      if (!scriptShift(style)) sizes.add(Math.round(runSize(style, zoom) * 10));
    }
  };
  const addBreak = (style) => {
    if (!seg) newSegment(null);
    seg.runs.push({ br: true, style });
    seg.run = null;
    lastStyle = style;
  };
  // Margins of the lines whose middle runs beside side obstacles, keyed to whole points.
  const band = (line) => {
    const mid = (line.y0 + line.y1) / 2;
    let left = 0, right = 0;
    for (const o of obstacles) {
      if (o.full || mid < o.y0 || mid > o.y1) continue;
      if (o.x0 <= 0.5) left = Math.max(left, o.x1);
      else right = Math.max(right, frame.width - o.x0);
    }
    return { key: `${Math.round(left)},${Math.round(right)}`, left, right };
  };
  const fullBetween = (above, below) =>
    obstacles.some((o) => o.full && o.y1 > above && o.y0 < below);
  // A word at `at` in the paragraph lies on the last line that starts at or before it.
  const lineAt = (at) => {
    let found = null;
    for (const l of lines) if (l.at <= at) found = l;
    return found;
  };
  const addWord = (at, word, style, source) => {
    const line = /\S/.test(word) ? lineAt(at + word.search(/\S/)) : null;
    if (line) {
      const b = band(line);
      if (!seg) newSegment(b.key);
      else if (seg.key === null) seg.key = b.key;
      else if (seg.key !== b.key || (seg.bottom != null && fullBetween(seg.bottom, line.y0))) newSegment(b.key);
      seg.left = b.left; seg.right = b.right;
      if (seg.top == null) seg.top = line.y0;
      seg.bottom = line.y1;
    }
    addText(word, style, source);
  };
  let at = piece.from;
  for (const run of pieceRuns(para, piece.from, piece.to)) {
    let style = runStyle(run.style, base);
    if (run.link) style = { ...style, link: run.link };
    if (run.br) {
      addBreak(style);
      at += 1;
      continue;
    }
    run.text.split('\n').forEach((line, li) => {
      if (li > 0) { addBreak(style); at += 1; }
      if (line && !wordwise) addText(line, style, run);
      else if (line) {
        const re = /\S+\s*|\s+/g;
        for (let m; (m = re.exec(line));) addWord(at + m.index, m[0], style, run);
      }
      at += line.length;
    });
  }
  if (!segments.length) newSegment(null);

  const length = (v) => (Number.isFinite(v) ? v : 0);
  const algn = { center: 'ctr', right: 'r', justify: 'just' }[ps.align] || 'l';
  const h = frame.measured ? piece.h : null;
  // An empty paragraph is a line of its own font (the strut).
  const lineSize = maxSize || base.size * zoom;
  const lnSpc = lineSpacingXml(ps.lineHeight, zoom, h, lineSize, LINE_FACTOR, sizes.size > 1);
  // The layout pass starts a frame that carries text on without a first-line indent, and a
  // paragraph the flow cut goes on in the next frame without one.
  const textIndent = (frame.continues && index === 0) || piece.from > 0 ? 0 : length(ps.indent);
  const spcPts = (tag, v) => `<a:${tag}><a:spcPts val="${clamp(Math.round(v * 100), 0, MAX_SPACING)}"/></a:${tag}>`;
  const end = runProps(lastStyle, zoom, 'a:endParaRPr', frame);
  return segments.map((sg, i) => {
    const marL = clamp(emu((length(ps.marginLeft) * zoom) + (sg.left || 0)), 0, MAX_MARGIN);
    const marR = clamp(emu((length(ps.marginRight) * zoom) + (sg.right || 0)), 0, MAX_MARGIN);
    const indent = i === 0 ? clamp(emu(textIndent * zoom), -MAX_MARGIN, MAX_MARGIN) : 0;
    let before = i === 0 ? length(ps.marginTop) * zoom : 0;
    const prev = segments[i - 1];
    if (prev && prev.bottom != null && sg.top != null && fullBetween(prev.bottom, sg.top)) {
      before = Math.max(0, sg.top - prev.bottom);
    }
    const after = i === segments.length - 1 ? length(ps.marginBottom) * zoom : 0;
    const attrs = (marL ? ` marL="${marL}"` : '') + (marR ? ` marR="${marR}"` : '') +
      (indent ? ` indent="${indent}"` : '') + ` algn="${algn}"`;
    let runs = '';
    for (const r of sg.runs) {
      runs += r.br ? `<a:br>${runProps(r.style, zoom, 'a:rPr', frame)}</a:br>`
        : `<a:r>${runProps(r.style, zoom, 'a:rPr', frame)}<a:t>${esc(r.text)}</a:t></a:r>`;
    }
    return `<a:p><a:pPr${attrs}>${lnSpc}${spcPts('spcBef', before)}${spcPts('spcAft', after)}` +
      `<a:buNone/></a:pPr>${runs}${end}</a:p>`;
  }).join('');
}

// The frames' line factor (CSS line-height), which a paragraph's own spacing replaces.
const LINE_FACTOR = 1.17;

// What the paragraphs of one laid-out frame need to know of it: its pieces with the paragraphs
// they are of, its lines and, for a text box, its obstacles (none in a table cell).
function frameContext(rec, slide, measured) {
  const pad = Array.isArray(rec.pad) ? rec.pad : [];
  return {
    zoom: num(rec.zoom, 1) || 1, measured, obstacles: [], lines: rec.lines || [],
    width: num(rec.w) - num(pad[1]) - num(pad[3]),
    continues: Boolean(rec.continues),
    pieces: (rec.pieces || []).map((piece) => ({ piece, para: slide.paragraphOf(piece.style) })).filter((p) => p.para),
    lang: slide.lang, link: (href) => slide.linkId(href),
  };
}

const emptyParagraph = (lang) => `<a:p><a:endParaRPr lang="${esc(lang || LANG)}" sz="1000" dirty="0"/></a:p>`;

function paragraphsXml(frame) {
  let body = '';
  frame.pieces.forEach(({ piece, para }, i) => { body += paragraphXml(para, piece, i, frame); });
  return body || emptyParagraph(frame.lang);
}

// A text frame's record becomes one text box. The record gives the box, insets, columns and
// alignment, and what the layout made of it: which paragraphs landed here and where their
// lines run beside the wrap floats.
function textBoxXml(rec, slide) {
  if (!rec.pieces) return null;
  const x = num(rec.x), y = num(rec.y), w = num(rec.w), h = num(rec.h);
  const rot = D.clockwise(rec.rotate);
  const zoom = num(rec.zoom, 1) || 1;
  const pad = Array.isArray(rec.pad) ? rec.pad : [];
  const [padT, padR, padB, padL] = [0, 1, 2, 3].map((i) => num(pad[i]));
  const anchor = rec.fromTop ? 't' : { middle: 'ctr', bottom: 'b' }[rec.valign] || 't';
  const cols = clamp(Math.floor(num(rec.columns, 1)) || 1, 1, 16);
  const gap = cols > 1 ? num(rec.gap) : 0;
  const measured = rot === 0;
  const frame = frameContext(rec, slide, measured);
  if (measured && cols === 1) {
    for (const f of rec.floats || []) {
      frame.obstacles.push({ ...f, full: f.x1 - f.x0 >= 0.7 * frame.width });
    }
  }

  let topInset = padT;
  const first = rec.textTop;
  if (measured && anchor === 't' && first && rec.pieces.length) {
    // Paragraphs above the first text (blank lines) are exported too, so their height is
    // not part of the inset; measured from the first paragraph's top, they stay in place.
    const para = slide.paragraphOf(rec.pieces[0].style);
    const mt = (para && Number.isFinite(para.style.marginTop) ? para.style.marginTop : 0) * zoom;
    const above = rec.pieces[first.piece].top - rec.pieces[0].top;
    const start = first.y - mt - above;
    if (start > padT + 2) topInset = start;
  }
  const body = paragraphsXml(frame);
  const colAttrs = cols > 1 ? ` numCol="${cols}" spcCol="${emu(gap * zoom)}"` : '';
  const bodyPr = `<a:bodyPr wrap="square" lIns="${emu(padL)}" tIns="${emu(topInset)}" ` +
    `rIns="${emu(padR)}" bIns="${emu(padB)}" anchor="${anchor}" rtlCol="0"${colAttrs}><a:noAutofit/></a:bodyPr>`;
  const id = ++slide.nextId;
  return `<p:sp><p:nvSpPr><p:cNvPr id="${id}" name="Texte ${id}"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>` +
    `<p:spPr>${xfrm({ x, y, w, h, rot })}${prstGeom('rect')}<a:noFill/></p:spPr>` +
    `<p:txBody>${bodyPr}<a:lstStyle/>${body}</p:txBody></p:sp>`;
}

// The cells of one table (consecutive text records sharing a centre) as a PowerPoint table:
// the grid rebuilt from the cells' edges, merged cells spanning it, each row at least its
// height on the page. The page draws no cell borders or fills, and neither does the table.
const NO_LINES = ['lnL', 'lnR', 'lnT', 'lnB'].map((t) => `<a:${t} w="0"><a:noFill/></a:${t}>`).join('');

function tableXml(cells, slide) {
  const t = D.tableOf(cells);
  if (!t.cells.length) return null;
  const at = new Map();
  for (const c of t.cells) {
    for (let r = c.r0; r < c.r1; r++) for (let k = c.c0; k < c.c1; k++) if (!at.has(r + ',' + k)) at.set(r + ',' + k, c);
  }
  const grid = t.cols.map((w) => `<a:gridCol w="${Math.max(1, emu(w))}"/>`).join('');
  let rows = '';
  t.rows.forEach((h, r) => {
    let tcs = '';
    t.cols.forEach((_, k) => {
      const c = at.get(r + ',' + k);
      let attrs = '', body = emptyParagraph(slide.lang), pr = '';
      if (c && c.r0 === r && c.c0 === k) {
        if (c.c1 - c.c0 > 1) attrs += ` gridSpan="${c.c1 - c.c0}"`;
        if (c.r1 - c.r0 > 1) attrs += ` rowSpan="${c.r1 - c.r0}"`;
        const rec = c.rec;
        const [pt, pr2, pb, pl] = (Array.isArray(rec.pad) ? rec.pad : [0, 0, 0, 0]).map((v) => emu(num(v)));
        if (rec.pieces) body = paragraphsXml(frameContext(rec, slide, true));
        const anchor = { middle: 'ctr', bottom: 'b' }[rec.valign] || 't';
        pr = ` marL="${pl}" marR="${pr2}" marT="${pt}" marB="${pb}" anchor="${anchor}"`;
      } else if (c) {
        if (c.c0 < k) attrs += ' hMerge="1"';
        if (c.r0 < r) attrs += ' vMerge="1"';
      }
      tcs += `<a:tc${attrs}><a:txBody><a:bodyPr/><a:lstStyle/>${body}</a:txBody>` +
        `<a:tcPr${pr}>${NO_LINES}<a:noFill/></a:tcPr></a:tc>`;
    });
    rows += `<a:tr h="${Math.max(1, emu(h))}">${tcs}</a:tr>`;
  });
  const id = ++slide.nextId;
  return `<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="${id}" name="Tableau ${id}"/>` +
    '<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>' +
    `<p:xfrm><a:off x="${emu(t.x)}" y="${emu(t.y)}"/><a:ext cx="${Math.max(1, emu(t.w))}" cy="${Math.max(1, emu(t.h))}"/></p:xfrm>` +
    `<a:graphic><a:graphicData uri="${NS_TABLE}"><a:tbl><a:tblPr/><a:tblGrid>${grid}</a:tblGrid>${rows}</a:tbl>` +
    '</a:graphicData></a:graphic></p:graphicFrame>';
}

// ---- Slide builder ----------------------------------------------------------------------------

// A picture's description, as its shape's non-visual properties give it to readers.
const descr = (alt) => (alt ? ` descr="${esc(alt)}"` : '');

class Slide {
  // lang: the document's language, for runs that name none; slides: how many the document has;
  // paragraphs: the document's paragraphs by the index of their style record.
  constructor(page, media, lang, slides, paragraphs) {
    this.media = media;
    this.lang = lang;
    this.slides = slides;
    this.paragraphs = paragraphs;
    this.shapes = [];
    this.nextId = 1;
    this.rels = []; // [type, target] of pictures and links in order of first use; rId = index + 2
    // The page as drawn: its screen geometry is to that scale.
    this.width = Number.isFinite(page.width) ? drawn(page.width) : 612;
    this.height = Number.isFinite(page.height) ? drawn(page.height) : 792;
    this.pictures = { media, embed: (name) => this.relId(name) };
  }

  rel(type, target) {
    let i = this.rels.findIndex((r) => r[0] === type && r[1] === target);
    if (i < 0) { this.rels.push([type, target]); i = this.rels.length - 1; }
    return `rId${i + 2}`;
  }

  // The paragraph a frame's piece is of, by the index of its style record.
  paragraphOf(style) {
    return this.paragraphs.get(style) || null;
  }

  relId(name) {
    return this.rel('image', name);
  }

  // A link's hyperlink attributes: a jump to the slide of a page of the document (none past
  // the last), the relationship of an address, or null for a target Office cannot open.
  linkId(href) {
    const n = D.linkedPage(href);
    if (n !== null) return n <= this.slides ? `r:id="${this.rel('slide', `slide${n}.xml`)}" action="ppaction://hlinksldjump"` : null;
    const uri = D.linkUri(href);
    return uri ? `r:id="${this.rel('hyperlink', uri)}"` : null;
  }

  // alt: the words the file gives the picture the shape shows, if any.
  shape(kind, box, geom, fill, line, shadow, alt) {
    const id = ++this.nextId;
    this.shapes.push(`<p:sp><p:nvSpPr><p:cNvPr id="${id}" name="${kind} ${id}"${descr(alt)}/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>` +
      `<p:spPr>${xfrm(box)}${geom}${fill}${line}${D.shadowXml(shadow)}</p:spPr></p:sp>`);
  }

  async picture(url, box, alt) {
    const name = await this.media.add(url, box);
    if (!name) return false;
    const id = ++this.nextId;
    this.shapes.push(`<p:pic><p:nvPicPr><p:cNvPr id="${id}" name="Image ${id}"${descr(alt)}/>` +
      '<p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>' +
      `<p:blipFill>${D.blipOf(this.pictures, name)}<a:stretch><a:fillRect/></a:stretch></p:blipFill>` +
      `<p:spPr>${xfrm(box)}${prstGeom('rect')}</p:spPr></p:pic>`);
    return true;
  }

  async table(cells) {
    const xml = tableXml(cells, this);
    if (xml) this.shapes.push(xml);
  }

  async draw(rec) {
    if (rec.kind === 'text') {
      const xml = textBoxXml(rec, this);
      if (xml) this.shapes.push(xml);
      return;
    }
    if (rec.kind === 'image') {
      await this.picture(rec.url, { x: num(rec.x), y: num(rec.y), w: num(rec.w), h: num(rec.h), rot: D.clockwise(rec.rotate) });
      return;
    }
    const g = D.shapeGeometry(rec);
    if (!g) return;
    const paint = rec.paint || {};
    const fill = paint.fill || { type: 'none' };
    // A picture-filled rectangle is a picture, easy to replace (pictures carry no shadow).
    const alt = fill.type === 'pattern' ? fill.alt : undefined;
    if (g.rect && fill.type === 'pattern' && !paint.stroke && await this.picture(fill.url, g.box, alt)) return;
    this.shape(g.name, g.box, g.geom, g.open ? '<a:noFill/>' : await D.fillXml(fill, this.pictures),
      D.lineXml(paint.stroke), paint.shadow, alt);
  }

  xml() {
    return `${XML_DECL}<p:sld ${PML_NS}><p:cSld><p:spTree>${EMPTY_GROUP}${this.shapes.join('')}` +
      '</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>';
  }

  relsXml() {
    return relationships([
      ['rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'],
      ...this.rels.map(([type, target], i) => (type === 'image' ? [`rId${i + 2}`, 'image', `../media/${target}`]
        : [`rId${i + 2}`, type, target, type === 'hyperlink'])),
    ]);
  }
}

// A table's cells come one after another in the frame table and share its centre; a turned
// table stays text boxes, one per cell, as PowerPoint does not turn tables.
async function buildSlide(page, media, lang, slides, paragraphs) {
  const slide = new Slide(page, media, lang, slides, paragraphs);
  const frames = (Array.isArray(page.frames) ? page.frames : []).filter(Boolean);
  for (let i = 0; i < frames.length; i++) {
    const f = frames[i];
    if (f.kind === 'text' && f.cell && !num(f.rotate)) {
      const cells = [f];
      while (i + 1 < frames.length && frames[i + 1].kind === 'text' && frames[i + 1].cell &&
        frames[i + 1].cx === f.cx && frames[i + 1].cy === f.cy && !num(frames[i + 1].rotate)) cells.push(frames[++i]);
      await slide.table(cells);
      continue;
    }
    await slide.draw(f);
  }
  return { xml: slide.xml(), rels: slide.relsXml(), width: slide.width, height: slide.height };
}

// ---- Package --------------------------------------------------------------------------------

const EMPTY_GROUP = '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>' +
  '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/>' +
  '<a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>';

const SLIDE_LIMITS = [914400, 51206400];
const clampSlide = (v) => Math.min(SLIDE_LIMITS[1], Math.max(SLIDE_LIMITS[0], v));

function relationships(list) {
  const items = list.map(([id, type, target, external]) => {
    const t = type.includes('/') ? `${NS_REL}/${type}` : `${NS_R}/${type}`;
    return `<Relationship Id="${id}" Type="${t}" Target="${esc(target)}"${external ? ' TargetMode="External"' : ''}/>`;
  }).join('');
  return `${XML_DECL}<Relationships xmlns="${NS_REL}">${items}</Relationships>`;
}

function textLevels() {
  let xml = '';
  for (let i = 1; i <= 9; i++) {
    xml += `<a:lvl${i}pPr marL="0" indent="0" algn="l" defTabSz="457200"><a:buNone/>` +
      '<a:defRPr sz="1000" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>' +
      '<a:latin typeface="+mn-lt"/><a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/></a:defRPr>' +
      `</a:lvl${i}pPr>`;
  }
  return xml;
}

const CT = 'application/vnd.openxmlformats-officedocument.';
const PML_CT = `${CT}presentationml.`;

function contentTypes(slideCount, exts) {
  const over = [
    ['/ppt/presentation.xml', `${PML_CT}presentation.main+xml`],
    ['/ppt/slideMasters/slideMaster1.xml', `${PML_CT}slideMaster+xml`],
    ['/ppt/slideLayouts/slideLayout1.xml', `${PML_CT}slideLayout+xml`],
    ['/ppt/theme/theme1.xml', `${CT}theme+xml`],
    ['/ppt/presProps.xml', `${PML_CT}presProps+xml`],
    ['/ppt/viewProps.xml', `${PML_CT}viewProps+xml`],
    ['/ppt/tableStyles.xml', `${PML_CT}tableStyles+xml`],
  ];
  for (let n = 1; n <= slideCount; n++) over.push([`/ppt/slides/slide${n}.xml`, `${PML_CT}slide+xml`]);
  over.push(['/docProps/core.xml', 'application/vnd.openxmlformats-package.core-properties+xml']);
  over.push(['/docProps/app.xml', `${CT}extended-properties+xml`]);
  return `${XML_DECL}<Types xmlns="${NS_CT}">` +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    exts.map((e) => `<Default Extension="${e}" ContentType="${D.imageType(e)}"/>`).join('') +
    over.map(([p, t]) => `<Override PartName="${p}" ContentType="${t}"/>`).join('') + '</Types>';
}

const coreXml = D.corePropertiesXml;

const appXml = (n) => `${XML_DECL}<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">` +
  `<Application>Ombrel</Application><Slides>${n}</Slides></Properties>`;

function presentationXml(n, cx, cy) {
  let ids = '';
  for (let i = 0; i < n; i++) ids += `<p:sldId id="${256 + i}" r:id="rId${i + 3}"/>`;
  return `${XML_DECL}<p:presentation ${PML_NS} saveSubsetFonts="1">` +
    '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>' +
    `<p:sldIdLst>${ids}</p:sldIdLst><p:sldSz cx="${cx}" cy="${cy}"/>` +
    '<p:notesSz cx="6858000" cy="9144000"/>' +
    `<p:defaultTextStyle>${textLevels()}</p:defaultTextStyle></p:presentation>`;
}

function presentationRels(n) {
  const list = [
    ['rId1', 'slideMaster', 'slideMasters/slideMaster1.xml'],
    ['rId2', 'theme', 'theme/theme1.xml'],
  ];
  for (let i = 0; i < n; i++) list.push([`rId${i + 3}`, 'slide', `slides/slide${i + 1}.xml`]);
  list.push([`rId${n + 3}`, 'presProps', 'presProps.xml']);
  list.push([`rId${n + 4}`, 'viewProps', 'viewProps.xml']);
  list.push([`rId${n + 5}`, 'tableStyles', 'tableStyles.xml']);
  return relationships(list);
}

function themeXml() {
  const colours = [['dk1', '000000'], ['lt1', 'FFFFFF'], ['dk2', '44546A'], ['lt2', 'E7E6E6'],
    ['accent1', '4472C4'], ['accent2', 'ED7D31'], ['accent3', 'A5A5A5'], ['accent4', 'FFC000'],
    ['accent5', '5B9BD5'], ['accent6', '70AD47'], ['hlink', '0563C1'], ['folHlink', '954F72']]
    .map(([n, v]) => `<a:${n}><a:srgbClr val="${v}"/></a:${n}>`).join('');
  const fonts = '<a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/>';
  const ph = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>';
  const lines = [6350, 12700, 19050].map((w) => `<a:ln w="${w}">${ph}</a:ln>`).join('');
  const effect = '<a:effectStyle><a:effectLst/></a:effectStyle>';
  return `${XML_DECL}<a:theme xmlns:a="${NS_A}" name="Ombrel">\n<a:themeElements>\n` +
    `<a:clrScheme name="Office">${colours}</a:clrScheme>\n` +
    `<a:fontScheme name="Office"><a:majorFont>${fonts}</a:majorFont><a:minorFont>${fonts}</a:minorFont></a:fontScheme>\n` +
    `<a:fmtScheme name="Office"><a:fillStyleLst>${ph.repeat(3)}</a:fillStyleLst>` +
    `<a:lnStyleLst>${lines}</a:lnStyleLst><a:effectStyleLst>${effect.repeat(3)}</a:effectStyleLst>` +
    `<a:bgFillStyleLst>${ph.repeat(3)}</a:bgFillStyleLst></a:fmtScheme>\n` +
    '</a:themeElements>\n<a:objectDefaults/>\n<a:extraClrSchemeLst/>\n</a:theme>';
}

function masterXml() {
  const levels = textLevels();
  return `${XML_DECL}<p:sldMaster ${PML_NS}><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>` +
    `<p:spTree>${EMPTY_GROUP}</p:spTree></p:cSld>` +
    '<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" ' +
    'accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>' +
    '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>' +
    `<p:txStyles><p:titleStyle>${levels}</p:titleStyle><p:bodyStyle>${levels}</p:bodyStyle>` +
    `<p:otherStyle>${levels}</p:otherStyle></p:txStyles></p:sldMaster>`;
}

const layoutXml = () => `${XML_DECL}<p:sldLayout ${PML_NS} type="blank" preserve="1">` +
  `<p:cSld name="Vide"><p:spTree>${EMPTY_GROUP}</p:spTree></p:cSld>` +
  '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>';

// pages: the document's pages after the layout pass ({ width, height, frames, styles }), their
// text frames with what the layout made of their text (view/frame-text.js).
/** @param {import('../model/types.js').DocumentPage[]} docPages @param {{ title?: string }} [options] */
async function build(docPages, options) {
  const pages = Array.from(docPages || []).filter(Boolean);
  if (!pages.length) throw said('aucune page à exporter');
  const title = options && options.title != null ? String(options.title) : 'Document';

  const media = new D.Media('pptx');
  // Each picture stored once, drawings at the largest size they are shown at.
  for (const [url, shown] of D.pictureUses(pages)) await media.add(url, shown);
  const lang = D.documentLanguage(pages) || LANG;
  const paragraphs = D.paragraphsByStyle(pages);
  const slides = [];
  for (const [i, page] of pages.entries()) {
    try {
      slides.push(await buildSlide(page, media, lang, pages.length, paragraphs));
    } catch (err) {
      console.error('PowerPoint export, page ' + (i + 1) + ':', err);
      throw new ExportError('pptx', i + 1, err);
    }
  }
  const cx = clampSlide(emu(slides[0].width)), cy = clampSlide(emu(slides[0].height));
  const exts = [...new Set(media.items.map((m) => m.ext))];
  const n = slides.length;

  const zip = new (await loadJsZip())();
  // Parts only: folder entries are no parts of a package.
  const put = (name, data) => zip.file(name, data, { createFolders: false });
  put('[Content_Types].xml', contentTypes(n, exts));
  put('_rels/.rels', relationships([
    ['rId1', 'officeDocument', 'ppt/presentation.xml'],
    ['rId2', 'metadata/core-properties', 'docProps/core.xml'],
    ['rId3', 'extended-properties', 'docProps/app.xml'],
  ]));
  put('docProps/core.xml', coreXml(title));
  put('docProps/app.xml', appXml(n));
  put('ppt/presentation.xml', presentationXml(n, cx, cy));
  put('ppt/_rels/presentation.xml.rels', presentationRels(n));
  put('ppt/presProps.xml', `${XML_DECL}<p:presentationPr ${PML_NS}/>`);
  put('ppt/viewProps.xml', `${XML_DECL}<p:viewPr ${PML_NS}><p:normalViewPr>` +
    '<p:restoredLeft sz="15620"/><p:restoredTop sz="94660"/></p:normalViewPr>' +
    '<p:gridSpacing cx="72008" cy="72008"/></p:viewPr>');
  put('ppt/tableStyles.xml', `${XML_DECL}<a:tblStyleLst xmlns:a="${NS_A}" ` +
    'def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>');
  put('ppt/theme/theme1.xml', themeXml());
  put('ppt/slideMasters/slideMaster1.xml', masterXml());
  put('ppt/slideMasters/_rels/slideMaster1.xml.rels', relationships([
    ['rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'],
    ['rId2', 'theme', '../theme/theme1.xml'],
  ]));
  put('ppt/slideLayouts/slideLayout1.xml', layoutXml());
  put('ppt/slideLayouts/_rels/slideLayout1.xml.rels', relationships([
    ['rId1', 'slideMaster', '../slideMasters/slideMaster1.xml'],
  ]));
  slides.forEach((s, i) => {
    put(`ppt/slides/slide${i + 1}.xml`, s.xml);
    put(`ppt/slides/_rels/slide${i + 1}.xml.rels`, s.rels);
  });
  for (const m of media.items) zip.file(`ppt/media/${m.name}`, m.bytes, D.mediaOptions(m));
  return zip.generateAsync({ type: 'blob', mimeType: PPTX_MIME, compression: 'DEFLATE' });
}

// The pure helpers are there for the unit tests.
export { build };

/* eslint-disable import/no-unused-modules -- read by the tests */
export { esc, DEFAULT_RUN, runStyle, runProps, lineSpacingXml, officeFont, clampSlide };
/* eslint-enable import/no-unused-modules */
