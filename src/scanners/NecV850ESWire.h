#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/Bytes.h"

namespace vantor::nec {

// What the NEC V850ES boot loader speaks: single control bytes, one-letter commands, and an index
// into a fixed table of line settings for the baud-rate command.

constexpr uint8_t kXOn = 0x11;
constexpr uint8_t kXOff = 0x13;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kEsc = 0x1B;

constexpr uint8_t kCmdBootVersion = 'B';
constexpr uint8_t kCmdMainVersion = 'U';
constexpr uint8_t kCmdProgram = 'P';
constexpr uint8_t kCmdExit = 'X';
constexpr uint8_t kCmdReset = 'R';
constexpr uint8_t kCmdRestartProbe = 'C';
constexpr uint8_t kCmdBaudRate = 'S';

// The index the baud-rate command carries is a position in this table.
inline constexpr std::array<const char*, 11> kBaudTable = {
    "300,N,8,1",   "600,N,8,1",   "1200,N,8,1",   "2400,N,8,1",    "4800,N,8,1",    "9600,N,8,1",
    "19200,N,8,1", "38400,N,8,1", "57600,N,8,1", "115200,N,8,1", "153600,N,8,1",
};
// Program mode always runs at 115200.
constexpr int kProgramBaudIndex = 9;
constexpr const char* kWakeSettings = "9600,N,8,1";

// The bytes that wake the boot loader at power-up: ESC followed by "QUVEX".
inline const std::string kWakeWord = "QUVEX";

// Versions are five characters, sent by the scanner as five bytes.
constexpr int kVersionLength = 5;

}  // namespace vantor::nec
