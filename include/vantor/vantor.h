/*
 * Vantor: firmware updates for barcode scanners over a serial line. The C interface of libvantor.
 *
 * Two controls, each behind an opaque handle: the flash control (vantor_pylonx) and the SiLabs
 * coprocessor control (vantor_silabs). No C++ type, exception or allocation crosses this interface:
 * every function returns a status or a plain value, and a failure leaves its error (number, source,
 * description) with the handle.
 *
 * Threads. The library starts no threads. Every callback (events, message boxes, questions and the
 * turn for pending work) is made on the thread that called the function that is running, before that
 * function returns. A handle belongs to one thread at a time: any thread may use it, but not two at
 * once. Several handles flash at the same time on several threads, one scanner each.
 *
 * The controls share some settings (the selected model, the cancel request, the bytes per write):
 * handles made on the same thread share them, as controls on one window always did, and handles made
 * on different threads never see each other's. So make each handle on the thread that flashes with
 * it. A call on a handle while a handle made on the same thread is running an operation on another
 * thread returns VANTOR_BUSY, with a last error (number 5) that says so, and changes nothing.
 *
 * vantor_pylonx_cancel() may be called from any thread at any time (a window's thread cancelling a
 * worker's flash); it stops that handle's flash at its next check and no other handle's. A cancel
 * that the flash or a single step does not honour (some families' downloads do not stop for one)
 * ends with that call: it never stops the next one. One asked for while no call runs is for the
 * next. From inside
 * a callback a host may also read properties and the last error, and call functions of other handles
 * that do not flash. Any other call on the handle whose operation is running returns VANTOR_BUSY and
 * changes nothing.
 *
 * Strings. Every `const char*` taken is UTF-8 text that the library copies before returning; every
 * `const char*` returned belongs to the handle and stays valid until the next call with that handle
 * (or until it is destroyed).
 *
 * Compatibility. The soname carries VANTOR_ABI_VERSION: within one ABI version functions, enum values
 * and callback signatures stay as they are, new functions may be added, and handle layouts may change
 * (they are opaque). Anything else changes the ABI version.
 */
#ifndef VANTOR_VANTOR_H
#define VANTOR_VANTOR_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VANTOR_BUILDING_SHARED)
#    define VANTOR_API __declspec(dllexport)
#  elif defined(VANTOR_STATIC)
#    define VANTOR_API
#  else
#    define VANTOR_API __declspec(dllimport)
#  endif
#else
#  define VANTOR_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The ABI version, the number in the shared library's soname (libvantor.so.1). */
#define VANTOR_ABI_VERSION 1

/* The version of the library, "MAJOR.MINOR.PATCH", and its ABI version. */
VANTOR_API const char* vantor_version(void);
VANTOR_API int vantor_abi_version(void);

/* Status of every operation. */
#define VANTOR_OK 0
/* The operation failed, was refused, declined or cancelled: see the handle's last error. */
#define VANTOR_FAILED 1
/* A null handle or argument, or a value out of range; the last error says which. */
#define VANTOR_INVALID 2
/* Another operation of the same handle is running (a call from one of its callbacks), or a handle
   made on the same thread is running one on another thread (last error number 5). */
#define VANTOR_BUSY 3

/* Last-error number of a failure that the control reported without an error number of its own (a
   refused file, an answer No, a cancel); the description then carries the text it showed. */
#define VANTOR_ERROR_NOT_DONE (-1)

/* The control's eight events, numbered as the control raises them. */
typedef enum vantor_event_kind {
    VANTOR_EVENT_DOWNLOAD_PROGRESS = 1,
    VANTOR_EVENT_BOOT_DOWNLOAD_PROGRESS = 2,
    VANTOR_EVENT_FILE_PROGRESS = 3,
    VANTOR_EVENT_FILE_VERIFY_PROGRESS = 4,
    VANTOR_EVENT_BOOT_DOWNLOAD_BEGIN = 5,
    VANTOR_EVENT_BOOT_DOWNLOAD_COMPLETE = 6,
    VANTOR_EVENT_SOFTWARE_DOWNLOAD_BEGIN = 7,
    VANTOR_EVENT_SOFTWARE_DOWNLOAD_COMPLETE = 8
} vantor_event_kind;

/* The event's name as the control has it ("DownloadProgress", ...); NULL for another number. */
VANTOR_API const char* vantor_event_name(int kind);

/* An event; percent is 0 to 100 for the progress events (1 to 4) and 0 for the others. */
typedef void (*vantor_event_fn)(void* user, int kind, float percent);
/* A message box with an OK button. Default: the text goes to standard error. */
typedef void (*vantor_message_fn)(void* user, const char* text);
/* A Yes/No question; return non-zero for Yes. Default: No (nothing destructive without a person). */
typedef int (*vantor_question_fn)(void* user, const char* text);
/* A turn for the host's pending work (its message loop) while the control waits. Default: none. */
typedef void (*vantor_turn_fn)(void* user);

/* ---- The flash control -------------------------------------------------------------------------- */

typedef struct vantor_pylonx vantor_pylonx;

/* A new control with model 1 (Kestrel); NULL when out of memory. Destroy it with
   vantor_pylonx_destroy (not from one of its own callbacks). */
VANTOR_API vantor_pylonx* vantor_pylonx_create(void);
VANTOR_API void vantor_pylonx_destroy(vantor_pylonx* control);

/* Callbacks; NULL puts the default back. The user pointer is passed to the callback unchanged. */
VANTOR_API void vantor_pylonx_set_event_callback(vantor_pylonx* control, vantor_event_fn fn, void* user);
VANTOR_API void vantor_pylonx_set_message_callback(vantor_pylonx* control, vantor_message_fn fn, void* user);
VANTOR_API void vantor_pylonx_set_question_callback(vantor_pylonx* control, vantor_question_fn fn, void* user);
VANTOR_API void vantor_pylonx_set_turn_callback(vantor_pylonx* control, vantor_turn_fn fn, void* user);

/* The scanner model: a ScannerType value (`vantor models` lists them). 0 fails with error 1. */
VANTOR_API int vantor_pylonx_set_model(vantor_pylonx* control, int32_t model);
VANTOR_API int32_t vantor_pylonx_model(const vantor_pylonx* control);
/* The port: a device path ("/dev/ttyUSB0") or a port number as text ("3"). */
VANTOR_API int vantor_pylonx_set_port(vantor_pylonx* control, const char* port);
VANTOR_API const char* vantor_pylonx_port(vantor_pylonx* control);

/* The Boolean properties and options; set with 0 or 1, read as 0 or 1. */
VANTOR_API int vantor_pylonx_set_user_mode(vantor_pylonx* control, int on);
VANTOR_API int vantor_pylonx_user_mode(const vantor_pylonx* control);
VANTOR_API int vantor_pylonx_set_erase_all(vantor_pylonx* control, int on);
VANTOR_API int vantor_pylonx_erase_all(const vantor_pylonx* control);
/* Internal mode: an identity mismatch becomes a question instead of a refusal. */
VANTOR_API int vantor_pylonx_set_internal(vantor_pylonx* control, int on);
VANTOR_API int vantor_pylonx_internal(const vantor_pylonx* control);
/* Verify and flash the scanner's coprocessor. */
VANTOR_API int vantor_pylonx_set_coprocessor(vantor_pylonx* control, int on);
VANTOR_API int vantor_pylonx_coprocessor(const vantor_pylonx* control);
/* Verify also writes a copy of the image it read (the file format's own save), for comparing with
   what the scanner holds. Off by default. */
VANTOR_API int vantor_pylonx_set_save_copy(vantor_pylonx* control, int on);

/* A binary boot-loader file used instead of the built-in image; NULL or "" for the built-in one. */
VANTOR_API int vantor_pylonx_set_boot_file(vantor_pylonx* control, const char* path);
VANTOR_API const char* vantor_pylonx_boot_file(const vantor_pylonx* control);
/* Bytes per write for the file-system scanners, 0 (the family's own) to 32767. */
VANTOR_API int vantor_pylonx_set_bytes_per_write(vantor_pylonx* control, int32_t bytes);
VANTOR_API int32_t vantor_pylonx_bytes_per_write(const vantor_pylonx* control);
/* The baud rate that wakes the boot loader (9600 unless set). */
VANTOR_API int vantor_pylonx_set_boot_baud(vantor_pylonx* control, int32_t baud);
VANTOR_API int32_t vantor_pylonx_boot_baud(const vantor_pylonx* control);
/* The folder of the boot-loader images; NULL or "" for VANTOR_RESOURCES or the installed folder. */
VANTOR_API int vantor_pylonx_set_resources(vantor_pylonx* control, const char* folder);
VANTOR_API const char* vantor_pylonx_resources(vantor_pylonx* control);
/* The record of every flash this handle makes (off until set): NULL turns it off, "" keeps it in the
   default place (VANTOR_HISTORY, else the user's state folder), otherwise a file path or a
   postgresql:// address (the password only in libpq's password file or PGPASSWORD). A record that
   cannot be kept never fails a flash: vantor_pylonx_history_problem then says why ("" when kept). */
VANTOR_API int vantor_pylonx_set_history(vantor_pylonx* control, const char* where);
VANTOR_API const char* vantor_pylonx_history(vantor_pylonx* control);
VANTOR_API const char* vantor_pylonx_history_problem(vantor_pylonx* control);
/* The records this handle's server refused (a value or a rule of the site's that it will not take),
   kept on this computer and not delivered until a sync (`vantor history --sync`) gets them through:
   one line each, oldest first, a JSON object with the record's fields as `vantor history --json`
   writes them plus "refused_utc" and "reason" (the server's own words). "" when there are none, when
   the record is off or when it goes to a file rather than a server; NULL when the local file cannot
   be read (the last error says why). Asks only the local file, never the server. */
VANTOR_API const char* vantor_pylonx_history_undelivered(vantor_pylonx* control);
/* The host that this handle's records name (their application field): "capi" unless set, for example
   "win32" for a Windows window or a station's own name. NULL or "" sets "capi" again. Takes effect at
   once, also when the record is already on. */
VANTOR_API int vantor_pylonx_set_history_application(vantor_pylonx* control, const char* name);
VANTOR_API const char* vantor_pylonx_history_application(vantor_pylonx* control);
/* The size figure of the loaded file (0 when none is loaded). */
VANTOR_API int32_t vantor_pylonx_file_size(vantor_pylonx* control);

/* Loads and checks a firmware file for the selected model (with the coprocessor option). */
VANTOR_API int vantor_pylonx_verify(vantor_pylonx* control, const char* file);
/* The one-call flash of the verified file with the options set above. */
VANTOR_API int vantor_pylonx_flash(vantor_pylonx* control);
/* Asks a running flash to stop at its next check; returns at once. Safe from any callback and from
   any thread. */
VANTOR_API void vantor_pylonx_cancel(vantor_pylonx* control);

/* The single steps, for hosts that drive an update themselves. */
VANTOR_API int vantor_pylonx_enter_flash_mode(vantor_pylonx* control);
VANTOR_API int vantor_pylonx_erase(vantor_pylonx* control);
VANTOR_API int vantor_pylonx_download(vantor_pylonx* control);
VANTOR_API int vantor_pylonx_download_table(vantor_pylonx* control);
VANTOR_API int vantor_pylonx_exit_flash_mode(vantor_pylonx* control);
VANTOR_API int vantor_pylonx_test_link(vantor_pylonx* control);
/* The scanner's identity and base number (in flash mode), and the loaded file's; NULL on failure. */
VANTOR_API const char* vantor_pylonx_scanner_id(vantor_pylonx* control);
VANTOR_API const char* vantor_pylonx_scanner_base_number(vantor_pylonx* control);
VANTOR_API const char* vantor_pylonx_file_id(vantor_pylonx* control);
VANTOR_API const char* vantor_pylonx_file_base_number(vantor_pylonx* control);

/* Firmware signatures (minisign). Each call adds a trusted public key: a .pub file or a folder of them;
   NULL or "" removes the added ones. The folder setting (NULL or "": the VANTOR_TRUSTED_KEYS variable,
   a folder of .pub files or one .pub file) adds its keys too. With any key in force, FILE.minisig
   beside the firmware, its table file and a boot file is checked before anything is sent, and a bad,
   truncated or foreign signature refuses the file; with the requirement on, an unsigned one too. */
VANTOR_API int vantor_pylonx_add_trusted_key(vantor_pylonx* control, const char* path);
VANTOR_API int vantor_pylonx_set_trusted_keys_folder(vantor_pylonx* control, const char* folder);
VANTOR_API const char* vantor_pylonx_trusted_keys_folder(const vantor_pylonx* control);
VANTOR_API int vantor_pylonx_set_require_signature(vantor_pylonx* control, int on);
VANTOR_API int vantor_pylonx_require_signature(const vantor_pylonx* control);
/* Only prehashed signatures (minisign's default, algorithm "ED") are accepted unless this is on; then
   legacy ones ("Ed", made with `minisign -S -l`) are accepted too. Off by default. */
VANTOR_API int vantor_pylonx_set_allow_legacy_signatures(vantor_pylonx* control, int on);
VANTOR_API int vantor_pylonx_allow_legacy_signatures(const vantor_pylonx* control);
/* The verified firmware's own signer (16 hexadecimal digits, as minisign prints it) and the comment
   the signer vouched for; "" when no key is in force or the firmware is unsigned, even when its table
   is signed. The table's own signer and comment are told apart ("" when unsigned or no table). */
VANTOR_API const char* vantor_pylonx_signature_key_id(vantor_pylonx* control);
VANTOR_API const char* vantor_pylonx_trusted_comment(vantor_pylonx* control);
VANTOR_API const char* vantor_pylonx_table_signature_key_id(vantor_pylonx* control);
VANTOR_API const char* vantor_pylonx_table_trusted_comment(vantor_pylonx* control);
/* The error numbers of a refused signature (the last error's number after a failed verify or flash). */
#define VANTOR_ERROR_UNSIGNED 11000          /* a signature is required and the file has none */
#define VANTOR_ERROR_BAD_SIGNATURE 11001     /* the .minisig is damaged or truncated */
#define VANTOR_ERROR_UNTRUSTED_KEY 11002     /* signed by a key that is not trusted */
#define VANTOR_ERROR_SIGNATURE_MISMATCH 11003 /* the file is not what the key signed */
#define VANTOR_ERROR_BAD_TRUSTED_KEY 11004   /* a trusted key cannot be read, or none is given */
#define VANTOR_ERROR_NOT_CHECKED 11005       /* the trust settings changed after the verify: verify again */

/* What an error number (a last error's number) means and what the user can do, as one text:
   "NUMBER: meaning" and a "What to do: ..." line. NULL for a number the library never reports. The
   text is the library's own and lives as long as the library: do not free it. Safe to call from any
   thread at any time, also without a handle. */
VANTOR_API const char* vantor_error_help(int32_t number);

/* The serial ports of this machine, as the `vantor ports` command lists them: one line each, a JSON
   object with the port's "path" ("/dev/ttyUSB0", "COM3"), its "description", its port "number" (0
   when none) and, where the system tells of a USB device behind it, "usb_vendor" and "usb_product"
   (four hexadecimal digits) and "usb_serial". "" when there are none. The text belongs to the calling
   thread and stays valid until that thread calls this function again: do not free it. Safe to call
   from any thread at any time, without a handle. */
VANTOR_API const char* vantor_list_ports(void);

/* The control's step display as a child window of parent (an HWND, passed as void* so that this
   header needs no windows.h), at x, y in the parent's pixels and sized for the parent's DPI. The
   window draws the control's steps while it works; from then on the control's boxes and questions
   are the system's own, owned by the parent's top-level window, and the control's turns pump the
   thread's messages (the window must belong to the thread that calls the control). Setting a
   message, question or turn callback afterwards takes that part back. The window goes with the
   handle (or with its parent, whichever goes first). Returns the HWND, or NULL where the platform has
   no such windows (everything but Windows) or the parent is not a window. */
VANTOR_API void* vantor_pylonx_create_window(vantor_pylonx* control, void* parent, int x, int y);

/* The error of the latest failed call with this handle (0, "" and "" after a call that succeeded). */
VANTOR_API int32_t vantor_pylonx_error_number(const vantor_pylonx* control);
VANTOR_API const char* vantor_pylonx_error_source(const vantor_pylonx* control);
VANTOR_API const char* vantor_pylonx_error_description(const vantor_pylonx* control);

/* ---- The SiLabs coprocessor control ------------------------------------------------------------- */

typedef struct vantor_silabs vantor_silabs;

VANTOR_API vantor_silabs* vantor_silabs_create(void);
VANTOR_API void vantor_silabs_destroy(vantor_silabs* control);

VANTOR_API void vantor_silabs_set_message_callback(vantor_silabs* control, vantor_message_fn fn, void* user);
VANTOR_API void vantor_silabs_set_turn_callback(vantor_silabs* control, vantor_turn_fn fn, void* user);

VANTOR_API int vantor_silabs_set_port(vantor_silabs* control, const char* port);
VANTOR_API const char* vantor_silabs_port(vantor_silabs* control);
/* Where a verify with save writes FlashFile.bin; NULL or "" for the current folder. */
VANTOR_API int vantor_silabs_set_output_folder(vantor_silabs* control, const char* folder);
/* Loads a coprocessor firmware file (hexadecimal text); save also writes the image as FlashFile.bin. */
VANTOR_API int vantor_silabs_verify(vantor_silabs* control, const char* file, int save);
/* Flashes the loaded image, pausing byte_delay_ms (0 to 19) after each byte. */
VANTOR_API int vantor_silabs_flash(vantor_silabs* control, int byte_delay_ms);
/* The number of bytes in the loaded image. */
VANTOR_API int32_t vantor_silabs_file_size(const vantor_silabs* control);
/* Firmware signatures, as for the flash control (vantor_pylonx_add_trusted_key and its neighbours):
   with any key in force, FILE.minisig beside the coprocessor's file is checked when it is loaded,
   before anything is sent, and the load and a later flash fail with the same error numbers
   (VANTOR_ERROR_UNSIGNED ...); a flash after the settings changed fails with VANTOR_ERROR_NOT_CHECKED
   until the file is loaded again. The signer and its comment are "" when no key is in force or the
   file is unsigned. */
VANTOR_API int vantor_silabs_add_trusted_key(vantor_silabs* control, const char* path);
VANTOR_API int vantor_silabs_set_trusted_keys_folder(vantor_silabs* control, const char* folder);
VANTOR_API const char* vantor_silabs_trusted_keys_folder(const vantor_silabs* control);
VANTOR_API int vantor_silabs_set_require_signature(vantor_silabs* control, int on);
VANTOR_API int vantor_silabs_require_signature(const vantor_silabs* control);
VANTOR_API int vantor_silabs_set_allow_legacy_signatures(vantor_silabs* control, int on);
VANTOR_API int vantor_silabs_allow_legacy_signatures(const vantor_silabs* control);
VANTOR_API const char* vantor_silabs_signature_key_id(vantor_silabs* control);
VANTOR_API const char* vantor_silabs_trusted_comment(vantor_silabs* control);

/* The coprocessor control's step display as a child window, as vantor_pylonx_create_window. */
VANTOR_API void* vantor_silabs_create_window(vantor_silabs* control, void* parent, int x, int y);

VANTOR_API int32_t vantor_silabs_error_number(const vantor_silabs* control);
VANTOR_API const char* vantor_silabs_error_source(const vantor_silabs* control);
VANTOR_API const char* vantor_silabs_error_description(const vantor_silabs* control);

#ifdef __cplusplus
}
#endif

#endif /* VANTOR_VANTOR_H */
