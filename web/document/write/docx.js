/*
 * The editable Word export. Every page becomes a section of its own size with no
 * margins, holding nothing but floating objects anchored to the page: each text frame a text
 * box (DrawingML shape with a text box body) at its place, size and turn, each picture a
 * picture, each shape a shape. Frames of one story become Word's linked text boxes: the whole
 * story goes into the first box and Word flows it on through the others, so it keeps flowing
 * when edited. Tables become Word tables inside a text box at the table's place.
 *
 * Word's text boxes neither wrap around other objects nor have columns: a frame whose text
 * keeps clear of a picture is cut into linked pieces around it, a frame of several columns
 * into one linked box per column. A shape Word would fill otherwise than the page is drawn as
 * a picture in place.
 *
 * It reads the pages' frame tables (see view/render.js), not their SVG or markup, and of the
 * layout what the pass recorded in them: each frame's shrink factor, the order a linked story
 * flows through its frames, the floats its text keeps clear of and the lines beside them
 * (view/frame-text.js). Shapes, fills and pictures are drawingml.js's.
 *
 * Runs name the document's own fonts; word/fontTable.xml gives each the stand-in the page was
 * laid out in (w:altName, PANOSE, family, pitch) for Word to take when the font is missing.
 * Each Word 2010 shape has a VML rectangle of its box, with a text box's text, as its
 * mc:Fallback for readers without those shapes.
 */
import { escapeMarkup, escapeXml } from '../shared/markup.js';
import { utf8ToBase64 } from '../shared/bytes.js';
import { family } from '../model/font-families.js';
import { loadJsZip } from '../shared/vendor.js';
import { ExportError, said } from '../shared/export-error.js';
import * as D from './drawingml.js';

const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const XML_DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const LANG = 'fr-FR';
// Word's largest page side: 22 in. Larger pages (posters) are scaled down as a whole.
const MAX_PAGE_PT = 1584;

const NS = {
  w: 'http://schemas.openxmlformats.org/wordprocessingml/2006/main',
  r: 'http://schemas.openxmlformats.org/officeDocument/2006/relationships',
  wp: 'http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing',
  a: 'http://schemas.openxmlformats.org/drawingml/2006/main',
  pic: 'http://schemas.openxmlformats.org/drawingml/2006/picture',
  wps: 'http://schemas.microsoft.com/office/word/2010/wordprocessingShape',
  mc: 'http://schemas.openxmlformats.org/markup-compatibility/2006',
  v: 'urn:schemas-microsoft-com:vml',
  rel: 'http://schemas.openxmlformats.org/package/2006/relationships',
  ct: 'http://schemas.openxmlformats.org/package/2006/content-types',
};
const REL_TYPE = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/';
const WPS_URI = NS.wps;
const PIC_URI = NS.pic;

const esc = escapeXml;

const { emu, clamp, prstGeom } = D;

const num = (v, dflt = 0) => {
  const n = typeof v === 'number' ? v : parseFloat(v);
  return Number.isFinite(n) ? n : dflt;
};
const twips = (pt) => Math.round(num(pt) * 20);
const hexColor = D.hexColor;

// The main part's relationships: fixed parts first, then pictures and links as met.
class Rels {
  constructor() {
    this.list = [['styles', 'styles.xml'], ['settings', 'settings.xml'], ['fontTable', 'fontTable.xml']].map(([type, target], i) =>
      ({ id: `rId${i + 1}`, type, target, external: false }));
    this.byKey = new Map();
  }

  add(type, target, external = false) {
    const key = type + ' ' + target;
    if (!this.byKey.has(key)) {
      const id = `rId${this.list.length + 1}`;
      this.list.push({ id, type, target, external });
      this.byKey.set(key, id);
    }
    return this.byKey.get(key);
  }

  xml() {
    return relationshipsXml(this.list.map((r) => [r.id, r.type, r.target, r.external]));
  }
}

function relationshipsXml(list) {
  const items = list.map(([id, type, target, external]) => {
    const t = type.includes('/') ? `${NS.rel}/${type}` : `${REL_TYPE}${type}`;
    return `<Relationship Id="${id}" Type="${t}" Target="${esc(target)}"${external ? ' TargetMode="External"' : ''}/>`;
  }).join('');
  return `${XML_DECL}<Relationships xmlns="${NS.rel}">${items}</Relationships>`;
}

// ---- Runs and paragraphs (WordprocessingML) -------------------------------------------------

const officeFont = (fam) => family(fam || 'sans').office;

// Word's single spacing is the font's own line height; the frames set 1.17 em, so "100 %"
// becomes 1.17 over that height, per Office face (their hhea ascent, descent and gap).
const NATURAL_LINE = {
  Arial: 1.149, 'Times New Roman': 1.149, 'Courier New': 1.133, Calibri: 1.221, Cambria: 1.172,
  Georgia: 1.136, Garamond: 1.12, 'Comic Sans MS': 1.394,
};
const LINE_HEIGHT = 1.17;

const DEFAULT_SPAN = {
  fam: 'sans', fontName: null, size: 10, color: '#000000', weight: null, fontStyle: null, variant: null,
  transform: null, letterSpacing: 0, shadow: false, outline: false, underline: null,
  underlineStyle: null, underlineWidth: null, underlineMode: null, strike: null, position: null,
  scale: null, lang: null,
};

// A run's style: its own record over the frame's defaults (null fields inherit, as in CSS).
function spanOf(style) {
  const out = { ...DEFAULT_SPAN };
  if (!style) return out;
  for (const key of Object.keys(DEFAULT_SPAN)) {
    if (style[key] !== null && style[key] !== undefined) out[key] = style[key];
  }
  return out;
}

const isBold = (w) => /bold|bolder/.test(String(w || '')) || (parseInt(w, 10) >= 600 && parseInt(w, 10) <= 900);
const isItalic = (s) => /italic|oblique/.test(String(s || ''));

// Word's underline kinds (ST_Underline) for D.underlineOf's.
const HEAVY_UNDERLINE = { single: 'thick', dotted: 'dottedHeavy', dash: 'dashedHeavy', dashLong: 'dashLongHeavy',
  dotDash: 'dashDotHeavy', dotDotDash: 'dashDotDotHeavy', wave: 'wavyHeavy' };
function underlineKind(u) {
  if (u.kind === 'wave' && u.double) return 'wavyDouble';
  if (u.heavy && HEAVY_UNDERLINE[u.kind]) return HEAVY_UNDERLINE[u.kind];
  if (u.words && u.kind === 'single') return 'words';
  return u.kind;
}

// Word files the language of a run by its script: East Asian and complex-script languages
// have attributes of their own, read for those characters.
const EAST_ASIAN = /^(zh|ja|ko)\b/i;
const COMPLEX = /^(ar|he|fa|ur|yi|ps|sd|ug|th|lo|km|my|hi|mr|ne|sa|bn|pa|gu|or|ta|te|kn|ml|si|am|dv|syr)\b/i;
function langXml(lang) {
  const v = esc(lang);
  return `<w:lang w:val="${v}"${EAST_ASIAN.test(lang) ? ` w:eastAsia="${v}"` : ''}${COMPLEX.test(lang) ? ` w:bidi="${v}"` : ''}/>`;
}

// Word sizes text in half points. A size rounded up would widen the text and wrap lines that
// fitted: the run is then narrowed to its own width by Word's character scale.
// -> { half, width (the scale's factor, at most 1) }
function wordSize(pt) {
  const half = clamp(Math.round(pt * 2), 2, 3276);
  const over = half / 2 - pt;
  return { half, width: over > 0.001 ? Math.floor(pt / (half / 2) * 100) / 100 : 1 };
}

// w:rPr in Word's order; zoom scales sizes and spacing. ctx: { lang (the document's, for runs
// that name none), fonts (the faces used, name -> D.officeFace, filled here) }.
function runProps(style, zoom, ctx = {}) {
  const s = spanOf(style);
  const f = D.officeFace(s.fontName, s.fam);
  if (ctx.fonts && !ctx.fonts.has(f.name)) ctx.fonts.set(f.name, f);
  const face = esc(f.name);
  let xml = `<w:rFonts w:ascii="${face}" w:hAnsi="${face}" w:eastAsia="${face}" w:cs="${face}"/>`;
  if (isBold(s.weight)) xml += '<w:b/><w:bCs/>';
  if (isItalic(s.fontStyle)) xml += '<w:i/><w:iCs/>';
  if (s.transform === 'uppercase') xml += '<w:caps/>';
  else if (/small-caps/.test(String(s.variant || ''))) xml += '<w:smallCaps/>';
  if (s.strike) xml += s.strike === 'double' ? '<w:dstrike/>' : '<w:strike/>';
  if (s.outline) xml += '<w:outline/>';
  if (s.shadow) xml += '<w:shadow/>';
  const hex = hexColor(s.color);
  if (hex) xml += `<w:color w:val="${hex}"/>`;
  const spacing = num(s.letterSpacing) * zoom;
  if (Math.abs(spacing) >= 0.05) xml += `<w:spacing w:val="${clamp(twips(spacing), -31680, 31680)}"/>`;
  const { half, width } = wordSize(num(s.size, 10) * zoom);
  const scale = (s.scale ? num(s.scale, 1) : 1) * width;
  if (Math.abs(scale - 1) > 0.001) xml += `<w:w w:val="${clamp(Math.floor(scale * 100 + 1e-6), 1, 600)}"/>`;
  xml += `<w:sz w:val="${half}"/><w:szCs w:val="${half}"/>`;
  const u = D.underlineOf(s);
  if (u) xml += `<w:u w:val="${underlineKind(u)}"/>`;
  if (s.position === 'super') xml += '<w:vertAlign w:val="superscript"/>';
  else if (s.position === 'sub') xml += '<w:vertAlign w:val="subscript"/>';
  xml += langXml(s.lang || ctx.lang || LANG);
  return `<w:rPr>${xml}</w:rPr>`;
}

// Word has capitals and small capitals but no lower case or title case: such text is written
// as it shows.
function shownText(text, style) {
  const t = style && style.transform;
  if (t === 'lowercase') return text.toLocaleLowerCase('fr');
  if (t === 'capitalize') return text.replace(/(^|[\s\-–—(«"“'‘])(\p{L})/gu, (m, a, b) => a + b.toLocaleUpperCase('fr'));
  return text;
}

// One run's content: text with tabs and line feeds as Word's own elements.
function textXml(text) {
  let xml = '';
  for (const [i, line] of String(text).split('\n').entries()) {
    if (i > 0) xml += '<w:br/>';
    for (const [j, piece] of line.split('\t').entries()) {
      if (j > 0) xml += '<w:tab/>';
      if (piece) xml += `<w:t xml:space="preserve">${esc(piece)}</w:t>`;
    }
  }
  return xml;
}

// The paragraph's line spacing, as w:spacing attributes. As in the frame's CSS: a line is
// `factor` times its largest font, and never less than factor times the strut (the
// paragraph's own font size, what an empty paragraph is as tall as); a fixed spacing is what
// it says. m: { maxSize, face, empty, strut, factor }, sizes already zoomed.
function lineSpacing(lineHeight, zoom, m) {
  const strut = num(m.strut, 10 * zoom);
  // An empty paragraph is one line of its strut, as tall as the frame's line factor makes it.
  if (m.empty) return ` w:line="${clamp(twips(num(m.factor, LINE_HEIGHT) * strut), 20, 31680)}" w:lineRule="exact"`;
  if (lineHeight && Number.isFinite(lineHeight.points)) {
    // Exact spacing far below the glyphs' height would cut their tops off in Word.
    const v = Math.max(lineHeight.points * zoom, 0.85 * m.maxSize);
    return ` w:line="${clamp(twips(v), 20, 31680)}" w:lineRule="exact"`;
  }
  const factor = lineHeight && Number.isFinite(lineHeight.percent)
    ? (lineHeight.percent / 100) * LINE_HEIGHT : num(m.factor, LINE_HEIGHT);
  if (strut > m.maxSize + 0.01) {
    return ` w:line="${clamp(twips(factor * strut), 20, 31680)}" w:lineRule="exact"`;
  }
  const natural = NATURAL_LINE[m.face] || NATURAL_LINE.Arial;
  return ` w:line="${clamp(Math.round(240 * factor / natural), 12, 31680)}" w:lineRule="auto"`;
}

// What the layout gives each paragraph of a story: the strut (the font size its lines start
// from, in frame points: the paragraph's own, else the frame's 10 pt) and the frames' line factor.
const metricsOf = (para) => {
  const size = para && para.style && para.style.size;
  return { strut: Number.isFinite(size) && size > 0 ? size : 10, factor: LINE_HEIGHT };
};

// One paragraph of the frame table as w:p; ctx: { zoom, link(href) -> the w:hyperlink's target
// attribute (a bookmark or a relationship) or null }.
function paragraphXml(para, ctx) {
  const zoom = ctx.zoom;
  const st = (para && para.style) || {};
  const runs = (para && Array.isArray(para.runs)) ? para.runs : [];
  let maxSize = 0, face = officeFont('sans'), lastStyle = null;
  for (const run of runs) {
    lastStyle = run.style || lastStyle;
    if (run.br || !/\S/.test(run.text || '')) continue;
    const s = spanOf(run.style);
    const size = num(s.size, 10) * zoom;
    if (size > maxSize) { maxSize = size; face = officeFont(s.fam); }
  }
  const empty = !runs.length;
  const metrics = metricsOf(para);
  let ppr = '';
  if (st.background && hexColor(st.background)) ppr += `<w:shd w:val="clear" w:color="auto" w:fill="${hexColor(st.background)}"/>`;
  const before = Math.max(0, num(st.marginTop) * zoom), after = Math.max(0, num(st.marginBottom) * zoom);
  const m = { maxSize, face, empty, strut: num(metrics.strut, 10) * zoom, factor: metrics.factor };
  ppr += `<w:spacing w:before="${twips(before)}" w:after="${twips(after)}"${lineSpacing(st.lineHeight, zoom, m)}/>`;
  const left = num(st.marginLeft) * zoom, right = num(st.marginRight) * zoom, indent = num(st.indent) * zoom;
  if (left || right || indent) {
    const first = indent < 0 ? ` w:hanging="${twips(-indent)}"` : indent > 0 ? ` w:firstLine="${twips(indent)}"` : '';
    ppr += `<w:ind w:left="${twips(left)}" w:right="${twips(right)}"${first}/>`;
  }
  const jc = { center: 'center', right: 'right', justify: 'both' }[st.align] || 'left';
  ppr += `<w:jc w:val="${jc}"/>`;
  ppr += runProps(lastStyle, zoom, ctx);

  let body = '';
  let open = null; // the hyperlink being written
  const close = () => { if (open !== null) { body += '</w:hyperlink>'; open = null; } };
  for (const run of runs) {
    const target = run.br ? open : run.link ? ctx.link(run.link) : null;
    if (target !== open) {
      close();
      if (target) {
        body += `<w:hyperlink ${target} w:history="1">`;
        open = target;
      }
    }
    const content = run.br ? '<w:br/>' : textXml(shownText(run.text || '', run.style));
    if (content) body += `<w:r>${runProps(run.style, zoom, ctx)}${content}</w:r>`;
  }
  close();
  return `<w:p><w:pPr>${ppr}</w:pPr>${body}</w:p>`;
}

const EMPTY_PARAGRAPH = '<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/>' +
  '<w:rPr><w:sz w:val="2"/><w:szCs w:val="2"/></w:rPr></w:pPr></w:p>';

function paragraphsXml(paragraphs, ctx) {
  const list = Array.isArray(paragraphs) ? paragraphs : [];
  return list.length ? list.map((p) => paragraphXml(p, ctx)).join('') : EMPTY_PARAGRAPH;
}

// ---- Linked stories -------------------------------------------------------------------------

const storyText = (rec) => (rec.paragraphs || []).map((p) => (p.runs || []).map((r) => r.text || '').join('')).join('');
const longest = (recs) => recs.reduce((a, b) => (storyText(b).length > storyText(a).length ? b : a));

// The document's chains, each its frames in the order the story flows through them: frames
// sharing a story id (when the converter names stories), else frames the renderer guessed to
// share one and the layout pass really flowed (a chain it did not flow was a set of copies,
// and has no chain after the pass).
function findChains(pages) {
  const groups = new Map();
  const texts = pages.flatMap((p, pi) => (p.frames || []).map((f, i) => ({ f, pi, i })))
    .filter(({ f }) => f.kind === 'text' && !f.cell);
  const byStory = texts.some(({ f }) => f.story != null);
  for (const t of texts) {
    let key = null;
    if (byStory) key = t.f.story != null ? 's:' + t.f.story : null;
    else if (t.f.chain) key = 'c:' + t.f.chain.id;
    if (key === null) continue;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(t);
  }
  const chains = [];
  for (const members of groups.values()) {
    if (members.length < 2) continue;
    chains.push(flowOrder(members).map((t) => t.f));
  }
  return chains;
}

// The order the story flows through its frames, as the layout pass left it (`chain.flow`);
// frames it did not flow (a story split over chains by the file's ids) follow in the file's
// order, then drawing order.
function flowOrder(members) {
  const key = (t) => [num(t.f.chain && t.f.chain.flow, Infinity), num(t.f.storyOrder, Infinity),
    t.f.chain ? t.f.chain.index : Infinity, t.pi, t.i];
  return members.slice().sort((a, b) => {
    const p = key(a), q = key(b);
    for (let i = 0; i < p.length; i++) if (p[i] !== q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
  });
}

// ---- Text around obstacles ------------------------------------------------------------------

// Word keeps the text of a text box clear of nothing. Where the page's text runs beside or
// below a picture or frame drawn over it (the frame's wrap floats), the frame is cut into
// pieces around them, linked in reading order, so the text flows where it flowed on the page
// and goes on flowing when edited. The floats are those the layout pass recorded: edges
// relative to the frame's content box, in points.
function obstaclesOf(rec) {
  if (num(rec.rotate) || num(rec.columns, 1) > 1 || (rec.valign || 'top') !== 'top') return [];
  return rec.floats || [];
}

const MIN_PIECE_WIDTH = 9;
const MIN_PIECE_HEIGHT = 6;

// The height of the tallest line of some paragraphs (their largest font times the line
// factor), in points at the given zoom; 0 without text.
function tallestLine(paragraphs, zoom) {
  let size = 0;
  for (const p of Array.isArray(paragraphs) ? paragraphs : []) {
    for (const run of p.runs || []) if (!run.br && /\S/.test(run.text || '')) size = Math.max(size, num(spanOf(run.style).size, 10));
  }
  return size * LINE_HEIGHT * zoom;
}

// The pieces of a frame's content box (cw by ch) beside its obstacles, top to bottom:
// [{ x, y, w, h }] relative to the content box, or null when nothing is in the way. lines:
// the page's lines ({ y0, y1 }, as the layout pass recorded them). Word cuts off a line lower than its box: a line the page sets
// across the edge of two bands lands whole in one piece, and a piece too low for any line that
// the page leaves empty is left out.
function piecesOf(cw, ch, obstacles, lines = []) {
  if (!obstacles.length || cw <= 0 || ch <= 0) return null;
  const ys = [...new Set([0, ch, ...obstacles.flatMap((o) => [o.y0, o.y1])
    .map((y) => Math.round(clamp(y, 0, ch) * 100) / 100)])].sort((a, b) => a - b);
  const bands = [];
  for (let i = 0; i + 1 < ys.length; i++) {
    const ya = ys[i], yb = ys[i + 1];
    if (yb - ya < 0.01) continue;
    let left = 0, right = 0;
    for (const o of obstacles) {
      if (o.y0 >= yb - 0.01 || o.y1 <= ya + 0.01) continue;
      if (o.x0 <= 0.5) left = Math.max(left, o.x1);
      else right = Math.max(right, cw - o.x0);
    }
    left = Math.round(clamp(left, 0, cw) * 2) / 2;
    right = Math.round(clamp(right, 0, cw) * 2) / 2;
    const w = cw - left - right;
    const band = w < MIN_PIECE_WIDTH ? null : { x: left, y: ya, w, h: yb - ya };
    const prev = bands[bands.length - 1];
    if (prev !== undefined && band && prev && prev.x === band.x && prev.w === band.w) prev.h += band.h;
    else if (prev !== null || band) bands.push(band);
  }
  // The page narrows a line beside whatever overlaps its height: a line set across the edge
  // of two bands goes in the narrower, the edge moved to the line's top or past its foot.
  // Glyphs may reach a little past their own line: only a line well on both sides counts.
  for (let i = 0; i + 1 < bands.length; i++) {
    const a = bands[i], b = bands[i + 1];
    if (!a || !b) continue;
    const y = a.y + a.h;
    const across = lines.find((l) => y - l.y0 > 0.2 * (l.y1 - l.y0) && l.y1 - y > 0.2 * (l.y1 - l.y0));
    if (!across) continue;
    // A line box reaches a little below its glyphs: the edge stays a little into a line given
    // to the band below (room for the line above it), a little past the foot of one given to
    // the band above.
    const h = across.y1 - across.y0;
    const above = lines.some((l) => l.y1 <= across.y0 + 0.5 && l.y0 >= a.y - 0.5);
    const edge = b.w <= a.w ? (above ? Math.max(a.y, Math.min(y, across.y0 + 0.15 * h)) : a.y)
      : Math.min(b.y + b.h, across.y1 + 0.1 * h);
    a.h = edge - a.y;
    b.h = b.y + b.h - edge;
    b.y = edge;
    if (b.h < 0.01) { bands.splice(i + 1, 1); i--; } else if (a.h < 0.01) { bands.splice(i, 1); i = Math.max(-1, i - 2); }
  }
  const tallest = lines.reduce((m, l) => Math.max(m, l.y1 - l.y0), 0);
  const holdsLine = (b) => lines.some((l) => (l.y0 + l.y1) / 2 >= b.y && (l.y0 + l.y1) / 2 < b.y + b.h);
  // A band too low for a line that the page leaves empty gives its height to the piece above
  // when it is as wide (room for a line set a little lower than on the page), else holds
  // nothing, as a sliver does.
  const pieces = [];
  for (const b of bands) {
    const above = pieces[pieces.length - 1];
    if (b && b.h < tallest && !holdsLine(b)) {
      if (above && Math.abs(above.y + above.h - b.y) < 0.02 && b.x <= above.x + 0.01 &&
          b.x + b.w >= above.x + above.w - 0.01) above.h += b.h;
    } else if (b && b.h >= MIN_PIECE_HEIGHT) {
      pieces.push(b);
    }
  }
  if (!pieces.length) return null;
  if (pieces.length === 1 && !pieces[0].x && !pieces[0].y && Math.abs(pieces[0].w - cw) < 0.5 &&
      Math.abs(pieces[0].h - ch) < 0.5) return null;
  return pieces;
}

// Each text frame's boxes, in page points before the frame's turn: its own box, or the pieces
// around its obstacles. Word's text boxes have no columns: a frame of several becomes one
// linked box per column.
function boxesOf(rec) {
  const [t, r, b, l] = (rec.pad || [0, 0, 0, 0]).map((v) => Math.max(0, num(v)));
  const cw = num(rec.w) - l - r, ch = num(rec.h) - t - b;
  const n = Math.floor(num(rec.columns, 1));
  let pieces;
  if (n > 1) {
    const gap = Math.max(0, num(rec.gap)) * num(rec.zoom, 1);
    const w = (cw - (n - 1) * gap) / n;
    pieces = w >= MIN_PIECE_WIDTH && ch > 0
      ? Array.from({ length: n }, (_, i) => ({ x: i * (w + gap), y: 0, w, h: ch })) : null;
  } else {
    const obstacles = obstaclesOf(rec);
    pieces = piecesOf(cw, ch, obstacles, obstacles.length ? rec.lines || [] : []);
  }
  if (!pieces) return null;
  return pieces.map((p) => ({ x: num(rec.x) + l + p.x, y: num(rec.y) + t + p.y, w: p.w, h: p.h }));
}

// Where each frame's boxes stand in their story: rec -> { id, seq, story, boxes }, boxes
// null for the frame's own box. seq is the first box's place; 0 holds the story.
function storyPlaces(pages) {
  const boxes = new Map();
  for (const page of pages) {
    for (const f of page.frames || []) if (f.kind === 'text' && !f.cell) boxes.set(f, boxesOf(f));
  }
  const places = new Map();
  let id = 0;
  for (const chain of findChains(pages)) {
    const story = longest(chain);
    let seq = 0;
    id++;
    for (const f of chain) {
      const own = boxes.get(f);
      places.set(f, { id, seq, story, boxes: own });
      seq += own ? Math.max(1, own.length) : 1;
    }
  }
  for (const [f, own] of boxes) {
    if (places.has(f) || !own) continue;
    places.set(f, { id: ++id, seq: 0, story: f, boxes: own });
  }
  return places;
}

// ---- Tables ---------------------------------------------------------------------------------

function tableXml(table, ctx) {
  const s = ctx.scale;
  const at = new Map();
  for (const p of table.cells) {
    for (let r = p.r0; r < p.r1; r++) for (let c = p.c0; c < p.c1; c++) if (!at.has(r + ',' + c)) at.set(r + ',' + c, p);
  }
  const grid = table.cols.map((w) => `<w:gridCol w:w="${Math.max(1, twips(w * s))}"/>`).join('');
  let rows = '';
  table.rows.forEach((h, r) => {
    let cells = '';
    for (let c = 0; c < table.cols.length;) {
      const p = at.get(r + ',' + c);
      const span = p ? p.c1 - p.c0 : 1;
      const width = table.cols.slice(c, c + span).reduce((a, b) => a + b, 0);
      let pr = `<w:tcW w:w="${twips(width * s)}" w:type="dxa"/>`;
      if (span > 1) pr += `<w:gridSpan w:val="${span}"/>`;
      if (p && p.r1 - p.r0 > 1) pr += p.r0 === r ? '<w:vMerge w:val="restart"/>' : '<w:vMerge/>';
      let content = EMPTY_PARAGRAPH;
      if (p) {
        const [t, rt, b, l] = (p.rec.pad || [0, 0, 0, 0]).map((v) => twips(num(v) * s));
        pr += `<w:tcMar><w:top w:w="${t}" w:type="dxa"/><w:left w:w="${l}" w:type="dxa"/>` +
          `<w:bottom w:w="${b}" w:type="dxa"/><w:right w:w="${rt}" w:type="dxa"/></w:tcMar>`;
        pr += `<w:vAlign w:val="${{ middle: 'center', bottom: 'bottom' }[p.rec.valign] || 'top'}"/>`;
        if (p.r0 === r) content = paragraphsXml(p.rec.paragraphs, { ...ctx, zoom: num(p.rec.zoom, 1) * s });
      }
      cells += `<w:tc><w:tcPr>${pr}</w:tcPr>${content}</w:tc>`;
      c += span;
    }
    rows += `<w:tr><w:trPr><w:trHeight w:val="${Math.max(1, twips(h * s))}" w:hRule="exact"/></w:trPr>${cells}</w:tr>`;
  });
  const zero = ['top', 'left', 'bottom', 'right'].map((e) => `<w:${e} w:w="0" w:type="dxa"/>`).join('');
  return `<w:tbl><w:tblPr><w:tblW w:w="${twips(table.w * s)}" w:type="dxa"/><w:tblInd w:w="0" w:type="dxa"/>` +
    `<w:tblLayout w:type="fixed"/><w:tblCellMar>${zero}</w:tblCellMar>` +
    '<w:tblLook w:val="0000" w:firstRow="0" w:lastRow="0" w:firstColumn="0" w:lastColumn="0" w:noHBand="1" w:noVBand="1"/>' +
    `</w:tblPr><w:tblGrid>${grid}</w:tblGrid>${rows}</w:tbl>${EMPTY_PARAGRAPH}`;
}

// ---- Floating objects -----------------------------------------------------------------------

// Word and Writer set a line a little wider than the page does (their own advances and
// kerning): a line that just fitted its box would wrap. A text box gets 0.4 % more room on
// the side its text is not set against (more lets lines the page broke run on: measured on
// the corpus in LibreOffice, 1 % moved three times as many words off their line).
const SLACK = 0.004;

function slackened(b, align) {
  const d = b.w * SLACK;
  const left = { right: d, center: d / 2 }[align] || 0;
  return { ...b, x: b.x - left, w: b.w + d };
}

const ptText = (v) => String(Math.round(num(v) * 100) / 100);

// The VML a reader without Word 2010's shapes shows instead of one: a rectangle of the
// object's box in its solid colours, holding a text box's text (a story's first box holds
// all of it: VML boxes are not linked here). o: { paint, content, pad }.
function vmlFallback(p, id, o) {
  const style = `position:absolute;margin-left:${ptText(p.x)}pt;margin-top:${ptText(p.y)}pt;` +
    `width:${ptText(Math.max(0.05, p.w))}pt;height:${ptText(Math.max(0.05, p.h))}pt;z-index:${id};` +
    `mso-position-horizontal-relative:page;mso-position-vertical-relative:page${p.rot ? `;rotation:${ptText(p.rot)}` : ''}`;
  const fill = o.paint && o.paint.fill;
  const stops = fill && Array.isArray(fill.stops) ? fill.stops : [];
  const fillHex = fill && (fill.type === 'solid' ? hexColor(fill.color) : stops.length ? hexColor(stops[0].color) : null);
  const stroke = o.paint && o.paint.stroke;
  const strokeHex = stroke && hexColor(stroke.color);
  const attrs = (fillHex ? ` fillcolor="#${fillHex}" filled="t"` : ' filled="f"') +
    (strokeHex ? ` strokecolor="#${strokeHex}" strokeweight="${ptText(num(stroke.width, 1))}pt" stroked="t"` : ' stroked="f"');
  const inset = (o.pad || [0, 0, 0, 0]).map((v) => `${ptText(Math.max(0, num(v)))}pt`);
  const text = o.content
    ? `<v:textbox inset="${inset[3]},${inset[0]},${inset[1]},${inset[2]}"><w:txbxContent>${o.content}</w:txbxContent></v:textbox>` : '';
  return `<w:pict><v:rect style="${style}"${attrs}>${text}</v:rect></w:pict>`;
}

// A box turned by `rotate` degrees counter-clockwise about (cx, cy) is the same box turned
// clockwise by -rotate about its own centre, moved: Word turns objects about their centre.
function placement(x, y, w, h, rotate, cx, cy) {
  const a = -num(rotate) * Math.PI / 180;
  if (!a) return { x, y, w, h, rot: 0 };
  const fx = x + w / 2 - cx, fy = y + h / 2 - cy;
  const nx = cx + fx * Math.cos(a) - fy * Math.sin(a);
  const ny = cy + fx * Math.sin(a) + fy * Math.cos(a);
  return { x: nx - w / 2, y: ny - h / 2, w, h, rot: D.clockwise(rotate) };
}

// A page larger than Word allows is drawn smaller as a whole: its records scaled by s.
const scaleBox = (b, s) => (s === 1 ? b : { ...b, x: b.x * s, y: b.y * s, w: b.w * s, h: b.h * s });

function scalePaint(paint, s) {
  if (!paint || s === 1) return paint || {};
  const fill = paint.fill && paint.fill.tiled
    ? { ...paint.fill, tileWidth: num(paint.fill.tileWidth) * s, tileHeight: num(paint.fill.tileHeight) * s } : paint.fill;
  const stroke = paint.stroke && { ...paint.stroke, width: num(paint.stroke.width, 1) * s,
    dash: Array.isArray(paint.stroke.dash) ? paint.stroke.dash.map((v) => num(v) * s) : paint.stroke.dash };
  const shadow = paint.shadow && { ...paint.shadow, dx: num(paint.shadow.dx) * s, dy: num(paint.shadow.dy) * s };
  return { ...paint, fill, stroke, shadow };
}

// Lengths of an arc segment sit among its angle and flags.
const ARC_LENGTHS = new Set([1, 2, 6, 7]);

function scaleShape(rec, s) {
  if (s === 1) return rec;
  const k = (v) => num(v) * s;
  const out = { ...rec, paint: scalePaint(rec.paint, s) };
  for (const key of ['x', 'y', 'w', 'h', 'rx', 'ry', 'cx', 'cy']) if (key in rec) out[key] = k(rec[key]);
  if (Array.isArray(rec.points)) out.points = rec.points.map((q) => (Array.isArray(q) ? q.map(k) : q));
  if (Array.isArray(rec.segments)) {
    out.segments = rec.segments.map((seg) => (Array.isArray(seg)
      ? seg.map((v, i) => (i === 0 || (seg[0] === 'A' && !ARC_LENGTHS.has(i)) ? v : k(v))) : seg));
  }
  return out;
}

class Page {
  constructor(page, ctx) {
    this.page = page;
    this.ctx = ctx; // { media, rels, places, pictured, ids, pageCount, bookmarks }
    const w = num(page.width, 612), h = num(page.height, 792);
    this.scale = Math.min(1, MAX_PAGE_PT / Math.max(w, h, 1));
    this.width = w * this.scale;
    this.height = h * this.scale;
    this.objects = [];
    this.pictures = { media: ctx.media, embed: (name) => ctx.rels.add('image', `media/${name}`) };
  }

  // The picture's a:blip, or null when it cannot be stored.
  async picture(url) {
    const name = await this.ctx.media.add(url);
    return name ? D.blipOf(this.pictures, name) : null;
  }

  // A link to a page of the document goes to its bookmark (none past the last page), one to
  // an address through a relationship; a target Word cannot open is no link.
  link(href) {
    const n = D.linkedPage(href);
    if (n !== null) {
      if (n > this.ctx.pageCount) return null;
      this.ctx.bookmarks.add(n);
      return `w:anchor="${pageBookmark(n)}"`;
    }
    const uri = D.linkUri(href);
    return uri ? `r:id="${this.ctx.rels.add('hyperlink', uri, true)}"` : null;
  }

  // p: the object's box on the Word page, in points, and its clockwise turn. fallback: what
  // a reader without Word 2010's shapes gets instead (see vmlFallback), for those that need them.
  // alt: the words the file gives the picture the object shows, if any.
  anchor(p, graphic, name, needsWps, fallback = null, alt = '') {
    const id = ++this.ctx.ids;
    const drawing = `<w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" ` +
      `relativeHeight="${id}" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">` +
      '<wp:simplePos x="0" y="0"/>' +
      `<wp:positionH relativeFrom="page"><wp:posOffset>${emu(p.x)}</wp:posOffset></wp:positionH>` +
      `<wp:positionV relativeFrom="page"><wp:posOffset>${emu(p.y)}</wp:posOffset></wp:positionV>` +
      `<wp:extent cx="${Math.max(1, emu(p.w))}" cy="${Math.max(1, emu(p.h))}"/>` +
      '<wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/>' +
      `<wp:docPr id="${id}" name="${esc(name)} ${id}"${alt ? ` descr="${esc(alt)}"` : ''}/><wp:cNvGraphicFramePr/>` +
      graphic(id) + '</wp:anchor></w:drawing>';
    // Shapes and text boxes are Word 2010's own drawing objects; Word wraps them so.
    const run = needsWps
      ? `<mc:AlternateContent><mc:Choice Requires="wps">${drawing}</mc:Choice>` +
        `<mc:Fallback>${vmlFallback(p, id, fallback || {})}</mc:Fallback></mc:AlternateContent>`
      : drawing;
    this.objects.push(`<w:r><w:rPr><w:noProof/></w:rPr>${run}</w:r>`);
  }

  // The shape's own coordinates start at the anchor.
  xfrm(p) {
    return D.xfrm({ x: 0, y: 0, w: p.w, h: p.h, rot: p.rot });
  }

  async paintXml(paint, open) {
    const fill = open || !paint ? '<a:noFill/>' : await D.fillXml(paint.fill, this.pictures);
    return fill + D.lineXml(paint && paint.stroke) + D.shadowXml(paint && paint.shadow);
  }

  async shape(kind, p, geom, paint, open) {
    const spPr = `${this.xfrm(p)}${geom}${await this.paintXml(paint, open)}`;
    const fill = paint && paint.fill;
    this.anchor(p, () => `<a:graphic><a:graphicData uri="${WPS_URI}"><wps:wsp><wps:cNvSpPr/>` +
      `<wps:spPr>${spPr}</wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>`, kind, true,
    { paint: open ? { ...paint, fill: null } : paint }, fill && fill.type === 'pattern' ? fill.alt : '');
  }

  async image(url, p, shadow = null, alt = '') {
    const blip = await this.picture(url);
    if (!blip) return false;
    const descr = alt ? ` descr="${esc(alt)}"` : '';
    this.anchor(p, (id) => `<a:graphic><a:graphicData uri="${PIC_URI}"><pic:pic><pic:nvPicPr>` +
      `<pic:cNvPr id="${id}" name="Image ${id}"${descr}/><pic:cNvPicPr><a:picLocks noChangeAspect="1"/></pic:cNvPicPr>` +
      `</pic:nvPicPr><pic:blipFill>${blip}<a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
      `<pic:spPr>${this.xfrm(p)}${prstGeom('rect')}${D.shadowXml(shadow)}</pic:spPr></pic:pic></a:graphicData></a:graphic>`,
      'Image', false, null, alt);
    return true;
  }

  // content: the w:txbxContent's blocks, or null for a box that continues a linked story;
  // pad in points of the Word page.
  async textBox(p, body, content, link, paint) {
    const story = content !== null
      ? `<wps:txbx${link ? ` id="${link.id}"` : ''}><w:txbxContent>${content}</w:txbxContent></wps:txbx>`
      : `<wps:linkedTxbx id="${link.id}" seq="${link.seq}"/>`;
    const [t, r, b, l] = body.pad.map((v) => emu(Math.max(0, num(v))));
    const anchor = { middle: 'ctr', bottom: 'b' }[body.valign] || 't';
    const bodyPr = `<wps:bodyPr rot="0" vert="horz" wrap="square" lIns="${l}" tIns="${t}" rIns="${r}" bIns="${b}" ` +
      `anchor="${anchor}" anchorCtr="0" rtlCol="0"><a:noAutofit/></wps:bodyPr>`;
    const spPr = `${this.xfrm(p)}${prstGeom('rect')}${await this.paintXml(paint, !paint)}`;
    this.anchor(p, () => `<a:graphic><a:graphicData uri="${WPS_URI}"><wps:wsp><wps:cNvSpPr txBox="1"/>` +
      `<wps:spPr>${spPr}</wps:spPr>${story}${bodyPr}</wps:wsp></a:graphicData></a:graphic>`, 'Zone de texte', true,
    { paint, content, pad: body.pad });
  }

  async text(rec, frameShape) {
    const s = this.scale;
    const paint = frameShape ? scalePaint(frameShape.paint, s) : null;
    const place = this.ctx.places.get(rec);
    // A linked story is laid out at full size by the layout pass; other frames may be shrunk.
    const zoom = place && place.story !== rec ? 1 : num(rec.zoom, 1);
    const ctx = { zoom: zoom * s, link: (href) => this.link(href), lang: this.ctx.lang, fonts: this.ctx.fonts };
    const content = () => paragraphsXml((place ? place.story : rec).paragraphs, ctx);
    const cx = num(rec.cx, num(rec.x) + num(rec.w) / 2), cy = num(rec.cy, num(rec.y) + num(rec.h) / 2);
    const turn = (b) => scaleBox(placement(b.x, b.y, b.w, b.h, rec.rotate, cx, cy), s);
    const first = ((place ? place.story : rec).paragraphs || [])[0];
    const align = (first && first.style && first.style.align) || 'left';
    if (place && place.boxes) {
      // The frame's fill and border stay one shape behind its pieces, which turn with it.
      if (paint) await this.shape('Rectangle', turn({ x: num(rec.x), y: num(rec.y), w: num(rec.w), h: num(rec.h) }), prstGeom('rect'), paint);
      for (const [k, b] of place.boxes.entries()) {
        const seq = place.seq + k;
        await this.textBox(turn(slackened(b, align)), { pad: [0, 0, 0, 0], valign: 'top' }, seq === 0 ? content() : null, { id: place.id, seq }, null);
      }
      return;
    }
    const body = { pad: (rec.pad || [0, 0, 0, 0]).map((v) => num(v) * s), valign: rec.valign };
    // A box lower than its first line would cut that line in half in Word: it grows to hold
    // the line, from the edge its text is set against.
    let box = { x: num(rec.x), y: num(rec.y), w: num(rec.w), h: num(rec.h) };
    if (!place || place.seq === 0) {
      const story = (place ? place.story : rec).paragraphs || [];
      const [t, , b] = (rec.pad || [0, 0, 0, 0]).map((v) => Math.max(0, num(v)));
      const grow = tallestLine(story.slice(0, 1), zoom) + t + b - box.h;
      if (grow > 0.01) {
        const shift = { middle: grow / 2, bottom: grow }[rec.valign] || 0;
        box = { ...box, y: box.y - shift, h: box.h + grow };
      }
    }
    // A painted frame keeps its edges: its text takes the room from its insets.
    if (paint) {
      const d = box.w * SLACK * s;
      const [t, r, b, l] = body.pad;
      const side = { right: [0, 1], center: [0.5, 0.5] }[align] || [1, 0];
      body.pad = [t, Math.max(0, r - d * side[0]), b, Math.max(0, l - d * side[1])];
    } else {
      box = slackened(box, align);
    }
    await this.textBox(turn(box), body, !place || place.seq === 0 ? content() : null, place || null, paint);
  }

  async table(cells) {
    const t = D.tableOf(cells);
    if (!t.cells.length) return;
    const p = scaleBox(placement(t.x, t.y, t.w, t.h, t.rotate, t.cx, t.cy), this.scale);
    const ctx = { scale: this.scale, link: (href) => this.link(href), lang: this.ctx.lang, fonts: this.ctx.fonts };
    await this.textBox(p, { pad: [0, 0, 0, 0], valign: 'top' }, tableXml(t, ctx), null, null);
  }

  // The frame table in drawing order. A plain rectangle right under a text frame of the same
  // box is that frame's fill and border: it becomes the text box's own.
  async build() {
    const frames = this.page.frames || [];
    for (let i = 0; i < frames.length; i++) {
      const f = frames[i];
      if (f.kind === 'text' && f.cell) {
        const cells = [f];
        while (i + 1 < frames.length && frames[i + 1].kind === 'text' && frames[i + 1].cell &&
          frames[i + 1].cx === f.cx && frames[i + 1].cy === f.cy && num(frames[i + 1].rotate) === num(f.rotate)) {
          cells.push(frames[++i]);
        }
        await this.table(cells);
        continue;
      }
      const next = frames[i + 1];
      if (next && next.kind === 'text' && !next.cell && !num(next.rotate) && this.boxOf(f, next)) {
        await this.text(next, f);
        i++;
        continue;
      }
      await this.draw(f);
    }
    return this.objects.join('');
  }

  boxOf(shape, text) {
    const g = shape.kind === 'rect' || shape.kind === 'polygon' ? D.shapeGeometry(shape) : null;
    if (!g || (shape.kind === 'rect' && num(shape.rx)) || (shape.kind === 'polygon' && !g.rect)) return false;
    const near = (a, b) => Math.abs(num(a) - num(b)) <= 1;
    return near(g.box.x, text.x) && near(g.box.y, text.y) && near(g.box.w, text.w) && near(g.box.h, text.h);
  }

  async draw(f) {
    const s = this.scale;
    if (f.kind === 'text') return this.text(f, null);
    const stand = this.ctx.pictured.get(f);
    if (stand) {
      await this.image(stand.url, scaleBox({ ...stand.box, rot: 0 }, s), scalePaint(f.paint, s).shadow);
      return;
    }
    if (f.kind === 'image') {
      const box = placement(num(f.x), num(f.y), num(f.w), num(f.h), f.rotate, num(f.x) + num(f.w) / 2, num(f.y) + num(f.h) / 2);
      await this.image(f.url, scaleBox(box, s));
      return;
    }
    const rec = scaleShape(f, s);
    const g = D.shapeGeometry(rec);
    if (!g) return;
    const paint = rec.paint || {};
    const fill = paint.fill || { type: 'none' };
    // A picture in a plain frame stays a picture, easy to replace in Word.
    if (g.rect && fill.type === 'pattern' && !paint.stroke && await this.image(fill.url, g.box, null, fill.alt)) return;
    await this.shape(g.name, g.box, g.geom, paint, g.open);
  }
}

// ---- What Word cannot hold ------------------------------------------------------------------

// DrawingML fills a path of several outlines by alternating inside and outside (even-odd);
// the page fills by winding (nonzero), so two outlines turning the same way over each other
// are filled twice on the page but cut a hole in Word. Such a shape is drawn as a picture.
function needsWinding(segs, fill) {
  if (!fill || fill.type === 'none' || fill.type === 'pattern' || fill.rule === 'evenodd') return false;
  const outlines = [];
  let pts = [];
  const close = () => { if (pts.length > 2) outlines.push(pts); pts = []; };
  for (const g of segs) {
    if (g[0] === 'M') close();
    if (g[0] === 'Z') { close(); continue; }
    for (let i = 1; i + 1 < g.length; i += 2) pts.push([g[i], g[i + 1]]);
  }
  close();
  if (outlines.length < 2) return false;
  const info = outlines.map((o) => {
    let area = 0;
    for (let i = 0; i < o.length; i++) {
      const [x0, y0] = o[i], [x1, y1] = o[(i + 1) % o.length];
      area += x0 * y1 - x1 * y0;
    }
    const xs = o.map((q) => q[0]), ys = o.map((q) => q[1]);
    return { area: area / 2, x0: Math.min(...xs), x1: Math.max(...xs), y0: Math.min(...ys), y1: Math.max(...ys) };
  }).filter((o) => Math.abs(o.area) > 0.01);
  return info.some((a, i) => info.slice(i + 1).some((b) => Math.sign(a.area) === Math.sign(b.area) &&
    Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0) > 0.01 && Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0) > 0.01));
}

const svgNum = (v) => String(Math.round(num(v) * 1000) / 1000);
const attr = escapeMarkup;

// A picture of one shape as the page draws it: an SVG data URL and the box it covers.
function shapePicture(segs, paint) {
  const g = D.custGeom(segs, false);
  if (!g) return null;
  const sw = paint.stroke ? Math.max(0, num(paint.stroke.width, 1)) : 0;
  const box = { x: g.box.x - sw / 2, y: g.box.y - sw / 2, w: g.box.w + sw, h: g.box.h + sw };
  const d = segs.map((q) => q[0] + q.slice(1).map(svgNum).join(' ')).join(' ');
  const f = paint.fill;
  let defs = '', fill;
  if (f.type === 'solid') fill = `fill="${attr(f.color)}" fill-opacity="${svgNum(num(f.opacity, 1))}"`;
  else {
    const stops = (f.stops || []).map((st) => `<stop offset="${svgNum(st.offset)}" stop-color="${attr(st.color)}" ` +
      `stop-opacity="${svgNum(num(st.opacity, 1) * num(f.opacity, 1))}"/>`).join('');
    defs = f.type === 'radial' ? `<defs><radialGradient id="g">${stops}</radialGradient></defs>`
      : `<defs><linearGradient id="g" gradientTransform="rotate(${svgNum(f.angle)} .5 .5)">${stops}</linearGradient></defs>`;
    fill = 'fill="url(#g)"';
  }
  const st = paint.stroke;
  const stroke = st ? ` stroke="${attr(st.color)}" stroke-width="${svgNum(sw)}" stroke-opacity="${svgNum(num(st.opacity, 1))}"` +
    (Array.isArray(st.dash) ? ` stroke-dasharray="${st.dash.map(svgNum).join(' ')}"` : '') : '';
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${svgNum(box.w)}" height="${svgNum(box.h)}" ` +
    `viewBox="${[box.x, box.y, box.w, box.h].map(svgNum).join(' ')}">${defs}<path d="${d}" ${fill} fill-rule="nonzero"${stroke}/></svg>`;
  return { url: 'data:image/svg+xml;base64,' + utf8ToBase64(svg), box };
}

// The records drawn as pictures, each with its picture: record -> { url, box }.
function standIns(pages) {
  const out = new Map();
  for (const page of pages) {
    for (const f of page.frames || []) {
      if (f.kind !== 'path' || !f.paint) continue;
      const segs = D.segments(f.segments);
      if (needsWinding(segs, f.paint.fill)) {
        const pic = shapePicture(segs, f.paint);
        if (pic) out.set(f, pic);
      }
    }
  }
  return out;
}

// ---- Package --------------------------------------------------------------------------------

const ROOT_NS = ['w', 'r', 'wp', 'a', 'pic', 'wps', 'mc', 'v'].map((p) => `xmlns:${p}="${NS[p]}"`).join(' ');

function sectionXml(page) {
  const w = twips(page.width), h = twips(page.height);
  return `<w:sectPr><w:type w:val="nextPage"/><w:pgSz w:w="${Math.max(1, w)}" w:h="${Math.max(1, h)}"` +
    `${w > h ? ' w:orient="landscape"' : ''}/>` +
    '<w:pgMar w:top="0" w:right="0" w:bottom="0" w:left="0" w:header="0" w:footer="0" w:gutter="0"/>' +
    '<w:cols w:space="720"/><w:docGrid w:linePitch="360"/></w:sectPr>';
}

// The paragraph that holds a page's objects; it takes no room of its own.
const ANCHOR_PPR = '<w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/>' +
  '<w:rPr><w:sz w:val="2"/><w:szCs w:val="2"/></w:rPr>';

// The bookmark of a page that links go to, on the paragraph that holds its objects.
const pageBookmark = (n) => `Page_${n}`;

// bookmarks: the pages (1-based) that links go to.
function documentXml(built, bookmarks) {
  let body = '';
  built.forEach((b, i) => {
    const last = i === built.length - 1;
    const mark = bookmarks.has(i + 1)
      ? `<w:bookmarkStart w:id="${i}" w:name="${pageBookmark(i + 1)}"/><w:bookmarkEnd w:id="${i}"/>` : '';
    body += `<w:p><w:pPr>${ANCHOR_PPR}${last ? '' : sectionXml(b.page)}</w:pPr>${mark}${b.xml}</w:p>`;
  });
  return `${XML_DECL}<w:document ${ROOT_NS}><w:body>${body}` +
    `${sectionXml(built[built.length - 1].page)}</w:body></w:document>`;
}

// The fonts the runs name, each with what Word substitutes it by when it is missing: the
// stand-in the page was laid out in (w:altName) and its classification.
function fontTableXml(fonts) {
  const all = new Map(fonts);
  const sans = D.officeFace(null, 'sans');
  if (!all.has(sans.name)) all.set(sans.name, sans);
  let xml = '';
  for (const f of all.values()) {
    xml += `<w:font w:name="${esc(f.name)}">${f.name !== f.standIn && !f.symbol ? `<w:altName w:val="${esc(f.standIn)}"/>` : ''}` +
      `<w:panose1 w:val="${f.panose}"/><w:charset w:val="${f.symbol ? '02' : '00'}"/>` +
      `<w:family w:val="${f.family}"/><w:pitch w:val="${f.pitch}"/></w:font>`;
  }
  return `${XML_DECL}<w:fonts xmlns:w="${NS.w}">${xml}</w:fonts>`;
}

function stylesXml(lang) {
  const face = esc(officeFont('sans'));
  return `${XML_DECL}<w:styles xmlns:w="${NS.w}"><w:docDefaults><w:rPrDefault><w:rPr>` +
    `<w:rFonts w:ascii="${face}" w:hAnsi="${face}" w:eastAsia="${face}" w:cs="${face}"/>` +
    `<w:sz w:val="20"/><w:szCs w:val="20"/><w:lang w:val="${esc(lang)}" w:eastAsia="${esc(lang)}" w:bidi="ar-SA"/>` +
    '</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:widowControl w:val="0"/>' +
    '<w:spacing w:after="0" w:line="240" w:lineRule="auto"/>' +
    '</w:pPr></w:pPrDefault></w:docDefaults>' +
    '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>' +
    '<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont"><w:name w:val="Default Paragraph Font"/>' +
    '<w:uiPriority w:val="1"/><w:semiHidden/><w:unhideWhenUsed/></w:style>' +
    '<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/>' +
    '<w:uiPriority w:val="99"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/>' +
    '<w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/>' +
    '<w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style></w:styles>';
}

// Tab stops every 36 pt as in the frames; a line ended by a line break is not stretched when
// justified, as in the browser.
// scale: the pages' (a poster drawn smaller has its tab stops closer).
const settingsXml = (scale = 1) => `${XML_DECL}<w:settings xmlns:w="${NS.w}">` +
  `<w:defaultTabStop w:val="${Math.max(1, Math.round(720 * scale))}"/>` +
  '<w:characterSpacingControl w:val="doNotCompress"/><w:compat><w:doNotExpandShiftReturn/>' +
  '<w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/>' +
  '</w:compat></w:settings>';

const coreXml = D.corePropertiesXml;

const appXml = (n) => `${XML_DECL}<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">` +
  `<Application>Ombrel</Application><Pages>${n}</Pages></Properties>`;

const WML_CT = 'application/vnd.openxmlformats-officedocument.wordprocessingml.';

function contentTypesXml(exts) {
  const over = [
    ['/word/document.xml', `${WML_CT}document.main+xml`],
    ['/word/styles.xml', `${WML_CT}styles+xml`],
    ['/word/settings.xml', `${WML_CT}settings+xml`],
    ['/word/fontTable.xml', `${WML_CT}fontTable+xml`],
    ['/docProps/core.xml', 'application/vnd.openxmlformats-package.core-properties+xml'],
    ['/docProps/app.xml', 'application/vnd.openxmlformats-officedocument.extended-properties+xml'],
  ];
  return `${XML_DECL}<Types xmlns="${NS.ct}">` +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    exts.map((e) => `<Default Extension="${e}" ContentType="${D.imageType(e)}"/>`).join('') +
    over.map(([p, t]) => `<Override PartName="${p}" ContentType="${t}"/>`).join('') + '</Types>';
}

// pages: the document's laid-out pages ({ width, height, frames }), as the library keeps
// them; options.title becomes the document's title.
/** @param {import('../model/types.js').DocumentPage[]} docPages @param {{ title?: string }} [options] */
async function build(docPages, options) {
  const pages = Array.from(docPages || []);
  if (!pages.length) throw said('aucune page à exporter');
  const title = options && options.title != null ? String(options.title) : 'Document';

  const media = new D.Media('docx');
  const pictured = standIns(pages);
  const uses = D.pictureUses(pages);
  for (const { url, box } of pictured.values()) uses.set(url, { w: box.w, h: box.h });
  for (const [url, shown] of uses) await media.add(url, shown);
  const lang = D.documentLanguage(pages) || LANG;
  const ctx = {
    media, rels: new Rels(), places: storyPlaces(pages), pictured, ids: 0, lang, fonts: new Map(),
    pageCount: pages.length, bookmarks: new Set(),
  };
  const built = [];
  for (const [i, page] of pages.entries()) {
    const p = new Page(page, ctx);
    try {
      built.push({ page: p, xml: await p.build() });
    } catch (err) {
      console.error('Word export, page ' + (i + 1) + ':', err);
      throw new ExportError('docx', i + 1, err);
    }
  }

  const zip = new (await loadJsZip())();
  const put = (name, data) => zip.file(name, data, { createFolders: false });
  put('[Content_Types].xml', contentTypesXml([...new Set(media.items.map((m) => m.ext))]));
  put('_rels/.rels', relationshipsXml([
    ['rId1', 'officeDocument', 'word/document.xml'],
    ['rId2', 'metadata/core-properties', 'docProps/core.xml'],
    ['rId3', 'extended-properties', 'docProps/app.xml'],
  ]));
  put('docProps/core.xml', coreXml(title));
  put('docProps/app.xml', appXml(pages.length));
  put('word/document.xml', documentXml(built, ctx.bookmarks));
  put('word/_rels/document.xml.rels', ctx.rels.xml());
  put('word/styles.xml', stylesXml(lang));
  put('word/fontTable.xml', fontTableXml(ctx.fonts));
  put('word/settings.xml', settingsXml(Math.min(...built.map((b) => b.page.scale))));
  for (const m of media.items) zip.file(`word/media/${m.name}`, m.bytes, D.mediaOptions(m));
  return zip.generateAsync({ type: 'blob', mimeType: DOCX_MIME, compression: 'DEFLATE' });
}

export { build };

/* eslint-disable import/no-unused-modules -- read by the tests */
export { runProps, lineSpacing, shownText, textXml, piecesOf, needsWinding, placement, scaleShape };
/* eslint-enable import/no-unused-modules */
