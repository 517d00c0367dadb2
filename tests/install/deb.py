"""The Debian packages: built with CPack into a temporary folder, unpacked without installing (no
root needed), and the unpacked vantor command and Python package run from there."""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

from installed import BUILD, clean_env, run, simscanner

CPACK = os.environ.get("VANTOR_CPACK", "cpack")


class DebianPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="vantor-deb-")
        cls.out = Path(cls.tmp.name)
        run([CPACK, "-G", "DEB", "--config", BUILD / "CPackConfig.cmake", "-B", cls.out])
        cls.debs = {p.name.split("_")[0]: p for p in cls.out.glob("*.deb")}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, package, name):
        return run(["dpkg-deb", "-f", self.debs[package], name]).stdout.strip()

    def test_packages_and_their_dependencies(self):
        version = self.field("vantor", "Version")
        self.assertRegex(self.debs["vantor"].name, r"^vantor_%s_amd64\.deb$" % re.escape(version))
        self.assertIn("vantor-dev", self.debs)
        depends = self.field("vantor", "Depends")
        for lib in ("libc6", "libstdc++6", "zlib1g"):
            self.assertIn(lib, depends)
        self.assertIn("vantor (= %s)" % version, self.field("vantor-dev", "Depends"))
        files = run(["dpkg-deb", "-c", self.debs["vantor-dev"]]).stdout
        self.assertIn("./usr/include/vantor/vantor.h", files)
        self.assertIn("./usr/lib/cmake/Vantor/VantorConfig.cmake", files)

    def test_the_unpacked_command_runs_and_finds_its_images(self):
        root = self.out / "root"
        run(["dpkg-deb", "-x", self.debs["vantor"], root])
        vantor = root / "usr/bin/vantor"
        version = run([vantor, "--version"], env=clean_env()).stdout
        self.assertEqual(version, "vantor %s\n" % self.field("vantor", "Version"))
        models = run([vantor, "models"], env=clean_env()).stdout
        self.assertIn("Kestrel", models)
        # A flash in boot-loader mode uploads the boot loader from the unpacked images.
        image = simscanner.kestrel_image()
        firmware = self.out / "app.mot"
        firmware.write_text(simscanner.s_records(image))
        scanner = simscanner.SimulatedScanner(vantor, self.out, env=clean_env())
        try:
            flash = subprocess.run([str(vantor), "flash", "-p", scanner.link, "-m", "Kestrel", str(firmware)],
                                   env=clean_env(), capture_output=True, text=True, timeout=120)
        finally:
            flashed = scanner.finish()
        self.assertEqual(flash.returncode, 0, flash.stdout + flash.stderr)
        self.assertEqual(flashed, image)
        py = run(["python3", "-c", "import vantor; print(vantor.version())"],
                 env=clean_env(PYTHONPATH=str(root / "usr/lib/python3/dist-packages"))).stdout
        self.assertEqual(py.strip(), self.field("vantor", "Version"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
