/*
 * Checks the stored JSON of the assistant host document and of the update applied to it. Both
 * types write a fixed form and read it back, and decoding reports a missing key and a wrong type
 * as different error codes.
 */
#include "kit/Prefs/ZentHostDocument.hpp"

#include "kit/Prefs/ZentHostUpdate.hpp"
#include "platform/Json.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::JsonError;
using zentrova::testing::thrownCode;

// Writing puts v first and omits an absent host, while reading accepts either key order and treats
// null as absent.
TEST(ZentHostDocumentTest, JsonForm) {
    EXPECT_EQ(ZentHostDocument("m1").json(), R"({"v":1,"hostID":"m1"})");
    EXPECT_EQ(ZentHostDocument().json(), R"({"v":1})");
    EXPECT_EQ(ZentHostDocument::fromJSON(R"({"hostID":"m/1","v":1})"), ZentHostDocument("m/1"));
    EXPECT_EQ(ZentHostDocument::fromJSON(R"({"v":1,"hostID":null})"), ZentHostDocument());
    // Decoding keeps a version other than 1 and does not reject it, so a caller that supports only
    // one version has to check v itself.
    EXPECT_EQ(ZentHostDocument::fromJSON(R"({"v":7})").v, 7);
    EXPECT_NE(ZentHostDocument("m1"), ZentHostDocument());
    EXPECT_EQ(thrownCode<JsonError>([] { ZentHostDocument::fromJSON(R"({"hostID":"m1"})"); }),
              JsonError::Code::missingKey);
    EXPECT_EQ(thrownCode<JsonError>([] { ZentHostDocument::fromJSON(R"({"v":1,"hostID":3})"); }),
              JsonError::Code::wrongType);
}

// The value sits under "_0". A selection without a value is an empty object, which clears the
// host; for initial the same empty object is a missing key.
TEST(ZentHostDocumentTest, UpdateJsonForm) {
    struct Case {
        ZentHostUpdate update;
        std::string json;
    };
    const std::vector<Case> cases = {
        {ZentHostUpdate::initial("m1"), R"({"initial":{"_0":"m1"}})"},
        {ZentHostUpdate::selection("m2"), R"({"selection":{"_0":"m2"}})"},
        {ZentHostUpdate::selection(std::nullopt), R"({"selection":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.update.json(), c.json);
        EXPECT_EQ(ZentHostUpdate::fromJSON(c.json), c.update) << c.json;
    }
    EXPECT_EQ(ZentHostUpdate::fromJSON(R"({"selection":{"_0":null},"other":1})"),
              ZentHostUpdate::selection(std::nullopt));

    // Only known keys count, and there must be exactly one. These inputs hold none, none and two;
    // the "other" key next to a selection above did no harm.
    for (const std::string bad : {R"({})", R"({"other":{}})", R"({"initial":{"_0":"a"},"selection":{}})"}) {
        // Caught by hand because the message is checked along with the code.
        try {
            ZentHostUpdate::fromJSON(bad);
            // Reached only if decoding returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << bad;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.code, JsonError::Code::wrongType) << bad;
            EXPECT_NE(std::string(e.what()).find("Invalid number of keys found, expected one."),
                      std::string::npos);
        }
    }
    EXPECT_EQ(thrownCode<JsonError>([] { ZentHostUpdate::fromJSON(R"({"initial":{}})"); }),
              JsonError::Code::missingKey);
    EXPECT_EQ(thrownCode<JsonError>([] { ZentHostUpdate::fromJSON(R"({"initial":"m1"})"); }),
              JsonError::Code::wrongType);
}
