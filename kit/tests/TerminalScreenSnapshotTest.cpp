#include "kit/TerminalScreen/TerminalScreenSnapshot.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
namespace json = zentrova::platform::json;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

TEST(TerminalScreenSnapshotTest, RoundTripsAndLeavesAbsentStateOut) {
    const TerminalScreenSnapshot withState{.text = "$ ls\nREADME",
                                           .capturedAt = 1'700'000'000'123,
                                           .truncated = true,
                                           .state = TerminalInjectState::waitingApproval};
    const Json encoded = withState;
    EXPECT_EQ(
        json::writeCompact(encoded),
        R"({"capturedAt":1700000000123,"state":"waiting-approval","text":"$ ls\nREADME","truncated":true})");
    EXPECT_EQ(encoded.get<TerminalScreenSnapshot>(), withState);

    const TerminalScreenSnapshot bare{.text = "", .capturedAt = 0, .truncated = false, .state = std::nullopt};
    EXPECT_FALSE(Json(bare).contains("state"));
    EXPECT_EQ(json::parse(R"({"text":"","capturedAt":0,"truncated":false,"extra":1})")
                  .get<TerminalScreenSnapshot>(),
              bare);
}

TEST(TerminalScreenSnapshotTest, RejectsIncompleteOrUnknownDocuments) {
    for (const char* text : {
             R"({"capturedAt":1,"truncated":false})",
             R"({"text":"x","capturedAt":1.5,"truncated":false})",
             R"({"text":"x","capturedAt":1,"truncated":"no"})",
             R"({"text":"x","capturedAt":1,"truncated":false,"state":"sleeping"})",
             R"(["text"])",
         })
        EXPECT_THROW(json::parse(text).get<TerminalScreenSnapshot>(), JsonError) << text;
}
