"""Key poses of every animation, shared by all pets.

A pose says where the body is and what the face does; each pet draws the pose
in its own shape. Cyclic animations use t in [0, 1) so that the last frame
leads back into the first; one-shot animations use u in [0, 1] so that the
first and last frames are the ends of the move.
"""

import math
from dataclasses import dataclass, field, replace

TAU = math.pi * 2


@dataclass
class Pose:
    x: float = 0.0          # body offset, frame pixels
    y: float = 0.0
    sx: float = 1.0         # squash and stretch about the feet
    sy: float = 1.0
    rot: float = 0.0        # lean about the feet, degrees
    scale: float = 1.0      # uniform scale about the body's middle (UFO rides)
    alpha: float = 1.0
    head_rot: float = 0.0
    head_dy: float = 0.0
    facing: float = 0.0     # -1 left, 1 right: face features slide that way
    eyes: str = "open"      # open closed happy wide x sad star half blink
    gaze: tuple = (0.0, 0.0)
    brows: str = ""         # "", worried, determined, raised
    mouth: str = "smile"    # smile open o frown wavy flat grin yawn
    blush: float = 0.5
    arm_l: float = 18.0     # degrees from hanging straight down, outwards
    arm_r: float = 18.0
    foot_l: tuple = (0.0, 0.0)
    foot_r: tuple = (0.0, 0.0)
    tail: float = 0.0
    ear: float = 0.0
    shadow: float = 1.0
    hole: float = 0.0       # dig: hole size 0..1, pet clipped into it when sink > 0
    sink: float = 0.0
    props: list = field(default_factory=list)


def ease(u):
    u = min(1.0, max(0.0, u))
    return u * u * (3 - 2 * u)


def lerp(a, b, u):
    return a + (b - a) * u


def seg(u, a, b):
    """Position of u within [a, b], clamped to 0..1."""
    if b <= a:
        return 1.0 if u >= b else 0.0
    return min(1.0, max(0.0, (u - a) / (b - a)))


def idle(t, i, n):
    s = math.sin(TAU * t)
    return Pose(sy=1 + 0.025 * s, sx=1 - 0.015 * s, y=0,
                eyes="blink" if i == 7 else "open",
                arm_l=16 + 4 * s, arm_r=16 + 4 * s, tail=10 * math.sin(TAU * t),
                ear=4 * math.sin(TAU * t + 1), head_rot=2 * math.sin(TAU * t))


def waving(u, i, n):
    w = math.sin(TAU * 2.0 * u)
    up = ease(seg(u, 0, 0.15)) * (1 - ease(seg(u, 0.85, 1)))
    return Pose(arm_r=lerp(18, 150 + 22 * w, up), arm_l=18 - 6 * up,
                eyes="happy" if 0.2 < u < 0.8 else "open",
                mouth="open" if up > 0.5 else "smile", blush=0.7,
                head_rot=-6 * up, y=-6 * abs(math.sin(math.pi * 2 * u)) * up,
                tail=20 * w * up, ear=6 * up)


def jumping(u, i, n):
    # crouch, rise, hang, land, settle
    if u < 0.15:
        k = ease(seg(u, 0, 0.15))
        return Pose(sy=1 - 0.14 * k, sx=1 + 0.1 * k, arm_l=10, arm_r=10, eyes="open",
                    mouth="smile")
    if u < 0.75:
        k = seg(u, 0.15, 0.75)
        h = math.sin(math.pi * k)
        st = 1 + 0.12 * (1 - h) * (1 if k < 0.5 else 0.4)
        return Pose(y=-95 * h, sy=st, sx=1 / st, arm_l=130, arm_r=130, eyes="happy",
                    mouth="open", blush=0.8, shadow=1 - 0.5 * h,
                    foot_l=(-6, -10 * h), foot_r=(6, -10 * h), tail=25, ear=10)
    k = seg(u, 0.75, 1)
    sq = math.sin(math.pi * k) * 0.16
    return Pose(sy=1 - sq, sx=1 + sq * 0.7, arm_l=lerp(90, 18, k), arm_r=lerp(90, 18, k),
                eyes="happy", mouth="smile", blush=0.7)


def excited(u, i, n):
    hop = abs(math.sin(math.pi * 3 * u))
    sq = 1 - hop
    sparkle = [("sparkle", 150 + 30 * math.sin(u * 9), 190 - 40 * u, 0.8 + 0.4 * hop, 1.0),
               ("sparkle", 362 - 20 * math.cos(u * 7), 170 - 30 * u, 1.1 - 0.3 * hop, 1.0),
               ("sparkle", 330, 120 + 20 * math.sin(u * 11), 0.6 + 0.3 * sq, 0.9)]
    return Pose(y=-48 * hop, sy=1 + 0.06 * hop - 0.08 * sq * (1 - hop), sx=1 - 0.03 * hop,
                arm_l=140 + 20 * math.sin(TAU * 3 * u), arm_r=140 - 20 * math.sin(TAU * 3 * u),
                eyes="star", mouth="grin", blush=0.9, shadow=1 - 0.35 * hop,
                tail=30 * math.sin(TAU * 3 * u), ear=12, props=sparkle)


def failed(u, i, n):
    k = ease(seg(u, 0, 0.35))
    wob = math.sin(TAU * 1.5 * u) * (1 - seg(u, 0.6, 1))
    props = []
    if u > 0.25:
        props.append(("sweat", 345, 205 + 30 * seg(u, 0.25, 1), 1.0, 1.0))
    if u > 0.4:
        props.append(("gloom", 256, 150, 1.0, min(1.0, seg(u, 0.4, 0.6))))
    return Pose(sy=1 - 0.08 * k, sx=1 + 0.05 * k, head_rot=8 * k + 3 * wob, head_dy=10 * k,
                eyes="x" if 0.3 < u < 0.7 else "sad", brows="worried", mouth="wavy",
                blush=0.2, arm_l=8, arm_r=8, ear=-18 * k, tail=-20 * k, props=props)


def waiting(t, i, n):
    look = math.sin(TAU * t)
    tap = max(0.0, math.sin(TAU * 3 * t))
    dots = int(t * 4) % 4
    props = [("dots", 256, 150, 1.0, float(dots))]
    return Pose(gaze=(9 * look, -2), head_rot=7 * look, foot_r=(0, -9 * tap),
                arm_l=10, arm_r=10, mouth="flat", eyes="open", tail=12 * look,
                props=props)


def running(u, i, n):
    ph = TAU * 2 * u
    s = math.sin(ph)
    return Pose(y=-12 * abs(math.sin(ph)), rot=4, arm_l=60 + 50 * s, arm_r=60 - 50 * s,
                foot_l=(14 * s, -14 * max(0.0, s)), foot_r=(-14 * s, -14 * max(0.0, -s)),
                eyes="open", brows="determined", mouth="open", blush=0.6,
                props=[("sweat", 340, 200 + 10 * s, 0.8, 1.0),
                       ("speed", 120, 330, 1.0, 0.6 + 0.4 * abs(s))],
                tail=25 * s, shadow=1 - 0.1 * abs(s))


def walking(direction):
    def pose(t, i, n):
        ph = TAU * t
        s = math.sin(ph)
        return Pose(y=-10 * abs(math.sin(ph)), rot=5 * direction, facing=direction,
                    gaze=(10 * direction, 0), arm_l=30 + 28 * s, arm_r=30 - 28 * s,
                    foot_l=(16 * s, -12 * max(0.0, s)), foot_r=(-16 * s, -12 * max(0.0, -s)),
                    eyes="open", mouth="smile", tail=-20 * direction + 10 * s,
                    head_rot=3 * direction, ear=3 * s)
    return pose


def review(u, i, n):
    k = ease(seg(u, 0, 0.2)) * (1 - ease(seg(u, 0.9, 1)))
    bob = math.sin(TAU * 2 * u)
    props = [("question", 350, 150 + 8 * bob, 1.0, k)]
    if u > 0.55:
        props.append(("thought", 320, 200, 1.0, seg(u, 0.55, 0.7) * k))
    return Pose(head_rot=-10 * k, arm_r=lerp(18, 155, k), arm_l=12,
                gaze=(8 * k, -9 * k), eyes="open", brows="raised", mouth="flat",
                tail=8 * bob, props=props)


def doze(t, i, n):
    nod = math.sin(math.pi * t) ** 2  # slowly down, back up at the loop seam
    z = [("zzz", 330, 170, 1.0, t)]
    return Pose(head_rot=10 * nod, head_dy=10 * nod, sy=1 - 0.03 * nod, sx=1 + 0.02 * nod,
                eyes="closed", mouth="flat", blush=0.4, arm_l=8, arm_r=8,
                ear=-10 * nod, tail=-8, props=z)


def sleep(t, i, n):
    br = math.sin(TAU * t)
    bubble = 0.55 + 0.45 * math.sin(TAU * t)
    return Pose(sy=0.86 + 0.02 * br, sx=1.08 - 0.01 * br, head_rot=14, head_dy=16,
                eyes="closed", mouth="o", blush=0.5, arm_l=4, arm_r=4, ear=-16,
                tail=-30, shadow=1.1,
                props=[("bubble", 292, 330, bubble, 1.0), ("zzz", 336, 200, 1.3, t)])


def shy(u, i, n):
    k = ease(seg(u, 0, 0.25)) * (1 - ease(seg(u, 0.85, 1)))
    sway = math.sin(TAU * 1.5 * u)
    props = []
    if u > 0.3:
        props.append(("heart", 340 + 10 * sway, 200 - 60 * seg(u, 0.3, 1), 0.6, 1 - seg(u, 0.8, 1)))
    return Pose(rot=5 * sway * k, head_rot=-8 * sway * k, arm_l=lerp(18, 165, k),
                arm_r=lerp(18, 165, k), eyes="happy", mouth="wavy", blush=lerp(0.5, 1.0, k),
                tail=15 * sway, ear=-8 * k, props=props)


def oops(u, i, n):
    trip = math.sin(math.pi * seg(u, 0.1, 0.55))
    k = seg(u, 0.5, 1)
    props = []
    if u > 0.2:
        props.append(("exclaim", 350, 150, 1.0, 1 - seg(u, 0.85, 1)))
    if u > 0.45:
        props.append(("sweat", 330, 215 + 20 * k, 1.0, 1.0))
    return Pose(rot=16 * trip, x=20 * trip, y=-10 * trip, arm_l=lerp(18, 110, trip),
                arm_r=lerp(18, 120, trip), eyes="wide", brows="worried",
                mouth="o" if u < 0.6 else "wavy", blush=0.3,
                foot_r=(18 * trip, -16 * trip), tail=25 * trip, props=props)


def stretch(u, i, n):
    k = ease(seg(u, 0.05, 0.45)) * (1 - ease(seg(u, 0.75, 1)))
    return Pose(sy=1 + 0.13 * k, sx=1 - 0.06 * k, arm_l=lerp(18, 170, k), arm_r=lerp(18, 170, k),
                eyes="closed" if k > 0.3 else "open", mouth="yawn" if k > 0.5 else "smile",
                blush=0.6, tail=-10 + 30 * k, ear=10 * k,
                foot_l=(-6 * k, 0), foot_r=(6 * k, 0))


def heart_hands(u, i, n):
    k = ease(seg(u, 0, 0.3)) * (1 - ease(seg(u, 0.9, 1)))
    beat = 1 + 0.12 * math.sin(TAU * 3 * u)
    props = [("heart", 256, 150, 1.4 * k * beat, k),
             ("heart", 170, 200 - 40 * u, 0.45, k * (1 - seg(u, 0.7, 1))),
             ("heart", 350, 180 - 50 * u, 0.35, k * seg(u, 0.2, 0.4))]
    return Pose(arm_l=lerp(18, 150, k), arm_r=lerp(18, 150, k), eyes="happy", mouth="open",
                blush=1.0, head_rot=4 * math.sin(TAU * u), y=-4 * k, tail=20 * k, props=props)


def dig_hole(u, i, n):
    # 12 frames: shovel out, dig four strokes, hop in, sink, gone
    if i == 0:
        return Pose(props=[("shovel", 150, 0, 0.0, 1.0)], eyes="open", mouth="grin",
                    arm_l=60, hole=0.0, brows="determined")
    if i <= 4:
        stroke = (i - 1) % 2
        dirt = [("dirt", 256 - 90, 400 - 40 * (1 - stroke), 1.0, float(i))]
        return Pose(props=[("shovel", 150, 1.0 if stroke == 0 else 0.3, 0.0, 1.0)] + dirt,
                    hole=0.25 * i, rot=-8 if stroke == 0 else 4, arm_l=40 if stroke == 0 else 85,
                    eyes="open", brows="determined", mouth="open",
                    head_rot=-4 if stroke == 0 else 3, x=50)
    if i == 5:
        return Pose(hole=1.0, sy=0.86, sx=1.1, eyes="happy", mouth="grin", arm_l=20,
                    arm_r=20, x=0)
    if i == 6:
        return Pose(hole=1.0, y=-50, sy=1.08, sx=0.94, eyes="happy", mouth="open",
                    arm_l=150, arm_r=150, shadow=0.6)
    if i <= 10:
        d = (i - 6) / 4.0
        return Pose(hole=1.0, sink=d, y=70 + 240 * d, arm_l=160, arm_r=160, eyes="happy",
                    mouth="open", shadow=0.0)
    return Pose(hole=1.0, sink=1.0, y=400, alpha=0.0, shadow=0.0)


def dig_return(u, i, n):
    if i < 6:
        d = i / 5.0
        h = 1 - ease(d)
        return Pose(hole=1.0, sink=h if i < 5 else 0.0, y=lerp(300, -40, ease(d)),
                    arm_l=160, arm_r=160, eyes="happy", mouth="open", shadow=d,
                    props=[("dirt", 256, 420, 1.0, float(i))] if i in (1, 2, 3) else [])
    k = (i - 6) / 3.0
    sq = math.sin(math.pi * min(1.0, k * 1.5)) * 0.14
    return Pose(hole=1 - ease(k), sy=1 - sq, sx=1 + sq * 0.7, arm_l=lerp(120, 18, k),
                arm_r=lerp(120, 18, k), eyes="happy", mouth="grin", blush=0.8)


def ufo_abduct(u, i, n):
    # UFO comes down, beam, pet rises and shrinks into it, UFO leaves
    if i <= 2:
        k = i / 2.0
        return Pose(gaze=(0, -10), eyes="wide" if i else "open", mouth="o", brows="raised",
                    props=[("ufo", 256, lerp(-40, 78, ease(k)), 1.0, 0.0)])
    if i <= 8:
        k = (i - 3) / 5.0
        return Pose(y=-250 * ease(k), scale=lerp(1.0, 0.25, k), alpha=1 - seg(k, 0.7, 1),
                    gaze=(0, -10), eyes="wide", mouth="o", arm_l=120, arm_r=120,
                    shadow=1 - k, rot=10 * math.sin(TAU * k),
                    props=[("ufo", 256, 78, 1.0, 1.0)])
    return Pose(alpha=0.0, shadow=0.0, props=[("ufo", 360, -10, 0.8, 0.0)])


def ufo_return(u, i, n):
    if i <= 1:
        return Pose(alpha=0.0, shadow=0.0,
                    props=[("ufo", 256, lerp(-40, 78, i), 1.0, 0.0)])
    if i <= 6:
        k = (i - 2) / 4.0
        return Pose(y=-250 * (1 - ease(k)), scale=lerp(0.3, 1.0, k), alpha=min(1.0, 0.3 + k),
                    eyes="happy", mouth="open", arm_l=120, arm_r=120, shadow=k,
                    props=[("ufo", 256, 78, 1.0, 1.0)])
    k = (i - 7) / 2.0
    sq = 0.12 * (1 - k)
    return Pose(sy=1 - sq, sx=1 + sq * 0.7, eyes="happy", mouth="grin", blush=0.8,
                arm_l=lerp(100, 18, k), arm_r=lerp(130, 150, k),
                props=[("ufo", lerp(256, 400, k), lerp(78, -60, ease(k)), 1.0, 0.0)])


POSES = {
    "idle": (idle, True),
    "waving": (waving, False),
    "jumping": (jumping, False),
    "excited": (excited, False),
    "failed": (failed, False),
    "waiting": (waiting, True),
    "running": (running, True),
    "running-left": (walking(-1), True),
    "running-right": (walking(1), True),
    "review": (review, False),
    "doze": (doze, True),
    "sleep": (sleep, True),
    "shy": (shy, False),
    "oops": (oops, False),
    "stretch": (stretch, False),
    "heart-hands": (heart_hands, False),
    "dig-hole": (dig_hole, False),
    "dig-return": (dig_return, False),
    "ufo-abduct": (ufo_abduct, False),
    "ufo-return": (ufo_return, False),
}


def pose_for(name, i, n):
    fn, cyclic = POSES[name]
    p = fn(i / n, i, n) if cyclic else fn(i / max(1, n - 1), i, n)
    return p


def with_(pose, **kw):
    return replace(pose, **kw)
