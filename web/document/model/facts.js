// A document's facts, from its operation stream: what `ombrel --info` prints and what the
// window's properties dialog shows. A pure function: the caller gives the renderer's font
// choice (view/render.js fontInfo) and the family table (model/font-families.js), so that
// the faces named are the ones the pages are drawn with.
//
// documentFacts(ops, { fontInfo, family }) returns (every key always present):
//   format       1, this shape's version
//   publisher    { appVersion: "11" or null, name: "Publisher 2003" or null }: the Publisher
//                that last saved the file, from its property sets
//   properties   { title, subject, author, keywords, comments, lastAuthor, company, manager,
//                category, template, created, saved, printed }: strings or null (dates UTC,
//                "2006-02-10T10:28:48Z")
//   preview      "wmf", "emf", "dib" or null: the preview picture the file carries
//   pages        [{ number, width, height }]: sizes in points, in page order
//   fonts        [{ name, face, bold, italic, embedded }]: each font the text names, in order of
//                first use; `face` the family Ombrel draws it with ("Liberation Serif"), bold
//                and italic as that face is drawn for the name itself (a "… Bold" font)
//   embeddedFonts [name]: fonts whose files the document carries (not used for drawing)
//   pictures     { png: 2, jpeg: 1, wmf: 9, … }: pictures and picture fills by kind
//   links        [{ page, href }]: page 0 for master pages; a link inside the document
//                ("#page2" and the like) as the stream gives it

const FORMAT = 1;

const PROPERTY_KEYS = ['title', 'subject', 'author', 'keywords', 'comments', 'lastAuthor', 'company', 'manager',
  'category', 'template', 'created', 'saved', 'printed'];

// The major version Publisher writes in its property sets, as Publisher is named.
const PUBLISHER_NAMES = { 9: 'Publisher 2000', 10: 'Publisher 2002', 11: 'Publisher 2003', 12: 'Publisher 2007',
  14: 'Publisher 2010', 15: 'Publisher 2013', 16: 'Publisher 2016 ou plus récent' };

const INCH = 72;
const UNIT_POINTS = { in: INCH, pt: 1, cm: INCH / 2.54, mm: INCH / 25.4, px: 0.75 };

/** @param {string|undefined} text a length such as "8.5000in" @returns {number|null} points */
function points(text) {
  const m = /^(-?[0-9.]+)\s*(in|pt|cm|mm|px)?$/.exec(String(text ?? '').trim());
  if (!m) return null;
  return Math.round(Number(m[1]) * UNIT_POINTS[m[2] || 'in'] * 100) / 100;
}

/** "liberation2:LiberationSansNarrow" -> "Liberation Sans Narrow", "expo:eb-garamond/EBGaramond" -> "EB Garamond" */
function faceName(from) {
  const file = String(from || '').split(':').pop().split('/').pop();
  return file.replace(/([a-z])([A-Z])/g, '$1 $2').replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2');
}

/** @param {string} mime @returns {string} "png", "jpeg", "wmf", "emf"… */
function pictureKind(mime) {
  const kind = String(mime).toLowerCase().replace(/^image\//, '').replace(/^x-/, '');
  return kind === 'jpg' ? 'jpeg' : kind;
}

/**
 * @param {Array<[string, Object<string, any>?]>} ops the operation stream
 * @param {{ fontInfo: (name: string) => { fam: string, bold?: boolean, italic?: boolean },
 *           family: (fam: string) => { from: string } }} fonts
 */
export function documentFacts(ops, { fontInfo, family }) {
  const facts = {
    format: FORMAT,
    publisher: { appVersion: null, name: null },
    properties: Object.fromEntries(PROPERTY_KEYS.map((k) => [k, null])),
    preview: null,
    pages: [],
    fonts: [],
    embeddedFonts: [],
    pictures: {},
    links: [],
  };
  const fontsSeen = new Set();
  let page = 0;
  let master = false;
  const noteFont = (name) => {
    if (typeof name !== 'string' || !name || fontsSeen.has(name)) return;
    fontsSeen.add(name);
    const info = fontInfo(name);
    facts.fonts.push({ name, face: faceName(family(info.fam).from), bold: info.bold === true, italic: info.italic === true,
      embedded: false });
  };
  const notePicture = (mime) => {
    if (!mime) return;
    const kind = pictureKind(mime);
    facts.pictures[kind] = (facts.pictures[kind] || 0) + 1;
  };
  for (const op of Array.isArray(ops) ? ops : []) {
    if (!Array.isArray(op)) continue;
    const [name, props = {}] = op;
    if (!props || typeof props !== 'object') continue;
    switch (name) {
      case 'documentProperties':
        for (const key of PROPERTY_KEYS) if (typeof props[key] === 'string') facts.properties[key] = props[key];
        if (typeof props.appVersion === 'string') {
          facts.publisher.appVersion = props.appVersion;
          facts.publisher.name = PUBLISHER_NAMES[Number(props.appVersion)] || null;
        }
        if (typeof props.thumbnail === 'string') facts.preview = props.thumbnail;
        break;
      case 'startPage':
        page = facts.pages.length + 1;
        master = false;
        facts.pages.push({ number: page, width: points(props['svg:width']), height: points(props['svg:height']) });
        break;
      case 'startMasterPage':
        master = true;
        break;
      case 'endMasterPage':
        master = false;
        break;
      case 'font':
        if (typeof props['librevenge:name'] === 'string' && !facts.embeddedFonts.includes(props['librevenge:name']))
          facts.embeddedFonts.push(props['librevenge:name']);
        break;
      case 'drawGraphicObject':
        notePicture(props['librevenge:mime-type']);
        break;
      case 'setStyle':
        if (props['draw:fill'] === 'bitmap') notePicture(props['librevenge:mime-type']);
        break;
      case 'openLink':
        if (typeof props['xlink:href'] === 'string') facts.links.push({ page: master ? 0 : page, href: props['xlink:href'] });
        break;
      default:
        break;
    }
    if (typeof props['style:font-name'] === 'string') noteFont(props['style:font-name']);
  }
  for (const font of facts.fonts) font.embedded = facts.embeddedFonts.includes(font.name);
  return facts;
}
