# The settings panel's buttons to the studio's pages and the server programmer's portrait of the
# credits screen.
from kit import button_shape, circle, icon, sprite


def link_button(colour, glyph):
    # The pill is as wide as the common buttons; the badge sits on its right end, clear of the caption.
    return [button_shape(25, 4, 190, 66, colour), circle(218, 33, 19, "#ffffff", sw=3),
            icon(glyph, 218, 33, 24, prefix="game-icons", fill=colour)]


@sprite("spr_button_telegram", 240, 74, note="settings button to the studio's Telegram channel, caption drawn on it")
def button_telegram(k):
    return link_button("#27a7e7", "paper-plane")


@sprite("spr_button_instagram", 240, 74, note="settings button to the studio's Instagram page, caption drawn on it")
def button_instagram(k):
    return link_button("#d62f7e", "photo-camera")


@sprite("spr_credits_server", 150, 150, note="credits portrait of the server programmer")
def credits_server(k):
    return [circle(75, 75, 68, "#8a5cf0"), circle(75, 75, 58, "#fff4dc", sw=2),
            icon("desktop-computer", 75, 78, 92)]
