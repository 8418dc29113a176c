# Drawing kit for the picture sources: SVG shapes in the game's one style, icons from the
# installed icon sets, shaped Persian text, and the sprite registry that the sheet builder reads.
import json
import math
import os
import re

# One style: bright flat fills, a dark warm outline of the same weight everywhere.
INK = "#2a1a12"
LINE = 3
FONT = "Vazirmatn"

_icon_sets = {}
_icon_uses = {}   # set prefix -> icon names used, for the credits
_uid = [0]


def npm_dir():
    return os.environ.get("KELVARO_NPM_DIR", "")


def _load_set(prefix):
    if prefix not in _icon_sets:
        path = os.path.join(npm_dir(), "@iconify-json", prefix, "icons.json")
        with open(path, encoding="utf-8") as f:
            _icon_sets[prefix] = json.load(f)
    return _icon_sets[prefix]


def icon_body(prefix, name):
    """The SVG body and view size of one icon of an installed iconify set."""
    s = _load_set(prefix)
    icons = s["icons"]
    if name not in icons and name in s.get("aliases", {}):
        name = s["aliases"][name]["parent"]
    ic = icons[name]
    _icon_uses.setdefault(prefix, set()).add(name)
    return ic["body"], ic.get("width", s.get("width", 16)), ic.get("height", s.get("height", 16))


def icon(name, cx, cy, size, prefix="fluent-emoji-flat", fill=None, rotate=0, opacity=1):
    """An icon centred at (cx, cy), size pixels across. fill recolours single-colour icons."""
    body, w, h = icon_body(prefix, name)
    _uid[0] += 1
    tag = "i%d_" % _uid[0]
    # ids must stay unique once many copies share one sheet
    body = re.sub(r'id="([^"]+)"', lambda m: 'id="%s%s"' % (tag, m.group(1)), body)
    body = re.sub(r'url\(#([^)]+)\)', lambda m: 'url(#%s%s)' % (tag, m.group(1)), body)
    body = re.sub(r'href="#([^"]+)"', lambda m: 'href="#%s%s"' % (tag, m.group(1)), body)
    if fill:
        body = body.replace('fill="currentColor"', 'fill="%s"' % fill)
    else:
        body = body.replace('fill="currentColor"', 'fill="%s"' % INK)
    s = size / max(w, h)
    tr = "translate(%.2f %.2f)" % (cx, cy)
    if rotate:
        tr += " rotate(%.2f)" % rotate
    tr += " scale(%.4f) translate(%.2f %.2f)" % (s, -w / 2, -h / 2)
    return '<g transform="%s" opacity="%.3f">%s</g>' % (tr, opacity, body)


def icons_used():
    return {k: sorted(v) for k, v in _icon_uses.items()}


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def text(x, y, t, size, fill="#ffffff", weight="bold", stroke=INK, sw=None, anchor="middle",
         opacity=1, family=FONT):
    """Text at (x, y) baseline-centred; Persian is shaped and ordered by the renderer."""
    if sw is None:
        sw = max(2, size / 7)
    st = ""
    if stroke:
        st = ' stroke="%s" stroke-width="%.1f" stroke-linejoin="round" paint-order="stroke"' % (stroke, sw)
    # Persian lines need a right-to-left base direction, or the renderer orders words left to right
    rtl = any("\u0600" <= ch <= "\u06ff" for ch in t)
    d = ' direction="rtl"' if rtl else ""
    return ('<text x="%.1f" y="%.1f" font-family="%s" font-weight="%s" font-size="%.1f" '
            'text-anchor="%s" fill="%s"%s%s opacity="%.3f">%s</text>'
            % (x, y, family, weight, size, anchor, fill, st, d, opacity, esc(t)))


def rect(x, y, w, h, fill, r=0, stroke=INK, sw=LINE, opacity=1, extra=""):
    s = ' stroke="%s" stroke-width="%.1f"' % (stroke, sw) if stroke else ""
    return ('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" rx="%.1f" fill="%s"%s opacity="%.3f" %s/>'
            % (x, y, w, h, r, fill, s, opacity, extra))


def circle(cx, cy, r, fill, stroke=INK, sw=LINE, opacity=1):
    s = ' stroke="%s" stroke-width="%.1f"' % (stroke, sw) if stroke else ""
    return '<circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s"%s opacity="%.3f"/>' % (cx, cy, r, fill, s, opacity)


def ellipse(cx, cy, rx, ry, fill, stroke=INK, sw=LINE, opacity=1):
    s = ' stroke="%s" stroke-width="%.1f"' % (stroke, sw) if stroke else ""
    return ('<ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="%s"%s opacity="%.3f"/>'
            % (cx, cy, rx, ry, fill, s, opacity))


def path(d, fill, stroke=INK, sw=LINE, opacity=1, extra=""):
    s = ' stroke="%s" stroke-width="%.1f" stroke-linejoin="round" stroke-linecap="round"' % (stroke, sw) if stroke else ""
    return '<path d="%s" fill="%s"%s opacity="%.3f" %s/>' % (d, fill, s, opacity, extra)


def poly(points, fill, stroke=INK, sw=LINE, opacity=1):
    d = "M" + " L".join("%.1f %.1f" % p for p in points) + " Z"
    return path(d, fill, stroke, sw, opacity)


def group(inner, transform="", opacity=1):
    return '<g transform="%s" opacity="%.3f">%s</g>' % (transform, opacity, "".join(inner) if isinstance(inner, (list, tuple)) else inner)


def lighten(hexc, f):
    """Mixes a colour towards white (f > 0) or black (f < 0)."""
    h = hexc.lstrip("#")
    r, g, b = int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16)
    t = 255 if f > 0 else 0
    f = abs(f)
    r, g, b = (int(c + (t - c) * f) for c in (r, g, b))
    return "#%02x%02x%02x" % (r, g, b)


def gradient_id():
    _uid[0] += 1
    return "g%d" % _uid[0]


def vgrad(top, bottom):
    """A vertical linear gradient; returns (defs markup, fill reference)."""
    gid = gradient_id()
    d = ('<defs><linearGradient id="%s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="%s"/>'
         '<stop offset="1" stop-color="%s"/></linearGradient></defs>' % (gid, top, bottom))
    return d, "url(#%s)" % gid


def board(x, y, w, h, fill="#f7e2b5", rim="#c98b4a", r=26):
    """A panel: a thick rounded rim, a lighter face and a soft top highlight."""
    out = [rect(x, y, w, h, rim, r=r, sw=LINE + 1)]
    out.append(rect(x + 10, y + 10, w - 20, h - 20, fill, r=r - 8, sw=2))
    out.append(rect(x + 18, y + 16, w - 36, 10, "#ffffff", r=5, stroke=None, opacity=0.35))
    return "".join(out)


def button_shape(x, y, w, h, colour, r=None):
    """A glossy pill button: darker lip below, face, highlight band."""
    if r is None:
        r = h / 2.2
    lip = lighten(colour, -0.35)
    out = [rect(x, y + 5, w, h - 5, lip, r=r, sw=LINE)]
    out.append(rect(x, y, w, h - 7, colour, r=r, sw=LINE))
    out.append(rect(x + r * 0.5, y + 5, w - r, (h - 7) * 0.32, "#ffffff", r=(h - 7) * 0.16, stroke=None, opacity=0.4))
    return "".join(out)


def round_button(cx, cy, r, colour, inner):
    """A round icon button with a lip and a highlight."""
    return [circle(cx, cy + 4, r, lighten(colour, -0.35)), circle(cx, cy, r, colour),
            ellipse(cx, cy - r * 0.45, r * 0.6, r * 0.25, "#ffffff", stroke=None, opacity=0.35), inner]


def star(cx, cy, r_out, r_in, n=5, rot=-90):
    pts = []
    for i in range(n * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180.0 / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def lerp(a, b, t):
    return a + (b - a) * t


def smooth(t):
    return t * t * (3 - 2 * t)


class sprite_def:
    def __init__(self, name, w, h, frames, origin, draw, columns=None, note=""):
        self.name = name
        self.w = int(w)
        self.h = int(h)
        self.frames = int(frames)
        self.origin = (int(origin[0]), int(origin[1]))
        self.draw = draw
        self.note = note
        if columns is None:
            columns = max(1, min(self.frames, 2048 // self.w))
        self.columns = columns


registry = []


def sprite(name, w, h, frames=1, origin="center", note="", columns=None):
    """Decorator: registers a sprite whose frame k is drawn by the decorated function(k)."""
    if origin == "center":
        origin = (w // 2, h // 2)

    def wrap(fn):
        registry.append(sprite_def(name, w, h, frames, origin, fn, columns, note))
        return fn
    return wrap


def flat(x):
    """Markup from nested lists of markup."""
    if isinstance(x, (list, tuple)):
        return "".join(flat(i) for i in x)
    return x


def sheet_svg(sp):
    """The whole sheet of one sprite as one SVG: frame k in the cell at column k % C, row k / C."""
    cols = sp.columns
    rows = (sp.frames + cols - 1) // cols
    W, H = cols * sp.w, rows * sp.h
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
             'width="%d" height="%d" viewBox="0 0 %d %d">' % (W, H, W, H)]
    for k in range(sp.frames):
        cx, cy = (k % cols) * sp.w, (k // cols) * sp.h
        body = flat(sp.draw(k))
        parts.append('<svg x="%d" y="%d" width="%d" height="%d" viewBox="0 0 %d %d" overflow="hidden">%s</svg>'
                     % (cx, cy, sp.w, sp.h, sp.w, sp.h, body))
    parts.append("</svg>")
    return "".join(parts), W, H
