#!/usr/bin/env python3
"""Pseudo-terminals joined master to master, as the far ends of COM ports under Wine.
  port_pair.py        two joined: what one slave's holder writes the other's reads, as on a null-modem
                      cable or a virtual port pair (com0com); a Windows program can play the scanner on
                      one while another flashes through the other.
  port_pair.py echo   one, joined to itself: every byte written comes back (the serial port's tests).
Prints each slave's path on a line of its own, then carries bytes until stdin closes or it is killed."""
import os
import select
import sys
import tty

count = 1 if sys.argv[1:] == ["echo"] else 2
masters = []
for _ in range(count):
    master, slave = os.openpty()
    tty.setraw(slave)
    masters.append(master)
    print(os.ttyname(slave), flush=True)
other = {masters[0]: masters[-1], masters[-1]: masters[0]}
while True:
    ready, _, _ = select.select(masters + [sys.stdin], [], [])
    if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
        break
    for m in masters:
        if m not in ready:
            continue
        try:
            data = os.read(m, 4096)
        except OSError:
            continue
        view = memoryview(data)
        while view:
            view = view[os.write(other[m], view):]
