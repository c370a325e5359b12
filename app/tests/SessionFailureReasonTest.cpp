/*
 * Checks that a failure gives a reason exactly when its code is one of the nine announced ones.
 * Each code is tried with and without a message text, with and without a time, and in two time
 * zones, and none of these may change the answer.
 */
#include "app/Mirror/Engines/SessionFailureReason.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

TEST(SessionFailureReasonTest, OnlyAnnouncedCodesGiveAReason) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1766140000));
    // The match is exact: a different case, as in "Rate_Limit", or a trailing space gives no
    // reason, while the literal code "unknown" does.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"rate_limit", true},
        {"billing_error", true},
        {"overloaded", true},
        {"server_error", true},
        {"authentication_failed", true},
        {"oauth_org_not_allowed", true},
        {"account_on_hold", true},
        {"model_not_found", true},
        {"unknown", true},
        {"Rate_Limit", false},
        {"", false},
        {"invalid_request", false},
        {"rate_limit ", false},
    };
    for (const auto& [code, announced] : cases) {
        SCOPED_TRACE(code);
        for (const std::string text : {"", "Usage limit reached"}) {
            EXPECT_EQ(SessionFailureReason::reason({code, text, now}, now, "Asia/Shanghai").has_value(),
                      announced);
            EXPECT_EQ(
                SessionFailureReason::reason({code, text, std::nullopt}, now + std::chrono::hours(99), "UTC")
                    .has_value(),
                announced);
        }
    }
}

} // namespace
} // namespace zentrova::app
