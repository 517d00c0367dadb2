#!/usr/bin/env python3
"""A pseudo-terminal that keeps every byte its far end sends, for the Wine window tests: the COM port
of a scanner that must hear nothing. Prints the slave's path, then appends what arrives to OUT until
it is killed. Usage: record_pty.py OUT"""
import os
import select
import sys
import tty

master, slave = os.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
with open(sys.argv[1], "ab", buffering=0) as out:
    while True:
        select.select([master], [], [])
        try:
            data = os.read(master, 4096)
        except OSError:
            continue
        out.write(data)
