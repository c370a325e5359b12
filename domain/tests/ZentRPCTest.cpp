/*
 * These tests pin the words and numbers exchanged over the wire: method names, failure codes and
 * the integers in answers. Both word tables are read back through their own lookup and collected
 * in a set, so a word used twice shows up as a smaller set. Lookup is exact, without case folding,
 * and an unknown failure code is kept as text.
 */
#include "domain/Zent/ZentRPC.hpp"

#include "domain/Zent/ZentSession.hpp"
#include "domain/Zent/ZentWire.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zentrova::domain;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

// Adding or removing a method changes the count, and a new first or last one changes the ends, so
// this test has to be updated along with the table.
TEST(ZentRPCTest, MethodNamesAreTheThirtyFourWireNamesInOrder) {
    auto all = ZentRPC::methodNames.allCases();
    ASSERT_EQ(all.size(), 34u);
    std::set<std::string_view> names;
    for (auto method : all) {
        names.insert(ZentRPC::name(method));
        EXPECT_EQ(ZentRPC::methodNames.parse(ZentRPC::name(method)), method);
    }
    EXPECT_EQ(names.size(), 34u);
    EXPECT_EQ(all.front(), ZentRPC::Method::status);
    EXPECT_EQ(all.back(), ZentRPC::Method::assistantDelete);
    EXPECT_EQ(ZentRPC::name(ZentRPC::Method::approvalsSet), "zent-hermes-approvals-set");
    EXPECT_EQ(ZentRPC::name(ZentRPC::Method::modelList), "zent-hermes-model-list");
    EXPECT_EQ(ZentRPC::name(ZentRPC::Method::sessionOpen), "zent-session-open");
    EXPECT_EQ(ZentRPC::methodNames.parse("ZENT-STATUS"), std::nullopt);
}

TEST(ZentRPCTest, FailureCodesAreKnownOnlyByTheirExactWord) {
    auto all = zentRpcErrorCodes.allCases();
    ASSERT_EQ(all.size(), 18u);
    std::set<std::string_view> words;
    for (auto code : all) {
        words.insert(zentRpcErrorCodes.name(code));
        // Each word must lead back to its own code, which fails if two codes share a word.
        EXPECT_EQ((ZentRpcFailure{std::string(zentRpcErrorCodes.name(code)), ""}.knownCode()), code);
    }
    EXPECT_EQ(words.size(), 18u);

    const std::pair<const char*, std::optional<ZentRpcErrorCode>> cases[] = {
        {"zent-disabled", ZentRpcErrorCode::zentDisabled},
        {"store-rekey-failed", ZentRpcErrorCode::storeRekeyFailed},
        {"ZENT-DISABLED", std::nullopt},
        {" zent-disabled", std::nullopt},
        {"zent-disabled ", std::nullopt},
        {"", std::nullopt},
        {"quota-exceeded", std::nullopt},
    };
    for (const auto& [code, known] : cases) {
        SCOPED_TRACE(code);
        ZentRpcFailure failure{code, "m"};
        EXPECT_EQ(failure.knownCode(), known);
        EXPECT_EQ(failure.code, code); // kept as sent
    }
    // Equality covers the message too, so two failures with the same code can differ.
    EXPECT_NE((ZentRpcFailure{"timeout", "a"}), (ZentRpcFailure{"timeout", "b"}));
}

// The one integer rule of every answer: an integral number within 64 bits, however it is written.
TEST(ZentRPCTest, IntegersAreWholeNumbersWithinSixtyFourBits) {
    // The value decides, not the spelling: "1.0" and "1e3" pass, "1.5" does not.
    // 9223372036854775808 is one above INT64_MAX, and 18446744073709551615 is refused although it
    // fits an unsigned 64-bit integer. A quoted number and a boolean are other types and are not
    // converted.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1", 1},
        {"1.0", 1},
        {"-7", -7},
        {"1e3", 1000},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"1.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"1e300", std::nullopt},
        {"\"1\"", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& [number, expected] : cases) {
        SCOPED_TRACE(number);
        // The number is spliced in as text so that the parser meets the spelling under test; a C++
        // number could not tell "1" from "1.0" written as an integer.
        Json answer = Json::parse(
            std::string(R"({"sessions":[{"sessionId":"s","title":"t","kind":"side","lastActiveAt":)") +
            number + "}]}");
        if (expected) {
            EXPECT_EQ(ZentSessionListResult::decode(answer).sessions.at(0).lastActiveAt, *expected);
        } else {
            EXPECT_THROW(ZentSessionListResult::decode(answer), JsonError);
        }
    }
}
