#!/usr/bin/env python3
# Contact sheets: one PNG per sprite with every frame in a numbered cell and its origin marked,
# plus sounds.txt listing every sound with its duration (when sounds.json is built).
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess


def sheet(name, s, assets, out, rsvg):
    # the sheet sits beside the contact sheet's SVG while it renders: rsvg reads files only there
    src_copy = os.path.join(out, name + ".src.png")
    shutil.copyfile(os.path.join(assets, s["file"]), src_copy)
    w, h, n, cols = s["width"], s["height"], s["frames"], s["columns"]
    rows_src = (n + cols - 1) // cols
    gc = max(1, min(n, max(1, 1600 // (w + 8))))
    gr = (n + gc - 1) // gc
    cw, ch = w + 8, h + 26
    W, H = gc * cw + 8, gr * ch + 40
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
             'width="%d" height="%d">' % (W, H),
             '<rect width="%d" height="%d" fill="#3a3f4a"/>' % (W, H),
             '<text x="8" y="24" font-family="DejaVu Sans" font-size="16" fill="#fff">%s  %d frames  %dx%d  '
             'origin %d,%d</text>' % (name, n, w, h, s["xorigin"], s["yorigin"])]
    for k in range(n):
        x, y = 8 + (k % gc) * cw, 40 + (k // gc) * ch
        sx, sy = (k % cols) * w, (k // cols) * h
        parts.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#8a93a3"/>' % (x, y, w, h))
        parts.append('<svg x="%d" y="%d" width="%d" height="%d" viewBox="%d %d %d %d">'
                     '<image width="%d" height="%d" xlink:href="%s"/></svg>'
                     % (x, y, w, h, sx, sy, w, h, cols * w, rows_src * h, name + ".src.png"))
        ox, oy = x + s["xorigin"], y + s["yorigin"]
        parts.append('<path d="M%d %d h10 M%d %d v10" stroke="#ff2bd6" stroke-width="1.5" transform="translate(-5 -5)"/>'
                     % (ox, oy, ox, oy))
        parts.append('<text x="%d" y="%d" font-family="DejaVu Sans" font-size="14" fill="#ffe14a">%d</text>'
                     % (x + 2, y + h + 16, k))
    parts.append("</svg>")
    svg_path = os.path.join(out, name + ".svg")
    with open(svg_path, "w") as f:
        f.write("".join(parts))
    r = subprocess.run([rsvg, "-o", os.path.join(out, name + ".png"), svg_path], capture_output=True, text=True)
    os.remove(svg_path)
    os.remove(src_copy)
    return None if r.returncode == 0 else "%s: %s" % (name, r.stderr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--assets", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--rsvg", default="rsvg-convert")
    ap.add_argument("--only", default="")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    with open(os.path.join(a.assets, "sprites.json")) as f:
        sprites = json.load(f)
    only = set(x for x in a.only.split(",") if x)
    names = [n for n in sorted(sprites) if not only or n in only]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as ex:
        errs = [e for e in ex.map(lambda n: sheet(n, sprites[n], a.assets, a.out, a.rsvg), names) if e]
    snd = os.path.join(a.assets, "sounds.json")
    if os.path.exists(snd):
        with open(snd) as f:
            sounds = json.load(f)
        with open(os.path.join(a.out, "sounds.txt"), "w") as f:
            for n in sorted(sounds):
                s = sounds[n]
                f.write("%-28s %7.2f s%s  %s\n" % (n, s.get("duration", 0), "  music" if s.get("music") else "", s["file"]))
    if errs:
        raise SystemExit("\n".join(errs))
    print("gallery: %d contact sheets in %s" % (len(names), a.out))


if __name__ == "__main__":
    main()
