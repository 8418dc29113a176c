#!/usr/bin/env python3
"""Lays out the browser build: the assets the bundle takes (stage), then the served folder (site): the
page, its script, the game's script, wasm and bundle under names carrying their content's hash, the
manifest, the icons, the service worker, and gzip and brotli copies of what compresses."""
import argparse
import concurrent.futures
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys

# What the runtime reads of the built assets; the rest (sources, build files) stays behind.
ASSET_FILES = ["sprites.json", "sounds.json", "credits.txt"]
ASSET_DIRS = ["sprites", "sounds"]
COMPRESSED = (".js", ".wasm", ".data", ".html", ".webmanifest", ".ttf", ".svg", ".json")


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def copy_if_changed(src, dst):
    if os.path.exists(dst) and os.path.getsize(src) == os.path.getsize(dst) and digest(src) == digest(dst):
        return
    shutil.copyfile(src, dst)


def quantise(src, dst):
    """A sheet in at most 256 colours with alpha (the art is flat: a quarter of the bytes, the same look);
    the sheet as it is when that would lose too much or gain nothing."""
    if os.path.exists(dst) and os.path.getmtime(dst) >= os.path.getmtime(src):
        return
    if shutil.which("pngquant"):
        r = subprocess.run(["pngquant", "--quality=70-95", "--speed", "3", "--strip", "--skip-if-larger",
                            "--force", "--output", dst + ".tmp", src], capture_output=True)
        if r.returncode == 0:
            os.replace(dst + ".tmp", dst)
            return
    shutil.copyfile(src, dst)


def stage(src, dst, jobs):
    """Copies the runtime's assets into dst: the sheets quantised, sounds as OGG (a WAV weighs ten times
    as much), the fonts beside them with fonts.json pointing at the bundle's copies."""
    os.makedirs(dst, exist_ok=True)
    for name in ASSET_FILES:
        if os.path.exists(os.path.join(src, name)):
            copy_if_changed(os.path.join(src, name), os.path.join(dst, name))
    for d in ASSET_DIRS:
        os.makedirs(os.path.join(dst, d), exist_ok=True)
    sheets = [n for n in sorted(os.listdir(os.path.join(src, "sprites"))) if n.endswith(".png")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for _ in pool.map(lambda n: quantise(os.path.join(src, "sprites", n), os.path.join(dst, "sprites", n)),
                          sheets):
            pass

    with open(os.path.join(src, "sounds.json"), encoding="utf-8") as f:
        sounds = json.load(f)
    for info in sounds.values():
        path = info["file"]
        base, ext = os.path.splitext(path)
        out = base + ".ogg"
        src_file, dst_file = os.path.join(src, path), os.path.join(dst, out)
        if ext == ".ogg":
            copy_if_changed(src_file, dst_file)
        elif not os.path.exists(dst_file) or os.path.getmtime(dst_file) < os.path.getmtime(src_file):
            subprocess.run(["sox", src_file, "-C", "4", dst_file], check=True)
        info["file"] = out
    write_if_changed(os.path.join(dst, "sounds.json"), json.dumps(sounds, indent=1, sort_keys=True))

    with open(os.path.join(src, "fonts.json"), encoding="utf-8") as f:
        fonts = json.load(f)
    os.makedirs(os.path.join(dst, "fonts"), exist_ok=True)

    def where(path):
        # A relative file lies in the asset folder; Debian's fonts stand by their full path.
        return path if os.path.isabs(path) else os.path.join(src, path)

    def bundle_font(path):
        name = os.path.basename(path)
        copy_if_changed(where(path), os.path.join(dst, "fonts", name))
        return "fonts/" + name

    for slot in fonts.get("slots", []) + ([fonts["credits"]] if "credits" in fonts else []):
        slot["files"] = [bundle_font(p) for p in slot.get("files", []) if os.path.exists(where(p))]
    write_if_changed(os.path.join(dst, "fonts.json"), json.dumps(fonts, ensure_ascii=False, indent=1))


def write_if_changed(path, text):
    data = text.encode("utf-8")
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def hashed(src, site, stem, ext):
    name = "%s.%s%s" % (stem, digest(src)[:12], ext)
    copy_if_changed(src, os.path.join(site, name))
    return name


def compress(path, brotli):
    for suffix, make in ((".gz", None), (".br", brotli)):
        out = path + suffix
        if os.path.exists(out) and os.path.getmtime(out) >= os.path.getmtime(path):
            continue
        if suffix == ".gz":
            with open(path, "rb") as f, open(out + ".tmp", "wb") as g:
                # No name and no time in the header: the same file gives the same copy.
                with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=g, mtime=0) as z:
                    shutil.copyfileobj(f, z)
            os.replace(out + ".tmp", out)
        elif make:
            subprocess.run([make, "-q", "9", "-f", "-o", out, path], check=True)


def site(args):
    out = args.site
    os.makedirs(out, exist_ok=True)
    files = {}
    for ext in (".wasm", ".data"):
        files["kelvaro" + ext] = hashed(os.path.join(args.app, "kelvaro" + ext), out, "kelvaro", ext)
    game_js = hashed(os.path.join(args.app, "kelvaro.js"), out, "kelvaro", ".js")
    page_js = hashed(os.path.join(args.page, "page.js"), out, "page", ".js")
    start = hashed(os.path.join(args.assets, "sprites", args.start_picture), out, "start", ".png")
    font = hashed(args.font, out, "font", ".ttf")
    icons = []
    for size, png in ((192, args.icon_192), (512, args.icon_512)):
        icons.append({"src": hashed(png, out, "icon-%d" % size, ".png"), "sizes": "%dx%d" % (size, size),
                      "type": "image/png", "purpose": "any maskable"})
    kept = sorted(set(list(files.values()) + [game_js, page_js, start, font] + [i["src"] for i in icons]))

    with open(os.path.join(args.page, "index.html"), encoding="utf-8") as f:
        page = f.read()
    for key, value in (("@FILES@", json.dumps(files)), ("@PAGE_JS@", page_js), ("@GAME_JS@", game_js),
                       ("@START@", start), ("@FONT@", font), ("@ICON_192@", icons[0]["src"])):
        page = page.replace(key, value)
    write_if_changed(os.path.join(out, "index.html"), page)
    # The same page under its content's name: the service worker keeps it beside the files it names.
    page_copy = hashed(os.path.join(out, "index.html"), out, "index", ".html")
    with open(os.path.join(args.page, "manifest.webmanifest"), encoding="utf-8") as f:
        manifest = f.read().replace("@ICONS@", json.dumps(icons, indent=2))
    write_if_changed(os.path.join(out, "manifest.webmanifest"), manifest)
    version = hashlib.sha256((page + manifest + " ".join(kept)).encode("utf-8")).hexdigest()[:12]
    with open(os.path.join(args.page, "sw.js"), encoding="utf-8") as f:
        sw = f.read().replace("@VERSION@", version).replace("@PAGE@", page_copy).replace("@FILES@", json.dumps(kept))
    write_if_changed(os.path.join(out, "sw.js"), sw)

    served = set(kept) | {"index.html", page_copy, "manifest.webmanifest", "sw.js"}
    brotli = shutil.which("brotli")
    for name in sorted(served):
        if name.endswith(COMPRESSED):
            compress(os.path.join(out, name), brotli)
    # Files of earlier builds go, with their compressed copies.
    for name in os.listdir(out):
        base = name[:-3] if name.endswith((".gz", ".br")) else name
        if base not in served or (name != base and not base.endswith(COMPRESSED)):
            os.remove(os.path.join(out, name))
    print("build-web: %s" % out)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    sub = p.add_subparsers(dest="what", required=True)
    s = sub.add_parser("stage")
    s.add_argument("src")
    s.add_argument("dst")
    s.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    w = sub.add_parser("site")
    w.add_argument("--app", required=True, help="the folder with kelvaro.js, .wasm and .data")
    w.add_argument("--page", required=True, help="the page's sources")
    w.add_argument("--assets", required=True, help="the staged assets")
    w.add_argument("--start-picture", default="spr_login_bg.png")
    w.add_argument("--font", required=True)
    w.add_argument("--icon-192", required=True)
    w.add_argument("--icon-512", required=True)
    w.add_argument("site")
    a = p.parse_args()
    if a.what == "stage":
        stage(a.src, a.dst, a.jobs)
    else:
        site(a)
    return 0


if __name__ == "__main__":
    sys.exit(main())
