# The practice page: warm gym background, blow buttons, training bar, refill button, the seven
# training targets with their thumbnails, the target popup pieces, choosers and the poster wall.
import math

from kit import (INK, blow_icon, board, button_shape, circle, ellipse, lighten, lined_icon, path,
                 rect, round_button, sprite, text, vgrad)

@sprite("spr_practice_bg", 800, 480, origin=(0, 0), note="practice page background")
def practice_bg(k):
    d, g = vgrad("#ffcf7a", "#ff9a52")
    out = [d, rect(0, 0, 800, 480, g, stroke=None)]
    for x in range(0, 800, 80):
        out.append(rect(x + 4, 0, 72, 330, "#ffffff", stroke=None, opacity=0.08))
    out.append(rect(0, 330, 800, 150, "#b8643a", stroke=None))
    out.append(path("M0 330 L800 330", "none", sw=4))
    for x in range(0, 800, 120):
        out.append(rect(x, 340, 110, 10, "#d07a48", r=4, stroke=None))
    # the training target hangs from a hook at (392, 48) on a chain from the ceiling; the top of the
    # wall stays bare, since the header lies over it
    out.append(path("M392 0 L392 30", "none", sw=6))
    out.append(path("M392 0 L392 30", "none", stroke="#9aa2ad", sw=2))
    out.append(rect(378, 28, 28, 10, "#9aa2ad", r=3, sw=3))
    out.append(path("M392 38 L392 48", "none", sw=5))
    # a peg rail with gloves hanging on their laces, well under the header
    rail_y = 84
    out.append(rect(560, rail_y, 200, 12, "#8e4f24", r=5, sw=3))
    for px, rot in ((600, 10), (650, -10), (710, 6)):
        out.append(path("M%d %d L%d %d" % (px, rail_y + 12, px, rail_y + 32), "none", sw=2.5))
        out.append(circle(px, rail_y + 6, 4, "#c9ced6", sw=2))
        out.append(lined_icon("boxing-glove", px, rail_y + 54, 46, rotate=180 + rot))
    # a wall clock between the poster and the target
    cx, cy = 262, 104
    out.append(circle(cx, cy, 34, "#fff6e4", sw=4))
    out.append(circle(cx, cy, 28, "none", stroke="#e4383a", sw=3))
    for i in range(12):
        a = math.radians(i * 30)
        out.append(path("M%.1f %.1f L%.1f %.1f" % (cx + 22 * math.sin(a), cy - 22 * math.cos(a),
                                                  cx + 26 * math.sin(a), cy - 26 * math.cos(a)), "none", sw=2))
    out.append(path("M%d %d L%d %d M%d %d L%d %d" % (cx, cy, cx, cy - 20, cx, cy, cx + 14, cy + 8), "none", sw=3.5))
    out.append(circle(cx, cy, 3.5, INK, stroke=None))
    # a kettlebell on the floor between the target button's corner and the fighter
    kx, floor = 160, 338
    out.append(ellipse(kx, floor + 2, 26, 5, "#000000", stroke=None, opacity=0.22))
    out.append(path("M%d %d Q%d %d %d %d Q%d %d %d %d Z" % (kx - 17, floor, kx - 22, floor - 28, kx, floor - 30,
                                                           kx + 22, floor - 28, kx + 17, floor), "#3a3a44", sw=3))
    handle = "M%d %d Q%d %d %d %d" % (kx - 12, floor - 24, kx, floor - 60, kx + 12, floor - 24)
    out.append(path(handle, "none", sw=9))
    out.append(path(handle, "none", stroke="#3a3a44", sw=4))
    out.append(ellipse(kx - 7, floor - 15, 4, 6, "#ffffff", stroke=None, opacity=0.3))
    return out


def blow_button(k):
    if k == 0:
        return [circle(55, 58, 50, "#8e3f14"), circle(55, 54, 50, "#ff8a1f"),
                ellipse(55, 26, 30, 10, "#ffffff", stroke=None, opacity=0.35),
                circle(55, 56, 39, "#fff1d6", sw=2.5), circle(55, 56, 39, "none", stroke="#e8c79a", sw=4)]
    return [blow_icon(k - 1, 55, 54, 62)]


sprite("spr_practice_hit_button", 110, 110, frames=4,
       note="blow button: frame 0 base, frames 1-3 icon of punch, kick, head-butt (blow + 1)")(blow_button)


@sprite("spr_practice_progress", 80, 80, note="training fill, cut from the bottom to the progress height")
def practice_progress(k):
    return [circle(40, 40, 38, "#ffd23a", stroke=None), circle(40, 40, 38, "none", stroke="#ffae00", sw=4)]


@sprite("spr_practice_full", 60, 60, note="refill button above a blow button (energy full)")
def practice_full(k):
    return round_button(30, 28, 22, "#2fbf5a", lined_icon("high-voltage", 30, 28, 30))


TARGETS = [("#c0392b", "bag"), ("#2f6fb8", "bag"), ("#8e5a2a", "wood"), ("#3a3a44", "tyre"),
           ("#e0b53a", "speed"), ("#6d9a3a", "dummy"), ("#9a3ab8", "heavy")]


def target(k, scale=1.0):
    col, kind = TARGETS[k]
    out = [path("M100 0 L100 40", "none", sw=4)]
    if kind == "bag":
        out += [rect(62, 40, 76, 200, col, r=30), rect(62, 70, 76, 14, lighten(col, -0.3), stroke=None),
                rect(62, 200, 76, 14, lighten(col, -0.3), stroke=None),
                rect(78, 52, 12, 170, "#ffffff", r=6, stroke=None, opacity=0.3)]
    elif kind == "heavy":
        out += [rect(52, 40, 96, 230, col, r=40), rect(52, 130, 96, 20, "#ffd23a", stroke=None),
                rect(70, 54, 14, 200, "#ffffff", r=7, stroke=None, opacity=0.3)]
    elif kind == "wood":
        out += [rect(80, 40, 40, 230, col, r=8), rect(30, 100, 140, 18, lighten(col, -0.2), r=6),
                rect(50, 170, 100, 16, lighten(col, -0.2), r=6), circle(100, 70, 26, lighten(col, 0.1))]
    elif kind == "tyre":
        out += [path("M100 40 L70 110 M100 40 L130 110", "none", sw=4),
                circle(100, 170, 70, col), circle(100, 170, 34, "#ff9a52"),
                path("M40 150 A70 70 0 0 1 160 150", "none", stroke="#55555f", sw=6)]
    elif kind == "speed":
        out += [rect(40, 30, 120, 14, "#8e4f24", r=4), ellipse(100, 100, 38, 54, col),
                ellipse(88, 84, 10, 20, "#ffffff", stroke=None, opacity=0.4)]
    elif kind == "dummy":
        out += [rect(70, 70, 60, 150, col, r=24), circle(100, 58, 28, lighten(col, 0.2)),
                rect(30, 110, 140, 20, lighten(col, -0.2), r=8), rect(92, 220, 16, 60, "#6a3a1e")]
    return out


sprite("spr_practice_target", 200, 290, frames=7, origin=(100, 0),
       note="training targets 0-6; origin at the hanging point, the pivot of the swing")(target)


@sprite("spr_practice_target_thumb", 80, 80, frames=7, note="thumbnails of the seven targets")
def target_thumb(k):
    return [rect(3, 3, 74, 74, "#fff1d6", r=14),
            '<g transform="translate(40 6) scale(0.24) translate(-100 0)">' + "".join(target(k)) + "</g>"]


@sprite("spr_practice_target_board", 560, 380, note="target popup board")
def target_board(k):
    return [board(4, 24, 552, 352, fill="#fff1d6", rim="#ff8a1f"), rect(170, 4, 220, 48, "#e4383a", r=20),
            text(280, 38, "کیسه تمرین", 26)]


@sprite("spr_lock", 64, 72, note="lock over a target not yet owned")
def lock(k):
    return [lined_icon("locked", 32, 36, 60)]


UPGRADE = [("flexed-biceps", "#e4383a"), ("high-voltage", "#2f8fe0"), ("hourglass-not-done", "#2fbf5a")]


@sprite("spr_practice_upgrade_type", 140, 140, frames=3,
        note="attribute choosers: 0 strength, 1 stamina, 2 recovery")
def upgrade_type(k):
    ic, col = UPGRADE[k]
    return [rect(8, 12, 124, 120, lighten(col, -0.3), r=24), rect(8, 6, 124, 120, col, r=24),
            rect(22, 14, 96, 16, "#ffffff", r=8, stroke=None, opacity=0.3), lined_icon(ic, 70, 68, 70)]


@sprite("spr_practice_cage_upgrade", 100, 100, note="opens the target popup; the thumbnail is drawn on it")
def cage_upgrade(k):
    return [rect(6, 10, 88, 86, "#8e4f24", r=18), rect(6, 4, 88, 86, "#c98b4a", r=18),
            rect(16, 14, 68, 66, "#fff1d6", r=12, sw=2)]


@sprite("spr_practice_cage_button", 200, 74, frames=2, note="target popup button: 0 buy, 1 select")
def cage_button(k):
    return [button_shape(5, 4, 190, 66, "#2fbf5a" if k == 0 else "#2f8fe0")]


@sprite("spr_practice_poster_frame", 170, 210, note="poster frame on the practice wall")
def poster_frame(k):
    return [rect(4, 4, 162, 202, "#8e4f24", r=8, sw=4), rect(16, 16, 138, 178, "#5a3018", r=4, sw=2)]


POSTERS = [("#e4383a", "boxing-glove", "قهرمان"), ("#2f8fe0", "trophy", "پیروزی"),
           ("#2fbf5a", "flexed-biceps", "قدرت"), ("#8c5cf0", "crown", "سلطان"),
           ("#ff8a1f", "fire", "آتش"), ("#3a3a44", "crossed-swords", "نبرد"), ("#e0b53a", "glowing-star", "ستاره")]


@sprite("spr_poster", 130, 170, frames=7, note="posters 0-6, collected in the run, shown in the frame")
def poster(k):
    col, ic, word = POSTERS[k]
    d, g = vgrad(lighten(col, 0.25), lighten(col, -0.25))
    return [d, rect(3, 3, 124, 164, g, r=6), rect(12, 12, 106, 106, "#ffffff", r=4, stroke=None, opacity=0.2),
            lined_icon(ic, 65, 66, 80), text(65, 152, word, 24)]
