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
    d = ' direction="rtl"' if is_rtl(t) else ""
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
    """A panel: a thick rounded rim with a bolt in each corner, a lighter face with a stitched
    seam inside its edge, and a soft top highlight."""
    out = [rect(x, y + 5, w, h - 5, lighten(rim, -0.35), r=r, sw=LINE + 1)]
    out.append(rect(x, y, w, h - 5, rim, r=r, sw=LINE + 1))
    out.append(rect(x + 6, y + 4, w - 12, 6, "#ffffff", r=3, stroke=None, opacity=0.3))
    out.append(rect(x + 10, y + 10, w - 20, h - 25, fill, r=r - 8, sw=2))
    out.append(rect(x + 18, y + 18, w - 36, h - 41, "none", r=max(4, r - 14), stroke=lighten(rim, -0.1),
                    sw=2, extra='stroke-dasharray="8 6" stroke-opacity="0.55"'))
    out.append(rect(x + 22, y + 16, w - 44, 8, "#ffffff", r=4, stroke=None, opacity=0.35))
    # the bolts sit in the middle of the rim where it turns round each corner
    d = r - (r - 4) * 0.707
    for bx, by in ((x + d, y + d), (x + w - d, y + d), (x + d, y + h - 5 - d), (x + w - d, y + h - 5 - d)):
        out.append(circle(bx, by, 3, lighten(rim, 0.45), sw=1.5))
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


# --- measured text ---------------------------------------------------------------------------
# Text pictures wrap and fit their lines by the widths the renderer itself draws: the words are
# rendered once by rsvg-convert at a reference size and their ink widths read back from the PNG.

MEASURE_SIZE = 40
_measured = {}  # (weight, text) -> ink width at MEASURE_SIZE, kept in the work folder between builds


def _png_alpha_columns(data):
    """Per pixel row, the first and last column whose alpha is not zero (None for an empty row),
    of an 8-bit RGBA, non-interlaced PNG as rsvg-convert writes it."""
    import struct
    import zlib
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, w, h = 8, [], 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour != 6 or interlace:
                raise ValueError("expected 8-bit RGBA without interlace")
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + n
    raw = zlib.decompress(b"".join(idat))
    stride = w * 4
    prev = bytearray(stride)
    out = []
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 1:
            for i in range(4, stride):
                line[i] = (line[i] + line[i - 4]) & 255
        elif f == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif f == 3:
            for i in range(stride):
                left = line[i - 4] if i >= 4 else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif f == 4:
            for i in range(stride):
                a = line[i - 4] if i >= 4 else 0
                b = prev[i]
                c = prev[i - 4] if i >= 4 else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        alpha = line[3::4]
        first = next((x for x in range(w) if alpha[x]), None)
        last = None if first is None else next(x for x in range(w - 1, -1, -1) if alpha[x])
        out.append((first, last))
        prev = line
    return out


def measure(texts, weight="bold"):
    """Ink widths, at MEASURE_SIZE pixels, of single-line texts as the renderer draws them."""
    import subprocess
    import tempfile
    cache = os.path.join(os.environ.get("KELVARO_PICTURES_WORK", ""), "measured.json")
    if not _measured and os.environ.get("KELVARO_PICTURES_WORK") and os.path.exists(cache):
        with open(cache, encoding="utf-8") as f:
            for key, w in json.load(f).items():
                _measured[tuple(key.split("\x1f", 1))] = w
    todo = sorted(set(t for t in texts if (weight, t) not in _measured))
    if todo:
        row = MEASURE_SIZE * 2
        W = max(200, int(max(len(t) for t in todo) * MEASURE_SIZE * 1.2) + 40)
        parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">' % (W, row * len(todo))]
        for i, t in enumerate(todo):
            parts.append(text(W / 2, i * row + row * 0.65, t, MEASURE_SIZE, fill="#000000", stroke=None,
                              weight=weight))
        parts.append("</svg>")
        with tempfile.TemporaryDirectory() as tmp:
            svg = os.path.join(tmp, "m.svg")
            png = os.path.join(tmp, "m.png")
            with open(svg, "w", encoding="utf-8") as f:
                f.write("".join(parts))
            subprocess.run([os.environ.get("KELVARO_RSVG", "rsvg-convert"), "-o", png, svg], check=True)
            with open(png, "rb") as f:
                cols = _png_alpha_columns(f.read())
        for i, t in enumerate(todo):
            band = [c for c in cols[i * row:(i + 1) * row] if c[0] is not None]
            _measured[(weight, t)] = (max(c[1] for c in band) - min(c[0] for c in band) + 1) if band else 0
        _keep_measured()
    return [_measured[(weight, t)] for t in texts]


def _keep_measured():
    if os.environ.get("KELVARO_PICTURES_WORK"):
        cache = os.path.join(os.environ["KELVARO_PICTURES_WORK"], "measured.json")
        with open(cache, "w", encoding="utf-8") as f:
            json.dump({"%s\x1f%s" % k: w for k, w in _measured.items()}, f, ensure_ascii=False)


def is_rtl(t):
    return any("\u0600" <= ch <= "\u06ff" for ch in t)


def wrap_to_fit(t, box_w, box_h, size, leading=1.65, min_size=14, weight="bold"):
    """Breaks a text into the fewest lines that fit box_w, evening out their widths, at the largest
    size from `size` down that fits box_h too; (size, lines)."""
    words = t.split()
    # a space's advance: what ten spaces add between eleven letters that never join
    gap_probe = measure([" ".join("\u0627" * 11), "\u0627" * 11], weight)
    space = (gap_probe[0] - gap_probe[1]) / 10.0
    widths = measure(words, weight)
    for s in range(size, min_size - 1, -1):
        k = s / MEASURE_SIZE
        limit = box_w / 1.04  # room for side bearings and the outline
        wd = [x * k for x in widths]

        def span(i, j):
            return sum(wd[i:j]) + (j - i - 1) * space * k

        n = len(words)
        # best[i] = (lines, widest line) for words i.. ; fewest lines first, then the narrowest widest
        best = [None] * (n + 1)
        best[n] = (0, 0.0, [])
        for i in range(n - 1, -1, -1):
            for j in range(i + 1, n + 1):
                w = span(i, j)
                if w > limit and j > i + 1:
                    break
                if best[j] is None:
                    continue
                cand = (best[j][0] + 1, max(w, best[j][1]), [(i, j)] + best[j][2])
                if best[i] is None or cand[:2] < best[i][:2]:
                    best[i] = cand
        lines, widest, cuts = best[0]
        if widest > limit or lines * s * leading > box_h:
            continue
        out = [" ".join(words[i:j]) for i, j in cuts]
        # the estimate sums words; the lines as drawn are the judge
        if max(measure(out, weight)) * k <= box_w:
            return s, out
    raise ValueError("text does not fit %dx%d even at %d px: %s" % (box_w, box_h, min_size, t))


# --- icons as props ----------------------------------------------------------------------------

def icon_ink_box(name, prefix="fluent-emoji-flat"):
    """The drawn part of an icon drawn by icon(name, 50, 50, 100): (x0, y0, x1, y1) in pixels."""
    key = ("icon:" + prefix, name)
    if key not in _measured:
        measure([])  # loads the kept measurements
    if key not in _measured:
        import subprocess
        import tempfile
        svg_text = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
                    'width="100" height="100">%s</svg>' % icon(name, 50, 50, 100, prefix=prefix))
        with tempfile.TemporaryDirectory() as tmp:
            svg = os.path.join(tmp, "i.svg")
            png = os.path.join(tmp, "i.png")
            with open(svg, "w", encoding="utf-8") as f:
                f.write(svg_text)
            subprocess.run([os.environ.get("KELVARO_RSVG", "rsvg-convert"), "-o", png, svg], check=True)
            with open(png, "rb") as f:
                rows = _png_alpha_columns(f.read())
        ys = [y for y, c in enumerate(rows) if c[0] is not None]
        box = [min(rows[y][0] for y in ys), ys[0], max(rows[y][1] for y in ys), ys[-1]] if ys else [0, 0, 99, 99]
        _measured[key] = box
        _keep_measured()
    return tuple(_measured[key])


def outline(markup, radius=2.0, colour=INK):
    """Markup with our dark outline drawn around its whole silhouette (for icons, which have none)."""
    _uid[0] += 1
    fid = "ol%d" % _uid[0]
    return ('<defs><filter id="%s" x="-20%%" y="-20%%" width="140%%" height="140%%">'
            '<feMorphology in="SourceAlpha" operator="dilate" radius="%.1f" result="grown"/>'
            '<feFlood flood-color="%s"/><feComposite in2="grown" operator="in" result="line"/>'
            '<feMerge><feMergeNode in="line"/><feMergeNode in="SourceGraphic"/></feMerge></filter></defs>'
            '<g filter="url(#%s)">%s</g>' % (fid, radius, colour, fid, flat(markup)))


def lined_icon(name, cx, cy, size, radius=None, **kw):
    """An icon with our dark outline around it, as thick as the outline of our own shapes."""
    if radius is None:
        radius = max(1.5, min(3.0, size / 28.0))
    return outline(icon(name, cx, cy, size, **kw), radius)


def blow_icon(blow, cx, cy, size):
    """The icon of a blow (0 punch, 1 kick, 2 head-butt), outlined; the head-butt is a bald head
    in the fighter's yellow headband with a hit star at its brow."""
    if blow == 0:
        return lined_icon("oncoming-fist", cx, cy, size)
    if blow == 1:
        return lined_icon("running-shoe", cx, cy, size, rotate=-15)
    s = size
    head = [icon("person-bald", cx - 0.06 * s, cy + 0.04 * s, 0.92 * s)]
    band_y = cy - 0.2 * s
    head.append(path("M%.1f %.1f Q%.1f %.1f %.1f %.1f L%.1f %.1f Q%.1f %.1f %.1f %.1f Z"
                     % (cx - 0.36 * s, band_y, cx - 0.06 * s, band_y - 0.1 * s, cx + 0.26 * s, band_y,
                        cx + 0.26 * s, band_y + 0.1 * s, cx - 0.06 * s, band_y, cx - 0.36 * s, band_y + 0.1 * s),
                     "#ffcf2e", sw=2))
    head.append(path("M%.1f %.1f L%.1f %.1f L%.1f %.1f Z" % (cx - 0.34 * s, band_y + 0.04 * s, cx - 0.5 * s,
                                                          band_y + 0.16 * s, cx - 0.44 * s, band_y - 0.02 * s),
                     "#ffcf2e", sw=2))
    head.append(poly(star(cx + 0.34 * s, cy - 0.34 * s, 0.16 * s, 0.07 * s, n=6), "#ff8a1f", sw=2))
    return outline(head, max(1.5, min(3.0, size / 28.0)))


def prop(name, cx, ground, max_w, max_h, prefix="fluent-emoji-flat", lined=True):
    """An icon standing on the ground: its drawn part centred on cx, its lowest point on `ground`,
    as large as fits max_w × max_h, outlined like our own drawings."""
    x0, y0, x1, y1 = icon_ink_box(name, prefix)
    s = min(max_w / float(x1 - x0 + 1), max_h / float(y1 - y0 + 1))
    px = cx - ((x0 + x1 + 1) / 2.0 - 50) * s
    py = ground - (y1 + 1 - 50) * s
    body = icon(name, px, py, 100 * s, prefix=prefix)
    return outline(body) if lined else body
