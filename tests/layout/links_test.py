#!/usr/bin/env python3
# The link check on small trees and link tables: a clean one passes; a link up a floor, two targets of
# one floor linking each other, a link to a target on no floor, a link hidden in a generator expression
# and an include that the target's links do not reach (directly or through a header) are each reported.
import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import links  # noqa: E402

FILES = {
    "engine/game.h": "#pragma once\n",
    "engine/game.cpp": '#include "engine/game.h"\n',
    "text/utf8.h": '#include "engine/game.h"\n',
    "text/utf8.cpp": '#include "text/utf8.h"\n',
    "core/player.h": '#include "engine/game.h"\n',
    "core/player.cpp": '#include "core/player.h"\n',
    "ui/button.h": '#include "core/player.h"\n',
    "ui/button.cpp": '#include "ui/button.h"\n#include "text/utf8.h"\n',
    "mines/mines.cpp": '#include "ui/button.h"\n',
    "shop/shop.cpp": '#include "mines/mines.h"\n',
    "mines/mines.h": "#pragma once\n",
    "app/main.cpp": '#include "shop/shop.h"\n',
    "shop/shop.h": "#pragma once\n",
    "tools/pack.cpp": "int main() {}\n",
}

# folder, target, sources, link items (the configure's links.tsv).
LINKS = [
    ("engine", "kelvaro_engine", "engine/game.cpp", "OpenSSL::Crypto"),
    ("text", "kelvaro_text", "text/utf8.cpp", "kelvaro_engine"),
    ("core", "kelvaro_core", "core/player.cpp", "kelvaro_engine"),
    ("ui", "kelvaro_ui", "ui/button.cpp", "kelvaro_core;kelvaro_text"),
    ("mines", "kelvaro_mines", "mines/mines.cpp", "kelvaro_ui"),
    ("shop", "kelvaro_shop", "shop/shop.cpp", "kelvaro_mines;$<LINK_ONLY:kelvaro_ui>"),
    ("app", "kelvaro_game", "", "kelvaro_shop;$<LINK_GROUP:RESCAN,kelvaro_core,kelvaro_ui>"),
    ("app", "kelvaro", "app/main.cpp", "kelvaro_game;SDL2::SDL2"),
    ("tools", "kelvaro_pack", "tools/pack.cpp", "PNG::PNG"),
]


class links_check(unittest.TestCase):
    def problems(self, files=None, changed=None):
        root = tempfile.mkdtemp(prefix="links_")
        self.addCleanup(shutil.rmtree, root)
        for rel, text in {**FILES, **(files or {})}.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        rows = {row[1]: row for row in LINKS}
        for target, items in (changed or {}).items():
            rows[target] = rows[target][:3] + (items,)
        table = os.path.join(root, "links.tsv")
        with open(table, "w", encoding="utf-8") as f:
            f.writelines("\t".join(row) + "\n" for row in rows.values())
        self.table, self.root = table, root
        return links.check(root, table)

    def test_clean_links_pass(self):
        self.assertEqual(self.problems(), [])

    def test_each_fault_names_its_target(self):
        cases = [
            ("up a floor", {"kelvaro_core": "kelvaro_engine;kelvaro_ui"},
             ["kelvaro_core (core/) links kelvaro_ui (ui/), a floor above it"]),
            ("up a floor inside a generator expression", {"kelvaro_core": "kelvaro_engine;$<LINK_ONLY:kelvaro_mines>"},
             ["kelvaro_core (core/) links kelvaro_mines (mines/), a floor above it"]),
            ("one floor both ways", {"kelvaro_mines": "kelvaro_ui;kelvaro_shop"},
             ["kelvaro_mines (mines/) links kelvaro_shop (shop/)  (mines, shop link each other)",
              "kelvaro_shop (shop/) links kelvaro_mines (mines/)  (mines, shop link each other)"]),
            ("no floor", {"kelvaro_ui": "kelvaro_core;kelvaro_text;kelvaro_pack"},
             ["kelvaro_ui (ui/) links kelvaro_pack (tools/), which stands on no floor"]),
        ]
        for name, changed, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.problems(changed=changed), expected)

    def test_an_include_the_links_do_not_reach(self):
        cases = [
            ("in a source", {}, {"kelvaro_ui": "kelvaro_core"},
             ['ui/button.cpp:2: #include "text/utf8.h"  (built into kelvaro_ui, whose links reach nothing of text/)']),
            # core/player.cpp includes nothing of text itself; its header does.
            ("through a header", {"core/player.h": '#include "engine/game.h"\n#include "text/utf8.h"\n'}, {},
             ['core/player.h:2: #include "text/utf8.h"  (built into kelvaro_core, whose links reach nothing of text/)']),
        ]
        for name, files, changed, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.problems(files, changed), expected)

    def test_the_command_prints_the_lines_and_fails(self):
        self.problems(changed={"kelvaro_text": "kelvaro_engine;kelvaro_core"})
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            rc = links.main(["links.py", self.root, self.table])
        self.assertEqual(rc, 1)
        self.assertIn("kelvaro_text (text/) links kelvaro_core (core/), a floor above it", out.getvalue())


if __name__ == "__main__":
    unittest.main()
