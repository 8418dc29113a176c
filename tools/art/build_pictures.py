#!/usr/bin/env python3
# Turns the picture sources (assets/pictures/*.py drawing descriptions, rig and pose files, icons)
# into one PNG sheet per sprite and sprites.json; only sheets whose SVG changed are rendered again.
# Each sheet is rendered as a grid of whole frames, then packed (the pack tool keeps each frame's visible
# rectangle, identical frames once) when that saves a tenth of its pixels; sprites.json then lists every
# frame's rectangle on the sheet and its place in the frame.
import argparse
import concurrent.futures
import hashlib
import importlib.util
import json
import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import kit  # noqa: E402


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return True


def font_config(work, font_dir):
    conf = os.path.join(work, "fonts.conf")
    cache = os.path.join(work, "fontcache")
    os.makedirs(cache, exist_ok=True)
    text = ('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
            '  <dir>%s</dir>\n  <cachedir>%s</cachedir>\n</fontconfig>\n' % (font_dir, cache))
    write_if_changed(conf, text.encode())
    return conf


def load_sources(src):
    names = sorted(n for n in os.listdir(src) if n.endswith(".py") and not n.startswith("_"))
    for n in names:
        found = importlib.util.spec_from_file_location("pictures_" + n[:-3], os.path.join(src, n))
        mod = importlib.util.module_from_spec(found)
        found.loader.exec_module(mod)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--npm", required=True)
    ap.add_argument("--rsvg", default="rsvg-convert")
    ap.add_argument("--pack", required=True, help="the pack tool (kelvaro-pack-cells)")
    ap.add_argument("--only", default="", help="comma-separated sprite names (for drawing sessions)")
    a = ap.parse_args()

    os.environ["KELVARO_NPM_DIR"] = a.npm
    os.environ["KELVARO_PICTURES_SRC"] = a.src
    sheets = os.path.join(a.out, "sprites")
    svgs = os.path.join(a.work, "svg")
    grids = os.path.join(a.work, "grid")
    for d in (a.out, sheets, svgs, grids):
        os.makedirs(d, exist_ok=True)
    # text measuring while the sources draw uses the same renderer and fonts as the sheets
    os.environ["FONTCONFIG_FILE"] = font_config(a.work, os.path.join(a.npm, "vazirmatn", "fonts", "ttf"))
    os.environ["KELVARO_RSVG"] = a.rsvg
    os.environ["KELVARO_PICTURES_WORK"] = a.work
    env = dict(os.environ)

    load_sources(a.src)
    only = set(x for x in a.only.split(",") if x)
    seen = set()
    table = {}
    jobs = []
    for sp in kit.registry:
        if sp.name in seen:
            sys.exit("picture %s is defined twice" % sp.name)
        seen.add(sp.name)
        if only and sp.name not in only:
            continue
        svg, W, H = kit.sheet_svg(sp)
        data = svg.encode("utf-8")
        svg_path = os.path.join(svgs, sp.name + ".svg")
        grid_path = os.path.join(grids, sp.name + ".png")
        stamp = os.path.join(svgs, sp.name + ".sha1")
        digest = hashlib.sha1(data).hexdigest()
        old = open(stamp).read() if os.path.exists(stamp) else ""
        if old != digest or not os.path.exists(grid_path):
            write_if_changed(svg_path, data)
            render_job = (svg_path, grid_path, stamp, digest, W, H)
        else:
            render_job = None
        jobs.append((sp, render_job))
        table[sp.name] = {"file": "sprites/%s.png" % sp.name, "frames": sp.frames, "width": sp.w,
                          "height": sp.h, "columns": sp.columns, "xorigin": sp.origin[0],
                          "yorigin": sp.origin[1]}
    pack_time = os.path.getmtime(a.pack)

    def render(job):
        sp, render_job = job
        if render_job:
            svg_path, grid_path, stamp, digest, W, H = render_job
            r = subprocess.run([a.rsvg, "-w", str(W), "-h", str(H), "-o", grid_path, svg_path],
                               env=env, capture_output=True, text=True)
            if r.returncode != 0:
                return "%s: %s" % (os.path.basename(svg_path), r.stderr.strip())
        grid_path = os.path.join(grids, sp.name + ".png")
        png_path = os.path.join(sheets, sp.name + ".png")
        record = os.path.join(grids, sp.name + ".cells.json")
        if (render_job or not os.path.exists(png_path) or not os.path.exists(record)
                or os.path.getmtime(record) < pack_time):
            r = subprocess.run([a.pack, grid_path, png_path, str(sp.w), str(sp.h), str(sp.frames),
                                str(sp.columns)], capture_output=True, text=True)
            if r.returncode != 0:
                return "%s: %s" % (sp.name, r.stderr.strip())
            with open(record, "w") as f:
                f.write(r.stdout)
        with open(record) as f:
            packed = json.load(f)
        if packed.get("packed"):
            table[sp.name]["cells"] = packed["cells"]
        if render_job:
            with open(render_job[2], "w") as f:
                f.write(render_job[3])
        return None

    rendered = sum(1 for _, j in jobs if j)
    workers = max(1, min(len(jobs), os.cpu_count() or 2))
    errors = []
    if jobs:
        with concurrent.futures.ThreadPoolExecutor(workers) as ex:
            errors = [e for e in ex.map(render, jobs) if e]
    if errors:
        sys.exit("rendering failed:\n" + "\n".join(errors))
    if only:
        # the sheets drawn again may have been packed differently: their entries change, the rest stay
        listed = os.path.join(a.out, "sprites.json")
        if os.path.exists(listed):
            with open(listed) as f:
                whole = json.load(f)
            whole.update(table)
            write_if_changed(listed, (json.dumps(whole, indent=1, sort_keys=True) + "\n").encode())
        return
    # sheets of pictures that no longer exist go away
    for folder in (sheets, grids):
        for n in os.listdir(folder):
            base = n.split(".")[0]
            if (n.endswith(".png") or n.endswith(".cells.json")) and base not in table:
                os.remove(os.path.join(folder, n))
    write_if_changed(os.path.join(a.out, "sprites.json"),
                     (json.dumps(table, indent=1, sort_keys=True) + "\n").encode())
    write_if_changed(os.path.join(a.out, "icons_used.json"),
                     (json.dumps(kit.icons_used(), indent=1) + "\n").encode())
    credits = os.path.join(os.path.dirname(a.src), "credits.txt")
    if os.path.exists(credits):
        shutil.copyfile(credits, os.path.join(a.out, "credits.txt"))
    print("pictures: %d sprites, %d sheets rendered, %d packed" %
          (len(table), rendered, sum(1 for v in table.values() if "cells" in v)))


if __name__ == "__main__":
    main()
