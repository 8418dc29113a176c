#!/usr/bin/env python3
"""Lays out the browser build: the assets the packs take (stage), then the served folder (site): the
page, its script, the game's script, wasm and asset packs under names carrying their content's hash, the
manifest, the icons, the service worker, and gzip and brotli copies of what compresses."""
import argparse
import concurrent.futures
import fnmatch
import gzip
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

# What the runtime reads of the built assets; the rest (sources, build files) stays behind.
ASSET_FILES = ["sprites.json", "sounds.json", "credits.txt"]
ASSET_DIRS = ["sprites", "sounds"]
COMPRESSED = (".js", ".wasm", ".data", ".html", ".webmanifest", ".ttf", ".svg", ".json")

# The asset packs in the order the page fetches them: the first before the game starts (the settings, the
# catalogues, the game's own faces and the login scenes' hall and standing fighter), the second at once after
# it, while the login scenes stand (what the first menu draws and plays, the first tutorial board's voice,
# and the fighter's idling and tired poses, which the login shows only after standing five seconds or to a
# player with no energy left, one whose earlier visit has kept the whole build),
# the others after the menu is drawn, in the order a new player needs them: the tutorial's voices, the
# menu's other animations and sounds (the practice blows, the mines' workers), the run the tutorial leads
# into, the music, then the other scenes and the fallback faces. A file goes to the first pack one of whose
# patterns its path matches and none of whose `except` patterns does; what none takes goes to the pack
# marked `rest`. A scene of `scenes` waits until its pack is in; a sheet or sound of the menu that is still
# on its way shows (or plays) once it has arrived.
PACKS = [
    {"name": "start", "scenes": [],
     "files": ["sprites.json", "sounds.json", "fonts.json", "fonts/*", "sprites/spr_login_bg.*",
               "sprites/spr_fighter_stand.*"],
     "except": ["fonts/fallback-*"]},
    {"name": "menu", "scenes": ["room_menu", "room_other_tab"], "files": [], "rest": True},
    {"name": "voices", "scenes": [], "files": ["sounds/sound_tutorial_[1-9]*"]},
    {"name": "menu-more", "scenes": [],
     "files": ["sprites/spr_fighter_punch.*", "sprites/spr_fighter_kick.*", "sprites/spr_fighter_head.*",
               "sprites/spr_fighter_pick_dig.*", "sprites/spr_fighter_pick_tired.*", "sprites/spr_spider*",
               "sprites/spr_worker_*", "sprites/spr_poster.*", "sounds/sound_practice_*", "sounds/sound_work_*",
               "sounds/sound_spider.*", "sounds/sound_roar.*", "sounds/sound_breath.*", "sounds/sound_hit_*",
               "sounds/sound_levelup.*", "sounds/sound_gift.*", "sounds/sound_lost.*", "sounds/sound_sell.*",
               "sounds/sound_upgrade.*", "sounds/sound_buy.*", "sounds/sound_point.*"]},
    {"name": "run", "scenes": ["room_game"],
     "files": ["sprites/spr_game_*", "sprites/spr_snag_*", "sprites/spr_chaser_*", "sprites/spr_fighter_walk.*",
               "sprites/spr_fighter_die.*", "sprites/spr_pause_board.*", "sprites/spr_button_resume.*",
               "sprites/spr_button_menu.*", "sprites/spr_ui_pause.*", "sounds/sound_die.*", "sounds/sound_walk.*",
               "sounds/sound_knife_*", "sounds/sound_sword_*", "sounds/sound_knight.*", "sounds/sound_nurse.*",
               "sounds/sound_bodybuilder.*", "sounds/sound_snag_*"]},
    {"name": "music", "scenes": [], "files": ["sounds/music_*"]},
    {"name": "more", "scenes": ["room_levelup", "room_achievements", "room_leaderboard", "room_profile", "room_credits", "room_transfer"],
     "files": ["sprites/spr_achievement_*", "sprites/spr_leaderboard_*", "sprites/spr_levelup_*",
               "sprites/spr_credits_*", "sprites/spr_profile_*", "credits.txt", "fonts/fallback-*"]},
]

# What the game's own faces keep: every letter of the Arabic block (FreeType's light hinting measures
# from the base letters, so without them the drawn text shifts), every presentation form the shaping
# draws, Persian and Latin digits, Latin-1, Latin Extended-A and the punctuation, for the names players type.
OWN_FACE_POINTS = "U+0020-007E,U+00A0-017F,U+0600-06FF,U+FB50-FBFF,U+FE70-FEFF,U+2000-206F,U+20AC,U+FDFC,U+FFFD"
# What the fallback faces keep: the scripts players' names may hold beyond the game's own faces.
FALLBACK_POINTS = ("U+0020-007E,U+00A0-02FF,U+0370-03FF,U+0400-04FF,U+0600-06FF,U+0750-077F,U+08A0-08FF,"
                   "U+1E00-1EFF,U+2000-206F,U+20A0-20CF,U+FB50-FDFF,U+FE70-FEFF")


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

    def bundle_font(path, own):
        # The game's own faces travel in the first pack; a fallback face only serves names, so it follows later.
        name = os.path.basename(path) if own else "fallback-" + os.path.basename(path)
        subset(where(path), os.path.join(dst, "fonts", name), OWN_FACE_POINTS if own else FALLBACK_POINTS)
        return "fonts/" + name

    for slot in fonts.get("slots", []) + ([fonts["credits"]] if "credits" in fonts else []):
        present = [p for p in slot.get("files", []) if os.path.exists(where(p))]
        slot["files"] = [bundle_font(p, i == 0) for i, p in enumerate(present)]
    # A face an earlier layout kept and this one does not would travel in the first pack for nothing.
    named = {f for slot in fonts.get("slots", []) + [fonts.get("credits", {})] for f in slot.get("files", [])}
    for name in os.listdir(os.path.join(dst, "fonts")):
        if "fonts/" + name not in named:
            os.remove(os.path.join(dst, "fonts", name))
    write_if_changed(os.path.join(dst, "fonts.json"), json.dumps(fonts, ensure_ascii=False, indent=1))


def subset_command():
    """fontTools' subsetter: this interpreter's, or Debian's python3 when this one lacks fontTools."""
    try:
        import fontTools.subset  # noqa: F401
        return [sys.executable, "-m", "fontTools.subset"]
    except ImportError:
        return ["/usr/bin/python3", "-m", "fontTools.subset"]


def subset(src, dst, points):
    """The face with only the code points the game can draw; the tables a cmap-only renderer never reads
    (SDL_ttf draws without HarfBuzz: no substitution, positioning or kerning) go."""
    if os.path.exists(dst) and os.path.getmtime(dst) >= max(os.path.getmtime(src), os.path.getmtime(__file__)):
        return
    subprocess.run(subset_command() + [src, "--unicodes=" + points, "--layout-features=", "--notdef-outline",
                    "--drop-tables+=GSUB,GPOS,GDEF,DSIG,FFTM", "--output-file=" + dst + ".tmp"], check=True)
    os.replace(dst + ".tmp", dst)


def pack_of(rel):
    for pack in PACKS:
        if any(fnmatch.fnmatchcase(rel, pattern) for pattern in pack["files"]) and \
                not any(fnmatch.fnmatchcase(rel, pattern) for pattern in pack.get("except", [])):
            return pack["name"]
    return next(p["name"] for p in PACKS if p.get("rest"))


def file_packager():
    emcc = shutil.which("emcc")
    if not emcc:
        sys.exit("layout: emcc is missing (its file_packager makes the asset packs)")
    return os.path.join(os.path.dirname(os.path.realpath(emcc)), "tools", "file_packager.py")


def make_packs(assets, settings, work):
    """Each pack as emscripten's file packager makes it: NAME.data with the files and NAME.js that writes
    them into the file system (before the game starts, or at once when it runs already). The first pack
    also carries the settings. Returns {name: (data, loader, {file: (start, end)})}."""
    assets, settings, work = os.path.abspath(assets), os.path.abspath(settings), os.path.abspath(work)
    os.makedirs(work, exist_ok=True)
    members = {p["name"]: [] for p in PACKS}
    for root, _, names in os.walk(assets):
        for n in names:
            rel = os.path.relpath(os.path.join(root, n), assets).replace(os.sep, "/")
            members[pack_of(rel)].append(rel)
    made = {}
    for pack in PACKS:
        name = pack["name"]
        args = ["%s@/assets/%s" % (os.path.join(assets, rel), rel) for rel in sorted(members[name])]
        if pack is PACKS[0]:
            args.append(settings + "@/config/settings.ini")
        data, loader = os.path.join(work, name + ".data"), os.path.join(work, name + ".js")
        r = subprocess.run([sys.executable, file_packager(), name + ".data.tmp", "--preload"] + args +
                           ["--js-output=" + loader + ".tmp"], capture_output=True, text=True, cwd=work)
        if r.returncode != 0:
            sys.exit("layout: the file packager failed on the %s pack:\n%s" % (name, r.stderr))
        with open(loader + ".tmp", encoding="utf-8") as f:
            js = f.read()
        # The loader names the package's file as the page asks for it, and the same files give the same
        # loader: the packager's random id (only its IndexedDB cache reads it) becomes the data's digest.
        js = js.replace(name + ".data.tmp", name + ".data")
        js = re.sub(r'"package_uuid": "[0-9a-f-]+"', '"package_uuid": "%s"' % digest(data + ".tmp")[:32], js)
        write_if_changed(loader, js)
        os.remove(loader + ".tmp")
        copy_if_changed(data + ".tmp", data)
        os.remove(data + ".tmp")
        places = {m.group(1): (int(m.group(2)), int(m.group(3))) for m in re.finditer(
            r'"filename": "([^"]+)", "start": (\d+), "end": (\d+)', js)}
        made[name] = (data, loader, places)
    return made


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


def site(args, made):
    out = args.site
    os.makedirs(out, exist_ok=True)
    files = {}
    files["kelvaro.wasm"] = hashed(os.path.join(args.app, "kelvaro.wasm"), out, "kelvaro", ".wasm")
    game_js = hashed(os.path.join(args.app, "kelvaro.js"), out, "kelvaro", ".js")
    page_js = hashed(os.path.join(args.page, "page.js"), out, "page", ".js")
    start = hashed(os.path.join(args.assets, "sprites", args.start_picture), out, "start", ".png")
    packs = []
    for pack in PACKS:
        data, loader, places = made[pack["name"]]
        files[pack["name"] + ".data"] = hashed(data, out, pack["name"], ".data")
        packs.append({"name": pack["name"], "data": files[pack["name"] + ".data"],
                      "loader": hashed(loader, out, "pack-" + pack["name"], ".js"),
                      "bytes": os.path.getsize(data), "scenes": pack["scenes"]})
    # The page's own face is the game's, read out of the first pack once it is in.
    face = made[PACKS[0]["name"]][2].get("/assets/" + args.font)
    if not face:
        sys.exit("layout: the page's face %s is not in the first pack" % args.font)
    packs[0]["face"] = list(face)
    build = {"game": game_js, "wasm": files["kelvaro.wasm"],
             "wasm_bytes": os.path.getsize(os.path.join(args.app, "kelvaro.wasm")), "packs": packs}
    icons = []
    for size, png in ((192, args.icon_192), (512, args.icon_512)):
        icons.append({"src": hashed(png, out, "icon-%d" % size, ".png"), "sizes": "%dx%d" % (size, size),
                      "type": "image/png", "purpose": "any maskable"})
    # The packs' data and loaders in the order the page fetches them, the first pack first.
    kept = sorted(set([files["kelvaro.wasm"], game_js, page_js, start] + [i["src"] for i in icons]))
    kept += [name for p in packs for name in (p["data"], p["loader"])]

    # What the game starts on is asked for while the page's own script is still on its way (the page then
    # fetches the same files and gets these replies); only where a canvas can draw at all, since elsewhere
    # the page says so and fetches nothing.
    preload = ("<script>(function () {\n"
               "  var c = document.createElement('canvas');\n"
               "  if (!(c.getContext('2d') || c.getContext('webgl'))) return;\n"
               "  %s.forEach(function (href) {\n"
               "    var l = document.createElement('link');\n"
               "    l.rel = 'preload'; l.as = 'fetch'; l.crossOrigin = 'anonymous'; l.href = href;\n"
               "    document.head.appendChild(l);\n"
               "  });\n"
               "})();</script>") % json.dumps([files["kelvaro.wasm"], packs[0]["data"], packs[0]["loader"], game_js])
    with open(os.path.join(args.page, "index.html"), encoding="utf-8") as f:
        page = f.read()
    for key, value in (("@FILES@", json.dumps(files)), ("@BUILD@", json.dumps(build)), ("@PAGE_JS@", page_js),
                       ("@GAME_JS@", game_js), ("@START@", start), ("@ICON_192@", icons[0]["src"]),
                       ("@PRELOAD@", preload)):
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
    w.add_argument("--font", required=True, help="the page's face, as the staged assets name it (fonts/X.ttf)")
    w.add_argument("--settings", required=True, help="the game's settings.ini")
    w.add_argument("--packs", required=True, help="a work folder for the asset packs")
    w.add_argument("--icon-192", required=True)
    w.add_argument("--icon-512", required=True)
    w.add_argument("site")
    a = p.parse_args()
    if a.what == "stage":
        stage(a.src, a.dst, a.jobs)
    else:
        site(a, make_packs(a.assets, a.settings, a.packs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
