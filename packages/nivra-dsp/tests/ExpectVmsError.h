#pragma once
// Checks that a call throws the package's formatted exception from the named source
// and function with exactly the given message.
#include <gtest/gtest.h>

#include <string>

#include "nivra-common/VmsException.h"

template <typename Call>
void expectVmsError(const std::string& source, Call call, const std::string& function, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception for \"" << message << "\"";
    } catch (const NIVRA::COMMON::VmsException& e) {
        const std::string what = e.what();
        const std::string tail = "\nFunction: " + function + "\nMessage: " + message;
        EXPECT_EQ(what.rfind("VMS exception was thrown in file " + source + ":", 0), 0u) << what;
        EXPECT_TRUE(what.size() >= tail.size() && what.compare(what.size() - tail.size(), tail.size(), tail) == 0)
            << what;
    }
}
