#!/usr/bin/env python3
# Every folder under src/ includes only files of its own floor and of the floors below it; two
# folders that share a floor include each other only where SAME_FLOOR allows it. Prints each
# include that breaks this as "file:line: ..." and exits with 1; exits with 0 when there is none.
#
#   scripts/check-floors.py [source root, default src]
import os
import re
import sys

# The floors from the bottom up. This table is the one place that says what may include what;
# README.md's developer section shows it.
FLOORS = [
    ("kit",),                        # the platform: window, drawing, sound, input, files
    ("catalogue",),                  # message translation and the game's text encodings
    ("base",),                       # formatting, error report and logs, folders, save stream
    ("gamedata",),                   # readers and records of the game's files
    ("system",),                     # system and run state, input, random, screen effects
    ("variables",),                  # the variable store
    ("sound", "net", "text"),        # media that need no pictures
    ("picture",),                    # pictures (string pictures draw text)
    ("map",),                        # characters, the map, tilemap, panorama and fog
    ("save",),                       # save files, snapshots and slots
    ("events",),                     # the interpreter and its command handlers
    ("app",),                        # main, start-up, main loop, map scene, test-play tools
]
# Includes allowed between folders of one floor, as (including folder, included folder).
SAME_FLOOR = {("text", "sound")}
# Includes allowed against the floors, as (file, included path): each with its reason.
EXCEPTIONS = {}

INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def floor_of():
    return {folder: n for n, floor in enumerate(FLOORS) for folder in floor}


def check(root):
    floors = floor_of()
    problems = []
    for folder in sorted(os.listdir(root)):
        if not os.path.isdir(os.path.join(root, folder)):
            continue
        if folder not in floors:
            problems.append(f"{root}/{folder}: the folder has no floor in scripts/check-floors.py")
            continue
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        m = INCLUDE.match(line)
                        if m:
                            problem = judge(folder, m.group(1), floors)
                            rel = os.path.relpath(path, root)
                            if problem and (rel, m.group(1)) not in EXCEPTIONS:
                                problems.append(f"{path}:{number}: {problem}")
    return problems


def judge(folder, included, floors):
    if "/" not in included:
        return f'"{included}" names no folder: include it as "<folder>/{included}"'
    target = included.split("/", 1)[0]
    if target == folder:
        return None
    if target not in floors:
        return f'"{included}": {target} is no folder of the floors'
    if floors[target] > floors[folder]:
        return f'{folder} (floor {floors[folder] + 1}) includes "{included}" of the higher floor {floors[target] + 1}'
    if floors[target] == floors[folder] and (folder, target) not in SAME_FLOOR:
        return f'{folder} includes "{included}" of its own floor, which the floor table does not allow'
    return None


if __name__ == "__main__":
    problems = check(sys.argv[1] if len(sys.argv) > 1 else "src")
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)
