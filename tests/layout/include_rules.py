#!/usr/bin/env python3
"""Checks every #include of the source tree against CONTRIBUTING.md's table of what may
include what.

The table is the fenced block marked `dependencies` in CONTRIBUTING.md: one line a folder,
`folder: allowed, allowed, ...`. A file belongs to the longest folder of the table its path
starts with (platform/qt/x.cpp to platform/qt, not platform); a header named by its folder
("net/url.h") belongs to the folder of the table that holds it, a bare name ("x.moc") to
the including file's own folder. A folder may always include its own headers; `Qt` stands
for Qt's headers (<QWidget>, <QtTest>), `any` allows everything and `-` nothing.

Usage: include_rules.py SOURCE_ROOT. Prints one line for each include that breaks a rule,
with its file, line and the rule, and exits 1 when there is one.
"""

import os
import re
import sys

TABLE_FILE = "CONTRIBUTING.md"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
QT = "Qt"
ANY = "any"
NONE = "-"

# Includes the tree still has that break the table, each as (file, header). Each is on its
# way out: the check fails once one is gone, so that the list never outlives it.
KNOWN_VIOLATIONS = []

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
QT_HEADER = re.compile(r"^Qt?[A-Z][A-Za-z0-9_]*(/|$)")
BLOCK_START = re.compile(r"^```dependencies\s*$")
RULE_LINE = re.compile(r"^([a-z][a-z0-9_/]*):\s*(.*?)\s*$")


class TableError(Exception):
    pass


def read_rules(root):
    """The table as {folder: [allowed names]}, in CONTRIBUTING.md's order."""
    path = os.path.join(root, TABLE_FILE)
    try:
        with open(path, encoding="utf-8") as file:
            lines = file.read().splitlines()
    except OSError as error:
        raise TableError(f"{TABLE_FILE}: cannot read it: {error.strerror}") from error
    start = next((i for i, line in enumerate(lines) if BLOCK_START.match(line)), None)
    if start is None:
        raise TableError(f"{TABLE_FILE}: no ```dependencies block")
    rules = {}
    for number in range(start + 1, len(lines)):
        line = lines[number]
        if line.strip() == "```":
            break
        if not line.strip():
            continue
        match = RULE_LINE.match(line)
        if match is None:
            raise TableError(f"{TABLE_FILE}:{number + 1}: not 'folder: allowed, ...': {line}")
        folder, allowed = match.group(1), match.group(2)
        if folder in rules:
            raise TableError(f"{TABLE_FILE}:{number + 1}: {folder} has a second line")
        names = [name.strip() for name in allowed.split(",")]
        if names != [NONE] and (NONE in names or "" in names):
            raise TableError(f"{TABLE_FILE}:{number + 1}: '{line}' lists an empty name")
        rules[folder] = [] if names == [NONE] else names
    else:
        raise TableError(f"{TABLE_FILE}: the ```dependencies block is not closed")
    if not rules:
        raise TableError(f"{TABLE_FILE}: the ```dependencies block is empty")
    return rules


def folder_of(path, rules):
    """The longest folder of the table that path (with "/" separators) lies in."""
    best = None
    for folder in rules:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def header_owner(header, rules, names):
    """Who a header named by its folder belongs to: a folder of the table, another name
    the table allows (such as a generated folder), or None."""
    owner = folder_of(header, rules)
    if owner is not None:
        return owner
    first = header.split("/", 1)[0]
    return first if first in names else None


def source_files(root):
    """The tree's C and C++ files, relative to root, skipping hidden folders and build
    folders (the presets build into build/, and any build folder holds CMakeCache.txt)."""
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        subfolders[:] = sorted(
            name
            for name in subfolders
            if not name.startswith(".")
            and not (relative == "." and name == "build")
            and not os.path.exists(os.path.join(folder, name, "CMakeCache.txt"))
        )
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(relative, name)).replace(os.sep, "/")


def rule_text(folder, rules):
    allowed = rules[folder]
    return f"{folder}: {', '.join(allowed) if allowed else NONE}"


def check(root, known_violations):
    """The lines that break the table (empty when none)."""
    try:
        rules = read_rules(root)
    except TableError as error:
        return [str(error)]
    names = set(rules)
    for allowed in rules.values():
        names.update(allowed)
    problems = []
    found_known = set()
    for path in source_files(root):
        folder = folder_of(path, rules)
        if folder is None:
            problems.append(f"{path}: its folder has no line in {TABLE_FILE}'s dependencies")
            continue
        allowed = rules[folder]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as file:
            for number, line in enumerate(file, start=1):
                match = INCLUDE.match(line)
                if match is None or ANY in allowed:
                    continue
                quoted, angled = match.groups()
                if angled is not None:
                    if QT_HEADER.match(angled) and QT not in allowed:
                        problems.append(
                            f"{path}:{number}: includes <{angled}>, a Qt header, "
                            f'but "{rule_text(folder, rules)}" does not allow Qt'
                        )
                    continue
                if "/" not in quoted:
                    continue  # beside the including file
                owner = header_owner(quoted, rules, names)
                if owner == folder or owner in allowed:
                    continue
                if (path, quoted) in known_violations:
                    found_known.add((path, quoted))
                    continue
                what = "a header of no folder in the table" if owner is None else owner
                problems.append(
                    f'{path}:{number}: includes "{quoted}" ({what}), '
                    f'but "{rule_text(folder, rules)}" does not allow it'
                )
    for path, header in known_violations:
        if (path, header) not in found_known:
            problems.append(
                f'{path}: no longer includes "{header}": remove it from KNOWN_VIOLATIONS '
                f"in {os.path.basename(__file__)}"
            )
    return problems


def main(arguments):
    if len(arguments) != 2:
        print(f"usage: {arguments[0]} SOURCE_ROOT", file=sys.stderr)
        return 2
    problems = check(arguments[1], KNOWN_VIOLATIONS)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
