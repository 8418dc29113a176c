#!/usr/bin/env python3
# Renders one sound of the game from its text source, or gathers the rendered sounds into
# sounds.json. Python 3 standard library only; sox encodes OGG, espeak-ng speaks the voice clips.
import argparse
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import music  # noqa: E402
import synth  # noqa: E402
from synth import recipe_error  # noqa: E402


def write_wav(path, channels, sr):
    """16-bit PCM, written to a temporary name and renamed so a failed run leaves nothing."""
    n = len(channels[0])
    frames = bytearray()
    pack = struct.Struct("<" + "h" * len(channels)).pack
    for i in range(n):
        frames += pack(*(max(-32767, min(32767, int(round(c[i] * 32767.0)))) for c in channels))
    tmp = path + ".part"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(sr)
        w.writeframes(bytes(frames))
    os.replace(tmp, path)


def read_wav(path):
    """Mono floats and the rate of a 16-bit WAV (channels averaged)."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise recipe_error(path + ": not 16-bit")
        ch = w.getnchannels()
        sr = w.getframerate()
        data = w.readframes(w.getnframes())
    vals = struct.unpack("<%dh" % (len(data) // 2), data)
    if ch == 1:
        return [v / 32768.0 for v in vals], sr
    return [sum(vals[i:i + ch]) / (ch * 32768.0) for i in range(0, len(vals), ch)], sr


def write_meta(path, name, file, duration, is_music):
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"name": name, "file": file, "duration": round(duration, 4), "music": is_music}, f)
        f.write("\n")


def sound_name(path):
    return os.path.splitext(os.path.basename(path))[0]


def seed_of(name):
    return zlib.crc32(name.encode("utf-8"))


def render_effect(recipe_path, out_path, meta_path):
    name = sound_name(recipe_path)
    with open(recipe_path, encoding="utf-8") as f:
        head, layers = synth.parse_layers(synth.parse_lines(f.read()))
    if not layers:
        raise recipe_error(recipe_path + ": no [layer]")
    opts = {"rate": 44100, "duration": None, "loudness": -18.0, "peak": -1.5,
            "fade_in": 0.002, "fade_out": 0.01, "echo": None}
    for number, key, args in head:
        if key not in opts:
            raise recipe_error("%s line %d: unknown setting %s" % (recipe_path, number, key))
        opts[key] = tuple(float(a) for a in args) if key == "echo" else float(args[0])
    sr = int(opts["rate"])
    if opts["duration"] is None:
        end = 0.0
        for ly in layers:
            if ly.env[0] == "perc":
                life = ly.env[1] + ly.env[2]
            elif ly.env[0] == "points":
                life = max(t for t, _ in ly.env[1])
            else:
                life = (ly.length if ly.length is not None else 0.5) + ly.tail()
            if ly.length is not None and ly.env[0] == "perc":
                life = min(life, ly.length)
            count, every, _ = ly.repeat
            end = max(end, ly.start + (count - 1) * every + life)
        opts["duration"] = end
    total = max(1, int(opts["duration"] * sr))
    x = synth.render_layers(layers, sr, random.Random(seed_of(name)), total)
    if opts["echo"]:
        delay, fb, mix = opts["echo"]
        d = max(1, int(delay * sr))
        y = list(x)
        for i in range(d, len(y)):
            y[i] += fb * y[i - d]
        x = [a + mix * (b - a) for a, b in zip(x, y)]
    x = synth.finish(x, sr, opts["loudness"], opts["peak"], opts["fade_in"], opts["fade_out"])
    write_wav(out_path, [x], sr)
    write_meta(meta_path, name, "sounds/" + os.path.basename(out_path), len(x) / sr, False)


def joint_jump(left, right):
    """How far the loop's last sample lies from its first, against the largest step inside it."""
    worst_inside = 0.0
    for c in (left, right):
        worst_inside = max(worst_inside, max(abs(c[i + 1] - c[i]) for i in range(len(c) - 1)))
    joint = max(abs(left[0] - left[-1]), abs(right[0] - right[-1]))
    return joint, worst_inside


def render_music(score_path, out_path, meta_path):
    name = sound_name(score_path)
    with open(score_path, encoding="utf-8") as f:
        score = music.parse_score(f.read())
    left, right = music.render_score(score)
    sr = score["rate"]
    left, right = music.master(left, right, sr, score["loudness"], score["peak"])
    joint, inside = joint_jump(left, right)
    if joint > inside:
        raise recipe_error("%s: the loop joint jumps by %.4f, more than any step inside (%.4f)"
                           % (name, joint, inside))
    duration = len(left) / sr
    if out_path.endswith(".ogg"):
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, name + ".wav")
            write_wav(wav, [left, right], sr)
            part = out_path + ".part.ogg"
            subprocess.run(["sox", "-q", wav, "-C", "5", part], check=True)
            os.replace(part, out_path)
    else:
        write_wav(out_path, [left, right], sr)
    write_meta(meta_path, name, "sounds/" + os.path.basename(out_path), duration, True)


def read_voice_settings(path):
    opts = {"voice": "fa", "speed": "140", "pitch": "50", "gap": "2", "amplitude": "150",
            "loudness": "-18", "peak": "-1.5", "pad": "0.15"}
    with open(path, encoding="utf-8") as f:
        for number, key, args in synth.parse_lines(f.read()):
            if key not in opts or len(args) != 1:
                raise recipe_error("%s line %d: %s" % (path, number, key))
            opts[key] = args[0]
    return opts


def render_voice(texts_path, index, settings_path, out_path, meta_path):
    with open(texts_path, encoding="utf-8") as f:
        lines = [line.strip() for line in f.read().splitlines() if line.strip()]
    if not 0 <= index < len(lines):
        raise recipe_error("%s has no step %d" % (texts_path, index))
    opts = read_voice_settings(settings_path)
    name = sound_name(out_path)
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "raw.wav")
        # The text goes in on stdin, never through a shell or the argument list.
        subprocess.run(["espeak-ng", "-v", opts["voice"], "-s", opts["speed"], "-p", opts["pitch"],
                        "-g", opts["gap"], "-a", opts["amplitude"], "--stdin", "-w", raw],
                       input=lines[index].encode("utf-8"), check=True)
        x, sr = read_wav(raw)
    # Trim espeak's own silence, keep a short even pad at both ends.
    quiet = 0.003
    first = next((i for i, s in enumerate(x) if abs(s) > quiet), 0)
    last = next((i for i in range(len(x) - 1, -1, -1) if abs(x[i]) > quiet), len(x) - 1)
    pad = int(float(opts["pad"]) * sr)
    x = [0.0] * pad + x[max(0, first - 200):last + 200] + [0.0] * pad
    x = synth._svf(x, "hp", 70.0, 0.707, sr)
    x = synth.finish(x, sr, float(opts["loudness"]), float(opts["peak"]), 0.005, 0.02)
    write_wav(out_path, [x], sr)
    write_meta(meta_path, name, "sounds/" + os.path.basename(out_path), len(x) / sr, False)


def write_manifest(out_path, metas):
    table = {}
    for m in sorted(metas):
        with open(m, encoding="utf-8") as f:
            e = json.load(f)
        table[e["name"]] = {"file": e["file"], "duration": e["duration"], "music": e["music"]}
    tmp = out_path + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(table, f, indent=1, sort_keys=True)
        f.write("\n")
    os.replace(tmp, out_path)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    sub = ap.add_subparsers(dest="kind", required=True)
    e = sub.add_parser("effect")
    e.add_argument("recipe")
    e.add_argument("out")
    e.add_argument("meta")
    m = sub.add_parser("music")
    m.add_argument("score")
    m.add_argument("out")
    m.add_argument("meta")
    v = sub.add_parser("voice")
    v.add_argument("texts")
    v.add_argument("index", type=int)
    v.add_argument("settings")
    v.add_argument("out")
    v.add_argument("meta")
    j = sub.add_parser("manifest")
    j.add_argument("out")
    j.add_argument("metas", nargs="+")
    a = ap.parse_args()
    try:
        if a.kind == "effect":
            render_effect(a.recipe, a.out, a.meta)
        elif a.kind == "music":
            render_music(a.score, a.out, a.meta)
        elif a.kind == "voice":
            render_voice(a.texts, a.index, a.settings, a.out, a.meta)
        else:
            write_manifest(a.out, a.metas)
    except recipe_error as err:
        sys.stderr.write("render: %s\n" % err)
        sys.exit(1)


if __name__ == "__main__":
    main()
