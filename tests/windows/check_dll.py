#!/usr/bin/env python3
"""What a Windows host gets from the zip, read with the cross toolchain's objdump:
  - vantor.dll exports exactly the functions that include/vantor/vantor.h declares with VANTOR_API,
    and vantor.def lists exactly those, and so does the MinGW import library libvantor.dll.a;
  - vantor.dll and every program beside it import only DLLs that Windows itself carries (Wine's
    own set of system DLLs stands for Windows'), so neither the compiler's runtime nor zlib is needed.
Usage: check_dll.py OBJDUMP HEADER DEF IMPLIB WINDOWS_DLL_FOLDER DLL [EXE...]"""

import re
import sys
from pathlib import Path


def header_functions(header):
    text = Path(header).read_text()
    # "VANTOR_API const char* vantor_version(void);" -> vantor_version
    return set(re.findall(r"^\s*VANTOR_API\b[^;(]*?\b(vantor_\w+)\s*\(", text, re.M))


def objdump(tool, path, what="-p"):
    import subprocess
    run = subprocess.run([tool, what, path], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("%s %s %s failed: %s" % (tool, what, path, run.stderr))
    return run.stdout


def implib_functions(tool, path):
    # Each function of a MinGW import library is a member whose symbols include __imp_<name>.
    return set(re.findall(r"\b__imp_(vantor_\w+)\b", objdump(tool, path, "-t")))


def exports(dump):
    # The table after "[Ordinal/Name Pointer] Table" lists "[ n] name" per export.
    part = dump.split("[Ordinal/Name Pointer] Table", 1)
    if len(part) < 2:
        return set()
    names = set()
    for line in part[1].splitlines()[1:]:
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s*$", line)
        if not m:
            break
        names.add(m.group(1))
    return names


def imports(dump):
    return {m.lower() for m in re.findall(r"^\s*DLL Name:\s*(\S+)", dump, re.M)}


def def_exports(path):
    names, inside = set(), False
    for line in Path(path).read_text().splitlines():
        word = line.split(";")[0].strip()
        if not word:
            continue
        if word.upper() == "EXPORTS":
            inside = True
            continue
        if inside:
            names.add(word.split()[0].split("@")[0])
    return names


def main():
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    tool, header, deffile, implib, system, dll, *exes = sys.argv[1:]
    problems = []
    declared = header_functions(header)
    if len(declared) < 10:
        problems.append("only %d functions found in %s: the header's form changed" % (len(declared), header))
    dump = objdump(tool, dll)
    exported = exports(dump)
    for name in sorted(declared - exported):
        problems.append("vantor.dll does not export %s" % name)
    for name in sorted(exported - declared):
        problems.append("vantor.dll exports %s, which the header does not declare" % name)
    listed = def_exports(deffile)
    if listed != declared:
        problems.append("vantor.def differs from the header: missing %s, extra %s"
                        % (sorted(declared - listed), sorted(listed - declared)))
    linkable = implib_functions(tool, implib)
    if linkable != declared:
        problems.append("%s differs from the header: missing %s, extra %s"
                        % (Path(implib).name, sorted(declared - linkable), sorted(linkable - declared)))
    windows_own = {p.name.lower() for p in Path(system).iterdir()}
    for path in [dll] + exes:
        for name in sorted(imports(objdump(tool, path) if path != dll else dump)):
            if name not in windows_own and not name.startswith("api-ms-win-"):
                problems.append("%s needs %s, which Windows does not carry" % (Path(path).name, name))
    for p in problems:
        print("FAILED:", p)
    print("vantor.dll: %d exports, all %d declared in the header; imports %s"
          % (len(exported), len(declared), ", ".join(sorted(imports(dump)))))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
