// The serial line's Settings string ("9600,N,8,1").
#include "FuzzTarget.h"
#include "comm/clsComm.h"

VANTOR_FUZZ_TARGET(LineSettings) {
    using namespace vantor;
    using namespace vantor::fuzz;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A refused string raises and ends the run quietly; an accepted one must be N parity, 8 data
    // bits and 1 or 2 stop bits.
    const vantor::LineSettings s = vantor::LineSettings::parse(text, "Fuzz.Settings");
    require(s.baud > 0 && s.parity == 'N' && s.dataBits == 8 && (s.stopBits == 1 || s.stopBits == 2),
            "accepted settings outside what a scanner speaks");
    // The settings must survive a round trip: text() is parsed again, and the result must print
    // the same text.
    const vantor::LineSettings again = vantor::LineSettings::parse(s.text(), "Fuzz.Settings");
    require(again.text() == s.text(), "the settings text does not read back as itself");
}
