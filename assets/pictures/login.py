# The backdrop of the two waiting scenes after the load: the gym's entrance hall at opening time,
# lockers and a bench, a spotlight on the floor where the fighter warms up (feet near x 450, y 340).
from kit import (circle, ellipse, lighten, lined_icon, path, poly, rect, sprite, star, vgrad)

FLOOR = 340  # the fighter's feet stand here; the please-wait line lies on the floor below them


def locker_row(x0, n, top, bottom, colour):
    """Tall lockers side by side, vents at the top, a handle and a number plate each."""
    w = 62
    out = [rect(x0 - 6, top - 12, n * w + 12, 14, lighten(colour, -0.35), r=3, sw=3)]
    for i in range(n):
        x = x0 + i * w
        out.append(rect(x, top, w, bottom - top, colour if i % 2 == 0 else lighten(colour, 0.08), r=3, sw=3))
        for v in range(4):
            out.append(rect(x + 14, top + 14 + v * 9, w - 28, 4, lighten(colour, -0.4), r=2, stroke=None))
        out.append(rect(x + w - 16, top + (bottom - top) * 0.5, 6, 22, "#c9ced6", r=3, sw=2))
        out.append(rect(x + 18, top + 64, w - 36, 14, "#fff6e4", r=3, sw=2))
    out.append(rect(x0 - 6, bottom - 2, n * w + 12, 10, lighten(colour, -0.45), r=2, sw=3))
    return out


def bench(x, y):
    """A low wooden bench with a folded towel and a water bottle on it."""
    out = [ellipse(x + 80, FLOOR + 4, 90, 7, "#000000", stroke=None, opacity=0.2)]
    for lx in (x + 18, x + 142):
        out.append(rect(lx - 5, y + 10, 10, FLOOR - y - 8, "#4a5260", r=2, sw=2.5))
    out.append(rect(x, y, 160, 16, "#c98b4a", r=6, sw=3))
    out.append(rect(x + 6, y + 3, 148, 4, "#ffffff", r=2, stroke=None, opacity=0.3))
    # the towel, folded over the edge
    out.append(path("M%d %d L%d %d L%d %d L%d %d Z" % (x + 24, y, x + 74, y, x + 70, y + 30, x + 28, y + 30),
                    "#3aa0e8", sw=2.5))
    out.append(path("M%d %d L%d %d" % (x + 27, y + 22, x + 71, y + 22), "none", stroke="#ffffff", sw=3))
    # the bottle
    bx = x + 120
    out.append(rect(bx - 10, y - 44, 20, 44, "#9fe3ff", r=6, sw=2.5))
    out.append(rect(bx - 6, y - 54, 12, 12, "#e4383a", r=3, sw=2.5))
    out.append(rect(bx - 6, y - 36, 4, 26, "#ffffff", r=2, stroke=None, opacity=0.5))
    return out


@sprite("spr_login_bg", 800, 480, origin=(0, 0), note="backdrop of the login and time-update scenes")
def login_bg(k):
    d, wall = vgrad("#ffb85c", "#ffe3a3")
    out = [d, rect(0, 0, 800, 480, wall, stroke=None)]
    out.append(rect(0, 0, 800, FLOOR, "#f29a4a", stroke=None, opacity=0.5))
    for x in range(0, 800, 100):
        out.append(rect(x, 0, 100, FLOOR, "#e8863a", stroke=None, opacity=0.18 if (x // 100) % 2 else 0))
    # a skirting board along the wall's foot
    out.append(rect(-4, FLOOR - 18, 808, 18, "#c9773a", sw=3))

    # lockers on the left, a bench in front of them
    out.extend(locker_row(30, 3, 120, FLOOR - 18, "#3a7bd5"))
    out.extend(bench(30, 272))

    # a string of pennants across the wall
    pts = [(0, 34), (200, 58), (400, 46), (600, 58), (800, 34)]
    out.append(path("M" + " L".join("%d %d" % p for p in pts), "none", sw=3))
    colours = ["#e4383a", "#ffcf2e", "#3aa0e8", "#3cc46a"]
    for i in range(20):
        t = (i + 0.5) / 20.0
        seg = min(3, int(t * 4))
        f = t * 4 - seg
        (x0, y0), (x1, y1) = pts[seg], pts[seg + 1]
        px, py = x0 + (x1 - x0) * f, y0 + (y1 - y0) * f
        out.append(poly([(px - 12, py), (px + 12, py), (px, py + 26)], colours[i % 4], sw=2))

    # the championship belt in a frame on the right wall
    out.append(rect(600, 150, 160, 104, "#8e4f24", r=8, sw=4))
    out.append(rect(612, 162, 136, 80, "#fff2d8", r=4, sw=2))
    out.append(rect(620, 192, 120, 22, "#3a3a44", r=6, sw=2.5))
    out.append(ellipse(680, 203, 28, 24, "#ffcf2e", sw=3))
    out.append(ellipse(680, 203, 18, 15, "#ffe680", sw=2))
    out.append(poly(star(680, 203, 10, 4.5), "#e4383a", sw=1.5))
    for sx in (632, 728):
        out.append(circle(sx, 203, 5, "#ffcf2e", sw=2))
    for sx in (616, 744):
        out.append(circle(sx, 156, 3.5, "#9aa2ad", sw=1.5))

    # the floor: warm boards
    d2, floor = vgrad("#c9773a", "#8e4f24")
    out.append(d2)
    out.append(rect(0, FLOOR, 800, 480 - FLOOR, floor, stroke=None))
    for x in range(-100, 900, 70):
        out.append(path("M%d %d L%d 480" % (x + 40, FLOOR, x - 30), "none", stroke="#7a4220", sw=2, opacity=0.5))
    out.append(path("M0 %d L800 %d" % (FLOOR, FLOOR), "none", sw=4))

    # the spotlight from above on the fighter's place, and its pool on the floor
    out.append('<defs><linearGradient id="beam" x1="0" y1="0" x2="0" y2="1">'
               '<stop offset="0" stop-color="#fffbe6" stop-opacity="0.55"/>'
               '<stop offset="1" stop-color="#fffbe6" stop-opacity="0.12"/></linearGradient>'
               '<radialGradient id="pool"><stop offset="0" stop-color="#fff6c2" stop-opacity="0.75"/>'
               '<stop offset="1" stop-color="#fff6c2" stop-opacity="0"/></radialGradient></defs>')
    out.append(poly([(420, 0), (480, 0), (580, FLOOR + 10), (320, FLOOR + 10)], "url(#beam)", stroke=None))
    out.append(ellipse(450, FLOOR + 8, 150, 26, "url(#pool)", stroke=None))

    # a kit bag and gloves on the floor to the right
    out.append(ellipse(700, FLOOR + 34, 70, 8, "#000000", stroke=None, opacity=0.22))
    out.append(rect(640, FLOOR - 22, 120, 56, "#e4383a", r=24, sw=3))
    out.append(path("M660 %d Q700 %d 740 %d" % (FLOOR - 18, FLOOR - 62, FLOOR - 18), "none", sw=8))
    out.append(path("M660 %d Q700 %d 740 %d" % (FLOOR - 18, FLOOR - 62, FLOOR - 18), "none",
                    stroke="#3a3a44", sw=4))
    out.append(rect(652, FLOOR + 2, 96, 8, "#ffffff", r=4, stroke=None, opacity=0.35))
    out.append(ellipse(606, FLOOR + 36, 26, 5, "#000000", stroke=None, opacity=0.22))
    out.append(lined_icon("boxing-glove", 606, FLOOR + 18, 40, rotate=-80))
    return out
