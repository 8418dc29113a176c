# Shop, missions, level-up, achievements, leaderboard, profile, credits and the video-ad
# buttons: boards, cards, pack icons, stars, pins and portraits.
from kit import (LINE, board, button_shape, circle, ellipse, icon, lighten, lined_icon, outline,
                 path, poly, rect, round_button, sprite, star, text, vgrad)

# --- shop ----------------------------------------------------------------------------------


@sprite("spr_iap_card", 150, 210, note="pack card; it is also the pack's buy button")
def iap_card(k):
    d, g = vgrad("#fff4dc", "#ffd79a")
    return [d, rect(4, 8, 142, 198, "#c98b4a", r=20), rect(4, 4, 142, 194, g, r=20),
            rect(14, 150, 122, 40, "#2fbf5a", r=16, sw=2)]


# pack sizes as piles: how many pieces lie in each row, bottom row first
PILES = [[1], [2, 1], [3, 2], [4, 3, 2], [5, 4, 3, 2]]


def pack(ic, k, extra=None):
    """A pile of coins or gems on a warm disc, larger with every pack, outlined as one shape."""
    rows = PILES[k]
    size = 50 - 4 * len(rows)
    pieces = []
    for r, n in enumerate(rows):
        for i in range(n):
            x = 60 + (i - (n - 1) / 2.0) * size * 0.62
            pieces.append(lined_icon(ic, x, 92 - size / 2 - r * size * 0.5, size))
    if extra:
        pieces.append(lined_icon(extra, 96, 30, 34))
    return [circle(60, 60, 54, "#fff1c8", sw=LINE), ellipse(60, 96, 40, 7, "#c98b4a", stroke=None, opacity=0.5),
            outline(pieces)]


sprite("spr_iap_coin_icons", 120, 120, frames=5, note="coin pack icons 0-4, small to large")(
    lambda k: pack("coin", k, "money-bag" if k >= 3 else None))
sprite("spr_iap_gem_icons", 120, 120, frames=5, note="gem pack icons 0-4, small to large")(
    lambda k: pack("gem-stone", k, "sparkles" if k >= 3 else None))

OFFERS = ["wrapped-gift", "money-bag", "crown", "trophy"]


@sprite("spr_iap_offer_icons", 120, 120, frames=4, note="special offer icons 0-3")
def offer_icons(k):
    return [poly(star(60, 60, 56, 42, n=12), "#ffcf4a"), circle(60, 60, 38, "#fff1c8", sw=2),
            outline(icon(OFFERS[k], 60, 60, 70))]


@sprite("spr_iap_offer_card", 420, 150, note="special offer card")
def offer_card(k):
    d, g = vgrad("#b07aff", "#7a3fd0")
    return [d, rect(4, 8, 412, 138, "#4a2290", r=24), rect(4, 4, 412, 134, g, r=24),
            rect(20, 96, 140, 38, "#2fbf5a", r=16, sw=2)]


@sprite("spr_iap_voucher", 100, 64, note="purchase voucher")
def voucher(k):
    # a ticket: notched ends, a dashed tear line, a star on the stub
    d = ("M8 8 L92 8 L92 24 A8 8 0 0 0 92 40 L92 56 L8 56 L8 40 A8 8 0 0 0 8 24 Z")
    return [path(d, "#ffcf4a"), path("M30 12 L30 52", "none", stroke="#c98b4a", sw=2, extra='stroke-dasharray="4 4"'),
            poly(star(19, 32, 8, 4), "#ff8a1f", sw=1.5), rect(40, 22, 42, 6, "#c98b4a", r=3, stroke=None),
            rect(40, 35, 30, 6, "#c98b4a", r=3, stroke=None)]


@sprite("spr_iap_change", 140, 100, frames=2, note="coin/gem switch: frame = shop_gem (0 leads to gems)")
def iap_change(k):
    col = "#8c5cf0" if k == 0 else "#ffb21c"
    return [rect(6, 12, 128, 84, lighten(col, -0.35), r=22), rect(6, 6, 128, 84, col, r=22),
            rect(20, 12, 100, 14, "#ffffff", r=7, stroke=None, opacity=0.3),
            circle(44, 48, 26, "#fff1c8", sw=2), outline(icon("gem-stone" if k == 0 else "coin", 44, 48, 38)),
            path("M80 38 L108 38 M100 30 L108 38 L100 46 M108 60 L80 60 M88 52 L80 60 L88 68", "none",
                 stroke="#ffffff", sw=5)]


@sprite("spr_video_button", 100, 100, note="rewarded video button (the label is drawn below it)")
def video_button(k):
    return round_button(50, 46, 40, "#e4383a", [lined_icon("clapper-board", 50, 46, 48)])


# --- missions and level-up -----------------------------------------------------------------

@sprite("spr_mission_board", 560, 340, note="mission panel")
def mission_board(k):
    return [board(4, 24, 552, 312, fill="#eafbe8", rim="#3cc46a"), rect(180, 4, 200, 48, "#3cc46a", r=20),
            text(280, 38, "ماموریت", 26)]


@sprite("spr_bar_empty", 300, 26, origin=(0, 13), note="progress bar, empty (missions, perks)")
def bar_empty(k):
    return [rect(2, 2, 296, 22, "#4a3a63", r=11)]


@sprite("spr_bar_full", 300, 26, origin=(0, 13), note="progress bar, full; cut to the fill width")
def bar_full(k):
    return [rect(2, 2, 296, 22, "#7ee04a", r=11), rect(10, 6, 280, 5, "#ffffff", r=3, stroke=None, opacity=0.45)]


@sprite("spr_levelup_bg", 800, 480, origin=(0, 0), note="background of the level-up, achievements and profile screens")
def screens_bg(k):
    d, g = vgrad("#5b3a8e", "#2a1a4a")
    out = [d, rect(0, 0, 800, 480, g, stroke=None)]
    for i in range(30):
        out.append(circle((i * 173) % 800, (i * 89) % 480, 2 + i % 3, "#ffffff", stroke=None, opacity=0.15))
    return out


@sprite("spr_levelup_board", 380, 104, note="perk board: caption, icon and progress bar on it")
def levelup_board(k):
    return [rect(4, 8, 372, 92, "#3a2366", r=20), rect(4, 4, 372, 90, "#fff4dc", r=20),
            rect(292, 14, 74, 70, "#ffe0a8", r=16, sw=2)]


PERKS = ["glowing-star", "bullseye", "shopping-bags", "high-voltage", "battery", "package",
         "coin", "man-construction-worker", "pick", "person-lifting-weights", "oncoming-fist"]


@sprite("spr_levelup_icons", 64, 64, frames=11, note="perk icons 0-10, in perk order")
def levelup_icons(k):
    return [lined_icon(PERKS[k], 32, 32, 56)]


@sprite("spr_levelup_upgrade", 64, 64, note="spend a point on a perk")
def levelup_upgrade(k):
    return round_button(32, 30, 24, "#2fbf5a", path("M32 18 L32 42 M20 30 L44 30", "none", stroke="#ffffff", sw=6))


@sprite("spr_levelup_info", 52, 52, note="perk info button")
def levelup_info(k):
    return round_button(26, 24, 19, "#2f8fe0", text(26, 33, "i", 26, stroke=None, family="DejaVu Sans"))


@sprite("spr_levelup_point_box", 170, 60, note="box for the count of points to spend, icon at the top left")
def point_box(k):
    return [rect(4, 8, 162, 48, "#3a2366", r=20, opacity=0.9), lined_icon("glowing-star", 24, 18, 34)]


# --- achievements --------------------------------------------------------------------------

@sprite("spr_achievement_board", 600, 110, note="achievement board")
def ach_board(k):
    return [rect(4, 8, 592, 98, "#8e5a2a", r=22), rect(4, 4, 592, 96, "#fff4dc", r=22),
            rect(474, 14, 110, 76, "#ffe0a8", r=16, sw=2)]


@sprite("spr_achievement_stars", 150, 50, frames=4, note="stars earned: frame = 0 to 3")
def ach_stars(k):
    out = []
    for i in range(3):
        on = i < k
        out.append(poly(star(25 + i * 50, 26, 22, 9), "#ffcf2e" if on else "#c9c0b0", sw=2.5))
    return out


@sprite("spr_achievement_pin", 50, 60, frames=2, note="pin of an off-screen claim: 0 below (points down), 1 above")
def ach_pin(k):
    body = [circle(25, 22, 18, "#ef4b3f"), text(25, 30, "!", 22, stroke=None)]
    tip = poly([(15, 36), (35, 36), (25, 56)], "#ef4b3f") if k == 0 else poly([(15, 8), (35, 8), (25, -12)], "#ef4b3f")
    if k == 1:
        body = [circle(25, 38, 18, "#ef4b3f"), text(25, 46, "!", 22, stroke=None)]
        tip = poly([(15, 24), (35, 24), (25, 4)], "#ef4b3f")
    return [tip] + body


@sprite("spr_achievement_done", 110, 110, note="completed achievement stamp")
def ach_done(k):
    return [circle(55, 55, 48, "#2fbf5a", opacity=0.9), lined_icon("check-mark-button", 55, 55, 60),
            '<g transform="rotate(-15 55 55)">' + text(55, 100, "کامل", 20) + "</g>"]


@sprite("spr_achievement_gift", 130, 60, note="claim button of an achievement")
def ach_gift(k):
    return [button_shape(4, 4, 122, 52, "#2fbf5a"), lined_icon("wrapped-gift", 26, 28, 30)]


# --- leaderboard, profile, credits ---------------------------------------------------------

@sprite("spr_leaderboard_bg", 800, 480, origin=(0, 0), note="leaderboard background")
def lb_bg(k):
    d, g = vgrad("#1b6fb0", "#0c2f5a")
    out = [d, rect(0, 0, 800, 480, g, stroke=None)]
    for i in range(12):
        out.append(poly([(400, 480), (i * 75 - 40, 0), (i * 75, 0)], "#ffffff", stroke=None, opacity=0.05))
    return out


@sprite("spr_leaderboard_art", 220, 200, note="podium with the trophy")
def lb_art(k):
    return [rect(10, 130, 64, 60, "#c0c8d4"), rect(78, 100, 64, 90, "#ffcf2e"), rect(146, 150, 64, 40, "#d08a4a"),
            text(110, 160, "۱", 34), text(42, 174, "۲", 26), text(178, 182, "۳", 22),
            lined_icon("trophy", 110, 60, 90)]


@sprite("spr_leaderboard_row", 560, 34, note="one leaderboard row")
def lb_row(k):
    return [rect(2, 2, 556, 30, "#ffffff", r=12, sw=2, opacity=0.22),
            rect(14, 5, 532, 6, "#ffffff", r=3, stroke=None, opacity=0.25)]


@sprite("spr_leaderboard_row_me", 560, 40, note="the player's own row")
def lb_row_me(k):
    return [rect(2, 5, 556, 33, "#c98a12", r=14, sw=2), rect(2, 2, 556, 33, "#ffcf2e", r=14, sw=2),
            rect(16, 6, 528, 7, "#ffffff", r=3, stroke=None, opacity=0.4)]


@sprite("spr_profile_box", 320, 64, note="profile field box")
def profile_box(k):
    return [rect(4, 8, 312, 52, "#3a2366", r=20), rect(4, 4, 312, 52, "#fff4dc", r=20)]


@sprite("spr_profile_birth", 320, 140, note="faint birth-date picture behind the date")
def profile_birth(k):
    return [icon("birthday-cake", 70, 70, 110, opacity=0.35), icon("spiral-calendar", 250, 70, 100, opacity=0.35)]


PORTRAITS = [("man-technologist", "#2f8fe0"), ("woman-artist", "#f0699c"), ("musical-notes", "#3cc46a")]


@sprite("spr_credits_portrait", 150, 150, frames=3, note="credits portraits: 0 code, 1 art, 2 sound")
def credits_portrait(k):
    ic, col = PORTRAITS[k]
    return [circle(75, 75, 68, col), circle(75, 75, 58, "#fff4dc", sw=2), lined_icon(ic, 75, 78, 96)]


@sprite("spr_credits_bg", 800, 480, origin=(0, 0), note="credits background")
def credits_bg(k):
    d, g = vgrad("#ffe3a3", "#ffb85c")
    return [d, rect(0, 0, 800, 480, g, stroke=None)]
