#include "platform/ErrorHelp.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

namespace vantor {

namespace {

constexpr std::string_view kCheckLine =
    "Check the cable at both ends, that the scanner is powered on and on this port (vantor ports), that the "
    "model (-m) is this scanner's, the boot baud rate (--boot-baud), and user mode: --user-mode only when the "
    "scanner runs software that takes the flash command itself.";

// Written from what raises each number; where one number has more than one cause, the error's source
// and description (shown with it) tell which.
const std::vector<ErrorHelp::Entry> kTable = {
    {static_cast<int32_t>(0x80040001u), "control",
     "The firmware file names a scanner model that this control does not support (the description quotes it).",
     "The file is not for any scanner this control flashes: get the firmware made for your scanner."},
    {static_cast<int32_t>(0x80040002u), "control",
     "Boot-loader mode is not supported by the selected scanner model.",
     "Flash this model in user mode (--user-mode, or the window's User mode box)."},
    {1, "control",
     "The selected scanner model does not support flash updates, or a device of a Bluetooth cradle could not be "
     "selected for programming.",
     "Choose a model that can be flashed (vantor models lists them); for a cradle, check that the scanner sits "
     "in the cradle and is powered, then flash again."},
    {5, "platform",
     "Invalid call or argument: a value the operation cannot take, an operation this build does not have, or a "
     "control used on one thread while another control sharing its settings flashes on another.",
     "Read the description for the value to change. From a program: make each control on the thread that "
     "flashes with it."},
    {6, "platform",
     "Overflow: a number from the scanner or the file is larger than the protocol can hold (for example a "
     "length or checksum with its top bit set).",
     "Usually the line is garbled or the model is wrong: check the model (-m), the cable and the baud rate, "
     "then flash again."},
    {7, "platform",
     "Out of memory: the file places data so far beyond its image (or a package expands so large) that it "
     "cannot be held.",
     "The file is damaged or not a firmware file for this scanner: get a fresh copy."},
    {9, "platform",
     "Subscript out of range: the file or the scanner's answer is shorter or shaped otherwise than the control "
     "expects, and a read went past its end.",
     "Check that the file is the right one for the model (vantor verify -m MODEL FILE) and not truncated."},
    {13, "platform",
     "Type mismatch: a character that is not a hexadecimal digit where the file format needs one, or a file of "
     "another format than the model takes.",
     "Check the file: it is damaged, edited, or in a format this model does not take (vantor verify shows it)."},
    {52, "platform", "Bad file name or number: the binary copy of the parsed image could not be created.",
     "Check that the firmware file's folder is writable, or verify without saving a copy (no --save)."},
    {53, "platform", "File not found: a file the operation needs does not exist (the description names it).",
     "Check the path and the file name, and that the file is not on a drive that is gone."},
    {57, "platform", "Device I/O error while reading or writing a file (the description names it).",
     "Check the disk or the network drive the file is on, and that it is not full; then try again."},
    {63, "platform", "Bad record number: a packaged file's directory gives an entry a start before the file.",
     "The package is damaged: get a fresh copy or build it again (vantor pack)."},
    {70, "platform", "Permission denied: the firmware file may not be read by this user.",
     "Give the user read permission on the file, or copy it to a folder of your own."},
    {75, "platform",
     "Path/File access error: a file or folder could not be opened, read or written (the description names it).",
     "Check that the path exists, that it is a file and not a folder, and that this user may read (or write) "
     "there; for temporary files, that the temporary folder exists and is writable."},
    {91, "platform",
     "Object not set: an operation ran before what it needs existed (no scanner model selected, no file "
     "loaded, no serial object).",
     "Select the model and verify the file before flashing or running a single step."},
    {326, "platform",
     "Resource not found: a boot-loader image is missing from the resources folder (the description names the "
     "number and the folder).",
     "Point VANTOR_RESOURCES at the folder with the boot-loader images (101.txt to 107.txt), or reinstall."},
    {380, "platform",
     "Invalid property value: a port setting the port cannot take (such as a baud rate it does not have), or a "
     "recorded session file that is damaged.",
     "Choose a standard baud rate (for example 9600 or 115200); for a session, record it again."},
    {1000, "coprocessor control", "A line of the coprocessor's hexadecimal file does not start with \":\".",
     "The file is not a coprocessor firmware file, or it is damaged: get a fresh copy."},
    {1001, "coprocessor control",
     "The coprocessor's file is larger than its download can announce (3 bytes of length).",
     "The file is not for this coprocessor: get the coprocessor firmware for your scanner."},
    {2000, "coprocessor control", "The coprocessor did not answer in time.",
     "Check the cable and the port, that the scanner is powered, and that the coprocessor is wired to this port; "
     "then flash again."},
    {2001, "coprocessor control",
     "The coprocessor did not accept the command to enter program mode (it answered another byte than XON).",
     "Power the scanner off and on and flash again; check the port and the byte delay (--byte-delay)."},
    {2002, "coprocessor control", "The coprocessor rejected the erase command.",
     "Power the scanner off and on and flash again from the start."},
    {2003, "coprocessor control",
     "The coprocessor rejected the download: the program command, the start or length, a block or the checksum "
     "(the description says which).",
     "Flash again from the start; if a block or the checksum fails again, check the cable and try a larger "
     "byte delay (--byte-delay)."},
    {4000, "file", "A line of the firmware file starts with the wrong character (an empty line counts too).",
     "The file is damaged or is not in the format this model takes: get a fresh copy of the firmware."},
    {4001, "file", "A line of the firmware file has a length that does not match its count field.",
     "The file is damaged (cut or edited lines): get a fresh copy of the firmware."},
    {4002, "file",
     "A checksum in the firmware file is wrong: a line's checksum, or the CRC of a file inside a package.",
     "The file is damaged: get a fresh copy of the firmware; do not edit it by hand."},
    {4003, "file", "The table or binary file for this scanner does not exist.",
     "Check the file's path and name."},
    {4004, "file", "The boot-loader image has an odd number of hexadecimal digits: it is corrupted.",
     "Reinstall the application (or the resources folder) to get an intact boot-loader image."},
    {4005, "file", "An entry of the packaged flash file starts beyond the end of the package.",
     "The package is damaged or cut short: get a fresh copy or build it again (vantor pack)."},
    {4006, "file",
     "An entry of the packaged file reaches beyond the end of the package, or an S-record address lies beyond "
     "the image.",
     "The file is damaged or not for this scanner: get a fresh copy."},
    {4007, "file",
     "The image does not fit what the scanner can take: too large for the length its download announces, too "
     "small to hold the parts the scanner needs, or a compressed package that is damaged or not a package.",
     "Select the firmware file made for this scanner model; for a package, get a fresh copy."},
    {4008, "file",
     "The file was made for another scanner model: its identity does not match what the selected model takes.",
     "Select the model the file is for, or the file for your model; --internal asks instead of refusing."},
    {5000, "scanner", "The scanner rejected the erase command.",
     "Power the scanner off and on and flash again; check that the model (-m) is the scanner's."},
    {5001, "scanner",
     "The erase failed: the scanner reported an error, did not finish erasing in time, or could not erase the "
     "named file.",
     "Power the scanner off and on and flash again; check the cable and that the scanner keeps its power "
     "during the erase."},
    {6000, "control", "The scanner's download step ended without success and gave no reason.",
     "Flash again from the start; with --trace the bytes show where the scanner stopped."},
    {6001, "scanner", "The scanner rejected or did not acknowledge the table, program or file-save command.",
     "Flash again from the start; check that the model (-m) is the scanner's and that the scanner is still in "
     "flash mode."},
    {6002, "scanner", "The scanner rejected or did not acknowledge the start address or the length.",
     "The file may not be for this scanner: check the model and the file, then flash again."},
    {6003, "scanner",
     "A block of the download was rejected, not acknowledged, asked for more than 5 times, or the scanner could "
     "not write the file.",
     "Check the cable (a long or unshielded cable corrupts blocks), the adapter and the scanner's power; "
     "then flash again. --bytes-per-write sets a smaller write for file-system scanners."},
    {6004, "scanner", "The scanner could not verify the checksum of the whole download or file.",
     "The data was corrupted on the way: check the cable and the adapter, then flash again."},
    {6005, "scanner",
     "The scanner's decode board is different from the one the firmware is for (the text shows both), or the "
     "cradle cannot flash the connected scanner.",
     "Get the firmware made for this scanner's decode board."},
    {6006, "scanner", "The device did not report that it finished flashing (it answered another byte than \"O\").",
     "Keep the scanner powered and in the cradle, and flash again."},
    {6007, "scanner", "The scanner did not accept or acknowledge the checksum of a packet.",
     "Check the cable and the adapter, then flash again."},
    {6008, "scanner", "The scanner did not acknowledge the name of the file being stored.",
     "Check that the package is for this scanner, then flash again."},
    {6009, "scanner", "The scanner did not signal that it is ready to receive the file.",
     "Power the scanner off and on and flash again."},
    {7003, "scanner", "The scanner refused to change to the high baud rate.",
     "Check that the adapter can run at 115200 baud and the cable is good; power the scanner off and on and "
     "flash again."},
    {7005, "serial line",
     "A read from the scanner timed out (the control usually reports this as the step that got no answer).",
     kCheckLine},
    {8000, "scanner",
     "The scanner did not enter flash mode or did not complete a step of it: it answered the flash command with "
     "another byte or not at all, or it failed a step of the download (the description says which).",
     kCheckLine},
    {8001, "scanner", "Entering flash mode, the scanner answered the wake-up with another byte than 0x00.",
     "Check the model (-m) and the boot baud rate (--boot-baud); power the scanner off and on so that its boot "
     "loader starts, and check that no other device answers on this port."},
    {8002, "scanner / serial port",
     "The scanner answered 0x55 with another byte than 0xAA while entering flash mode; from the serial port: "
     "the port number or device does not exist or is not a serial port.",
     "For the scanner: check the model and the boot baud rate, and power it off and on. For the port: list "
     "the ports with vantor ports and give one of them (or a device path) with -p."},
    {8003, "scanner",
     "The scanner did not echo a byte of the boot-loader upload correctly (the description names the byte).",
     "Bytes are corrupted on the line: check the cable and the adapter, try a lower boot baud rate "
     "(--boot-baud), and flash again."},
    {8004, "scanner",
     "The scanner sent the wrong byte when finishing the boot process, or did not take the third flash "
     "command; a boot-loader image larger than a scanner can take is refused with this number too.",
     "Check that the boot-loader file (--boot-file) is the one for this scanner, and user mode; power the "
     "scanner off and on and flash again."},
    {8005, "scanner / serial port",
     "The scanner echoed a wrong length for the boot-loader image; from the serial port: the port is already "
     "open.",
     "For the scanner: check the boot-loader file and the boot baud rate. For the port: see 8008."},
    {8006, "scanner",
     "The scanner did not respond while entering flash mode (the description names the step reached; step 0 "
     "means it never answered at all).",
     kCheckLine},
    {8007, "serial port", "The specified port does not exist on the system.",
     "List the ports with vantor ports, check that the adapter is plugged in, and give the port with -p (a "
     "device path such as /dev/ttyUSB0 or COM3, or a number); VANTOR_COMn maps a number to a device."},
    {8008, "serial port",
     "The port is already in use by another program (on Linux also: this user may not open it).",
     "Close the other program (a terminal program, another vantor, a modem manager). Linux: fuser -v "
     "/dev/ttyUSB0 or lsof /dev/ttyUSB0 shows who holds it; without permission, join the dialout group. "
     "Windows: close the other program; Device Manager shows the port."},
    {8009, "control",
     "No boot loader is known for this scanner in boot-loader mode, so it cannot be woken for flashing.",
     "Flash in user mode (--user-mode) if the scanner runs its own software, or give the scanner's boot-loader "
     "file (--boot-file)."},
    {8015, "serial port",
     "The serial port reported a system error, or the connection to it was lost (an adapter unplugged).",
     "Check that the cable and the USB adapter are still connected, then flash again."},
    {8016, "serial port", "Writing to the port timed out: the line does not take the bytes.",
     "Check the cable and the adapter; a port waiting on hardware flow control needs its lines wired."},
    {8018, "serial port", "An operation needed the port open, but it is closed.",
     "Enter flash mode before the single steps (erase, download, exit); then run the step again."},
    {9000, "scanner", "The command is not supported by this scanner model.",
     "Nothing to repair: this model has no such step (for example no table download); leave it out."},
    {9301, "record",
     "The flash record could not be opened, read or written, or a filter of the history is not valid.",
     "Check the record's path (--history, VANTOR_HISTORY) and that its folder is writable; for a filter, "
     "read the description for what to type."},
    {9302, "record",
     "The record server could not be reached or refused the record.",
     "Check the postgresql:// address, the network and the password file (~/.pgpass or PGPASSWORD); the "
     "record waits and vantor history --sync delivers it later."},
    {9303, "record",
     "The record server was reached but refused one record (the description gives its reason); the record "
     "stays on this computer and the next records still go.",
     "Have the server's table mended as the reason says; vantor history --sync lists the refused records "
     "and tries them again."},
    {10000, "scanner", "The base number could not be read from the scanner.",
     "The scanner must be in flash mode: check the cable and the power, and run the operation again."},
    {10001, "scanner", "The identity could not be read from the scanner (or a file's date from a file-system scanner).",
     "The scanner must be in flash mode: check the cable and the power, and run the operation again."},
    {10002, "scanner", "The link test got no answer from the scanner.",
     "Check the cable, the port and the scanner's power, then test again."},
    {11000, "signature check", "A signature is required, and the file has none.",
     "Get the file's .minisig from the file's publisher and put it beside the file (FILE.minisig)."},
    {11001, "signature check",
     "The signature file (.minisig) is damaged, truncated, unreadable, not a regular file, or not a signature; "
     "or it is a legacy (non-prehashed) signature while legacy signatures are not allowed.",
     "Get a fresh copy of the .minisig from the publisher; a legacy signature is best signed again "
     "(minisign -Sm FILE), or allowed with --allow-legacy-signatures while old signatures are in use."},
    {11002, "signature check", "The file is signed, but by a key that is not among the trusted keys.",
     "Check where the file came from; trust the publisher's key (--trusted-key) only if you know it is theirs."},
    {11003, "signature check",
     "The file (or its signed comment) is not what the key signed: it was changed after signing.",
     "Do not flash this file: get a fresh copy from the publisher."},
    {11004, "signature check", "A trusted key cannot be read, or none is given where one is needed.",
     "Check the --trusted-key path: a minisign public key (.pub) or a folder of them."},
    {11005, "signature check",
     "A file to be sent could not be read once and checked: it is not a regular file (a pipe, folder or device) "
     "or larger than 96 MiB, with or without trusted keys; or, while signatures are checked, it is missing or "
     "unreadable, or the trusted keys changed after the file was verified.",
     "Give the path of the firmware file itself (a plain file you can read), or verify the file again, "
     "then flash."},
};

std::string escapeCell(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

const std::vector<ErrorHelp::Entry>& ErrorHelp::All() {
    static const std::vector<Entry> sorted = [] {
        std::vector<Entry> v = kTable;
        std::stable_sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
        return v;
    }();
    return sorted;
}

const ErrorHelp::Entry* ErrorHelp::Find(int32_t number) {
    const auto& all = All();
    auto it = std::lower_bound(all.begin(), all.end(), number,
                               [](const Entry& e, int32_t n) { return e.number < n; });
    return it != all.end() && it->number == number ? &*it : nullptr;
}

std::string ErrorHelp::NumberText(int32_t number) {
    std::string text = std::to_string(number);
    if ((static_cast<uint32_t>(number) & 0xFFFF0000u) == 0x80040000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(number)));
        text += std::string(" (") + hex + ")";
    }
    return text;
}

std::string ErrorHelp::Text(const Entry& e) {
    return NumberText(e.number) + ": " + std::string(e.meaning) + "\nWhat to do: " + std::string(e.action);
}

const char* ErrorHelp::StaticText(int32_t number) {
    static std::mutex lock;
    static std::map<int32_t, std::string> texts;
    const Entry* e = Find(number);
    if (!e) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    auto [it, added] = texts.try_emplace(number);
    if (added) it->second = Text(*e);
    return it->second.c_str();
}

std::string ErrorHelp::Markdown() {
    std::string md =
        "# Error numbers\n\n"
        "<!-- Generated by `vantor explain --markdown > docs/errors.md`; a test fails when this page and the\n"
        "     library's table differ. Edit the table (src/platform/ErrorHelp.cpp), not this page. -->\n\n"
        "A failed operation reports the control's own text with an error number, source and description, "
        "for example:\n\n"
        "```\nAn error was encountered during the flash process.\nError Number: 8006\n"
        "Error Source: clsScanner.EnterProgramMode\nError Description: The scanner did not respond at command "
        "number 0.\n```\n\n"
        "`vantor explain NUMBER` prints what the number means and what to do; `vantor explain` lists them all. "
        "Programs get the same text from `vantor_error_help(number)` (C) and `vantor.explain(number)` "
        "(Python). Where a number has more than one cause, the error's source and description say which.\n\n"
        "| Number | Raised by | Meaning | What to do |\n|---|---|---|---|\n";
    for (const Entry& e : All())
        md += "| " + NumberText(e.number) + " | " + escapeCell(e.area) + " | " + escapeCell(e.meaning) + " | " +
              escapeCell(e.action) + " |\n";
    return md;
}

bool ErrorHelp::ParseNumber(const std::string& text, int32_t& number) {
    if (text.empty()) return false;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 10) return false;
        uint32_t value = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            char c = text[i];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        number = static_cast<int32_t>(value);
        return true;
    }
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() - i > 10) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    number = static_cast<int32_t>(value);
    return true;
}

}  // namespace vantor
