// Makes the PDF that the PDF writer is writing a PDF/A-2b archive file. Before the pages
// are drawn, prepare(doc, pages, options) sets up, through the PDF library's own events:
// the XMP metadata (uncompressed, repeating the information dictionary: title, producer,
// dates), the sRGB output intent, faces of our own for any text the SVG converter would set in
// the PDF library's built-in, unembedded fonts, RGB copies of CMYK JPEG pictures (the output
// intent is RGB), and the print flag on links. The PDF library itself gives the file its
// binary header comment and its trailer ID, and writes no encryption and no JavaScript.
import { base64ToBytes, bytesToBase64, bytesToBinary } from '../../shared/bytes.js';
import { servedUrl } from '../../shared/served.js';
import { subset, tag } from './font-subset.js';
import { loadFontB64 } from './fonts.js';
import { loadJsPdf } from '../../shared/vendor.js';

var PROFILE_URL = servedUrl('icc/sRGB.icc');
var CONDITION = 'sRGB IEC61966-2.1';
var VERSION = '1.7';
var JS_STYLE = { R: 'normal', B: 'bold', I: 'italic', BI: 'bolditalic' };
// The built-in fonts the SVG converter may ask for, and the face each is written in: the
// Liberation families are metric-compatible with Helvetica, Times and Courier.
var STANDARD = { helvetica: 'sans', times: 'serif', courier: 'mono', symbol: 'sans', zapfdingbats: 'sans' };
var UNEMBEDDED = 'Ce document contient du texte dans une police qui ne peut pas être incorporée\u00a0: ' +
  'le PDF/A n’a pas été créé.';
var NO_PROFILE = 'Le profil de couleurs des PDF/A (sRGB.icc) manque à cette installation d’Ombrel.';

var profile = null;   // promise of the ICC profile, as a binary string

function loadProfile() {
  if (!profile) {
    profile = fetch(PROFILE_URL).then(function (res) {
      if (!res.ok) throw new Error(NO_PROFILE);
      return res.arrayBuffer();
    }).then(function (buf) { return bytesToBinary(new Uint8Array(buf)); });
    profile.catch(function () { profile = null; });
  }
  return profile;
}

// ---------------------------------------------------------------- dates and text

function two(n) { return (n < 10 ? '0' : '') + n; }

// The same local time in both notations: "D:20250301143000+01'00'" and
// "2025-03-01T14:30:00+01:00".
function dates(when) {
  var off = -when.getTimezoneOffset();
  var sign = off < 0 ? '-' : '+', hh = two(Math.floor(Math.abs(off) / 60)), mm = two(Math.abs(off) % 60);
  var d = [when.getFullYear(), two(when.getMonth() + 1), two(when.getDate())];
  var t = [two(when.getHours()), two(when.getMinutes()), two(when.getSeconds())];
  return {
    pdf: 'D:' + d.join('') + t.join('') + sign + hh + "'" + mm + "'",
    xmp: d.join('-') + 'T' + t.join(':') + sign + hh + ':' + mm,
  };
}

function xmlText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// The XMP packet; the caller's text, encoded as UTF-8 by the PDF library.
function xmp(fields) {
  var title = fields.title
    ? '   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">' + xmlText(fields.title) + '</rdf:li></rdf:Alt></dc:title>\n'
    : '';
  return '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n' +
    '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n' +
    ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n' +
    '  <rdf:Description rdf:about=""\n' +
    '    xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"\n' +
    '    xmlns:dc="http://purl.org/dc/elements/1.1/"\n' +
    '    xmlns:xmp="http://ns.adobe.com/xap/1.0/"\n' +
    '    xmlns:pdf="http://ns.adobe.com/pdf/1.3/">\n' +
    '   <pdfaid:part>2</pdfaid:part>\n' +
    '   <pdfaid:conformance>B</pdfaid:conformance>\n' +
    '   <dc:format>application/pdf</dc:format>\n' +
    title +
    '   <xmp:CreateDate>' + fields.date + '</xmp:CreateDate>\n' +
    '   <xmp:ModifyDate>' + fields.date + '</xmp:ModifyDate>\n' +
    '   <xmp:MetadataDate>' + fields.date + '</xmp:MetadataDate>\n' +
    '   <xmp:CreatorTool>' + xmlText(fields.creator) + '</xmp:CreatorTool>\n' +
    '   <pdf:Producer>' + xmlText(fields.producer) + '</pdf:Producer>\n' +
    '  </rdf:Description>\n' +
    ' </rdf:RDF>\n' +
    '</x:xmpmeta>\n' +
    '<?xpacket end="w"?>';
}

// ---------------------------------------------------------------- what the pages hold

var SVG_URL = /^data:image\/svg\+xml(;base64)?,/i;

function imageHref(el) {
  return el.getAttribute('href') || el.getAttribute('xlink:href') || '';
}

// The text of a picture's SVG data URL (a metafile redrawn as SVG), or null.
function nestedSvgText(href) {
  var m = SVG_URL.exec(href);
  if (!m) return null;
  try {
    var body = href.slice(m[0].length);
    return m[1] ? new TextDecoder().decode(base64ToBytes(body)) : decodeURIComponent(body);
  } catch (err) {
    return null;
  }
}

// The characters of the SVG text the shape layers draw, metafiles included.
function shapeText(pages) {
  var out = '';
  var texts = function (root) {
    root.querySelectorAll('text').forEach(function (t) { out += t.textContent; });
  };
  pages.forEach(function (page) {
    page.layers.forEach(function (layer) {
      if (!layer.svg) return;
      texts(layer.svg);
      layer.svg.querySelectorAll('image').forEach(function (img) {
        var text = nestedSvgText(imageHref(img));
        if (text === null) return;
        var root = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
        if (root && root.localName === 'svg') texts(root);
      });
    });
  });
  return out.replace(/\s+/g, '');
}

// The built-in font names are given faces of ours, cut down to the characters of the SVG
// text, under the same names: the SVG converter then sets that text in embedded faces.
async function replaceStandardFonts(doc, pages) {
  var text = shapeText(pages);
  if (!text) return [];
  var chars = Array.from(new Set(text + text.toUpperCase() + text.toLowerCase())).sort().join('');
  var faces = new Map();   // font id -> promise of { file, tag }
  var face = function (id) {
    if (!faces.has(id)) {
      faces.set(id, loadFontB64(id).then(async function (b64) {
        var cut = await subset(base64ToBytes(b64), chars).catch(function () { return null; });
        var file = 'pdfa-' + id + '.ttf';
        doc.addFileToVFS(file, cut ? bytesToBase64(cut) : b64);
        return { file: file, tag: cut ? tag('pdfa' + id + chars) : '' };
      }));
    }
    return faces.get(id);
  };
  var wanted = [];
  Object.keys(STANDARD).forEach(function (name) {
    var styles = STANDARD[name] === 'sans' && name !== 'helvetica' ? ['R'] : ['R', 'B', 'I', 'BI'];
    styles.forEach(function (s) { wanted.push({ name: name, id: STANDARD[name] + '-' + s, style: JS_STYLE[s] }); });
  });
  var loaded = await Promise.all(wanted.map(function (w) { return face(w.id); }));
  // Registered in a fixed order, so that the same document always gives the same file.
  return wanted.map(function (w, i) {
    doc.addFont(loaded[i].file, w.name, w.style, undefined, 'Identity-H');
    var font = doc.internal.getFont(w.name, w.style);
    return { font: font, name: loaded[i].tag ? loaded[i].tag + '+om-' + w.id.split('-')[0] : 'om-' + w.id.split('-')[0] };
  });
}

// The number of colour components of a JPEG (from its frame header), or 0.
function jpegComponents(bytes) {
  var i = 2;
  while (i + 9 < bytes.length) {
    if (bytes[i] !== 0xff) return 0;
    var marker = bytes[i + 1];
    if (marker === 0xff) { i++; continue; }
    var length = (bytes[i + 2] << 8) | bytes[i + 3];
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) return bytes[i + 9];
    i += 2 + length;
  }
  return 0;
}

var JPEG_URL = /^data:image\/jpe?g;base64,/i;

// A CMYK picture would be written in DeviceCMYK, which an RGB output intent forbids: it is
// drawn as the browser shows it and put back as an RGB JPEG.
async function rgbPictures(pages) {
  var images = [];
  pages.forEach(function (page) {
    page.layers.forEach(function (layer) {
      if (layer.svg) layer.svg.querySelectorAll('image').forEach(function (img) { images.push(img); });
    });
  });
  for (var i = 0; i < images.length; i++) {
    var href = imageHref(images[i]), m = JPEG_URL.exec(href);
    if (!m) continue;
    // The frame header comes before the picture's data: the first 64 KiB tell.
    var head = base64ToBytes(href.slice(m[0].length, m[0].length + 87380));
    if (jpegComponents(head) !== 4) continue;
    var picture = new Image();
    picture.src = href;
    try {
      await picture.decode();
    } catch (err) {
      // Nor does the screen show a picture the browser cannot read.
      images[i].remove();
      continue;
    }
    var canvas = document.createElement('canvas');
    canvas.width = picture.naturalWidth;
    canvas.height = picture.naturalHeight;
    canvas.getContext('2d').drawImage(picture, 0, 0);
    var rgb = canvas.toDataURL('image/jpeg', 0.95);
    canvas.width = canvas.height = 0;
    images[i].setAttribute('href', rgb);
    images[i].removeAttribute('xlink:href');
  }
}

// ---------------------------------------------------------------- the file's own parts

// Links are written by the PDF library as one line each, through internal.write.
function printLinks(doc) {
  var write = doc.internal.write;
  doc.internal.write = function (first) {
    if (typeof first === 'string' && first.indexOf('<</Type /Annot ') === 0) {
      var args = Array.prototype.slice.call(arguments);
      args[0] = first.replace('<</Type /Annot ', '<</Type /Annot /F 4 ');
      return write.apply(this, args);
    }
    return write.apply(this, arguments);
  };
}

// options: title (the document's). Resolves once the file is set up; the caller draws its
// pages afterwards and writes the file as usual.
async function prepare(doc, pages, options) {
  options = options || {};
  var jsPDF = await loadJsPdf();
  var icc = await loadProfile();
  var when = dates(new Date());
  // Control characters and lone surrogates have no place in XMP.
  var title = String(options.title || '').replace(/[\u0000-\u001f\u007f]/g, '')
    .replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '');
  var creator = 'Ombrel', producer = 'jsPDF ' + jsPDF.version;

  doc.setProperties(title ? { title: title, creator: creator } : { creator: creator });
  doc.setCreationDate(when.pdf);
  // The library writes every property it holds as an entry of the information dictionary.
  var props = doc.__private__ && doc.__private__.getDocumentProperties && doc.__private__.getDocumentProperties();
  if (props) props.modDate = when.pdf;
  if (doc.__private__ && doc.__private__.setPdfVersion) doc.__private__.setPdfVersion(VERSION);
  doc.addMetadata(xmp({ title: title, date: when.xmp, creator: creator, producer: producer }), true);

  var faces = await replaceStandardFonts(doc, pages);
  await rgbPictures(pages);
  printLinks(doc);

  var events = doc.internal.events, intent = 0;
  events.subscribe('buildDocument', function () {
    faces.forEach(function (f) { f.font.fontName = f.name; });
  });
  // The library's events swallow errors: a built-in font written all the same is told by
  // output() instead, and the file is not given.
  var unembedded = false;
  events.subscribe('putFont', function (put) {
    if (put.font.isStandardFont && put.font.isAlreadyPutted !== true) unembedded = true;
  });
  var output = doc.output;
  doc.output = function () {
    unembedded = false;
    var out = output.apply(this, arguments);
    if (unembedded) throw new Error(UNEMBEDDED);
    return out;
  };
  events.subscribe('postPutResources', function () {
    var profileId = doc.internal.newObject();
    doc.internal.putStream({ data: icc, additionalKeyValues: [{ key: 'N', value: 3 }], objectId: profileId });
    doc.internal.write('endobj');
    intent = doc.internal.newObject();
    doc.internal.write('<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (' + CONDITION + ') /Info (' +
      CONDITION + ') /RegistryName (http://www.color.org) /DestOutputProfile ' + profileId + ' 0 R >>');
    doc.internal.write('endobj');
  });
  events.subscribe('putCatalog', function () {
    if (intent) doc.internal.write('/OutputIntents [' + intent + ' 0 R]');
  });
}

export { prepare };
