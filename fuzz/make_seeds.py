#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<Target>/.

The seeds are small, valid (or nearly valid) examples of every input the parsers read, shaped like
the files the tests build. They are committed; run this again only to change them."""
import gzip
import os
import random
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(10)


def out(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- Motorola S-records ---------------------------------------------------------------------

def srec(rtype, address, data):
    abytes = {"0": 2, "1": 2, "5": 2, "9": 2, "2": 3, "8": 3, "3": 4, "7": 4}[rtype]
    fields = [abytes + len(data) + 1] + list(address.to_bytes(abytes, "big")) + list(data)
    fields.append(~sum(fields) & 0xFF)
    return "S" + rtype + "".join("%02X" % b for b in fields)


def srec_file(image, rtype="1", base=0, per=16, header=b"test", eol="\n", extra=()):
    lines = [srec("0", 0, header)]
    for at in range(0, len(image), per):
        lines.append(srec(rtype, base + at, image[at:at + per]))
    lines.extend(extra)
    lines.append(srec({"1": "9", "2": "8", "3": "7"}[rtype], 0, b""))
    return eol.join(lines) + eol


def image_with_values(size, id_at=None, boot_at=None, main_at=None):
    img = bytearray(rng.randrange(256) for _ in range(size))
    if size > 0xFFF:
        img[0xFF0:0xFF5] = b"12345"
        img[0xFFE:0x1000] = b"\x12\x0A"
    for at, text in ((id_at, b"\x0C\x00"), (boot_at, b"B1.00"), (main_at, b"M2.00")):
        if at is not None and at + len(text) <= size:
            img[at:at + len(text)] = text
    return bytes(img)


def mot_seeds(target, configs):
    small = bytes(range(16))
    out(target, "s1-16-bytes", bytes([configs[0]]) + srec_file(small).encode())
    out(target, "s2-crlf", bytes([configs[0]]) + srec_file(small * 3, "2", 0x1000, eol="\r\n").encode())
    out(target, "s3-with-s5", bytes([configs[0]]) + srec_file(small, "3", 0x20, extra=[srec("5", 1, b"")]).encode())
    out(target, "one-byte", bytes([configs[0]]) + srec_file(b"\x7F").encode())
    out(target, "saved-copy", bytes([configs[0] | 4]) + srec_file(small).encode())
    # Bit 3: the target repairs the checksums, so this one's do not matter.
    broken = "\n".join(l[:-2] + "00" for l in srec_file(small, "3", 0x400).splitlines()) + "\n"
    out(target, "checksums-repaired", bytes([configs[0] | 8]) + broken.encode())
    values = image_with_values(0x1000 + 0x20, id_at=1038, boot_at=1032)
    out(target, "image-values", bytes([configs[1]]) + srec_file(values, per=32).encode())


mot_seeds("MotOriginal", (0, 1))
# AVOCET_CP: linked at 0xFFFC0000, id at 262, boot version at 256.
avocet = image_with_values(0x200, id_at=262, boot_at=256)
out("MotOriginal", "avocet", bytes([2]) + srec_file(avocet, "3", 0xFFFC0000, per=32).encode())

mot_seeds("MotKestrelBT", (0, 1))
cradle = bytes([0]) + "\n".join([
    "S00E0000437261646C6530316D6F74F5",
    srec("1", 0x8000, bytes(range(32))),
    srec("1", 0x8020, bytes(range(32, 64))),
    srec("9", 0, b""),
]).encode() + b"\n"
out("MotKestrelBT", "cradle", cradle)
out("MotKestrelBT", "grows-past-1mib", bytes([0]) + srec_file(bytes(range(8)), "3", 0x100000 - 4).encode())

# --- Paged object file (Intel HEX in 32 KiB pages) -------------------------------------------

def ihex(rtype, address, data):
    fields = [len(data), address >> 8, address & 0xFF, rtype] + list(data)
    fields.append((0x100 - (sum(fields) & 0xFF)) & 0xFF)
    return ":" + "".join("%02X" % b for b in fields)


def obj_file(lines, eol="\r\n"):
    return eol.join(lines) + eol


info = bytearray(16)
info[0] = 0x3C
info[1:6] = b"54321"
out("ObjFile", "two-pages", b"\x00" + obj_file([
    ihex(2, 0, b"\x10\x00"), ihex(0, 0, bytes(range(16))),
    ihex(2, 0, b"\x40\x00"), ihex(0, 0x70, bytes(info)),
    ihex(2, 0, b"\x50\x00"), ":00000001FF"]).encode())
out("ObjFile", "page-by-8000", b"\x01" + obj_file([
    ihex(0, 0, bytes(range(16))), ihex(0, 0x8000, bytes(range(16))), ihex(0, 0x8010, b"\xAA"),
    ihex(2, 0, b"\x40\x00"), ihex(0, 0x70, bytes(info)),
    "*CPLD section follows", "*PN ABC123 part number"]).encode())
out("ObjFile", "checksums-repaired", b"\x08" + obj_file([
    ihex(2, 0, b"\x10\x00")[:-2] + "00", ihex(0, 0, bytes(range(8)))[:-2] + "00",
    ihex(2, 0, b"\x40\x00"), ihex(2, 0, b"\x50\x00")]).encode())
out("ObjFile", "lf-ends", b"\x00" + obj_file([ihex(0, 0x7FF0, bytes(16)), ihex(2, 0, b"\x60\x00")], "\n").encode())

# --- Compressed multi-file package ----------------------------------------------------------

def crc_text(data):
    return "%08X" % (zlib.crc32(data) & 0xFFFFFFFF)


def egret_expanded(files, number="50012", ident="000C", name="Egret app"):
    header = "<FlashFile>\r\n<SoftwareNumber>%s</SoftwareNumber>\r\n<IDNumber>%s</IDNumber>\r\n" \
             "<SoftwareName>%s</SoftwareName>\r\n" % (number, ident, name)
    start = 0
    for fname, ftype, data in files:
        header += "<File><Name>%s</Name><FileTime>06/01/2026 12:00</FileTime><Type>%d</Type>" \
                  "<Length>%d</Length><Start>%d</Start><CRC32>%s</CRC32></File>\r\n" % (
                      fname, ftype, len(data), start, crc_text(data))
        start += len(data)
    header += "</FlashFile>\r\n"
    return header.encode("latin-1") + b"".join(d for _, _, d in files)


pkg_one = egret_expanded([("\\APP\\app.bin", 1, bytes(range(100)))])
pkg_two = egret_expanded([("a\\b.bin", 1, bytes(range(100))), ("data.txt", 3, b"x" * 28)])
pkg_one_byte = egret_expanded([("one.bin", 0, b"\x01")])
for name, data in (("one-file", pkg_one), ("two-files", pkg_two), ("one-byte", pkg_one_byte)):
    out("EgretHeader", name, data)
    out("EgretGzip", name, gzip.compress(data, mtime=0))
out("EgretGzip", "two-members", gzip.compress(pkg_two[:50], mtime=0) + gzip.compress(pkg_two[50:], mtime=0))

# --- Packaged flash file -------------------------------------------------------------------

def quv_package(entries):
    directory = bytearray(256)
    body = bytearray()
    for index, data in entries.items():
        start = 256 + len(body)
        directory[8 * index:8 * index + 4] = start.to_bytes(4, "little", signed=True)
        directory[8 * index + 4:8 * index + 8] = len(data).to_bytes(4, "little", signed=True)
        body += data
    return bytes(directory + body)


entry3 = bytearray(rng.randrange(256) for _ in range(1300))
entry3[1280] = 0x2C
out("QuvFile", "table-and-two-mot", b"\x00" + quv_package({
    1: bytes(range(40)),
    3: srec_file(bytes(entry3), per=32).encode(),
    5: srec_file(bytes(range(16))).encode()}))
out("QuvFile", "entry7-saved", b"\x01" + quv_package({
    7: srec_file(image_with_values(0x410, id_at=1038, boot_at=1032), per=32).encode()}))
out("QuvFile", "empty-directory", b"\x00" + bytes(256))

# --- Boot-loader text, SiLabs text, line settings --------------------------------------------

out("BootText", "two-bytes", "0aFF")
out("BootText", "loader", "".join("%02X" % rng.randrange(256) for _ in range(64)))

out("SiLabsText", "window", b"\x00" + obj_file([
    ihex(0, 0x0000, b"\x01\x02"), ihex(0, 0x0400, bytes(range(16))), ihex(0, 0x0410, b"\x20"),
    ihex(0, 0x5FE0, b"\x50\x51"), "never read"]).encode())
out("SiLabsText", "saved", b"\x01" + obj_file([ihex(0, 0x0400, b"\xAA"), ihex(0, 0x5FE0, b"\xCC")], "\n").encode())

for name, text in (("9600", "9600,N,8,1"), ("38400", "38400,N,8,1"), ("lower-case", "115200,n,8,2")):
    out("LineSettings", name, text)

# --- Recorded sessions -----------------------------------------------------------------------
# The first byte is the host's mode (bit 0 opens the line first, bit 1 reopens it halfway, bit 2
# changes one of its bytes); the rest is a session as tests/sessions holds them.

SESSIONS = os.path.join(HERE, "..", "tests", "sessions")
for name, mode in (("silabs", 0x01), ("kestrel", 0x01), ("egret", 0x05), ("kestrel", 0x02)):
    with open(os.path.join(SESSIONS, name + ".script"), "rb") as f:
        out("SessionScript", "%s-mode-%02x" % (name, mode), bytes([mode]) + f.read())
out("SessionScript", "notes-rates-and-fuzz", b"\x01" + (
    "# vantor: open 9600,N,8,1\n# vantor: step Scanner in Flash Mode\nw 0 FLASH\nr 1500 ^Q\n"
    "# vantor: settings 38400,N,8,1\nf 5 -\nw 100 P^@^A^`\nr 4 ^Q\n# vantor: close\nQ\n").encode())
out("SessionScript", "umockdev-record", b"\x01" + b"d 0 /dev/ttyUSB0\nw 0 ^@\nr 30 ^Q\nw 5  leading space\n")
