# The looping music: a score of chords, parts and instruments rendered bar by bar into a
# stereo loop whose release tails, echoes and reverb wrap round from the end to the start.
import math
import random

import synth
from synth import recipe_error

CHORD_SHAPES = {
    "": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10),
    "maj7": (0, 4, 7, 11), "6": (0, 4, 7, 9), "m6": (0, 3, 7, 9), "sus2": (0, 2, 7),
    "sus4": (0, 5, 7), "dim": (0, 3, 6), "add9": (0, 4, 7, 14), "madd9": (0, 3, 7, 14),
    "9": (0, 4, 7, 10, 14), "m9": (0, 3, 7, 10, 14),
}
VELOCITY = {"X": 1.0, "x": 0.75, "o": 0.45}


def parse_chord(name):
    """(bass pitch class, chord tones as semitones above the root's pitch class) of a chord name."""
    main, _, over = name.partition("/")
    i = 1
    while i < len(main) and main[i] in "#b":
        i += 1
    root = synth.note_midi(main[:i] + "0") % 12
    quality = main[i:]
    if quality not in CHORD_SHAPES:
        raise recipe_error("unknown chord: " + name)
    bass = synth.note_midi(over + "0") % 12 if over else root
    return root, bass, CHORD_SHAPES[quality]


def voice_chord(root, shape, centre):
    """The inversion of the chord whose pitches sit closest around the centre pitch."""
    best = None
    base = [root + s for s in shape]
    for octave in range(1, 8):
        for inv in range(len(base)):
            notes = sorted((p + 12 * octave + (12 if k < inv else 0)) for k, p in enumerate(base))
            mean = sum(notes) / len(notes)
            score = abs(mean - centre)
            if best is None or score < best[0]:
                best = (score, notes)
    return best[1]


class part:
    def __init__(self, name, instrument):
        self.name = name
        self.instrument = instrument
        self.play = "notes"
        self.octave = 4
        self.level = 0.0
        self.pan = 0.0
        self.send = 0.0
        self.delay = None
        self.rhythms = []
        self.notes = []
        self.arp = "up"


def _bar_range(text, bars):
    a, _, b = text.partition("-")
    lo = int(a)
    hi = int(b) if b else lo
    if not (1 <= lo <= hi <= bars):
        raise recipe_error("bars out of range: " + text)
    return lo, hi


def parse_score(text):
    lines = synth.parse_lines(text)
    score = {"tempo": 100.0, "beats": 4, "bars": 8, "swing": 0.0, "reverb": (0.0, 1.5),
             "loudness": -16.0, "peak": -1.5, "rate": 44100, "chords": [], "instruments": {},
             "parts": [], "seed": 1}
    block = None
    inst_lines = []
    cur = None
    last_key = None

    def close_instrument():
        if block is not None and block[0] == "instrument":
            head, layers = synth.parse_layers(inst_lines)
            if head or not layers:
                raise recipe_error("instrument %s needs [layer] blocks" % block[1])
            score["instruments"][block[1]] = layers

    for number, key, args in lines:
        try:
            if key in ("instrument", "part"):
                close_instrument()
                inst_lines = []
                block = (key, args[0])
                if key == "part":
                    cur = part(args[0], args[1] if len(args) > 1 else None)
                    score["parts"].append(cur)
                continue
            if block is not None and block[0] == "instrument":
                inst_lines.append((number, key, args))
                continue
            if block is None:
                if key == "tempo":
                    score["tempo"] = float(args[0])
                elif key == "beats":
                    score["beats"] = int(args[0])
                elif key == "bars":
                    score["bars"] = int(args[0])
                elif key == "swing":
                    score["swing"] = float(args[0])
                elif key == "reverb":
                    score["reverb"] = (float(args[0]), float(args[1]))
                elif key == "loudness":
                    score["loudness"] = float(args[0])
                elif key == "rate":
                    score["rate"] = int(args[0])
                elif key == "seed":
                    score["seed"] = int(args[0])
                elif key == "chords":
                    score["chords"].extend(args + ["|"])
                else:
                    raise recipe_error("unknown score setting: " + key)
                continue
            if key == "play":
                cur.play = args[0]
            elif key == "octave":
                cur.octave = int(args[0])
            elif key == "level":
                cur.level = float(args[0])
            elif key == "pan":
                cur.pan = float(args[0])
            elif key == "send":
                cur.send = float(args[0])
            elif key == "arp":
                cur.arp = args[0]
            elif key == "delay":
                cur.delay = (int(args[0]), float(args[1]), float(args[2]))
            elif (key == "|" or ":" in key) and cur.notes and last_key == "notes":
                # A melody may go on over the following lines.
                cur.notes[-1][1].extend([key] + args)
            elif key in ("rhythm", "notes"):
                rng = (1, score["bars"])
                if args and args[0].endswith(":"):
                    rng = _bar_range(args[0][:-1], score["bars"])
                    args = args[1:]
                (cur.rhythms if key == "rhythm" else cur.notes).append((rng, args))
            else:
                raise recipe_error("unknown part setting: " + key)
            if key in ("rhythm", "notes"):
                last_key = key
        except (recipe_error, ValueError, IndexError) as e:
            raise recipe_error("line %d: %s" % (number, e))
    close_instrument()
    return score


def chord_map(score):
    """Per bar, a list of (first step, chord name) from the chords line; one bar per '|' group."""
    steps = score["beats"] * 4
    bars = []
    group = []
    for tok in score["chords"] + ["|"]:
        if tok == "|":
            if group:
                bars.append(group)
            group = []
        else:
            group.append(tok)
    if len(bars) != score["bars"]:
        raise recipe_error("the chords line has %d bars, the score %d" % (len(bars), score["bars"]))
    out = []
    for g in bars:
        size = steps // len(g)
        out.append([(k * size, c) for k, c in enumerate(g)])
    return out


def chord_at(chords, bar, step):
    cur = chords[bar][0][1]
    for s, c in chords[bar]:
        if s <= step:
            cur = c
    return cur


def events(score, p, chords):
    """(step index from the loop start, midi, length in steps, velocity) of every note of a part."""
    steps = score["beats"] * 4
    out = []
    if p.play == "notes":
        for (lo, hi), toks in p.notes:
            pos = (lo - 1) * steps
            for tok in toks:
                if tok == "|":
                    if (pos - (lo - 1) * steps) % steps:
                        raise recipe_error("part %s: a bar line at step %d" % (p.name, pos))
                    continue
                name, _, length = tok.partition(":")
                vel = 0.75
                if name.endswith("!"):
                    name, vel = name[:-1], 1.0
                n = int(length) if length else 4
                if name not in ("r", "-"):
                    out.append((pos, synth.note_midi(name), n, vel))
                pos += n
            if pos != hi * steps:
                raise recipe_error("part %s: bars %d-%d hold %d steps, not %d"
                                   % (p.name, lo, hi, pos - (lo - 1) * steps, (hi - lo + 1) * steps))
        return out
    for (lo, hi), pats in p.rhythms:
        for bar in range(lo - 1, hi):
            pat = pats[(bar - lo + 1) % len(pats)]
            if len(pat) != steps:
                raise recipe_error("part %s: pattern %s is not %d steps" % (p.name, pat, steps))
            arp_i = 0
            for s, ch in enumerate(pat):
                if ch in ".-":
                    continue
                n = 1
                while s + n < steps and pat[s + n] == "-":
                    n += 1
                chord = chord_at(chords, bar, s) if chords else "C"
                root, bass, shape = parse_chord(chord)
                at = bar * steps + s
                if p.play == "hits":
                    out.append((at, 60, n, VELOCITY.get(ch, 0.75)))
                elif p.play == "bass":
                    if ch not in "123456789":
                        raise recipe_error("part %s: bass steps are degrees 1-9" % p.name)
                    if ch in "18":
                        pitch = bass
                    elif ch in "357":
                        k = "357".index(ch) + 1
                        pitch = root + (shape[k] if k < len(shape) else 10)
                    else:
                        pitch = root + {"2": 2, "4": 5, "6": 9, "9": 2}[ch]
                    midi = 12 * (p.octave + 1) + (pitch % 12)
                    if ch in "89":
                        midi += 12
                    out.append((at, midi, n, 0.8))
                elif p.play == "chords":
                    for m in voice_chord(root, shape, 12 * (p.octave + 1) + 6):
                        out.append((at, m, n, VELOCITY.get(ch, 0.75) * 0.8))
                elif p.play == "arp":
                    tones = voice_chord(root, shape, 12 * (p.octave + 1) + 6)
                    if p.arp == "updown" and len(tones) > 2:
                        tones = tones + tones[-2:0:-1]
                    out.append((at, tones[arp_i % len(tones)], n, VELOCITY.get(ch, 0.75)))
                    arp_i += 1
                else:
                    raise recipe_error("part %s: unknown play mode %s" % (p.name, p.play))
    return out


def _feedback_delay(x, d, fb):
    """y[n] = x[n] + fb * y[n - d], in blocks of d samples."""
    y = list(x[:d])
    for k in range(d, len(x), d):
        prev = y[k - d:k]
        blk = x[k:k + d]
        y.extend([a + fb * b for a, b in zip(blk, prev)])
    return y


def _allpass(x, d, g):
    """Schroeder all-pass: y[n] = -g x[n] + x[n - d] + g y[n - d]."""
    y = [-g * a for a in x[:d]]
    for k in range(d, len(x), d):
        y.extend([-g * a + b + g * c for a, b, c in zip(x[k:k + d], x[k - d:k], y[k - d:k])])
    return y


def _one_pole(x, hz, sr):
    a = math.exp(-2.0 * math.pi * hz / sr)
    b = 1.0 - a
    y = [0.0] * len(x)
    z = 0.0
    for i, s in enumerate(x):
        z = b * s + a * z
        y[i] = z
    return y


def loop_reverb(send, sr, decay, spread):
    """A Schroeder reverb over a looping signal: run it over repeats of the loop until the tail
    of the first has died below -120 dB (twice the decay time), and keep the last period."""
    n = len(send)
    before = int(math.ceil(2.0 * decay * sr / n)) + 1
    x = _one_pole(send * (before + 1), 5000.0, sr)
    scale = sr / 44100.0
    acc = [0.0] * len(x)
    for base in (1557, 1617, 1491, 1422, 1277, 1356):
        d = int((base + spread) * scale)
        g = 10.0 ** (-3.0 * d / (decay * sr))
        y = _feedback_delay(x, d, g)
        acc = [a + b for a, b in zip(acc, y)]
    for base in (556, 441, 341):
        acc = _allpass(acc, int((base + spread) * scale), 0.5)
    return [s * 0.12 for s in acc[before * n:]]


def loop_delay(x, d, fb):
    """An echo over a looping signal, its repeats wrapping round the loop."""
    n = len(x)
    # Enough periods before the kept one that the oldest repeats have died below -120 dB.
    echoes = math.log(1e-6) / math.log(fb) if 0 < fb < 1 else 1
    before = int(math.ceil(echoes * d / n)) + 1
    y = _feedback_delay(x * (before + 1), d, fb)
    return y[before * n:]


def render_score(score):
    sr = score["rate"]
    rng = random.Random(score["seed"])
    steps = score["beats"] * 4
    step_s = 60.0 / score["tempo"] / 4.0
    total = int(round(score["bars"] * steps * step_s * sr))
    chords = chord_map(score) if score["chords"] else None
    left = [0.0] * total
    right = [0.0] * total
    send = [0.0] * total
    cache = {}
    for p in score["parts"]:
        if p.instrument not in score["instruments"]:
            raise recipe_error("part %s: no instrument %s" % (p.name, p.instrument))
        layers = score["instruments"][p.instrument]
        bus = [0.0] * total
        for at, midi, n, vel in events(score, p, chords):
            gate = n * step_s * 0.92
            key = (p.instrument, midi, n)
            if key not in cache:
                cache[key] = _render_note(layers, sr, rng, synth.midi_hz(midi), gate)
            start = at * step_s
            if at % 2 == 1:
                start += score["swing"] * step_s
            synth.mix_into(bus, cache[key], int(round(start * sr)), vel, wrap=True)
        if p.delay is not None:
            dsteps, fb, mix = p.delay
            echo = loop_delay(bus, int(round(dsteps * step_s * sr)), fb)
            bus = [a + mix * (b - a) for a, b in zip(bus, echo)]
        g = synth.db_gain(p.level)
        angle = (p.pan + 1.0) * math.pi / 4.0
        gl, gr = g * math.cos(angle), g * math.sin(angle)
        left = [a + gl * b for a, b in zip(left, bus)]
        right = [a + gr * b for a, b in zip(right, bus)]
        if p.send > 0:
            send = [a + g * p.send * b for a, b in zip(send, bus)]
    wet, decay = score["reverb"]
    if wet > 0:
        rl = loop_reverb(send, sr, decay, 0)
        rr = loop_reverb(send, sr, decay, 23)
        left = [a + wet * b for a, b in zip(left, rl)]
        right = [a + wet * b for a, b in zip(right, rr)]
    return left, right


def _render_note(layers, sr, rng, hz, gate):
    longest = 0.0
    for ly in layers:
        if ly.env[0] == "perc":
            longest = max(longest, ly.start + ly.env[1] + ly.env[2])
        elif ly.env[0] == "points":
            longest = max(longest, ly.start + max(t for t, _ in ly.env[1]))
        else:
            longest = max(longest, ly.start + gate + ly.tail())
    return synth.render_layers(layers, sr, rng, max(1, int(longest * sr)), hz, gate)


def master(left, right, sr, loudness_db, peak_db):
    """One gain for both channels to the loudness, then the soft ceiling; no fades, it loops."""
    mono = [(a + b) * 0.5 for a, b in zip(left, right)]
    rms = synth.gated_rms(mono, sr)
    if rms <= 0:
        raise recipe_error("the music is silent")
    g = synth.db_gain(loudness_db) / rms
    ceiling = synth.db_gain(peak_db)
    left = synth.soft_limit([s * g for s in left], ceiling)
    right = synth.soft_limit([s * g for s in right], ceiling)
    return left, right
