"""The five built-in pets, drawn from a pose in a 512 x 512 frame.

All pets share one rig: feet on the ground line, a body, a head that tilts
about the neck, two arms swung from the shoulders and a face from face.py.
They differ in shape and colour so that each reads at 64 pixels: an orange
sprout-topped blob, a calico cat, a capybara, a little monk and a goose.
"""

import math

from . import face as fc
from .props import bubble, shovel
from .svg import OUTLINE, arm_end, circle, curve_limb, ellipse, f, group, limb, path, poly, rot

GROUND = 452


class Pet:
    id = ""
    shoulder_l = (200, 360)
    shoulder_r = (312, 360)
    arm_len = 40
    arm_w = 22
    arm_fill = "#ffffff"
    neck = (256, 330)
    nose = (256, 300)

    def arms(self, pose, hand_fill=None):
        out = []
        for (sx, sy), ang, side in ((self.shoulder_l, pose.arm_l, -1), (self.shoulder_r, pose.arm_r, 1)):
            hx, hy = arm_end(sx, sy, ang, self.arm_len, side)
            out.append(limb(sx, sy, hx, hy, self.arm_w, self.arm_fill))
            if hand_fill:
                out.append(circle(hx, hy, self.arm_w * 0.5 + 2, hand_fill, OUTLINE, 6))
        return "".join(out)

    def hand_l(self, pose):
        sx, sy = self.shoulder_l
        return arm_end(sx, sy, pose.arm_l, self.arm_len, -1)

    def feet(self, pose, fill, lx=226, rx=286, rx_=22, ry=13):
        (a, b), (c, d) = pose.foot_l, pose.foot_r
        return (ellipse(lx + a, GROUND - 7 + b, rx_, ry, fill)
                + ellipse(rx + c, GROUND - 7 + d, rx_, ry, fill))

    def head_tf(self, pose):
        nx, ny = self.neck
        return f"translate(0 {f(pose.head_dy)}) {rot(pose.head_rot, nx, ny)}"

    def extras(self, pose):
        out = ""
        for kind, x, y, s, a in pose.props:
            if kind == "shovel":
                out += shovel(self.hand_l(pose), y)
        return out

    def bubble(self, pose):
        out = ""
        for kind, x, y, s, a in pose.props:
            if kind == "bubble":
                nx, ny = self.nose
                out += bubble(nx + 22 + 12 * s, ny + 4, s, a)
        return out


class Zestimor(Pet):
    """An orange, sprout-topped blob with fox-like ears."""
    id = "zestimor"
    shoulder_l = (152, 372)
    shoulder_r = (360, 372)
    arm_len = 38
    arm_w = 24
    arm_fill = "#f7a541"
    neck = (256, 344)
    nose = (256, 362)
    BODY = "#f7a541"
    BELLY = "#ffdba6"
    DARK = "#e5812a"

    def draw(self, pose):
        out = [self.feet(pose, self.DARK, 218, 294, 26, 14)]
        ear = pose.ear
        ears = [
            group(poly([(164, 292), (178, 206), (236, 252)], self.BODY, OUTLINE, 9)
                  + poly([(180, 276), (186, 230), (218, 256)], "#f0785a", None),
                  transform=rot(-ear, 200, 262)),
            group(poly([(348, 292), (334, 206), (276, 252)], self.BODY, OUTLINE, 9)
                  + poly([(332, 276), (326, 230), (294, 256)], "#f0785a", None),
                  transform=rot(ear, 312, 262)),
        ]
        sway = pose.tail * 0.35
        sprout = group([
            path("M256 246 Q252 222 262 200", "none", OUTLINE, 14),
            path("M256 246 Q252 222 262 200", "none", "#5da646", 6),
            ellipse(0, 0, 26, 13, "#7cc257", OUTLINE, 7, transform="translate(236 200) rotate(-30)"),
            ellipse(0, 0, 28, 13, "#8fd066", OUTLINE, 7, transform="translate(288 192) rotate(24)"),
            path("M222 206 L250 196", "none", "#5da646", 3),
            path("M274 196 L302 188", "none", "#6bb34f", 3),
        ], transform=rot(sway, 256, 246))
        out.append(group(ears + [sprout], transform=self.head_tf(pose)))
        out.append(ellipse(256, 344, 120, 104, self.BODY))
        out.append(ellipse(256, 396, 72, 46, self.BELLY, None))
        dots = "".join(circle(x, y, 4, "#fbc47e", None) for x, y in ((186, 300), (200, 284), (216, 296),
                                                                      (318, 284), (334, 298), (304, 296)))
        facebits = fc.face(pose, 216, 296, 330, 256, 360, 1.05)
        out.append(group([dots, facebits], transform=self.head_tf(pose)))
        out.append(self.arms(pose))
        out.append(self.bubble(pose))
        return "".join(out)


class Viza(Pet):
    """A calico cat: white, with an orange and a black patch and a banded tail."""
    id = "viza"
    shoulder_l = (214, 366)
    shoulder_r = (298, 366)
    arm_len = 42
    arm_w = 22
    arm_fill = "#fffaf3"
    neck = (256, 340)
    nose = (256, 300)
    WHITE = "#fffaf3"
    ORANGE = "#f2a14a"
    BLACK = "#3b3532"

    def draw(self, pose):
        out = []
        tail_d = "M296 424 C352 420 372 372 356 318 C350 298 366 282 380 290"
        out.append(group([curve_limb(tail_d, 20, self.WHITE),
                          path(tail_d, "none", self.ORANGE, 20, stroke_dasharray="22 20"),
                          path(tail_d, "none", self.BLACK, 20, stroke_dasharray="8 34", stroke_dashoffset="-26")],
                         transform=rot(pose.tail, 296, 424)))
        out.append(self.feet(pose, self.WHITE, 228, 284, 22, 13))
        out.append(ellipse(256, 392, 64, 58, self.WHITE))
        out.append(ellipse(286, 394, 26, 22, self.ORANGE, None))
        out.append(ellipse(232, 416, 14, 10, self.BLACK, None))
        ear = pose.ear
        head = [
            group(poly([(164, 240), (176, 152), (238, 196)], self.ORANGE)
                  + poly([(180, 226), (186, 176), (220, 202)], "#ffb3b3", None),
                  transform=rot(-ear, 200, 210)),
            group(poly([(348, 240), (336, 152), (274, 196)], self.BLACK)
                  + poly([(332, 226), (326, 176), (292, 202)], "#d98c8c", None),
                  transform=rot(ear, 312, 210)),
            ellipse(256, 268, 106, 88, self.WHITE),
            ellipse(0, 0, 50, 36, self.ORANGE, None, transform="translate(206 236) rotate(-22)"),
            ellipse(0, 0, 32, 20, self.BLACK, None, transform="translate(308 218) rotate(12)"),
            # the outline again on top so the patches sit inside the head
            ellipse(256, 268, 106, 88, "none"),
        ]
        dx = 16 * pose.facing
        whisk = "".join(path(f"M{f(x1 + dx)} {f(y1)} L{f(x2 + dx)} {f(y2)}", "none", "#8a7a70", 3)
                        for x1, y1, x2, y2 in ((186, 296, 138, 288), (186, 306, 140, 312),
                                               (326, 296, 374, 288), (326, 306, 372, 312)))
        nose = path(f"M{f(248 + dx)} 292 L{f(264 + dx)} 292 L{f(256 + dx)} 301 Z", "#ff8fa0", OUTLINE, 4)
        facebits = fc.face(pose, 214, 298, 272, 256, 308, 1.1, bl_y=300, cat=True)
        head += [whisk, facebits, nose]
        out.append(group(head, transform=self.head_tf(pose)))
        out.append(self.arms(pose))
        out.append(self.bubble(pose))
        return "".join(out)


class Capybara(Pet):
    """A round capybara: a wide rounded head with a big snout on a barrel body."""
    id = "capybara"
    shoulder_l = (176, 382)
    shoulder_r = (336, 382)
    arm_len = 34
    arm_w = 24
    arm_fill = "#bf8a57"
    neck = (256, 350)
    nose = (256, 292)
    BROWN = "#bf8a57"
    DARK = "#8e5d37"
    LIGHT = "#dcae7e"
    SNOUT = "#a87445"

    def draw(self, pose):
        out = [self.feet(pose, self.DARK, 212, 300, 26, 13)]
        out.append(ellipse(256, 392, 104, 60, self.BROWN))
        out.append(ellipse(256, 410, 62, 34, self.LIGHT, None))
        ear = pose.ear * 0.6
        head = [
            group(ellipse(186, 196, 19, 16, self.DARK) + ellipse(186, 198, 9, 7, "#6e4529", None),
                  transform=rot(-ear, 186, 206)),
            group(ellipse(326, 196, 19, 16, self.DARK) + ellipse(326, 198, 9, 7, "#6e4529", None),
                  transform=rot(ear, 326, 206)),
            f'<rect x="152" y="186" width="208" height="166" rx="78" fill="{self.BROWN}" '
            f'stroke="{OUTLINE}" stroke-width="9"/>',
            path("M244 190 Q250 176 256 190 Q262 174 270 190", "none", OUTLINE, 5),
        ]
        dx = 14 * pose.facing
        head.append(ellipse(256 + dx, 302, 70, 44, self.SNOUT, OUTLINE, 6))
        head.append(ellipse(256 + dx, 286, 38, 20, "#6e4529", None))
        head.append(ellipse(240 + dx, 286, 6, 5, "#3b2418", None))
        head.append(ellipse(272 + dx, 286, 6, 5, "#3b2418", None))
        head.append(fc.face(pose, 200, 312, 246, 256, 322, 0.8, bl_y=282))
        out.append(group(head, transform=self.head_tf(pose)))
        out.append(self.arms(pose))
        out.append(self.bubble(pose))
        return "".join(out)


class Xiaojue(Pet):
    """A little monk: a bald round head with six marks, a saffron robe and beads."""
    id = "xiaojue"
    shoulder_l = (212, 352)
    shoulder_r = (300, 352)
    arm_len = 46
    arm_w = 28
    arm_fill = "#f0a43c"
    neck = (256, 336)
    nose = (256, 292)
    SKIN = "#ffe1c4"
    ROBE = "#f0a43c"
    ROBE_DARK = "#c8742c"

    def draw(self, pose):
        out = [self.feet(pose, "#5a4034", 228, 284, 22, 12)]
        out.append(path("M206 330 L306 330 L340 444 Q256 460 172 444 Z", self.ROBE))
        out.append(path("M222 332 L256 390 L290 332", "none", self.ROBE_DARK, 10))
        out.append(path("M190 424 Q256 440 322 424", "none", self.ROBE_DARK, 8))
        beads = ""
        for k in range(9):
            a = math.radians(20 + 140 * k / 8)
            beads += circle(256 + 46 * math.cos(a), 330 + 40 * math.sin(a), 7, "#7a4a2e", OUTLINE, 3)
        out.append(beads)
        head = [
            circle(160, 258, 19, self.SKIN), circle(352, 258, 19, self.SKIN),
            circle(256, 246, 98, self.SKIN),
        ]
        for x, y in ((230, 172), (256, 166), (282, 172), (238, 194), (256, 190), (274, 194)):
            head.append(circle(x, y, 4.5, "#d9a98a", None))
        head.append(fc.face(pose, 218, 294, 262, 256, 298, 1.05, bl_y=292))
        out.append(group(head, transform=self.head_tf(pose)))
        out.append(self.arms(pose, hand_fill=self.SKIN))
        out.append(self.bubble(pose))
        return "".join(out)


class Nene(Pet):
    """A nene goose: black head and crown, cream cheeks, a striped neck, grey body."""
    id = "nene"
    shoulder_l = (170, 360)
    shoulder_r = (342, 360)
    arm_len = 44
    neck = (256, 326)
    nose = (256, 288)
    BODY = "#bdb6a8"
    WING = "#8f7d68"
    BELLY = "#ece5d7"
    NECK = "#e8d3a8"
    HEAD = "#45403d"
    CHEEK = "#f4e4c4"

    def wings(self, pose):
        out = []
        for (sx, sy), ang, side in ((self.shoulder_l, pose.arm_l, -1), (self.shoulder_r, pose.arm_r, 1)):
            deg = -side * (ang + 12)
            g = [ellipse(0, 30, 22, 38, self.WING),
                 path("M-12 34 Q0 44 12 34 M-10 50 Q0 60 10 50", "none", "#6f5f4e", 4)]
            out.append(group(g, transform=f"translate({f(sx)} {f(sy)}) rotate({f(deg)})"))
        return "".join(out)

    def draw(self, pose):
        out = []
        out.append(group(poly([(322, 400), (390, 352), (374, 410)], self.WING),
                         transform=rot(pose.tail * 0.6, 336, 400)))
        (a, b), (c, d) = pose.foot_l, pose.foot_r
        for x, dx_, dy_ in ((226, a, b), (286, c, d)):
            out.append(path(f"M{f(x - 24 + dx_)} {f(GROUND - 2 + dy_)} L{f(x + dx_)} {f(GROUND - 22 + dy_)} "
                            f"L{f(x + 24 + dx_)} {f(GROUND - 2 + dy_)} Z", "#4b4644"))
        out.append(ellipse(256, 388, 100, 64, self.BODY))
        out.append(ellipse(256, 410, 62, 36, self.BELLY, None))
        out.append(path("M214 336 Q256 356 298 336", "none", "#b59c72", 12))
        dx = 14 * pose.facing
        crown = (f"M{f(180)} 246 C176 176 212 160 256 160 C300 160 336 176 332 246 "
                 f"C316 214 286 206 256 206 C226 206 196 214 180 246 Z")
        head = [
            ellipse(256, 250, 84, 78, self.CHEEK),
            path(crown, self.HEAD, None),
            ellipse(256, 250, 84, 78, "none"),
        ]
        head.append(fc.face(pose, 222, 290, 258, 256, 300, 1.0, bl_y=284, skip_mouth=True))
        open_ = pose.mouth in ("open", "grin", "yawn", "o")
        if open_:
            head.append(path(f"M{f(230 + dx)} 280 Q{f(256 + dx)} 266 {f(282 + dx)} 280 L{f(256 + dx)} 292 Z",
                             "#3a3634", OUTLINE, 5))
            head.append(path(f"M{f(238 + dx)} 298 L{f(274 + dx)} 298 L{f(256 + dx)} 314 Z", "#3a3634", OUTLINE, 5))
            head.append(ellipse(256 + dx, 297, 9, 3, "#ff7f86", None))
        else:
            head.append(path(f"M{f(228 + dx)} 284 Q{f(256 + dx)} 268 {f(284 + dx)} 284 Q{f(272 + dx)} 306 "
                             f"{f(256 + dx)} 308 Q{f(240 + dx)} 306 {f(228 + dx)} 284 Z", "#3a3634", OUTLINE, 5))
            head.append(path(f"M{f(242 + dx)} 282 Q{f(256 + dx)} 276 {f(270 + dx)} 282", "none", "#77706c", 3))
        out.append(group(head, transform=self.head_tf(pose)))
        out.append(self.wings(pose))
        out.append(self.bubble(pose))
        return "".join(out)

    def hand_l(self, pose):
        sx, sy = self.shoulder_l
        return arm_end(sx, sy, pose.arm_l, 70, -1)


PETS = {p.id: p for p in (Zestimor(), Viza(), Capybara(), Xiaojue(), Nene())}
ORDER = ["zestimor", "viza", "capybara", "xiaojue", "nene"]
