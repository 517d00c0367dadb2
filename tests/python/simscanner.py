"""A `vantor simulate` scanner on a pseudo-terminal, and Kestrel firmware to flash into it, for the
tests of the Python package and of installed trees."""

import os
import subprocess
import tempfile
import time
from pathlib import Path

KESTREL_ID = "000A"
KESTREL_BASE = "50012"


def kestrel_image(size=4608, id_low=0x0A):
    """A deterministic image with the base number and identity where the S-record reader looks."""
    image = bytearray(size)
    x = 0x2545F491
    for i in range(size):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        image[i] = x & 0xFF
    image[0xFF0:0xFF5] = KESTREL_BASE.encode()
    image[0xFFE] = 0x00
    image[0xFFF] = id_low
    return bytes(image)


def _record(kind, address, data):
    fields = bytes([len(data) + 3, address >> 8 & 0xFF, address & 0xFF]) + data
    return "S%s%s%02X\n" % (kind, fields.hex().upper(), ~sum(fields) & 0xFF)


def s_records(image, name="py-test"):
    text = _record("0", 0, name.encode())
    for at in range(0, len(image), 32):
        text += _record("1", at, image[at:at + 32])
    return text + _record("9", 0, b"")


class SimulatedScanner:
    """`vantor simulate -m Kestrel` behind a symbolic link, unpaced, that dumps what it was flashed
    with when the host has sent its exit command."""

    def __init__(self, command, folder, scanner_id=KESTREL_ID, env=None):
        self.link = str(Path(folder) / "scanner")
        self.dump = str(Path(folder) / "flashed.bin")
        args = [command, "simulate", "-m", "Kestrel", "--link", self.link, "--dump", self.dump, "--once",
                "--virtual-time", "--id", scanner_id, "--base", KESTREL_BASE]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        line = self.process.stdout.readline()
        deadline = time.monotonic() + 10
        while "Press Ctrl-C" not in line and time.monotonic() < deadline:
            if not line and self.process.poll() is not None:
                raise RuntimeError("the simulator ended: " + self.process.stderr.read())
            line = self.process.stdout.readline()
        if not os.path.exists(self.link):
            raise RuntimeError("the simulator's port did not appear")

    def finish(self, timeout=20):
        """Waits for the simulator to end and returns the flashed image."""
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            self.process.wait(5)
        self.process.stdout.close()
        self.process.stderr.close()
        return Path(self.dump).read_bytes() if os.path.exists(self.dump) else b""

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        return self.finish()


def scratch():
    return tempfile.TemporaryDirectory(prefix="vantor-py-")


class PostgresServer:
    """A PostgreSQL server of the test's own: a cluster in folder, reached through a Unix socket there
    only (no TCP port), run as "nobody" when the test runs as root. stop() ends it."""

    BIN = "/usr/lib/postgresql/15/bin"
    PASSWORD = "line-7-secret"

    @classmethod
    def installed(cls):
        return os.path.exists(cls.BIN + "/initdb")

    def __init__(self, folder):
        self.dir = Path(folder) / "pg"
        self.dir.mkdir()
        self._as = []
        (self.dir / "pw").write_text(self.PASSWORD + "\n")
        if os.geteuid() == 0:
            # The server refuses to run as root.
            self._as = ["runuser", "-u", "nobody", "--"]
            os.chmod(folder, 0o711)
            subprocess.run(["chown", "-R", "nobody", str(self.dir)], check=True)
        data = str(self.dir / "data")
        subprocess.run(self._as + [self.BIN + "/initdb", "-D", data, "-U", "vantor", "-A", "scram-sha-256", "-E",
                                   "UTF8", "--locale=C", "--pwfile=" + str(self.dir / "pw"), "--no-sync"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(self._as + [self.BIN + "/pg_ctl", "-D", data, "-w", "-t", "30", "-l", str(self.dir / "log"),
                                   "-o", "-c listen_addresses='' -c unix_socket_directories=%s -c fsync=off" % self.dir,
                                   "start"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.url = "postgresql://vantor@/postgres?host=%s" % self.dir

    def psql(self, sql):
        env = dict(os.environ, PGPASSWORD=self.PASSWORD)
        out = subprocess.run(["psql", "-X", "-q", "-t", "-A", "-h", str(self.dir), "-U", "vantor", "-d", "postgres",
                              "-c", sql], env=env, capture_output=True, text=True)
        return (out.stdout + out.stderr).rstrip("\n")

    def stop(self):
        subprocess.run(self._as + [self.BIN + "/pg_ctl", "-D", str(self.dir / "data"), "-w", "-t", "30", "-m", "fast",
                                   "stop"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
