"""The install tree in a temporary prefix: what it holds, the shared library's name and exports,
nothing that points back into the build or source tree, and a moved prefix whose vantor command
still finds its boot-loader images and flashes a simulated scanner with them."""

import os
import re
import subprocess
import unittest
from pathlib import Path

from installed import BUILD, SOURCE, Prefix, clean_env, run, simscanner

EXPECTED = [
    "bin/vantor",
    "lib/libvantor.so", "lib/libvantor.so.1", "lib/libvantor.a",
    "include/vantor/vantor.h", "include/vantor/control/PylonX.h", "include/vantor/platform/Error.h",
    "share/vantor/resources/101.txt", "share/vantor/resources/107.txt", "share/vantor/resources/boot4814u.bin",
    "lib/cmake/Vantor/VantorConfig.cmake", "lib/cmake/Vantor/VantorConfigVersion.cmake",
    "lib/cmake/Vantor/VantorTargets.cmake", "lib/pkgconfig/vantor.pc",
    "share/man/man1/vantor.1.gz",
    "lib/python3/dist-packages/vantor/__init__.py", "lib/python3/dist-packages/vantor/_library.py",
]


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.cleanup()

    def test_1_it_holds_what_a_host_needs(self):
        p = self.prefix.path
        missing = [f for f in EXPECTED if not (p / f).exists()]
        self.assertEqual(missing, [])
        if (BUILD / "vantor-gui").exists():
            self.assertTrue((p / "bin/vantor-gui").exists())
        self.assertFalse((p / "include/vantor/capi").exists(), "the C interface's insides are not public")

    def test_2_the_shared_library_carries_its_abi_in_the_soname_and_exports_only_the_c_interface(self):
        lib = (self.prefix.path / "lib/libvantor.so").resolve()
        self.assertEqual(lib.name, "libvantor.so.1.1.0")
        dynamic = run(["readelf", "-d", lib]).stdout
        self.assertIn("Library soname: [libvantor.so.1]", dynamic)
        self.assertNotIn("RUNPATH", dynamic)
        self.assertNotIn("RPATH", dynamic)
        symbols = [line.split()[-1] for line in run(["nm", "-D", "--defined-only", lib]).stdout.splitlines()]
        self.assertIn("vantor_pylonx_flash", symbols)
        self.assertIn("vantor_silabs_flash", symbols)
        self.assertEqual([s for s in symbols if not s.startswith("vantor_")], [])

    def test_3_nothing_points_back_into_the_build_or_source_tree(self):
        needles = {str(BUILD.resolve()).encode(), str(SOURCE.resolve()).encode()}
        found = []
        for f in self.prefix.path.rglob("*"):
            if f.is_file() and not f.is_symlink():
                data = f.read_bytes()
                found += ["%s holds %s" % (f, n.decode()) for n in needles if n in data]
        self.assertEqual(found, [])

    def test_4_a_moved_prefix_finds_its_images_and_flashes_with_them(self):
        moved = self.prefix.move()
        vantor = moved / "bin/vantor"
        env = clean_env()
        self.assertRegex(run([vantor, "--version"], env=env).stdout, r"^vantor \d+\.\d+\.\d+\n$")
        pc = run(["pkg-config", "--cflags", "--libs", "vantor"],
                 env=clean_env(PKG_CONFIG_PATH=str(moved / "lib/pkgconfig"))).stdout
        flags = {t[:2]: os.path.normpath(t[2:]) for t in pc.split() if t[:2] in ("-I", "-L")}
        self.assertEqual(flags, {"-I": str(moved / "include"), "-L": str(moved / "lib")})

        with simscanner.scratch() as folder:
            image = simscanner.kestrel_image()
            firmware = Path(folder) / "app.mot"
            firmware.write_text(simscanner.s_records(image))
            scanner = simscanner.SimulatedScanner(vantor, folder, env=env)
            try:
                # Not in user mode: the boot loader is uploaded from the moved prefix's images.
                flash = subprocess.run([vantor, "flash", "-p", scanner.link, "-m", "Kestrel", firmware],
                                       env=env, capture_output=True, text=True, timeout=120)
            finally:
                flashed = scanner.finish()
            self.assertEqual(flash.returncode, 0, flash.stdout + flash.stderr)
            self.assertIn("[done] Scanner in Scan Mode", flash.stdout)
            self.assertEqual(flashed, image)

            # The environment variable still wins over the installed images: a folder without them is
            # reported before any port is opened.
            empty = Path(folder) / "no-images"
            empty.mkdir()
            refused = subprocess.run([vantor, "flash", "-p", Path(folder) / "no-port", "-m", "Kestrel", firmware],
                                     env=clean_env(VANTOR_RESOURCES=str(empty)), capture_output=True, text=True,
                                     timeout=60)
            self.assertEqual(refused.returncode, 1)
            self.assertIn("Error Number: 326", refused.stderr)
            self.assertRegex(refused.stderr, r"Resource with identifier '\d+' not found in %s\." % re.escape(str(empty)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
