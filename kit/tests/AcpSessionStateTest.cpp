/*
 * Pins down when an ACP session can be resumed and how strictly its state is read from JSON.
 */
#include "kit/Models/AcpSessionState.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

TEST(AcpSessionStateTest, ResumesOnlyWithAUsableID) {
    using namespace std::string_literals;
    struct Case {
        std::string id;
        // The `s` suffix keeps the zero byte inside the string; without it the id would end there
        // and be the valid "a". A hyphen is refused only at the start.
        bool valid;
    } cases[] = {{"abc", true}, {"abc-", true}, {"-abc", false}, {"a\0b"s, false}, {"", false}};
    for (const auto& c : cases) {
        AcpSessionState s{1, c.id, true, std::nullopt};
        EXPECT_EQ(s.hasValidID(), c.valid) << c.id;
        EXPECT_EQ(s.canResume(), c.valid) << c.id;
    }
    // A valid id is not enough: control version 2 or missing resume support also rules out
    // resuming.
    EXPECT_FALSE((AcpSessionState{2, "abc", true, std::nullopt}.canResume()));
    EXPECT_FALSE((AcpSessionState{1, "abc", false, std::nullopt}.canResume()));
}

TEST(AcpSessionStateTest, DecodesStrictlyAndRoundTrips) {
    AcpSessionState s{1, "abc", true, false};
    EXPECT_EQ(Json(s).get<AcpSessionState>(), s);
    // An absent canLoad stays empty, distinct from false, but a value of the wrong type throws.
    EXPECT_EQ(Json::parse(R"({"controlVersion":1,"sessionId":"a","resumeSupported":true})")
                  .get<AcpSessionState>()
                  .canLoad,
              std::nullopt);
    EXPECT_THROW(Json::parse(R"({"controlVersion":1,"sessionId":"a"})").get<AcpSessionState>(), JsonError);
    EXPECT_THROW(Json::parse(R"({"controlVersion":1,"sessionId":"a","resumeSupported":true,"canLoad":1})")
                     .get<AcpSessionState>(),
                 JsonError);
}
