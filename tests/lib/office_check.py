#!/usr/bin/python3
"""Checks Office Open XML packages (.docx, .pptx) the way Office reads them.

Every XML part, after markup-compatibility processing, against the ISO/IEC 29500 transitional
schemas and the Open Packaging Conventions schemas (tests/fixtures/office-schemas/), as read by a
reader of the standard alone (mc:Fallback) and by Office 2010 and later (wps: shapes understood);
then the rules Word and PowerPoint enforce that the schemas allow.

    office_check.py FILE...   prints one JSON object per file:
    {"file", "parts", "valid", "faults": ["part: message", ...]}
"""
import json
import os
import re
import sys
import zipfile

from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMAS = os.path.join(HERE, '..', 'fixtures', 'office-schemas')

MC = 'http://schemas.openxmlformats.org/markup-compatibility/2006'
W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
WP = 'http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing'
A = 'http://schemas.openxmlformats.org/drawingml/2006/main'
P = 'http://schemas.openxmlformats.org/presentationml/2006/main'
WPS = 'http://schemas.microsoft.com/office/word/2010/wordprocessingShape'
XML_NS = 'http://www.w3.org/XML/1998/namespace'

# Namespace -> schema file, in an order libxml2 resolves (a namespace's imports before it).
SCHEMA_FILES = [
    ('http://www.w3.org/XML/1998/namespace', 'transitional/xml.xsd'),
    ('http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes', 'transitional/shared-commonSimpleTypes.xsd'),
    ('http://schemas.openxmlformats.org/officeDocument/2006/relationships', 'transitional/shared-relationshipReference.xsd'),
    (A, 'transitional/dml-main.xsd'),
    ('http://schemas.openxmlformats.org/drawingml/2006/picture', 'transitional/dml-picture.xsd'),
    ('http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas', 'transitional/dml-lockedCanvas.xsd'),
    ('http://schemas.openxmlformats.org/drawingml/2006/diagram', 'transitional/dml-diagram.xsd'),
    ('http://schemas.openxmlformats.org/drawingml/2006/chartDrawing', 'transitional/dml-chartDrawing.xsd'),
    ('http://schemas.openxmlformats.org/drawingml/2006/chart', 'transitional/dml-chart.xsd'),
    ('http://schemas.openxmlformats.org/schemaLibrary/2006/main', 'transitional/shared-customXmlSchemaProperties.xsd'),
    ('http://schemas.openxmlformats.org/officeDocument/2006/math', 'transitional/shared-math.xsd'),
    (WP, 'transitional/dml-wordprocessingDrawing.xsd'),
    (W, 'transitional/wml.xsd'),
    ('urn:schemas-microsoft-com:vml', 'transitional/vml-main.xsd'),
    ('urn:schemas-microsoft-com:office:office', 'transitional/vml-officeDrawing.xsd'),
    ('urn:schemas-microsoft-com:office:word', 'transitional/vml-wordprocessingDrawing.xsd'),
    ('urn:schemas-microsoft-com:office:excel', 'transitional/vml-spreadsheetDrawing.xsd'),
    ('urn:schemas-microsoft-com:office:powerpoint', 'transitional/vml-presentationDrawing.xsd'),
    (P, 'transitional/pml.xsd'),
    ('http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes', 'transitional/shared-documentPropertiesVariantTypes.xsd'),
    ('http://schemas.openxmlformats.org/officeDocument/2006/extended-properties', 'transitional/shared-documentPropertiesExtended.xsd'),
    ('http://schemas.openxmlformats.org/officeDocument/2006/custom-properties', 'transitional/shared-documentPropertiesCustom.xsd'),
    ('http://schemas.openxmlformats.org/officeDocument/2006/bibliography', 'transitional/shared-bibliography.xsd'),
    ('http://purl.org/dc/elements/1.1/', 'dublin-core/dc.xsd'),
    ('http://purl.org/dc/dcmitype/', 'dublin-core/dcmitype.xsd'),
    ('http://purl.org/dc/terms/', 'dublin-core/dcterms.xsd'),
    ('http://schemas.openxmlformats.org/package/2006/content-types', 'opc/opc-contentTypes.xsd'),
    ('http://schemas.openxmlformats.org/package/2006/relationships', 'opc/opc-relationships.xsd'),
    ('http://schemas.openxmlformats.org/package/2006/metadata/core-properties', 'opc/opc-coreProperties.xsd'),
    (WPS, 'wps.xsd'),
]

# What a reader of the standard alone understands; Word 2010 and later also read wps: shapes.
STANDARD = {ns for ns, _ in SCHEMA_FILES if ns != WPS} | {'http://www.w3.org/2001/XMLSchema-instance'}
READERS = {'standard': STANDARD, 'office2010': STANDARD | {WPS}}

# The schema file a location names (the Dublin Core and xml: imports name web addresses).
LOCATIONS = {
    'http://dublincore.org/schemas/xmls/qdc/2003/04/02/dc.xsd': 'dublin-core/dc.xsd',
    'http://dublincore.org/schemas/xmls/qdc/2003/04/02/dcterms.xsd': 'dublin-core/dcterms.xsd',
    'http://dublincore.org/schemas/xmls/qdc/2003/04/02/dcmitype.xsd': 'dublin-core/dcmitype.xsd',
    'http://www.w3.org/2001/xml.xsd': 'transitional/xml.xsd',
    'http://www.w3.org/2001/03/xml.xsd': 'transitional/xml.xsd',
}


class Local(etree.Resolver):
    def resolve(self, url, pubid, context):
        for far, near in LOCATIONS.items():
            if url == far or url.endswith('/' + os.path.basename(far)) and url.startswith('http'):
                return self.resolve_filename(os.path.join(SCHEMAS, near), context)
        return None


def load_schema():
    imports = ''.join(
        f'<xsd:import namespace="{ns}" schemaLocation="{os.path.join(SCHEMAS, f)}"/>' for ns, f in SCHEMA_FILES)
    parser = etree.XMLParser(no_network=True)
    parser.resolvers.add(Local())
    root = etree.fromstring(
        f'<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema">{imports}</xsd:schema>', parser,
        base_url=os.path.join(SCHEMAS, 'all.xsd'))
    return etree.XMLSchema(etree.ElementTree(root))


# Content type -> the root element its part must have.
ROOTS = {
    'application/vnd.openxmlformats-package.relationships+xml': '{http://schemas.openxmlformats.org/package/2006/relationships}Relationships',
    'application/vnd.openxmlformats-package.core-properties+xml': '{http://schemas.openxmlformats.org/package/2006/metadata/core-properties}coreProperties',
    'application/vnd.openxmlformats-officedocument.extended-properties+xml': '{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}Properties',
    'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml': f'{{{W}}}document',
    'application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml': f'{{{W}}}styles',
    'application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml': f'{{{W}}}settings',
    'application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml': f'{{{W}}}fonts',
    'application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml': f'{{{W}}}numbering',
    'application/vnd.openxmlformats-officedocument.wordprocessingml.webSettings+xml': f'{{{W}}}webSettings',
    'application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml': f'{{{P}}}presentation',
    'application/vnd.openxmlformats-officedocument.presentationml.slide+xml': f'{{{P}}}sld',
    'application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml': f'{{{P}}}sldLayout',
    'application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml': f'{{{P}}}sldMaster',
    'application/vnd.openxmlformats-officedocument.presentationml.presProps+xml': f'{{{P}}}presentationPr',
    'application/vnd.openxmlformats-officedocument.presentationml.viewProps+xml': f'{{{P}}}viewPr',
    'application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml': f'{{{A}}}tblStyleLst',
    'application/vnd.openxmlformats-officedocument.theme+xml': f'{{{A}}}theme',
}

CT_NS = '{http://schemas.openxmlformats.org/package/2006/content-types}'


def content_types(zf):
    root = etree.fromstring(zf.read('[Content_Types].xml'))
    defaults = {e.get('Extension').lower(): e.get('ContentType') for e in root.iter(CT_NS + 'Default')}
    overrides = {e.get('PartName').lower(): e.get('ContentType') for e in root.iter(CT_NS + 'Override')}
    return lambda name: overrides.get('/' + name.lower()) or defaults.get(name.rsplit('.', 1)[-1].lower())


def prefixes(el, value):
    """The namespaces a list of prefixes names at el."""
    out = set()
    for pre in (value or '').split():
        ns = el.nsmap.get(pre)
        out.add(ns if ns else '?' + pre)
    return out


EXTENSIONS = {f'{{{A}}}ext', f'{{{P}}}ext'}


def compat(root, understood, faults, where):
    """Markup-compatibility processing (ECMA-376 Part 3) of a part for a reader that understands
    `understood`: alternate content chosen, ignorable markup removed, anything else it cannot
    read a fault. Works on a copy."""
    root = etree.fromstring(etree.tostring(root))

    def walk(el, ignorable):
        ignorable = ignorable | prefixes(el, el.get(f'{{{MC}}}Ignorable'))
        for must in prefixes(el, el.get(f'{{{MC}}}MustUnderstand')):
            if must not in understood:
                faults.append(f'{where}: must understand {must}')
        for name in list(el.attrib):
            ns = etree.QName(name).namespace
            if ns == MC:
                del el.attrib[name]
            elif ns and ns not in understood and ns != XML_NS:
                if ns in ignorable:
                    del el.attrib[name]
                else:
                    faults.append(f'{where}: attribute {name} of a namespace no reader knows is not ignorable')
        for child in list(el):
            if not isinstance(child.tag, str):
                continue
            ns = etree.QName(child).namespace
            if ns == MC and etree.QName(child).localname == 'AlternateContent':
                chosen = None
                for branch in child:
                    if not isinstance(branch.tag, str):
                        continue
                    local = etree.QName(branch).localname
                    if local == 'Choice' and prefixes(branch, branch.get('Requires')) <= understood:
                        chosen = branch
                        break
                    if local == 'Fallback':
                        chosen = branch
                        break
                at = el.index(child)
                el.remove(child)
                if chosen is not None:
                    for i, g in enumerate(list(chosen)):
                        el.insert(at + i, g)
                        if isinstance(g.tag, str):
                            walk(g, ignorable)
                continue
            # An extension list's entries are read by their uri or skipped, whatever they hold.
            if child.tag in EXTENSIONS:
                continue
            if ns not in understood:
                if ns in ignorable:
                    el.remove(child)
                else:
                    faults.append(f'{where}: element {child.tag} of a namespace no reader knows is not ignorable')
                continue
            walk(child, ignorable)

    walk(root, set())
    etree.cleanup_namespaces(root)
    return root


def order_fault(el, order, where):
    """el's children must come in `order` (their local names), each at most once."""
    seen = -1
    names = []
    for child in el:
        if not isinstance(child.tag, str):
            continue
        local = etree.QName(child).localname
        names.append(local)
        if local not in order:
            return f'{where}: unexpected {local} in {etree.QName(el).localname}'
        i = order.index(local)
        if i <= seen:
            return f'{where}: {etree.QName(el).localname} children out of order: {" ".join(names)}'
        seen = i
    return None


# Word's own order for run and paragraph properties (the sequence of ECMA-376 1st edition, which
# Word still requires although the transitional schema lets run properties come in any order).
RPR = ('ins del moveFrom moveTo rStyle rFonts b bCs i iCs caps smallCaps strike dstrike outline shadow '
       'emboss imprint noProof snapToGrid vanish webHidden color spacing w kern position sz szCs highlight '
       'u effect bdr shd fitText vertAlign rtl cs em lang eastAsianLayout specVanish oMath rPrChange').split()
PPR = ('pStyle keepNext keepLines pageBreakBefore framePr widowControl numPr suppressLineNumbers pBdr shd '
       'tabs suppressAutoHyphens kinsoku wordWrap overflowPunct topLinePunct autoSpaceDE autoSpaceDN bidi '
       'adjustRightInd snapToGrid spacing ind contextualSpacing mirrorIndents suppressOverlap jc '
       'textDirection textAlignment textboxTightWrap outlineLvl divId cnfStyle rPr sectPr pPrChange').split()
A_RPR = ('ln noFill solidFill gradFill blipFill pattFill grpFill effectLst effectDag highlight uLnTx uLn '
         'uFillTx uFill latin ea cs sym hlinkClick hlinkMouseOver rtl extLst').split()
ANCHOR = ('simplePos positionH positionV extent effectExtent wrapNone wrapSquare wrapTight wrapThrough '
          'wrapTopAndBottom docPr cNvGraphicFramePr graphic').split()
ANCHOR_ATTRS = 'distT distB distL distR simplePos relativeHeight behindDoc locked layoutInCell allowOverlap'.split()
WRAPS = {'wrapNone', 'wrapSquare', 'wrapTight', 'wrapThrough', 'wrapTopAndBottom'}


def word_rules(root, where, faults, doc_pr_ids, boxes):
    for el in root.iter(f'{{{W}}}rPr'):
        f = order_fault(el, RPR, where)
        if f:
            faults.append(f)
    for el in root.iter(f'{{{W}}}pPr'):
        f = order_fault(el, PPR, where)
        if f:
            faults.append(f)
    for el in root.iter(f'{{{WP}}}anchor'):
        f = order_fault(el, ANCHOR, where)
        if f:
            faults.append(f)
        kids = [etree.QName(c).localname for c in el if isinstance(c.tag, str)]
        if sum(k in WRAPS for k in kids) != 1:
            faults.append(f'{where}: wp:anchor needs exactly one wrap element')
        for k in ('simplePos', 'positionH', 'positionV', 'extent', 'docPr', 'graphic'):
            if k not in kids:
                faults.append(f'{where}: wp:anchor without wp:{k}')
        missing = [a for a in ANCHOR_ATTRS if el.get(a) is None]
        if missing:
            faults.append(f'{where}: wp:anchor without {" ".join(missing)}')
    for el in root.iter(f'{{{WP}}}docPr'):
        i = el.get('id')
        if i in doc_pr_ids:
            faults.append(f'{where}: wp:docPr id {i} used twice')
        doc_pr_ids.add(i)
    for el in root.iter(f'{{{WPS}}}txbx'):
        if el.get('id') is not None:
            boxes.setdefault(el.get('id'), []).append(0)
    for el in root.iter(f'{{{WPS}}}linkedTxbx'):
        boxes.setdefault(el.get('id'), []).append(int(el.get('seq', '-1')))


def drawing_rules(root, where, faults):
    for tag in ('rPr', 'defRPr', 'endParaRPr'):
        for el in root.iter(f'{{{A}}}{tag}'):
            f = order_fault(el, A_RPR, where)
            if f:
                faults.append(f)
    if root.tag in (f'{{{P}}}sld', f'{{{P}}}sldLayout', f'{{{P}}}sldMaster'):
        ids = [e.get('id') for e in root.iter(f'{{{P}}}cNvPr')]
        twice = sorted({i for i in ids if ids.count(i) > 1})
        if twice:
            faults.append(f'{where}: shape ids used twice: {" ".join(twice)}')


def check(path, schema):
    faults = []
    try:
        zf = zipfile.ZipFile(path)
    except zipfile.BadZipFile as e:
        return {'file': path, 'parts': 0, 'valid': 0, 'faults': [f'not a package: {e}']}
    with zf:
        names = [n for n in zf.namelist() if not n.endswith('/')]
        lower = [n.lower() for n in names]
        for n in sorted({n for n in lower if lower.count(n) > 1}):
            faults.append(f'{n}: part name used twice')
        for n in names:
            if not re.fullmatch(r"[A-Za-z0-9\-._~!$&'()*+,;=:@%/\[\]]+", n) or n.endswith('.') or '//' in n:
                faults.append(f'{n}: not a valid part name')
        if '[Content_Types].xml' not in names or '_rels/.rels' not in names:
            return {'file': path, 'parts': len(names), 'valid': 0,
                    'faults': faults + ['package without [Content_Types].xml or _rels/.rels']}
        type_of = content_types(zf)
        # The package's own XML parts; pictures (SVG among them) are no Office markup.
        xml_parts = [n for n in names if n == '[Content_Types].xml' or
                     ((type_of(n) or '').endswith('xml') and not (type_of(n) or '').startswith('image/'))]
        valid = 0
        doc_pr_ids, boxes = set(), {}
        for name in xml_parts:
            part_faults = []
            try:
                root = etree.fromstring(zf.read(name), etree.XMLParser(no_network=True, resolve_entities=False))
            except etree.XMLSyntaxError as e:
                faults.append(f'{name}: not well-formed: {e}')
                continue
            expected = ROOTS.get(type_of(name)) if name != '[Content_Types].xml' else CT_NS + 'Types'
            if expected and root.tag != expected:
                part_faults.append(f'{name}: root {root.tag} for content type {type_of(name)}')
            for reader, understood in READERS.items():
                read = compat(root, understood, part_faults, f'{name} ({reader})')
                if not schema.validate(etree.ElementTree(read)):
                    for e in schema.error_log:
                        part_faults.append(f'{name} ({reader}) line {e.line}: {e.message}')
                if reader == 'office2010':
                    if root.tag.startswith(f'{{{W}}}'):
                        word_rules(read, name, part_faults, doc_pr_ids, boxes)
                    drawing_rules(read, name, part_faults)
            for alt in root.iter(f'{{{MC}}}AlternateContent'):
                if not any(isinstance(c.tag, str) and etree.QName(c).localname == 'Fallback' for c in alt):
                    part_faults.append(f'{name}: mc:AlternateContent without mc:Fallback (only Word 2010 and later see it)')
                    break
            # One message per distinct fault: a broken pattern repeats on every page.
            part_faults = list(dict.fromkeys(part_faults))
            if not part_faults:
                valid += 1
            faults += part_faults
        for box, seqs in sorted(boxes.items()):
            if sorted(seqs) != list(range(len(seqs))):
                faults.append(f'linked text boxes {box}: sequence {sorted(seqs)} (the first box, then 1, 2, ...)')
    return {'file': path, 'parts': len(xml_parts), 'valid': valid, 'faults': faults}


def main(files):
    schema = load_schema()
    for f in files:
        print(json.dumps(check(f, schema), ensure_ascii=False), flush=True)


if __name__ == '__main__':
    main(sys.argv[1:])
