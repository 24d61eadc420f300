#!/usr/bin/python3
"""Cuts a script face down to what the program keeps of it, as TrueType (the PDF writer embeds
only TrueType outlines), without hinting.

    subset-font.py SOURCE[:INDEX] DEST RANGES [--cjk]

RANGES is a CSS unicode-range ("U+0600-06FF, U+FB50-FDFF"). With --cjk the face keeps, of
those, the characters in everyday use in Chinese, Japanese and Korean (the first levels of
GB 2312, JIS X 0208 and Big5, the hangul of KS X 1001, kana, punctuation and full-width forms)
and only the layout features that place marks: everything else (regional glyph variants,
vertical forms) would triple its size. CFF outlines are turned into quadratic curves.
Run with Debian's python3 and python3-fonttools.
"""
import re
import sys

from fontTools import subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable


def parse_ranges(text):
    out = set()
    for part in text.split(','):
        m = re.fullmatch(r'\s*U\+([0-9A-Fa-f]+)(?:-([0-9A-Fa-f]+))?\s*', part)
        if not m:
            raise SystemExit('bad range: ' + part)
        lo = int(m.group(1), 16)
        out.update(range(lo, int(m.group(2) or m.group(1), 16) + 1))
    return out


def double_byte(codec, leads, trails):
    out = set()
    for a in leads:
        for b in trails:
            try:
                s = bytes([a, b]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(s) == 1:
                out.add(ord(s))
    return out


def everyday_cjk():
    gb_level1 = double_byte('gb2312', range(0xB0, 0xD8), range(0xA1, 0xFF))
    gb_symbols = double_byte('gb2312', range(0xA1, 0xAA), range(0xA1, 0xFF))
    jis_level1 = double_byte('euc_jp', range(0xB0, 0xD0), range(0xA1, 0xFF))
    jis_symbols = double_byte('euc_jp', range(0xA1, 0xA9), range(0xA1, 0xFF))
    big5_level1 = double_byte('big5', range(0xA4, 0xC7), list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)))
    hangul = {c for c in double_byte('euc_kr', range(0xB0, 0xC9), range(0xA1, 0xFF)) if 0xAC00 <= c <= 0xD7A3}
    marks = set(range(0x3000, 0x3100)) | set(range(0x3130, 0x3190)) | set(range(0xFF00, 0xFFF0))
    return gb_level1 | gb_symbols | jis_level1 | jis_symbols | big5_level1 | hangul | marks


def to_truetype(font):
    order = font.getGlyphOrder()
    glyphs = font.getGlyphSet()
    glyf = {}
    for name in order:
        pen = TTGlyphPen(glyphs)
        glyphs[name].draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
        glyf[name] = pen.glyph()
    font['loca'] = newTable('loca')
    font['glyf'] = table = newTable('glyf')
    table.glyphOrder = order
    table.glyphs = glyf
    for tag in ('CFF ', 'VORG'):
        if tag in font:
            del font[tag]
    font['head'].glyphDataFormat = 0
    font['maxp'] = maxp = newTable('maxp')
    maxp.tableVersion = 0x00010000
    maxp.maxZones = 1
    for field in ('maxTwilightPoints', 'maxStorage', 'maxFunctionDefs', 'maxInstructionDefs',
                  'maxStackElements', 'maxSizeOfInstructions', 'maxComponentElements', 'maxPoints',
                  'maxContours', 'maxCompositePoints', 'maxCompositeContours', 'maxComponentDepth'):
        setattr(maxp, field, 0)
    maxp.numGlyphs = len(order)
    font['post'].formatType = 3.0
    font.sfntVersion = '\x00\x01\x00\x00'


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    cjk = '--cjk' in sys.argv
    if len(args) != 3:
        raise SystemExit(__doc__)
    source, dest, ranges = args
    path, _, index = source.partition(':')
    font = TTFont(path, fontNumber=int(index or 0), recalcTimestamp=False)
    unicodes = parse_ranges(ranges)
    if cjk:
        unicodes &= everyday_cjk()
    options = subset.Options()
    options.hinting = False
    options.notdef_outline = True
    options.desubroutinize = True
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6]
    if cjk:
        options.layout_features = ['ccmp', 'kern', 'mark', 'mkmk']
        options.drop_tables += ['vhea', 'vmtx', 'VORG']
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    if 'CFF ' in font:
        to_truetype(font)
    font.save(dest)


if __name__ == '__main__':
    main()
