// The native child windows exist on Windows only; here the C interface says so with NULL and leaves
// the handle as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantor/vantor.h"

namespace {

TEST(PosixWindowApiTest, NoNativeWindowHereAndTheHandleKeepsItsCallbacks) {
    vantor_pylonx* c = vantor_pylonx_create();
    ASSERT_NE(c, nullptr);
    std::vector<std::string> boxes;
    vantor_pylonx_set_message_callback(
        c, [](void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); }, &boxes);
    int parent = 0;
    EXPECT_EQ(vantor_pylonx_create_window(c, &parent, 10, 10), nullptr);
    EXPECT_EQ(vantor_pylonx_create_window(c, nullptr, 0, 0), nullptr);
    EXPECT_EQ(vantor_pylonx_create_window(nullptr, &parent, 0, 0), nullptr);
    // A file that is not there is reported through the host's own callback, not a window's box.
    EXPECT_NE(vantor_pylonx_verify(c, "/nonexistent/firmware.mot"), VANTOR_OK);
    EXPECT_FALSE(boxes.empty());
    vantor_pylonx_destroy(c);

    vantor_silabs* s = vantor_silabs_create();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vantor_silabs_create_window(s, &parent, 0, 0), nullptr);
    vantor_silabs_destroy(s);
}

}  // namespace
