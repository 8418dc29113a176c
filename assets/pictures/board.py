# The achievement cards of the two-column achievements screen, their social and download buttons, and the
# medals of the leaderboard's first three rows.
from kit import button_shape, circle, icon, lighten, path, poly, rect, sprite, text


@sprite("spr_achievement_card", 392, 96, note="achievement card of the two-column screen: claim slot on the left")
def ach_card(k):
    return [rect(3, 7, 386, 86, "#8e5a2a", r=20), rect(3, 3, 386, 86, "#fff4dc", r=20),
            rect(14, 10, 156, 76, "#ffe0a8", r=14, sw=2),
            rect(186, 12, 190, 8, "#ffffff", r=4, stroke=None, opacity=0.5)]


SOCIAL = [("#f0699c", "bust-in-silhouette"), ("#2fa8e0", "envelope-with-arrow"), ("#c04ad8", "camera-with-flash")]


@sprite("spr_achievement_social", 150, 60, frames=3, note="social step button: 0 profile, 1 Telegram, 2 Instagram")
def ach_social(k):
    col, ic = SOCIAL[k]
    return [button_shape(4, 4, 142, 52, col), icon(ic, 24, 27, 26)]


@sprite("spr_achievement_download", 130, 60, note="download button of a sibling app's store page")
def ach_download(k):
    return [button_shape(4, 4, 122, 52, "#2f8fe0"), icon("mobile-phone-with-arrow", 40, 27, 34),
            icon("inbox-tray", 88, 27, 34)]


# gold, silver and bronze: (face, rim) of each medal, and the Persian number it carries
MEDALS = [("#ffd23f", "#d99a1e", "۱"), ("#e4e9f0", "#9aa6b4", "۲"), ("#f0a868", "#b0682e", "۳")]


@sprite("spr_leaderboard_medal", 44, 44, frames=3, note="medal of the leaderboard's rows 1 to 3")
def lb_medal(k):
    face, rim, digit = MEDALS[k]
    return [circle(22, 22, 20, lighten("#ffffff", 0), stroke=None, opacity=0.25),
            # the ribbon's two tails behind the disc
            poly([(10, 2), (19, 2), (26, 20), (17, 20)], "#2f8fe0", sw=2),
            poly([(34, 2), (25, 2), (18, 20), (27, 20)], "#e4383a", sw=2),
            circle(22, 27, 15, rim, sw=2.5), circle(22, 27, 11.5, face, stroke=None),
            path("M13 24 A10 10 0 0 1 27 17", "none", stroke="#ffffff", sw=2, opacity=0.6),
            text(22, 34.5, digit, 19, fill="#ffffff", sw=3.2)]
