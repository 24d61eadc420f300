#!/usr/bin/env python3
"""Dump every shape's property blocks of Publisher 2002+ files, one JSON line per shape.

For finding where a setting lives: each line gives the file, the shape's chunk sequence number
and type, its Escher shape type, flags, properties, place on the page and rank in the drawing,
and every Publisher block (id, block type, value; containers as nested lists), so that a block's
values can be tabled against the shapes' kinds.

Usage: pub-shape-blocks.py FILE.pub...   (files without a "Contents" stream are skipped)
"""
import json
import struct
import sys

FREE, END = 0xFFFFFFFF, 0xFFFFFFFE


class Compound:
    """Just enough of the compound file format to read named streams."""

    def __init__(self, data):
        if data[:8] != b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1':
            raise ValueError('not a compound file')
        self.data = data
        self.ss = 1 << struct.unpack_from('<H', data, 30)[0]
        self.mss = 1 << struct.unpack_from('<H', data, 32)[0]
        nfat, dir_start = struct.unpack_from('<II', data, 44)
        self.cutoff, minifat_start, _, difat_start, ndifat = struct.unpack_from('<IIIII', data, 56)
        difat = list(struct.unpack_from('<109I', data, 76))
        sec = difat_start
        for _ in range(ndifat):
            if sec >= END:
                break
            words = struct.unpack_from('<%dI' % (self.ss // 4), self._sector(sec))
            difat += words[:-1]
            sec = words[-1]
        self.fat = []
        for sec in difat[:nfat]:
            self.fat += struct.unpack_from('<%dI' % (self.ss // 4), self._sector(sec))
        self.minifat = []
        if minifat_start < END:
            raw = self._chain(minifat_start)
            self.minifat = list(struct.unpack_from('<%dI' % (len(raw) // 4), raw))
        raw = self._chain(dir_start)
        self.entries = []
        for off in range(0, len(raw) - 127, 128):
            nlen = struct.unpack_from('<H', raw, off + 64)[0]
            name = raw[off:off + max(0, nlen - 2)].decode('utf-16-le', 'replace')
            kind = raw[off + 66]
            left, right, child = struct.unpack_from('<III', raw, off + 68)
            start, size = struct.unpack_from('<II', raw, off + 116)
            self.entries.append(dict(name=name, kind=kind, left=left, right=right,
                                     child=child, start=start, size=size))
        root = self.entries[0]
        self.ministream = self._chain(root['start'])[:root['size']] if root['start'] < END else b''

    def _sector(self, sec):
        off = (sec + 1) * self.ss
        return self.data[off:off + self.ss]

    def _chain(self, sec):
        out, seen = [], set()
        while sec < len(self.fat) and sec not in seen:
            seen.add(sec)
            out.append(self._sector(sec))
            sec = self.fat[sec]
        if not self.fat and sec < END:
            out.append(self._sector(sec))
        return b''.join(out)

    def _minichain(self, sec):
        out, seen = [], set()
        while sec < len(self.minifat) and sec not in seen:
            seen.add(sec)
            out.append(self.ministream[sec * self.mss:(sec + 1) * self.mss])
            sec = self.minifat[sec]
        return b''.join(out)

    def _children(self, idx):
        out, stack = [], [self.entries[idx]['child']]
        while stack:
            i = stack.pop()
            if i >= len(self.entries):
                continue
            e = self.entries[i]
            out.append(i)
            stack += [e['left'], e['right']]
        return out

    def stream(self, path):
        idx = 0
        for part in path.split('/'):
            found = [i for i in self._children(idx) if self.entries[i]['name'].lower() == part.lower()]
            if not found:
                return None
            idx = found[0]
        e = self.entries[idx]
        if e['size'] < self.cutoff:
            return self._minichain(e['start'])[:e['size']]
        return self._chain(e['start'])[:e['size']]


FIXED = {0x78: 0, 0x05: 0, 0x08: 0, 0x0a: 0, 0x10: 2, 0x12: 2, 0x18: 2, 0x1a: 2, 0x07: 2,
         0x20: 4, 0x22: 4, 0x58: 4, 0x68: 4, 0x70: 4, 0xb8: 4, 0x28: 8, 0x38: 16, 0x48: 24}
VARIABLE = {0xc0, 0x80, 0x82, 0x88, 0x8a, 0x90, 0x98, 0xa0}


def blocks(buf, pos, end, depth=0):
    """The blocks between pos and end as [id, type, value], a container's value its blocks."""
    out = []
    while pos + 2 <= end:
        bid, btype = buf[pos], buf[pos + 1]
        pos += 2
        if btype in VARIABLE:
            if pos + 4 > end:
                break
            length = struct.unpack_from('<I', buf, pos)[0]
            if length < 4 or pos + length > end:
                out.append([bid, btype, 'bad length %d' % length])
                break
            if btype == 0xc0:
                value = buf[pos + 4:pos + length].hex()
            elif depth < 4:
                value = blocks(buf, pos + 4, pos + length, depth + 1)
            else:
                value = buf[pos + 4:pos + length].hex()
            out.append([bid, btype, value])
            pos += length
        elif btype in FIXED:
            n = FIXED[btype]
            raw = buf[pos:pos + n]
            value = int.from_bytes(raw, 'little') if n in (2, 4) else raw.hex() if n else None
            out.append([bid, btype, value])
            pos += n
        else:
            out.append([bid, btype, 'unknown type'])
            break
    return out


CHUNK_NAMES = {0x01: 'shape', 0x20: 'altshape', 0x30: 'group', 0x31: 'logo', 0x10: 'table'}


def chunks(contents):
    """Chunk references of the Contents stream's trailer: seqnum -> (type, offset, parent)."""
    trailer = struct.unpack_from('<I', contents, 0x1a)[0]
    length = struct.unpack_from('<I', contents, trailer)[0]
    refs = {}
    for part in blocks(contents, trailer + 4, trailer + length):
        if part[1] != 0x90 or not isinstance(part[2], list):
            continue
        for seq, entry in enumerate(part[2]):
            if entry[1] == 0x88 and isinstance(entry[2], list):
                d = {b[0]: b[2] for b in entry[2]}
                if 2 in d and 4 in d:
                    refs[seq] = (d[2], d[4], d.get(5))
    return refs


def escher_shapes(escher):
    """seqnum -> {'type': Escher shape type, 'flags': FSP flags, 'props': {id: value},
    'anchor': [left, top, right, bottom] in EMU on the page, for shapes outside groups,
    'z': the shape's rank in the drawing, back to front}."""
    out = {}

    def walk(pos, end):
        while pos + 8 <= end:
            ver_inst, rtype, length = struct.unpack_from('<HHI', escher, pos)
            body = pos + 8
            if rtype == 0xF004:
                rec = {'props': {}}
                p = body
                while p + 8 <= body + length:
                    vi, rt, ln = struct.unpack_from('<HHI', escher, p)
                    b = p + 8
                    if rt == 0xF00A:
                        rec['type'] = vi >> 4
                        rec['flags'] = struct.unpack_from('<I', escher, b + 4)[0]
                    elif rt in (0xF00B, 0xF122, 0xF121):
                        n = vi >> 4
                        for k in range(n):
                            if b + 6 * k + 6 > b + ln:
                                break
                            pid, val = struct.unpack_from('<HI', escher, b + 6 * k)
                            rec['props']['%04x' % (pid & 0x3fff)] = val
                    elif rt in (0xF010, 0xF011):
                        # Publisher's client records repeat their length, then hold (id, value) pairs.
                        q = b + 4
                        pairs = {}
                        while q + 6 <= b + ln:
                            pid, val = struct.unpack_from('<Hi', escher, q)
                            pairs[pid] = val
                            q += 6
                        if rt == 0xF011 and 0x6801 in pairs:
                            rec['seq'] = pairs[0x6801] & 0xFFFFFFFF
                        if rt == 0xF010 and all(k in pairs for k in (0x2001, 0x2002, 0x2003, 0x2004)):
                            rec['anchor'] = [pairs[k] for k in (0x2001, 0x2002, 0x2003, 0x2004)]
                    p = b + ln
                if 'seq' in rec:
                    rec['z'] = len(out)
                    out[rec['seq']] = rec
            elif ver_inst & 0xF == 0xF:
                walk(body, body + length)
            # Publisher follows its drawing group and drawing containers with 4 more bytes.
            pos = body + length + (4 if rtype in (0xF000, 0xF002) else 0)

    walk(0, len(escher))
    return out


def dump(path):
    with open(path, 'rb') as f:
        cf = Compound(f.read())
    contents = cf.stream('Contents')
    if not contents or len(contents) < 0x20:
        return
    escher = cf.stream('Escher/EscherStm') or b''
    esc = escher_shapes(escher)
    for seq, (ctype, off, parent) in sorted(chunks(contents).items()):
        if ctype not in CHUNK_NAMES or off + 4 > len(contents):
            continue
        length = struct.unpack_from('<I', contents, off)[0]
        e = esc.get(seq, {})
        print(json.dumps(dict(file=path, seq=seq, chunk=CHUNK_NAMES[ctype], parent=parent,
                              escher_type=e.get('type'), escher_flags=e.get('flags'),
                              anchor=e.get('anchor'), z=e.get('z'), escher=e.get('props', {}),
                              blocks=blocks(contents, off + 4, off + length))))


if __name__ == '__main__':
    for name in sys.argv[1:]:
        try:
            dump(name)
        except (ValueError, struct.error, IndexError) as err:
            print('%s: %s' % (name, err), file=sys.stderr)
