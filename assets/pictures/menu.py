# The menu hub: home background and turning light, footer and tab icons, header pieces, the
# common buttons and boards, the tutorial overlay's pictures, and the small shared icons.
import math
import os

from kit import (board, button_shape, circle, ellipse, icon, lighten, lined_icon, outline, path,
                 poly, rect, round_button, sprite, star, text, vgrad, wrap_to_fit)

# --- home page -----------------------------------------------------------------------------


@sprite("spr_menu_bg", 800, 480, origin=(0, 0), note="home page background")
def menu_bg(k):
    d, sky = vgrad("#ffb85c", "#ffe3a3")
    out = [d, rect(0, 0, 800, 480, sky, stroke=None)]
    # gym wall with posters and a big window
    out.append(rect(0, 0, 800, 300, "#f29a4a", stroke=None, opacity=0.55))
    for x in range(0, 800, 100):
        out.append(rect(x, 0, 100, 300, "#e8863a", stroke=None, opacity=0.18 if (x // 100) % 2 else 0))
    # the window on the right, and the champion's poster between it and the fighter, clear of him
    # (he stands at x 213 to 411 from y 73 down, whatever his pose)
    wx0, wx1, wy0, wy1 = 530, 750, 50, 200
    wmx, wmy = (wx0 + wx1) // 2, (wy0 + wy1) // 2
    out.append(rect(wx0, wy0, wx1 - wx0, wy1 - wy0, "#9fe3ff", r=8, sw=4))
    out.append(circle(wx0 + 48, 90, 18, "#fff6c2", stroke=None, opacity=0.9))
    for cx, cy, r in ((wx0 + 160, 85, 14), (wx0 + 176, 78, 18), (wx0 + 194, 86, 13), (wx0 + 56, 160, 11),
                      (wx0 + 70, 154, 14), (wx0 + 84, 161, 10)):
        out.append(circle(cx, cy, r, "#ffffff", stroke=None, opacity=0.85))
    out.append(path("M%d %d L%d %d M%d %d L%d %d" % (wmx, wy0, wmx, wy1, wx0, wmy, wx1, wmy), "none", sw=4))
    out.append(rect(wx0 - 10, wy1 - 2, wx1 - wx0 + 20, 12, "#c98b4a", r=3, sw=3))
    px0, py0, pw, ph = 420, 60, 96, 132
    pcx = px0 + pw / 2.0
    out.append(rect(px0, py0, pw, ph, "#fff2d8", r=6, sw=3))
    out.append(rect(px0 + 7, py0 + 7, pw - 14, ph - 14, "none", r=3, stroke="#e4383a", sw=2))
    out.append(outline(icon("boxing-glove", pcx, py0 + 48, 56, rotate=-20)))
    for sx in (px0 + 16, px0 + pw - 16):
        out.append(poly(star(sx, py0 + 20, 6, 2.6), "#ffcf2e", sw=1.5))
    out.append(rect(px0 + 8, py0 + ph - 42, pw - 16, 28, "#e4383a", r=5, sw=2.5))
    out.append(text(pcx, py0 + ph - 21, "قهرمان", 18))
    for px in (px0 + 6, px0 + pw - 6):
        out.append(circle(px, py0 + 6, 3.5, "#9aa2ad", sw=1.5))
    # floor and a boxing ring apron
    d2, floor = vgrad("#c9773a", "#8e4f24")
    out.append(d2)
    out.append(rect(0, 300, 800, 180, floor, stroke=None))
    for x in range(-100, 900, 70):
        out.append(path("M%d 300 L%d 480" % (x + 60, x - 40), "none", stroke="#7a4220", sw=2, opacity=0.5))
    out.append(path("M0 300 L800 300", "none", sw=4))
    # the ring: its canvas floor on a blue apron, corner posts and three ropes
    out.append(rect(232, 334, 336, 30, "#3a7bd5", r=4, sw=3))
    out.append(rect(246, 342, 308, 6, "#ffffff", r=3, stroke=None, opacity=0.3))
    out.append(rect(222, 322, 356, 14, "#e8e2d4", r=4, sw=3))
    for x in (236, 564):
        out.append(rect(x - 8, 232, 16, 92, "#d9d9d9", r=3, sw=3))
        out.append(rect(x - 10, 228, 20, 10, "#e4383a" if x < 400 else "#3a7bd5", r=3, sw=2))
    for y, c in ((256, "#ffffff"), (278, "#e4383a"), (300, "#ffffff")):
        out.append(path("M236 %d L564 %d" % (y, y), "none", sw=8))
        out.append(path("M236 %d L564 %d" % (y, y), "none", stroke=c, sw=4))
    # a punch bag hanging on the left and a dumbbell rack on the right
    # the bag hangs on its chain from the ceiling
    out.append(path("M140 0 L140 222", "none", sw=6))
    out.append(path("M140 0 L140 222", "none", stroke="#9aa2ad", sw=2))
    out.append(path("M122 232 L140 214 L158 232", "none", sw=3))
    out.append(rect(110, 230, 60, 120, "#b4432c", r=22, sw=4))
    out.append(rect(110, 250, 60, 10, "#7a2c1c", stroke=None))
    out.append(ellipse(140, 356, 34, 6, "#000000", stroke=None, opacity=0.2))
    out.extend(dumbbell_rack(640, 376))
    return out


def dumbbell(cx, cy, head_w, head_h, colour):
    """One dumbbell lying on a shelf, seen from the front: a grip between two weight heads."""
    gap = 16
    out = [rect(cx - gap - 4, cy - 3.5, 2 * gap + 8, 7, "#c9ced6", r=3, sw=2.5)]
    for side in (-1, 1):
        x = cx + side * (gap + head_w / 2.0)
        out.append(rect(x - head_w / 2.0, cy - head_h / 2.0, head_w, head_h, colour, r=4, sw=3))
        out.append(rect(x - head_w / 2.0 + 3, cy - head_h / 2.0 + 3, head_w - 6, 4, "#ffffff",
                        r=2, stroke=None, opacity=0.35))
    return out


def dumbbell_rack(x, floor):
    """A two-shelf rack of dumbbells standing on the floor, its left edge at x, its feet on floor;
    the shelves tilt towards the room, heavy pairs below, light ones above."""
    out = [ellipse(x + 75, floor + 2, 82, 7, "#000000", stroke=None, opacity=0.2)]
    # the frame: two A-shaped ends joined by the shelves
    for fx in (x + 8, x + 142):
        out.append(path("M%d %d L%d %d L%d %d" % (fx - 8, floor, fx, floor - 78, fx + 8, floor),
                        "none", sw=8))
        out.append(path("M%d %d L%d %d L%d %d" % (fx - 8, floor, fx, floor - 78, fx + 8, floor),
                        "none", stroke="#4a5260", sw=4))
    shelves = ((floor - 66, ((x + 40, 14, 24, "#3aa0e8"), (x + 110, 14, 24, "#ffcf2e"))),
               (floor - 28, ((x + 40, 18, 32, "#e4383a"), (x + 110, 18, 32, "#3a3a44"))))
    for y, bells in shelves:
        out.append(poly([(x - 2, y + 6), (x + 152, y + 6), (x + 152, y + 12), (x - 2, y + 12)], "#6b7380", sw=3))
        for cx, w, h, col in bells:
            out.extend(dumbbell(cx, y + 6 - h / 2.0, w, h, col))
    # a kettlebell waits on the floor beside the rack
    kx = x - 18
    out.append(path("M%d %d Q%d %d %d %d Q%d %d %d %d Z" % (kx - 16, floor, kx - 20, floor - 26, kx, floor - 28,
                                                           kx + 20, floor - 26, kx + 16, floor), "#3a3a44", sw=3))
    handle = "M%d %d Q%d %d %d %d" % (kx - 11, floor - 22, kx, floor - 58, kx + 11, floor - 22)
    out.append(path(handle, "none", sw=9))
    out.append(path(handle, "none", stroke="#3a3a44", sw=4))
    out.append(ellipse(kx - 6, floor - 14, 4, 6, "#ffffff", stroke=None, opacity=0.3))
    return out


@sprite("spr_menu_light", 640, 640, note="light rays behind the fighter; turned by the code")
def menu_light(k):
    out = []
    for i in range(16):
        a0 = math.radians(i * 22.5)
        a1 = math.radians(i * 22.5 + 10)
        out.append(poly([(320, 320), (320 + 330 * math.cos(a0), 320 + 330 * math.sin(a0)),
                         (320 + 330 * math.cos(a1), 320 + 330 * math.sin(a1))], "#fff8d0", stroke=None,
                        opacity=0.35))
    out.append('<defs><radialGradient id="fade"><stop offset="0" stop-color="#ffffff" stop-opacity="0.6"/>'
               '<stop offset="1" stop-color="#ffffff" stop-opacity="0"/></radialGradient></defs>')
    out.append(circle(320, 320, 320, "url(#fade)", stroke=None))
    return out


@sprite("spr_menu_game", 220, 100, note="the run button of the home page")
def menu_game(k):
    return [button_shape(6, 8, 208, 86, "#ff8a1f", r=40), lined_icon("boxing-glove", 52, 48, 54, rotate=-30),
            text(132, 64, "مبارزه", 34)]


HUB = [("spr_menu_levelup", "glowing-star", "#8c5cf0", "level-up perks"),
       ("spr_menu_leaderboard", "trophy", "#2fa8e0", "leaderboard"),
       ("spr_menu_mission", "scroll", "#3cc46a", "daily mission"),
       ("spr_menu_profile", "bust-in-silhouette", "#f0699c", "profile"),
       ("spr_menu_achievements", "sports-medal", "#f2b21c", "achievements"),
       ("spr_menu_setting", "gear", "#8a94a6", "settings")]


for _name, _ic, _col, _note in HUB:
    sprite(_name, 96, 100, note="home hub button: " + _note)(
        lambda k, ic=_ic, col=_col: round_button(48, 46, 40, col, lined_icon(ic, 48, 46, 52)))


@sprite("spr_news_badge", 40, 40, frames=6, note="news badge: frames 0-5 pulse")
def news_badge(k):
    s = 1 + 0.12 * math.sin(k / 6.0 * 2 * math.pi)
    return ['<g transform="translate(20 20) scale(%.3f)">' % s, circle(0, 0, 15, "#ff3b30"),
            text(0, 8, "!", 22, stroke=None), "</g>"]


# --- footer --------------------------------------------------------------------------------

TAB_X = [[100, 275, 425, 575, 725], [75, 250, 425, 575, 725], [75, 225, 400, 575, 725],
         [75, 225, 375, 550, 725], [75, 225, 375, 525, 700]]
FOOTER_ICONS = ["money-bag", "boxing-glove", "house", "pick", "gem-stone"]


@sprite("spr_footer", 800, 100, frames=5, origin=(400, 100),
        note="footer; frame k highlights tab k (200 px band, others 150)")
def footer(k):
    d, g = vgrad("#5b3a8e", "#3a2366")
    out = [d, rect(-4, 8, 808, 100, g, r=0, sw=4)]
    lo = TAB_X[k][k] - 100
    d2, hg = vgrad("#ffcf4a", "#ff9a1f")
    out.append(d2)
    out.append(rect(lo + 6, 2, 188, 104, hg, r=18, sw=4))
    for i in range(5):
        if i != k:
            out.append(circle(TAB_X[k][i], 60, 30, "#ffffff", stroke=None, opacity=0.12))
    return out


@sprite("spr_footer_icons", 80, 80, frames=5, note="tab icons: 0 shop, 1 practice, 2 home, 3 work, 4 mine")
def footer_icons(k):
    return [lined_icon(FOOTER_ICONS[k], 40, 40, 66)]


# --- header --------------------------------------------------------------------------------

@sprite("spr_header_level", 64, 64, note="level badge; the level number is drawn on it")
def header_level(k):
    return [poly(star(32, 33, 30, 22, n=8, rot=-90), "#2fa8e0"), circle(32, 33, 19, "#1b6fb0", sw=2)]


@sprite("spr_header_xp_empty", 160, 28, origin=(0, 14), note="experience bar, empty (origin at left middle)")
def xp_empty(k):
    return [rect(2, 2, 156, 24, "#4a3a63", r=12)]


@sprite("spr_header_xp_full", 160, 28, origin=(0, 14), note="experience bar, full; cut to the fill width")
def xp_full(k):
    return [rect(2, 2, 156, 24, "#7ee04a", r=12), rect(10, 6, 140, 6, "#ffffff", r=3, stroke=None, opacity=0.45)]


@sprite("spr_header_energy_empty", 160, 28, origin=(0, 14), note="energy bar, empty")
def en_empty(k):
    return [rect(2, 2, 156, 24, "#4a3a63", r=12)]


@sprite("spr_header_energy_full", 160, 28, origin=(0, 14), note="energy bar, full; cut to the fill width")
def en_full(k):
    return [rect(2, 2, 156, 24, "#ffc928", r=12), rect(10, 6, 140, 6, "#ffffff", r=3, stroke=None, opacity=0.5)]


@sprite("spr_icon_energy", 44, 44, note="energy icon")
def icon_energy(k):
    return [lined_icon("high-voltage", 22, 22, 40)]


@sprite("spr_header_refill", 44, 44, note="energy refill button (ui_energy_full)")
def header_refill(k):
    return [circle(22, 24, 18, lighten("#3cc46a", -0.35)), circle(22, 21, 18, "#3cc46a"),
            path("M22 12 L22 30 M13 21 L31 21", "none", stroke="#ffffff", sw=5)]


@sprite("spr_header_box", 150, 38, note="value box of the header (gems, coins)")
def header_box(k):
    return [rect(3, 3, 144, 32, "#3a2366", r=16, opacity=0.9), rect(12, 7, 126, 6, "#ffffff", r=3, stroke=None, opacity=0.15)]


@sprite("spr_icon_gem", 44, 44, note="gem icon")
def icon_gem(k):
    return [lined_icon("gem-stone", 22, 22, 40)]


@sprite("spr_icon_coin", 44, 44, note="coin icon")
def icon_coin(k):
    return [lined_icon("coin", 22, 22, 40)]


@sprite("spr_gem_effect", 48, 48, note="rising gem of a found gem (ui_gem_effect)")
def gem_effect(k):
    return [circle(24, 24, 22, "#b8f0ff", stroke=None, opacity=0.5), lined_icon("gem-stone", 24, 24, 38),
            lined_icon("sparkles", 38, 10, 16)]


# --- buttons and boards --------------------------------------------------------------------

BUTTONS = [("spr_button", "#ff9a1f", "generic button"), ("spr_button_lime", "#9ae03a", "lime (on)"),
           ("spr_button_red", "#ef4b3f", "red (off, refuse)"), ("spr_button_green", "#2fbf5a", "green (yes, buy)"),
           ("spr_button_grey", "#9aa2ad", "grey (unavailable)"), ("spr_button_blue", "#2f8fe0", "blue (info)")]
for _n, _c, _note in BUTTONS:
    sprite(_n, 200, 74, note="common button, caption drawn on it: " + _note)(
        lambda k, c=_c: [button_shape(5, 4, 190, 66, c)])


@sprite("spr_button_close", 64, 64, note="close button (a cross)")
def button_close(k):
    return round_button(32, 30, 24, "#ef4b3f",
                        path("M22 20 L42 40 M42 20 L22 40", "none", stroke="#ffffff", sw=6))


@sprite("spr_button_arrow", 64, 64, frames=2, note="browse arrows: frame 0 left, frame 1 right")
def button_arrow(k):
    pts = [(40, 16), (20, 30), (40, 44)] if k == 0 else [(24, 16), (44, 30), (24, 44)]
    return round_button(32, 30, 24, "#2f8fe0", poly(pts, "#ffffff", sw=3))


@sprite("spr_board", 560, 300, note="message board and popup question board")
def message_board(k):
    return [board(4, 4, 552, 292)]


# Taller below than above its origin: the two footnote lines (155 and 180 px under the centre) sit
# inside the stitched seam.
@sprite("spr_board_setting", 560, 440, origin=(280, 210), note="settings board")
def setting_board(k):
    return [board(4, 24, 552, 412), rect(180, 4, 200, 50, "#8c5cf0", r=20),
            text(280, 40, "تنظیمات", 28)]


@sprite("spr_board_tutorial", 660, 360, note="tutorial board: picture on the left, step text on the right")
def tutorial_board(k):
    return [board(4, 4, 652, 352, fill="#fff4dc", rim="#ff9a1f"), rect(40, 40, 230, 280, "#ffe0a8", r=18, sw=2)]


# --- tutorial overlay ----------------------------------------------------------------------

@sprite("spr_tutorial_arrow", 70, 50, origin=(68, 25),
        note="tutorial arrow; points right at angle 0, origin at its tip")
def tutorial_arrow(k):
    return [poly([(4, 16), (36, 16), (36, 4), (66, 25), (36, 46), (36, 34), (4, 34)], "#ff3b30", sw=4),
            path("M10 21 L38 21", "none", stroke="#ffffff", sw=3, opacity=0.5)]


@sprite("spr_tutorial_hand", 90, 100, frames=2, origin=(30, 8),
        note="tutorial hand: frame 0 raised, frame 1 pressing; origin at the fingertip")
def tutorial_hand(k):
    dy = 0 if k else 12
    return [circle(30, 8, 10 if k else 6, "#ffffff", stroke=None, opacity=0.7 if k else 0.3),
            lined_icon("backhand-index-pointing-up", 46, 48 + dy, 80)]


# The steps' texts are the lines of assets/tutorial_texts.txt, the same words the voice clips say.
TUTORIAL_TEXTS = os.path.join(os.path.dirname(os.environ.get("KELVARO_PICTURES_SRC", os.path.dirname(
    os.path.abspath(__file__)))), "tutorial_texts.txt")


def tutorial_lines():
    with open(TUTORIAL_TEXTS, encoding="utf-8") as f:
        lines = [ln.strip() for ln in f.read().splitlines() if ln.strip()]
    if len(lines) != 11:
        raise SystemExit("%s: expected 11 steps, found %d" % (TUTORIAL_TEXTS, len(lines)))
    return lines


@sprite("spr_tutorial_text", 320, 240, frames=11, note="tutorial step texts, frame = step 0-10")
def tutorial_text(k):
    size, lines = wrap_to_fit(tutorial_lines()[k], 300, 224, 30)
    step = size * 1.6
    # the block of lines centred on the frame; a baseline sits about a third of a line below its centre
    y0 = 120 - (len(lines) - 1) * step / 2 + size * 0.35
    return [text(160, y0 + i * step, ln, size, fill="#3a2366", stroke=None, weight="bold")
            for i, ln in enumerate(lines)]


@sprite("spr_tutorial_picture", 230, 280, note="tutorial picture: the coach")
def tutorial_picture(k):
    return [circle(115, 140, 100, "#ffcf4a", stroke=None, opacity=0.6), lined_icon("man-teacher", 115, 150, 190),
            lined_icon("boxing-glove", 180, 220, 60, rotate=-20)]
