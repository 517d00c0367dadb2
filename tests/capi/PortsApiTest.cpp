// The port list as a C host reads it: one JSON object a line, the same ports the command lists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "ports/PortList.h"
#include "vantor/vantor.h"

namespace vantor::testing {
namespace {

// vantor_list_ports must give one JSON line per port from ListSerialPorts, in the same order, with
// path taken from device. The whole text must also equal PortListJsonLines of the same list.
TEST(CApiPorts, EveryPortIsALineOfJsonWithItsPathDescriptionAndNumber) {
    const char* text = vantor_list_ports();
    ASSERT_NE(text, nullptr);
    auto ports = ListSerialPorts();
    std::istringstream lines(text);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        auto port = nlohmann::json::parse(line);
        // This stops the test before ports[i] is read past its end when the C text has more lines
        // than there are ports.
        ASSERT_LT(i, ports.size()) << line;
        EXPECT_EQ(port.at("path"), ports[i].device);
        EXPECT_EQ(port.at("description"), ports[i].description);
        EXPECT_EQ(port.at("number"), ports[i].number);
        ++i;
    }
    // This catches a C text that has fewer lines than there are ports.
    EXPECT_EQ(i, ports.size());
    EXPECT_EQ(std::string(text), PortListJsonLines(ports));
}

// A pointer taken on this thread must still read the same text after another thread's call, so the
// returned text belongs to each thread.
TEST(CApiPorts, EachThreadKeepsItsOwnText) {
    std::string mine = vantor_list_ports();
    const char* kept = vantor_list_ports();
    std::string theirs;
    // The other thread copies its text into theirs before it ends.
    std::thread other([&] { theirs = vantor_list_ports(); });
    other.join();
    EXPECT_EQ(theirs, mine);
    EXPECT_EQ(std::string(kept), mine) << "another thread's call leaves this thread's text alone";
}

}  // namespace
}  // namespace vantor::testing
