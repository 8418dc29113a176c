# Sound synthesis for the game's effects and music: oscillators, noise, envelopes, filters,
# pitch sweeps and layers, read from the small text recipes under assets/sounds/.
import math
import random

TAU = 2.0 * math.pi
NOTE_INDEX = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


class recipe_error(Exception):
    pass


def note_midi(name):
    """MIDI number of a note name such as C4, F#3 or Bb5 (A4 = 69)."""
    if not name or name[0].upper() not in NOTE_INDEX:
        raise recipe_error("not a note: " + name)
    i = 1
    semis = NOTE_INDEX[name[0].upper()]
    while i < len(name) and name[i] in "#b":
        semis += 1 if name[i] == "#" else -1
        i += 1
    try:
        octave = int(name[i:])
    except ValueError:
        raise recipe_error("not a note: " + name)
    return 12 * (octave + 1) + semis


def midi_hz(m):
    return 440.0 * 2.0 ** ((m - 69) / 12.0)


def db_gain(db):
    return 10.0 ** (db / 20.0)


def _number(text):
    try:
        return float(text)
    except ValueError:
        raise recipe_error("not a number: " + text)


def parse_freq(token, base):
    """A frequency: Hz, a note name, or xR (R times the note being played)."""
    if token.startswith("x"):
        if base is None:
            raise recipe_error("relative frequency outside an instrument: " + token)
        return base * _number(token[1:])
    if token[0].isalpha():
        return midi_hz(note_midi(token))
    return _number(token)


class layer:
    """One voice of a sound: an oscillator or noise through an envelope and filters."""

    def __init__(self):
        self.wave = "sine"
        self.pulse = 0.5
        self.freq = ["x1"]
        self.curve = "exp"
        self.env = ("adsr", 0.005, 0.05, 1.0, 0.05)
        self.filters = []
        self.start = 0.0
        self.length = None
        self.level = 0.0
        self.drive = 0.0
        self.vibrato = None
        self.tremolo = None
        self.fm = None
        self.unison = (1, 0.0)
        self.repeat = (1, 0.0, 0.0)
        self.phase = 0.0

    def set(self, key, args):
        if key == "wave":
            self.wave = args[0]
            if self.wave not in ("sine", "triangle", "saw", "square", "pulse", "noise", "pink", "brown"):
                raise recipe_error("unknown wave: " + self.wave)
            if self.wave == "pulse":
                self.pulse = _number(args[1]) if len(args) > 1 else 0.25
        elif key == "freq":
            if not args:
                raise recipe_error("freq needs a value")
            self.freq = args
        elif key == "curve":
            self.curve = args[0]
        elif key == "env":
            kind = args[0]
            nums = args[1:]
            if kind == "perc" and len(nums) == 2:
                self.env = ("perc", _number(nums[0]), _number(nums[1]))
            elif kind == "adsr" and len(nums) == 4:
                self.env = ("adsr",) + tuple(_number(n) for n in nums)
            elif kind == "points" and nums:
                pts = []
                for p in nums:
                    t, _, v = p.partition(":")
                    pts.append((_number(t), _number(v)))
                self.env = ("points", pts)
            else:
                raise recipe_error("env perc A D | adsr A D S R | points t:v ...")
        elif key == "filter":
            if len(args) < 2 or args[0] not in ("lp", "hp", "bp", "notch"):
                raise recipe_error("filter lp|hp|bp|notch CUTOFF[>END] [Q]")
            q = _number(args[2]) if len(args) > 2 else 0.707
            self.filters.append((args[0], args[1].split(">"), q))
        elif key == "start":
            self.start = _number(args[0])
        elif key == "length":
            self.length = _number(args[0])
        elif key == "level":
            self.level = _number(args[0])
        elif key == "drive":
            self.drive = _number(args[0])
        elif key == "vibrato":
            self.vibrato = (_number(args[0]), _number(args[1]), _number(args[2]) if len(args) > 2 else 0.0)
        elif key == "tremolo":
            self.tremolo = (_number(args[0]), _number(args[1]))
        elif key == "fm":
            self.fm = (_number(args[0]), _number(args[1]), _number(args[2]) if len(args) > 2 else 0.0)
        elif key == "unison":
            self.unison = (int(args[0]), _number(args[1]))
        elif key == "repeat":
            self.repeat = (int(args[0]), _number(args[1]), _number(args[2]) if len(args) > 2 else 0.0)
        elif key == "phase":
            self.phase = _number(args[0])
        else:
            raise recipe_error("unknown layer setting: " + key)

    def tail(self):
        """Seconds the envelope rings on after the gate closes."""
        if self.env[0] == "adsr":
            return self.env[4]
        return 0.0


def parse_lines(text):
    """Recipe lines as (line number, key, args), comments and blank lines dropped."""
    out = []
    for number, raw in enumerate(text.splitlines(), 1):
        # A comment starts with "#" at the start of the line or after a space; F#4 is a note.
        line = raw.strip()
        if line.startswith("#"):
            continue
        line = line.split(" #", 1)[0].split("\t#", 1)[0].strip()
        if line:
            parts = line.split()
            out.append((number, parts[0], parts[1:]))
    return out


def parse_layers(lines):
    """Layers from the lines after each [layer] marker; returns (settings before them, layers)."""
    head = []
    layers = []
    for number, key, args in lines:
        try:
            if key == "[layer]":
                layers.append(layer())
            elif layers:
                layers[-1].set(key, args)
            else:
                head.append((number, key, args))
        except recipe_error as e:
            raise recipe_error("line %d: %s" % (number, e))
    return head, layers


def _curve_values(points, n, sr, exp_curve):
    """Per-sample values along (time, value) points, held flat outside them."""
    out = [0.0] * n
    pts = sorted(points)
    if exp_curve:
        pts = [(t, math.log(max(v, 1e-6))) for t, v in pts]
    j = 0
    for i in range(n):
        t = i / sr
        while j + 1 < len(pts) and pts[j + 1][0] <= t:
            j += 1
        if t <= pts[0][0]:
            v = pts[0][1]
        elif j + 1 >= len(pts):
            v = pts[-1][1]
        else:
            t0, v0 = pts[j]
            t1, v1 = pts[j + 1]
            v = v0 + (v1 - v0) * (t - t0) / (t1 - t0) if t1 > t0 else v1
        out[i] = v
    if exp_curve:
        out = [math.exp(v) for v in out]
    return out


def _freq_track(ly, base, n, sr, gate):
    vals = ly.freq
    if ":" in vals[0]:
        pts = []
        for p in vals:
            t, _, f = p.partition(":")
            pts.append((_number(t), parse_freq(f, base)))
    elif len(vals) == 1:
        return None, parse_freq(vals[0], base)
    else:
        fs = [parse_freq(v, base) for v in vals]
        step = gate / (len(fs) - 1) if len(fs) > 1 else gate
        pts = [(k * step, f) for k, f in enumerate(fs)]
    return _curve_values(pts, n, sr, ly.curve == "exp"), None


def _envelope(ly, n, sr, gate):
    env = ly.env
    out = [0.0] * n
    if env[0] == "perc":
        a, d = env[1], env[2]
        an = max(1, int(a * sr))
        k = -6.9078 / max(d * sr, 1.0)
        for i in range(n):
            out[i] = i / an if i < an else math.exp(k * (i - an))
    elif env[0] == "adsr":
        a, d, s, r = env[1:]
        an = max(1, int(a * sr))
        dn = max(1, d * sr)
        gn = int(gate * sr)
        kd = -4.6 / dn
        kr = -6.9078 / max(r * sr, 1.0)
        level = 0.0
        for i in range(n):
            if i < gn:
                if i < an:
                    level = i / an
                else:
                    level = s + (1.0 - s) * math.exp(kd * (i - an))
                out[i] = level
                rel = level
            else:
                out[i] = rel * math.exp(kr * (i - gn)) if gn > 0 else 0.0
    else:
        out = _curve_values(env[1], n, sr, False)
    return out


def _svf(x, mode, cutoffs, q, sr):
    """Zavalishin's state-variable filter; cutoffs is one value or a per-sample list."""
    out = [0.0] * len(x)
    ic1 = ic2 = 0.0
    k = 1.0 / max(q, 0.05)
    sweeping = isinstance(cutoffs, list)
    fc = cutoffs[0] if sweeping else cutoffs
    g = a1 = a2 = a3 = 0.0

    def coeffs(f):
        f = min(max(f, 10.0), sr * 0.45)
        g = math.tan(math.pi * f / sr)
        a1 = 1.0 / (1.0 + g * (g + k))
        return g, a1, g * a1, g * g * a1

    g, a1, a2, a3 = coeffs(fc)
    for i in range(len(x)):
        if sweeping and (i & 15) == 0:
            g, a1, a2, a3 = coeffs(cutoffs[i])
        v0 = x[i]
        v3 = v0 - ic2
        v1 = a1 * ic1 + a2 * v3
        v2 = ic2 + a2 * ic1 + a3 * v3
        ic1 = 2.0 * v1 - ic1
        ic2 = 2.0 * v2 - ic2
        if mode == "lp":
            out[i] = v2
        elif mode == "bp":
            out[i] = v1
        elif mode == "hp":
            out[i] = v0 - k * v1 - v2
        else:
            out[i] = v0 - k * v1
    return out


def _poly_blep(t, dt):
    if t < dt:
        t /= dt
        return t + t - t * t - 1.0
    if t > 1.0 - dt:
        t = (t - 1.0) / dt
        return t * t + t + t + 1.0
    return 0.0


def _oscillator(ly, n, sr, freqs, fixed, rng, env):
    wave = ly.wave
    out = [0.0] * n
    if wave in ("noise", "pink", "brown"):
        b0 = b1 = b2 = brown = 0.0
        rnd = rng.random
        for i in range(n):
            w = rnd() * 2.0 - 1.0
            if wave == "noise":
                out[i] = w
            elif wave == "pink":
                b0 = 0.99765 * b0 + w * 0.0990460
                b1 = 0.96300 * b1 + w * 0.2965164
                b2 = 0.57000 * b2 + w * 1.0526913
                out[i] = (b0 + b1 + b2 + w * 0.1848) * 0.2
            else:
                brown = (brown + 0.02 * w) * 0.998
                out[i] = brown * 3.5
        return out
    voices, cents = ly.unison
    vib = ly.vibrato
    fm = ly.fm
    inv_sr = 1.0 / sr
    for v in range(voices):
        spread = 0.0 if voices == 1 else (v / (voices - 1) - 0.5) * 2.0
        ratio = 2.0 ** (spread * cents / 1200.0)
        phase = (ly.phase + v * 0.37) % 1.0
        fm_phase = 0.0
        fm_k = -6.9078 / max(fm[2] * sr, 1.0) if fm and fm[2] > 0 else 0.0
        for i in range(n):
            f = (freqs[i] if freqs is not None else fixed) * ratio
            if vib is not None:
                t = i * inv_sr
                if t >= vib[2]:
                    f *= 2.0 ** (vib[1] / 12.0 * math.sin(TAU * vib[0] * t))
            dt = f * inv_sr
            p = phase
            if fm is not None:
                idx = fm[1] * (math.exp(fm_k * i) if fm_k else 1.0)
                p = (p + idx * math.sin(TAU * fm_phase) / TAU) % 1.0
                fm_phase = (fm_phase + dt * fm[0]) % 1.0
            if wave == "sine":
                s = math.sin(TAU * p)
            elif wave == "triangle":
                s = 4.0 * p - 1.0 if p < 0.5 else 3.0 - 4.0 * p
            elif wave == "saw":
                s = 2.0 * p - 1.0 - _poly_blep(p, dt)
            else:
                width = 0.5 if wave == "square" else ly.pulse
                s = 1.0 if p < width else -1.0
                s += _poly_blep(p, dt)
                s -= _poly_blep((p - width) % 1.0, dt)
            out[i] += s
            phase += dt
            if phase >= 1.0:
                phase -= math.floor(phase)
    if voices > 1:
        g = 1.0 / math.sqrt(voices)
        out = [s * g for s in out]
    return out


def render_layer(ly, sr, rng, base=None, gate=None, transpose=1.0):
    """One pass of a layer: samples from its start, base is the note for relative pitches."""
    if ly.env[0] == "points":
        length = max(t for t, _ in ly.env[1])
    elif ly.env[0] == "perc":
        length = ly.env[1] + ly.env[2]
        if ly.length is not None:
            length = min(length, ly.length)
    else:
        if gate is None:
            gate = ly.length if ly.length is not None else 0.5
        length = gate + ly.tail()
    if gate is None:
        gate = length
    n = max(1, int(length * sr))
    if ly.wave in ("noise", "pink", "brown"):
        freqs, fixed = None, 0.0
    else:
        freqs, fixed = _freq_track(ly, base, n, sr, gate)
    if transpose != 1.0:
        if freqs is not None:
            freqs = [f * transpose for f in freqs]
        else:
            fixed *= transpose
    env = _envelope(ly, n, sr, gate)
    x = _oscillator(ly, n, sr, freqs, fixed, rng, env)
    for mode, cut, q in ly.filters:
        if len(cut) == 1:
            c = parse_freq(cut[0], base)
        else:
            ends = [parse_freq(c, base) for c in cut]
            step = gate / (len(ends) - 1)
            c = _curve_values([(k * step, f) for k, f in enumerate(ends)], n, sr, True)
        x = _svf(x, mode, c, q, sr)
    if ly.drive > 0:
        d = ly.drive
        norm = 1.0 / math.tanh(d)
        x = [math.tanh(d * s) * norm for s in x]
    gain = db_gain(ly.level)
    if ly.tremolo is not None:
        rate, depth = ly.tremolo
        x = [s * e * gain * (1.0 - depth * 0.5 * (1.0 + math.sin(TAU * rate * i / sr)))
             for i, (s, e) in enumerate(zip(x, env))]
    else:
        x = [s * e * gain for s, e in zip(x, env)]
    return x


def mix_into(buf, x, offset, gain=1.0, wrap=False):
    """Adds x into buf from offset; with wrap the part past the end comes round to the start."""
    n = len(buf)
    pos = offset % n if wrap else offset
    i = 0
    while i < len(x):
        if pos >= n:
            if not wrap:
                return
            pos = 0
        if pos < 0:
            skip = -pos
            i += skip
            pos = 0
            continue
        m = min(len(x) - i, n - pos)
        buf[pos:pos + m] = [a + gain * b for a, b in zip(buf[pos:pos + m], x[i:i + m])]
        i += m
        pos += m


def render_layers(layers, sr, rng, total, base=None, gate=None, gain=1.0):
    """All layers with their starts and repeats into a buffer of total samples."""
    buf = [0.0] * total
    for ly in layers:
        count, every, step = ly.repeat
        for r in range(count):
            x = render_layer(ly, sr, rng, base, gate, 2.0 ** (step * r / 12.0))
            mix_into(buf, x, int((ly.start + r * every) * sr), gain)
    return buf


def gated_rms(x, sr):
    """Loudness: the RMS over the 50 ms windows within 20 dB of the loudest one."""
    w = max(1, int(0.05 * sr))
    powers = []
    for i in range(0, max(1, len(x) - w + 1), w // 2 or 1):
        seg = x[i:i + w]
        powers.append(sum(s * s for s in seg) / max(1, len(seg)))
    top = max(powers) if powers else 0.0
    if top <= 0.0:
        return 0.0
    kept = [p for p in powers if p >= top * 0.01]
    return math.sqrt(sum(kept) / len(kept))


def soft_limit(x, ceiling):
    """Leaves samples below the knee alone and bends louder ones smoothly under the ceiling."""
    knee = ceiling * 0.7
    span = ceiling - knee
    out = []
    for s in x:
        a = abs(s)
        if a > knee:
            a = knee + span * math.tanh((a - knee) / span)
            s = a if s > 0 else -a
        out.append(s)
    return out


def finish(x, sr, loudness_db, peak_db, fade_in=0.002, fade_out=0.01):
    """Evens the loudness, keeps the peak under the ceiling and fades both ends."""
    rms = gated_rms(x, sr)
    if rms <= 0.0:
        raise recipe_error("the sound is silent")
    g = db_gain(loudness_db) / rms
    x = [s * g for s in x]
    ceiling = db_gain(peak_db)
    if max(abs(s) for s in x) > ceiling * 0.7:
        x = soft_limit(x, ceiling)
    fi = max(1, int(fade_in * sr))
    fo = max(1, int(fade_out * sr))
    for i in range(min(fi, len(x))):
        x[i] *= i / fi
    for i in range(min(fo, len(x))):
        x[len(x) - 1 - i] *= i / fo
    return x
