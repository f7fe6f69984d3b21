#!/usr/bin/env python3
# Moves the source files into the floor folders (src/base, src/system, src/variables, src/app)
# with `git mv`, and rewrites every include and path that names an old place, over src/,
# tests/, bench/ and tools/. Run from the project root. Running it again moves nothing that has
# moved already and rewrites only what still names an old place, so a branch that was begun
# before the move takes the new paths with one more run after merging.
import os
import re
import subprocess
import sys

# Source files by their old path under src/, stem -> new folder (the .h and .cpp of a stem move
# together).
SOURCE_MOVES = {
    "gamedata/text_encoding": "catalogue",
    "gamedata/text_format": "base",
    "gamedata/file_utilities": "base",
    "text/control_sequence": "base",
    "shell/error_report": "base",
    "shell/error_log": "base",
    "shell/debug_log": "base",
    "shell/fatal_error": "base",
    "shell/game_folders": "base",
    "save/save_stream": "base",
    "net/download_wait": "base",
    "events/variable_id": "gamedata",
    "events/event_interpreter.h": "system",   # the class; its members stay defined in events/
    "map/map_scene": "app",
}
for stem in ["run_state", "startup_state", "system_state", "input_state", "key_config", "key_names",
             "game_random", "replay_log", "screen_effects", "transitions", "game_ini",
             "frame_counter", "command_line"]:
    SOURCE_MOVES["shell/" + stem] = "system"
for stem in ["game_variables", "variable_effects", "system_variables", "variable_access",
             "variables_save", "system_strings", "number_compare", "picture_watch",
             "common_event_starts"]:
    SOURCE_MOVES["events/" + stem] = "variables"
# What is left of shell/ is the program's top.
LEFTOVER_FOLDERS = {"shell": "app"}

# Tests and their fixtures by their old path under tests/.
TEST_MOVES = {
    "gamedata/text_encoding_test.cpp": "catalogue",
    "gamedata/file_utilities_test.cpp": "base",
    "text/control_sequence_test.cpp": "base",
    "shell/error_report_test.cpp": "base",
    "save/save_stream_test.cpp": "base",
    "events/variable_id_test.cpp": "gamedata",
    "map/map_scene_test.cpp": "app",
    "map/game_loop_test.cpp": "app",
    "picture/graphics_restore_test.cpp": "app",
}
for name in ["command_line_test.cpp", "game_ini_test.cpp", "input_state_test.cpp",
             "key_config_test.cpp", "replay_random_test.cpp", "screen_effects_test.cpp",
             "system_state_test.cpp", "transitions_test.cpp", "screen_fixture.h"]:
    TEST_MOVES["shell/" + name] = "system"
for name in ["game_variables_test.cpp", "system_variables_test.cpp", "variable_access_test.cpp",
             "variables_save_test.cpp", "variables_fixture.h"]:
    TEST_MOVES["events/" + name] = "variables"
TEST_LEFTOVER_FOLDERS = {"shell": "app"}

CODE_SUFFIXES = (".h", ".cpp")
TREES = ["src", "tests", "bench", "tools"]


def git(*args):
    subprocess.run(["git", *args], check=True)


def plan_moves(root, moves, leftovers):
    """Returns {old relative path: new relative path} for the files under root."""
    plan = {}
    for folder in sorted(os.listdir(root)):
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                stem = os.path.splitext(rel)[0]
                target = moves.get(rel) or moves.get(stem)
                if target is None and folder in leftovers:
                    target = leftovers[folder]
                if target is not None and target != folder:
                    plan[rel] = target + rel[len(folder):]
    return plan


def all_code_files():
    for tree in TREES:
        for dirpath, _, files in os.walk(tree):
            for name in files:
                if name.endswith(CODE_SUFFIXES):
                    yield os.path.join(dirpath, name)


def include_block_sorted(lines):
    keys = [l.strip() for l in lines]
    return keys == sorted(keys)


def rewrite_file(path, renames, local_fix):
    text = open(path, encoding="utf-8").read()
    lines = text.split("\n")
    changed = set()
    for i, line in enumerate(lines):
        new = local_fix(line) if local_fix else line
        new = renames.sub(lambda m: m.group(1) + RENAMED[m.group(2)], new)
        if new != line:
            lines[i] = new
            changed.add(i)
    if not changed:
        return False
    # Keep include blocks sorted where they were sorted before.
    original = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith('#include "'):
            j = i
            while j < len(lines) and lines[j].startswith('#include "'):
                j += 1
            if any(k in changed for k in range(i, j)) and include_block_sorted(original[i:j]):
                lines[i:j] = sorted(lines[i:j])
            i = j
        else:
            i += 1
    open(path, "w", encoding="utf-8").write("\n".join(lines))
    return True


RENAMED = {}


def main():
    if not os.path.isdir("src") or not os.path.isdir("tests"):
        sys.exit("run from the project root")
    source_plan = plan_moves("src", SOURCE_MOVES, LEFTOVER_FOLDERS)
    test_plan = plan_moves("tests", TEST_MOVES, TEST_LEFTOVER_FOLDERS)
    for old, new in list(source_plan.items()):
        os.makedirs(os.path.dirname("src/" + new), exist_ok=True)
        git("mv", "src/" + old, "src/" + new)
    for old, new in list(test_plan.items()):
        os.makedirs(os.path.dirname("tests/" + new), exist_ok=True)
        git("mv", "tests/" + old, "tests/" + new)

    for tree in ("src", "tests"):
        for dirpath, _, _ in sorted(os.walk(tree), reverse=True):
            if not os.listdir(dirpath):
                os.rmdir(dirpath)

    # Every old path that may still be named, including those moved by an earlier run.
    for table, root in ((SOURCE_MOVES, "src"), (TEST_MOVES, "tests")):
        for key, target in table.items():
            folder, name = key.split("/", 1)
            names = [name] if name.endswith(CODE_SUFFIXES) else [name + ".h", name + ".cpp"]
            for n in names:
                RENAMED[f"{folder}/{n}"] = f"{target}/{n}"
    for folder, target in LEFTOVER_FOLDERS.items():
        if os.path.isdir("src/" + target):
            for n in os.listdir("src/" + target):
                RENAMED.setdefault(f"{folder}/{n}", f"{target}/{n}")
    for folder, target in TEST_LEFTOVER_FOLDERS.items():
        if os.path.isdir("tests/" + target):
            for n in os.listdir("tests/" + target):
                RENAMED.setdefault(f"{folder}/{n}", f"{target}/{n}")
    RENAMED["shell/golden"] = "app/golden"
    RENAMED.update({k: v for k, v in test_plan.items()})
    # An old path stands alone or after "src/" or "tests/", never inside a longer path.
    renames = re.compile(r'(^|[^\w/.]|(?:src|tests)/|"/)(' +
                         "|".join(re.escape(k) for k in sorted(RENAMED, key=len, reverse=True)) +
                         r')(?![\w.])')

    moved_tests = {"tests/" + new: "tests/" + old for old, new in test_plan.items()}
    count = 0
    for path in sorted(all_code_files()):
        local_fix = None
        if path.startswith("tests/"):
            local_fix = make_local_fix(path, moved_tests.get(path, path))
        if rewrite_file(path, renames, local_fix):
            count += 1
    print(f"moved {len(source_plan)} source and {len(test_plan)} test files, rewrote {count} files")


def make_local_fix(path, old_path):
    """A test's include of a file beside it ("fixture.h") names the fixture's new folder when
    the two no longer sit side by side."""
    here = os.path.dirname(path)
    old_folder = os.path.relpath(os.path.dirname(old_path), "tests")
    pattern = re.compile(r'^(#include ")([\w.]+)(")')

    def fix(line):
        m = pattern.match(line)
        if not m or os.path.exists(os.path.join(here, m.group(2))):
            return line
        rel = f"{old_folder}/{m.group(2)}"
        new = RENAMED.get(rel, rel)
        if not os.path.exists(os.path.join("tests", new)):
            return line
        return m.group(1) + new + m.group(3) + line[m.end():]
    return fix


if __name__ == "__main__":
    main()
