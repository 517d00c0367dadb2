// The demo's sample firmware: its identity sits near the end of the first 4 KiB, so an image too
// small to hold it is refused with error 9 rather than written past its end.
#include "cli/commands/SampleFirmware.h"

#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vantor::cli {
namespace {

TEST(SampleFirmware, AnImageTooSmallForItsIdentityIsSubscriptOutOfRange) {
    for (size_t size : {size_t{0}, size_t{512}, size_t{0xFFF}}) {
        try {
            SampleFirmware::image(size);
            ADD_FAILURE() << size << " bytes were made";
        } catch (const Error& e) {
            EXPECT_EQ(e.number, 9) << size;
        }
    }
}

TEST(SampleFirmware, TheSmallestImageCarriesItsIdentityAndBaseNumberAtTheEnd) {
    Bytes image = SampleFirmware::image(0x1000);
    ASSERT_EQ(image.size(), 0x1000u);
    EXPECT_EQ(std::string(image.begin() + 0xFF0, image.begin() + 0xFF5), SampleFirmware::kBaseNumber);
    EXPECT_EQ(image[0xFFE], 0x00);
    EXPECT_EQ(image[0xFFF], 0x0A);
}

}  // namespace
}  // namespace vantor::cli
