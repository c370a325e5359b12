/*
 * Checks that a published machine state survives decoding and encoding, and how strict the reader
 * is at each level. Top-level keys, required or optional, throw on a wrong type, while most
 * details inside a desk fall back to defaults. The tests start from fixture documents and change
 * one thing at a time, so a failure points at that key.
 */
#include "domain/Zent/ZentMachineState.hpp"

#include "ZentAnswerFixtures.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zent::fixtures;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

// Parses anew on each call, so a test can change its copy without affecting another.
Json minimalState() {
    return zentrova::platform::json::parse(zentFixtureText("machine-state-minimal"));
}

} // namespace

TEST(ZentMachineStateTest, TheEightRequiredKeysReadAndWriteBackAlone) {
    Json j = minimalState();
    ZentMachineState state = ZentMachineState::decode(j);
    EXPECT_FALSE(state.hermesVersion || state.assistants || state.liveSupported || state.desks);
    EXPECT_EQ(state.avatar, ZentAvatarWireState::autonomyActive);
    // Exact equality also proves that unset optional fields are left out and not written as null.
    EXPECT_EQ(state.encode(), j);
    EXPECT_EQ(ZentMachineState::decode(state.encode()), state);

    // Takes the required keys from the fixture itself, so the fixture must not gain an optional
    // key: dropping that one would not throw.
    for (const auto& [key, value] : j.items()) {
        SCOPED_TRACE(key);
        Json dropped = j;
        dropped.erase(key);
        EXPECT_THROW(ZentMachineState::decode(dropped), JsonError);
        Json nulled = j;
        nulled[key] = nullptr;
        EXPECT_THROW(ZentMachineState::decode(nulled), JsonError);
    }
    for (const char* bad :
         {R"({"state":"Healthy"})", R"({"avatar":"autonomy_active"})", R"({"v":1.5})", R"({"updatedAt":"1"})",
          R"({"desks":[{"assistant":"a"}]})", R"({"desks":[{"deskId":1,"assistant":"a"}]})",
          R"({"assistants":{"a":"idle"}})", R"({"assistants":[]})", R"({"liveSupported":"yes"})"}) {
        SCOPED_TRACE(bad);
        Json mutated = j;
        // update replaces whole top-level keys of a valid document, so only the changed key can
        // cause the throw.
        mutated.update(Json::parse(bad));
        EXPECT_THROW(ZentMachineState::decode(mutated), JsonError);
    }
    Json zero = j;
    zero["updatedAt"] = 0;
    EXPECT_EQ(ZentMachineState::decode(zero).updatedAt, 0);
}

TEST(ZentMachineStateTest, NoneDiffersFromEmptyAndEveryFieldCountsInEqualityAndHash) {
    ZentMachineState base = ZentMachineState::decode(minimalState());
    std::vector<ZentMachineState> variants;
    for (const char* change : {R"({"liveSupported":false})", R"({"desks":[]})", R"({"assistants":{}})",
                               R"({"hermesVersion":""})", R"({"updatedAt":1766800000124})", R"({"v":2})"}) {
        Json j = minimalState();
        j.update(Json::parse(change));
        variants.push_back(ZentMachineState::decode(j));
    }
    std::set<std::size_t> hashes{base.hash()};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        hashes.insert(variant.hash());
        EXPECT_EQ(ZentMachineState::decode(variant.encode()), variant);
        EXPECT_EQ(variant.hash(), ZentMachineState::decode(variant.encode()).hash());
    }
    // Six changes and the base must give seven different hashes. A false, an empty list or an
    // empty string must therefore not hash like an unset field.
    EXPECT_EQ(hashes.size(), variants.size() + 1);
}

TEST(ZentMachineStateTest, MembersAndDesksFallBackInsideTheirOwnRules) {
    ZentMachineState state =
        ZentMachineState::decode(zentrova::platform::json::parse(zentFixtureText("machine-state")));
    ASSERT_TRUE(state.assistants && state.desks);
    EXPECT_EQ(state.assistants->at("a2"), ZentAssistantLiveState{});
    EXPECT_EQ(state.assistants->at("default").avatarState, ZentAvatarWireState::working);
    ASSERT_EQ(state.desks->size(), 2u);
    EXPECT_EQ(state.desks->at(0).paused, (ZentDeskState::Paused{2, 1, 0, 3}));
    const ZentDeskState& bare = state.desks->at(1);
    EXPECT_EQ(bare.display, "unsupported");
    EXPECT_EQ(bare.holder, "agent");
    EXPECT_EQ(bare.updatedAt, 0);

    // Wrong types here fall back one by one: agents 1.5 becomes 0 while jobs 2 is kept, giving {0,
    // 0, 2, 0}. A list is not repaired, so the 3 in sharedWith discards "b" as well.
    Json desk = Json::parse(
        R"({"deskId":"h:a","assistant":"a","display":4,"stream":"no","paused":{"agents":1.5,"jobs":2},
        "updatedAt":"9","sharedWith":["b",3]})");
    ZentDeskState read = ZentDeskState::decode(desk);
    EXPECT_EQ(read.display, "unsupported");
    EXPECT_FALSE(read.stream);
    EXPECT_EQ(read.paused, (ZentDeskState::Paused{0, 0, 2, 0}));
    EXPECT_EQ(read.updatedAt, 0);
    EXPECT_TRUE(read.sharedWith.empty());
    EXPECT_EQ(ZentDeskState::decode(ZentDeskState::decode(desk).encode()), read);
}
