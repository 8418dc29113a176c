# The run's scrolling backdrops: per arena two wide pictures laid side by side, wide enough that the
# screen stays covered over the whole scroll of the arena (1575 px in arenas 0 and 1, 2520 px in arena 2).
import math

from kit import circle, ellipse, icon, lighten, path, poly, rect, sprite, vgrad

# arena 0 a sunny street, arena 1 a castle yard at dusk, arena 2 a desert at night
WIDTHS = [1200, 1200, 1700]
FLOORS = [400, 420, 400]


def ground(a, k, w, fill, line, kerb):
    floor = FLOORS[a]
    out = [rect(-4, floor, w + 8, 480 - floor + 4, fill, sw=0, stroke=None),
           rect(-4, floor, w + 8, 12, kerb, stroke=None),
           path("M-4 %d L%d %d" % (floor, w + 4, floor), "none", sw=4)]
    # dashes every 100 px of the world, so they run on across the join
    for x in range(0, w, 100):
        out.append(path("M%d %d L%d %d" % (x + 20, floor + 36, x + 70, floor + 36), "none", stroke=line, sw=5))
    for x in range(50, w, 200):
        out.append(path("M%d %d L%d %d" % (x + 10, floor + 62, x + 40, floor + 62), "none", stroke=line, sw=4,
                        opacity=0.6))
    return out


def cloud(cx, cy, s):
    c = "#ffffff"
    return [ellipse(cx, cy, 46 * s, 20 * s, c, sw=2), ellipse(cx - 26 * s, cy - 10 * s, 24 * s, 18 * s, c, sw=2),
            ellipse(cx + 18 * s, cy - 16 * s, 28 * s, 22 * s, c, sw=2), ellipse(cx, cy + 2, 44 * s, 16 * s, c, stroke=None)]


def street(k):
    w, floor = WIDTHS[0], FLOORS[0]
    d, g = vgrad("#6cc6ff", "#dff6ff")
    out = [d, rect(0, 0, w, 480, g, stroke=None)]
    if k == 0:
        out.append(circle(560, 95, 44, "#fff3a0", stroke="#f2c14e", sw=4))
    for i, (cx, cy) in enumerate([(200, 80), (760, 130), (1050, 70)]):
        out += cloud(cx + 90 * k, cy + 10 * (k * i % 2), 0.9 + 0.15 * ((i + k) % 2))
    # far roofs, pale
    for i in range(9):
        x = i * 140 - 20
        h = 90 + (i * 37 + k * 23) % 60
        out.append(rect(x, floor - h - 120, 120, h + 120, "#b9dfc6", stroke=None, opacity=0.9))
    # the row of houses along the pavement
    colours = ["#9fd8a0", "#f5c48b", "#9cc7f0", "#f0a3a3", "#d9c2f0", "#f2e08a"]
    x = 10
    i = 0
    while x < w - 130:
        bw = 120 + (i * 53 + k * 31) % 60
        if x + bw > w - 10:
            break
        h = 140 + (i * 47 + k * 31) % 110
        col = colours[(i + 3 * k) % len(colours)]
        out.append(rect(x, floor - h, bw, h + 4, col, sw=3))
        out.append(rect(x - 6, floor - h - 12, bw + 12, 14, lighten(col, -0.35), r=3, sw=3))
        for wy in range(floor - h + 20, floor - 60, 36):
            for wx in range(x + 16, x + bw - 30, 40):
                out.append(rect(wx, wy, 22, 20, "#fff6c2", sw=2))
        out.append(rect(x + bw / 2 - 15, floor - 52, 30, 52, lighten(col, -0.45), r=4, sw=3))
        x += bw + 36 + (i * 29) % 30
        # a tree or a lamp in the gap
        if (i + k) % 2 == 0:
            out.append(rect(x - 24, floor - 70, 8, 70, "#7a4a2a", sw=2))
            out.append(circle(x - 20, floor - 88, 26, "#5cb85c", sw=3))
        else:
            out.append(rect(x - 22, floor - 120, 6, 120, "#4a4a55", sw=2))
            out.append(circle(x - 19, floor - 124, 9, "#fff3a0", sw=2))
        i += 1
    out += ground(0, k, w, "#c9a26a", "#a0784a", "#b8b0a0")
    return out


def castle(k):
    w, floor = WIDTHS[1], FLOORS[1]
    d, g = vgrad("#ff8a5a", "#ffd6a0")
    out = [d, rect(0, 0, w, 480, g, stroke=None)]
    if k == 1:
        out.append(circle(300, 110, 50, "#ffe6b0", stroke="#f2b26e", sw=4, opacity=0.95))
    for i in range(5):
        out += cloud(120 + i * 240 + 60 * k, 60 + (i * 37) % 70, 0.8)
    # far hills
    pts = [(0, floor - 120)]
    for x in range(0, w + 1, 100):
        X = k * w + x
        pts.append((x, floor - 150 - 30 * math.sin(X / 260.0) - 15 * math.sin(X / 97.0)))
    pts += [(w, floor), (0, floor)]
    out.append(poly(pts, "#b27a8a", stroke=None, opacity=0.6))
    wall = "#7a6a8a"
    # the curtain wall with battlements, towers every 400 px
    out.append(rect(-4, 200, w + 8, floor - 200, wall, sw=3))
    for x in range(0, w, 40):
        out.append(rect(x + 6, 180, 24, 24, wall, sw=3))
    for x in range(0, w, 60):
        for y in range(230, floor - 20, 40):
            out.append(rect(x + (20 if (y // 40) % 2 else 0), y, 40, 2, lighten(wall, -0.25), stroke=None))
    for t in range(3):
        tx = 80 + t * 400
        out.append(rect(tx, 120, 130, floor - 120, lighten(wall, -0.12), sw=3))
        for j in range(4):
            out.append(rect(tx - 6 + j * 36, 100, 26, 26, lighten(wall, -0.12), sw=3))
        out.append(path("M%d %d L%d %d L%d %d Z" % (tx + 50, 175, tx + 65, 150, tx + 80, 175), "#2a1a2a", sw=3))
        out.append(rect(tx + 50, 175, 30, 40, "#2a1a2a", sw=3))
        # a banner
        col = ["#c0392b", "#2f6fb8", "#2fa05a"][(t + k) % 3]
        out.append(poly([(tx + 20, 230), (tx + 110, 230), (tx + 110, 330), (tx + 65, 305), (tx + 20, 330)], col))
        out.append(circle(tx + 65, 265, 14, "#f2c14e", sw=2))
    # gates between the towers
    for t in range(3):
        gx = 280 + t * 400
        out.append(path("M%d %d L%d %d Q%d %d %d %d L%d %d Z" % (gx, floor, gx, floor - 90, gx + 45, floor - 150,
                                                               gx + 90, floor - 90, gx + 90, floor), "#3a2a3a", sw=3))
        for b in range(4):
            out.append(path("M%d %d L%d %d" % (gx + 14 + b * 20, floor - 120 + (8 if b in (0, 3) else 0),
                                               gx + 14 + b * 20, floor), "none", stroke="#5a4a5a", sw=4))
        # torches beside the gate
        for tx in (gx - 20, gx + 110):
            out.append(rect(tx - 3, floor - 140, 6, 26, "#5a3a2a", sw=2))
            out.append(path("M%d %d Q%d %d %d %d Q%d %d %d %d Z" % (tx - 9, floor - 140, tx, floor - 175, tx + 9,
                                                                   floor - 140, tx, floor - 132, tx - 9, floor - 140),
                            "#ffb02e", sw=2))
    out += ground(1, k, w, "#8a8a90", "#6a6a72", "#a8a8b0")
    return out


def dune_height(X):
    return 230 + 45 * math.sin(X / 310.0) + 25 * math.sin(X / 131.0 + 1.3)


def desert(k):
    w, floor = WIDTHS[2], FLOORS[2]
    d, g = vgrad("#1e1650", "#7a4aa0")
    out = [d, rect(0, 0, w, 480, g, stroke=None)]
    for i in range(90):
        sx = (i * 97 + k * 53) % w
        sy = (i * 31 + k * 17) % 230
        out.append(circle(sx, sy, 1.5 + (i % 3), "#ffffff", stroke=None, opacity=0.55 + 0.1 * (i % 4)))
    if k == 0:
        out.append(circle(1200, 90, 38, "#f4f0ff", stroke="#c9c0f0", sw=4))
        out.append(circle(1188, 80, 8, "#dcd4f8", stroke=None))
    # pyramids far off
    for i, px in enumerate([260, 900, 1420]):
        h = 140 + 30 * ((i + k) % 2)
        out.append(poly([(px - h, floor - 60), (px, floor - 60 - h), (px + h, floor - 60)], "#a8703a", sw=3,
                        opacity=0.85))
        out.append(poly([(px, floor - 60 - h), (px + h, floor - 60), (px + h * 0.35, floor - 60)],
                        lighten("#a8703a", -0.25), stroke=None, opacity=0.85))
    # the dunes run on across the join: one height line over the whole world
    pts = [(-4, floor)]
    for x in range(0, w + 1, 50):
        pts.append((x, floor - 120 + dune_height(k * w + x) - 230))
    pts += [(w + 4, floor)]
    out.append(poly(pts, "#c07a3a", sw=3))
    # dark silhouettes on the dunes, far behind the obstacles (which are props of the same kinds)
    shade = "#4a2a48"
    for i, x in enumerate(range(120, w - 80, 300)):
        X = x + 41 * k
        top = floor - 120 + dune_height(k * w + X) - 230
        kind = ["cactus", "palm-tree", "cactus", "camel"][(i + k) % 4]
        size = {"cactus": 60, "palm-tree": 90, "camel": 70}[kind]
        out.append(icon(kind, X, top - size * 0.42, size, prefix="game-icons", fill=shade, opacity=0.8))
    out += ground(2, k, w, "#e0b070", "#b8884a", "#d0a060")
    return out


for _a, _draw in enumerate((street, castle, desert)):
    sprite("spr_game_backdrop_%d" % _a, WIDTHS[_a], 480, frames=2, origin=(0, 0), columns=1,
           note="arena %d backdrop: frames 0 and 1 laid side by side, scrolled over the whole arena" % _a)(_draw)
