# The obstacle's hit-point box at the top left of the run: a dark rounded groove, and a light bar that
# the code tints with the obstacle's bar colour and cuts to the hit points left.
from kit import rect, sprite

HP_W, HP_H = 266, 50  # the box of 260 by 44 with a 3 px rim all round


@sprite("spr_game_hp_empty", HP_W, HP_H, origin=(0, 0), note="run: the obstacle's hit-point groove")
def hp_empty(k):
    return [rect(1.5, 1.5, HP_W - 3, HP_H - 3, "#4a3c3c", r=16, sw=3),
            rect(6, HP_H - 14, HP_W - 12, 6, "#000000", r=3, stroke=None, opacity=0.2)]


@sprite("spr_game_hp_fill", HP_W, HP_H, origin=(0, 0),
        note="run: the hit-point fill, light grey so that the code's tint gives the bar colour; cut to its share")
def hp_fill(k):
    return [rect(5, 5, HP_W - 10, HP_H - 10, "#d6d6d6", r=13, stroke=None),
            rect(5, HP_H - 16, HP_W - 10, 11, "#a8a8a8", r=6, stroke=None),
            rect(14, 9, HP_W - 28, 9, "#ffffff", r=4.5, stroke=None)]
