#pragma once
#include "comm/clsComm.h"

namespace vantor {

// Marks a run of writes that belong together on the line, such as one block of a download with its
// start byte and checksum, so that the port may send it with one system write. The run ends with
// the object, on every path out of the scope; nothing inside it may sleep, wait or give the host a
// turn, because the held bytes would wait with it.
class OutputBurst {
public:
    explicit OutputBurst(clsComm& comm) : comm_(comm) { comm_.beginOutputBurst(); }
    ~OutputBurst() { comm_.endOutputBurst(); }
    OutputBurst(const OutputBurst&) = delete;
    OutputBurst& operator=(const OutputBurst&) = delete;

private:
    clsComm& comm_;
};

}  // namespace vantor
