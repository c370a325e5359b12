#include "kit/Models/MachineMetadata.hpp"
#include "kit/Models/SessionMetadata.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;
namespace json = zentrova::platform::json;

namespace {

// A metadata object with one unknown key nested `depth` levels in all (the object counts as one),
// built in code: parsed text that deep is refused before it reaches a decoder.
Json documentOfDepth(std::size_t depth) {
    Json inner = Json::array();
    for (std::size_t i = 2; i < depth; ++i)
        inner = Json::array({std::move(inner)});
    return Json{{"host", "h"}, {"unknownDeep", std::move(inner)}};
}

} // namespace

TEST(SourceDocumentTest, StoredDocumentsDeeperThanTheLimitAreRefusedBeforeTheyAreKept) {
    Json atLimit = documentOfDepth(json::maxDepth);
    ASSERT_EQ(json::depth(atLimit), json::maxDepth);
    EXPECT_EQ(MachineMetadata::decode(atLimit).encode()["unknownDeep"], atLimit["unknownDeep"]);
    EXPECT_EQ(SessionMetadata::decode(atLimit).encode()["unknownDeep"], atLimit["unknownDeep"]);

    Json tooDeep = documentOfDepth(json::maxDepth + 1);
    ASSERT_EQ(json::depth(tooDeep), json::maxDepth + 1);
    EXPECT_THROW(MachineMetadata::decode(tooDeep), JsonError);
    EXPECT_THROW(SessionMetadata::decode(tooDeep), JsonError);
}
