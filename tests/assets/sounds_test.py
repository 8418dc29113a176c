#!/usr/bin/env python3
# Checks the built sounds.json against every sound the game plays: each one present, its file
# there, its length right, no clipping, no silence, no click at the ends, music long and looping.
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

ASSETS = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("KELVARO_ASSETS", "build/assets")

# Every sound the game plays: the cues, the sounds screens play directly, the voice and music.
EFFECTS = (
    ["sound_click", "sound_message", "sound_popup", "sound_wrong", "sound_gift", "sound_buy",
     "sound_sell", "sound_levelup", "sound_point", "sound_upgrade", "sound_lost",
     "sound_notification", "sound_spider", "sound_roar", "sound_breath", "sound_walk", "sound_die",
     "sound_knight", "sound_nurse", "sound_bodybuilder", "sound_practice_cactus_0"]
    + ["sound_snag_%d" % i for i in range(3)]
    + ["sound_snag_destroy_%d" % i for i in range(3)]
    + ["sound_work_%d" % i for i in range(3)]
    + ["sound_hit_%d" % i for i in range(2)]
    + ["sound_sword_%d" % i for i in range(2)]
    + ["sound_knife_%d" % i for i in range(3)]
    + ["sound_practice_hit_%d" % i for i in range(3)]
    + ["sound_practice_bag_%d" % i for i in range(2)]
    + ["sound_practice_wood_%d" % i for i in range(2)]
    + ["sound_practice_shaft_%d" % i for i in range(2)]
    + ["sound_practice_barrel_%d" % i for i in range(3)]
    + ["sound_tutorial_%d" % i for i in range(11)]
)
MUSIC = ["music_menu", "music_game"]

PEAK_LIMIT = 10 ** (-1 / 20)     # -1 dBFS
SILENCE = 10 ** (-45 / 20)       # RMS below -45 dBFS counts as silent


def samples(path):
    """Channels of a WAV, or of an OGG decoded by sox, as lists of floats; and the rate."""
    if path.endswith(".ogg"):
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "decoded.wav")
            subprocess.run(["sox", path, "-b", "16", wav], check=True)
            return samples(wav)
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise AssertionError(path + " is not 16-bit")
        ch, sr = w.getnchannels(), w.getframerate()
        data = w.readframes(w.getnframes())
    vals = struct.unpack("<%dh" % (len(data) // 2), data)
    return [[v / 32768.0 for v in vals[c::ch]] for c in range(ch)], sr


class sounds_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(ASSETS, "sounds.json"), encoding="utf-8") as f:
            cls.table = json.load(f)
        cls.decoded = {}

    def sound(self, name):
        if name not in self.decoded:
            self.decoded[name] = samples(os.path.join(ASSETS, self.table[name]["file"]))
        return self.decoded[name]

    def test_every_sound_is_listed_with_its_file(self):
        for name in EFFECTS + MUSIC:
            with self.subTest(name=name):
                self.assertTrue(name in self.table, name + " is missing from sounds.json")
                e = self.table[name]
                self.assertEqual(e["music"], name in MUSIC)
                self.assertTrue(e["file"].startswith("sounds/" + name + "."))
                self.assertTrue(e["file"].endswith((".ogg", ".wav") if e["music"] else ".wav"))
                self.assertTrue(os.path.isfile(os.path.join(ASSETS, e["file"])))
                self.assertGreater(e["duration"], 0)

    def test_duration_matches_the_file(self):
        for name in EFFECTS + MUSIC:
            with self.subTest(name=name):
                chans, sr = self.sound(name)
                self.assertIn(sr, (22050, 44100))
                self.assertAlmostEqual(len(chans[0]) / sr, self.table[name]["duration"], delta=0.01)

    def test_loud_enough_and_never_clipping(self):
        for name in EFFECTS + MUSIC:
            with self.subTest(name=name):
                chans, _ = self.sound(name)
                peak = max(max(abs(s) for s in c) for c in chans)
                rms = math.sqrt(sum(s * s for c in chans for s in c) / sum(len(c) for c in chans))
                self.assertLess(peak, PEAK_LIMIT)
                self.assertGreater(rms, SILENCE)

    def test_effects_start_and_end_quietly(self):
        for name in EFFECTS:
            with self.subTest(name=name):
                chans, _ = self.sound(name)
                for c in chans:
                    self.assertLess(abs(c[0]), 0.01)
                    self.assertLess(abs(c[-1]), 0.01)

    def test_music_is_long_and_loops_without_a_click(self):
        for name in MUSIC:
            with self.subTest(name=name):
                self.assertGreaterEqual(self.table[name]["duration"], 30.0)
                chans, sr = self.sound(name)
                w = int(0.05 * sr)
                for c in chans:
                    # The step from the last sample round to the first is no bigger than the
                    # music's ordinary steps between neighbouring samples.
                    steps = sorted(abs(c[i + 1] - c[i]) for i in range(0, len(c) - 1, 7))
                    typical = steps[int(len(steps) * 0.999)]
                    self.assertLessEqual(abs(c[0] - c[-1]), typical)
                    # Neither end fades out or falls silent: the music runs on through the joint.
                    head = math.sqrt(sum(s * s for s in c[:w]) / w)
                    tail = math.sqrt(sum(s * s for s in c[-w:]) / w)
                    self.assertGreater(min(head, tail), SILENCE)
                    self.assertLess(abs(20 * math.log10(head / tail)), 20.0)


if __name__ == "__main__":
    unittest.main()
