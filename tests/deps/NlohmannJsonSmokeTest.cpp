/*
 * Parses a nested document with nlohmann/json, reads values of several types from it and expects
 * an exception for truncated text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

TEST(NlohmannJsonSmokeTest, ParsesNestedValuesAndRejectsBrokenText) {
    const auto doc = nlohmann::json::parse(R"({"cfg": {"rate": 16000, "bands": [1.5, 2], "name": "caf\u00e9"}})");
    EXPECT_EQ(doc.at("cfg").at("rate").get<int>(), 16000);
    EXPECT_DOUBLE_EQ(doc["cfg"]["bands"][0].get<double>(), 1.5);
    EXPECT_EQ(doc["cfg"]["name"].get<std::string>(), "caf\xc3\xa9");
    EXPECT_THROW({ [[maybe_unused]] auto broken = nlohmann::json::parse(R"({"cfg": )"); }, nlohmann::json::parse_error);
}
