"""Sprite sheets, manifests, avatars and review contact sheets of the built-in pets."""

import json
import os

from .animations import ANIMATIONS, COLUMNS, FRAME
from .frame import render_frame
from .svg import doc
from .tools import png_to_webp, svg_to_png

# Must agree with the catalogue's built-in table.
CATALOGUE = {
    "zestimor": {"name": "泽斯莫", "nameEn": "Tovik", "species": "animal", "avatar": True},
    "viza": {"name": "三花猫ViZa", "nameEn": "ViZa (Calico)", "species": "animal", "avatar": True},
    "capybara": {"name": "zu", "nameEn": "Doviru", "species": "animal", "avatar": False},
    "xiaojue": {"name": "小觉", "nameEn": "Little Zen", "species": "humanoid", "avatar": True},
    "nene": {"name": "Nene", "nameEn": "Nene", "species": "animal", "avatar": False},
}

PROFILES = {
    "zestimor": {
        "quote": {"zh": "今天也要元气满满！", "en": "Fresh and zesty, every day!"},
        "story": {"zh": "泽斯莫是从一颗橙子里冒出来的小家伙，头顶的嫩芽开心时会轻轻摇摆。它最喜欢陪你上班，在你专心时安静地待在一旁。",
                  "en": "Tovik popped out of an orange one sunny morning. The sprout on its head sways when it is happy, and it loves keeping you quiet company while you work."},
        "tags": ["元气", "橙子味", "贴心"], "tagsEn": ["Cheerful", "Citrusy", "Caring"],
    },
    "viza": {
        "quote": {"zh": "尾巴翘起来，心情就好啦。", "en": "Tail up, mood up."},
        "story": {"zh": "ViZa 是一只三花猫，橘色和黑色的花斑是她的骄傲。她爱晒太阳，也爱在你的屏幕边上巡逻。",
                  "en": "ViZa is a calico cat, proud of her orange and black patches. She loves sunny spots and patrolling the edge of your screen."},
        "tags": ["傲娇", "爱晒太阳", "好奇"], "tagsEn": ["Sassy", "Sun-lover", "Curious"],
    },
    "capybara": {
        "quote": {"zh": "别急，慢慢来。", "en": "No rush. Take it easy."},
        "story": {"zh": "这只水豚情绪稳定，天塌下来也照样淡定。可音乐一响，它就忍不住跳起自己的舞步。",
                  "en": "Doviru is a famously calm capybara. Nothing ruffles it, until the music starts and it simply has to dance."},
        "tags": ["淡定", "会跳舞", "佛系"], "tagsEn": ["Chill", "Dancer", "Easygoing"],
    },
    "xiaojue": {
        "quote": {"zh": "敲一敲木鱼，烦恼少一点。", "en": "One tap of the wooden fish, one worry less."},
        "story": {"zh": "小觉是山里来的小和尚，笑起来眼睛弯弯的。他会默默为你攒功德，偶尔也坐上飞碟去云上溜达。",
                  "en": "Little Zen is a small monk from the mountains with a crescent-moon smile. He quietly collects good karma for you, and now and then rides a UFO above the clouds."},
        "tags": ["安静", "积功德", "爱笑"], "tagsEn": ["Calm", "Karma", "Smiley"],
    },
    "nene": {
        "quote": {"zh": "嘎！今天也一起加油！", "en": "Honk! Let's do our best today!"},
        "story": {"zh": "Nene 是一只夏威夷雁，黑色的小帽子和奶油色的脸颊是她的标志。她走路一摇一摆，却总能准时出现在你身边。",
                  "en": "Nene is a Hawaiian goose with a little black cap and creamy cheeks. She waddles wherever she goes, yet always turns up right on time."},
        "tags": ["活泼", "摇摇摆摆", "守时"], "tagsEn": ["Lively", "Waddly", "Punctual"],
    },
}

# The frame of each animation shown on the review contact sheet.
CONTACT_FRAME = {"dig-hole": 3, "dig-return": 4, "ufo-abduct": 5, "ufo-return": 4, "idle": 0}


def write_json(path, value):
    with open(path, "w", encoding="utf-8", newline="\n") as fh:
        fh.write(json.dumps(value, ensure_ascii=False, indent=2, sort_keys=True))
        fh.write("\n")


def manifest(pet_id):
    c = CATALOGUE[pet_id]
    anims = {}
    for row, a in enumerate(ANIMATIONS):
        entry = {"row": row, "frames": a.frames, "frameDurationsMs": a.durations_for(),
                 "loop": a.loop, "action": a.action}
        if pet_id in a.escape_for:
            entry["escape"] = True
        anims[a.name] = entry
    return {
        "id": pet_id,
        "name": c["name"],
        "nameEn": c["nameEn"],
        "species": c["species"],
        "frame": {"width": FRAME, "height": FRAME},
        "sheet": {"columns": COLUMNS, "rows": len(ANIMATIONS)},
        "animations": anims,
        "profile": PROFILES[pet_id],
    }


def sheet_svg(pet_id):
    defs = ['<clipPath id="cell"><rect width="512" height="512"/></clipPath>']
    body = []
    for row, a in enumerate(ANIMATIONS):
        for i in range(a.frames):
            d, b = render_frame(pet_id, a.name, i, a.frames, f"{row}_{i}")
            defs.append(d)
            body.append(f'<g transform="translate({i * FRAME} {row * FRAME})" clip-path="url(#cell)">{b}</g>')
    return doc(COLUMNS * FRAME, len(ANIMATIONS) * FRAME, "".join(body), "".join(defs))


def avatar_svg(pet_id, size=128, ring=True):
    """A round portrait: the first idle frame, zoomed on the head."""
    d, b = render_frame(pet_id, "idle", 0, ANIMATIONS[0].frames, "av")
    bg = ('<circle cx="256" cy="256" r="250" fill="#fdf3e1"/>'
          '<circle cx="256" cy="256" r="242" fill="none" stroke="#f2d9b5" stroke-width="12"/>') if ring else ""
    clip = '<clipPath id="round"><circle cx="256" cy="256" r="250"/></clipPath>'
    pet = f'<g clip-path="url(#round)"><g transform="translate(256 272) scale(1.5) translate(-256 -290)">{b}</g></g>'
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 512 512">'
            f'<defs>{clip}{d}</defs>{bg}{pet}</svg>\n')


def contact_svg(pet_id):
    cols, cell, label_h = 5, 256, 30
    rows = (len(ANIMATIONS) + cols - 1) // cols
    w, h = cols * cell, rows * (cell + label_h)
    defs, body = [], [f'<rect width="{w}" height="{h}" fill="#f4f1ea"/>']
    for k, a in enumerate(ANIMATIONS):
        r, c = divmod(k, cols)
        x, y = c * cell, r * (cell + label_h)
        i = min(CONTACT_FRAME.get(a.name, a.frames // 2), a.frames - 1)
        d, b = render_frame(pet_id, a.name, i, a.frames, f"c{k}")
        defs.append(d)
        body.append(f'<rect x="{x + 4}" y="{y + 4}" width="{cell - 8}" height="{cell - 8}" rx="14" fill="#ffffff"/>')
        body.append(f'<g transform="translate({x} {y}) scale(0.5)">{b}</g>')
        body.append(f'<text x="{x + cell / 2}" y="{y + cell + 20}" text-anchor="middle" '
                    f'font-family="DejaVu Sans" font-size="17" fill="#3d2b22">{a.name} ({a.frames})</text>')
    return doc(w, h, "".join(body), "".join(defs))


def build_pet(pet_id, repo, tmp):
    out = os.path.join(repo, "assets", "pets", pet_id)
    os.makedirs(out, exist_ok=True)
    svg = os.path.join(tmp, f"{pet_id}-sheet.svg")
    png = os.path.join(tmp, f"{pet_id}-sheet.png")
    with open(svg, "w") as fh:
        fh.write(sheet_svg(pet_id))
    svg_to_png(svg, png)
    png_to_webp(png, os.path.join(out, "spritesheet.webp"), lossless=True)
    write_json(os.path.join(out, "pet.json"), manifest(pet_id))
    if CATALOGUE[pet_id]["avatar"]:
        av = os.path.join(tmp, f"{pet_id}-avatar.svg")
        with open(av, "w") as fh:
            fh.write(avatar_svg(pet_id))
        svg_to_png(av, os.path.join(out, "avatar.png"))
    else:
        stale = os.path.join(out, "avatar.png")
        if os.path.exists(stale):
            os.remove(stale)
    cs = os.path.join(tmp, f"{pet_id}-contact.svg")
    with open(cs, "w") as fh:
        fh.write(contact_svg(pet_id))
    os.makedirs(os.path.join(repo, "tools", "art", "contact"), exist_ok=True)
    svg_to_png(cs, os.path.join(repo, "tools", "art", "contact", f"{pet_id}.png"))
    return pet_id
