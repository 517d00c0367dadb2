// The machine's serial ports, for C hosts: the list the vantor command and the windows show.
#include <string>

#include "ports/PortList.h"
#include "vantor/vantor.h"

extern "C" {

const char* vantor_list_ports(void) {
    // No handle to keep the text: each thread keeps its own last answer, so that threads asking at
    // once never overwrite what another is reading.
    thread_local std::string text;
    try {
        text = vantor::PortListJsonLines(vantor::ListSerialPorts());
    } catch (...) {
        text.clear();
    }
    return text.c_str();
}

}  // extern "C"
