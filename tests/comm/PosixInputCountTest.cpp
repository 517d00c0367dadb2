// The POSIX port on a device that refuses to count its input (FIONREAD answered with ENOTTY, as
// umockdev's emulated ports do) and on one that counts it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "comm/PosixSerialPort.h"
#include "platform/Error.h"

using namespace vantor;

namespace {

// The real port with the count refused the way the emulated device refuses it.
class RefusingCountPort : public PosixSerialPort {
public:
    // Counts the calls to systemInputCount, so a test can see when the port stops asking the
    // device.
    int asked = 0;

protected:
    // Fails with errno ENOTTY; the port then counts the bytes it has read ahead itself.
    bool systemInputCount(int&) override {
        ++asked;
        errno = ENOTTY;
        return false;
    }
};

// A count refused for another reason is a failure of the line, not something to work around.
class FailingCountPort : public PosixSerialPort {
protected:
    // EBADF instead of ENOTTY, which the port raises as error 8015.
    bool systemInputCount(int&) override {
        errno = EBADF;
        return false;
    }
};

// Each test gets a fresh pseudo-terminal: the port opens the slave by its name, and the test
// writes the device's answers on the master.
class InputCount : public ::testing::Test {
protected:
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
    }
    void TearDown() override {
        ::close(slave);
        ::close(master);
    }
    // Polls for at most about half a second (100 tries of 5 ms) until the slave sees all the
    // bytes, so the count that follows is not taken too early.
    void answer(const Bytes& data) {
        ASSERT_EQ(::write(master, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        // The pseudo-terminal hands bytes to the slave side a moment after they were written.
        for (int i = 0; i < 100; ++i) {
            int queued = 0;
            ioctl(slave, FIONREAD, &queued);
            if (queued >= static_cast<int>(data.size())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Gives -1 when the call does not write a count.
    int kernelQueued() {
        int n = -1;
        ioctl(slave, FIONREAD, &n);
        return n;
    }
    int master = -1, slave = -1;
    std::string path;
};

// With an input length of 1, each Input returns one byte from the read-ahead; the NUL byte counts
// like any other, so four bytes give a count of 4.
TEST_F(InputCount, ARefusedCountIsTakenFromWhatIsReadAheadNulBytesIncluded) {
    RefusingCountPort port;
    port.setDevicePath(path);
    port.setPortOpen(true);
    port.setInputLen(1);
    // This first count is the only time the refusing device is asked.
    EXPECT_EQ(port.InBufferCount(), 0);
    answer({0x11, 0x00, 0x5E, 0xFF});
    EXPECT_EQ(port.InBufferCount(), 4);
    EXPECT_TRUE(port.waitForInput(0));
    EXPECT_EQ(port.Input(), Bytes{0x11});
    EXPECT_EQ(port.InBufferCount(), 3);
    answer({0x15});
    EXPECT_EQ(port.InBufferCount(), 4) << "what arrives later joins the end";
    EXPECT_EQ(port.Input(), Bytes{0x00});
    EXPECT_EQ(port.Input(), Bytes{0x5E});
    EXPECT_EQ(port.Input(), Bytes{0xFF});
    EXPECT_EQ(port.Input(), Bytes{0x15});
    // Once everything has been taken, Input returns an empty byte string instead of waiting.
    EXPECT_EQ(port.Input(), Bytes{});
    EXPECT_EQ(port.asked, 1) << "a device that refused once is not asked again while the port stays open";
    port.setPortOpen(false);
}

// Both setInBufferCount(0) and ClearInput empty the read-ahead, so waitForInput(0) then finds
// nothing.
TEST_F(InputCount, DiscardingAndClearingEmptyWhatWasReadAhead) {
    RefusingCountPort port;
    port.setDevicePath(path);
    port.setPortOpen(true);
    answer({1, 2, 3});
    ASSERT_EQ(port.InBufferCount(), 3);
    port.setInBufferCount(0);
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_FALSE(port.waitForInput(0));
    answer({4, 5});
    ASSERT_EQ(port.InBufferCount(), 2);
    port.ClearInput();
    EXPECT_EQ(port.InBufferCount(), 0);
    EXPECT_EQ(port.Input(), Bytes{});
    answer({6});
    port.setPortOpen(false);
    // Reopening alone does not ask the device; the first count after it does.
    port.setPortOpen(true);
    EXPECT_EQ(port.asked, 1);
    EXPECT_EQ(port.InBufferCount(), 1);
    EXPECT_EQ(port.asked, 2) << "a new opening asks the device again";
    port.setPortOpen(false);
}

// Where FIONREAD works, the port leaves bytes in the system's queue instead of reading them ahead.
TEST_F(InputCount, ARealPortCountsWithoutReadingAhead) {
    PosixSerialPort port;
    port.setDevicePath(path);
    port.setPortOpen(true);
    answer({7, 8, 9});
    EXPECT_EQ(port.InBufferCount(), 3);
    EXPECT_EQ(kernelQueued(), 3) << "the bytes stay with the system until they are read";
    port.setInputLen(1);
    EXPECT_EQ(port.Input(), Bytes{7});
    // Reading one byte takes exactly one byte from the system's queue.
    EXPECT_EQ(kernelQueued(), 2);
    port.setPortOpen(false);
}

TEST_F(InputCount, ACountRefusedForAnotherReasonIsALineFailure) {
    FailingCountPort port;
    port.setDevicePath(path);
    port.setPortOpen(true);
    // The failure comes out as an Error numbered 8015 whose description names FIONREAD.
    try {
        port.InBufferCount();
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 8015);
        EXPECT_NE(e.description.find("FIONREAD"), std::string::npos) << e.description;
    }
    port.setPortOpen(false);
}

}  // namespace
