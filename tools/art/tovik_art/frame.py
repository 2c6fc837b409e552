"""One frame of one pet: shadow, hole, props and the posed body."""

from . import props as pr
from .pets import GROUND, PETS
from .poses import pose_for
from .svg import f, group

MID_Y = 330  # middle of the body: the UFO ride scales about it


def body_transform(p):
    parts = [f"translate({f(p.x)} {f(p.y)})"]
    if p.rot or p.sx != 1 or p.sy != 1:
        parts.append(f"translate(256 {GROUND}) rotate({f(p.rot)}) scale({f(p.sx)} {f(p.sy)}) translate(-256 -{GROUND})")
    if p.scale != 1:
        parts.append(f"translate(256 {MID_Y}) scale({f(p.scale)}) translate(-256 -{MID_Y})")
    return " ".join(parts)


def render_pose(pet_id, p, uid):
    """SVG for one pose in a 512 x 512 box; uid keeps clip ids unique in a sheet."""
    pet = PETS[pet_id]
    out = []
    defs = ""
    out.append(pr.hole_back(p.hole))
    if p.shadow > 0.01:
        out.append(pr.ellipse(256 + p.x * 0.6, GROUND + 4, 96 * p.shadow, 13 * p.shadow, "#000000", None,
                              opacity=0.13))
    out.append(pr.draw_props(p, "back"))
    if p.alpha > 0.01:
        body = group([pet.draw(p), pet.extras(p)], transform=body_transform(p), opacity=p.alpha)
        if p.sink > 0:
            cid = f"k{uid}"
            defs = f'<clipPath id="{cid}" clipPathUnits="userSpaceOnUse"><path d="{pr.hole_clip_d(p.hole)}"/></clipPath>'
            body = group(body, clip=cid)
        out.append(body)
    if p.sink > 0:
        out.append(pr.hole_front(p.hole))
    out.append(pr.draw_props(p, "front"))
    return defs, "".join(out)


def render_frame(pet_id, anim, i, n, uid="0"):
    return render_pose(pet_id, pose_for(anim, i, n), uid)
