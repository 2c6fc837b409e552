"""Checks the written outputs the way the program and the pages will read them."""

import json
import os
import struct
import subprocess
import sys

from .animations import ANIMATIONS
from .build_pets import CATALOGUE
from .pets import ORDER

ESCAPE_MS = {"zestimor": ("dig-hole", 3000), "viza": ("dig-hole", 3000), "capybara": ("dig-hole", 3000),
             "xiaojue": ("ufo-abduct", 2500), "nene": ("dig-hole", 3000)}


def png_size(path):
    with open(path, "rb") as fh:
        head = fh.read(26)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    w, h = struct.unpack(">II", head[16:24])
    return w, h, head[25]


def webp_size(path):
    out = subprocess.run(["webpinfo", path], capture_output=True, text=True).stdout
    vals = {}
    for line in out.splitlines():
        k, _, v = line.strip().partition(":")
        if k in ("Width", "Height", "Alpha", "Canvas size") and k not in vals:
            vals[k] = v.strip()
    if "No error detected." not in out or "Width" not in vals:
        raise AssertionError(f"{path}: not a readable WebP")
    return int(vals["Width"]), int(vals["Height"]), vals.get("Alpha") == "1"


def fail(msg):
    sys.exit(f"verify: {msg}")


def verify(repo):
    for pet in ORDER:
        d = os.path.join(repo, "assets", "pets", pet)
        m = json.load(open(os.path.join(d, "pet.json"), encoding="utf-8"))
        cols, rows = m["sheet"]["columns"], m["sheet"]["rows"]
        w, h, alpha = webp_size(os.path.join(d, "spritesheet.webp"))
        if (w, h) != (cols * m["frame"]["width"], rows * m["frame"]["height"]) or not alpha:
            fail(f"{pet}: sheet {w}x{h} alpha={alpha} does not fit the grid")
        if os.path.getsize(os.path.join(d, "spritesheet.webp")) > 4 * 1024 * 1024:
            fail(f"{pet}: sheet too large")
        names = set(m["animations"])
        missing = {a.name for a in ANIMATIONS} - names
        if missing:
            fail(f"{pet}: missing animations {sorted(missing)}")
        for name, a in m["animations"].items():
            if not (0 <= a["row"] < rows and 1 <= a["frames"] <= cols and len(a["frameDurationsMs"]) == a["frames"]):
                fail(f"{pet}: {name} outside the sheet")
        esc = [n for n in sorted(names) if m["animations"][n].get("escape") is True]
        want, ms = ESCAPE_MS[pet]
        if not esc or esc[0] != want or sum(m["animations"][want]["frameDurationsMs"]) != ms:
            fail(f"{pet}: escape animation disagrees with the catalogue")
        av = os.path.join(d, "avatar.png")
        if CATALOGUE[pet]["avatar"] != os.path.exists(av):
            fail(f"{pet}: avatar presence disagrees with the catalogue")
        if os.path.exists(av) and png_size(av) != (128, 128, 6):
            fail(f"{pet}: avatar is not a 128 x 128 RGBA PNG")
    dance = os.path.join(repo, "assets", "dance", "capybara")
    lines = json.load(open(os.path.join(dance, "lines.json"), encoding="utf-8"))
    clips = sorted(n for n in os.listdir(dance) if n.endswith(".webm"))
    if len(clips) < 6 or "dance-07.webm" in clips:
        fail("dance clips: need six, never the reserved name")
    for c in clips:
        p = os.path.join(dance, c)
        with open(p, "rb") as fh:
            if fh.read(4) != b"\x1a\x45\xdf\xa3":
                fail(f"{c}: not WebM")
        if os.path.getsize(p) >= 2 * 1024 * 1024:
            fail(f"{c}: over 2 MB")
        if not all(isinstance(x.get("zh"), str) and isinstance(x.get("en"), str) for x in lines.get(c, [])):
            fail(f"{c}: lines need zh and en")
    doc = json.load(open(os.path.join(repo, "assets", "identities", "worker", "lines.json"), encoding="utf-8"))
    ids = [e["id"] for v in doc["modes"].values() for e in v]
    if len(ids) != len(set(ids)) or set(doc["modes"]) != {"coasting", "salty", "awkward", "hype", "simp"}:
        fail("worker lines: ids must be unique and every mouth mode present")
    a = os.path.join(repo, "web", "src", "assets")
    for name, size in (("menu-icon-pet.png", 64), ("menu-icon-escape.png", 64), ("app-icon.png", 64),
                       ("tray-disguise.png", 256)):
        if png_size(os.path.join(a, name)) != (size, size, 6):
            fail(f"{name}: wrong size or not RGBA")
    if webp_size(os.path.join(a, "escape-trace.webp"))[:2] != (480, 411):
        fail("escape-trace.webp: wrong size")
