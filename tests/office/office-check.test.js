'use strict';
// The Office package checks themselves: a small sound .docx and .pptx pass them, and each
// deliberately broken copy fails with the fault that names what is wrong.
const test = require('node:test');
const assert = require('node:assert/strict');
const JSZip = require('jszip');
const { schemaFaults } = require('../lib/office-package');

const DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const NS = {
  w: 'http://schemas.openxmlformats.org/wordprocessingml/2006/main',
  r: 'http://schemas.openxmlformats.org/officeDocument/2006/relationships',
  wp: 'http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing',
  a: 'http://schemas.openxmlformats.org/drawingml/2006/main',
  p: 'http://schemas.openxmlformats.org/presentationml/2006/main',
  wps: 'http://schemas.microsoft.com/office/word/2010/wordprocessingShape',
  mc: 'http://schemas.openxmlformats.org/markup-compatibility/2006',
  w14: 'http://schemas.microsoft.com/office/word/2010/wordml',
};
const xmlns = (...ps) => ps.map((p) => ` xmlns:${p}="${NS[p]}"`).join('');

const core = `${DECL}<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ` +
  'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ' +
  'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>Essai</dc:title>' +
  '<dcterms:created xsi:type="dcterms:W3CDTF">2024-01-01T00:00:00Z</dcterms:created></cp:coreProperties>';
const CORE_REL = 'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties';
const rels = (list) => `${DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
  list.map(([id, type, target]) => `<Relationship Id="${id}" Type="${type.startsWith('http') ? type : `${NS.r}/${type}`}" ` +
    `Target="${target}"/>`).join('') +
  '</Relationships>';
const types = (overrides) => `${DECL}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Default Extension="xml" ContentType="application/xml"/>' +
  '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>' +
  overrides.map(([part, type]) => `<Override PartName="${part}" ContentType="${type}"/>`).join('') + '</Types>';

// A floating text box as Word 2010 writes it, with the picture-less fallback older readers get.
const anchor = (id, box, { attrs = 'distT="0" distB="0" distL="0" distR="0" ', fill = '<a:noFill/>', fallback = true } = {}) =>
  '<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>' +
  `<wp:anchor ${attrs}simplePos="0" relativeHeight="${id}" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">` +
  '<wp:simplePos x="0" y="0"/><wp:positionH relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionH>' +
  '<wp:positionV relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionV><wp:extent cx="914400" cy="457200"/>' +
  `<wp:wrapNone/><wp:docPr id="${id}" name="Zone ${id}"/><a:graphic><a:graphicData uri="${NS.wps}"><wps:wsp>` +
  '<wps:cNvSpPr txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="457200"/></a:xfrm>' +
  `<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>${fill}</wps:spPr>${box}<wps:bodyPr/></wps:wsp>` +
  '</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>' +
  (fallback ? '<mc:Fallback><w:t>Zone</w:t></mc:Fallback>' : '') + '</mc:AlternateContent></w:r>';

const WORD = {
  body: '<w:p><w:pPr><w:spacing w:after="0"/><w:jc w:val="left"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val="24"/>' +
    '<w:lang w:val="en-GB"/></w:rPr><w:t>Hello</w:t></w:r>' +
    anchor(1, '<wps:txbx id="1"><w:txbxContent><w:p><w:r><w:t>Story</w:t></w:r></w:p></w:txbxContent></wps:txbx>') +
    anchor(2, '<wps:linkedTxbx id="1" seq="1"/>') + '</w:p>',
  rootAttrs: '',
};

async function zip(files) {
  const z = new JSZip();
  for (const [name, text] of Object.entries(files)) z.file(name, text);
  return z.generateAsync({ type: 'nodebuffer' });
}

function docxFiles({ body = WORD.body, rootAttrs = WORD.rootAttrs } = {}) {
  return {
    '[Content_Types].xml': types([['/word/document.xml', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml']]),
    '_rels/.rels': rels([['rId1', 'officeDocument', 'word/document.xml'], ['rId2', CORE_REL, 'docProps/core.xml']]),
    'docProps/core.xml': core,
    'word/document.xml': `${DECL}<w:document${xmlns('w', 'r', 'wp', 'a', 'wps', 'mc', 'w14')}${rootAttrs}><w:body>${body}` +
      '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>',
  };
}

const SLIDE_SHAPES = '<p:sp><p:nvSpPr><p:cNvPr id="2" name="Titre"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>' +
  '<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="457200"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>' +
  '<p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-GB" sz="1200"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>' +
  '<a:latin typeface="Arial"/></a:rPr><a:t>Hello</a:t></a:r></a:p></p:txBody></p:sp>';

function pptxFiles({ shapes = SLIDE_SHAPES } = {}) {
  return {
    '[Content_Types].xml': types([
      ['/ppt/presentation.xml', 'application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml'],
      ['/ppt/slides/slide1.xml', 'application/vnd.openxmlformats-officedocument.presentationml.slide+xml']]),
    '_rels/.rels': rels([['rId1', 'officeDocument', 'ppt/presentation.xml']]),
    'docProps/core.xml': core,
    'ppt/_rels/presentation.xml.rels': rels([['rId1', 'slide', 'slides/slide1.xml']]),
    'ppt/presentation.xml': `${DECL}<p:presentation${xmlns('p', 'r', 'a')}><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>` +
      '<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>',
    'ppt/slides/slide1.xml': `${DECL}<p:sld${xmlns('p', 'r', 'a')}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>` +
      '<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>' + shapes + '</p:spTree></p:cSld></p:sld>',
  };
}

test('a sound Word and PowerPoint package pass every check', async () => {
  assert.deepEqual(await schemaFaults(await zip(docxFiles())), []);
  assert.deepEqual(await schemaFaults(await zip(pptxFiles())), []);
  // Markup of a later Word that the document marks ignorable is dropped before validation.
  assert.deepEqual(await schemaFaults(await zip(docxFiles({
    rootAttrs: ' mc:Ignorable="w14"', body: WORD.body.replace('<w:p>', '<w:p w14:paraId="1A2B3C4D">'),
  }))), []);
});

test('each broken copy fails with the fault that names what is wrong', async (t) => {
  const box = (seq) => `<wps:linkedTxbx id="1" seq="${seq}"/>`;
  const cases = [
    ['an element the schema does not know', () => docxFiles({ body: '<w:bogus/>' + WORD.body }), /bogus.*not expected/],
    ['a gradient with a single stop', () => docxFiles({
      body: WORD.body.replace('<a:noFill/>', '<a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs></a:gsLst></a:gradFill>'),
    }), /\(office2010\).*gs/],
    ['run properties out of Word\'s order', () => docxFiles({ body: WORD.body.replace('<w:b/><w:sz w:val="24"/>', '<w:sz w:val="24"/><w:b/>') }),
      /rPr children out of order/],
    ['paragraph properties out of order', () => docxFiles({ body: WORD.body.replace('<w:spacing w:after="0"/><w:jc w:val="left"/>', '<w:jc w:val="left"/><w:spacing w:after="0"/>') }),
      /pPr children out of order|not expected/],
    ['an anchor without its distances', () => docxFiles({ body: WORD.body.replace(anchor(2, box(1)), anchor(2, box(1), { attrs: '' })) }),
      /wp:anchor without distT distB distL distR/],
    ['two drawings with one id', () => docxFiles({ body: WORD.body.replace(anchor(2, box(1)), anchor(1, box(1))) }), /docPr id 1 used twice/],
    ['a linked box out of sequence', () => docxFiles({ body: WORD.body.replace(box(1), box(2)) }), /linked text boxes 1: sequence \[0, 2\]/],
    ['a shape without a fallback', () => docxFiles({ body: WORD.body.replace(anchor(2, box(1)), anchor(2, box(1), { fallback: false })) }),
      /without mc:Fallback/],
    ['later markup not marked ignorable', () => docxFiles({ body: WORD.body.replace('<w:p>', '<w:p w14:paraId="1A2B3C4D">') }),
      /paraId of a namespace no reader knows is not ignorable/],
    ['a relationship without its id', () => ({ ...docxFiles(), '_rels/.rels': rels([['rId1', 'officeDocument', 'word/document.xml']]).replace(' Id="rId1"', '') }),
      /_rels\/\.rels.*Id.*required/],
    ['core properties with two titles', () => ({ ...docxFiles(), 'docProps/core.xml': core.replace('<dc:title>Essai</dc:title>', '<dc:title>A</dc:title><dc:title>B</dc:title>') }),
      /docProps\/core\.xml.*title/],
    ['a part whose root is not its content type\'s', () => ({ ...docxFiles(), 'word/document.xml': docxFiles()['word/document.xml'].replace(/w:document/g, 'w:settings').replace(/<w:body>[\s\S]*<\/w:body>/, '') }),
      /root .*settings for content type .*document\.main/],
    ['a part that is not well-formed', () => ({ ...docxFiles(), 'word/document.xml': '<w:document' }), /not well-formed/],
    ['slide text properties out of order', () => pptxFiles({ shapes: SLIDE_SHAPES.replace(/(<a:solidFill>.*?<\/a:solidFill>)(<a:latin typeface="Arial"\/>)/, '$2$1') }),
      /slide1\.xml.*solidFill.*not expected|rPr children out of order/],
    ['two shapes of a slide with one id', () => pptxFiles({ shapes: SLIDE_SHAPES + SLIDE_SHAPES }), /shape ids used twice: 2/],
  ];
  for (const [what, files, fault] of cases) {
    await t.test(what, async () => {
      const faults = await schemaFaults(await zip(files()));
      assert.ok(faults.some((f) => fault.test(f)), `${what}: ${faults.join('\n') || 'no fault'}`);
    });
  }
});
