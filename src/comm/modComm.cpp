#include "comm/modComm.h"

#include <algorithm>
#include <cmath>

#include "comm/modCommonStuff.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Host.h"

namespace vantor {

namespace {

uint8_t toByte(int32_t value) {
    int32_t r = value % 256;
    if (r < 0 || r > 255) raiseOverflow("modComm");
    return static_cast<uint8_t>(r);
}

// " 5" for non-negative numbers and "-5" for negative ones, as the diagnostic text has them.
std::string numberText(long value) { return (value >= 0 ? " " : "") + std::to_string(value); }

}  // namespace

void SendBreak(clsComm& comm, int32_t scannerModel) {
    if (!PortRejects300Baud(comm) && scannerModel != 15) {
        comm.setBreak(true);
        clock().sleepMs(500);
        comm.setBreak(false);
    } else {
        WriteByte(comm, 0);
        clock().sleepMs(100);
    }
}

void WriteByte(clsComm& comm, int32_t value) { comm.Output(Bytes{toByte(value)}); }

void WriteWord(clsComm& comm, int32_t value) {
    int32_t word = value % 65536;
    Bytes out{toByte(word / 256), toByte(word % 256)};
    comm.Output(out);
}

void WriteNumber(clsComm& comm, int32_t value, int16_t count) {
    if (count < 1) raiseSubscript("modComm");
    Bytes out(static_cast<size_t>(count), 0);
    int32_t rest = value;
    for (int i = count - 1; i >= 0; --i) {
        out[static_cast<size_t>(i)] = toByte(rest);
        rest /= 256;
    }
    comm.Output(out);
}

void WriteBytes(clsComm& comm, const Bytes& data, int16_t iStartIndex, int16_t count) {
    // Bounds of the output array as far as it got; an array never dimensioned reports 0 and -1.
    long lower = 0, upper = -1, iCtr = 0;
    try {
        int32_t wanted = static_cast<int32_t>(iStartIndex) + count - 1;
        if (wanted > INT16_MAX || wanted < INT16_MIN) raiseOverflow("modComm.WriteBytes");
        long top = std::min<long>(wanted, static_cast<long>(data.size()) - 1);
        if (top < iStartIndex) raiseSubscript("modComm.WriteBytes");
        lower = iStartIndex;
        upper = top;
        Bytes out;
        out.reserve(static_cast<size_t>(upper - lower + 1));
        for (iCtr = lower; iCtr <= upper; ++iCtr) out.push_back(at(data, iCtr));
        comm.Output(out);
    } catch (const Error& e) {
        host().messageBox("LBound(btOut_array) = " + numberText(lower) + ", UBound(btOut_array) = " +
                          numberText(upper) + ", iCtr = " + numberText(iCtr) +
                          ", iStartIndex = " + numberText(iStartIndex) + ", err = " + e.description);
    }
}

uint8_t ReadByte(clsComm& comm, int32_t timeoutMs) {
    bool xon = false;
    return ReadByteEx(comm, timeoutMs, xon, false);
}

uint8_t ReadByteXOn(clsComm& comm, int32_t timeoutMs, bool& xonSeen) {
    return ReadByteEx(comm, timeoutMs, xonSeen, false);
}

uint8_t ReadByteEx(clsComm& comm, int32_t timeoutMs, bool& xonSeen, bool noWait) {
    if (noWait) {
        clock().sleepMs(timeoutMs);
    } else {
        // The deadline counts from the current whole second, so short time-outs end at the next
        // tick. The seconds are those of the steady clock: a wait never straddles midnight forever,
        // and a change of the local time meanwhile (daylight saving time, a clock set by hand)
        // neither stretches it by an hour nor ends it at once.
        Clock& c = clock();
        double deadline = std::floor(c.monotonic()) + timeoutMs / 1000.0;
        auto wholeNow = [&c] { return std::floor(c.monotonic()); };
        int16_t count = comm.InBufferCount();
        while (count == 0 && wholeNow() <= deadline) {
            host().doEvents();
            double untilLate = std::floor(deadline) + 1.0 - c.monotonic();
            int slice = static_cast<int>(std::clamp(std::ceil(untilLate * 1000.0), 1.0, double(kWaitSliceMs)));
            comm.waitForInput(slice);
            count = comm.InBufferCount();
        }
        if (wholeNow() > deadline) raise(kReadTimeout, "", "");
    }
    Bytes in = comm.Input();
    uint8_t first = at(in, 0);
    xonSeen = std::find(in.begin(), in.end(), 0x11) != in.end();
    return first;
}

}  // namespace vantor
