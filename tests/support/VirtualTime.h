#pragma once
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "support/ScriptedHost.h"

namespace vantor::testing {

// Base fixture: a virtual clock and a scripted host installed for the test, module state reset.
class VirtualTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        module().reset();
        setClock(&clock);
        setHost(&host);
    }
    void TearDown() override {
        setClock(nullptr);
        setHost(nullptr);
        module().reset();
    }

    VirtualClock clock;
    ScriptedHost host;
};

}  // namespace vantor::testing
