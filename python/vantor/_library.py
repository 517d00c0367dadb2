"""Finds and loads libvantor and declares the C functions that the package calls."""

import ctypes
import ctypes.util
import os
from pathlib import Path

ABI_VERSION = 1
_SONAME = "libvantor.so.%d" % ABI_VERSION
_DLL = "vantor.dll"

EVENT_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_float)
MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
QUESTION_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p)
TURN_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class LibraryNotFound(OSError):
    """libvantor could not be loaded; the message says where it was looked for and how to point at it."""


def _library_name(windows):
    return _DLL if windows else _SONAME


def _candidates(windows=os.name == "nt", here=None):
    """Where the library may be, in the order tried."""
    named = os.environ.get("VANTOR_LIBRARY")
    if named:
        yield Path(named)
        return
    if windows:
        yield from _windows_candidates(here)
        return
    # Installed: <prefix>/lib/python3/dist-packages/vantor/ -> <prefix>/lib/libvantor.so.1
    here = Path(__file__).resolve().parent
    for up in range(2, 5):
        yield here.parents[up] / _SONAME
    yield Path(_SONAME)  # the system's own search (ld.so.conf, LD_LIBRARY_PATH)
    found = ctypes.util.find_library("vantor")
    if found:
        yield Path(found)


def _windows_candidates(here=None):
    # vantor.dll copied beside the package's files or beside its folder; else the unpacked zip or
    # the installed folder, <root>/python/vantor/ -> <root>/bin/vantor.dll; then Windows' own search.
    here = Path(here) if here is not None else Path(__file__).resolve().parent
    yield here / _DLL
    yield here.parent / _DLL
    yield here.parent.parent / "bin" / _DLL
    yield Path(_DLL)


def load():
    tried = []
    for path in _candidates():
        if path.is_absolute() and not path.exists():
            tried.append(str(path))
            continue
        try:
            lib = ctypes.CDLL(str(path))
        except OSError as e:
            tried.append("%s (%s)" % (path, e))
            continue
        _declare(lib)
        if lib.vantor_abi_version() != ABI_VERSION:
            raise LibraryNotFound("%s has ABI version %d; this package needs %d"
                                  % (path, lib.vantor_abi_version(), ABI_VERSION))
        return lib
    name = _library_name(os.name == "nt")
    where = ("Unpack the Vantor zip or run its installer, put %s beside this package" % name if os.name == "nt"
             else "Install Vantor (the vantor Debian package or `cmake --install`)")
    raise LibraryNotFound(
        "libvantor (%s) was not found. %s, or set VANTOR_LIBRARY to the path of %s. Tried: %s"
        % (name, where, name, "; ".join(tried)))


def _declare(lib):
    c = ctypes
    P = c.c_void_p
    table = {
        "vantor_version": (c.c_char_p, []),
        "vantor_abi_version": (c.c_int, []),
        "vantor_event_name": (c.c_char_p, [c.c_int]),
        "vantor_error_help": (c.c_char_p, [c.c_int32]),
        "vantor_list_ports": (c.c_char_p, []),
        "vantor_pylonx_create": (P, []),
        "vantor_pylonx_destroy": (None, [P]),
        "vantor_pylonx_set_event_callback": (None, [P, EVENT_FN, P]),
        "vantor_pylonx_set_message_callback": (None, [P, MESSAGE_FN, P]),
        "vantor_pylonx_set_question_callback": (None, [P, QUESTION_FN, P]),
        "vantor_pylonx_set_turn_callback": (None, [P, TURN_FN, P]),
        "vantor_pylonx_set_model": (c.c_int, [P, c.c_int32]),
        "vantor_pylonx_model": (c.c_int32, [P]),
        "vantor_pylonx_set_port": (c.c_int, [P, c.c_char_p]),
        "vantor_pylonx_port": (c.c_char_p, [P]),
        "vantor_pylonx_set_user_mode": (c.c_int, [P, c.c_int]),
        "vantor_pylonx_user_mode": (c.c_int, [P]),
        "vantor_pylonx_set_erase_all": (c.c_int, [P, c.c_int]),
        "vantor_pylonx_erase_all": (c.c_int, [P]),
        "vantor_pylonx_set_internal": (c.c_int, [P, c.c_int]),
        "vantor_pylonx_internal": (c.c_int, [P]),
        "vantor_pylonx_set_coprocessor": (c.c_int, [P, c.c_int]),
        "vantor_pylonx_coprocessor": (c.c_int, [P]),
        "vantor_pylonx_set_boot_file": (c.c_int, [P, c.c_char_p]),
        "vantor_pylonx_boot_file": (c.c_char_p, [P]),
        "vantor_pylonx_set_history": (c.c_int, [P, c.c_char_p]),
        "vantor_pylonx_history": (c.c_char_p, [P]),
        "vantor_pylonx_history_problem": (c.c_char_p, [P]),
        "vantor_pylonx_history_undelivered": (c.c_char_p, [P]),
        "vantor_pylonx_set_history_application": (c.c_int, [P, c.c_char_p]),
        "vantor_pylonx_history_application": (c.c_char_p, [P]),
        "vantor_pylonx_set_bytes_per_write": (c.c_int, [P, c.c_int32]),
        "vantor_pylonx_bytes_per_write": (c.c_int32, [P]),
        "vantor_pylonx_set_boot_baud": (c.c_int, [P, c.c_int32]),
        "vantor_pylonx_boot_baud": (c.c_int32, [P]),
        "vantor_pylonx_set_resources": (c.c_int, [P, c.c_char_p]),
        "vantor_pylonx_resources": (c.c_char_p, [P]),
        "vantor_pylonx_file_size": (c.c_int32, [P]),
        "vantor_pylonx_add_trusted_key": (c.c_int, [P, c.c_char_p]),
        "vantor_pylonx_set_trusted_keys_folder": (c.c_int, [P, c.c_char_p]),
        "vantor_pylonx_trusted_keys_folder": (c.c_char_p, [P]),
        "vantor_pylonx_set_require_signature": (c.c_int, [P, c.c_int]),
        "vantor_pylonx_require_signature": (c.c_int, [P]),
        "vantor_pylonx_set_allow_legacy_signatures": (c.c_int, [P, c.c_int]),
        "vantor_pylonx_allow_legacy_signatures": (c.c_int, [P]),
        "vantor_pylonx_signature_key_id": (c.c_char_p, [P]),
        "vantor_pylonx_trusted_comment": (c.c_char_p, [P]),
        "vantor_pylonx_table_signature_key_id": (c.c_char_p, [P]),
        "vantor_pylonx_table_trusted_comment": (c.c_char_p, [P]),
        "vantor_pylonx_verify": (c.c_int, [P, c.c_char_p]),
        "vantor_pylonx_flash": (c.c_int, [P]),
        "vantor_pylonx_cancel": (None, [P]),
        "vantor_pylonx_enter_flash_mode": (c.c_int, [P]),
        "vantor_pylonx_erase": (c.c_int, [P]),
        "vantor_pylonx_download": (c.c_int, [P]),
        "vantor_pylonx_download_table": (c.c_int, [P]),
        "vantor_pylonx_exit_flash_mode": (c.c_int, [P]),
        "vantor_pylonx_test_link": (c.c_int, [P]),
        "vantor_pylonx_scanner_id": (c.c_char_p, [P]),
        "vantor_pylonx_scanner_base_number": (c.c_char_p, [P]),
        "vantor_pylonx_file_id": (c.c_char_p, [P]),
        "vantor_pylonx_file_base_number": (c.c_char_p, [P]),
        "vantor_pylonx_error_number": (c.c_int32, [P]),
        "vantor_pylonx_error_source": (c.c_char_p, [P]),
        "vantor_pylonx_error_description": (c.c_char_p, [P]),
        "vantor_silabs_create": (P, []),
        "vantor_silabs_destroy": (None, [P]),
        "vantor_silabs_set_message_callback": (None, [P, MESSAGE_FN, P]),
        "vantor_silabs_set_turn_callback": (None, [P, TURN_FN, P]),
        "vantor_silabs_set_port": (c.c_int, [P, c.c_char_p]),
        "vantor_silabs_port": (c.c_char_p, [P]),
        "vantor_silabs_set_output_folder": (c.c_int, [P, c.c_char_p]),
        "vantor_silabs_verify": (c.c_int, [P, c.c_char_p, c.c_int]),
        "vantor_silabs_flash": (c.c_int, [P, c.c_int]),
        "vantor_silabs_file_size": (c.c_int32, [P]),
        "vantor_silabs_add_trusted_key": (c.c_int, [P, c.c_char_p]),
        "vantor_silabs_set_trusted_keys_folder": (c.c_int, [P, c.c_char_p]),
        "vantor_silabs_trusted_keys_folder": (c.c_char_p, [P]),
        "vantor_silabs_set_require_signature": (c.c_int, [P, c.c_int]),
        "vantor_silabs_require_signature": (c.c_int, [P]),
        "vantor_silabs_set_allow_legacy_signatures": (c.c_int, [P, c.c_int]),
        "vantor_silabs_allow_legacy_signatures": (c.c_int, [P]),
        "vantor_silabs_signature_key_id": (c.c_char_p, [P]),
        "vantor_silabs_trusted_comment": (c.c_char_p, [P]),
        "vantor_silabs_error_number": (c.c_int32, [P]),
        "vantor_silabs_error_source": (c.c_char_p, [P]),
        "vantor_silabs_error_description": (c.c_char_p, [P]),
    }
    for name, (restype, argtypes) in table.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
