#!/usr/bin/env python3
"""Flashes several scanners at once from one Python process, one thread per port:
station.py MODEL FILE PORT [PORT ...]

Each thread makes its own control (controls made on one thread share that thread's settings), so the
flashes run side by side; Ctrl-C asks every flash to stop."""

import sys
import threading

import vantor


class Port(vantor.Control):
    def __init__(self, port):
        super().__init__()
        self.name = port
        self.shown = -10

    def on_event(self, name, percent):
        if name == "DownloadProgress" and (percent >= self.shown + 25 or percent >= 100 > self.shown):
            self.shown = percent
            print("%s: download %3.0f %%" % (self.name, percent), flush=True)
        elif not name.endswith("Progress"):
            print("%s: %s" % (self.name, name), flush=True)

    def message_box(self, text):
        print("%s: %s" % (self.name, text.replace("\r\n", " | ")), file=sys.stderr, flush=True)


def flash(port, model, path, results, controls):
    try:
        with Port(port) as c:
            controls[port] = c
            c.model = model
            c.port = port
            c.verify(path)
            c.flash()
        results[port] = "success"
    except (vantor.VantorError, RuntimeError) as e:
        results[port] = "FAILED: %s" % e


def main(model, path, *ports):
    results, controls = {}, {}
    threads = [threading.Thread(target=flash, args=(p, model, path, results, controls)) for p in ports]
    for t in threads:
        t.start()
    try:
        for t in threads:
            t.join()
    except KeyboardInterrupt:
        for c in list(controls.values()):
            c.cancel()  # from the main thread, into each worker's flash
        for t in threads:
            t.join()
    for p in ports:
        print("%-24s %s" % (p, results.get(p, "FAILED: not run")))
    failed = sum(1 for p in ports if results.get(p) != "success")
    print("%d ports, %d succeeded, %d failed (libvantor %s)" % (len(ports), len(ports) - failed, failed,
                                                                vantor.version()))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: station.py MODEL FILE PORT [PORT ...]")
    sys.exit(main(*sys.argv[1:]))
