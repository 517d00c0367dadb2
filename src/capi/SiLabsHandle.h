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

    template <typename Op>
    int run(const char* source, Op&& op) {
        control->ClearLastError();
        return Handle::run(source, op, [this] { return control->LastError(); });
    }

    std::unique_ptr<vantor::QuvexSiLabs> control;
};
