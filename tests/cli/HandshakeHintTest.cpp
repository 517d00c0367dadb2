// Which failure reports get the line of what to check: a scanner that never answered the flash-mode
// handshake, and nothing else.
#include "cli/commands/HandshakeHint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/PylonX.h"
#include "platform/Error.h"

namespace vantor::cli {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace handshake_hint {

struct Case {
    int32_t number;
    std::string source;
    std::string description;
    bool hint;
};

TEST(HandshakeHint, OnlyAnUnansweredHandshakeGetsTheLine) {
    const std::vector<Case> cases = {
        {8006, "clsScanner.EnterProgramMode", "The scanner did not respond at command number 0.", true},
        {8000, "clsScanner.EnterProgramMode", "Timeout!  The scanner did not respond to the flash command.", true},
        {8000, "clsScanner.EnterProgramMode", "The scanner did not respond to the flash command.", true},
        {8000, "clsBluetooth.EnterProgramMode", "The scanner did not reply with an XON to the flash command.", true},
        {7005, "clsScanner.EnterProgramMode", "The scanner did not respond to the FLASH command in time.", true},
        // The scanner answered, with something else: the report says what.
        {8000, "clsScanner.EnterProgramMode",
         "The scanner encountered an error while trying to enter flash mode and returned 0x13.", false},
        {8001, "clsScanner.EnterProgramMode", "The scanner returned 0x55 when 0x00 was expected.", false},
        {8003, "clsScanner.EnterProgramMode", "The scanner did not echo byte 0 correctly.", false},
        // The port itself, and failures after the handshake, carry their own advice.
        {8007, "clsScanner.EnterProgramMode", "The specified port does not exist on the system.", false},
        {8008, "clsScanner.EnterProgramMode", "The specified port is already in use by another application.", false},
        {5001, "clsKestrel.EraseMemroy", "The scanner did not successfully erase the old firmware.", false},
        {8000, "clsScanner.DownloadSoftware", "Failed to flash file APP.BIN", false},
        {8006, "clsOther.Operation", "The scanner did not respond at command number 2.", false},
    };
    for (const auto& c : cases) {
        std::string report = PylonX::ErrorReport("The scanner could not be put into flash mode.",
                                                 Error{c.number, c.source, c.description});
        EXPECT_EQ(NeverAnsweredHandshake(report), c.hint) << report;
    }
    EXPECT_FALSE(NeverAnsweredHandshake(""));
    EXPECT_FALSE(NeverAnsweredHandshake("Error Description: The scanner did not respond at command number 0."));
}

TEST(HandshakeHint, TheLineNamesThePortAndTheModel) {
    std::string line = WhatToCheck("/dev/ttyUSB0", "its model is Kestrel (-m)");
    EXPECT_EQ(line,
              "Hint: check that the scanner is on /dev/ttyUSB0, its cable is plugged in at both ends, it is powered "
              "on, and its model is Kestrel (-m).");
}

}  // namespace handshake_hint
}  // namespace vantor::cli
