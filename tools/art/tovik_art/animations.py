"""The one table of animations every built-in pet carries.

Every pet gets every row, in this order; the row index is the sheet row. The
pages look these names up (idle chains, click pools, gestures, scenes, roaming,
escape and its returns), so a pet that lacked one would silently skip a
reaction. "idle" stays on row 0: a pet without its own avatar gets the sheet's
top-left cell as its picture.

Columns: name, frames, milliseconds per frame (one value, or one per frame),
loop, action (offered for self-play and click pools), escape (the pet's way off
the screen). Animations that the pages repeat through chains must not loop:
a chain moves on only when a play finishes.
"""

from dataclasses import dataclass


@dataclass(frozen=True)
class Animation:
    name: str
    frames: int
    durations: tuple
    loop: bool = False
    action: bool = False
    escape_for: tuple = ()  # pet ids whose escape animation this is

    def durations_for(self):
        if len(self.durations) == 1:
            return [self.durations[0]] * self.frames
        assert len(self.durations) == self.frames, self.name
        return list(self.durations)


DIG_PETS = ("zestimor", "viza", "capybara", "nene")
UFO_PETS = ("xiaojue",)

# name            frames  ms per frame                      loop   action escape
ANIMATIONS = [
    Animation("idle", 12, (130,), loop=True),
    Animation("waving", 10, (90,), action=True),
    Animation("jumping", 10, (80,), action=True),
    Animation("excited", 12, (70,), action=True),
    Animation("failed", 12, (110,), action=True),
    Animation("waiting", 12, (120,)),
    Animation("running", 10, (70,), action=True),
    Animation("running-left", 8, (95,), loop=True),
    Animation("running-right", 8, (95,), loop=True),
    Animation("review", 12, (110,), action=True),
    Animation("doze", 12, (160,)),
    Animation("sleep", 12, (170,)),
    Animation("shy", 10, (100,), action=True),
    Animation("oops", 10, (90,), action=True),
    Animation("stretch", 12, (110,), action=True),
    Animation("heart-hands", 10, (100,), action=True),
    # 12 frames, 3000 ms in all: the catalogue's escape length for the diggers.
    Animation("dig-hole", 12, (250,), escape_for=DIG_PETS),
    Animation("dig-return", 10, (100,)),
    # 10 frames, 2500 ms in all: the catalogue's escape length for the UFO rider.
    Animation("ufo-abduct", 10, (250,), escape_for=UFO_PETS),
    Animation("ufo-return", 10, (120,)),
]

COLUMNS = max(a.frames for a in ANIMATIONS)
FRAME = 512

BY_NAME = {a.name: a for a in ANIMATIONS}
assert len(BY_NAME) == len(ANIMATIONS)
assert ANIMATIONS[0].name == "idle"
