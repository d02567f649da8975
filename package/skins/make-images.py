#!/usr/bin/env python3
"""Draws the pictures of the example package's skins (knob strips, meter bars, buttons) into
PNG files beside this script: python3 make-images.py. Plain Python, no imaging library.
Every picture is drawn twice: name.png at the skin's size and name@2x.png at twice its size, which
the editor shows at a scale of 2 and more instead of enlarging name.png."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def knob_frame(size, value, body, ring, pointer, track):
    """One frame: a round body, the value's arc on a track around it and a pointer, 4x4 samples."""
    centre = size / 2.0
    outer, inner = size * 0.48, size * 0.40
    body_radius = size * 0.34
    start, sweep = math.radians(135), math.radians(270)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4 - centre, y + (sy + 0.5) / 4 - centre
                    r = math.hypot(px, py)
                    colour = None
                    if inner <= r <= outer:
                        angle = (math.atan2(py, px) - start) % (2 * math.pi)
                        if angle <= sweep:
                            colour = ring if angle <= sweep * value else track
                    elif r <= body_radius:
                        shade = 0.5 + 0.5 * (-py / body_radius)
                        colour = mix(body, (255, 255, 255), 0.12 * shade)
                        a = start + sweep * value
                        along = px * math.cos(a) + py * math.sin(a)
                        across = -px * math.sin(a) + py * math.cos(a)
                        if body_radius * 0.3 <= along <= body_radius * 0.9 and abs(across) <= size * 0.035:
                            colour = pointer
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = acc[3] / 255 if acc[3] else 1
            row.append((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(acc[3] / 16)))
        rows.append(row)
    return rows


def knob_strip(name, frames, size, scale=1, **colours):
    rows = []
    for i in range(frames):
        rows += knob_frame(size * scale, i / (frames - 1), **colours)
    write_png(os.path.join(HERE, scaled_name(name, scale)), size * scale, size * scale * frames, rows)


def scaled_name(name, scale):
    base, extension = os.path.splitext(name)
    return name if scale == 1 else "%s@%dx%s" % (base, scale, extension)


def meter_bar(name, width, height, low, high, unlit, scale=1):
    """A vertical bar of LEDs: the picture itself unlit, and name_selected lit. The meter shows the
    lit picture as far as its value reaches, from the bottom, over the unlit one."""
    base, extension = os.path.splitext(name)
    for suffix, lit in (("", False), ("_selected", True)):
        rows = []
        for y in range(height * scale):
            t = 1 - (y // scale) / (height - 1)
            colour = mix(low, high, t)
            if not lit:
                colour = mix(colour, unlit, 0.8)
            # The gaps between the LEDs stay where they are at 1x: one unit every four.
            gap = (y // scale) % 4 == 3
            rows.append([colour + (255,) if not gap else (0, 0, 0, 0) for _ in range(width * scale)])
        write_png(os.path.join(HERE, scaled_name(base + suffix + extension, scale)), width * scale, height * scale, rows)


def switch(name, width, height, off, on, scale=1):
    """Two frames, off above on: a rounded pill."""
    width, height = width * scale, height * scale
    rows = []
    for colour in (off, on):
        for y in range(height):
            row = []
            for x in range(width):
                r = height / 2
                cx = min(max(x + 0.5, r), width - r)
                inside = math.hypot(x + 0.5 - cx, y + 0.5 - r) <= r - 0.5
                row.append(colour + (255,) if inside else (0, 0, 0, 0))
            rows.append(row)
    write_png(os.path.join(HERE, scaled_name(name, scale)), width, height * 2, rows)


def arrow(name, size, colour, left, scale=1):
    """A triangle pointing left or right."""
    size *= scale
    rows = []
    for c in (colour,):
        for y in range(size):
            row = []
            for x in range(size):
                u = (x + 0.5) / size if not left else 1 - (x + 0.5) / size
                v = abs((y + 0.5) / size - 0.5)
                row.append(c + (255,) if 0.25 <= u <= 0.75 and v <= (0.75 - u) * 0.8 else (0, 0, 0, 0))
            rows.append(row)
    write_png(os.path.join(HERE, scaled_name(name, scale)), size, size, rows)


def main():
    light = dict(body=(58, 66, 78), ring=(255, 170, 40), pointer=(245, 245, 245), track=(40, 46, 56))
    dark = dict(body=(28, 28, 30), ring=(80, 200, 255), pointer=(220, 220, 220), track=(50, 50, 54))
    os.makedirs(os.path.join(HERE, "Dark"), exist_ok=True)
    for scale in (1, 2):
        knob_strip("knob.png", 61, 64, scale, **light)
        meter_bar("meter.png", 12, 120, (40, 200, 90), (255, 70, 50), (30, 37, 48), scale)
        switch("switch.png", 40, 20, (70, 78, 90), (255, 170, 40), scale)
        arrow("previous.png", 20, (200, 205, 215), True, scale)
        arrow("next.png", 20, (200, 205, 215), False, scale)
        knob_strip("Dark/knob.png", 61, 64, scale, **dark)
        meter_bar("Dark/meter.png", 12, 120, (60, 120, 255), (200, 80, 255), (20, 20, 22), scale)
        switch("Dark/switch.png", 40, 20, (60, 60, 66), (80, 200, 255), scale)


if __name__ == "__main__":
    main()
