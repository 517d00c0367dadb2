#pragma once
#include <csignal>
#include <cstdint>

namespace vantor::cli {

// The few things the command needs from the console it runs in, one implementation per platform
// (PosixConsole.cpp, WinConsole.cpp).

// True when questions can be asked: standard input is a terminal or console.
bool inputIsTerminal();
// True when standard error is a terminal or console (a trace there would run through the display).
bool errorIsTerminal();
// True when standard output is a terminal that takes the live display's escape sequences; on a
// Windows console this turns its virtual-terminal mode on, and a console without one is written
// to in plain lines.
bool outputDrawsInPlace();

// Ctrl-C: from catchInterrupts() until releaseInterrupts() each press is counted instead of ending
// the process, except the second, which closes the port set below and ends the process at once.
void catchInterrupts();
void releaseInterrupts();
int interrupts();
// The open port's system handle (CommID) to close on a second Ctrl-C; -1 for none.
void setPortToCloseOnInterrupt(intptr_t handle);

#ifndef _WIN32
// The signal a station's flash process gets when the station dies (the system sends it): counted
// by interrupts() as a cancel request from catchInterrupts() on, never as a second Ctrl-C.
constexpr int kStationGoneSignal = SIGUSR1;
#else
// The environment variable in which a station hands each flash process it starts the number of an
// inherited handle to the station's own process (SYNCHRONIZE only). The end of that process is,
// from catchInterrupts() on, a cancel request, never a second Ctrl-C; the variable is set only while
// the station starts a port's process.
constexpr const wchar_t* kStationProcessVariable = L"VANTOR_STATION_PROCESS";
#endif

}  // namespace vantor::cli
