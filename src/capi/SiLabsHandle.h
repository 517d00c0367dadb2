#pragma once
#include <memory>
#include <string>

#include "capi/Handle.h"
#include "silabs/QuvexSiLabs.h"

// The SiLabs coprocessor control behind a C handle.
struct vantor_silabs : vantor::capi::Handle {
    explicit vantor_silabs(vantor::QuvexSiLabs::CommFactory makeComm = {});
    ~vantor_silabs();

    void setPort(const std::string& port);

    // The control's kept error is cleared only once the operation runs (a busy call changes nothing).
    template <typename Op>
    int run(const char* source, Op&& op) {
        return Handle::run(
            source,
            [&] {
                control->ClearLastError();
                return op();
            },
            [this] { return control->LastError(); });
    }

    std::unique_ptr<vantor::QuvexSiLabs> control;
};
