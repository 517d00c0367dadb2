/*
 * Two gtest predicates for use inside EXPECT_TRUE or ASSERT_TRUE: each runs a callable and turns
 * what it throws into an AssertionResult, so a failed check prints the error that was actually
 * raised.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/Error.h"

namespace vantor::testing {

// Runs f and checks that it raises exactly this error triple.
template <typename F>
::testing::AssertionResult raisesError(F&& f, int32_t number, const std::string& source,
                                       const std::string& description) {
    // Only Error is caught; any other exception passes out of the predicate unchanged.
    try {
        f();
    } catch (const Error& e) {
        // All three fields must match exactly; any difference fails and shows the raised triple.
        if (e.number == number && e.source == source && e.description == description)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "raised (" << e.number << ", \"" << e.source << "\", \"" << e.description << "\")";
    }
    // Reached only when f returned without throwing.
    return ::testing::AssertionFailure() << "raised nothing";
}

// Runs f and checks the error number only.
template <typename F>
::testing::AssertionResult raisesNumber(F&& f, int32_t number) {
    try {
        f();
    } catch (const Error& e) {
        if (e.number == number) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "raised (" << e.number << ", \"" << e.source << "\", \"" << e.description << "\")";
    }
    return ::testing::AssertionFailure() << "raised nothing";
}

}  // namespace vantor::testing
