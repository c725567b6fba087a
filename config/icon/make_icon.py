#!/usr/bin/env python3
"""Draws the 32 x 32 default window icon into window_icon.rgba (raw RGBA).

An isometric cube in lime and mint greens with a small dark-green round badge
at its lower right, on a transparent background. Edges are anti-aliased by
4 x 4 supersampling. Run it again only to change the drawing.
"""
import math
import sys

N = 32
SS = 4
R = 11.7   # cube radius (centre to corner)
CX, CY = 15.0, 15.5
BADGE = (24.5, 24.5, 5.2)                                  # centre x, y, radius

TOP = (0xB6, 0xF0, 0x3C)    # lime
LEFT = (0x7E, 0xD9, 0x57)   # green
RIGHT = (0x9B, 0xF0, 0xC4)  # mint
BADGE_FILL = (0x1E, 0x5B, 0x2E)
BADGE_RING = (0xF2, 0xFF, 0xF4)


def cube_face(x, y):
    """Which face of the cube covers (x, y), or None."""
    s = R
    h = s * math.sqrt(3) / 2
    # Hexagon corners of the isometric cube, clockwise from the top.
    top = (CX, CY - s)
    ur = (CX + h, CY - s / 2)
    lr = (CX + h, CY + s / 2)
    bottom = (CX, CY + s)
    ll = (CX - h, CY + s / 2)
    ul = (CX - h, CY - s / 2)
    centre = (CX, CY)

    def inside(poly):
        sign = 0
        for i in range(len(poly)):
            ax, ay = poly[i]
            bx, by = poly[(i + 1) % len(poly)]
            c = (bx - ax) * (y - ay) - (by - ay) * (x - ax)
            if c != 0:
                if sign == 0:
                    sign = 1 if c > 0 else -1
                elif (c > 0) != (sign > 0):
                    return False
        return True

    if inside([top, ur, centre, ul]):
        return TOP
    if inside([ul, centre, bottom, ll]):
        return LEFT
    if inside([centre, ur, lr, bottom]):
        return RIGHT
    return None


def sample(x, y):
    bx, by, br = BADGE
    d = math.hypot(x - bx, y - by)
    if d <= br - 1.2:
        return BADGE_FILL
    if d <= br:
        return BADGE_RING
    return cube_face(x, y)


def draw():
    out = bytearray()
    for py in range(N):
        for px in range(N):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    c = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                out += bytes([round(acc[0] / hits), round(acc[1] / hits), round(acc[2] / hits),
                              round(255 * hits / (SS * SS))])
            else:
                out += bytes(4)
    return out


if __name__ == "__main__":
    pixels = draw()
    transparent = sum(1 for i in range(3, len(pixels), 4) if pixels[i] == 0)
    print(f"{transparent} fully transparent pixels", file=sys.stderr)
    if "--write" in sys.argv:
        with open(__file__.rsplit("/", 1)[0] + "/window_icon.rgba", "wb") as f:
            f.write(pixels)
