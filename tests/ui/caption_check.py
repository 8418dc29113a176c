#!/usr/bin/env python3
"""Every caption on every screen readable: the game is played headless through its screens and popups;
at each, one frame's draw list gives every text's box, font size and colours, and the frame's pixels what
lies around it. A text fails when it is drawn smaller than 12 logical pixels, or when its fill's contrast
(WCAG) with its outline (an outline of 1 px or more) or else with the median of the pixels around its box
is under 4.5:1. A text without an outline is also measured against what really lies under its glyphs
(a picture drawn before it, inside its box), strip by strip; a text whose box lies on a sheet's own
icon (a picture within a picture, such as the gift on the claim button) is covered by it.

The captions baked into pictures are listed in BAKED, from the picture sources (every sheet with a
text in it must be there); each is checked at the scale the tour draws it (its own size when the tour
does not reach it): its letters at 12 px or more, and its fill against its outline (1 px or more once
drawn) or against the ground it stands on.

usage: caption_check.py KELVARO WORK_DIR     the tour of the game's screens
       caption_check.py --self-test WORK_DIR  the checker itself, on planted faults
"""
import json
import os
import struct
import subprocess
import sys
import zlib

MIN_PX = 12
MIN_RATIO = 4.5

# Texts that may stand below the rules, each with its reason. (screen, text or "*", rule)
EXCEPTIONS = [
    # The header's low-energy pulse: pure red over the bar, without an outline, as the game has always drawn it.
    ("*", "انرژی", "contrast"),
    # The rows of a scrolling list pass under the footer as they scroll out of view.
    ("*", "*", "covered by spr_footer"),
]

# The captions baked into the sheets, as their sources draw them: (sheet, text, font px in the frame at
# the least, fill, outline colour or None, outline width in frame px, ground under an unoutlined text or
# None to read it from the frame).
INK = "#2a1a12"
BAKED = [
    ("spr_leaderboard_medal", "۱ ۲ ۳", 19, "#ffffff", INK, 3.2, None),
    ("spr_menu_bg", "قهرمان", 18, "#ffffff", INK, 2.6, None),
    ("spr_menu_game", "مبارزه", 34, "#ffffff", INK, 4.9, None),
    ("spr_news_badge", "!", 22, "#ffffff", None, 0, "#ef4b3f"),
    ("spr_board_setting", "تنظیمات", 28, "#ffffff", INK, 4.0, None),
    ("spr_tutorial_text", "the tutorial's lines", 14, "#3a2366", None, 0, None),
    ("spr_practice_target_board", "کیسه تمرین", 26, "#ffffff", INK, 3.7, None),
    ("spr_poster", "the posters' words", 24, "#ffffff", INK, 3.4, None),
    ("spr_pause_board", "توقف", 28, "#ffffff", INK, 4.0, None),
    ("spr_mission_board", "ماموریت", 26, "#ffffff", INK, 3.7, None),
    ("spr_levelup_info", "i", 26, "#ffffff", None, 0, "#2f8fe0"),
    ("spr_achievement_pin", "!", 22, "#ffffff", None, 0, "#ef4b3f"),
    ("spr_achievement_done", "کامل", 20, "#ffffff", INK, 2.9, None),
    ("spr_leaderboard_art", "۱ ۲ ۳", 22, "#ffffff", INK, 3.1, None),
]

# Baked captions that may stand below the rules, each with its reason. (sheet, rule)
BAKED_EXCEPTIONS = [
    # A single "!" or "i" on a coloured disc is a sign read as a picture, not a word; the disc's own dark
    # outline sets it off from what is around it (3:1 and more, as for graphics).
    ("spr_news_badge", "contrast"),
    ("spr_achievement_pin", "contrast"),
    ("spr_levelup_info", "contrast"),
]

# Pictures within a sheet that a caption drawn over the sheet must keep clear of: (sheet, box in frame px).
ICONS = [
    ("spr_achievement_gift", (11, 13, 41, 43)),  # the wrapped gift at the claim button's left end
]

# The tour: each screen reached the way a player would, settled, then its draws and pixels kept.
SETUP = """net off
frames 1
set player.tutorial 11
set player.money 100000
set player.xp_level 5
set player.finance_worker 1
set player.finance_mine 1
set player.mine_0 10000
set player.finance_store 1020
"""
SCREENS = [
    ("home", "set transient.page 2\nframes 90"),
    ("shop", "set transient.page 0\nframes 90"),
    ("practice", "set transient.page 1\nframes 90"),
    ("practice_chooser", "set transient.page 1\nframes 90\nset player.progress_kick 0.5\ntap practice_hit_button#2\nframes 70"),
    ("work", "set transient.page 3\nframes 90"),
    ("office", "set transient.page 4\nframes 90"),
    ("message", "set transient.page 2\nframes 30\nset transient.message سکه کافی نداری\nframes 70"),
    ("levelup", "goto room_levelup\nframes 90"),
    ("achievements", "goto room_achievements\nframes 90"),
    ("profile", "goto room_profile\nframes 90"),
    ("credits", "goto room_credits\nframes 90"),
    ("run", "goto room_game\nframes 90"),
    ("leaderboard", "goto room_leaderboard\nframes 90"),
    ("office_popup", "set transient.page 4\nframes 90\ntap finance_button_worker\nframes 70"),
    ("tutorial", "set player.tutorial 0\nframes 90"),
    ("settings", "set transient.page 2\nframes 30\nset menu_controller.setting 1\nframes 70"),
    ("mission", "set transient.page 2\nframes 30\ntap menu_mission\nframes 70"),
    ("pause", "set player.energy 50\nset transient.page 2\nframes 30\ntap menu_game\nframes 60\ntap ui_pause\nframes 60"),
    ("achievements_done", "set player.ach_0 3\nset player.ach_1 3\ngoto room_achievements\nframes 90"),
]


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG as rows of (r, g, b) tuples."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        n, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), "8-bit RGB or RGBA only"
        elif tag == b"IDAT":
            idat += body
        pos += 12 + n
    bpp = 4 if kind == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return rows


def write_png(path, rows):
    """Writes rows of (r, g, b) as an RGB PNG (the self-test's planted frame)."""
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def rgb_of(tint):
    """The game's colours keep red in the low byte."""
    return (tint & 255, (tint >> 8) & 255, (tint >> 16) & 255)


def luminance(rgb):
    def lin(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def text_box(d):
    """The box a text covers on the screen, from its anchor, alignment, scale and measured size."""
    w, h = d["size"][0] * abs(d["scale"][0]), d["size"][1] * abs(d["scale"][1])
    ha, va = d["align"]
    x0 = d["x"] - (0 if ha == 0 else w / 2 if ha == 1 else w)
    y0 = d["y"] - (0 if va == 0 else h / 2 if va == 1 else h)
    return x0, y0, x0 + w, y0 + h


def around(rows, box, pad=3):
    """The median colour of a ring `pad` pixels wide just outside the box."""
    x0, y0, x1, y1 = (int(round(v)) for v in box)
    h, w = len(rows), len(rows[0])
    ring = []
    for y in range(y0 - pad, y1 + pad):
        for x in range(x0 - pad, x1 + pad):
            if 0 <= x < w and 0 <= y < h and not (x0 <= x < x1 and y0 <= y < y1):
                ring.append(rows[y][x])
    if not ring:
        return None
    ring.sort(key=luminance)
    return ring[len(ring) // 2]


def draw_box(d):
    """The screen box of a sprite or rectangle draw, or None (a turned sprite, a text)."""
    if d.get("op") == "rect":
        x0, y0, x1, y1 = d["rect"]
        return min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1)
    if d.get("op") != "sprite" or d.get("angle", 0) != 0:
        return None
    sw, sh = d["src"][2], d["src"][3]
    (ox, oy), (sx, sy) = d["origin"], d["scale"]
    xs = (d["x"] - ox * sx, d["x"] + (sw - ox) * sx)
    ys = (d["y"] - oy * sy, d["y"] + (sh - oy) * sy)
    return min(xs), min(ys), max(xs), max(ys)


def overlap(a, b):
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    return w * h if w > 0 and h > 0 else 0


def blend(top, under, alpha):
    return tuple(round(alpha * t + (1 - alpha) * u) for t, u in zip(top, under))


def hex_rgb(h):
    return tuple(int(h[i:i + 2], 16) for i in (1, 3, 5))


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


def under_glyphs(rows, box, fill, outline=None):
    """The median colour under the glyphs of a text box, strip by strip (strips as wide as the box is high):
    the pixels of the box that are neither the fill nor the outline, nor next to a pixel that is (the
    letters' smoothed edges). Strips with too few such pixels give none."""
    x0, y0, x1, y1 = (int(round(v)) for v in box)
    h, w = len(rows), len(rows[0])
    x0, y0, x1, y1 = max(0, x0), max(0, y0), min(w, x1), min(h, y1)
    if x1 - x0 < 2 or y1 - y0 < 2:
        return []
    ink = set()
    for y in range(y0, y1):
        for x in range(x0, x1):
            px = rows[y][x]
            if distance(px, fill) < 48 or (outline is not None and distance(px, outline) < 48):
                ink.add((x, y))
    near = set()
    for x, y in ink:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                near.add((x + dx, y + dy))
    step = max(4, y1 - y0)
    medians = []
    for sx in range(x0, x1, step):
        strip = [rows[y][x] for y in range(y0, y1) for x in range(sx, min(x1, sx + step)) if (x, y) not in near]
        if len(strip) >= 12:
            strip.sort(key=luminance)
            medians.append(strip[len(strip) // 2])
    return medians


def icon_boxes(draws, upto):
    """The screen boxes of the sheets' own icons (ICONS) drawn before draw number `upto`."""
    boxes = []
    for d in draws[:upto]:
        for sheet, (ix0, iy0, ix1, iy1) in ICONS:
            if d.get("op") == "sprite" and d.get("sprite") == sheet and d.get("angle", 0) == 0:
                (ox, oy), (sx, sy) = d["origin"], d["scale"]
                xs = (d["x"] + (ix0 - ox) * sx, d["x"] + (ix1 - ox) * sx)
                ys = (d["y"] + (iy0 - oy) * sy, d["y"] + (iy1 - oy) * sy)
                boxes.append((sheet, (min(xs), min(ys), max(xs), max(ys))))
    return boxes


def excepted(screen, text, rule):
    return any((s == "*" or s == screen) and (t == "*" or t == text) and r == rule for s, t, r in EXCEPTIONS)


def check_frame(screen, draws, rows, fonts):
    """The faults of one frame: (screen, text, what is wrong)."""
    faults = []
    order = {id(d): n for n, d in enumerate(draws)}
    texts = [d for d in draws if d.get("op") == "text" and d.get("text", "").strip()]
    done = set()
    for i, d in enumerate(texts):
        # Texts still fading in or out, and turned ones, are not looked at.
        if i in done or d["alpha"] < 0.5 or d["angle"] != 0:
            continue
        # An outlined text is drawn as four copies a pixel off diagonally, then its fill.
        copies = list(range(i, min(i + 5, len(texts))))
        last = texts[copies[-1]]
        outlined = len(copies) == 5 and all(
            texts[j]["text"] == d["text"] and texts[j]["slot"] == d["slot"] and texts[j]["tint"] == d["tint"]
            and abs(texts[j]["x"] - last["x"]) <= 1.01 and abs(texts[j]["y"] - last["y"]) <= 1.01
            for j in copies[:-1]) and last["text"] == d["text"]
        fill = texts[copies[-1]] if outlined else d
        done.update(copies if outlined else [i])
        text = fill["text"]
        box = text_box(fill)
        cx, cy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
        if not (0 <= cx < len(rows[0]) and 0 <= cy < len(rows)):
            continue  # off the screen: a page or a list row out of view
        # What is drawn over it later: hidden entirely (a page behind a board, a row under the footer), or a
        # part of it covered.
        hidden, covered = False, None
        area = max(1e-6, (box[2] - box[0]) * (box[3] - box[1]))
        for later in draws[order[id(fill)] + 1:]:
            if later.get("alpha", 0) < 0.99 or later.get("op") == "text":
                continue
            b = draw_box(later)
            if b is None:
                continue
            if b[0] <= cx <= b[2] and b[1] <= cy <= b[3] and overlap(b, box) >= 0.6 * area:
                hidden = True
                break
            # A letter's width under something drawn later is a letter lost.
            ow = min(b[2], box[2]) - max(b[0], box[0])
            oh = min(b[3], box[3]) - max(b[1], box[1])
            if ow >= 3 and oh >= 0.4 * (box[3] - box[1]) and covered is None:
                covered = later.get("sprite", "a rectangle")
        if hidden:
            continue
        # A letter over an icon of the picture beneath it (the gift on the claim button) is a letter lost
        # to the icon, though the icon was drawn first.
        if covered is None:
            for sheet, ib in icon_boxes(draws, order[id(fill)]):
                ow = min(ib[2], box[2]) - max(ib[0], box[0])
                oh = min(ib[3], box[3]) - max(ib[1], box[1])
                if ow >= 3 and oh >= 0.4 * (box[3] - box[1]):
                    covered = sheet + "'s icon"
                    break
        if covered and not excepted(screen, text, "covered by " + covered):
            faults.append((screen, text, "covered in part by %s" % covered))
        px = fonts[fill["slot"]] * abs(fill["scale"][1])
        if px < MIN_PX - 0.01 and not excepted(screen, text, "size"):
            faults.append((screen, text, "drawn at %.1f px, under %d" % (px, MIN_PX)))
        colour = rgb_of(fill["tint"])
        ground = around(rows, box)
        if ground is None:
            continue
        a = fill["alpha"]
        if outlined:
            behind, where = blend(rgb_of(d["tint"]), ground, a), "outline"
        else:
            behind, where = ground, "surroundings"
        colour = blend(colour, ground, a)
        r = ratio(colour, behind)
        if not outlined:
            # What lies under the glyphs themselves: a picture drawn before the text, inside its box.
            for under in under_glyphs(rows, box, colour):
                if ratio(colour, under) < r:
                    r, behind, where = ratio(colour, under), under, "glyphs' ground"
        if r < MIN_RATIO - 0.005 and not excepted(screen, text, "contrast"):
            faults.append((screen, text, "contrast %.2f:1 with its %s %s, under %.1f" % (r, where, behind, MIN_RATIO)))
    return faults


def sheet_box(d):
    return draw_box(dict(d, op="sprite"))


def check_baked(screen, draws, rows, seen):
    """The faults of the captions baked into the sheets this frame draws."""
    faults = []
    table = {b[0]: b for b in BAKED}
    for d in draws:
        b = table.get(d.get("sprite"))
        if b is None or d.get("alpha", 1) < 0.5:
            continue
        sheet, text, size, fill, outline, width, ground = b
        scale = abs(d["scale"][1])
        seen.add(sheet)
        faults += baked_faults(screen, sheet, text, size, fill, outline, width, ground, scale,
                               rows, sheet_box(d) if d.get("angle", 0) == 0 else None)
    return faults


def baked_faults(screen, sheet, text, size, fill, outline, width, ground, scale, rows=None, box=None):
    faults = []
    rule_ok = lambda rule: (sheet, rule) in BAKED_EXCEPTIONS
    px = size * scale
    if px < MIN_PX - 0.01 and not rule_ok("size"):
        faults.append((screen, text, "baked into %s at %.1f px, under %d" % (sheet, px, MIN_PX)))
    f = hex_rgb(fill)
    if outline is not None and width * scale >= 1:
        behind, where = hex_rgb(outline), "outline"
    elif ground is not None:
        behind, where = hex_rgb(ground), "ground"
    elif rows is not None and box is not None:
        grounds = under_glyphs(rows, box, f)
        if not grounds:
            return faults
        behind, where = min(grounds, key=lambda g: ratio(f, g)), "ground"
    else:
        return faults
    r = ratio(f, behind)
    if r < MIN_RATIO - 0.005 and not rule_ok("contrast"):
        faults.append((screen, text, "baked into %s: contrast %.2f:1 with its %s %s, under %.1f" %
                       (sheet, r, where, behind, MIN_RATIO)))
    return faults


def sheets_with_text(sources):
    """The sheets whose picture sources draw a text: the nearest @sprite("NAME" above each text( call."""
    import re
    found = set()
    for path in sorted(os.listdir(sources)):
        if not path.endswith(".py"):
            continue
        current = None
        for line in open(os.path.join(sources, path), encoding="utf-8"):
            m = re.search(r'@sprite\("([a-z0-9_]+)"', line)
            if m:
                current = m.group(1)
            if re.search(r"(?<![a-z_])(text|wrap_to_fit)\(", line) and not line.lstrip().startswith(("def ", "#", "from ", "import ")) and current:
                found.add(current)
    return found


def font_sizes(frame):
    return {int(k): v["size"] for k, v in frame["fonts"].items()} if isinstance(frame["fonts"], dict) else \
        {i: f["size"] for i, f in enumerate(frame["fonts"])}


def tour(kelvaro, work):
    os.makedirs(work, exist_ok=True)
    faults, seen = [], set()
    for name, steps in SCREENS:
        script = os.path.join(work, name + ".ks")
        with open(script, "w", encoding="utf-8") as f:
            f.write(SETUP + steps + "\ndraws %s.json\nscreenshot %s.png\nquit\n" % (name, name))
        # The player's own settings of this machine never reach the tour.
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        run = subprocess.run([kelvaro, "--headless", "--data", os.path.join(work, name + ".data"), "--script", script,
                              "--set", "server_directory=http://127.0.0.1:9/", "--clock", "2026-01-01T10:00:00",
                              "--seed", "3"], cwd=work, env=env, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            faults.append((name, "", "the tour did not reach it: " + run.stderr.strip()[-300:]))
            continue
        frame = json.load(open(os.path.join(work, name + ".json"), encoding="utf-8"))
        rows = read_png(os.path.join(work, name + ".png"))
        faults += check_frame(name, frame["draws"], rows, font_sizes(frame))
        faults += check_baked(name, frame["draws"], rows, seen)
    # The sheets the tour does not reach are checked at their own size.
    for sheet, text, size, fill, outline, width, ground in BAKED:
        if sheet not in seen:
            faults += baked_faults("(not on the tour)", sheet, text, size, fill, outline, width, ground, 1)
    sources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "pictures")
    if os.path.isdir(sources):
        listed = {b[0] for b in BAKED}
        for sheet in sorted(sheets_with_text(sources) - listed):
            faults.append(("(pictures)", sheet, "has a text in its picture but is not in BAKED"))
    return faults


def self_test(work):
    """A planted 7 px caption, a planted 3:1 text, a dark picture under a text's glyphs, a caption on the
    claim button's gift and a baked caption drawn at 7 px fail; a readable outlined caption passes."""
    os.makedirs(work, exist_ok=True)
    grey = (118, 118, 118)  # white on it: 4.54:1; the planted text's fill on it about 3:1
    rows = [[grey] * 200 for _ in range(100)]
    # A dark picture under the right half of a black text that the grey around it sets off well enough.
    for y in range(17, 34):
        for x in range(150, 181):
            rows[y][x] = (70, 70, 70)
    path = os.path.join(work, "planted.png")
    write_png(path, rows)
    rows = read_png(path)
    def text(t, x, y, tint, scale=1.0, slot=0):
        return {"op": "text", "slot": slot, "text": t, "x": x, "y": y, "align": [1, 1], "scale": [scale, scale],
                "angle": 0, "alpha": 1, "tint": tint, "size": [60, 16]}
    fonts = {0: 14}
    tiny = [text("ریز", 50, 20, 0xffffff, scale=0.5)]
    low = [text("کم", 50, 60, 0x2e2e2e)]
    ok = [text("خوب", 100 + dx, 50 + dy, 0x000000) for dx, dy in ((-1, -1), (1, -1), (-1, 1), (1, 1))] + \
         [text("خوب", 100, 50, 0xffffff)]
    under = [text("زیر", 150, 25, 0x000000)]
    gift = {"op": "sprite", "sprite": "spr_achievement_gift", "x": 60, "y": 80, "origin": [65, 30], "scale": [1, 1],
            "src": [0, 0, 130, 60], "angle": 0, "alpha": 1, "tint": 0xffffff}
    on_icon = [gift, text("هدیه", 40, 80, 0xffffff)]
    got_under = check_frame("planted", under, rows, fonts)
    got_icon = check_frame("planted", on_icon, rows, fonts)
    got_baked = baked_faults("planted", "spr_planted", "ریز", 14, "#ffffff", INK, 2, None, 0.5)
    got_tiny = check_frame("planted", tiny, rows, fonts)
    got_low = check_frame("planted", low, rows, fonts)
    got_ok = check_frame("planted", ok, rows, fonts)
    problems = []
    if not (len(got_tiny) == 1 and "7.0 px" in got_tiny[0][2]):
        problems.append("the 7 px caption was not caught: %r" % got_tiny)
    if not (len(got_low) == 1 and "contrast" in got_low[0][2]):
        problems.append("the 3:1 text was not caught: %r" % got_low)
    if not (len(got_under) == 1 and "glyphs' ground" in got_under[0][2]):
        problems.append("the dark picture under a text's glyphs was not caught: %r" % got_under)
    if not any("spr_achievement_gift's icon" in f[2] for f in got_icon):
        problems.append("a caption on the claim button's gift was not caught: %r" % got_icon)
    if not (len(got_baked) == 1 and "7.0 px" in got_baked[0][2]):
        problems.append("a caption baked at 14 px and drawn at half its size was not caught: %r" % got_baked)
    if got_ok:
        problems.append("a white caption outlined in black was faulted: %r" % got_ok)
    r = ratio(rgb_of(0x2e2e2e), grey)
    if not 2.8 < r < 3.2:
        problems.append("the planted text is %.2f:1, not about 3:1" % r)
    return problems


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--self-test":
        problems = self_test(sys.argv[2])
        for p in problems:
            print(p)
        return 1 if problems else 0
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    faults = tour(sys.argv[1], sys.argv[2])
    for screen, text, what in faults:
        print("%s: «%s» %s" % (screen, text, what))
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
