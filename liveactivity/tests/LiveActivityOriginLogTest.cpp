/*
 * Pins down how an on/off preference and a list of session ids survive a round trip through a
 * defaults store. Raw values are written under the same keys the code reads, so loading has to
 * cope with malformed data. The list keeps the latest mark in front, and its edits run in sequence
 * on one log, so later size checks depend on earlier calls.
 */
#include "liveactivity/LiveActivityOriginLog.hpp"

#include "liveactivity/LiveActivityPreferences.hpp"

#include <gtest/gtest.h>

using namespace zentrova::activity;
using zentrova::platform::DefaultsValue;
using zentrova::platform::InMemoryDefaultsStore;

namespace {

std::vector<std::string> ids(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back("s" + std::to_string(i));
    return out;
}

} // namespace

TEST(LiveActivityOriginLogTest, TheSwitchIsOnUnlessItHoldsFalse) {
    InMemoryDefaultsStore defaults;
    EXPECT_TRUE(LiveActivityPreferences::isEnabled(defaults));
    LiveActivityPreferences::setEnabled(false, defaults);
    EXPECT_FALSE(LiveActivityPreferences::isEnabled(defaults));
    // The text "false" is not the boolean false, so the switch falls back to on.
    defaults.set(LiveActivityPreferences::enabledKey, "false");
    EXPECT_TRUE(LiveActivityPreferences::isEnabled(defaults));
}

TEST(LiveActivityOriginLogTest, LoadingCleansTheList) {
    InMemoryDefaultsStore defaults;
    EXPECT_TRUE(LiveActivityOriginLog::load(defaults).sessionIDs().empty());
    DefaultsValue::Array many;
    for (const auto& id : ids(1, 45))
        many.emplace_back(id);
    defaults.set(LiveActivityOriginLog::defaultsKey, many);
    // Of 45 stored ids the first 40 survive: s41 to s45 are cut from the back, where the oldest
    // marks sit.
    EXPECT_EQ(LiveActivityOriginLog::load(defaults).sessionIDs(), ids(1, 40));
    // Trimming comes before the duplicate check: " a " becomes "a", so the later "a" is dropped,
    // and the empty and newline entries vanish.
    defaults.set(LiveActivityOriginLog::defaultsKey, DefaultsValue::Array{" a ", "", "b", "a", "\n"});
    EXPECT_EQ(LiveActivityOriginLog::load(defaults).sessionIDs(), (std::vector<std::string>{"a", "b"}));
    // One element that is not a string voids the whole list; "a" is not salvaged.
    defaults.set(LiveActivityOriginLog::defaultsKey, DefaultsValue::Array{"a", 3});
    EXPECT_TRUE(LiveActivityOriginLog::load(defaults).sessionIDs().empty());

    LiveActivityOriginLog log({"x", "y"});
    log.save(defaults);
    EXPECT_EQ(LiveActivityOriginLog::load(defaults), log);
}

TEST(LiveActivityOriginLogTest, MarkForgetPruneAndRekey) {
    LiveActivityOriginLog log(ids(1, 12));
    // Marking a known id moves it to the front instead of adding it, so the size stays 12.
    log.mark("s10");
    EXPECT_EQ(log.sessionIDs().front(), "s10");
    EXPECT_EQ(log.sessionIDs().size(), 12u);
    // A blank id is ignored, while " new " is stored trimmed. Lookup does not trim, hence the
    // failed match below.
    log.mark("  ");
    log.mark(" new ");
    EXPECT_EQ(log.sessionIDs().front(), "new");
    EXPECT_TRUE(log.contains("new"));
    EXPECT_FALSE(log.contains(" new "));

    LiveActivityOriginLog full(ids(1, 40));
    // The list is already at its limit of 40, so s41 enters in front and s40 falls off the back.
    full.mark("s41");
    EXPECT_EQ(full.sessionIDs().size(), 40u);
    EXPECT_FALSE(full.contains("s40"));

    log.forget("nobody");
    EXPECT_EQ(log.sessionIDs().size(), 13u);
    log.forget("new");
    EXPECT_FALSE(log.contains("new"));

    // An empty set of ids to keep leaves the log alone rather than wiping it.
    EXPECT_FALSE(log.prune({}));
    EXPECT_EQ(log.sessionIDs().size(), 12u);
    const auto all = log.trackedSessionIDs();
    EXPECT_FALSE(log.prune(all));
    EXPECT_TRUE(log.prune({"s1", "s2"}));
    EXPECT_EQ(log.sessionIDs(), (std::vector<std::string>{"s1", "s2"}));

    LiveActivityOriginLog pair({"a", "b"});
    EXPECT_FALSE(pair.rekey({{"a", "a"}}));
    EXPECT_FALSE(pair.rekey({}));
    // Renaming b to a would give two entries named a; they collapse into one. An identity mapping
    // or an empty one reports no change.
    EXPECT_TRUE(pair.rekey({{"b", "a"}}));
    EXPECT_EQ(pair.sessionIDs(), std::vector<std::string>{"a"});
}
