# The achievement cards of the two-column achievements screen, their social and download buttons, and the
# medals of the leaderboard's first three rows.
from kit import button_shape, circle, icon, lighten, rect, sprite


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


MEDALS = ["1st-place-medal", "2nd-place-medal", "3rd-place-medal"]


@sprite("spr_leaderboard_medal", 44, 44, frames=3, note="medal of the leaderboard's rows 1 to 3")
def lb_medal(k):
    return [circle(22, 22, 20, lighten("#ffffff", 0), stroke=None, opacity=0.25), icon(MEDALS[k], 22, 22, 38)]
