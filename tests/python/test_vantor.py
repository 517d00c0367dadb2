"""The vantor Python package over the shared library: a flash of a simulated scanner with its events,
failures as VantorError with the control's number and text, and the library's search."""

import os
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import simscanner  # noqa: E402
import vantor  # noqa: E402

COMMAND = os.environ.get("VANTOR_COMMAND", "vantor")


class Recording(vantor.Control):
    def __init__(self):
        super().__init__()
        self.seen = []
        self.boxes = []
        self.questions = []
        self.answer = False
        self.cancel_on = None

    def on_event(self, name, percent):
        if not name.endswith("Progress"):
            self.seen.append(name)
        elif not self.seen or self.seen[-1] != name:
            self.seen.append(name)
        if name == self.cancel_on:
            self.cancel()

    def message_box(self, text):
        self.boxes.append(text)

    def ask_yes_no(self, text):
        self.questions.append(text)
        return self.answer


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.dir = simscanner.scratch()
        self.folder = Path(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def firmware(self, id_low=0x0A):
        self.image = simscanner.kestrel_image(id_low=id_low)
        path = self.folder / "app.mot"
        path.write_text(simscanner.s_records(self.image))
        return str(path)

    def test_a_flash_of_a_simulated_scanner_reports_its_events_and_the_image_arrives(self):
        scanner = simscanner.SimulatedScanner(COMMAND, self.folder)
        try:
            c = Recording()
            c.model = "kestrel"
            c.port = scanner.link
            self.assertEqual((c.model, c.port), (1, scanner.link))
            c.verify(self.firmware())
            self.assertEqual(c.file_id(), "000A")
            self.assertEqual(c.file_base_number(), "50012")
            c.flash()
            c.close()
        finally:
            flashed = scanner.finish()
        self.assertEqual(c.seen, ["FileVerifyProgress", "BootDownloadBegin", "BootDownloadProgress",
                                  "BootDownloadComplete", "SoftwareDownloadBegin", "DownloadProgress",
                                  "SoftwareDownloadComplete"])
        self.assertEqual(c.boxes, [])
        self.assertEqual(flashed, self.image)

    def test_a_failed_flash_raises_vantor_error_with_the_controls_number_and_text(self):
        c = Recording()
        c.port = str(self.folder / "no-such-port")
        c.verify(self.firmware())
        with self.assertRaises(vantor.VantorError) as caught:
            c.flash()
        e = caught.exception
        self.assertEqual(e.number, 8007)
        self.assertEqual(e.description, "The specified port does not exist on the system.")
        self.assertEqual(len(c.boxes), 1)
        self.assertIn("Error Number: 8007\r\nError Source: %s\r\n" % e.source, c.boxes[0])

    def test_explain_gives_the_librarys_help_for_a_reported_number_and_none_for_another(self):
        c = Recording()
        c.port = str(self.folder / "no-such-port")
        c.verify(self.firmware())
        with self.assertRaises(vantor.VantorError) as caught:
            c.flash()
        help_text = vantor.explain(caught.exception.number)
        self.assertTrue(help_text.startswith("8007: The specified port does not exist on the system."), help_text)
        self.assertIn("\nWhat to do: ", help_text)
        self.assertIn("vantor ports", help_text)
        self.assertTrue(vantor.explain(-2147221502).startswith("-2147221502 (0x80040002): "))
        self.assertIsNone(vantor.explain(8010))
        self.assertIsNone(vantor.explain(0))

    def test_list_ports_gives_the_ports_the_command_lists_as_dicts(self):
        ports = vantor.list_ports()
        self.assertIsInstance(ports, list)
        for port in ports:
            self.assertIsInstance(port["path"], str)
            self.assertIsInstance(port["description"], str)
            self.assertIsInstance(port["number"], int)
            for key in ("usb_vendor", "usb_product"):
                if key in port:
                    self.assertRegex(port[key], r"^[0-9a-f]{4}$")
        listed = subprocess.run([COMMAND, "ports"], check=True, capture_output=True, text=True).stdout
        devices = [line.split()[0] for line in listed.splitlines()[1:]] if not listed.startswith("No ") else []
        self.assertEqual([port["path"] for port in ports], devices)

    def test_a_refused_file_raises_vantor_error_and_shows_its_box(self):
        c = Recording()
        with self.assertRaises(vantor.VantorError) as caught:
            c.verify(self.firmware(id_low=0x77))
        self.assertEqual((caught.exception.number, caught.exception.source), (4008, "PylonX.VerifyFile"))
        self.assertEqual(c.boxes, ["The file selected does not contain software for the selected scanner model.  "
                                   "Please select a file for the selected scanner."])

    def test_cancel_from_an_event_ends_the_flash_before_the_download(self):
        scanner = simscanner.SimulatedScanner(COMMAND, self.folder)
        try:
            c = Recording()
            c.port = scanner.link
            c.verify(self.firmware())
            c.cancel_on = "BootDownloadProgress"
            with self.assertRaises(vantor.VantorError) as caught:
                c.flash()
        finally:
            scanner.stop()
        self.assertEqual(caught.exception.description, "Flash procedure canceled.")
        self.assertNotIn("SoftwareDownloadBegin", c.seen)

    def test_the_records_name_the_host_the_control_was_told(self):
        import sqlite3
        db = str(self.folder / "named.db")
        c = vantor.Control()
        self.assertEqual(c.history_application, "capi")
        c.history = db
        c.history_application = "line-3"
        c.model = "kestrel"
        with self.assertRaises(vantor.VantorError):
            c.verify(self.firmware(id_low=0x77))
        c.history_application = None
        self.assertEqual(c.history_application, "capi")
        with self.assertRaises(vantor.VantorError):
            c.verify(self.firmware(id_low=0x77))
        rows = sqlite3.connect(db).execute("SELECT result, application FROM flash_record ORDER BY started_utc").fetchall()
        self.assertEqual(rows, [("refused", "line-3"), ("refused", "capi")])

    def test_the_coprocessor_control_takes_the_trust_settings_and_refuses_an_unsigned_file(self):
        c = vantor.SiLabs()
        self.assertFalse(c.require_signature)
        c.require_signature = True
        c.trusted_keys_folder = str(self.folder / "keys")
        self.assertEqual((c.require_signature, c.trusted_keys_folder), (True, str(self.folder / "keys")))
        c.trusted_keys_folder = ""
        hex_file = self.folder / "co.hex"
        hex_file.write_text(":0400000011223344AA\n:00000001FF\n")
        with self.assertRaises(vantor.VantorError) as caught:
            c.verify(str(hex_file))
        self.assertEqual(caught.exception.number, 11000)
        self.assertIn("co.hex", caught.exception.description)
        self.assertEqual((c.signature_key_id, c.trusted_comment), ("", ""))

    @unittest.skipUnless(simscanner.PostgresServer.installed(), "PostgreSQL is not installed")
    def test_the_records_a_server_refused_are_listed_with_its_reason(self):
        server = simscanner.PostgresServer(self.folder)
        saved = {k: os.environ.get(k) for k in ("PGPASSWORD", "XDG_STATE_HOME")}
        os.environ["PGPASSWORD"] = server.PASSWORD
        # A server's records wait in the default file: the test's own.
        os.environ["XDG_STATE_HOME"] = str(self.folder / "state")
        try:
            c = Recording()
            self.assertEqual(c.history_undelivered, [])
            c.history = server.url
            foreign = self.firmware(id_low=0x77)
            # A refused file is a record too; the site's rule turns away the bench's.
            for host in ("line", "bench", "line"):
                if host == "bench":
                    server.psql("ALTER TABLE flash_record ADD CONSTRAINT no_bench_host CHECK (application <> 'bench')")
                c.history_application = host
                with self.assertRaises(vantor.VantorError):
                    c.verify(foreign)
            self.assertEqual(server.psql("SELECT application FROM flash_record"), "line\nline")
            refused = c.history_undelivered
            self.assertEqual([(r["application"], r["result"], r["error_number"]) for r in refused],
                             [("bench", "refused", 4008)])
            self.assertIn("no_bench_host", refused[0]["reason"])
            self.assertTrue(refused[0]["refused_utc"].startswith("20"), refused[0]["refused_utc"])
        finally:
            server.stop()
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v

    def test_a_control_asked_to_record_keeps_a_flash_a_failure_and_a_refusal(self):
        import hashlib
        import sqlite3
        db = str(self.folder / "records.db")
        firmware = self.firmware()
        digest = hashlib.sha256(Path(firmware).read_bytes()).hexdigest()
        scanner = simscanner.SimulatedScanner(COMMAND, self.folder)
        try:
            c = Recording()
            self.assertIsNone(c.history)
            c.history = db
            c.model = "kestrel"
            c.port = scanner.link
            c.verify(firmware)
            c.flash()
            self.assertEqual(c.history_problem, "")
        finally:
            scanner.finish()
        c.port = str(self.folder / "no-such-port")
        c.verify(firmware)
        with self.assertRaises(vantor.VantorError):
            c.flash()
        with self.assertRaises(vantor.VantorError):
            c.verify(self.firmware(id_low=0x77))
        rows = sqlite3.connect(db).execute(
            "SELECT result, error_number, application, file_sha256, port, model FROM flash_record "
            "ORDER BY started_utc").fetchall()
        self.assertEqual([r[:3] for r in rows], [("ok", None, "capi"), ("failed", 8007, "capi"),
                                                 ("refused", 4008, "capi")])
        self.assertEqual(rows[0][3:], (digest, scanner.link, "Kestrel"))

        # A record that cannot be kept leaves the flash's own result alone and says why.
        (self.folder / "a-folder.db").mkdir()
        c.history = str(self.folder / "a-folder.db")
        c.verify(self.firmware())
        with self.assertRaises(vantor.VantorError) as caught:
            c.flash()
        self.assertEqual(caught.exception.number, 8007)
        self.assertIn("a-folder.db", c.history_problem)
        c.history = None
        self.assertIsNone(c.history)
    def test_four_threads_flash_four_scanners_at_once_with_the_interpreter_lock_released(self):
        path = self.firmware()
        scanners = []
        for n in range(4):
            (self.folder / str(n)).mkdir()
            scanners.append(simscanner.SimulatedScanner(COMMAND, self.folder / str(n)))
        ready = threading.Barrier(4)
        spans, errors = [None] * 4, []

        def flash(n):
            try:
                c = Recording()
                c.model = "Kestrel"
                c.port = scanners[n].link
                c.verify(path)
                ready.wait(30)
                start = time.monotonic()
                c.flash()
                spans[n] = (start, time.monotonic())
                c.close()
            except Exception as e:  # noqa: BLE001 - reported below with its thread
                errors.append("%d: %r" % (n, e))

        threads = [threading.Thread(target=flash, args=(n,)) for n in range(4)]
        try:
            for t in threads:
                t.start()
            for t in threads:
                t.join(120)
        finally:
            flashed = [s.finish() for s in scanners]
        self.assertEqual(errors, [])
        self.assertEqual(flashed, [self.image] * 4)
        # Had a flash kept the interpreter lock, no other thread could have begun before it ended.
        self.assertLess(max(s for s, _ in spans), min(e for _, e in spans), spans)

    def test_cancel_from_another_thread_stops_only_that_flash(self):
        path = self.firmware()
        scanner = simscanner.SimulatedScanner(COMMAND, self.folder)
        silent_master, silent_slave = os.openpty()  # a port where nobody answers
        entering = threading.Event()
        outcome = {}

        class Signalling(Recording):
            def on_event(self, name, percent):
                super().on_event(name, percent)
                if name == "BootDownloadBegin":
                    entering.set()

        def flash(key, port, control_class):
            c = control_class()
            outcome[key + " control"] = c
            c.port = port
            c.verify(path)
            try:
                c.flash()
                outcome[key] = "flashed"
            except vantor.VantorError as e:
                outcome[key] = e.description

        try:
            silent = threading.Thread(target=flash, args=("silent", os.ttyname(silent_slave), Signalling))
            answering = threading.Thread(target=flash, args=("answering", scanner.link, Recording))
            silent.start()
            self.assertTrue(entering.wait(30))
            answering.start()
            outcome["silent control"].cancel()  # from this thread, into the silent port's flash
            silent.join(60)
            answering.join(60)
        finally:
            flashed = scanner.finish()
            os.close(silent_master)
            os.close(silent_slave)
        self.assertEqual(outcome["silent"], "Flash procedure canceled.")
        self.assertEqual(outcome["answering"], "flashed")
        self.assertEqual(flashed, self.image)

    def test_properties_and_their_errors(self):
        c = vantor.Control()
        c.user_mode = True
        c.erase_all = True
        c.internal = True
        c.coprocessor = True
        c.bytes_per_write = 128
        c.boot_file = "/tmp/boot.bin"
        c.boot_baud = 19200
        self.assertEqual((c.user_mode, c.erase_all, c.internal, c.coprocessor), (True, True, True, True))
        self.assertEqual((c.bytes_per_write, c.boot_file, c.boot_baud), (128, "/tmp/boot.bin", 19200))
        with self.assertRaises(vantor.VantorError) as caught:
            c.model = 0
        self.assertEqual((caught.exception.number, caught.exception.source), (1, "PylonX.ScannerModel"))
        self.assertEqual(caught.exception.description, "The selected scanner model does not support flash updates.")
        with self.assertRaises(vantor.VantorError) as caught:
            c.port = 40000
        self.assertEqual(caught.exception.number, 6)
        with self.assertRaises(ValueError):
            c.model = "NoSuchScanner"
        c.resources = str(self.folder)
        self.assertEqual(c.resources, str(self.folder))
        self.assertRegex(vantor.version(), r"^\d+\.\d+\.\d+$")

    def minisign(self, *args):
        subprocess.run(["minisign", *args], check=True, capture_output=True)

    @unittest.skipIf(subprocess.run(["sh", "-c", "command -v minisign"], capture_output=True).returncode != 0,
                     "minisign is not installed")
    def test_signed_firmware_is_flashed_and_unsigned_firmware_under_the_requirement_never_leaves(self):
        pub, key = str(self.folder / "line.pub"), str(self.folder / "line.key")
        self.minisign("-G", "-W", "-p", pub, "-s", key)
        # minisign's own comment leaves out the key id's leading zeros; Vantor always writes 16 digits.
        key_id = "%016X" % int(Path(pub).read_text().split("\n")[0].split()[-1], 16)
        path = self.firmware()

        scanner = simscanner.SimulatedScanner(COMMAND, self.folder)
        try:
            c = Recording()
            c.port = scanner.link
            c.add_trusted_key(pub)
            c.require_signature = True
            self.assertTrue(c.require_signature)
            with self.assertRaises(vantor.VantorError) as caught:
                c.verify(path)
            self.assertEqual(caught.exception.number, 11000)
            self.assertIn("minisign -Sm " + path, caught.exception.description)
            with self.assertRaises(vantor.VantorError) as caught:
                c.flash()
            self.assertEqual(caught.exception.number, 11000)
            self.assertNotIn("BootDownloadBegin", c.seen)

            # The legacy kind passes only when it is allowed.
            self.minisign("-S", "-l", "-s", key, "-m", path, "-t", "legacy")
            self.assertFalse(c.allow_legacy_signatures)
            with self.assertRaises(vantor.VantorError) as caught:
                c.verify(path)
            self.assertEqual(caught.exception.number, 11001)
            self.assertIn("legacy", caught.exception.description)
            c.allow_legacy_signatures = True
            self.assertTrue(c.allow_legacy_signatures)
            c.verify(path)
            self.assertEqual(c.trusted_comment, "legacy")
            c.allow_legacy_signatures = False

            self.minisign("-S", "-s", key, "-m", path, "-t", "line 3, release 7")
            c.verify(path)
            self.assertEqual((c.signature_key_id, c.trusted_comment), (key_id, "line 3, release 7"))
            # No table beside it: no table signature.
            self.assertEqual((c.table_signature_key_id, c.table_trusted_comment), ("", ""))
            c.flash()
            c.close()
        finally:
            flashed = scanner.finish()
        self.assertEqual(flashed, self.image)

    def test_a_library_that_cannot_be_found_says_how_to_point_at_it(self):
        env = dict(os.environ, VANTOR_LIBRARY=str(self.folder / "libvantor.so.1"))
        run = subprocess.run([sys.executable, "-c", "import vantor; vantor.Control()"], env=env,
                             capture_output=True, text=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("LibraryNotFound", run.stderr)
        self.assertIn("set VANTOR_LIBRARY to the path of libvantor.so.1", run.stderr)


class WindowsSearchTest(unittest.TestCase):
    """Where the package looks for vantor.dll on Windows, asked of the search itself (no DLL runs here)."""

    def candidates(self, here, library=None):
        from vantor import _library
        env = {k: v for k, v in os.environ.items() if k != "VANTOR_LIBRARY"}
        if library:
            env["VANTOR_LIBRARY"] = library
        saved = dict(os.environ)
        try:
            os.environ.clear()
            os.environ.update(env)
            return [str(p) for p in _library._candidates(windows=True, here=here)]
        finally:
            os.environ.clear()
            os.environ.update(saved)

    def test_beside_the_package_then_the_zips_bin_folder_then_windows_own_search(self):
        here = Path("/unpacked/vantor-1.1.0-win64/python/vantor")
        self.assertEqual(self.candidates(here), [
            str(here / "vantor.dll"),
            str(here.parent / "vantor.dll"),
            str(Path("/unpacked/vantor-1.1.0-win64/bin/vantor.dll")),
            "vantor.dll",
        ])

    def test_vantor_library_is_the_only_place_when_set(self):
        self.assertEqual(self.candidates(Path("/x/python/vantor"), library="D:/sdk/vantor.dll"),
                         [str(Path("D:/sdk/vantor.dll"))])


if __name__ == "__main__":
    unittest.main(verbosity=2)
