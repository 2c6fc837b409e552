"""The capybara's built-in dance clips.

Each clip frame holds the dancer twice, side by side: in colour on the left
half and as a grey mask on the right half (black = nothing; visible pixels
from 64 up to 255 as the dancer grows opaque). The pet page cuts the colour
out with the mask. Clips loop seamlessly at 120 beats a minute.
"""

import json
import math
import os
import shutil
from concurrent.futures import ThreadPoolExecutor

from .frame import render_pose
from .poses import TAU, Pose
from .svg import OUTLINE, doc
from .tools import run, svg_to_png

PET = "capybara"
HALF = 384          # each half of the video frame
FPS = 24
SECONDS = 4
BEAT = 0.5          # seconds


def notes(t, k=2):
    out = []
    for j in range(k):
        ph = (t * 2 + j / k) % 1.0
        out.append(("note", 150 + 220 * j + 20 * math.sin(ph * 6), 200 - 80 * ph, 1.0, math.sin(math.pi * ph)))
    return out


def sway(t):
    b = math.sin(TAU * t * SECONDS / BEAT / 2)
    return Pose(rot=8 * b, x=14 * b, arm_l=150 + 20 * b, arm_r=150 - 20 * b, eyes="happy",
                mouth="open", blush=0.8, head_rot=-6 * b, tail=20 * b, ear=6 * b, props=notes(t))


def hop(t):
    ph = (t * SECONDS / BEAT) % 1.0
    h = math.sin(math.pi * ph)
    sq = max(0.0, 1 - h * 3) * 0.12
    s = 1 if int(t * SECONDS / BEAT) % 2 == 0 else -1
    return Pose(y=-50 * h, sy=1 - sq + 0.05 * h, sx=1 + sq * 0.7, arm_l=lerp(40, 150, h) if s > 0 else 40,
                arm_r=lerp(40, 150, h) if s < 0 else 40, eyes="happy", mouth="grin", blush=0.8,
                shadow=1 - 0.4 * h, foot_l=(0, -8 * h), foot_r=(0, -8 * h))


def spin(t):
    turn = math.cos(TAU * t * 2)  # two turns per clip
    return Pose(sx=0.15 + 0.85 * abs(turn), facing=math.sin(TAU * t * 2), eyes="happy", mouth="open",
                arm_l=100, arm_r=100, blush=0.7, y=-10 * abs(math.sin(TAU * t * 4)))


def wiggle(t):
    b = math.sin(TAU * t * SECONDS / BEAT)
    return Pose(rot=5 * b, sx=1 + 0.04 * b, sy=1 - 0.03 * b, arm_l=60 - 30 * b, arm_r=60 + 30 * b,
                eyes="closed", mouth="smile", blush=0.9, head_rot=8 * b, tail=30 * b,
                foot_l=(0, -10 * max(0.0, b)), foot_r=(0, -10 * max(0.0, -b)), props=notes(t, 1))


def clap(t):
    ph = (t * SECONDS / BEAT) % 1.0
    c = math.cos(TAU * ph)
    return Pose(arm_l=150 + 25 * c, arm_r=150 + 25 * c, eyes="happy", mouth="open", blush=0.8,
                head_rot=6 * math.sin(TAU * ph / 2), y=-6 * abs(math.sin(math.pi * ph)),
                sy=1 + 0.02 * c)


def disco(t):
    step = int(t * SECONDS / BEAT) % 2
    ph = (t * SECONDS / BEAT) % 1.0
    k = math.sin(math.pi * ph)
    up_l = 170 if step == 0 else 30
    up_r = 30 if step == 0 else 170
    return Pose(arm_l=up_l, arm_r=up_r, rot=(6 if step == 0 else -6) * k, eyes="star", mouth="grin",
                blush=0.9, x=(12 if step == 0 else -12) * k, tail=25 * k,
                props=[("sparkle", 140 + 40 * step, 150 + 30 * ph, 0.7 + 0.3 * k, 1.0),
                       ("sparkle", 380 - 40 * step, 130 + 20 * (1 - ph), 1.0 - 0.3 * k, 1.0)])


def lerp(a, b, u):
    return a + (b - a) * u


# dance-07 is a reserved name the program never plays, so it is skipped here.
DANCES = [
    ("dance-01.webm", sway, [{"zh": "左摇摇，右摆摆～", "en": "Sway left, sway right~"},
                             {"zh": "跟着节奏一起晃！", "en": "Move with the beat!"}]),
    ("dance-02.webm", hop, [{"zh": "蹦蹦跳跳心情好", "en": "Hop hop, happy hop!"},
                            {"zh": "你也起来动一动？", "en": "Want to hop along?"}]),
    ("dance-03.webm", spin, [{"zh": "转个圈圈给你看！", "en": "Watch me spin!"},
                             {"zh": "有点晕，但很开心", "en": "A bit dizzy, very happy"}]),
    ("dance-04.webm", wiggle, [{"zh": "扭一扭，烦恼都溜走", "en": "Wiggle the worries away"},
                               {"zh": "慢慢来，我们不赶", "en": "Slow and steady groove"}]),
    ("dance-05.webm", clap, [{"zh": "拍拍手，为你鼓掌！", "en": "A round of applause for you!"},
                             {"zh": "今天也辛苦啦", "en": "You worked hard today"}]),
    ("dance-06.webm", disco, [{"zh": "迪斯科时间到！", "en": "Disco time!"},
                              {"zh": "闪闪发光的就是我", "en": "Shining bright, that's me"}]),
]


def alpha_table():
    # visible alpha a maps to grey 64 + 191 a; nothing stays black
    vals = ["0"] + [f"{(64 + 191 * k / 255) / 255:.4f}" for k in range(1, 256)]
    return " ".join(vals)


MASK_FILTER = (
    '<filter id="mask" filterUnits="userSpaceOnUse" x="0" y="0" width="512" height="512" '
    'color-interpolation-filters="sRGB">'
    '<feColorMatrix type="matrix" values="0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 0"/>'
    f'<feComponentTransfer><feFuncA type="discrete" tableValues="{alpha_table()}"/></feComponentTransfer>'
    '</filter>'
)


def frame_svg(pose):
    d, body = render_pose(PET, pose, "d")
    s = HALF / 512
    left = (f'<rect width="{HALF}" height="{HALF}" fill="{OUTLINE}"/>'
            f'<g transform="scale({s})">{body}</g>')
    right = (f'<rect x="{HALF}" width="{HALF}" height="{HALF}" fill="#000000"/>'
             f'<g transform="translate({HALF} 0) scale({s})"><g filter="url(#mask)">{body}</g></g>')
    return doc(2 * HALF, HALF, left + right, d + MASK_FILTER)


def build_clip(name, fn, out_dir, tmp):
    work = os.path.join(tmp, name.replace(".webm", ""))
    os.makedirs(work, exist_ok=True)
    n = FPS * SECONDS

    def one(i):
        svg = os.path.join(work, f"f{i:03d}.svg")
        with open(svg, "w") as fh:
            fh.write(frame_svg(fn(i / n)))
        svg_to_png(svg, os.path.join(work, f"f{i:03d}.png"))

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        list(pool.map(one, range(n)))
    out = os.path.join(out_dir, name)
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-framerate", str(FPS),
         "-i", os.path.join(work, "f%03d.png"), "-an", "-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p",
         "-b:v", "0", "-crf", "30", "-deadline", "good", "-cpu-used", "2", "-row-mt", "0",
         "-threads", "1", "-g", str(n), "-map_metadata", "-1", "-fflags", "+bitexact",
         "-flags:v", "+bitexact", out])
    shutil.rmtree(work)


def build(repo, tmp):
    out_dir = os.path.join(repo, "assets", "dance", PET)
    os.makedirs(out_dir, exist_ok=True)
    for name, fn, _ in DANCES:
        build_clip(name, fn, out_dir, tmp)
    lines = {name: ln for name, _, ln in DANCES}
    with open(os.path.join(out_dir, "lines.json"), "w", encoding="utf-8", newline="\n") as fh:
        fh.write(json.dumps(lines, ensure_ascii=False, indent=2))
        fh.write("\n")
