/*
 * Checks how JSON answers decode into ZentStatus and the two results built on it, and how a
 * ZentStatus is written back. Most cases start from the minimal fixture, change one member through
 * a JSON pointer and decode the result. The cases separate lenient members, where a bad value
 * becomes a default or an absent optional, from strict ones, where it throws JsonError for the
 * whole answer. The last test starts from the fuller fixture and checks the round trip through
 * encode.
 */
#include "zent/ZentStatus.hpp"

#include "ZentAnswerFixtures.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zent::fixtures;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

// The fixture is parsed anew on each call, so a case can change its document without affecting the
// others.
Json minimalStatus() {
    return zentrova::platform::json::parse(zentFixtureText("zent-status-minimal"));
}

// Takes the document by value and returns the changed copy. Indexing by pointer creates a missing
// object member, so the same helper both adds and replaces. Passing nullptr writes an explicit
// JSON null, which is a different input from a removed key; use without for that.
Json with(Json j, const std::string& pointer, Json value) {
    j[Json::json_pointer(pointer)] = std::move(value);
    return j;
}

// Erases the last key of the pointer from its parent: "/hermes/status" removes "status" from
// "/hermes", and "/state" removes "state" from the root. A key that is not there leaves the
// document as it was, so a misspelt pointer shows up only through a later expectation.
Json without(Json j, const std::string& pointer) {
    Json::json_pointer p(pointer);
    j[p.parent_pointer()].erase(p.back());
    return j;
}

} // namespace

TEST(ZentStatusTest, DefaultsAndLenientFieldsFallBackWithoutFailing) {
    ZentStatus base = ZentStatus::decode(minimalStatus());
    EXPECT_TRUE(base.assistants.empty());
    EXPECT_EQ(base.maxAssistants, 5);
    EXPECT_EQ(ZentStatus::decode(with(minimalStatus(), "/maxAssistants", nullptr)).maxAssistants, 5);
    EXPECT_EQ(ZentStatus::decode(with(minimalStatus(), "/assistants", nullptr)).assistants.size(), 0u);

    struct Caps {
        std::optional<Json> value;
        std::optional<ZentStatus::Capabilities> read;
        bool needsUpdate;
    };
    // Capabilities are read only from an object whose "assistants" is a real boolean; the number 1
    // does not count as true. An update is needed unless that boolean is true, so an explicit
    // false reads as present capabilities and still asks for one.
    const Caps caps[] = {
        {std::nullopt, std::nullopt, true},
        {Json(nullptr), std::nullopt, true},
        {Json("assistants"), std::nullopt, true},
        {Json(false), std::nullopt, true},
        {Json::object(), std::nullopt, true},
        {Json{{"assistants", 1}}, std::nullopt, true},
        {Json{{"assistants", false}}, ZentStatus::Capabilities{false}, true},
        {Json{{"assistants", true}}, ZentStatus::Capabilities{true}, false},
    };
    for (const auto& c : caps) {
        SCOPED_TRACE(c.value ? c.value->dump() : "absent");
        // A row without a value decodes the fixture unchanged, while the Json(nullptr) row writes
        // a null member.
        Json j = c.value ? with(minimalStatus(), "/capabilities", *c.value) : minimalStatus();
        ZentStatus status = ZentStatus::decode(j);
        EXPECT_EQ(status.capabilities, c.read);
        EXPECT_EQ(status.needsDaemonUpdate(), c.needsUpdate);
    }
    // needsDaemonUpdate is derived, not stored: it takes no part in equality beyond capabilities.
    EXPECT_EQ(ZentStatus::decode(with(minimalStatus(), "/capabilities", "x")), base);

    using Availability = ZentStatus::Hermes::Availability;
    // The text must match exactly: a capital letter or a trailing space is enough to give
    // unavailable, as is a value of the wrong type.
    const std::pair<Json, Availability> availability[] = {
        {Json("starting"), Availability::starting},
        {Json("Available"), Availability::unavailable},
        {Json("available "), Availability::unavailable},
        {Json(nullptr), Availability::unavailable},
        {Json(3), Availability::unavailable},
        {Json::object(), Availability::unavailable},
    };
    for (const auto& [value, expected] : availability) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(ZentStatus::decode(with(minimalStatus(), "/hermes/status", value)).hermes.status, expected);
    }
    // The leniency covers the value, not the key: null reads as unavailable, but a missing
    // "status" throws.
    EXPECT_THROW(ZentStatus::decode(without(minimalStatus(), "/hermes/status")), JsonError);

    using Code = ZentStatus::StoreError::Code;
    // An unknown or non-string code is kept as other, so {"code":4,"message":"m"} still delivers
    // its message. A missing code or a non-string message drops the whole block, even beside a
    // known code.
    const std::pair<Json, std::optional<ZentStatus::StoreError>> storeErrors[] = {
        {Json{{"code", "store-corrupt"}}, ZentStatus::StoreError{Code::storeCorrupt, std::nullopt}},
        {Json{{"code", 4}, {"message", "m"}}, ZentStatus::StoreError{Code::other, "m"}},
        {Json{{"code", "Store-Corrupt"}}, ZentStatus::StoreError{Code::other, std::nullopt}},
        {Json{{"message", "m"}}, std::nullopt},
        {Json{{"code", "store-corrupt"}, {"message", 1}}, std::nullopt},
        {Json("store-corrupt"), std::nullopt},
    };
    for (const auto& [value, expected] : storeErrors) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(ZentStatus::decode(with(minimalStatus(), "/storeError", value)).storeError, expected);
    }
}

TEST(ZentStatusTest, StrictFieldsFailTheWholeStatus) {
    // Each row spoils one member, so a throw can be traced to it. A null "/maxAssistants" falls
    // back to 5 in the test above, but 1.5 and "5" throw here: null is taken as absent, a wrong
    // value is not.
    const std::pair<const char*, Json> cases[] = {
        {"/state", Json("Healthy")},
        {"/state", Json("healthy ")},
        {"/platform", Json("windows")},
        {"/avatar", Json("autonomy_active")},
        {"/serve/health", Json("ok")},
        {"/enabled", Json(1)},
        {"/maxAssistants", Json(1.5)},
        {"/maxAssistants", Json("5")},
        {"/assistants", Json::array({Json{{"name", "no id"}}})},
        {"/assistants", Json::object()},
        {"/autonomy", Json{{"active", true}, {"goal", 0}, {"loop", 0}, {"heartbeat", 0}}},
        {"/hermes", nullptr},
    };
    for (const auto& [pointer, value] : cases) {
        SCOPED_TRACE(std::string(pointer) + " = " + value.dump());
        EXPECT_THROW(ZentStatus::decode(with(minimalStatus(), pointer, value)), JsonError);
    }
    // These keys must be present; leaving one out has no default to fall back on.
    for (const char* pointer :
         {"/hermes/requiredVersion", "/serve/serviceInstalled", "/gateway/serviceInstalled",
          "/gateway/managedByZent", "/display/supported", "/state", "/autonomy"}) {
        SCOPED_TRACE(pointer);
        EXPECT_THROW(ZentStatus::decode(without(minimalStatus(), pointer)), JsonError);
    }
}

TEST(ZentStatusTest, EnableAndDisableAnswersNeedTheirFlags) {
    // The flag sits beside the status members in one flat object, not in a wrapper around them.
    Json enable = with(minimalStatus(), "/changed", true);
    EXPECT_TRUE(ZentEnableResult::decode(enable).changed);
    // The extra "changed" key must not disturb the status decoded from the same object.
    EXPECT_EQ(ZentEnableResult::decode(enable).status, ZentStatus::decode(minimalStatus()));
    EXPECT_THROW(ZentEnableResult::decode(minimalStatus()), JsonError);
    EXPECT_THROW(ZentEnableResult::decode(with(minimalStatus(), "/changed", "true")), JsonError);

    Json disable = with(with(minimalStatus(), "/changed", false), "/gatewayRemoved", true);
    ZentDisableResult result = ZentDisableResult::decode(disable);
    EXPECT_FALSE(result.changed);
    EXPECT_TRUE(result.gatewayRemoved);
    // Each flag is removed on its own, so neither can stand in for the other.
    EXPECT_THROW(ZentDisableResult::decode(without(disable, "/gatewayRemoved")), JsonError);
    EXPECT_THROW(ZentDisableResult::decode(without(disable, "/changed")), JsonError);
    // The strict status rules also hold inside a result: both flags are fine here, yet the unknown
    // state fails it.
    EXPECT_THROW(ZentDisableResult::decode(with(disable, "/state", "off")), JsonError);
}

TEST(ZentStatusTest, AssistantSummariesFallBackInsideAStrictList) {
    // The first entry has only an id, which shows the defaults. The second has an unknown
    // avatarState and an incomplete autonomy, which fall back to idle and an empty summary here,
    // although a top-level autonomy is strict.
    Json j = with(
        minimalStatus(), "/assistants",
        Json::parse(
            R"([{"id":"default"},{"id":"b","avatarState":"dreaming","autonomy":{"active":true},"order":2}])"));
    ZentStatus status = ZentStatus::decode(j);
    ASSERT_EQ(status.assistants.size(), 2u);
    EXPECT_TRUE(status.assistants[0].isDefault);
    EXPECT_EQ(status.assistants[0].avatar, "aries");
    EXPECT_FALSE(status.assistants[1].isDefault);
    EXPECT_EQ(status.assistants[1].avatarState, ZentAvatarWireState::idle);
    EXPECT_EQ(status.assistants[1].autonomy, ZentAutonomySummary{});
    EXPECT_EQ(status.assistants[1].order, 2);
    // A wrongly typed member such as a string order fails the whole status; the bad entry is not
    // skipped.
    for (const char* bad : {R"({"id":"b","order":"2"})", R"({"id":"b","name":3})",
                            R"({"id":"b","avatar":null,"isDefault":"no"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(
            ZentStatus::decode(with(minimalStatus(), "/assistants", Json::array({Json::parse(bad)}))),
            JsonError);
    }
}

TEST(ZentStatusTest, WritingLeavesOutAbsentBlocksAndReadsBackEqual) {
    ZentStatus full = ZentStatus::decode(zentrova::platform::json::parse(zentFixtureText("zent-status")));
    // Without both blocks in the fixture, the resets below would remove nothing and the test would
    // prove nothing.
    ASSERT_TRUE(full.storeError && full.capabilities);
    EXPECT_EQ(ZentStatus::decode(full.encode()), full);
    ZentStatus bare = full;
    bare.storeError.reset();
    bare.capabilities.reset();
    bare.hermes.version.reset();
    // An empty optional must be left out, not written as null.
    Json written = bare.encode();
    EXPECT_FALSE(written.contains("storeError"));
    EXPECT_FALSE(written.contains("capabilities"));
    EXPECT_FALSE(written["hermes"].contains("version"));
    EXPECT_EQ(ZentStatus::decode(written), bare);
    // Shows that equality notices the removed parts, so the equal round trips above carry weight.
    EXPECT_NE(bare, full);
}
