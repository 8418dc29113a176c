#!/usr/bin/env python3
# Rules of the sound tool that the built files cannot show: loops are their own steady state,
# scores refuse bars of the wrong length, finishing never lets a peak through or a silence pass.
import math
import os
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1) if len(sys.argv) > 1 else
                os.path.join(os.path.dirname(__file__), "..", "..", "tools", "sound"))
import music  # noqa: E402
import synth  # noqa: E402

SCORE = """
tempo 120
bars %(bars)d
rate 8000
reverb 0.5 0.6
instrument bell
  [layer]
  wave sine
  freq x1
  fm 2 1 0.5
  env adsr 0.002 0.3 0.5 1.2
part ring bell
  play notes
  send 0.8
  delay 3 0.4 0.3
  notes %(notes)s
"""


class loop_test(unittest.TestCase):
    def test_one_bar_loop_equals_a_bar_of_the_endless_repeat(self):
        # A note on the last step rings on past the loop's end; its release, echo and reverb
        # must come round to the start exactly as they would in the bar after it.
        one = music.render_score(music.parse_score(SCORE % {"bars": 1, "notes": "r:15 A5:1"}))
        two = music.render_score(music.parse_score(SCORE % {"bars": 2, "notes": "r:15 A5:1 | r:15 A5:1"}))
        n = len(one[0])
        self.assertEqual(len(two[0]), 2 * n)
        for a, b in ((one[0], two[0][n:]), (one[1], two[1][n:])):
            self.assertGreater(max(abs(s) for s in a[:800]), 0.01)   # the wrapped tail is there
            self.assertLess(max(abs(x - y) for x, y in zip(a, b)), 1e-6)

    def test_mix_into_wraps_only_when_asked(self):
        buf = [0.0] * 10
        synth.mix_into(buf, [1.0] * 4, 8, 2.0, wrap=True)
        self.assertEqual(buf, [2.0, 2.0] + [0.0] * 6 + [2.0, 2.0])
        buf = [0.0] * 10
        synth.mix_into(buf, [1.0] * 4, 8)
        self.assertEqual(buf, [0.0] * 8 + [1.0, 1.0])


class score_test(unittest.TestCase):
    def test_refuses_badly_measured_scores(self):
        cases = [
            ("a bar one step short", "notes C5:4 D5:4 E5:4 F5:3"),
            ("a bar line inside a bar", "notes C5:4 | D5:12"),
            ("a rhythm of the wrong length", "play hits\n  rhythm x...x..."),
            ("an unknown note", "notes H5:16"),
        ]
        for what, body in cases:
            with self.subTest(what):
                text = SCORE.split("part ring bell")[0] % {"bars": 1, "notes": ""}
                text += "part p bell\n  " + body + "\n"
                with self.assertRaises(synth.recipe_error):
                    music.render_score(music.parse_score(text))

    def test_chords_line_must_cover_every_bar(self):
        text = "bars 2\nchords C | G | F\ninstrument i\n  [layer]\npart p i\n  play chords\n  rhythm x---------------\n"
        with self.assertRaises(synth.recipe_error):
            music.render_score(music.parse_score(text))

    def test_names(self):
        for name, midi in (("A4", 69), ("C4", 60), ("F#3", 54), ("Bb5", 82), ("C-1", 0)):
            with self.subTest(name):
                self.assertEqual(synth.note_midi(name), midi)
        for chord, root, bass, shape in (("Am7", 9, 9, (0, 3, 7, 10)), ("G/B", 7, 11, (0, 4, 7)),
                                         ("F#m", 6, 6, (0, 3, 7))):
            with self.subTest(chord):
                self.assertEqual(music.parse_chord(chord), (root, bass, shape))
        # A sharp inside a value is a note, not the start of a comment.
        self.assertEqual(synth.parse_lines("freq F#4 # the note\n# a whole comment\n"),
                         [(1, "freq", ["F#4"])])


class finish_test(unittest.TestCase):
    def test_loudness_ceiling_and_quiet_ends(self):
        sr = 8000
        cases = {
            "full-scale square": [1.0 if (i // 20) % 2 else -1.0 for i in range(sr)],
            "faint sine": [1e-4 * math.sin(i * 0.3) for i in range(sr)],
            "lone spike": [0.0] * 400 + [5.0] + [0.0] * 400,
        }
        ceiling = synth.db_gain(-1.5)
        for what, x in cases.items():
            with self.subTest(what):
                y = synth.finish(list(x), sr, -18.0, -1.5)
                self.assertLess(max(abs(s) for s in y), ceiling)
                self.assertEqual(y[0], 0.0)
                self.assertEqual(y[-1], 0.0)
                self.assertGreater(synth.gated_rms(y, sr), synth.db_gain(-40))

    def test_silence_is_refused(self):
        with self.assertRaises(synth.recipe_error):
            synth.finish([0.0] * 1000, 8000, -18.0, -1.5)


if __name__ == "__main__":
    unittest.main()
