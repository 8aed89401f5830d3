#!/usr/bin/env python3
"""Draws the control panel's two pictures and writes them as JPEG files beside this script:
panel.jpg (373 x 461, the main window with its button faces) and about.jpg (363 x 198, the
about box with its OK face). Shapes are drawn here; letters come from netpbm's pbmtext; the
JPEG files are written by cjpeg (Debian: python3, netpbm, libjpeg-turbo-progs).

    python3 panel/pictures/make_pictures.py
"""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def glyphs(text):
    """The text in pbmtext's built-in font without its margins: width, height, rows of "0"/"1"."""
    out = subprocess.run(["pbmtext", "-plain", "-space", "1", text], check=True,
                         capture_output=True, text=True).stdout.split()
    width, height = int(out[1]), int(out[2])
    bits = "".join(out[3:])
    rows = [bits[r * width:(r + 1) * width] for r in range(height)]
    used = [r for r in range(height) if "1" in rows[r]]
    cols = [c for c in range(width) if any(rows[r][c] == "1" for r in used)]
    rows = [rows[r][cols[0]:cols[-1] + 1] for r in used]
    return len(rows[0]), len(rows), rows


class Canvas:
    def __init__(self, width, height, color):
        self.width, self.height = width, height
        self.pixels = [list(color) for _ in range(width * height)]

    def blend(self, x, y, color, alpha):
        if alpha <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        p = self.pixels[y * self.width + x]
        for i in range(3):
            p[i] = round(p[i] * (1 - alpha) + color[i] * alpha)

    def shape(self, box, inside, color, samples=4):
        """Fills the points of `box` (x0, y0, x1, y1) for which inside(x, y) holds, smoothed."""
        x0, y0, x1, y1 = (int(math.floor(v)) for v in box)
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                hits = 0
                for sy in range(samples):
                    for sx in range(samples):
                        if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                            hits += 1
                self.blend(x, y, color, hits / (samples * samples))

    def gradient(self, box, top, bottom):
        x0, y0, x1, y1 = box
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            c = [round(top[i] + (bottom[i] - top[i]) * t) for i in range(3)]
            for x in range(x0, x1):
                self.pixels[y * self.width + x] = list(c)

    def rounded(self, x, y, w, h, r, color):
        def inside(px, py):
            cx = min(max(px, x + r), x + w - r)
            cy = min(max(py, y + r), y + h - r)
            return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
        self.shape((x, y, x + w + 1, y + h + 1), inside, color)

    def disc(self, cx, cy, r, color):
        self.shape((int(cx - r) - 1, int(cy - r) - 1, int(cx + r) + 2, int(cy + r) + 2),
                   lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r, color)

    def ring(self, cx, cy, r_out, r_in, color):
        self.shape((int(cx - r_out) - 1, int(cy - r_out) - 1, int(cx + r_out) + 2, int(cy + r_out) + 2),
                   lambda px, py: r_in * r_in <= (px - cx) ** 2 + (py - cy) ** 2 <= r_out * r_out, color)

    def line(self, x0, y0, x1, y1, width, color):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy or 1

        def inside(px, py):
            t = min(1, max(0, ((px - x0) * dx + (py - y0) * dy) / length2))
            qx, qy = x0 + t * dx - px, y0 + t * dy - py
            return qx * qx + qy * qy <= (width / 2) ** 2
        pad = int(width) + 2
        self.shape((int(min(x0, x1)) - pad, int(min(y0, y1)) - pad, int(max(x0, x1)) + pad, int(max(y0, y1)) + pad),
                   inside, color)

    def polygon(self, points, color):
        def inside(px, py):
            odd = False
            for i in range(len(points)):
                (ax, ay), (bx, by) = points[i], points[i - 1]
                if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                    odd = not odd
            return odd
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape((int(min(xs)) - 1, int(min(ys)) - 1, int(max(xs)) + 2, int(max(ys)) + 2), inside, color)

    def text(self, x, y, text, scale, color):
        """Letters of pbmtext's built-in font, scaled and smoothed; (x, y) is the top left."""
        w, h, rows = glyphs(text)

        def inside(px, py):
            c = int((px - x) / scale)
            r = int((py - y) / scale)
            return 0 <= r < h and 0 <= c < w and rows[r][c] == "1"
        self.shape((x, y, int(x + w * scale) + 1, int(y + h * scale) + 1), inside, color)

    def write_jpeg(self, name):
        header = f"P6\n{self.width} {self.height}\n255\n".encode()
        body = bytes(v for p in self.pixels for v in p)
        path = os.path.join(HERE, name)
        with open(path, "wb") as f:
            subprocess.run(["cjpeg", "-quality", "88", "-optimize"], input=header + body, stdout=f, check=True)
        print(path)


BACK = (0x4B, 0x4B, 0x4B)
WHITE = (255, 255, 255)
SILVER = (0xC0, 0xC0, 0xC0)


def header(c, width, height):
    c.gradient((0, 0, width, height), (0x1F, 0x3F, 0x63), BACK)


def quill(c, x, y, s):
    """The product's mark: a feather over a page."""
    c.rounded(x, y + 4 * s, 22 * s, 28 * s, 2 * s, (0xF4, 0xF4, 0xF0))
    for i in range(4):
        c.line(x + 4 * s, y + (12 + 5 * i) * s, x + 17 * s, y + (12 + 5 * i) * s, 1.2 * s, (0x90, 0x98, 0xA8))
    c.polygon([(x + 30 * s, y), (x + 20 * s, y + 10 * s), (x + 12 * s, y + 26 * s), (x + 22 * s, y + 14 * s)],
              (0xE8, 0x8A, 0x2E))
    c.line(x + 12 * s, y + 26 * s, x + 9 * s, y + 31 * s, 1.5 * s, (0x30, 0x30, 0x30))


def button_face(c, x, y, size, color):
    c.rounded(x, y, size - 1, size - 1, size // 6, color)
    c.rounded(x + 2, y + 2, size - 5, size // 2 - 2, size // 8, tuple(min(255, v + 28) for v in color))


def convert_icon(c, x, y):
    button_face(c, x, y, 48, (0x2E, 0x7D, 0x32))
    c.polygon([(x + 12, y + 8), (x + 30, y + 8), (x + 37, y + 15), (x + 37, y + 40), (x + 12, y + 40)], WHITE)
    c.polygon([(x + 30, y + 8), (x + 30, y + 15), (x + 37, y + 15)], (0xB0, 0xD8, 0xB0))
    c.rounded(x + 9, y + 24, 24, 10, 2, (0xC6, 0x28, 0x28))
    c.text(x + 12, y + 26, "PDF", 0.5, WHITE)


def setting_icon(c, x, y):
    button_face(c, x, y, 48, (0x15, 0x65, 0xC0))
    cx, cy = x + 24, y + 24
    for i in range(8):
        a = i * math.pi / 4
        c.line(cx + 9 * math.cos(a), cy + 9 * math.sin(a), cx + 15 * math.cos(a), cy + 15 * math.sin(a), 5, WHITE)
    c.ring(cx, cy, 12, 5, WHITE)


def support_icon(c, x, y):
    button_face(c, x, y, 48, (0xEF, 0x6C, 0x00))
    c.rounded(x + 9, y + 14, 30, 21, 2, WHITE)
    c.line(x + 10, y + 15, x + 24, y + 26, 2, (0xEF, 0x6C, 0x00))
    c.line(x + 38, y + 15, x + 24, y + 26, 2, (0xEF, 0x6C, 0x00))


def round_icon(c, x, y, letter, color):
    c.disc(x + 16, y + 16, 15, color)
    c.ring(x + 16, y + 16, 15, 13.5, tuple(min(255, v + 50) for v in color))
    w, h = glyphs(letter)[:2]
    c.text(x + 16 - round(w * 0.75), y + 16 - round(h * 0.75), letter, 1.5, WHITE)


def window_box(c, x, y, kind):
    c.rounded(x, y, 27, 15, 3, (0x62, 0x62, 0x62) if kind == "min" else (0xB7, 0x3A, 0x3A))
    if kind == "min":
        c.line(x + 9, y + 11, x + 18, y + 11, 2, WHITE)
    else:
        c.line(x + 10, y + 4, x + 17, y + 11, 2, WHITE)
        c.line(x + 17, y + 4, x + 10, y + 11, 2, WHITE)


def panel_picture():
    c = Canvas(373, 461, BACK)
    header(c, 373, 92)
    quill(c, 22, 22, 1.5)
    c.text(78, 26, "Quillon", 2, WHITE)
    c.text(80, 64, "PDF printer control panel", 0.75, SILVER)
    window_box(c, 307, 5, "min")
    window_box(c, 340, 5, "close")
    convert_icon(c, 48, 104)
    setting_icon(c, 48, 160)
    support_icon(c, 48, 272)
    c.line(16, 400, 357, 400, 1, (0x66, 0x66, 0x66))
    round_icon(c, 16, 415, "i", (0x45, 0x6E, 0x82))
    round_icon(c, 104, 415, "?", (0x45, 0x6E, 0x82))
    c.write_jpeg("panel.jpg")


def about_picture():
    c = Canvas(363, 198, BACK)
    header(c, 363, 48)
    quill(c, 16, 8, 1.0)
    c.text(56, 12, "Quillon", 1.5, WHITE)
    c.rounded(288, 160, 60, 23, 4, (0x2E, 0x7D, 0x32))
    c.text(307, 165, "OK", 1.0, WHITE)
    c.write_jpeg("about.jpg")


if __name__ == "__main__":
    for tool in ("pbmtext", "cjpeg"):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode != 0:
            sys.exit(f"make_pictures: {tool} is missing (netpbm, libjpeg-turbo-progs)")
    panel_picture()
    about_picture()
