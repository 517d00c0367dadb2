"""An install of the build tree into a temporary prefix, for the tests of installed trees."""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

BUILD = Path(os.environ["VANTOR_BUILD_DIR"])
SOURCE = Path(os.environ["VANTOR_SOURCE_DIR"])
CMAKE = os.environ.get("VANTOR_CMAKE", "cmake")

sys.path.insert(0, str(SOURCE / "tests" / "python"))
import simscanner  # noqa: E402,F401


def clean_env(**extra):
    """The environment without anything that would point an installed program at the build tree."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("VANTOR_RESOURCES", "VANTOR_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH", "PKG_CONFIG_PATH",
                        "CMAKE_PREFIX_PATH")}
    env.update(extra)
    return env


def run(args, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    result = subprocess.run([str(a) for a in args], **kw)
    if result.returncode != 0:
        raise AssertionError("%s exited with %d\n%s\n%s" % (" ".join(map(str, args)), result.returncode,
                                                           result.stdout, result.stderr))
    return result


class Prefix:
    """`cmake --install` of the build tree (stripped, as the packages are) into a fresh folder."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="vantor-prefix-"))
        self.path = self.root / "usr"
        run([CMAKE, "--install", BUILD, "--prefix", self.path, "--strip"])

    def move(self):
        """Moves the prefix elsewhere, as a user who unpacks or copies it would, and returns its new place."""
        moved = self.root / "moved" / "opt-vantor"
        moved.parent.mkdir()
        shutil.move(str(self.path), str(moved))
        self.path = moved
        return moved

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
