# The mine office and the work page in earthy colours: the yard, the store building filling up,
# mines from empty to full, decorations, page buttons, the rock face, the spider and the
# floating amounts. The workers themselves are in characters.py.
import math

from kit import (circle, ellipse, lighten, lined_icon, path, poly, rect, round_button, sprite,
                 text, vgrad)


@sprite("spr_finance_bg", 400, 480, origin=(0, 0),
        note="mine yard, half a page wide; drawn twice, the second time mirrored")
def finance_bg(k):
    d, sky = vgrad("#f7d9a0", "#e9b872")
    out = [d, rect(0, 0, 400, 480, sky, stroke=None)]
    out.append(path("M0 90 L70 40 L140 80 L220 30 L300 85 L400 50 L400 120 L0 120 Z", "#b9814a", stroke=None))
    d2, ground = vgrad("#c89254", "#9a6a36")
    out.append(d2)
    out.append(rect(0, 110, 400, 370, ground, stroke=None))
    for i in range(14):
        x, y = (i * 97) % 400, 140 + (i * 53) % 300
        out.append(ellipse(x, y, 14, 5, "#8a5a2c", stroke=None, opacity=0.5))
    out.append(path("M0 112 L400 112", "none", sw=3))
    return out


@sprite("spr_finance_store", 200, 200, frames=8, origin=(100, 190),
        note="gold store building; frames 0 (empty) to 7 (full)")
def finance_store(k):
    fill = k / 7.0
    out = [rect(20, 70, 160, 120, "#c98b4a"), poly([(10, 76), (100, 14), (190, 76)], "#b4432c"),
           rect(40, 100, 120, 80, "#5a3018", r=4)]
    h = 76 * fill
    if h > 0:
        out.append(rect(42, 178 - h, 116, h, "#ffc928", stroke=None))
        for i in range(int(fill * 6)):
            out.append(circle(55 + (i * 23) % 100, 175 - h + 6 + (i % 2) * 4, 8, "#ffe27a", sw=2))
    out.append(rect(40, 100, 120, 80, "none", r=4))
    out.append(lined_icon("money-bag", 100, 48, 34))
    return out


@sprite("spr_finance_mine", 130, 110, frames=6, origin=(65, 100),
        note="a mine; frames 0 (worked out) to 5 (full)")
def finance_mine(k):
    out = [path("M6 104 Q20 20 65 14 Q112 20 124 104 Z", "#8a6a4a"),
           path("M40 104 Q42 56 65 52 Q88 56 90 104 Z", "#2a1a12")]
    for i in range(k * 2):
        a = 0.6 + i * 0.5
        out.append(circle(65 + 44 * math.cos(a * 2.1), 62 - 26 * math.sin(a * 1.7), 6, "#ffc928", sw=2))
    out.append(rect(34, 50, 62, 10, "#a0642c", r=3, sw=2))
    return out


@sprite("spr_finance_decoration", 100, 100, frames=2, origin=(50, 95), note="yard decorations: 0 cactus, 1 rock")
def decoration(k):
    return [ellipse(50, 92, 34, 7, "#000000", stroke=None, opacity=0.2),
            lined_icon("cactus" if k == 0 else "rock", 50, 52, 86)]


PAGE_BUTTONS = [("spr_finance_button_worker", "construction-worker", "#ff8a1f", "hire a worker"),
                ("spr_finance_button_mine", "hammer-and-pick", "#8e5a2a", "buy a mine"),
                ("spr_finance_button_efficiency", "chart-increasing", "#2fbf5a", "worker efficiency"),
                ("spr_finance_button_capacity", "package", "#2f8fe0", "store capacity")]
for _n, _ic, _c, _note in PAGE_BUTTONS:
    sprite(_n, 110, 110, frames=2, note="mine page button (%s): 0 up, 1 pressed" % _note)(
        lambda k, ic=_ic, c=_c: [rect(8, 14, 94, 90, lighten(c, -0.35), r=22),
                                 rect(8, 8 + 6 * k, 94, 90 - 6 * k, lighten(c, -0.15 * k), r=22),
                                 lined_icon(ic, 55, 52 + 4 * k, 64)])


@sprite("spr_finance_effect", 44, 44, note="floating amount of the mine office (coins)")
def finance_effect(k):
    return [lined_icon("coin", 22, 22, 38)]


@sprite("spr_work_effect", 44, 44, note="floating amount of the work page (gold)")
def work_effect(k):
    return [lined_icon("money-bag", 22, 22, 38)]


@sprite("spr_work_bg", 800, 480, origin=(0, 0), note="work page: inside the mine")
def work_bg(k):
    d, g = vgrad("#6a4a32", "#3a2618")
    out = [d, rect(0, 0, 800, 480, g, stroke=None)]
    for i in range(18):
        x, y = (i * 137) % 800, 30 + (i * 71) % 280
        out.append(ellipse(x, y, 40, 18, "#7a5a3e", stroke=None, opacity=0.5))
    # timber frames holding up the roof; their crossbars stay under the header's height
    for x in (120, 420, 720):
        out.append(rect(x - 10, 62, 20, 278, "#8e5a2a", sw=3))
        out.append(rect(x - 60, 62, 120, 20, "#a0642c", sw=3))
        if x < 700:  # the right frame carries the pickaxe level's box instead of a lamp
            out.append(path("M%d 82 L%d 104" % (x, x), "none", sw=2))
            out.append(circle(x, 112, 10, "#ffe27a", sw=2))
    out.append(rect(0, 340, 800, 140, "#5a3e28", stroke=None))
    out.append(path("M0 340 L800 340", "none", sw=4))
    out.append(path("M0 420 L800 420 M0 440 L800 440", "none", stroke="#8a8a90", sw=5))
    return out


@sprite("spr_work_mine", 280, 260, frames=6, origin=(140, 250),
        note="rock face of the work mine; frames 0 (worn down) to 5 (full)")
def work_mine(k):
    s = 0.55 + 0.09 * k
    out = ['<g transform="translate(140 250) scale(%.3f) translate(-140 -250)">' % s,
           path("M10 250 L30 120 L90 40 L170 30 L240 90 L270 250 Z", "#8a7a6a"),
           path("M60 250 L80 150 L130 110 L190 130 L220 250 Z", "#a8968a", sw=2)]
    for i in range(3 + k * 2):
        x, y = 50 + (i * 53) % 190, 80 + (i * 37) % 150
        out.append(poly([(x, y - 9), (x + 9, y), (x, y + 9), (x - 9, y)], "#ffc928", sw=2))
    out.append("</g>")
    return out


def spider(k, gold):
    # frames 0-11 come down on the thread, 12-23 wait and wiggle, 24-35 climb back
    if k < 12:
        y = 40 + 180 * (k / 11.0)
    elif k < 24:
        y = 220 + 6 * math.sin((k - 12) * 1.2)
    else:
        y = 220 - 200 * ((k - 24) / 11.0)
    out = [path("M50 0 L50 %.1f" % (y - 20), "none", stroke="#f0f0f0", sw=2)]
    out.append(lined_icon("spider", 50, y, 70, rotate=180))
    if gold:
        out.append(lined_icon("money-bag", 50, y + 34, 34))
    return out


sprite("spr_spider_gold", 100, 300, frames=36, origin=(50, 0),
       note="spider carrying gold: down the thread, wait, back up; removed on the last frame")(
    lambda k: spider(k, True))
sprite("spr_spider", 100, 300, frames=36, origin=(50, 0),
       note="the same spider once its gold is taken (same frames)")(lambda k: spider(k, False))


@sprite("spr_work_efficiency", 180, 60, note="work page box for the pickaxe's yield")
def work_efficiency(k):
    return [rect(4, 6, 172, 48, "#3a2618", r=20, opacity=0.85), lined_icon("pick", 34, 30, 36)]


@sprite("spr_work_buy_mine", 200, 74, note="buy a new work mine (gems)")
def work_buy_mine(k):
    from kit import button_shape
    return [button_shape(5, 4, 190, 66, "#8c5cf0"), lined_icon("gem-stone", 36, 36, 36)]
