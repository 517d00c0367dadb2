/*
 * Drives the POSIX serial port against a pseudo-terminal whose master end plays the scanner. It
 * covers raw bytes in both directions, line settings, open errors, a port held by another process,
 * output bursts and a far end that goes away. While an OutputBurst lasts, writes are held until
 * the outermost burst ends. They go out sooner when another member of the port is called, the port
 * closes or kHeldLimit bytes are held. A write that fails when the held bytes go out is raised by
 * the next call. The last test checks how port numbers map to device paths.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "comm/OutputBurst.h"
#include "comm/PosixSerialPort.h"
#include "platform/Error.h"

using namespace vantor;

namespace {

// A pseudo-terminal: the port under test opens the slave, the test plays the scanner on the master.
class PtyPort : public ::testing::Test {
protected:
    // The port only gets the slave's path here; each test opens it itself, so openError can also
    // try the open.
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        port.setDevicePath(path);
    }
    // The port is closed before the pseudo-terminal's descriptors.
    void TearDown() override {
        port.setPortOpen(false);
        ::close(slave);
        ::close(master);
    }
    // Reads up to 64 bytes at a time until n have come, stopping early on end of file or an error,
    // so a short result means the line gave no more.
    Bytes readMaster(size_t n) {
        Bytes out;
        while (out.size() < n) {
            uint8_t buf[64];
            ssize_t r = ::read(master, buf, std::min(sizeof buf, n - out.size()));
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    // Gives the number of the Error raised by the open, or 0 when the open succeeds.
    int32_t openError(PosixSerialPort& p) {
        try {
            p.setPortOpen(true);
        } catch (const Error& e) {
            return e.number;
        }
        return 0;
    }
    int master = -1, slave = -1;
    std::string path;
    PosixSerialPort port;
};

// The six bytes include NUL, CR, LF, 0x11 and 0x13 (the XON and XOFF characters) and 0xFF, which
// termios may translate or act on; all must arrive unchanged.
TEST_F(PtyPort, BytesTravelBothWaysUntranslated) {
    port.setPortOpen(true);
    port.setInputLen(1);
    port.Output(Bytes{0x00, 0x0D, 0x0A, 0x11, 0x13, 0xFF});
    EXPECT_EQ(readMaster(6), (Bytes{0x00, 0x0D, 0x0A, 0x11, 0x13, 0xFF}));

    const uint8_t answer[] = {0x11, 0x0D, 0x7F};
    ASSERT_EQ(::write(master, answer, 3), 3);
    ASSERT_TRUE(port.waitForInput(2000));
    // waitForInput returns at the first byte, so the count is polled for up to about 100 ms until
    // all three have come.
    for (int tries = 0; port.InBufferCount() < 3 && tries < 100; ++tries) usleep(1000);
    EXPECT_EQ(port.InBufferCount(), 3);
    EXPECT_EQ(port.Input(), Bytes{0x11});
    EXPECT_EQ(port.Input(), Bytes{0x0D});
    EXPECT_EQ(port.InBufferCount(), 1);
    // ClearInput drops the one unread byte, 0x7F.
    port.ClearInput();
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_TRUE(port.Input().empty());
    EXPECT_FALSE(port.waitForInput(10));
}

TEST_F(PtyPort, SettingsTakeEffectAtOnce) {
    port.setPortOpen(true);
    // Each rate is set and read back both through GetCommState and as the Settings string
    // "rate,N,8,1".
    for (int baud : {9600, 38400, 115200, 300}) {
        port.setSettings(std::to_string(baud) + ",N,8,1");
        termios t{};
        ASSERT_EQ(tcgetattr(master, &t), 0);
        int32_t read = 0;
        ASSERT_TRUE(port.GetCommState(read));
        EXPECT_EQ(read, baud);
        EXPECT_EQ(port.Settings(), std::to_string(baud) + ",N,8,1");
    }
    // A missing field, a rate that is not a number, even parity, seven data bits, an unlisted rate
    // such as 12345, an empty string and a trailing comma are each refused with error 380.
    for (const char* bad : {"9600", "fast,N,8,1", "9600,E,8,1", "9600,N,7,1", "12345,N,8,1", "", "9600,N,8,1,"}) {
        try {
            port.setSettings(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number, 380) << bad;
            EXPECT_EQ(e.description, "Invalid property value");
        }
    }
}

TEST_F(PtyPort, InBufferCountZeroDiscardsAndBreakDoesNotFail) {
    port.setPortOpen(true);
    ASSERT_EQ(::write(master, "abc", 3), 3);
    ASSERT_TRUE(port.waitForInput(2000));
    // A count set to zero discards the three bytes; a break on a pseudo-terminal must not raise.
    port.setInBufferCount(0);
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_NO_THROW(port.setBreak(true));
    EXPECT_NO_THROW(port.setBreak(false));
    // CommID is not negative while the port is open.
    EXPECT_GE(port.CommID(), 0);
}

// A missing device, a device that is not a terminal (/dev/null) and port number 0 without a device
// path each give 8002; opening a port that is already open gives 8005.
TEST_F(PtyPort, MissingDevicePortNumbersAndOpenPortsAreRefused) {
    PosixSerialPort missing;
    missing.setDevicePath("/dev/does-not-exist-vantor");
    EXPECT_EQ(openError(missing), 8002);
    PosixSerialPort notATerminal;
    notATerminal.setDevicePath("/dev/null");
    EXPECT_EQ(openError(notATerminal), 8002);
    PosixSerialPort noRule;
    noRule.setCommPort(0);
    EXPECT_EQ(openError(noRule), 8002);

    port.setPortOpen(true);
    EXPECT_EQ(openError(port), 8005) << "opening an open port";
}

// A forked child opens the port and writes a byte to the pipe once it holds it; until the child is
// killed and reaped, this process's open gives 8005, and afterwards it succeeds.
TEST_F(PtyPort, APortHeldByAnotherProcessIsInUse) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        PosixSerialPort holder;
        holder.setDevicePath(path);
        holder.setPortOpen(true);
        char c = 'x';
        (void)!::write(ready[1], &c, 1);
        // pause keeps the child holding the port until SIGKILL.
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(openError(port), 8005);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(openError(port), 0) << "free again once the other process is gone";
    ::close(ready[0]);
    ::close(ready[1]);
}

// ---- Output bursts -----------------------------------------------------------------------------

// Bytes waiting on the scanner's side of the line right now.
int waitingAt(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

// The 103 bytes written inside the burst stay off the line, then arrive whole and in order once it
// ends.
TEST_F(PtyPort, ABurstReachesTheLineWholeWhenItEnds) {
    port.setPortOpen(true);
    {
        OutputBurst burst(port);
        port.Output(Bytes{0x11});
        for (uint8_t b = 1; b <= 100; ++b) port.Output(Bytes{b});
        port.Output(Bytes{0x13, 0xBA});
        // The 20 ms give the pseudo-terminal time to pass on anything written, so zero waiting
        // bytes means nothing was written yet.
        usleep(20000);
        EXPECT_EQ(waitingAt(master), 0) << "held while the burst lasts";
    }
    Bytes expected{0x11};
    for (uint8_t b = 1; b <= 100; ++b) expected.push_back(b);
    expected.push_back(0x13);
    expected.push_back(0xBA);
    EXPECT_EQ(readMaster(expected.size()), expected);
}

// For each member, the three held bytes must be on the line after the call, so each member sends
// what is held before it acts.
TEST_F(PtyPort, EveryOtherMemberPassesOnWhatABurstHolds) {
    port.setPortOpen(true);
    port.setInputLen(1);
    const std::vector<std::pair<const char*, std::function<void()>>> members = {
        {"InBufferCount", [&] { port.InBufferCount(); }},
        {"Input", [&] { port.Input(); }},
        {"waitForInput", [&] { port.waitForInput(0); }},
        {"ClearInput", [&] { port.ClearInput(); }},
        {"setInBufferCount", [&] { port.setInBufferCount(0); }},
        {"setSettings", [&] { port.setSettings("38400,N,8,1"); }},
        {"setBreak", [&] { port.setBreak(false); }},
        {"GetCommState", [&] { int32_t b; port.GetCommState(b); }},
        {"SetCommState", [&] { port.SetCommState(9600); }},
    };
    for (const auto& [name, call] : members) {
        OutputBurst burst(port);
        port.Output(Bytes{0x50});
        port.Output(Bytes{0x51, 0x52});
        call();
        EXPECT_EQ(readMaster(3), (Bytes{0x50, 0x51, 0x52})) << name;
    }
}

// The inner burst's end sends nothing while the outer one lasts; with 2 bytes held, kHeldLimit - 2
// more bring the total to kHeldLimit, and they go out before the outer burst ends.
TEST_F(PtyPort, BurstsNestAndALongOneDoesNotWaitForItsEnd) {
    port.setPortOpen(true);
    {
        OutputBurst outer(port);
        {
            OutputBurst inner(port);
            port.Output(Bytes{1, 2});
        }
        usleep(20000);
        EXPECT_EQ(waitingAt(master), 0) << "the inner end leaves the bytes to the outer one";
        for (size_t i = 2; i < PosixSerialPort::kHeldLimit; ++i) port.Output(Bytes{0x77});
        EXPECT_EQ(readMaster(PosixSerialPort::kHeldLimit).size(), PosixSerialPort::kHeldLimit)
            << "passed on once the limit is held";
    }
}

// Closing while a burst holds 'X' writes it before the port closes.
TEST_F(PtyPort, ClosingInABurstSendsWhatWasWrittenFirst) {
    port.setPortOpen(true);
    OutputBurst burst(port);
    port.Output(Bytes{'X'});
    port.setPortOpen(false);
    EXPECT_EQ(readMaster(1), Bytes{'X'});
}

// With the master closed, the write at the burst's end fails; its error (8015, naming write) is
// kept and raised by the next call, here Input.
TEST_F(PtyPort, AWriteThatFailsAtTheEndOfABurstIsRaisedByTheNextCall) {
    port.setPortOpen(true);
    ::close(master);
    master = -1;
    {
        OutputBurst burst(port);
        port.Output(Bytes{1, 2, 3});
    }
    try {
        port.Input();
        ADD_FAILURE() << "the failed write was lost";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 8015);
        EXPECT_EQ(e.description,
                  "The connection to the port was lost (write: Input/output error).  Check that the scanner's cable "
                  "and any adapter are still connected, then try again.");
    }
}

// With the master closed, FIONREAD on the slave fails with an I/O error; the port raises 8015 from
// clsComm, with the cause in parentheses, instead of counting zero, and it can still be closed
// afterwards.
TEST_F(PtyPort, AFarEndThatGoesAwayIsALostConnectionNotASilentLine) {
    port.setPortOpen(true);
    ::close(master);
    master = -1;
    // A read that waits for the scanner learns at once that nobody is there any more.
    try {
        port.InBufferCount();
        ADD_FAILURE() << "a vanished device read as an empty line";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 8015);
        EXPECT_EQ(e.source, "clsComm");
        EXPECT_EQ(e.description,
                  "The connection to the port was lost (FIONREAD: Input/output error).  Check that the scanner's "
                  "cable and any adapter are still connected, then try again.");
    }
    port.setPortOpen(false);
    EXPECT_FALSE(port.PortOpen());
}

// Ports 1 to 4 map to /dev/ttyS0 to ttyS3, 101 to /dev/ttyUSB0, 203 to /dev/ttyACM2 and a negative
// number to an empty path; a VANTOR_COMn variable overrides the rule for port n.
TEST(PortNumbers, MapToDevicesByTheDocumentedRule) {
    EXPECT_EQ(PosixSerialPort::deviceForPort(1), "/dev/ttyS0");
    EXPECT_EQ(PosixSerialPort::deviceForPort(4), "/dev/ttyS3");
    EXPECT_EQ(PosixSerialPort::deviceForPort(101), "/dev/ttyUSB0");
    EXPECT_EQ(PosixSerialPort::deviceForPort(203), "/dev/ttyACM2");
    EXPECT_EQ(PosixSerialPort::deviceForPort(-1), "");
    setenv("VANTOR_COM7", "/dev/ttyUSB9", 1);
    EXPECT_EQ(PosixSerialPort::deviceForPort(7), "/dev/ttyUSB9");
    // The variable is removed so later tests see the plain rule.
    unsetenv("VANTOR_COM7");
}

}  // namespace
