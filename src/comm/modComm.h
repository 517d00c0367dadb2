#pragma once
#include <cstdint>
#include <string>

#include "comm/clsComm.h"

namespace vantor {

// The byte-level helpers through which every protocol talks to the serial object. Values are
// written modulo 256 with a signed remainder, so a negative value fails with overflow (error 6)
// before anything is sent; every call is one Output.

// The error number of a read that timed out; it carries no text for the user.
constexpr int32_t kReadTimeout = 7005;

void SendBreak(clsComm& comm, int32_t scannerModel);
void WriteByte(clsComm& comm, int32_t value);
void WriteWord(clsComm& comm, int32_t value);
void WriteNumber(clsComm& comm, int32_t value, int16_t count);
void WriteBytes(clsComm& comm, const Bytes& data, int16_t iStartIndex, int16_t count);

uint8_t ReadByte(clsComm& comm, int32_t timeoutMs);
uint8_t ReadByteXOn(clsComm& comm, int32_t timeoutMs, bool& xonSeen);
uint8_t ReadByteEx(clsComm& comm, int32_t timeoutMs, bool& xonSeen, bool noWait);

// How long one wait in the read loop blocks before the host gets its next turn: twenty turns a
// second keep a window or a terminal responsive, and every wake-up of a waiting thread costs CPU
// time (tens of microseconds on a busy machine), which over a slow flash adds up.
constexpr int kWaitSliceMs = 50;

}  // namespace vantor
