"""Vantor: firmware updates for barcode scanners over a serial line, from Python.

A thin layer over the C interface of libvantor (ctypes, standard library only)::

    import vantor

    class Station(vantor.Control):
        def on_event(self, name, percent):
            if name == "DownloadProgress":
                print("download %3.0f %%" % percent)

    c = Station()
    c.model = "Kestrel"          # a model name or its number
    c.port = "/dev/ttyUSB0"      # a device path or a port number
    c.verify("firmware.mot")     # raises VantorError when the file is refused
    c.flash()                    # raises VantorError when the flash fails

Every call runs on the calling thread, and the callbacks (on_event, message_box, ask_yes_no,
do_events) are made on it before the call returns. The interpreter lock is released while a call
runs (and taken again for each callback), so several controls flash at once from several threads:
make each control on the thread that flashes with it (controls made on one thread share that
thread's settings, as the controls always did). cancel() may be called from any thread::

    import threading, vantor

    def flash(port, file):
        c = vantor.Control()
        c.model, c.port = "Kestrel", port
        c.verify(file)
        c.flash()

    threads = [threading.Thread(target=flash, args=(p, "firmware.mot")) for p in ports]
"""

import json
import threading

from . import _library
from ._library import LibraryNotFound

__all__ = ["Control", "SiLabs", "VantorError", "LibraryNotFound", "MODELS", "version", "library", "explain", "list_ports"]

_lib = None
_lib_lock = threading.Lock()


def library():
    """The loaded libvantor (loaded on first use, once, whichever thread asks first)."""
    global _lib
    with _lib_lock:
        if _lib is None:
            _lib = _library.load()
    return _lib


def version():
    """The version of the loaded libvantor, "MAJOR.MINOR.PATCH"."""
    return library().vantor_version().decode()


def explain(number):
    """What an error number (VantorError.number, last_error's number) means and what to do, as the
    library's text ("NUMBER: meaning" and a "What to do: ..." line); None for a number the library
    never reports."""
    return _text(library().vantor_error_help(int(number)))


def list_ports():
    """The serial ports of this machine, as `vantor ports` lists them: one dict each, with "path"
    ("/dev/ttyUSB0", "COM3"), "description", "number" (0 when none) and, where the system tells of a
    USB device behind the port, "usb_vendor" and "usb_product" (four hexadecimal digits) and
    "usb_serial"."""
    text = library().vantor_list_ports() or b""
    return [json.loads(line) for line in text.decode("utf-8", "replace").splitlines() if line.strip()]


# Scanner model names and their values (the ScannerType enumeration).
MODELS = {
    "Kestrel": 1, "Dunlin": 2, "KestrelPDF": 5, "Rook": 7, "KestrelBluetooth": 8, "Plover": 9,
    "Gannet": 10, "Pipit": 11, "Egret": 12, "Interface4812": 13, "EgretBT": 15, "Shrike": 16,
    "Kestrel4410H": 20, "Avocet2Coprocessor": 21, "ZODURA_D_IDEVU_REVD": 22, "Avocet2": 29,
    "EgretBT_2": 29, "Curlew": 38, "Tern": 39, "Kestrel_N": 40, "ROOK_5300": 42, "Kestrel_4480": 46,
    "Petrel_RevN": 47, "ZODURA_D_IDEVU_REVG": 59, "Petrel_RevU": 17220, "AVOCET_CP": 17228,
    "Kestrel_V": 17230, "Petrel_RevK": 17474,
}

_OK, _FAILED, _INVALID, _BUSY = 0, 1, 2, 3


class VantorError(Exception):
    """A failure the control reported: its error number, source and description."""

    def __init__(self, number, source, description):
        super().__init__("%s (error %d, %s)" % (description, number, source))
        self.number = number
        self.source = source
        self.description = description


def _text(s):
    return None if s is None else s.decode("utf-8", "replace")


def _bytes(s):
    if s is None:
        return None
    return str(s).encode("utf-8")


def _flag_value(on):
    return 1 if on else 0


def _property(name, read=lambda value: value, write=lambda value: value):
    """A property of the control: read with NAME, set with set_NAME (VantorError when refused)."""
    return property(lambda self: read(self._call(name)),
                    lambda self, value: self._check(self._call("set_" + name, write(value))))


def _model_value(model):
    if isinstance(model, int):
        return model
    text = str(model)
    if text.isdigit():
        return int(text)
    for name, value in MODELS.items():
        if name.lower() == text.lower():
            return value
    raise ValueError("unknown scanner model %r (one of: %s)" % (model, ", ".join(MODELS)))


class _Handle:
    """What both controls share: the handle, the callbacks and the error check."""

    _prefix = ""

    def __init__(self):
        self._lib = library()
        self._h = getattr(self._lib, self._prefix + "create")()
        if not self._h:
            raise MemoryError("libvantor could not make a control")
        # ctypes callbacks must live as long as the handle may call them.
        self._message_cb = _library.MESSAGE_FN(lambda _u, text: self.message_box(_text(text)))
        self._turn_cb = _library.TURN_FN(lambda _u: self.do_events())
        self._call("set_message_callback", self._message_cb, None)
        self._call("set_turn_callback", self._turn_cb, None)

    def close(self):
        """Releases the control; the object is not to be used afterwards."""
        if getattr(self, "_h", None):
            self._call("destroy")
            self._h = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def _call(self, name, *args):
        return getattr(self._lib, self._prefix + name)(self._h, *args)

    def _check(self, status):
        if status == _OK:
            return
        if status == _BUSY:
            error = self.last_error()
            if error.number:
                raise RuntimeError(error.description)
            raise RuntimeError("another operation of this control is running (called from one of its callbacks)")
        raise self.last_error()

    port = _property("port", _text, _bytes)

    def last_error(self):
        """The error of the latest failed call, as a VantorError (number 0 after a success)."""
        return VantorError(self._call("error_number"), _text(self._call("error_source")),
                           _text(self._call("error_description")))

    # The host's services; override them. The defaults: text to stderr, every question No.

    def message_box(self, text):
        """A message box with an OK button."""
        import sys
        print(text.replace("\r\n", "\n"), file=sys.stderr)

    def do_events(self):
        """A turn for pending work while the control waits (a GUI's event loop, a cancel check)."""


class _Trusting:
    """The trust settings both controls have, for the file each sends: a file whose signature does not
    check out is refused before a byte is sent."""

    # A file not signed by a trusted key is refused too (see add_trusted_key).
    require_signature = _property("require_signature", bool, _flag_value)
    # Legacy minisign signatures ("Ed", `minisign -S -l`) are refused unless this is True.
    allow_legacy_signatures = _property("allow_legacy_signatures", bool, _flag_value)
    trusted_keys_folder = _property("trusted_keys_folder", _text, _bytes)

    def add_trusted_key(self, path):
        """Trusts the minisign public key in path (a .pub file, or a folder of them); None forgets the added ones."""
        self._check(self._call("add_trusted_key", _bytes(path)))

    @property
    def signature_key_id(self):
        """The verified file's signer as minisign prints the key identity; "" when unsigned."""
        return _text(self._call("signature_key_id"))

    @property
    def trusted_comment(self):
        """The comment the file's signer vouched for; "" when unsigned."""
        return _text(self._call("trusted_comment"))


class Control(_Trusting, _Handle):
    """The flash control (PylonX)."""

    _prefix = "vantor_pylonx_"

    def __init__(self):
        super().__init__()
        self._event_cb = _library.EVENT_FN(self._event)
        self._question_cb = _library.QUESTION_FN(lambda _u, text: 1 if self.ask_yes_no(_text(text)) else 0)
        self._call("set_event_callback", self._event_cb, None)
        self._call("set_question_callback", self._question_cb, None)
        self._history = None
        #: Called as events(name, percent) for each of the eight events when set.
        self.events = None

    def _event(self, _user, kind, percent):
        name = _text(self._lib.vantor_event_name(kind))
        self.on_event(name, percent)
        if self.events is not None:
            self.events(name, percent)

    def on_event(self, name, percent):
        """One of the eight events by name ("DownloadProgress", ...); percent is 0 for the others."""

    def ask_yes_no(self, text):
        """A Yes/No question; True for Yes. The default answers No."""
        return False

    user_mode = _property("user_mode", bool, _flag_value)
    erase_all = _property("erase_all", bool, _flag_value)
    internal = _property("internal", bool, _flag_value)
    coprocessor = _property("coprocessor", bool, _flag_value)
    model = _property("model", write=_model_value)
    boot_file = _property("boot_file", _text, _bytes)
    bytes_per_write = _property("bytes_per_write", write=int)
    boot_baud = _property("boot_baud", write=int)
    resources = _property("resources", _text, _bytes)
    # The host this control's records name: "capi" unless set; None or "" sets "capi" again.
    history_application = _property("history_application", _text, lambda name: None if name is None else _bytes(name))

    @property
    def table_signature_key_id(self):
        """The verified table's own signer (Kestrel); "" when unsigned or no table was loaded."""
        return _text(self._call("table_signature_key_id"))

    @property
    def table_trusted_comment(self):
        """The comment the table's signer vouched for; "" when unsigned or no table was loaded."""
        return _text(self._call("table_trusted_comment"))

    @property
    def history(self):
        """Where this control records its flashes: None (off, the default), "" for the default
        place, a file path or a postgresql:// address (its password only in ~/.pgpass or
        PGPASSWORD). Shown without a password."""
        if self._history is None:
            return None
        return _text(self._call("history"))

    @history.setter
    def history(self, where):
        self._check(self._call("set_history", None if where is None else _bytes(where)))
        self._history = where

    @property
    def history_problem(self):
        """Why the latest record could not be kept ("" when it was): the flash itself is not failed."""
        return _text(self._call("history_problem"))

    @property
    def history_undelivered(self):
        """The records this control's server refused, kept on this computer until a sync gets them
        through: a list of dicts, oldest first, each the record's fields (as `vantor history --json`
        names them) with "refused_utc" and "reason" (the server's words). Empty when the record is off
        or goes to a file; VantorError when the local file cannot be read."""
        return [json.loads(line) for line in self._text_step("history_undelivered").splitlines() if line]

    @property
    def file_size(self):
        return self._call("file_size")

    def verify(self, path):
        """Loads and checks a firmware file for the model; VantorError when it is refused."""
        self._check(self._call("verify", _bytes(path)))

    def flash(self):
        """Flashes the verified file in one call; VantorError when it fails."""
        self._check(self._call("flash"))

    def cancel(self):
        """Asks a running flash to stop at its next check; from a callback or from any thread."""
        self._call("cancel")

    # The single steps.
    def enter_flash_mode(self):
        self._check(self._call("enter_flash_mode"))

    def erase(self):
        self._check(self._call("erase"))

    def download(self):
        self._check(self._call("download"))

    def download_table(self):
        self._check(self._call("download_table"))

    def exit_flash_mode(self):
        self._check(self._call("exit_flash_mode"))

    def test_link(self):
        self._check(self._call("test_link"))

    def _text_step(self, name):
        value = self._call(name)
        if value is None:
            raise self.last_error()
        return _text(value)

    def scanner_id(self):
        return self._text_step("scanner_id")

    def scanner_base_number(self):
        return self._text_step("scanner_base_number")

    def file_id(self):
        return self._text_step("file_id")

    def file_base_number(self):
        return self._text_step("file_base_number")


class SiLabs(_Trusting, _Handle):
    """The SiLabs coprocessor control (QuvexSiLabs)."""

    _prefix = "vantor_silabs_"

    @property
    def output_folder(self):
        return self._output_folder if hasattr(self, "_output_folder") else ""

    @output_folder.setter
    def output_folder(self, folder):
        self._check(self._call("set_output_folder", _bytes(folder)))
        self._output_folder = folder or ""

    @property
    def file_size(self):
        return self._call("file_size")

    def verify(self, path, save=False):
        self._check(self._call("verify", _bytes(path), 1 if save else 0))

    def flash(self, byte_delay_ms=0):
        self._check(self._call("flash", int(byte_delay_ms)))
