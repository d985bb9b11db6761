#!/usr/bin/env python3
"""Draws the embedded pictures: the product mark (logo.png, monitor-logo.png, app.ico) and the printer
pictures (monitor-<model>.png). Standard library only, so anyone can regenerate them; the output is
deterministic and committed. Rerun after changing a drawing:

    python3 scripts/make-pictures.py

Shapes are drawn opaque on a canvas SS times larger than the picture and averaged down, which gives
smooth edges without any blending code.
"""

import math
import os
import struct
import zlib

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
SS = 4  # supersampling factor per axis
CLEAR = (0, 0, 0, 0)


def rgb(hexText):
    v = int(hexText.lstrip("#"), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, 255)


# Product colours: the violet of the switches, warm amber as the second colour, neutral greys.
VIOLET = rgb("643BB3")
VIOLET_DARK = rgb("4B2A8C")
VIOLET_LIGHT = rgb("B9A6E6")
AMBER = rgb("F2A93B")
AMBER_DARK = rgb("C97F1C")
WHITE = rgb("FFFFFF")
SHADOW = rgb("E3E4E8")
BODY = rgb("DDE0E5")
BODY_LIGHT = rgb("EEF0F3")
BODY_DARK = rgb("B9BEC6")
FRAME = rgb("454B55")
FRAME_DARK = rgb("2E333B")
GLASS = rgb("C9D6E3")
GLASS_HI = rgb("E4ECF4")
SMOKE = rgb("3A4350")
SMOKE_HI = rgb("566273")
BED = rgb("30353D")
BED_TOP = rgb("7E8794")
STEEL = rgb("9AA2AD")
HEAD = rgb("F4F5F7")


class canvas:
    """An RGBA raster addressed in design units; `unit` design units are one output pixel."""

    def __init__(self, size, design):
        self.size = size
        self.k = size * SS / design  # hi-res pixels per design unit
        self.n = size * SS
        self.rows = [bytearray(4 * self.n) for _ in range(self.n)]

    # --- spans -----------------------------------------------------------------------------------
    def _span(self, iy, xa, xb, color):
        if iy < 0 or iy >= self.n:
            return
        i0 = max(0, math.ceil(xa - 0.5))
        i1 = min(self.n, math.ceil(xb - 0.5))
        if i1 > i0:
            self.rows[iy][4 * i0 : 4 * i1] = bytes(color) * (i1 - i0)

    def _rowsOf(self, y0, y1):
        k = self.k
        a = max(0, math.ceil(y0 * k - 0.5))
        b = min(self.n, math.ceil(y1 * k - 0.5))
        for iy in range(a, b):
            yield iy, (iy + 0.5) / k

    # --- shapes (design units) ---------------------------------------------------------------------
    def rect(self, x0, y0, x1, y1, color):
        k = self.k
        for iy, _ in self._rowsOf(y0, y1):
            self._span(iy, x0 * k, x1 * k, color)

    def rrect(self, x0, y0, x1, y1, r, color):
        r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
        k = self.k
        for iy, y in self._rowsOf(y0, y1):
            if y < y0 + r:
                dy = y0 + r - y
            elif y > y1 - r:
                dy = y - (y1 - r)
            else:
                dy = 0
            dx = math.sqrt(max(0.0, r * r - dy * dy))
            self._span(iy, (x0 + r - dx) * k, (x1 - r + dx) * k, color)

    def ellipse(self, cx, cy, rx, ry, color):
        k = self.k
        for iy, y in self._rowsOf(cy - ry, cy + ry):
            t = (y - cy) / ry
            if abs(t) >= 1:
                continue
            dx = rx * math.sqrt(1 - t * t)
            self._span(iy, (cx - dx) * k, (cx + dx) * k, color)

    def circle(self, cx, cy, r, color):
        self.ellipse(cx, cy, r, r, color)

    def poly(self, pts, color):
        k = self.k
        ys = [p[1] for p in pts]
        for iy, y in self._rowsOf(min(ys), max(ys)):
            xs = []
            for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
                if (ay <= y < by) or (by <= y < ay):
                    xs.append(ax + (y - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                self._span(iy, a * k, b * k, color)

    def line(self, x0, y0, x1, y1, w, color, caps=True):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1
        nx, ny = -dy / length * w / 2, dx / length * w / 2
        self.poly([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], color)
        if caps:
            self.circle(x0, y0, w / 2, color)
            self.circle(x1, y1, w / 2, color)

    def arc(self, cx, cy, r, a0, a1, w, color, steps=24):
        """A thick circular arc from angle a0 to a1 (degrees, counter-clockwise on screen)."""
        pts_out, pts_in = [], []
        for i in range(steps + 1):
            a = math.radians(a0 + (a1 - a0) * i / steps)
            pts_out.append((cx + (r + w / 2) * math.cos(a), cy - (r + w / 2) * math.sin(a)))
            pts_in.append((cx + (r - w / 2) * math.cos(a), cy - (r - w / 2) * math.sin(a)))
        self.poly(pts_out + pts_in[::-1], color)

    def ring(self, cx, cy, r, w, color, inner=CLEAR):
        self.circle(cx, cy, r, color)
        self.circle(cx, cy, r - w, inner)

    # --- output -----------------------------------------------------------------------------------
    def pixels(self):
        """Averages SS x SS blocks. Every hi-res pixel is opaque or (0,0,0,0), so the plain channel sums
        are the premultiplied sums."""
        out = []
        area = SS * SS
        for oy in range(self.size):
            block = self.rows[oy * SS : (oy + 1) * SS]
            sums = [0] * (4 * self.size * SS)
            for row in block:
                for i, v in enumerate(row):
                    sums[i] += v
            line = bytearray(4 * self.size)
            for ox in range(self.size):
                r = g = b = a = 0
                base = 4 * ox * SS
                for j in range(SS):
                    p = base + 4 * j
                    r += sums[p]
                    g += sums[p + 1]
                    b += sums[p + 2]
                    a += sums[p + 3]
                if a:
                    line[4 * ox : 4 * ox + 4] = bytes(
                        (
                            min(255, (r * 255 + a // 2) // a),
                            min(255, (g * 255 + a // 2) // a),
                            min(255, (b * 255 + a // 2) // a),
                            (a + area // 2) // area,
                        )
                    )
            out.append(bytes(line))
        return out


# --- PNG and ICO writers ---------------------------------------------------------------------------


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filtered(rows, bpp):
    """Chooses per row the filter with the smallest sum of absolute differences (the usual heuristic)."""
    out = bytearray()
    prev = bytes(len(rows[0]))
    for row in rows:
        best = None
        for ft in range(5):
            f = bytearray(len(row))
            for i, x in enumerate(row):
                a = row[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                if ft == 0:
                    p = 0
                elif ft == 1:
                    p = a
                elif ft == 2:
                    p = b
                elif ft == 3:
                    p = (a + b) // 2
                else:
                    p = _paeth(a, b, c)
                f[i] = (x - p) & 255
            score = sum(v if v < 128 else 256 - v for v in f)
            if best is None or score < best[0]:
                best = (score, ft, f)
        out.append(best[1])
        out += best[2]
        prev = row
    return bytes(out)


def png(rows, size):
    """RGBA, or an indexed picture with a transparency table when 256 colours suffice (smaller)."""
    colors = {}
    for row in rows:
        for i in range(0, len(row), 4):
            colors.setdefault(row[i : i + 4], len(colors))
            if len(colors) > 256:
                break
    sig = b"\x89PNG\r\n\x1a\n"
    if len(colors) <= 256:
        order = sorted(colors, key=lambda c: (c[3] != 0, c))  # transparent first keeps tRNS short
        index = {c: i for i, c in enumerate(order)}
        idx = [bytes(index[row[i : i + 4]] for i in range(0, len(row), 4)) for row in rows]
        plte = b"".join(c[:3] for c in order)
        alphas = bytes(c[3] for c in order)
        alphas = alphas.rstrip(b"\xff")
        body = _chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0)) + _chunk(b"PLTE", plte)
        if alphas:
            body += _chunk(b"tRNS", alphas)
        data = b"".join(b"\x00" + r for r in idx)  # filters do not help indexed pictures
    else:
        body = _chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        data = _filtered(rows, 4)
    return sig + body + _chunk(b"IDAT", zlib.compress(data, 9)) + _chunk(b"IEND", b"")


def icoBitmap(rows, size):
    """A classic icon image: BITMAPINFOHEADER (double height), bottom-up BGRA, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i : i + 4]
            xor += bytes((b, g, r, a))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(xor) + bytes(mask)


def ico(images):
    """images: list of (size, data). Sizes of 256 are written as 0 in the directory."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return out + blobs


# --- the product mark ------------------------------------------------------------------------------


def drawMark(c, simple=False):
    """栎舟: a small boat carrying a stack of build plates under an oak-leaf sail, on a violet tile.
    Design box 96 x 96."""
    c.rrect(6, 6, 90, 90, 22, VIOLET)
    # Sail: a leaf (two circle arcs) leaning on the mast, with a midrib.
    leaf = []
    for i in range(21):  # left edge, bottom to top
        t = i / 20
        leaf.append((49 - 22 * math.sin(math.pi * t) ** 0.9, 52 - 36 * t))
    for i in range(21):  # right edge, top to bottom (slimmer side)
        t = 1 - i / 20
        leaf.append((49 + 3 * math.sin(math.pi * t), 52 - 36 * t))
    c.poly(leaf, AMBER)
    if not simple:
        c.line(46.5, 48, 46.5, 21, 2.2, AMBER_DARK)
        for y, l in ((27, 8), (35, 12), (43, 12)):
            c.line(46, y + 4, 46 - l, y - 1, 2, AMBER_DARK)
    # Mast and a pennant-like plate stack on the right.
    c.line(50, 16, 50, 58, 3.2, WHITE)
    plates = [(56, 34, 74, 39), (56, 42, 76, 47), (56, 50, 78, 55)]
    for x0, y0, x1, y1 in plates[: 2 if simple else 3]:
        c.rrect(x0, y0, x1, y1, 2, VIOLET_LIGHT if (y0 // 8) % 2 else WHITE)
    # Hull.
    c.poly([(18, 59), (80, 59), (70, 74), (28, 74)], WHITE)
    c.rect(18, 59, 80, 62, WHITE)
    if not simple:
        c.line(31, 80, 65, 80, 2.6, VIOLET_LIGHT)  # water line


def markPicture(size):
    c = canvas(size, 96)
    drawMark(c, simple=size <= 20)
    return c.pixels()


# --- printer pictures (design box 240 x 240) -------------------------------------------------------


def ground(c, cx, w):
    c.ellipse(cx, 214, w / 2, 9, SHADOW)


def spool(c, cx, cy, r, color):
    c.circle(cx, cy, r, FRAME)
    c.circle(cx, cy, r - 3, color)
    c.circle(cx, cy, r * 0.38, BODY_LIGHT)
    c.circle(cx, cy, r * 0.16, FRAME)


def toolhead(c, x, y, w=26, h=30, accent=VIOLET):
    c.rrect(x - w / 2, y - h / 2, x + w / 2, y + h / 2, 5, HEAD)
    c.rect(x - w / 2 + 4, y - h / 2 + 5, x + w / 2 - 4, y - h / 2 + 8, accent)
    c.poly([(x - 4, y + h / 2), (x + 4, y + h / 2), (x + 1.5, y + h / 2 + 6), (x - 1.5, y + h / 2 + 6)], FRAME)


def bedslinger(c, scale=1.0, gantry="arch", cx=120):
    """Open printer with a moving bed: base, bed, frame, gantry bar, tool head."""
    s = scale
    baseW, baseH = 168 * s, 26 * s
    y1 = 206
    ground(c, cx, baseW + 24 * s)
    # Base with feet and a little screen.
    c.rrect(cx - baseW / 2, y1 - baseH, cx + baseW / 2, y1, 7 * s, BODY)
    c.rect(cx - baseW / 2 + 6 * s, y1 - baseH + 4 * s, cx + baseW / 2 - 6 * s, y1 - baseH + 7 * s, BODY_LIGHT)
    c.rrect(cx + baseW / 2 - 36 * s, y1 - baseH + 9 * s, cx + baseW / 2 - 12 * s, y1 - 6 * s, 3 * s, SMOKE)
    # Bed: carriage and textured plate, the plate overhangs towards the viewer.
    bedY = y1 - baseH - 4 * s
    c.rect(cx - 56 * s, bedY, cx + 44 * s, bedY + 4 * s, FRAME)
    c.rrect(cx - 66 * s, bedY - 9 * s, cx + 54 * s, bedY + 1 * s, 3 * s, BED)
    c.rect(cx - 63 * s, bedY - 8 * s, cx + 51 * s, bedY - 5 * s, BED_TOP)
    # A small printed part on the bed.
    c.rrect(cx - 18 * s, bedY - 27 * s, cx + 6 * s, bedY - 8 * s, 3 * s, AMBER)
    top = max(30, 34 + (1 - s) * 110)  # the large model grows sideways, leaving room for the spool
    barY = bedY - 60 * s
    if gantry == "arch":
        # Two uprights joined at the top.
        left, right = cx - baseW / 2 + 10 * s, cx + baseW / 2 - 26 * s
        c.rrect(left, top, left + 13 * s, y1 - baseH + 2, 4 * s, FRAME)
        c.rrect(right, top, right + 13 * s, y1 - baseH + 2, 4 * s, FRAME)
        c.rrect(left, top, right + 13 * s, top + 13 * s, 5 * s, FRAME)
        c.rect(left + 4 * s, top + 4 * s, right + 9 * s, top + 6 * s, FRAME_DARK)
        c.rrect(left - 2 * s, barY - 6 * s, right + 15 * s, barY + 6 * s, 4 * s, STEEL)
        toolhead(c, cx - 10 * s, barY + 6 * s, 30 * s, 34 * s)
        # Spool on a holder above the frame.
        spool(c, cx + 34 * s, top - 2 * s, 22 * s if s < 1.1 else 20 * s, AMBER)
        c.rect(cx + 31 * s, top + 8 * s, cx + 37 * s, top + 13 * s, FRAME)
    else:
        # A single column at the left carrying a cantilevered arm.
        left = cx - baseW / 2 + 8 * s
        c.rrect(left, top, left + 16 * s, y1 - baseH + 2, 5 * s, FRAME)
        c.rrect(left, top, left + 16 * s, top + 10 * s, 5 * s, FRAME_DARK)
        c.rrect(left + 8 * s, barY - 6 * s, cx + 62 * s, barY + 6 * s, 4 * s, STEEL)
        c.rrect(left - 2 * s, barY - 9 * s, left + 20 * s, barY + 9 * s, 4 * s, FRAME_DARK)
        toolhead(c, cx + 14 * s, barY + 6 * s, 28 * s, 32 * s)
        # Spool standing on its own holder to the right.
        sx = cx + baseW / 2 + 2 * s
        c.rect(sx - 3 * s, top + 30 * s, sx + 3 * s, y1 - 2, STEEL)
        c.rect(sx - 14 * s, y1 - 5 * s, sx + 14 * s, y1, STEEL)
        spool(c, sx, top + 30 * s, 20 * s, VIOLET_LIGHT)


def enclosure(c, x0, y0, x1, y1, r=8, body=BODY, frame=None):
    c.rrect(x0, y0, x1, y1, r, frame or FRAME)
    c.rrect(x0 + 4, y0 + 4, x1 - 4, y1 - 4, max(1, r - 3), body)


def insideView(c, x0, y0, x1, y1, glass, twin=False, light=True):
    """What is seen through a door: gantry bar, head(s) and the bed."""
    c.rect(x0, y0, x1, y1, glass)
    w = x1 - x0
    # Reflection streaks first, so they never hide the heads.
    hi = GLASS_HI if light else SMOKE_HI
    c.poly([(x0 + w * 0.70, y0), (x0 + w * 0.80, y0), (x0 + w * 0.58, y1), (x0 + w * 0.48, y1)], hi)
    c.poly([(x0 + w * 0.85, y0), (x0 + w * 0.89, y0), (x0 + w * 0.67, y1), (x0 + w * 0.63, y1)], hi)
    barY = y0 + (y1 - y0) * 0.30
    bar = SMOKE_HI if not light else STEEL
    c.rect(x0, barY - 3, x1, barY + 3, bar)
    if twin:
        toolhead(c, x0 + w * 0.40, barY + 4, 18, 22, AMBER)
        toolhead(c, x0 + w * 0.60, barY + 4, 18, 22, VIOLET_LIGHT)
    else:
        toolhead(c, x0 + w * 0.45, barY + 4, 20, 24)
    bedY = y0 + (y1 - y0) * 0.78
    c.rect(x0 + w * 0.12, bedY, x1 - w * 0.12, bedY + 5, BED if light else FRAME_DARK)
    c.rrect(x0 + w * 0.38, bedY - 14, x0 + w * 0.56, bedY, 2, AMBER)


def feet(c, x0, x1, y):
    for fx in (x0 + 14, x1 - 28):
        c.rrect(fx, y - 2, fx + 14, y + 5, 2, FRAME_DARK)


def drawA1(c):
    bedslinger(c, 1.0, "arch")


def drawA1mini(c):
    bedslinger(c, 0.78, "column", cx=108)


def drawA2L(c):
    bedslinger(c, 1.22, "arch")


def drawH2(c):
    # Large enclosed cube: tall, broad, glass door with a handle, a tall screen strip.
    ground(c, 120, 200)
    feet(c, 22, 218, 206)
    enclosure(c, 22, 22, 218, 206, 10)
    c.rect(26, 26, 214, 40, BODY_LIGHT)
    insideView(c, 36, 46, 184, 196, GLASS)
    c.rrect(190, 46, 208, 120, 3, SMOKE)  # screen
    c.rrect(194, 130, 204, 170, 3, STEEL)  # handle
    c.rect(36, 196, 184, 199, BODY_DARK)


def drawH3C(c):
    # Enclosed printer with a filament unit standing at its side.
    ground(c, 120, 212)
    feet(c, 14, 168, 206)
    enclosure(c, 14, 40, 168, 206, 9)
    insideView(c, 26, 62, 156, 194, GLASS)
    c.rect(26, 48, 156, 54, VIOLET)
    # Side unit: four slots with spools seen edge-on.
    enclosure(c, 174, 70, 228, 206, 7, BODY_LIGHT)
    for i, col in enumerate((AMBER, VIOLET_LIGHT, rgb("7CC4A0"), rgb("E86A6A"))):
        y = 82 + i * 30
        c.rrect(182, y, 220, y + 22, 4, SMOKE)
        c.rrect(186, y + 4, 216, y + 18, 3, col)
    c.rect(168, 150, 174, 160, FRAME)  # feed tube link


def drawP1(c):
    # Enclosed cube with a glass lid lying on top.
    ground(c, 120, 190)
    feet(c, 30, 210, 206)
    enclosure(c, 30, 52, 210, 206, 8)
    # Lid: a slightly wider tinted slab with a frame.
    c.rrect(26, 36, 214, 54, 5, FRAME)
    c.rrect(31, 40, 209, 50, 3, GLASS)
    c.poly([(150, 40), (166, 40), (158, 50), (142, 50)], GLASS_HI)
    insideView(c, 42, 64, 198, 186, GLASS)
    c.rrect(42, 190, 110, 200, 3, SMOKE)  # screen bar
    c.rrect(180, 190, 198, 200, 3, VIOLET)


def drawP2S(c):
    # Enclosed cube with generously rounded corners and a rounded glass front.
    ground(c, 120, 196)
    feet(c, 26, 214, 204)
    c.rrect(26, 34, 214, 206, 34, FRAME)
    c.rrect(30, 38, 210, 202, 30, BODY)
    c.rrect(42, 52, 198, 182, 22, GLASS)
    c.poly([(150, 54), (164, 54), (132, 180), (118, 180)], GLASS_HI)
    c.rect(62, 92, 178, 97, STEEL)
    toolhead(c, 112, 100, 22, 26)
    c.rect(64, 158, 176, 163, BED)
    c.rrect(104, 144, 124, 158, 2, AMBER)
    c.rrect(96, 188, 144, 196, 4, SMOKE)  # screen


def drawP3C(c):
    # Compact enclosed printer: small footprint, a front screen beside the door.
    ground(c, 120, 156)
    feet(c, 46, 194, 206)
    enclosure(c, 46, 76, 194, 206, 8)
    c.rrect(42, 66, 198, 80, 5, FRAME)
    c.rect(48, 70, 192, 76, BODY_LIGHT)
    insideView(c, 56, 88, 158, 196, GLASS)
    c.rrect(164, 90, 186, 120, 3, SMOKE)
    c.circle(175, 136, 5, VIOLET)
    spool(c, 120, 54, 14, AMBER)  # spool on top
    c.rect(117, 64, 123, 68, FRAME)


def drawX1(c):
    # Enclosed cube behind dark smoked glass in a light frame.
    ground(c, 120, 196)
    feet(c, 26, 214, 206)
    enclosure(c, 26, 30, 214, 206, 9, BODY_LIGHT, FRAME)
    c.rect(30, 34, 210, 44, BODY)
    insideView(c, 40, 50, 200, 188, SMOKE, light=False)
    c.rect(40, 50, 200, 53, VIOLET_LIGHT)  # light strip behind the glass
    c.rrect(40, 192, 92, 200, 3, FRAME_DARK)
    c.rrect(170, 192, 200, 200, 3, STEEL)


def drawX2D(c):
    # Enclosed, dark frame, two tool heads on one carriage.
    ground(c, 120, 200)
    feet(c, 22, 218, 206)
    enclosure(c, 22, 28, 218, 206, 10, BODY, FRAME_DARK)
    c.rect(26, 32, 214, 44, BODY_LIGHT)
    c.rrect(160, 35, 206, 41, 2, SMOKE)
    insideView(c, 34, 52, 206, 190, GLASS, twin=True)
    c.rrect(34, 194, 206, 199, 2, VIOLET)


PRINTERS = {
    "a1": drawA1,
    "a1mini": drawA1mini,
    "a2l": drawA2L,
    "h2": drawH2,
    "h3c": drawH3C,
    "p1": drawP1,
    "p2s": drawP2S,
    "p3c": drawP3C,
    "x1": drawX1,
    "x2d": drawX2D,
}

PRINTER_SIZE = 240


def write(name, data):
    with open(os.path.join(ASSETS, name), "wb") as f:
        f.write(data)
    print(f"{name}: {len(data)} bytes")


def main():
    write("logo.png", png(markPicture(96), 96))
    write("monitor-logo.png", png(markPicture(64), 64))
    images = []
    for size in (16, 32, 48):
        images.append((size, icoBitmap(markPicture(size), size)))
    images.append((256, png(markPicture(256), 256)))
    write("app.ico", ico(images))
    for model, draw in PRINTERS.items():
        c = canvas(PRINTER_SIZE, 240)
        draw(c)
        write(f"monitor-{model}.png", png(c.pixels(), PRINTER_SIZE))


if __name__ == "__main__":
    main()
