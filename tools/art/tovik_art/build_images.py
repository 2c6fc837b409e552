"""Page images (menu icons, escape trace, tray disguise, app icon) and the app icons."""

import io
import os
import struct

from .build_pets import avatar_svg
from .face import star_path
from .svg import OUTLINE, circle, ellipse, f, path
from .tools import png_to_webp, svg_to_png

PAGE_ASSETS = os.path.join("web", "src", "assets")
ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)


def svg(w, h, body, vb=None):
    vb = vb or f"0 0 {w} {h}"
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="{vb}">{body}</svg>\n'


def head_icon(size):
    """The default pet's face without the ring: the app's mark."""
    s = avatar_svg("zestimor", size, ring=False)
    return s


def escape_icon():
    body = (ellipse(256, 380, 190, 60, "#8fcf6a", OUTLINE, 14)
            + ellipse(256, 372, 120, 34, "#9a6a45", OUTLINE, 12)
            + ellipse(256, 376, 96, 24, "#3a2619", None)
            + path("M256 360 Q250 300 262 250", "none", OUTLINE, 26)
            + path("M256 360 Q250 300 262 250", "none", "#5da646", 12)
            + ellipse(0, 0, 54, 26, "#7cc257", OUTLINE, 12, transform="translate(214 250) rotate(-30)")
            + ellipse(0, 0, 58, 27, "#8fd066", OUTLINE, 12, transform="translate(312 236) rotate(24)")
            + path(star_path(400, 150, 40, 4, 0.4), "#ffd95a", OUTLINE, 10)
            + path(star_path(110, 200, 26, 4, 0.4), "#ffd95a", OUTLINE, 8))
    return svg(64, 64, body, "0 0 512 512")


def pet_icon():
    # a paw print in the default pet's orange: "choose a pet"
    pads = "".join(ellipse(x, y, 46, 58, "#f7a541", OUTLINE, 16, transform=f"rotate({r} {x} {y})")
                   for x, y, r in ((136, 196, -20), (220, 130, -6), (300, 130, 6), (382, 196, 20)))
    main = path("M256 240 C330 240 404 330 392 390 C382 440 320 440 256 420 C192 440 130 440 120 390 "
                "C108 330 182 240 256 240 Z", "#f7a541", OUTLINE, 16)
    shine = ellipse(220, 300, 26, 14, "#ffdba6", None, transform="rotate(-25 220 300)")
    return svg(64, 64, pads + main + shine, "0 0 512 512")


def escape_trace():
    """The patch of grass left behind while the pet is away: a dug hole and a sapling."""
    w, h = 480, 411
    blades = ""
    for x, y, k in ((64, 346, 0), (98, 372, 1), (128, 314, 2), (300, 380, 0), (352, 372, 1),
                    (420, 348, 2), (438, 320, 0), (262, 300, 1), (150, 384, 2)):
        t = 16 + 5 * k
        blades += path(f"M{x - 8} {y} q2 -{t} 6 -{t + 4} q0 {t - 6} 4 {t + 4} q3 -{t - 2} 8 -{t}"
                       f" q-2 {t - 4} 0 {t} Z", "#6cb64a", OUTLINE, 3)
    body = (ellipse(240, 340, 222, 62, "#8fcf6a", OUTLINE, 9)
            + ellipse(240, 336, 196, 46, "#8fcf6a", None)
            + blades
            + path("M330 330 Q380 268 432 330 Z", "#9a6a45", OUTLINE, 8)
            + circle(360, 300, 10, "#b07c52", OUTLINE, 5) + circle(400, 306, 8, "#b07c52", OUTLINE, 5)
            + ellipse(210, 338, 118, 32, "#9a6a45", OUTLINE, 8)
            + ellipse(210, 341, 98, 22, "#3a2619", None)
            + path("M210 338 Q204 250 218 178", "none", OUTLINE, 18)
            + path("M210 338 Q204 250 218 178", "none", "#5da646", 8)
            + ellipse(0, 0, 46, 22, "#7cc257", OUTLINE, 8, transform="translate(176 176) rotate(-30)")
            + ellipse(0, 0, 50, 23, "#8fd066", OUTLINE, 8, transform="translate(262 164) rotate(24)")
            + path("M140 186 L196 170 M232 168 L292 152", "none", "#5da646", 4)
            + path(star_path(96, 140, 20, 4, 0.4), "#ffd95a", OUTLINE, 5)
            + path(star_path(370, 120, 14, 4, 0.4), "#ffd95a", OUTLINE, 4))
    return svg(w, h, body)


def tray_disguise():
    """A plain grey document with a gear: looks like any settings file."""
    gear_teeth = ""
    import math
    for k in range(8):
        a = k * 45
        gear_teeth += (f'<rect x="-11" y="-60" width="22" height="22" rx="4" fill="#6f7780" '
                       f'transform="translate(128 150) rotate({a})"/>')
    body = (path("M56 20 L160 20 L204 64 L204 236 L56 236 Z", "#eef0f3", "#8a939c", 8)
            + path("M160 20 L160 64 L204 64", "#d5d9de", "#8a939c", 8)
            + path("M84 60 L140 60 M84 84 L176 84", "none", "#b6bdc5", 8)
            + gear_teeth
            + circle(128, 150, 44, "#6f7780", None)
            + circle(128, 150, 17, "#eef0f3", None))
    return svg(256, 256, body)


def write_ico(pngs, out_path):
    """An ICO whose images are PNG-compressed, one per size."""
    count = len(pngs)
    header = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    entries, datas = b"", b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(datas))
        datas += data
    with open(out_path, "wb") as fh:
        fh.write(header + entries + datas)


def build(repo, tmp):
    assets = os.path.join(repo, PAGE_ASSETS)
    icons = os.path.join(repo, "icons")
    os.makedirs(assets, exist_ok=True)
    os.makedirs(icons, exist_ok=True)

    def render(text, name, out, w=None, h=None):
        p = os.path.join(tmp, name + ".svg")
        with open(p, "w") as fh:
            fh.write(text)
        svg_to_png(p, out, w, h)

    render(pet_icon(), "menu-icon-pet", os.path.join(assets, "menu-icon-pet.png"))
    render(escape_icon(), "menu-icon-escape", os.path.join(assets, "menu-icon-escape.png"))
    render(head_icon(64), "app-icon", os.path.join(assets, "app-icon.png"))
    render(tray_disguise(), "tray-disguise", os.path.join(assets, "tray-disguise.png"))
    # The tray shows the very same picture as the settings page.
    render(tray_disguise(), "tray-disguise-2", os.path.join(icons, "tray-disguise.png"))
    trace_png = os.path.join(tmp, "escape-trace.png")
    render(escape_trace(), "escape-trace", trace_png)
    png_to_webp(trace_png, os.path.join(assets, "escape-trace.webp"), lossless=True)

    render(head_icon(512), "icon", os.path.join(icons, "icon.png"))
    pngs = []
    for size in ICO_SIZES:
        p = os.path.join(tmp, f"icon-{size}.png")
        render(head_icon(size), f"icon-{size}", p)
        with open(p, "rb") as fh:
            pngs.append((size, fh.read()))
    write_ico(pngs, os.path.join(icons, "icon.ico"))
