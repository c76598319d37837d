/*
 * Checks by a table how formatMessage fills each {} in order: spare arguments are ignored, and
 * placeholders without an argument stay as they are.
 */
#include <gtest/gtest.h>

#include "nivra-common/FormatMessage.h"

namespace {

using NIVRA::COMMON::formatMessage;

TEST(FormatMessageTest, FillsPlaceholdersInOrder) {
    struct Case {
        const char* format;
        std::vector<std::string> arguments;
        const char* expected;
    };
    // Inserted text is not scanned again: "{}{}" with "{}" and "x" gives "{}x", not "x{}".
    const Case cases[] = {
        {"{} then {}", {"a", "b"}, "a then b"},
        {"{} then {}", {"a", "b", "c"}, "a then b"},
        {"{} then {}", {"a"}, "a then {}"},
        {"no placeholder", {"a", "b"}, "no placeholder"},
        {"{} then {}", {}, "{} then {}"},
        {"", {"a"}, ""},
        {"{}{}", {"{}", "x"}, "{}x"},
        {"id: {}.", {""}, "id: ."},
        {"{ }{}", {"a"}, "{ }a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatMessage(c.format, c.arguments), c.expected);
    }
}

}  // namespace
