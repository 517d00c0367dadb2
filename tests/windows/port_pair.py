#!/usr/bin/env python3
"""Two pseudo-terminals joined master to master: what one slave's holder writes, the other's reads,
as on a null-modem cable or a virtual port pair (com0com). Under Wine each slave is a COM port, so a
Windows program can play the scanner on one while another flashes through the other. Prints the two
slaves' paths, one per line, then carries bytes until stdin closes or it is killed.
Usage: port_pair.py"""
import os
import select
import sys
import tty

ends = []
for _ in range(2):
    master, slave = os.openpty()
    tty.setraw(slave)
    ends.append((master, slave))
for _, slave in ends:
    print(os.ttyname(slave), flush=True)
(a, _), (b, _) = ends
other = {a: b, b: a}
while True:
    ready, _, _ = select.select([a, b, sys.stdin], [], [])
    if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
        break
    for m in (a, b):
        if m not in ready:
            continue
        try:
            data = os.read(m, 4096)
        except OSError:
            continue
        view = memoryview(data)
        while view:
            view = view[os.write(other[m], view):]
