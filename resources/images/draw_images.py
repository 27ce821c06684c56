#!/usr/bin/python3
# Draws Varnel's pictures: the logo of the main window, the picture of the
# About box and the program icon.
#
# Needs Pillow (Debian: apt-get install python3-pil) and the DejaVu fonts
# (Debian: fonts-dejavu-core). Run it by hand from any directory:
#
#     /usr/bin/python3 resources/images/draw_images.py
#
# It rewrites, beside itself:
#   face.png      471 x 141, 16 colours  - the logo under the menu bar
#   about.png      64 x 64, 256 colours  - the picture of the About box
#   face@2x.png, about@2x.png            - the same drawn twice as large,
#                                          for screens of twice the density
#   icon.png       32 x 32, 16 colours   - the program icon
#   icon-64.png, icon-128.png            - the icon for the desktop menu
#
# Every picture is drawn SCALE times larger with smooth edges, shrunk, and
# then mapped onto a fixed palette without dithering, so the result is the
# same on every run.

import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = "/usr/share/fonts/truetype/dejavu/"
SCALE = 4


def font(name, size):
    return ImageFont.truetype(FONTS + name, size)


def save_indexed(rgb, palette, path):
    """Maps an RGB picture onto the given colours (no dithering) and saves it."""
    flat = [c for colour in palette for c in colour]
    flat += flat[:3] * (256 - len(palette))
    pal = Image.new("P", (1, 1))
    pal.putpalette(flat)
    indexed = rgb.quantize(palette=pal, dither=Image.Dither.NONE)
    # Keep only as many palette entries as the picture may use.
    indexed.putpalette(flat[: 3 * len(palette)])
    indexed.save(path, optimize=False, bits=8 if len(palette) > 16 else 4)
    print("wrote", os.path.relpath(path), indexed.size, len(palette), "colours")


def shrink(img, size):
    return img.resize(size, Image.Resampling.LANCZOS)


def bevel(draw, box, light, dark, width):
    """A raised frame: light on top and left, dark at bottom and right."""
    x0, y0, x1, y1 = box
    for i in range(width):
        draw.line([(x0 + i, y1 - i), (x0 + i, y0 + i), (x1 - i, y0 + i)], fill=light)
        draw.line([(x0 + i, y1 - i), (x1 - i, y1 - i), (x1 - i, y0 + i)], fill=dark)


# --- the logo ---------------------------------------------------------------

FACE_SIZE = (471, 141)
FACE_GREY = (192, 192, 192)
FACE_PALETTE = [
    FACE_GREY,        # the field
    (0, 0, 0),        # shadows
    (255, 255, 255),  # highlights, the inside of the figures
    (128, 128, 128),  # frame shade
    (0, 255, 0),      # the name
    (0, 128, 0),      # edge of the name
    (255, 0, 0),      # the version
    (128, 0, 0),      # edge of the version
    (96, 96, 96),     # smooth edges between the colours above
    (160, 160, 160),
    (224, 224, 224),
    (64, 192, 64),
    (0, 64, 0),
    (224, 96, 96),
    (192, 32, 32),
    (64, 0, 0),
]


def text_layer(size, xy, text, fnt, fill, stroke=0, stroke_fill=None):
    layer = Image.new("L", size, 0)
    ImageDraw.Draw(layer).text(xy, text, font=fnt, fill=255,
                               stroke_width=stroke, stroke_fill=255)
    return layer


def draw_face(times=1):
    s = SCALE * times
    w, h = FACE_SIZE[0] * s, FACE_SIZE[1] * s
    img = Image.new("RGB", (w, h), FACE_GREY)
    draw = ImageDraw.Draw(img)

    name_font = font("DejaVuSans-Bold.ttf", 74 * s)
    version_font = font("DejaVuSans-BoldOblique.ttf", 92 * s)
    name = "Varnel"
    version = "1.0"

    # Place both words on one baseline, the whole group centred.
    nb = name_font.getbbox(name, anchor="ls")
    vb = version_font.getbbox(version, anchor="ls")
    gap = 14 * s
    total = (nb[2] - nb[0]) + gap + (vb[2] - vb[0])
    x_name = (w - total) // 2 - nb[0]
    x_version = x_name + nb[2] + gap - vb[0]
    baseline = h // 2 + 31 * s
    shadow = (5 * s, 5 * s)

    # Drop shadows first, black, down and to the right.
    draw.text((x_name + shadow[0], baseline + shadow[1]), name, font=name_font,
              fill=(0, 0, 0), anchor="ls", stroke_width=1 * s, stroke_fill=(0, 0, 0))
    draw.text((x_version + shadow[0], baseline + shadow[1]), version,
              font=version_font, fill=(0, 0, 0), anchor="ls",
              stroke_width=3 * s, stroke_fill=(0, 0, 0))

    # The name: bright green with a thin darker edge.
    draw.text((x_name, baseline), name, font=name_font, fill=(0, 255, 0),
              anchor="ls", stroke_width=1 * s, stroke_fill=(0, 128, 0))

    # The version: red outline figures, hollow (white inside).
    draw.text((x_version, baseline), version, font=version_font,
              fill=(255, 0, 0), anchor="ls", stroke_width=3 * s,
              stroke_fill=(255, 0, 0))
    draw.text((x_version, baseline), version, font=version_font,
              fill=(255, 255, 255), anchor="ls")

    # A raised frame around the field.
    bevel(draw, (0, 0, w - 1, h - 1), (255, 255, 255), (128, 128, 128), 2 * s)

    size = (FACE_SIZE[0] * times, FACE_SIZE[1] * times)
    name = "face.png" if times == 1 else "face@%dx.png" % times
    save_indexed(shrink(img, size), FACE_PALETTE, os.path.join(HERE, name))


# --- pages and arrow, shared by the About picture and the icon --------------

PAGE_WHITE = (255, 255, 255)
PAGE_EDGE = (0, 0, 0)
PAGE_TEXT = (128, 128, 128)
ARROW_RED = (255, 0, 0)


def page_outline(box, fold):
    x0, y0, x1, y1 = box
    return [(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]


def draw_page(draw, box, unit, shadow=None):
    """A sheet of text with its top right corner folded down."""
    x0, y0, x1, y1 = box
    fold = (x1 - x0) * 0.33
    outline = page_outline(box, fold)
    if shadow is not None:
        colour, offset = shadow
        draw.polygon([(x + offset, y + offset) for x, y in outline], fill=colour)
    draw.polygon(outline, fill=PAGE_WHITE)
    draw.line(outline + [outline[0]], fill=PAGE_EDGE, width=max(1, round(unit)),
              joint="curve")
    corner = [(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)]
    draw.polygon(corner, fill=(192, 192, 192))
    draw.line(corner, fill=PAGE_EDGE, width=max(1, round(unit)), joint="curve")
    # Lines of text, the last one of each paragraph shorter.
    margin = (x1 - x0) * 0.16
    step = unit * 3
    y = y0 + fold * 0.55 + step * 0.6
    row = 0
    while y < y1 - margin * 0.8:
        right = x1 - margin - (fold if y < y0 + fold else 0)
        if row % 4 == 3:
            right = x0 + (right - x0) * 0.6
        draw.line([(x0 + margin, y), (right, y)], fill=PAGE_TEXT,
                  width=max(1, round(unit * 1.2)))
        y += step
        row += 1


def bezier(p0, p1, p2, p3, steps=64):
    pts = []
    for i in range(steps + 1):
        t = i / steps
        a, b, c, d = (1 - t) ** 3, 3 * (1 - t) ** 2 * t, 3 * (1 - t) * t * t, t ** 3
        pts.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                    a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))
    return pts


def draw_arrow(draw, p0, p1, p2, p3, width, head, colour=ARROW_RED, edge=None):
    """A curved arrow along a cubic curve from p0 to p3, its head at p3."""
    pts = bezier(p0, p1, p2, p3)
    p1, p2 = p2, p3
    # Stop the shaft where the head begins.
    dx, dy = p2[0] - p1[0], p2[1] - p1[1]
    length = (dx * dx + dy * dy) ** 0.5
    ux, uy = dx / length, dy / length
    base = (p2[0] - ux * head, p2[1] - uy * head)
    shaft = [p for p in pts if ((p[0] - p2[0]) * ux + (p[1] - p2[1]) * uy) < -head * 0.8]
    shaft.append(base)
    tip = [(p2[0], p2[1]),
           (base[0] - uy * head * 0.75, base[1] + ux * head * 0.75),
           (base[0] + uy * head * 0.75, base[1] - ux * head * 0.75)]
    if edge is not None:
        e = max(1.0, width * 0.35)
        brush(draw, shaft, width / 2 + e, edge)
        draw.polygon(tip, fill=edge, outline=edge, width=max(1, round(e * 1.6)))
    brush(draw, shaft, width / 2, colour)
    draw.polygon(tip, fill=colour)


def brush(draw, pts, radius, colour):
    """Strokes a polyline with a round brush: even width, no seams."""
    for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
        n = max(1, int(((xb - xa) ** 2 + (yb - ya) ** 2) ** 0.5 / max(0.5, radius * 0.25)))
        for i in range(n + 1):
            x = xa + (xb - xa) * i / n
            y = ya + (yb - ya) * i / n
            draw.ellipse((x - radius, y - radius, x + radius, y + radius), fill=colour)


# --- the About picture ------------------------------------------------------

ABOUT_SIZE = (64, 64)
FIELD_GREEN = (0, 160, 0)


def draw_about(times=1):
    s = SCALE * 2 * times
    w, h = ABOUT_SIZE[0] * s, ABOUT_SIZE[1] * s
    img = Image.new("RGB", (w, h), FIELD_GREEN)
    draw = ImageDraw.Draw(img)
    u = s  # one pixel of the picture at its own size

    shade = ((0, 96, 0), u)
    draw_page(draw, (3 * u, 3 * u, 19 * u, 23 * u), u, shadow=shade)
    draw_page(draw, (44 * u, 40 * u, 60 * u, 60 * u), u, shadow=shade)
    draw_arrow(draw, (20 * u, 9 * u), (44 * u, 2 * u), (62 * u, 14 * u),
               (54 * u, 39.5 * u), width=2.8 * u, head=7.5 * u, edge=(96, 0, 0))

    # The name in blue capitals across the middle, with a light halo so it
    # reads over the arrow.
    name_font = font("DejaVuSansCondensed-Bold.ttf", 12 * u)
    draw.text((29 * u, 32 * u), "VARNEL", font=name_font, fill=(0, 0, 255),
              anchor="mm", stroke_width=round(1.2 * u), stroke_fill=(255, 255, 255))

    version_font = font("DejaVuSans-Bold.ttf", 11 * u)
    draw.text((4 * u, 59 * u), "1.0", font=version_font, fill=(255, 255, 0),
              anchor="ls", stroke_width=round(0.9 * u), stroke_fill=(0, 0, 0))

    bevel(draw, (0, 0, w - 1, h - 1), (96, 224, 96), (0, 80, 0), u)

    small = shrink(img, (ABOUT_SIZE[0] * times, ABOUT_SIZE[1] * times))
    indexed = small.quantize(colors=256, method=Image.Quantize.MEDIANCUT,
                             dither=Image.Dither.NONE)
    path = os.path.join(HERE, "about.png" if times == 1 else "about@%dx.png" % times)
    indexed.save(path, optimize=False)
    print("wrote", os.path.relpath(path), indexed.size,
          len(indexed.getcolors(256)), "colours")


# --- the icon ---------------------------------------------------------------
#
# One design on a 32 x 32 grid: the first page at the upper left, the second
# at the lower right, a red arrow arching from the first over to the top of
# the second, a blue border.  The 32 x 32 icon is set pixel by pixel so that
# it stays crisp; the larger ones draw the same shapes smoothly.

ICON_PAGES = [(4, 4, 15, 19), (16, 12, 27, 27)]  # inclusive pixel boxes
ICON_FOLD = 4
# Centre line of the arrow's shaft (the upper left of a 2 x 2 brush).
ICON_SHAFT = [(16, 8), (17, 7), (18, 6), (19, 5), (20, 4), (21, 4), (22, 4),
              (23, 4), (24, 5), (25, 6), (25, 7)]
# The head: rows of (row, first column, last column).
ICON_HEAD = [(8, 22, 29), (9, 23, 28), (10, 24, 27), (11, 25, 26)]

ICON_COLOURS = {
    "b": (0, 0, 128),      # outer edge of the border
    "B": (0, 0, 255),      # the border
    "G": FIELD_GREEN,      # the field
    "D": (0, 96, 0),       # shadows on the field
    "W": (255, 255, 255),  # paper
    "K": (0, 0, 0),        # edges of the pages
    "g": (128, 128, 128),  # lines of text
    "l": (192, 192, 192),  # the folded corner
    "R": (255, 0, 0),      # the arrow
    "r": (128, 0, 0),      # the arrow's shaded edge
}
ICON_PALETTE = list(ICON_COLOURS.values())


def icon_grid():
    """The 32 x 32 design as rows of colour letters."""
    g = [["G"] * 32 for _ in range(32)]

    def put(x, y, c):
        if 0 <= x < 32 and 0 <= y < 32:
            g[y][x] = c

    for x0, y0, x1, y1 in ICON_PAGES:
        f = ICON_FOLD
        # Shadow, one pixel down and to the right.
        for y in range(y0 + 1, y1 + 2):
            put(x1 + 1, y, "D")
        for x in range(x0 + 1, x1 + 2):
            put(x, y1 + 1, "D")
        # Paper and edges.
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                put(x, y, "K" if edge else "W")
        # The folded corner: cut away above the diagonal, grey below it.
        for i in range(f + 1):
            for x in range(x1 - f + i + 1, x1 + 1):
                put(x, y0 + i, "G")
            put(x1 - f + i + 1, y0 + i, "K")
        for i in range(1, f):
            for x in range(x1 - f + 1, x1 - f + i + 1):
                put(x, y0 + i, "l")
            put(x1 - f, y0 + i, "K")
        for x in range(x1 - f, x1 + 1):
            put(x, y0 + f, "K")
        # Lines of text, every other row; the last of each block is shorter.
        rows = list(range(y0 + 2, y1 - 1, 2))
        for n, y in enumerate(rows):
            right = x1 - 2 if y > y0 + f else x1 - f - 2
            if n % 4 == 3:
                right = x0 + 2 + (right - x0 - 2) // 2
            for x in range(x0 + 2, right + 1):
                put(x, y, "g")

    for x, y in ICON_SHAFT:
        for dx in (0, 1):
            for dy in (0, 1):
                put(x + dx, y + dy, "R")
    for y, xa, xb in ICON_HEAD:
        for x in range(xa, xb + 1):
            put(x, y, "R")
    # Shade the arrow where it meets the field below and to the right.
    for y in range(31, -1, -1):
        for x in range(31, -1, -1):
            if g[y][x] == "R":
                for nx, ny in ((x + 1, y), (x, y + 1)):
                    if 0 <= nx < 32 and 0 <= ny < 32 and g[ny][nx] in "GD":
                        g[ny][nx] = "r"

    for i in range(32):
        for j in (0, 31):
            put(i, j, "b")
            put(j, i, "b")
        for j in (1, 30):
            if 0 < i < 31:
                put(i, j, "B")
                put(j, i, "B")
    return ["".join(row) for row in g]


def draw_icon32():
    grid = icon_grid()
    img = Image.new("RGB", (32, 32))
    for y, row in enumerate(grid):
        for x, c in enumerate(row):
            img.putpixel((x, y), ICON_COLOURS[c])
    save_indexed(img, ICON_PALETTE, os.path.join(HERE, "icon.png"))


def draw_icon_smooth(size):
    s = SCALE * max(1, 128 // size)
    w = size * s
    u = w / 32.0  # one pixel of the 32 x 32 design
    img = Image.new("RGB", (w, w), FIELD_GREEN)
    draw = ImageDraw.Draw(img)

    for x0, y0, x1, y1 in ICON_PAGES:
        box = (x0 * u, y0 * u, (x1 + 1) * u, (y1 + 1) * u)
        draw_page(draw, box, u * 0.9, shadow=(ICON_COLOURS["D"], u))

    # The shaft follows the pixels of the small icon on a smooth curve.
    pts = [(x * u, y * u) for x, y in
           bezier((16.6, 9.4), (18.6, 4.2), (25.4, 3.4), (26.0, 8.6))]
    d = 0.5 * u
    brush(draw, [(x + d, y + d) for x, y in pts], 1.2 * u, ICON_COLOURS["r"])
    brush(draw, pts, 1.2 * u, ICON_COLOURS["R"])
    tip_y = (ICON_HEAD[-1][0] + 1.6) * u
    head = [(ICON_HEAD[0][1] * u, ICON_HEAD[0][0] * u),
            ((ICON_HEAD[0][2] + 1) * u, ICON_HEAD[0][0] * u),
            (26 * u, tip_y)]
    draw.polygon([(x + d, y + d) for x, y in head], fill=ICON_COLOURS["r"])
    draw.polygon(head, fill=ICON_COLOURS["R"])

    draw.rectangle((0, 0, w - 1, w - 1), outline=ICON_COLOURS["B"], width=round(2 * u))
    draw.rectangle((0, 0, w - 1, w - 1), outline=ICON_COLOURS["b"], width=round(u))

    small = shrink(img, (size, size))
    path = os.path.join(HERE, "icon-%d.png" % size)
    small.save(path, optimize=True)
    print("wrote", os.path.relpath(path), small.size, "full colour")


if __name__ == "__main__":
    draw_face()
    draw_face(2)
    draw_about()
    draw_about(2)
    draw_icon32()
    draw_icon_smooth(64)
    draw_icon_smooth(128)
