# The people of the game, all on the one rig of rig/fighter.json: the fighter (bare hands and
# with the pickaxe), the three chasers of the run and the mine workers. Parts are drawn once
# here, in each bone's own coordinates; the moves of the rig file pose them frame by frame.
import math
import os

from kit import INK, circle, ellipse, icon, lighten, path, rect, sprite
import rig

SRC = os.environ.get("KELVARO_PICTURES_SRC", os.path.dirname(os.path.abspath(__file__)))
R = rig.skeleton(os.path.join(SRC, "rig", "fighter.json"))

FIGHTER = {"skin": "#f3b486", "shirt": "#2f7fd8", "shorts": "#e4383a", "stripe": "#ffffff",
           "glove": "#e4383a", "cuff": "#ffffff", "boot": "#3b2a20", "hair": "#3a2418",
           "band": "#ffcf2e", "gloves": True, "kind": "fighter"}
NURSE = {"skin": "#f6c9a4", "shirt": "#f4f7fb", "shorts": "#f4f7fb", "stripe": "#e23a4a",
         "glove": "#f6c9a4", "cuff": "#f6c9a4", "boot": "#ffffff", "hair": "#7a3f1c",
         "band": "#e23a4a", "gloves": False, "kind": "nurse"}
KNIGHT = {"skin": "#c7ccd6", "shirt": "#aab2c0", "shorts": "#7d8796", "stripe": "#e0b53a",
          "glove": "#8c95a5", "cuff": "#6b7484", "boot": "#5d6676", "hair": "#aab2c0",
          "band": "#c73a3a", "gloves": True, "kind": "knight"}
BODYBUILDER = {"skin": "#d9925a", "shirt": "#1f1f1f", "shorts": "#7b3fc4", "stripe": "#ffd23a",
               "glove": "#d9925a", "cuff": "#d9925a", "boot": "#222222", "hair": "#1b1b1b",
               "band": "#1b1b1b", "gloves": False, "kind": "bodybuilder", "bulk": 1.35}
WORKER = {"skin": "#eab08a", "shirt": "#e98a2a", "shorts": "#3f63a8", "stripe": "#ffe04a",
          "glove": "#9a6a3e", "cuff": "#3f63a8", "boot": "#5a3b22", "hair": "#2a1a10",
          "band": "#ffd028", "gloves": False, "kind": "worker"}


def capsule(x0, y0, x1, y1, w, fill, sw=3):
    return ('<path d="M%.1f %.1f L%.1f %.1f" stroke="%s" stroke-width="%.1f" stroke-linecap="round"/>'
            '<path d="M%.1f %.1f L%.1f %.1f" stroke="%s" stroke-width="%.1f" stroke-linecap="round"/>'
            % (x0, y0, x1, y1, INK, w + 2 * sw, x0, y0, x1, y1, fill, w))


def face(c, mood):
    """The head, facing +x, centred at (4, -27) in head coordinates."""
    s = c["skin"]
    out = []
    out.append(rect(-7, -14, 14, 16, s, r=4))                        # neck
    kind = c["kind"]
    if kind == "knight":
        out.append(path("M-20 -30 Q-20 -56 4 -56 Q28 -56 29 -30 L29 -8 L-20 -8 Z", "#b8c0cc"))
        out.append(rect(4, -36, 26, 8, "#2b2f38", r=3, sw=2))         # visor slit
        out.append(path("M-4 -56 Q-14 -72 -30 -66 Q-18 -60 -12 -52 Z", c["band"]))  # plume
        out.append(path("M-20 -20 L29 -20", "none", sw=2))
        return "".join(out)
    out.append(circle(4, -27, 24, s))
    if kind == "fighter":
        out.append(path("M-19 -28 Q-20 -52 4 -52 Q22 -52 27 -40 Q10 -44 -6 -40 Q-14 -36 -19 -28 Z", c["hair"], sw=2))
        out.append(path("M-20 -36 Q4 -44 28 -38 L28 -31 Q4 -37 -20 -29 Z", c["band"], sw=2))
        out.append(path("M-20 -33 L-32 -26 L-30 -38 Z", c["band"], sw=2))   # band tails
    elif kind == "nurse":
        out.append(path("M-20 -22 Q-26 -54 4 -52 Q24 -52 26 -36 Q8 -42 -8 -36 Q-14 -30 -12 -12 Z", c["hair"], sw=2))
        out.append(path("M-12 -46 L-8 -62 L20 -62 L22 -46 Q4 -50 -12 -46 Z", "#ffffff", sw=2))
        out.append(rect(3, -60, 6, 12, "#e23a4a", stroke=None))
        out.append(rect(0, -57, 12, 6, "#e23a4a", stroke=None))
    elif kind == "bodybuilder":
        out.append(path("M-18 -34 Q-16 -52 4 -52 Q22 -52 26 -40 Q4 -46 -18 -34 Z", c["hair"], sw=2))
    elif kind == "worker":
        out.append(path("M-22 -30 Q-22 -58 4 -58 Q30 -58 30 -30 Z", c["band"], sw=2))    # helmet
        out.append(rect(-24, -32, 58, 7, lighten(c["band"], -0.2), r=3, sw=2))
        out.append(circle(18, -46, 5, "#fff6b0", sw=2))
    # ear, nose
    out.append(ellipse(-4, -24, 5, 7, lighten(s, -0.12), sw=2))
    out.append(path("M26 -28 Q33 -22 27 -18", s, sw=2))
    if mood == "ko":
        out.append(path("M10 -34 L18 -26 M18 -34 L10 -26", "none", sw=3))
        out.append(path("M14 -12 Q20 -16 24 -11", "none", sw=2.5))
    elif mood == "tired":
        out.append(path("M10 -29 Q15 -26 20 -29", "none", sw=3))
        out.append(path("M9 -36 L20 -33", "none", sw=3))
        out.append(ellipse(19, -11, 5, 4, "#7a1f1f", sw=2))
        out.append(path("M-8 -48 Q-12 -40 -8 -36 Q-4 -40 -8 -48 Z", "#7fd3ff", sw=1.5))   # sweat
    elif mood in ("roar", "shout"):
        out.append(circle(15, -31, 3.2, INK, stroke=None))
        out.append(path("M8 -39 L21 -35", "none", sw=3.5))
        big = 9 if mood == "roar" else 6
        out.append(path("M11 -16 Q22 -%d 28 -16 Q26 -%d 12 -10 Z" % (16 + big // 3, 10 - big), "#7a1f1f", sw=2.5))
        out.append(path("M13 -15 L26 -15", "none", stroke="#ffffff", sw=2))
    elif mood == "dizzy":
        out.append(path("M12 -34 q4 -4 6 0 q-2 5 -6 1", "none", sw=2.5))
        out.append(path("M14 -14 Q20 -12 25 -15", "none", sw=2.5))
    else:
        out.append(circle(15, -31, 3.2, INK, stroke=None))
        out.append(path("M8 -38 L21 -35", "none", sw=3.5))               # stubborn brow
        if mood == "grin":
            out.append(path("M12 -16 Q19 -9 26 -17 Z", "#ffffff", sw=2.5))
        else:
            out.append(path("M13 -14 L25 -16", "none", sw=3))
    return "".join(out)


def sword():
    """The knight's sword in fist coordinates: the blade runs along the fist bone, out of the grip."""
    out = [rect(-3.5, -14, 7, 18, "#7a4a26", r=2, sw=2.5)]                       # grip
    out.append(circle(0, -16, 5, "#e0b53a", sw=2.5))                                # pommel
    out.append(path("M-6 8 L6 8 L6 92 L0 106 L-6 92 Z", "#e4e9f1", sw=2.5))         # blade
    out.append(path("M0 14 L0 90", "none", stroke="#a9b3c2", sw=2))                 # fuller
    out.append(rect(-17, 2, 34, 7, "#e0b53a", r=3, sw=2.5))                         # cross-guard
    return "".join(out)


def syringe(plunged):
    """The nurse's giant syringe in fist coordinates, needle along the fist bone; the back hand
    pushes the plunger in once it has struck (plunged 1)."""
    back = -30 if plunged else -48
    out = [rect(-2.5, back, 5, -14 - back, "#c9ced6", sw=2)]                        # plunger rod
    out.append(rect(-10, back - 5, 20, 6, "#e23a4a", r=2, sw=2.5))                  # thumb rest
    out.append(rect(-15, -18, 30, 6, "#c9ced6", r=2, sw=2.5))                       # finger flange
    out.append(rect(-10, -14, 20, 58, "#f2fbff", r=4, sw=2.5))                      # barrel
    fill = 18 if plunged else 4
    out.append(rect(-7, fill, 14, 40 - fill, "#58c8f0", r=2, stroke=None))          # medicine
    out.append(rect(-8, back + 14 if plunged else -12, 16, 5, "#3b3f4a", r=1, stroke=None))
    for y in range(0, 40, 9):
        out.append(path("M-10 %d L-4 %d" % (y, y), "none", sw=1.5))                 # scale marks
    out.append(path("M-6 44 L6 44 L2 52 L-2 52 Z", "#c9ced6", sw=2))                # tip
    out.append(path("M0 52 L0 74", "none", stroke="#8a93a0", sw=2.5))               # needle
    return "".join(out)


def skin_for(c, extras_tool=None):
    bulk = c.get("bulk", 1.0)

    def skin(name, extras):
        back = name.endswith("_b")
        shade = (lambda col: lighten(col, -0.18)) if back else (lambda col: col)
        s = shade(c["skin"])
        mood = extras.get("face", "normal")
        tool = extras.get("tool", extras_tool)
        kind = c["kind"]
        if name == "torso":
            w0, w1 = 16 * bulk, 23 * bulk
            d = "M%.1f 2 L%.1f 2 L%.1f -58 Q%.1f -74 0 -74 Q%.1f -74 %.1f -58 Z" % (-w0, w0, w1, w1, -w1, -w1)
            out = [path(d, c["shirt"])]
            if kind == "fighter":
                out.append(path("M-8 -72 Q0 -58 10 -72", s, sw=2))            # collar
                out.append(path("M%.1f -20 L%.1f -20" % (-w0, w0 + 2), "none", stroke=lighten(c["shirt"], -0.25), sw=2))
            elif kind == "nurse":
                out.append(rect(-4, -56, 10, 22, c["stripe"], stroke=None))
                out.append(rect(-10, -50, 22, 10, c["stripe"], stroke=None))
            elif kind == "knight":
                out.append(path("M-18 -60 L20 -60 L14 -8 L-14 -8 Z", "#c9d0da", sw=2))
                out.append(path("M0 -58 L0 -10", "none", stroke=c["stripe"], sw=3))
            elif kind == "bodybuilder":
                out.append(path("M-%.1f -62 Q0 -40 %.1f -62" % (w1 - 8, w1 - 6), s, sw=2))
                out.append(path("M4 -44 Q14 -38 22 -44", "none", sw=2))
            elif kind == "worker":
                out.append(rect(-12, -40, 26, 40, c["shorts"], r=3, sw=2))
                out.append(rect(-12, -48, 5, 12, c["shorts"], stroke=None))
            return "".join(out)
        if name == "pelvis":
            if kind == "nurse":
                return path("M-22 -8 L22 -8 L32 30 L-30 30 Z", c["shirt"])
            out = [rect(-21 * bulk, -10, 42 * bulk, 28, c["shorts"], r=6)]
            out.append(rect(-21 * bulk, -12, 42 * bulk, 8, c["stripe"], r=3, sw=2))
            return "".join(out)
        if name == "head":
            return face(c, mood)
        if name in ("arm_f", "arm_b"):
            out = capsule(0, 0, 0, 42, 17 * bulk, s if kind not in ("knight",) else shade(c["shirt"])) + \
                (circle(0, 4, 11 * bulk, shade(c["shirt"])) if kind in ("fighter", "worker", "nurse") else "")
            if extras.get("flex") and name == "arm_f":
                # the biceps bulges on the inside of the folded elbow
                out += ellipse(9 * bulk, 21, 11 * bulk, 14, s, sw=2.5)
            return out
        if name in ("fore_f", "fore_b"):
            return capsule(0, 0, 0, 38, 15 * bulk, s if kind != "knight" else shade(c["glove"]))
        if name in ("fist_f", "fist_b"):
            out = []
            if tool in ("pickaxe", "pickaxe_ground") and name == "fist_f":
                out.append(capsule(0, -6, 0, 78, 7, "#a0642c"))
                out.append(path("M-34 78 Q0 62 34 78 L30 84 Q0 72 -30 84 Z", "#9aa3ad"))
            if kind == "knight" and name == "fist_f":
                out.append(sword())
            if kind == "nurse" and name == "fist_f":
                out.append(syringe(extras.get("plunge", 0)))
            if c["gloves"]:
                out.append(rect(-9, -4, 18, 9, shade(c["cuff"]), r=3, sw=2.5))
                out.append(circle(1, 12, 13.5 * bulk, shade(c["glove"])))
                out.append(path("M-8 8 Q-2 4 4 8", "none", stroke="#ffffff", sw=2, opacity=0.6))
            else:
                out.append(circle(0, 6, 8.5 * bulk, s))
            return "".join(out)
        if name in ("thigh_f", "thigh_b"):
            out = [capsule(0, 0, 0, 48, 20 * bulk, s if kind not in ("knight", "worker") else shade(c["shorts"]))]
            if kind in ("fighter", "bodybuilder"):
                out.append(rect(-13 * bulk, -6, 26 * bulk, 24, shade(c["shorts"]), r=5))
            if kind == "nurse":
                out = [capsule(0, 10, 0, 48, 13, s)]
            return "".join(out)
        if name in ("shin_f", "shin_b"):
            col = s if kind != "knight" else shade(c["shorts"])
            if kind == "nurse":
                return capsule(0, 0, 0, 46, 12, s)
            out = [capsule(0, 0, 0, 46, 16 * bulk, col)]
            out.append(rect(-10, 26, 20, 20, shade(c["boot"]), r=4, sw=2.5))
            return "".join(out)
        if name in ("foot_f", "foot_b"):
            return path("M-10 -8 L8 -8 Q24 -6 26 4 L26 8 L-10 8 Z", shade(c["boot"]))
        return ""
    return skin


def pose_svg(move, skin, ox, oy, scale=1.0):
    frames = R.frames(move)
    return [R.render(a, r, e, skin, ox, oy, scale) for a, r, e in frames]


def shadow(ox, oy, w=70):
    return ellipse(ox, oy, w, 9, "#000000", stroke=None, opacity=0.18)


FW, FH, FOX, FOY = 260, 280, 100, 270
fighter_skin = skin_for(FIGHTER)


def register_moves(prefix, skin, moves, w, h, ox, oy, scale=1.0, after=None, shadow_w=70):
    for move, suffix, note in moves:
        frames = pose_svg(move, skin, ox, oy, scale)

        def draw(k, frames=frames, move=move):
            extra = after(move, k) if after else ""
            return shadow(ox, oy, shadow_w * scale) + frames[k] + extra
        sprite("%s_%s" % (prefix, suffix), w, h, len(frames), (ox, oy), note)(draw)


register_moves("spr_fighter", fighter_skin, [
    ("stand", "stand", "standing guard, breathing loop"),
    ("idle", "idle", "idle flourish: fist raised, roar; plays once"),
    ("tired", "tired", "hands on knees, panting loop"),
    ("walk", "walk", "walk cycle"),
    ("die", "die", "knocked down; hold the last frame"),
    ("punch", "punch", "jab, cross, body shot; impacts on frames 11, 23, 40"),
    ("kick", "kick", "knee then front kick; impacts on frames 8, 22"),
    ("head", "head", "head-butt; impact on frame 13"),
], FW, FH, FOX, FOY)


def dust(move, k):
    if move == "dig" and 13 <= k <= 15:
        t = k - 13
        return "".join(circle(150 + 14 * i + t * 6 * (i - 1), 262 - t * 8 - 4 * abs(i - 1), 6 + 3 * t,
                              "#e2d2a0", stroke=None, opacity=0.8 - 0.2 * t) for i in range(3))
    return ""


register_moves("spr_fighter_pick", fighter_skin, [
    ("dig_hold", "stand", "holding the pickaxe"),
    ("dig", "dig", "pickaxe stroke; the blade hits the rock and dust rises on frame 13"),
    ("dig_tired", "tired", "tired, leaning over the pickaxe"),
], FW, FH, FOX, FOY, after=dust)

# The chasers face the way the fighter runs and come from behind him.
# Their attacks strike on frame 6, as the fighter reels on the fifth frame of his fall, then
# hold, and end in a winner's pose.
ATTACKS = {"nurse": "jabs the giant syringe into his back and pushes the plunger, then holds it up",
           "knight": "chops the sword down two-handed at his back, then leans on it",
           "bodybuilder": "hammers both fists down on his back, then flexes"}
# the point that strikes, in the bone coordinates of the front fist: blade tip, needle tip, fist
STRIKER = {"knight": (0, 106), "nurse": (0, 74), "bodybuilder": (0, 6)}


def strike_trail(kind):
    """A pale swoosh along the striking point's last frames while the blow comes down."""
    frames = R.frames("attack_" + kind)
    tips = [R.point(a, r, "fist_f", STRIKER[kind]) for a, r, e in frames]

    def after(move, k):
        if not move.startswith("attack_") or not 4 <= k <= 8:
            return ""
        pts = [(FOX + x, FOY + y) for x, y in tips[max(3, k - 3):k + 1]]
        out = []
        for i in range(1, len(pts)):
            w = 4 + 8 * i / float(len(pts) - 1) * (1.0 if k <= 7 else 0.5)
            out.append('<path d="M%.1f %.1f L%.1f %.1f" stroke="#ffffff" stroke-width="%.1f" '
                       'stroke-linecap="round" fill="none" opacity="%.2f"/>'
                       % (pts[i - 1][0], pts[i - 1][1], pts[i][0], pts[i][1], w, 0.25 + 0.3 * i / len(pts)))
        return "".join(out)
    return after


for nm, col in (("nurse", NURSE), ("knight", KNIGHT), ("bodybuilder", BODYBUILDER)):
    register_moves("spr_chaser_" + nm, skin_for(col), [
        ("chase", "walk", "creeping after the fighter, leaning in, both hands reaching for him"),
        ("attack_" + nm, "attack", "the attack that ends the run: " + ATTACKS[nm]),
    ], FW, FH, FOX, FOY, after=strike_trail(nm))


def zzz(move, k):
    if move != "sleep":
        return ""
    out = []
    for i in range(3):
        t = ((k / 24.0) + i / 3.0) % 1.0
        out.append(icon("zzz", 90 + 30 * t, 60 - 40 * t, 16 + 10 * t, opacity=1 - t))
    return "".join(out)


R.moves["sleep"] = {"frames": 24, "keys": [
    [0, {"root": [-6, -34], "torso": -28, "head": 40, "face": "tired",
         "ik": {"fist_f": [30, 30], "fist_b": [20, 28], "foot_f": [60, 8], "foot_b": [54, 6]}}],
    [12, {"root": [-6, -33], "torso": -26, "head": 44, "face": "tired",
          "ik": {"fist_f": [30, 30], "fist_b": [20, 28], "foot_f": [60, 8], "foot_b": [54, 6]}}],
    [24, {"root": [-6, -34], "torso": -28, "head": 40, "face": "tired",
          "ik": {"fist_f": [30, 30], "fist_b": [20, 28], "foot_f": [60, 8], "foot_b": [54, 6]}}]]}
R.moves["worker_idle"] = {"frames": 16, "keys": [
    [0, "dig_stand"], [8, {"base": "dig_stand", "torso": -6, "head": -10, "face": "grin",
                           "ik": {"fist_b": [-6, 150]}}], [16, "dig_stand"]]}
worker_skin = skin_for(WORKER, "pickaxe")
register_moves("spr_worker", worker_skin, [
    ("dig", "dig", "worker's pickaxe stroke; dust on frame 13"),
    ("sleep", "sleep", "asleep while the store is full"),
    ("worker_idle", "idle", "awake for a second, stretching"),
], 150, 160, 60, 152, scale=0.55, after=lambda m, k: (dust(m, k) and "") or (zzz(m, k)), shadow_w=60)
