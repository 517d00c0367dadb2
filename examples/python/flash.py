#!/usr/bin/env python3
"""Flashes a scanner from Python with progress printed: flash.py PORT FILE [MODEL]"""

import sys

import vantor


class Station(vantor.Control):
    def on_event(self, name, percent):
        if name in ("BootDownloadProgress", "DownloadProgress"):
            print("\r%-20s %5.1f %%" % (name, percent), end="\n" if percent >= 100 else "", flush=True)
        elif not name.endswith("Progress"):
            print(name)

    def message_box(self, text):
        print(text.replace("\r\n", "\n"), file=sys.stderr)

    def ask_yes_no(self, text):
        print(text.replace("\r\n", "\n") + "\n(answered No)", file=sys.stderr)
        return False


def main(port, path, model="Kestrel"):
    with Station() as c:
        c.model = model
        c.port = port
        try:
            c.verify(path)
            print("file %s: identity %s" % (path, c.file_id()))
            c.flash()
        except vantor.VantorError as e:
            print("failed: error %d (%s): %s" % (e.number, e.source, e.description), file=sys.stderr)
            return 1
    print("flashed with libvantor", vantor.version())
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: flash.py PORT FILE [MODEL]")
    sys.exit(main(*sys.argv[1:4]))
