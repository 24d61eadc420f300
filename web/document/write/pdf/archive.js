// PDF/A-2 (archive files) as an option of the writer: XMP metadata repeating the information
// dictionary, the sRGB profile as output intent, a file identifier (the document always
// writes one). The rest of what PDF/A asks is how the writer works anyway — every font
// embedded, no encryption, no JavaScript — except CMYK pictures, which the image writer
// turns to RGB when told the file is an archive. Conformance "A" when the file is tagged.
import { str } from './syntax.js';

/** @typedef {import('./document.js').PdfDocument} PdfDocument */

const CONDITION = 'sRGB IEC61966-2.1';

const two = (n) => String(n).padStart(2, '0');

/** The same local time in both notations: "D:20250301143000+01'00'" and "2025-03-01T14:30:00+01:00". */
function archiveDates(when) {
  const off = -when.getTimezoneOffset();
  const sign = off < 0 ? '-' : '+', hh = two(Math.floor(Math.abs(off) / 60)), mm = two(Math.abs(off) % 60);
  const d = [when.getFullYear(), two(when.getMonth() + 1), two(when.getDate())];
  const t = [two(when.getHours()), two(when.getMinutes()), two(when.getSeconds())];
  return {
    pdf: 'D:' + d.join('') + t.join('') + sign + hh + "'" + mm + "'",
    xmp: d.join('-') + 'T' + t.join(':') + sign + hh + ':' + mm,
  };
}

const xmlText = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// Control characters and lone surrogates have no place in XMP.
function cleanTitle(text) {
  return String(text || '').replace(/[\u0000-\u001f\u007f]/g, '')
    .replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '');
}

/** The XMP packet. */
function xmp({ title, date, creator, producer, conformance, lang }) {
  const titleXml = title
    ? '   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">' + xmlText(title) + '</rdf:li></rdf:Alt></dc:title>\n'
    : '';
  const langXml = lang ? '   <dc:language><rdf:Bag><rdf:li>' + xmlText(lang) + '</rdf:li></rdf:Bag></dc:language>\n' : '';
  return '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n' +
    '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n' +
    ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n' +
    '  <rdf:Description rdf:about=""\n' +
    '    xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"\n' +
    '    xmlns:dc="http://purl.org/dc/elements/1.1/"\n' +
    '    xmlns:xmp="http://ns.adobe.com/xap/1.0/"\n' +
    '    xmlns:pdf="http://ns.adobe.com/pdf/1.3/">\n' +
    '   <pdfaid:part>2</pdfaid:part>\n' +
    '   <pdfaid:conformance>' + conformance + '</pdfaid:conformance>\n' +
    '   <dc:format>application/pdf</dc:format>\n' +
    titleXml + langXml +
    '   <xmp:CreateDate>' + date + '</xmp:CreateDate>\n' +
    '   <xmp:ModifyDate>' + date + '</xmp:ModifyDate>\n' +
    '   <xmp:MetadataDate>' + date + '</xmp:MetadataDate>\n' +
    '   <xmp:CreatorTool>' + xmlText(creator) + '</xmp:CreatorTool>\n' +
    '   <pdf:Producer>' + xmlText(producer) + '</pdf:Producer>\n' +
    '  </rdf:Description>\n' +
    ' </rdf:RDF>\n' +
    '</x:xmpmeta>\n' +
    '<?xpacket end="w"?>';
}

/**
 * The information dictionary (title, creator, producer, dates) of a file with a title or an
 * archive file; with `archive`, the same again as XMP and the output intent (`icc`: the sRGB
 * profile's bytes). A file with neither says nothing of itself.
 * @param {PdfDocument} doc
 * @param {{title?: string, creator?: string, producer?: string, when?: Date, lang?: string,
 *   archive?: {icc: Uint8Array, tagged: boolean}}} fields
 */
export function describe(doc, fields) {
  const title = cleanTitle(fields.title);
  const creator = fields.creator || 'Ombrel', producer = fields.producer || 'Ombrel';
  const when = archiveDates(fields.when || new Date());
  if (!title && !fields.archive) return;
  Object.assign(doc.info, {
    Title: title ? str(title) : undefined, Creator: str(creator), Producer: str(producer),
    CreationDate: str(when.pdf), ModDate: str(when.pdf),
  });
  if (!fields.archive) return;
  const packet = xmp({ title, date: when.xmp, creator, producer, conformance: fields.archive.tagged ? 'A' : 'B', lang: fields.lang });
  // Uncompressed, so that tools that read metadata without a PDF parser find it.
  doc.catalog.Metadata = doc.stream({ Type: '/Metadata', Subtype: '/XML' }, new TextEncoder().encode(packet), { raw: true });
  const profile = doc.stream({ N: 3 }, fields.archive.icc);
  doc.catalog.OutputIntents = [doc.put({
    Type: '/OutputIntent', S: '/GTS_PDFA1', OutputConditionIdentifier: str(CONDITION), Info: str(CONDITION),
    RegistryName: str('http://www.color.org'), DestOutputProfile: profile,
  })];
}
