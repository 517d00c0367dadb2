#include "platform/Host.h"

#include <iostream>

namespace vantor {

void Host::messageBox(const std::string& text) { std::cerr << text << std::endl; }

bool Host::askYesNo(const std::string& text) {
    std::cerr << text << "\n(no answer possible here: No)" << std::endl;
    return false;
}

namespace {
ConsoleHost gConsoleHost;
// One per thread: a worker's flash shows its boxes and asks its questions through the host that its
// own thread installed.
thread_local Host* gHost = &gConsoleHost;
}  // namespace

Host& host() { return *gHost; }
void setHost(Host* h) { gHost = h ? h : &gConsoleHost; }

}  // namespace vantor
