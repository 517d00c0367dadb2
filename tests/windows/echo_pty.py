#!/usr/bin/env python3
"""A pseudo-terminal whose master sends back every byte it receives: the far end of a COM port for
the Windows serial port's tests under Wine. Prints the slave's path, then echoes until stdin closes
or it is killed. Usage: echo_pty.py"""
import os
import select
import sys
import tty

master, slave = os.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
while True:
    ready, _, _ = select.select([master, sys.stdin], [], [])
    if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
        break
    if master in ready:
        try:
            data = os.read(master, 4096)
        except OSError:
            continue
        view = memoryview(data)
        while view:
            view = view[os.write(master, view):]
