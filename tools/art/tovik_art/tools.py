"""Running the outside tools (rsvg-convert, cwebp, ffmpeg) the same way every time."""

import os
import shutil
import subprocess
import sys

NEEDED = {
    "rsvg-convert": "librsvg2-bin",
    "cwebp": "webp",
    "dwebp": "webp",
    "webpinfo": "webp",
    "ffmpeg": "ffmpeg",
    "ffprobe": "ffmpeg",
}


def check_tools():
    missing = sorted({pkg for tool, pkg in NEEDED.items() if shutil.which(tool) is None})
    if missing:
        sys.exit("generate: missing tools; install them with: apt-get install " + " ".join(missing))


def run(args, **kw):
    env = dict(os.environ, SOURCE_DATE_EPOCH="0", LC_ALL="C")
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, **kw)
    if r.returncode != 0:
        sys.exit(f"generate: {args[0]} failed: {r.stderr.decode(errors='replace')[-2000:]}")
    return r.stdout


def svg_to_png(svg_path, png_path, width=None, height=None):
    args = ["rsvg-convert", "--format=png"]
    if width:
        args += ["--width", str(width)]
    if height:
        args += ["--height", str(height)]
    args += ["--output", png_path, svg_path]
    run(args)


def png_to_webp(png_path, webp_path, quality=None, lossless=False):
    args = ["cwebp", "-quiet", "-mt", "-metadata", "none", "-m", "6"]
    if lossless:
        args += ["-lossless", "-z", "9"]
    else:
        args += ["-q", str(quality or 85), "-alpha_q", "100", "-sharp_yuv"]
    run(args + [png_path, "-o", webp_path])
