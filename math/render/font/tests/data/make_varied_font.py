#!/usr/bin/env python3
"""Writes varied.ttf: a small TrueType font for the karvex-font tests. Five glyphs (empty, a
square, a contour of off-curve points with a square, two composites), one weight axis from
100 to 900 (default 400) with one named instance at 700, an identity avar, and gvar data: the
square's points 0 and 2 move right by 10 and 20 at full weight (the others are inferred), glyph
2's advance grows by 80, and the first composite's first component moves right by 25."""
import struct, os
def u16(v): return struct.pack('>H', v & 0xFFFF)
def i16(v): return struct.pack('>h', v)
def u32(v): return struct.pack('>I', v & 0xFFFFFFFF)
def sfnt(tables, version=0x00010000):
    out = u32(version) + u16(len(tables)) + u16(0)*3
    off = 12 + 16*len(tables)
    body = b''
    for tag, data in tables:
        out += tag.encode() + u32(0) + u32(off + len(body)) + u32(len(data))
        body += data + b'\0'*((4 - len(data) % 4) % 4)
    return out + body
def head(longloca):
    b = bytearray(54); b[18:20] = u16(1000); b[50:52] = i16(1 if longloca else 0); return bytes(b)
def hhea(n): return b'\0'*34 + u16(n)
def maxp(n): return u32(0x5000) + u16(n)
def simple(contours):
    b = i16(len(contours)) + i16(0)*4
    end = -1
    for c in contours:
        end += len(c); b += u16(end)
    b += u16(0)
    pts = [p for c in contours for p in c]
    b += bytes([1 if p[2] else 0 for p in pts])
    last = 0
    for p in pts: b += i16(p[0]-last); last = p[0]
    last = 0
    for p in pts: b += i16(p[1]-last); last = p[1]
    return b
def composite(parts):
    b = i16(-1) + i16(0)*4
    for i,(g,dx,dy,scale) in enumerate(parts):
        flags = 3 | (8 if scale else 0) | (0x20 if i+1 < len(parts) else 0)
        b += u16(flags) + u16(g) + i16(dx) + i16(dy)
        if scale: b += i16(int(scale*16384))
    return b
def font(glyphs, extra=[], longloca=True):
    loca = b''; glyf = b''; hmtx = b''
    for g in glyphs:
        loca += u32(len(glyf)) if longloca else u16(len(glyf)//2)
        glyf += g + b'\0'*((4-len(g)%4)%4); hmtx += u16(500) + i16(0)
    loca += u32(len(glyf)) if longloca else u16(len(glyf)//2)
    n = len(glyphs)
    return sfnt([('head', head(longloca)), ('hhea', hhea(n)), ('hmtx', hmtx), ('maxp', maxp(n)), ('loca', loca), ('glyf', glyf)] + extra)
sq = [(0,0,1),(0,100,1),(100,100,1),(100,0,1)]
off = [(0,0,0),(0,100,0),(100,100,0),(100,0,0)]
glyphs = [simple([]), simple([sq]), simple([off, sq]), composite([(1,10,0,None),(2,0,20,0.5)]), composite([(3,0,0,None),(4,0,0,None)])]
fvar = u16(1)+u16(0)+u16(16)+u16(2)+u16(1)+u16(20)+u16(1)+u16(8) + b'wght'+u32(100<<16)+u32(400<<16)+u32(900<<16)+u16(0)+u16(256) + u16(2)+u16(0)+u32(700<<16)
avar = u16(1)+u16(0)+u16(0)+u16(1)+u16(3)+i16(-16384)+i16(-16384)+i16(0)+i16(0)+i16(16384)+i16(16384)
def tuple_data(pd): return u16(1)+u16(10)+u16(len(pd))+u16(0xA000)+i16(16384)+pd
gdata = [b'', tuple_data(bytes([2, 0x01, 0, 2, 0x01, 10, 20, 0x81])), tuple_data(bytes([0, 0x88, 0x00, 80, 0x81, 0x8B])), tuple_data(bytes([0, 0x00, 25, 0x84, 0x85])), b'']
arr = 20 + 4*(len(gdata)+1)
gvar = u16(1)+u16(0)+u16(1)+u16(0)+u32(arr)+u16(len(gdata))+u16(1)+u32(arr)
at = 0
for d in gdata: gvar += u32(at); at += len(d)
gvar += u32(at) + b''.join(gdata)
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'varied.ttf')
with open(out, 'wb') as f:
    f.write(font(glyphs, [('gvar', gvar), ('fvar', fvar), ('avar', avar)]))
