#!/usr/bin/env python3
# The floors check on small trees: a clean one passes; an include up a floor, folders that include each
# other (two or round three), files that include each other (directly, through their headers or round
# three) and a folder on no floor are each reported.
import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floors  # noqa: E402


def tree(test, files):
    root = tempfile.mkdtemp(prefix="floors_")
    test.addCleanup(shutil.rmtree, root)
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return root


CLEAN = {
    "engine/game.h": "#pragma once\n",
    "core/player.h": '#pragma once\n#include "engine/game.h"\n',
    "ui/button.h": '#include "core/player.h"\n#include "engine/game.h"\n',
    "mines/mines.h": '#include "ui/button.h"\n',
    "shop/shop.cpp": '#include "mines/mines.h"\n#include <string>\n',
    "menu/menu.h": '#include "shop/shop.h"\n#include "mines/mines.h"\n',
    "app/main.cpp": '#include "menu/menu.h"\n#include "platform/sdl/window.h"\n',
    "platform/sdl/window.h": '#include "engine/game.h"\n',
    "tests/any_test.cpp": '#include "app/scenes.h"\n#include "menu/menu.h"\n',
}


class floors_check(unittest.TestCase):
    def problems(self, extra):
        return floors.check(tree(self, {**CLEAN, **extra}))

    def test_clean_tree_passes(self):
        self.assertEqual(floors.check(tree(self, CLEAN)), [])

    def test_each_fault_names_its_lines(self):
        cases = [
            ("up a floor", {"core/world.cpp": '#include "core/player.h"\n#include "menu/menu.h"\n'},
             ['core/world.cpp:2: #include "menu/menu.h"  (core includes menu, a floor above it)']),
            ("two folders", {"mines/work.cpp": '#include "shop/shop.h"\n'},
             ['mines/work.cpp:1: #include "shop/shop.h"  (mines, shop include each other)',
              'shop/shop.cpp:1: #include "mines/mines.h"  (mines, shop include each other)']),
            ("round three", {"run/run.cpp": '#include "online/login.h"\n',
                             "online/login.cpp": '#include "progression/levelup.h"\n',
                             "progression/levelup.cpp": '#include "run/run.h"\n'},
             ['online/login.cpp:1: #include "progression/levelup.h"  (online, progression, run include each other)',
              'progression/levelup.cpp:1: #include "run/run.h"  (online, progression, run include each other)',
              'run/run.cpp:1: #include "online/login.h"  (online, progression, run include each other)']),
            ("two files", {"ui/popup.h": '#include "ui/header.h"\n', "ui/header.h": '#include "ui/popup.h"\n'},
             ['ui/header.h:1: #include "ui/popup.h"  (ui/header, ui/popup include each other)',
              'ui/popup.h:1: #include "ui/header.h"  (ui/header, ui/popup include each other)']),
            # Each source includes the other's header: no header includes another, yet the two stand on
            # each other.
            ("two files through their headers",
             {"ui/footer.cpp": '#include "ui/footer.h"\n#include "ui/page.h"\n',
              "ui/page.cpp": '#include "ui/page.h"\n#include "ui/footer.h"\n',
              "ui/footer.h": "#pragma once\n", "ui/page.h": "#pragma once\n"},
             ['ui/footer.cpp:2: #include "ui/page.h"  (ui/footer, ui/page include each other)',
              'ui/page.cpp:2: #include "ui/footer.h"  (ui/footer, ui/page include each other)']),
            ("round three files", {"mines/a.h": '#include "mines/b.h"\n', "mines/b.cpp": '#include "mines/c.h"\n',
                                   "mines/c.h": '#include "mines/a.h"\n'},
             ['mines/a.h:1: #include "mines/b.h"  (mines/a, mines/b, mines/c include each other)',
              'mines/b.cpp:1: #include "mines/c.h"  (mines/a, mines/b, mines/c include each other)',
              'mines/c.h:1: #include "mines/a.h"  (mines/a, mines/b, mines/c include each other)']),
            ("no floor", {"extras/more.cpp": '#include "engine/game.h"\n'},
             ["extras/ stands on no floor: add it to the floors"]),
        ]
        for name, extra, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.problems(extra), expected)

    def test_the_command_prints_the_lines_and_fails(self):
        root = tree(self, {**CLEAN, "ui/button.cpp": '#include "mines/mines.h"\n'})
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            rc = floors.main(["floors.py", root])
        self.assertEqual(rc, 1)
        self.assertIn('ui/button.cpp:1: #include "mines/mines.h"  (ui includes mines, a floor above it)', out.getvalue())


if __name__ == "__main__":
    unittest.main()
