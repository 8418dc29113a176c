# The shop page's own pictures: the shop interior behind the packs, and the band under the voucher balance.
from kit import circle, lighten, path, rect, sprite, vgrad


@sprite("spr_shop_bg", 800, 480, origin=(0, 0), note="shop page background: wall, awning and counter")
def shop_bg(k):
    d, wall = vgrad("#2f9fae", "#1b5f78")
    out = [d, rect(0, 0, 800, 480, wall, stroke=None)]
    # a soft diamond pattern on the wall
    for y in range(90, 280, 46):
        for x in range(0, 840, 60):
            cx = x + (30 if (y // 46) % 2 else 0)
            out.append(path("M%d %d L%d %d L%d %d L%d %d Z" % (cx, y - 12, cx + 12, y, cx, y + 12, cx - 12, y),
                            "#ffffff", stroke=None, opacity=0.07))
    # the striped awning under the header; its scalloped edge ends above the voucher strip (top at y 61)
    base, dip = 42, 62
    for i in range(20):
        out.append(rect(i * 40, 0, 40, base, "#e4383a" if i % 2 == 0 else "#fff4dc", stroke=None))
    waves = " ".join("Q%d %d %d %d" % (i * 40 + 20, dip, i * 40 + 40, base) for i in range(20))
    out.append(path("M0 %d %s L800 0 L0 0 Z" % (base, waves), "none", stroke=None))
    for i in range(20):
        out.append(path("M%d %d Q%d %d %d %d Z" % (i * 40, base, i * 40 + 20, dip, i * 40 + 40, base),
                        "#e4383a" if i % 2 == 0 else "#fff4dc", stroke=None))
    out.append(path("M0 %d %s" % (base, waves), "none", sw=3))
    out.append(rect(0, base - 4, 800, 4, "#000000", stroke=None, opacity=0.12))
    # lamps hanging from the awning
    for x in (130, 400, 670):
        out.append(circle(x, 104, 46, "#fff6c2", stroke=None, opacity=0.12))
    # the wooden counter the offer and the switch stand on
    d2, wood = vgrad("#c98b4a", "#8e5a2c")
    out.append(d2)
    out.append(rect(0, 268, 800, 212, wood, stroke=None))
    for y in (300, 340, 380, 420):
        out.append(path("M0 %d L800 %d" % (y, y), "none", stroke="#7a4a20", sw=2, opacity=0.35))
    out.append(rect(0, 262, 800, 14, "#e2a564", stroke=None))
    out.append(path("M0 262 L800 262 M0 276 L800 276", "none", sw=3))
    return out


@sprite("spr_iap_voucher_band", 320, 40, note="band under the purchase voucher balance on the shop page")
def voucher_band(k):
    return [rect(3, 5, 314, 32, lighten("#c98b4a", -0.2), r=16),
            rect(3, 3, 314, 31, "#fff4dc", r=16, sw=2),
            rect(18, 7, 284, 6, "#ffffff", r=3, stroke=None, opacity=0.5)]
