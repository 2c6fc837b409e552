"""Small helpers for writing SVG by hand, with stable number formatting."""

import math

OUTLINE = "#3d2b22"
OW = 9  # outline width in frame pixels (frames are 512 wide)


def f(v):
    """A number as short, stable text (two decimals at most)."""
    s = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def attrs(**kw):
    out = []
    for k, v in kw.items():
        if v is None:
            continue
        k = k.rstrip("_").replace("_", "-")
        out.append(f'{k}="{f(v) if isinstance(v, float) else v}"')
    return " ".join(out)


def ellipse(cx, cy, rx, ry, fill, stroke=OUTLINE, sw=OW, **kw):
    st = f' stroke="{stroke}" stroke-width="{f(sw)}"' if stroke else ""
    extra = (" " + attrs(**kw)) if kw else ""
    return (f'<ellipse cx="{f(cx)}" cy="{f(cy)}" rx="{f(max(rx, 0.01))}" ry="{f(max(ry, 0.01))}" '
            f'fill="{fill}"{st}{extra}/>')


def circle(cx, cy, r, fill, stroke=OUTLINE, sw=OW, **kw):
    return ellipse(cx, cy, r, r, fill, stroke, sw, **kw)


def path(d, fill="none", stroke=OUTLINE, sw=OW, **kw):
    st = f' stroke="{stroke}" stroke-width="{f(sw)}" stroke-linejoin="round" stroke-linecap="round"' if stroke else ""
    extra = (" " + attrs(**kw)) if kw else ""
    return f'<path d="{d}" fill="{fill}"{st}{extra}/>'


def poly(points, fill, stroke=OUTLINE, sw=OW, **kw):
    d = "M" + " L".join(f"{f(x)} {f(y)}" for x, y in points) + " Z"
    return path(d, fill, stroke, sw, **kw)


def limb(x1, y1, x2, y2, width, fill, outline=OUTLINE, ow=OW):
    """A rounded limb: a thick line in the outline colour under a thinner one."""
    d = f"M{f(x1)} {f(y1)} L{f(x2)} {f(y2)}"
    return (path(d, "none", outline, width + 2 * ow) + path(d, "none", fill, width))


def curve_limb(d, width, fill, outline=OUTLINE, ow=OW, **kw):
    return path(d, "none", outline, width + 2 * ow, **kw) + path(d, "none", fill, width, **kw)


def group(children, transform=None, opacity=None, clip=None, **kw):
    a = []
    if transform:
        a.append(f'transform="{transform}"')
    if opacity is not None and opacity < 0.999:
        a.append(f'opacity="{f(max(0.0, opacity))}"')
    if clip:
        a.append(f'clip-path="url(#{clip})"')
    for k, v in kw.items():
        a.append(f'{k.replace("_", "-")}="{v}"')
    body = "".join(children) if isinstance(children, (list, tuple)) else children
    return f"<g {' '.join(a)}>{body}</g>" if a else f"<g>{body}</g>"


def rot(deg, cx, cy):
    return f"rotate({f(deg)} {f(cx)} {f(cy)})"


def arm_end(sx, sy, angle, length, side):
    """Hand position of an arm hanging from (sx, sy), swung `angle` degrees
    outwards; side is -1 for the left arm, 1 for the right."""
    a = math.radians(angle)
    return sx + side * math.sin(a) * length, sy + math.cos(a) * length


def doc(width, height, body, defs=""):
    d = f"<defs>{defs}</defs>" if defs else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">{d}{body}</svg>\n')
