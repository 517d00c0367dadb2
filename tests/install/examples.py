"""The examples as their users build them: configured against an installed Vantor in a temporary
prefix (not the build tree), each flashing a simulated scanner whose image is then compared."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

from installed import CMAKE, SOURCE, Prefix, clean_env, run, simscanner


class Examples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix()
        # Hosts are built and run against the prefix after it has moved, so nothing can lean on
        # where it was installed.
        cls.path = cls.prefix.move()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.cleanup()

    def setUp(self):
        self.dir = simscanner.scratch()
        self.folder = Path(self.dir.name)
        self.image = simscanner.kestrel_image()
        self.firmware = self.folder / "app.mot"
        self.firmware.write_text(simscanner.s_records(self.image))

    def tearDown(self):
        self.dir.cleanup()

    def flash_with(self, host_command, env):
        scanner = simscanner.SimulatedScanner(self.path / "bin/vantor", self.folder, env=clean_env())
        try:
            result = subprocess.run([str(a) for a in host_command] + [scanner.link, str(self.firmware)],
                                    env=env, capture_output=True, text=True, timeout=120)
        finally:
            flashed = scanner.finish()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(flashed, self.image)
        return result.stdout

    def test_c_host_built_with_pkg_config(self):
        work = self.folder / "c-host"
        shutil.copytree(SOURCE / "examples/c-host", work)
        env = clean_env(PKG_CONFIG_PATH=str(self.path / "lib/pkgconfig"))
        run(["make", "-C", work, "CC=" + os.environ.get("VANTOR_C_COMPILER", "cc")], env=env)
        out = self.flash_with([work / "c-host"], clean_env())
        self.assertIn("BootDownloadBegin", out)
        self.assertIn("DownloadProgress     100.0 %", out)
        self.assertIn("flashed", out)

    def test_cmake_consumer(self):
        build = self.folder / "consumer-build"
        env = clean_env()
        run([CMAKE, "-S", SOURCE / "examples/cmake-consumer", "-B", build, "-DCMAKE_PREFIX_PATH=%s" % self.path],
            env=env)
        run([CMAKE, "--build", build], env=env)
        out = self.flash_with([build / "cmake-consumer"], env)
        self.assertIn("download 100 %", out)
        self.assertIn("SoftwareDownloadComplete", out)

    def test_python_example(self):
        env = clean_env(PYTHONPATH=str(self.path / "lib/python3/dist-packages"))
        out = self.flash_with(["python3", SOURCE / "examples/python/flash.py"], env)
        self.assertIn("DownloadProgress", out)
        self.assertIn("flashed with libvantor 1.", out)


    def test_python_station_flashes_four_scanners_from_four_threads(self):
        env = clean_env(PYTHONPATH=str(self.path / "lib/python3/dist-packages"))
        scanners = []
        for n in range(4):
            (self.folder / str(n)).mkdir()
            scanners.append(simscanner.SimulatedScanner(self.path / "bin/vantor", self.folder / str(n), env=clean_env()))
        try:
            result = subprocess.run(["python3", str(SOURCE / "examples/python/station.py"), "Kestrel",
                                     str(self.firmware)] + [s.link for s in scanners],
                                    env=env, capture_output=True, text=True, timeout=120)
        finally:
            flashed = [s.finish() for s in scanners]
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(flashed, [self.image] * 4)
        for s in scanners:
            self.assertIn("%s: download 100 %%" % s.link, result.stdout)
        self.assertIn("4 ports, 4 succeeded, 0 failed", result.stdout)

if __name__ == "__main__":
    unittest.main(verbosity=2)
