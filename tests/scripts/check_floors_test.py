#!/usr/bin/env python3
# scripts/check-floors.py over small made-up source trees: what it lets pass and what it names.
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-floors.py")


def run_check(files):
    """Writes {path under src/: text} into a fresh tree; returns (exit code, printed lines)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, os.path.join(root, "src")], capture_output=True, text=True)
        lines = [line.replace(root + os.sep, "") for line in done.stdout.splitlines()]
        return done.returncode, lines


class CheckFloors(unittest.TestCase):
    def test_includes_of_lower_floors_and_allowed_neighbours_pass(self):
        code, lines = run_check({
            "kit/files.h": '#include <string>\n#include "kit/kit_core.h"\n',
            "base/error_report.cpp": '#include "base/error_report.h"\n#include "catalogue/translate.h"\n#include "kit/files.h"\n',
            "text/text_codes.cpp": '#include "sound/sound_manager.h"\n#include "variables/game_variables.h"\n',
            "app/startup.cpp": '#include "events/event_interpreter.h"\n#include "save/save_manager.h"\n',
        })
        self.assertEqual((code, lines), (0, []))

    def test_each_forbidden_include_is_named_with_its_file_and_line(self):
        cases = [
            ("upward", "gamedata/map_data.cpp", '#include "gamedata/map_data.h"\n\n#include "map/game_map.h"\n',
             'src/gamedata/map_data.cpp:3: gamedata (floor 4) includes "map/game_map.h" of the higher floor 9'),
            ("the kit reaching into the game", "kit/draw.cpp", '#include "kit/draw.h"\n#include "base/error_report.h"\n',
             'src/kit/draw.cpp:2: kit (floor 1) includes "base/error_report.h" of the higher floor 3'),
            ("a neighbour on the same floor the table does not allow", "sound/sound_manager.cpp",
             '  #  include "net/download_job.h"\n',
             'src/sound/sound_manager.cpp:1: sound includes "net/download_job.h" of its own floor, which the floor table does not allow'),
            ("an include without its folder", "map/tilemap.cpp", '#include "tilemap.h"\n',
             'src/map/tilemap.cpp:1: "tilemap.h" names no folder: include it as "<folder>/tilemap.h"'),
            ("a folder the table does not know", "extras/thing.cpp", '#include "kit/files.h"\n',
             "src/extras: the folder has no floor in scripts/check-floors.py"),
        ]
        for name, path, text, expected in cases:
            with self.subTest(name):
                code, lines = run_check({path: text, "app/main.cpp": '#include "kit/kit_core.h"\n'})
                self.assertEqual(code, 1)
                self.assertEqual(lines, [expected])


if __name__ == "__main__":
    unittest.main()
