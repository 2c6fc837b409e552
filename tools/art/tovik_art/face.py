"""Eyes, brows, mouths and blush, shared by every pet for one consistent look."""

import math

from .svg import OUTLINE, circle, ellipse, f, path

EYE = "#2b211d"
BLUSH = "#ff8f8f"


def star_path(cx, cy, r, points=4, inner=0.42):
    pts = []
    for k in range(points * 2):
        a = math.pi * k / points - math.pi / 2
        rr = r if k % 2 == 0 else r * inner
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return "M" + " L".join(f"{f(x)} {f(y)}" for x, y in pts) + " Z"


def eye(style, cx, cy, s, gaze, side):
    gx, gy = gaze
    rx, ry = 11 * s, 14 * s
    if style in ("open", "sad"):
        out = ellipse(cx + gx * 0.5, cy + gy * 0.5, rx, ry, EYE, None)
        out += circle(cx + gx * 0.5 - 3.5 * s, cy + gy * 0.5 - 5 * s, 4.2 * s, "#ffffff", None)
        out += circle(cx + gx * 0.5 + 3 * s, cy + gy * 0.5 + 4 * s, 1.8 * s, "#ffffff", None)
        return out
    if style == "wide":
        out = ellipse(cx + gx * 0.5, cy + gy * 0.5, rx * 1.2, ry * 1.2, "#ffffff", EYE, 4 * s)
        out += circle(cx + gx * 0.6, cy + gy * 0.6, 6.5 * s, EYE, None)
        out += circle(cx + gx * 0.6 - 2 * s, cy + gy * 0.6 - 2.5 * s, 2 * s, "#ffffff", None)
        return out
    if style == "half":
        d = (f"M{f(cx - rx)} {f(cy)} A{f(rx)} {f(ry * 0.8)} 0 0 0 {f(cx + rx)} {f(cy)} Z")
        return path(d, EYE, EYE, 3 * s)
    if style in ("closed", "blink"):
        w = rx * 1.1
        d = f"M{f(cx - w)} {f(cy - 1)} Q{f(cx)} {f(cy + 9 * s)} {f(cx + w)} {f(cy - 1)}"
        return path(d, "none", EYE, 5 * s)
    if style == "happy":
        w = rx * 1.1
        d = f"M{f(cx - w)} {f(cy + 4)} Q{f(cx)} {f(cy - 12 * s)} {f(cx + w)} {f(cy + 4)}"
        return path(d, "none", EYE, 5.5 * s)
    if style == "x":
        w = 9 * s
        # > for the left eye, < for the right: squeezed shut
        if side < 0:
            d = f"M{f(cx - w)} {f(cy - w)} L{f(cx + w)} {f(cy)} L{f(cx - w)} {f(cy + w)}"
        else:
            d = f"M{f(cx + w)} {f(cy - w)} L{f(cx - w)} {f(cy)} L{f(cx + w)} {f(cy + w)}"
        return path(d, "none", EYE, 5.5 * s)
    if style == "star":
        return path(star_path(cx, cy, 15 * s, 4, 0.45), "#ffd24a", EYE, 3 * s)
    return ""


def brows(style, lx, rx_, y, s):
    if not style:
        return ""
    w = 12 * s
    out = ""
    for cx, side in ((lx, -1), (rx_, 1)):
        if style == "worried":  # inner ends up
            y1, y2 = y + 2, y - 6
        elif style == "determined":  # inner ends down
            y1, y2 = y - 6, y + 3
        else:  # raised
            y1, y2 = y - 4, y - 4
        x_out, x_in = cx + side * w, cx - side * w
        if style == "raised":
            d = f"M{f(x_in)} {f(y2)} Q{f(cx)} {f(y - 10)} {f(x_out)} {f(y1)}"
        else:
            d = f"M{f(x_out)} {f(y1)} L{f(x_in)} {f(y2)}"
        out += path(d, "none", EYE, 4.5 * s)
    return out


def mouth(style, cx, cy, s=1.0, cat=False):
    w = 14 * s
    if style == "smile":
        if cat:
            d = (f"M{f(cx - 13 * s)} {f(cy - 2)} Q{f(cx - 6.5 * s)} {f(cy + 8 * s)} {f(cx)} {f(cy - 1)} "
                 f"Q{f(cx + 6.5 * s)} {f(cy + 8 * s)} {f(cx + 13 * s)} {f(cy - 2)}")
        else:
            d = f"M{f(cx - w)} {f(cy - 2)} Q{f(cx)} {f(cy + 11 * s)} {f(cx + w)} {f(cy - 2)}"
        return path(d, "none", EYE, 4.5 * s)
    if style in ("open", "grin"):
        ww = w * (1.25 if style == "grin" else 1.0)
        d = (f"M{f(cx - ww)} {f(cy - 3)} Q{f(cx)} {f(cy - 1)} {f(cx + ww)} {f(cy - 3)} "
             f"Q{f(cx + ww * 0.8)} {f(cy + 18 * s)} {f(cx)} {f(cy + 19 * s)} "
             f"Q{f(cx - ww * 0.8)} {f(cy + 18 * s)} {f(cx - ww)} {f(cy - 3)} Z")
        tongue = ellipse(cx, cy + 12 * s, ww * 0.5, 5 * s, "#ff7f86", None)
        return path(d, "#7a2f2a", EYE, 4 * s) + tongue
    if style in ("o", "yawn"):
        k = 1.5 if style == "yawn" else 1.0
        return ellipse(cx, cy + 4 * s, 7 * s * k, 9 * s * k, "#7a2f2a", EYE, 4 * s)
    if style == "frown":
        d = f"M{f(cx - w)} {f(cy + 6)} Q{f(cx)} {f(cy - 6 * s)} {f(cx + w)} {f(cy + 6)}"
        return path(d, "none", EYE, 4.5 * s)
    if style == "wavy":
        d = (f"M{f(cx - w)} {f(cy + 2)} Q{f(cx - w / 2)} {f(cy - 5)} {f(cx)} {f(cy + 2)} "
             f"Q{f(cx + w / 2)} {f(cy + 9)} {f(cx + w)} {f(cy + 2)}")
        return path(d, "none", EYE, 4.5 * s)
    if style == "flat":
        return path(f"M{f(cx - w * 0.6)} {f(cy + 2)} L{f(cx + w * 0.6)} {f(cy + 2)}", "none", EYE, 4.5 * s)
    return ""


def blush(amount, lx, rx_, y, s=1.0):
    if amount <= 0.01:
        return ""
    op = min(1.0, amount) * 0.55
    return (ellipse(lx, y, 17 * s, 9 * s, BLUSH, None, opacity=op)
            + ellipse(rx_, y, 17 * s, 9 * s, BLUSH, None, opacity=op))


def face(pose, lx, rx_, ey, mx, my, s=1.0, bl_y=None, cat=False, skip_mouth=False):
    dx = 16 * pose.facing
    out = blush(pose.blush, lx - 20 * s + dx, rx_ + 20 * s + dx, (bl_y or ey + 30 * s))
    out += eye(pose.eyes, lx + dx, ey, s, pose.gaze, -1)
    out += eye(pose.eyes, rx_ + dx, ey, s, pose.gaze, 1)
    out += brows(pose.brows, lx + dx, rx_ + dx, ey - 24 * s, s)
    if not skip_mouth:
        out += mouth(pose.mouth, mx + dx, my, s, cat)
    return out


__all__ = ["face", "eye", "mouth", "blush", "brows", "star_path", "EYE", "OUTLINE"]
