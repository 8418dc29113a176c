# The arcade run: three arenas, each with its two backdrop pictures and its own obstacles (6, 6
# and 9), the blow buttons, the pause control and board.
import math

from kit import (blow_icon, board, circle, ellipse, lighten, lined_icon, path, poly, prop, rect,
                 round_button, sprite, text, vgrad)

# arena 0 a sunny street, arena 1 a castle yard at dusk, arena 2 a desert gym at night
ARENAS = [
    {"sky": ("#7ad0ff", "#d8f4ff"), "far": "#9fd8a0", "ground": "#c9a26a", "line": "#a0784a"},
    {"sky": ("#ff9a6a", "#ffd6a0"), "far": "#7a6a8a", "ground": "#8a8a90", "line": "#6a6a72"},
    {"sky": ("#2a2060", "#7a4aa0"), "far": "#c07a3a", "ground": "#e0b070", "line": "#b8884a"},
]


def backdrop(a, k):
    s = ARENAS[a]
    d, g = vgrad(*s["sky"])
    floor = 420 if a == 1 else 400
    out = [d, rect(0, 0, 800, 480, g, stroke=None)]
    if a == 0:
        out.append(circle(650 - 500 * k, 90, 40, "#fff3a0", stroke=None))
        for i in range(6):
            x = i * 140 + 30 + 40 * k
            h = 120 + (i * 47 + k * 31) % 110
            out.append(rect(x, floor - 40 - h, 110, h + 40, lighten(s["far"], -0.1 * (i % 2)), sw=3))
            for wy in range(floor - 20 - h, floor - 50, 34):
                out.append(rect(x + 16, wy, 22, 18, "#fff6c2", sw=2))
                out.append(rect(x + 70, wy, 22, 18, "#fff6c2", sw=2))
    elif a == 1:
        out.append(circle(200 + 300 * k, 110, 46, "#ffe6b0", stroke=None, opacity=0.9))
        for i in range(4):
            x = i * 200 + 20
            out.append(rect(x, 170, 150, floor - 170, s["far"], sw=3))
            for j in range(5):
                out.append(rect(x + j * 32, 150, 20, 24, s["far"], sw=3))
            out.append(path("M%d %d Q%d %d %d %d" % (x + 50, floor, x + 75, floor - 90, x + 100, floor),
                            "#3a2a3a", sw=3))
    else:
        for i in range(40):
            out.append(circle((i * 97 + k * 53) % 800, (i * 31) % 230, 1.5 + (i % 3), "#ffffff", stroke=None, opacity=0.8))
        out.append(circle(600 - 400 * k, 90, 34, "#f4f0ff", stroke=None))
        out.append(path("M0 %d L120 220 L260 %d L420 250 L560 %d L700 200 L800 %d Z"
                        % (floor, floor, floor, floor), s["far"], sw=3))
        out.append(lined_icon("cactus", 150 + 400 * k, floor - 40, 90))
    out.append(rect(0, floor, 800, 480 - floor, s["ground"], stroke=None))
    out.append(path("M0 %d L800 %d" % (floor, floor), "none", sw=4))
    for x in range(0, 800, 90):
        out.append(path("M%d %d L%d %d" % (x, floor + 30, x + 50, floor + 30), "none", stroke=s["line"], sw=5))
    return out


for _a in range(3):
    sprite("spr_game_bg_%d" % _a, 800, 480, frames=2, origin=(0, 0),
           note="arena %d backdrop: frames 0 and 1 laid side by side" % _a)(lambda k, a=_a: backdrop(a, k))

# obstacles: an icon each, outlined like our drawings and standing on the floor line at the
# origin, with the arena's own ground under it; the list is the order they come in
SNAGS = [
    ["wood", "brick", "rock", "package", "wastebasket", "oil-drum"],
    ["shield", "crossed-swords", "drum", "amphora", "door", "bell"],
    ["cactus", "rock", "moai", "wood", "brick", "skull", "mirror", "bucket", "chair"],
]
# the tallest and widest an obstacle may stand, so that a big blow still reads against the fighter
SNAG_SIZE = {"crossed-swords": (130, 120), "skull": (110, 110), "bell": (120, 140), "bucket": (110, 120),
             "wastebasket": (110, 130), "package": (140, 130)}


def snag(a, k):
    ic = SNAGS[a][k]
    w, h = SNAG_SIZE.get(ic, (140, 170))
    ground = ARENAS[a]["ground"]
    return [ellipse(80, 192, 70, 10, lighten(ground, -0.45), stroke=None, opacity=0.55),
            path("M14 194 Q30 186 46 192 M116 193 Q130 187 146 194", "none", stroke=lighten(ground, -0.3), sw=3),
            prop(ic, 80, 194, w, h)]


for _a, _n in ((0, 6), (1, 6), (2, 9)):
    sprite("spr_snag_%d" % _a, 160, 200, frames=_n, origin=(80, 194),
           note="arena %d obstacles, frame = obstacle number; origin on the floor" % _a)(
        lambda k, a=_a: snag(a, k))


@sprite("spr_game_hit_button", 130, 110, frames=4,
        note="run blow button: frame 0 base, frames 1-3 icon of punch, kick, head-butt (blow + 1)")
def game_hit_button(k):
    if k == 0:
        return [rect(6, 14, 118, 90, "#7a2c1c", r=24), rect(6, 6, 118, 90, "#ff8a1f", r=24),
                rect(20, 16, 90, 70, "#ffd9a0", r=16, sw=2)]
    return [blow_icon(k - 1, 65, 51, 62)]


@sprite("spr_game_energy_bar", 90, 70, note="energy fill behind a run blow button's icon, cut from the bottom")
def game_energy_bar(k):
    return [rect(0, 0, 90, 70, "#7ee04a", r=14, stroke=None)]


@sprite("spr_ui_pause", 64, 64, note="pause control")
def ui_pause(k):
    return round_button(32, 30, 24, "#2f8fe0", [rect(21, 18, 8, 24, "#ffffff", r=2, sw=2),
                                                rect(35, 18, 8, 24, "#ffffff", r=2, sw=2)])


@sprite("spr_pause_board", 480, 320, note="pause board")
def pause_board(k):
    return [board(4, 24, 472, 292, fill="#e8f4ff", rim="#2f8fe0"), rect(150, 4, 180, 48, "#2f8fe0", r=20),
            text(240, 38, "توقف", 28)]


@sprite("spr_button_resume", 90, 90, note="resume the run")
def button_resume(k):
    return round_button(45, 42, 36, "#2fbf5a", poly([(36, 26), (62, 42), (36, 58)], "#ffffff", sw=3))


@sprite("spr_button_menu", 90, 90, note="back to the menu")
def button_menu(k):
    return round_button(45, 42, 36, "#ff8a1f", lined_icon("house", 45, 42, 44))
