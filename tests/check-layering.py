#!/usr/bin/env python3
"""Fails when a folder includes a header of a folder it may not use.

The library is built in layers so that each can be understood, tested and reused without the ones
above it: a serial port knows nothing of firmware files, a file format nothing of a scanner family,
and nothing in the library knows the command or the windows that host it. The compiler does not
enforce that (every folder sees every header), so this check reads every `#include "..."` line of
the checked folders, finds the file it names as the compiler would, and compares the two folders
with the table below.

    tests/check-layering.py [SOURCE_ROOT]

Prints each forbidden include as `file:line: includes X (folder A may not include folder B)`.
"""

import pathlib
import re
import sys

# The library's folders, lowest first; a folder may include its own headers and those of the folders
# it names. Folders on one line of the layering (trust and history; control, silabs and ui) name the
# neighbours they build on, so that two of them never include each other.
PLATFORM = ["src/platform"]
COMM = PLATFORM + ["src/comm"]
PORTS = COMM + ["src/ports"]
FILES = COMM + ["src/files"]
SCANNERS = FILES + ["src/scanners"]
BELOW_CONTROL = SCANNERS + ["src/trust", "src/history"]
LIBRARY = BELOW_CONTROL + ["src/ports", "src/control", "src/silabs", "src/ui", "src/capi"]
# The installed C header (include/vantor/vantor.h) is the C interface's, and the hosts'.
PUBLIC = ["include"]
# Headers the build writes (the version, the type library compiled from activex/vantor.idl).
GENERATED = ["(generated)"]

MAY_INCLUDE = {
    "src/platform": [],
    "src/comm": PLATFORM,
    "src/ports": COMM,
    "src/files": COMM,
    "src/scanners": FILES,
    "src/trust": SCANNERS,
    "src/history": SCANNERS + ["src/trust"],
    "src/control": BELOW_CONTROL,
    "src/silabs": BELOW_CONTROL + ["src/control"],
    "src/ui": BELOW_CONTROL + ["src/control", "src/silabs"],
    "src/capi": LIBRARY + PUBLIC,
    "sim": LIBRARY,
    "cli": LIBRARY + ["sim"] + PUBLIC + GENERATED,
    "gui": LIBRARY + ["sim"] + PUBLIC + GENERATED,
    "wingui": LIBRARY + ["sim"] + PUBLIC + GENERATED,
    "activex": LIBRARY + ["sim"] + PUBLIC + GENERATED,
}

# Today's includes that break the table, each to go when its code moves to the layer it needs: a new
# one fails the check, and so does one listed here that is gone (so that the list only shrinks).
KNOWN_EXCEPTIONS = {
    # The file-size limit for checked files belongs to the trust policy.
    ("src/files/CheckedContent.cpp", "trust/TrustPolicy.h"),
    # The recorder reads the control's outcome, the model names and the library's version.
    ("src/history/FlashRecorder.cpp", "control/PylonX.h"),
    ("src/history/FlashRecorder.cpp", "control/ScannerType.h"),
    ("src/history/FlashRecorder.cpp", "vantor/vantor.h"),
}

# Where the compiler looks for a quoted include after the including file's own folder.
SEARCH_ROOTS = ["src", ".", "include"]
GENERATED_HEADERS = {"VantorVersion.h", "VantorTypeLib.h"}
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inl", ".rc", ".idl"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def owner(relative):
    """The table's folder (or single file) that holds a path relative to the root, if any."""
    best = None
    for key in list(MAY_INCLUDE) + PUBLIC:
        if relative == key or relative.startswith(key + "/"):
            if best is None or len(key) > len(best):
                best = key
    return best


def resolve(root, including, name):
    """The included file as the root-relative path the compiler would open, or a generated header."""
    for folder in [including.parent] + [root / r for r in SEARCH_ROOTS]:
        candidate = (folder / name).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(root).as_posix()
            except ValueError:
                return None
    if pathlib.PurePosixPath(name).name in GENERATED_HEADERS:
        return "(generated)"
    return None


def check(root):
    problems = []
    excepted = set()
    for folder in MAY_INCLUDE:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            mine = owner(relative)
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1)
                target = resolve(root, path, name)
                if target is None:
                    problems.append(f"{relative}:{number}: includes {name}, which is no file of the tree")
                    continue
                theirs = "(generated)" if target == "(generated)" else owner(target)
                if theirs is None or theirs == mine:
                    continue
                if theirs not in MAY_INCLUDE[mine] and target not in MAY_INCLUDE[mine]:
                    if (relative, name) in KNOWN_EXCEPTIONS:
                        excepted.add((relative, name))
                        continue
                    problems.append(f"{relative}:{number}: includes {name} ({mine} may not include {theirs})")
    for relative, name in sorted(KNOWN_EXCEPTIONS - excepted):
        problems.append(f"{relative}: no longer includes {name}: remove it from KNOWN_EXCEPTIONS")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    root = root.resolve()
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the layering (the table is in {pathlib.Path(__file__).name})")
        return 1
    print("every include keeps the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
