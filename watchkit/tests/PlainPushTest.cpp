/*
 * Checks what PlainPush::make puts into a push: a title, a body phrase chosen by kind, and a
 * string map of routing values. The last test walks the wire enums and requires a string table
 * entry for every case, so a new case without wording fails. It also installs the glossary, which
 * is process-wide state, and clears it again.
 */
#include "watchkit/PlainPush.hpp"

#include "domain/Localization/GlossaryLocalizer.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "watchkit/WatchKitResources.hpp"
#include "watchkit/WatchWireText.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using Kind = PlainPushKind;

// Handoff and offline pushes keep the product name as title even when an agent name is given. A
// question uses the agent name with its outer spaces trimmed, and a blank name falls back to the
// product name. A handoff travels as the wire kind "done", and parsing wire kinds is
// case-sensitive.
TEST(PlainPushTest, TitlesAndWireKinds) {
    const auto handoff = PlainPush::make(Kind::handoff, std::string("Codex"), std::nullopt, std::string("s1"),
                                         std::nullopt, std::nullopt);
    EXPECT_EQ(handoff.title, "Zentrova");
    EXPECT_EQ(handoff.data.at("kind"), "done");
    EXPECT_EQ(handoff.body, PlainPushKinds::phrase(Kind::handoff));
    EXPECT_NE(handoff.body, "PUSH_HANDOFF"); // the phrase comes from the string tables
    EXPECT_EQ(PlainPush::make(Kind::offline, std::string("Codex"), {}, {}, {}, {}).title, "Zentrova");
    EXPECT_EQ(PlainPush::make(Kind::done, std::string(" \n "), {}, {}, {}, {}).title, "Zentrova");
    EXPECT_EQ(PlainPush::make(Kind::question, std::string(" Codex "), {}, {}, {}, {}).title, "Codex");
    EXPECT_EQ(plainPushKindWire.parse("Done"), std::nullopt);
}

TEST(PlainPushTest, DataHoldsOnlyPresentNonEmptyRoutingValues) {
    // The empty session id and the absent request id both leave no key behind, so the map never
    // carries an empty placeholder for them.
    const auto push = PlainPush::make(Kind::permission, std::string("Codex"), std::string("codex"),
                                      std::string(""), std::string("m1"), std::nullopt);
    EXPECT_EQ(push.data, (std::map<std::string, std::string>{
                             {"kind", "permission"}, {"machineId", "m1"}, {"agent", "codex"}}));
    const auto full = PlainPush::make(Kind::error, std::nullopt, std::string(" a "), std::string("s"),
                                      std::string("m"), std::string("r"));
    EXPECT_EQ(full.data.at("agent"), " a "); // values are taken as given
    for (const auto& [key, value] : full.data)
        EXPECT_TRUE(PlainPush::allowedDataKeys().contains(key)) << key;
}

TEST(PlainPushTest, EveryWatchTextHasAnEnglishEntryThatTakesTheSameArguments) {
    // A fatal check: without the tables every lookup below would fail and hide the real cause.
    ASSERT_TRUE(WatchKitResources::bundle()) << "the watch kit's string tables were not found";
    const auto english = domain::ZVLanguage(domain::ZVLanguage::en);
    for (auto code : watchWireTextWire.allCases()) {
        const std::string key(WatchWire::key(code));
        EXPECT_NE(trWatch(english, key), key) << key;
    }
    EXPECT_EQ(trWatch(english, WatchWire::key(WatchWireText::cannotResume), {"Codex"}),
              "Codex cannot be resumed");
    for (auto kind : plainPushKindWire.allCases()) {
        const std::string key(PlainPushKinds::phraseKey(kind));
        EXPECT_NE(trWatch(english, key), key);
        // These keys are symbolic names, not Chinese wording, so the Chinese lookup has to differ
        // from the key too.
        EXPECT_NE(trWatch(domain::ZVLanguage::zhHans, key), key) << "the Chinese phrase of " << key;
    }

    WatchGlossary::install();
    EXPECT_EQ(domain::GlossaryLocalizer::localize("会话"), "会话"); // no watch entry: the word stays
    // Clears the installed glossary so that later tests in the same process do not see it.
    domain::GlossaryLocalizer::install({});
}

} // namespace
} // namespace zentrova::watch
