#!/usr/bin/env python3
# Writes the metadata seeds of the fuzz corpus (fuzz/corpus/meta-*): small
# TIFF files with Exif pointer cycles, overflowing counts and texts past the
# end. Byte 0 of a seed selects file id 1501, byte 1 the save line.
# Run from the repository root.
import struct


def tiff(ifds, big=False):
    """IFDs back to back from offset 8; a value "k" is the offset of IFD k."""
    e = '>' if big else '<'
    out = bytearray(b'MM' if big else b'II') + struct.pack(e + 'HI', 42, 8)
    offs, off = [], 8
    for ents in ifds:
        offs.append(off)
        off += 2 + 12 * len(ents) + 4
    for ents in ifds:
        out += struct.pack(e + 'H', len(ents))
        for (t, ty, c, v) in ents:
            if isinstance(v, str):
                v = offs[int(v)]
            out += struct.pack(e + 'HHII', t, ty, c, v)
        out += struct.pack(e + 'I', 0)
    return bytes(out)


img = [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 1, 8), (262, 3, 1, 1), (273, 4, 1, 8),
       (277, 3, 1, 1), (278, 3, 1, 2), (279, 4, 1, 4)]
seeds = {
    'meta-exif-cycle': tiff([img + [(271, 2, 4, 0x00414141), (34665, 4, 1, '1')],
                             [(272, 2, 4, 0x00424242), (34665, 4, 1, '2')],
                             [(305, 2, 2, 0x43), (34665, 4, 1, '1')]]),
    'meta-overflow-counts': tiff([img + [(270, 2, 0xFFFFFFFF, 8), (271, 2, 0x7FFFFFFF, 0x10),
                                         (258, 3, 0x80000000, 0x00080008), (40091, 1, 70000, 8),
                                         (37510, 7, 0xFFFFFFF0, 8), (34665, 4, 1, 0xFFFFFFF0)]]),
    'meta-xp-past-end-mm': tiff([img + [(40091, 1, 100, 40), (40092, 1, 4, 0x00690048),
                                        (34665, 4, 1, '1')],
                                 [(36867, 2, 20, 200), (40965, 4, 1, '1')]], big=True),
}
for name, b in seeds.items():
    with open('fuzz/corpus/' + name, 'wb') as f:
        f.write(bytes([0, 3]) + b)
