// `vantor silabs` under trusted keys, against the coprocessor's loader behind a pseudo-terminal: a
// file the policy refuses never reaches the loader, a signed one is flashed. Signed by minisign.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim/PtyDevice.h"
#include "sim/SiLabsLoaderModel.h"
#include "support/CliProcess.h"
#include "support/IntelHex.h"
#include "support/ScratchDir.h"

namespace vantor::testing {
namespace {

// Skips rather than fails when minisign is missing, since every case needs its key pair and the
// last needs its signing. Each case starts a fresh loader model behind a new pseudo-terminal. A
// refused file must leave that model with zero bytes received and nothing programmed. A signed
// file must leave exactly the image programmed.
TEST(SiLabsTrust, AFileThePolicyRefusesNeverReachesTheLoaderAndASignedOneIsFlashed) {
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    ScratchDir dir;
    const std::string pub = dir.path("line.pub"), key = dir.path("line.key");
    // -W makes the secret key without a password, so the signing step later needs no prompt.
    ASSERT_EQ(std::system(("minisign -G -W -p " + pub + " -s " + key + " >/dev/null 2>&1").c_str()), 0);
    Bytes image(150);
    // Each byte wraps modulo 256: byte 100 is 307, stored as 51.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3 + 7);
    // The image goes at address 0x0400, followed by the end record the file needs.
    const std::string file = dir.write("co.hex", IntelHex::data(0x0400, image) + IntelHex::end());

    struct Case {
        const char* what;
        bool sign;
        std::vector<std::string> trust;
        int exitCode;
        const char* shown;  // in the output
    } cases[] = {
        {"unsigned, a signature required", false, {"--trusted-key", pub, "--require-signature"}, 1, "Error Number: 11000"},
        {"unsigned, no key at all but a signature required", false, {"--require-signature"}, 1, "Error Number: 11000"},
        {"signed by a trusted key", true, {"--trusted-key", pub, "--require-signature"}, 0,
         "trusted comment: coprocessor 4"},
    };
    // Order matters: only the last case signs. Minisign writes the signature beside co.hex, so the
    // two unsigned cases must run before it exists.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sign) {
            ASSERT_EQ(std::system(("minisign -S -s " + key + " -m " + file + " -t 'coprocessor 4' >/dev/null 2>&1").c_str()),
                      0);
        }
        sim::SiLabsLoaderModel model;
        sim::PtyDevice device(model);
        device.start();
        std::vector<std::string> args = {"silabs", "-p", device.slavePath(), file};
        args.insert(args.end(), c.trust.begin(), c.trust.end());
        ProcessOutcome run = runVantor(args, 60);
        // Stopped before the model is inspected, so no more bytes arrive while it is read.
        device.stop();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.shown), std::string::npos) << run.out << run.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(model.programmed(), image);
        } else {
            // Zero bytes, not just an empty result: a refusal has to happen before anything is
            // sent to the port.
            EXPECT_EQ(model.bytesReceived(), 0) << run.out;
            EXPECT_TRUE(model.programmed().empty());
        }
    }
}

}  // namespace
}  // namespace vantor::testing
