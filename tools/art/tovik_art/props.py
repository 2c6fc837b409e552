"""Effects around the pet: hearts, sweat, sleep marks, the hole and the UFO."""

import math
import random

from .face import star_path
from .svg import OUTLINE, circle, ellipse, f, group, path

HOLE_X, HOLE_Y = 256, 446
DIRT = "#9a6a45"
DIRT_DARK = "#6d4a30"


def heart_d(cx, cy, s):
    return (f"M{f(cx)} {f(cy + 14 * s)} "
            f"C{f(cx - 30 * s)} {f(cy - 6 * s)} {f(cx - 18 * s)} {f(cy - 26 * s)} {f(cx)} {f(cy - 12 * s)} "
            f"C{f(cx + 18 * s)} {f(cy - 26 * s)} {f(cx + 30 * s)} {f(cy - 6 * s)} {f(cx)} {f(cy + 14 * s)} Z")


def heart(x, y, s, a):
    if a <= 0.01 or s <= 0.01:
        return ""
    return path(heart_d(x, y, s), "#ff6f8e", OUTLINE, 5 * s, opacity=min(1, a))


def sparkle(x, y, s, a):
    return path(star_path(x, y, 16 * s, 4, 0.38), "#ffd95a", OUTLINE, 3.5, opacity=min(1, a))


def sweat(x, y, s, a):
    d = (f"M{f(x)} {f(y - 16 * s)} Q{f(x + 12 * s)} {f(y + 2 * s)} {f(x)} {f(y + 8 * s)} "
         f"Q{f(x - 12 * s)} {f(y + 2 * s)} {f(x)} {f(y - 16 * s)} Z")
    return path(d, "#8fd3ff", OUTLINE, 4, opacity=min(1, a))


def gloom(x, y, s, a):
    # a small grey cloud with a drop: a gentle "that didn't work"
    cloud = (ellipse(x - 26, y, 24, 18, "#b9bec8", OUTLINE, 4) + ellipse(x + 24, y + 2, 22, 16, "#b9bec8", OUTLINE, 4)
             + ellipse(x, y - 10, 28, 22, "#c6cbd4", OUTLINE, 4)
             + ellipse(x, y + 6, 40, 12, "#c6cbd4", None))
    drops = path(f"M{f(x - 14)} {f(y + 28)} l-4 12 M{f(x + 10)} {f(y + 30)} l-4 12", "none", "#7fb6e6", 5)
    return group([cloud, drops], opacity=a)


def dots(x, y, s, count):
    out = []
    for k in range(3):
        on = k < count
        out.append(circle(x - 22 + 22 * k, y, 7, "#ffffff" if on else "#ffffff", OUTLINE, 4,
                          opacity=1.0 if on else 0.25))
    return "".join(out)


def question(x, y, s, a):
    if a <= 0.01:
        return ""
    d = (f"M{f(x - 12)} {f(y - 10)} Q{f(x - 12)} {f(y - 28)} {f(x + 2)} {f(y - 28)} "
         f"Q{f(x + 16)} {f(y - 28)} {f(x + 16)} {f(y - 14)} Q{f(x + 16)} {f(y - 4)} {f(x + 2)} {f(y + 2)} "
         f"L{f(x + 2)} {f(y + 10)}")
    return group([path(d, "none", OUTLINE, 16), path(d, "none", "#ffd95a", 8),
                  circle(x + 2, y + 24, 7, "#ffd95a", OUTLINE, 4)], opacity=a)


def exclaim(x, y, s, a):
    if a <= 0.01:
        return ""
    d = f"M{f(x)} {f(y - 28)} L{f(x)} {f(y + 6)}"
    return group([path(d, "none", OUTLINE, 18), path(d, "none", "#ff7a5c", 10),
                  circle(x, y + 22, 7, "#ff7a5c", OUTLINE, 4)], opacity=a)


def thought(x, y, s, a):
    if a <= 0.01:
        return ""
    return group([circle(x - 30, y + 40, 6, "#ffffff", OUTLINE, 3.5),
                  circle(x - 14, y + 22, 9, "#ffffff", OUTLINE, 3.5)], opacity=a)


def zzz(x, y, s, t):
    """Three Zs drifting up; t in [0, 1) loops without a jump."""
    out = []
    for k in range(3):
        ph = (t + k / 3.0) % 1.0
        zx = x + 26 * ph + 8 * math.sin(ph * 6)
        zy = y + 40 - 90 * ph
        sz = (10 + 12 * ph) * s
        op = math.sin(math.pi * ph)
        d = (f"M{f(zx - sz)} {f(zy - sz)} L{f(zx + sz)} {f(zy - sz)} L{f(zx - sz)} {f(zy + sz)} "
             f"L{f(zx + sz)} {f(zy + sz)}")
        out.append(group([path(d, "none", OUTLINE, 9 * s), path(d, "none", "#a8c8ff", 4.5 * s)], opacity=op))
    return "".join(out)


def bubble(x, y, s, a):
    r = 16 * s
    return (circle(x, y, r, "#dff3ff", "#7fb6e6", 3, opacity=0.85)
            + circle(x - r * 0.35, y - r * 0.35, r * 0.22, "#ffffff", None))


def speed(x, y, s, a):
    return group([path(f"M{f(x)} {f(y + k * 26)} l-46 0", "none", "#c9b9a8", 6) for k in range(3)], opacity=a)


def shovel(hand, stroke):
    """A small shovel held at `hand`; stroke 1 = blade in the ground."""
    hx, hy = hand
    ang = -28 + 40 * (1 - stroke)
    blade = (f"M-16 92 L16 92 L14 120 Q0 136 -14 120 Z")
    g = [path("M0 -6 L0 96", "none", OUTLINE, 16), path("M0 -6 L0 96", "none", "#c8925a", 8),
         path("M-14 -10 L14 -10", "none", OUTLINE, 14), path("M-14 -10 L14 -10", "none", "#c8925a", 6),
         path(blade, "#b8c4cc", OUTLINE, 5)]
    return group(g, transform=f"translate({f(hx)} {f(hy)}) rotate({f(ang)})")


def dirt(x, y, s, seed):
    rnd = random.Random(int(seed) * 7919 + 17)
    out = []
    for _ in range(7):
        dx = rnd.uniform(-60, 40)
        dy = rnd.uniform(-110, -20)
        r = rnd.uniform(5, 11)
        out.append(circle(x + dx, y + dy, r, DIRT, OUTLINE, 3.5))
    return "".join(out)


def hole_back(h):
    if h <= 0.01:
        return ""
    rx, ry = 112 * h, 28 * h
    mound = ""
    if h > 0.2:
        m = min(1.0, h)
        mound = path(f"M{f(HOLE_X + 96)} {f(HOLE_Y + 6)} Q{f(HOLE_X + 138)} {f(HOLE_Y - 44 * m)} "
                     f"{f(HOLE_X + 184)} {f(HOLE_Y + 6)} Z", DIRT, OUTLINE, 6)
    return (mound + ellipse(HOLE_X, HOLE_Y, rx + 10, ry + 6, DIRT, OUTLINE, 6)
            + ellipse(HOLE_X, HOLE_Y + 2, rx, ry, "#3a2619", None))


def hole_front(h):
    if h <= 0.01:
        return ""
    rx, ry = 112 * h + 5, 28 * h + 3
    d = f"M{f(HOLE_X - rx)} {f(HOLE_Y)} A{f(rx)} {f(ry)} 0 0 0 {f(HOLE_X + rx)} {f(HOLE_Y)}"
    return path(d, "none", OUTLINE, 16) + path(d, "none", DIRT, 9)


def hole_clip_d(h):
    rx, ry = 112 * h, 28 * h
    return (f"M0 0 H512 V{f(HOLE_Y)} H{f(HOLE_X + rx)} A{f(rx)} {f(ry)} 0 0 1 {f(HOLE_X - rx)} {f(HOLE_Y)} "
            f"H0 Z")


def ufo(x, y, s, beam):
    out = []
    if beam > 0.01:
        out.append(path(f"M{f(x - 34)} {f(y + 22)} L{f(x + 34)} {f(y + 22)} L{f(x + 118)} 452 L{f(x - 118)} 452 Z",
                        "#fff2a8", None, 0, opacity=0.55 * beam))
    body = [ellipse(0, -10, 44, 40, "#bff0ff", OUTLINE, 7, opacity=0.95),
            circle(-14, -24, 9, "#ffffff", None, opacity=0.8),
            ellipse(0, 10, 100, 28, "#9aa7c7", OUTLINE, 8),
            ellipse(0, 2, 78, 14, "#c5cee3", None),
            circle(-56, 14, 8, "#ffe066", OUTLINE, 4), circle(0, 22, 8, "#ff8fb0", OUTLINE, 4),
            circle(56, 14, 8, "#7ee0a8", OUTLINE, 4)]
    out.append(group(body, transform=f"translate({f(x)} {f(y)}) scale({f(s)})"))
    return "".join(out)


def note(x, y, s, a):
    if a <= 0.01:
        return ""
    stem = f"M{f(x + 10)} {f(y + 10)} L{f(x + 10)} {f(y - 30)} Q{f(x + 24)} {f(y - 22)} {f(x + 28)} {f(y - 8)}"
    return group([path(stem, "none", OUTLINE, 14), path(stem, "none", "#7ab8ff", 6),
                  ellipse(x, y + 12, 13, 10, "#7ab8ff", OUTLINE, 5, transform=f"rotate(-20 {f(x)} {f(y + 12)})")],
                 opacity=min(1, a))


ATTACHED = {
    "note": note,
    "heart": heart, "sparkle": sparkle, "sweat": sweat, "gloom": gloom, "dots": dots,
    "question": question, "exclaim": exclaim, "thought": thought, "zzz": zzz,
    "bubble": bubble, "speed": speed, "dirt": dirt,
}


def draw_props(pose, layer):
    """Props of one pose; `layer` "back" or "front"."""
    out = []
    for kind, x, y, s, a in pose.props:
        if kind == "ufo":
            if layer == "back":
                out.append(ufo(x, y, s, a))
            continue
        if kind in ("shovel", "bubble"):
            continue  # drawn with the body
        if layer != "front":
            continue
        fn = ATTACHED[kind]
        if kind == "dirt":
            out.append(fn(x, y, s, a))
        else:
            out.append(fn(x + pose.x, y + pose.y, s, a))
    return "".join(out)
