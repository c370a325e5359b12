/*
 * Checks how notification rules are read from JSON, written back, looked up, resolved and changed.
 * Modes for computers, agents and sessions sit in separate maps, while their end times sit apart
 * in the optional mutedUntil, so a change to a rule has to keep both in step. The live lookups
 * take the current time as an argument and drop a mode whose deadline has come. Resolution goes
 * from session to agent to computer and uses the index to fill in a machine or agent that the
 * caller leaves out.
 */
#include "kit/Notify/NotifyRules.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
namespace json = zentrova::platform::json;

namespace {

NotifyRules notifyDecode(const char* text) {
    return NotifyRules::decode(json::parse(text));
}

} // namespace

TEST(NotifyRulesTest, DecodingDegradesMemberByMember) {
    // Damage is contained at the smallest level that still makes sense. An unknown mode word costs
    // its own entry: "loud" and "off" vanish, since the wire word for NotifyMode::off is "none".
    // An agent map left without a known mode goes too, as m2 does, and a sessions member of the
    // wrong type becomes empty. The incoming v of 7 is not kept.
    const auto rules = notifyDecode(R"({"v":7,"machines":{"m1":"all","m2":"loud","m3":"none","m4":"off"},
        "sessions":"nope","agents":{"m1":{"claude":"approvalOnly","x":"?"},"m2":{"y":"?"}},
        "index":{"s1":{"m":"m1","a":"claude"}}})");
    EXPECT_EQ(rules.v, 1);
    EXPECT_EQ(rules.machines, (NotifyMap<NotifyMode>{{"m1", NotifyMode::all}, {"m3", NotifyMode::off}}));
    EXPECT_TRUE(rules.sessions.empty());
    EXPECT_EQ(rules.agents,
              (NotifyMap<NotifyMap<NotifyMode>>{{"m1", {{"claude", NotifyMode::approvalOnly}}}}));
    EXPECT_EQ(rules.index.at("s1"), NotifyIndexEntry("m1", "claude"));
    EXPECT_FALSE(rules.mutedUntil);

    // A value of the wrong type is treated harder than an unknown word: the number 3 for m2
    // empties the whole machines map, m1 included. The agents and index maps below lose their good
    // entries in the same way.
    EXPECT_TRUE(notifyDecode(R"({"machines":{"m1":"all","m2":3}})").machines.empty());
    EXPECT_TRUE(notifyDecode(R"({"agents":{"m1":{"a":"all"},"m2":"all"}})").agents.empty());
    EXPECT_TRUE(notifyDecode(R"({"index":{"s1":{"m":"m1"},"s2":{"a":5}}})").index.empty());
    EXPECT_TRUE(notifyDecode(R"({"index":{"s1":"m1"}})").index.empty());
    EXPECT_EQ(notifyDecode(R"({"index":{"s1":{"m":"m1"}}})").index.at("s1"),
              NotifyIndexEntry("m1", std::nullopt));

    // Deadlines need all three members and at least one deadline.
    EXPECT_FALSE(notifyDecode(R"({"mutedUntil":{"machines":{"m1":5},"agents":{}}})").mutedUntil);
    EXPECT_FALSE(notifyDecode(R"({"mutedUntil":{"machines":{},"agents":{},"sessions":{}}})").mutedUntil);
    // A deadline given as the string "5" instead of a number discards mutedUntil as a whole.
    EXPECT_FALSE(
        notifyDecode(R"({"mutedUntil":{"machines":{"m1":"5"},"agents":{},"sessions":{}}})").mutedUntil);
    const auto muted =
        notifyDecode(R"({"mutedUntil":{"machines":{"m1":5},"agents":{"m1":{"a":6}},"sessions":{}}})");
    ASSERT_TRUE(muted.mutedUntil);
    EXPECT_EQ(muted.mutedUntil->agent("m1", "a"), 6);

    // A top-level array throws instead of degrading, while an empty object gives the default
    // rules.
    EXPECT_THROW(notifyDecode("[]"), zentrova::platform::JsonError);
    EXPECT_EQ(notifyDecode("{}"), NotifyRules());
}

TEST(NotifyRulesTest, WritesEveryMemberAndRoundTrips) {
    const auto empty = NotifyRules().encode();
    // mutedUntil is left out when it is unset, whereas the empty maps are still written.
    EXPECT_EQ(json::writeCompact(empty), R"({"agents":{},"index":{},"machines":{},"sessions":{},"v":1})");
    NotifyRules rules;
    rules.setComputer(NotifyMode::off, "m1", 1000);
    rules.setAgent(NotifyMode::approvalOnly, "m1", "Claude", std::nullopt);
    rules.setSession(NotifyMode::all, "s1", 50);
    rules.index["s1"] = NotifyIndexEntry("m1", std::nullopt);
    const auto written = rules.encode();
    EXPECT_EQ(written["machines"]["m1"], "none");
    EXPECT_EQ(written["mutedUntil"]["sessions"]["s1"], 50);
    EXPECT_EQ(NotifyRules::decode(written), rules);
    const NotifyRulesEnvelope envelope{3, rules};
    EXPECT_EQ(NotifyRulesEnvelope::decode(envelope.encode()), envelope);
    // The envelope does not degrade as the rules inside it do: a missing rules member or a missing
    // version throws.
    EXPECT_THROW(NotifyRulesEnvelope::decode(json::parse(R"({"version":1})")), zentrova::platform::JsonError);
    EXPECT_THROW(NotifyRulesEnvelope::decode(json::parse(R"({"rules":{}})")), zentrova::platform::JsonError);
}

TEST(NotifyRulesTest, LiveLookupsEndAtTheDeadline) {
    NotifyRules rules;
    rules.setComputer(NotifyMode::off, "m1", 1000);
    rules.setComputer(NotifyMode::approvalOnly, "m2", std::nullopt);
    rules.setAgent(NotifyMode::off, "m1", "claude", 2000);
    rules.setAgent(NotifyMode::all, "m1", "unknown", std::nullopt);
    rules.setSession(NotifyMode::off, "s1", 300);

    // The deadline is exclusive: with 1000 stored, the mode holds at 999 and is gone at 1000.
    EXPECT_EQ(rules.liveMachineMode("m1", 999), NotifyMode::off);
    EXPECT_EQ(rules.liveMachineMode("m1", 1000), std::nullopt);
    EXPECT_EQ(rules.liveMachineMode("m2", INT64_MAX), NotifyMode::approvalOnly);
    EXPECT_EQ(rules.liveMachineMode("m3", 0), std::nullopt);
    // The name is trimmed and lower-cased for the lookup, so this finds the rule set for "claude".
    EXPECT_EQ(rules.liveAgentMode("m1", " \tClaude ", 1999), NotifyMode::off);
    EXPECT_EQ(rules.liveAgentMode("m1", "claude", 2000), std::nullopt);
    // A rule set for "unknown" is found here, although normalizedAgent gives no name for that
    // word.
    EXPECT_EQ(rules.liveAgentMode("m1", "unknown", 0), NotifyMode::all);
    EXPECT_EQ(rules.liveSessionMode("s1", 299), NotifyMode::off);
    EXPECT_EQ(rules.liveSessionMode("s1", 300), std::nullopt);
}

TEST(NotifyRulesTest, ResolutionPrefersSessionThenAgentThenComputer) {
    NotifyRules rules;
    rules.setComputer(NotifyMode::approvalOnly, "m1", std::nullopt);
    rules.setAgent(NotifyMode::off, "m1", "claude", std::nullopt);
    rules.setSession(NotifyMode::all, "s-rule", std::nullopt);
    // The space and the capital matter: the s-full row below expects this entry to reach the rule
    // set for "claude".
    rules.index["s-full"] = NotifyIndexEntry("m1", " Claude");
    rules.index["s-machine"] = NotifyIndexEntry("m1", std::nullopt);

    struct Case {
        const char* session;
        std::optional<std::string> machine;
        std::optional<std::string> agent;
        NotifyResolution expected;
    };
    // In the last row the caller's m9 wins over the m1 in the index; had the index won, the answer
    // would be claude's off at agent level. Where no level has a rule, the mode is empty and the
    // level is global.
    const Case cases[] = {
        {"s-rule", "m1", "claude", {NotifyMode::all, NotifyLevel::session}},
        {"s-full", std::nullopt, std::nullopt, {NotifyMode::off, NotifyLevel::agent}},
        {"s-machine", std::nullopt, std::nullopt, {NotifyMode::approvalOnly, NotifyLevel::computer}},
        {"s-none", std::nullopt, std::nullopt, {std::nullopt, NotifyLevel::global}},
        {"s-none", "m1", "codex", {NotifyMode::approvalOnly, NotifyLevel::computer}},
        {"s-none", "m1", "unknown", {NotifyMode::approvalOnly, NotifyLevel::computer}},
        {"s-none", "m9", "claude", {std::nullopt, NotifyLevel::global}},
        {"s-full", "m9", std::nullopt, {std::nullopt, NotifyLevel::global}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules.resolveSession(c.session, c.machine, c.agent), c.expected)
            << c.session << " " << c.machine.value_or("-") << " " << c.agent.value_or("-");
    EXPECT_EQ(rules.resolveAgent("m1", "Claude"),
              (NotifyResolution{NotifyMode::approvalOnly, NotifyLevel::computer}));

    // The last argument is the mode to use when no rule applies. approvalOnly counts as muted,
    // whether it comes from there or, as for s-machine, from a computer rule that outranks the
    // global all.
    EXPECT_TRUE(rules.isSessionMuted("s-x", std::nullopt, std::nullopt, NotifyMode::approvalOnly));
    EXPECT_FALSE(rules.isSessionMuted("s-x", std::nullopt, std::nullopt, NotifyMode::all));
    EXPECT_TRUE(rules.isSessionMuted("s-machine", std::nullopt, std::nullopt, NotifyMode::all));
}

TEST(NotifyRulesTest, ChangesKeepDeadlinesBesideModesAndOverridesSortById) {
    NotifyRules rules;
    rules.setComputer(NotifyMode::off, "m1", 1000);
    ASSERT_TRUE(rules.mutedUntil);
    // Setting the mode again without a deadline erases the old deadline. mutedUntil itself stays
    // present though empty, which is why it can still be dereferenced below.
    rules.setComputer(NotifyMode::off, "m1", std::nullopt);
    EXPECT_EQ(rules.mutedUntil->machine("m1"), std::nullopt);
    EXPECT_TRUE(rules.mutedUntil->isEmpty());

    rules.setAgent(NotifyMode::off, "m2", "codex", 5);
    // An empty mode removes the rule together with its deadline, and the m2 map goes once its last
    // agent is gone.
    rules.setAgent(std::nullopt, "m2", "codex", std::nullopt);
    EXPECT_FALSE(rules.agents.contains("m2"));
    EXPECT_TRUE(rules.mutedUntil->isEmpty()); // the inner deadline map may stay, empty

    rules.setSession(NotifyMode::all, "s1", 9);
    rules.setAgent(NotifyMode::approvalOnly, "m1", "claude", std::nullopt);
    rules.index["s1"] = NotifyIndexEntry("m1", "claude");
    const auto overrides = rules.overrides();
    ASSERT_EQ(overrides.size(), 3u);
    // The ids sort as text, so the prefixes a:, c: and s: put agents before computers before
    // sessions.
    EXPECT_EQ(overrides[0].id(), "a:m1:claude");
    EXPECT_EQ(overrides[1].id(), "c:m1");
    EXPECT_EQ(overrides[2].id(), "s:s1");
    EXPECT_EQ(overrides[2].mutedUntilMs, 9);
    EXPECT_TRUE(rules.hasRules());

    rules.remove(overrides[2]);
    EXPECT_FALSE(rules.sessions.contains("s1"));
    EXPECT_EQ(rules.mutedUntil->session("s1"), std::nullopt);
    // Unlike the single changes above, this resets mutedUntil to absent. The index survives,
    // because it records where sessions belong and holds no modes.
    rules.removeAll();
    EXPECT_FALSE(rules.hasRules());
    EXPECT_FALSE(rules.mutedUntil);
    EXPECT_EQ(rules.index.size(), 1u);

    EXPECT_EQ(NotifyRules::normalizedAgent(std::nullopt), std::nullopt);
    EXPECT_EQ(NotifyRules::normalizedAgent(" UNKNOWN "), std::nullopt);
    EXPECT_EQ(NotifyRules::normalizedAgent("\t"), std::nullopt);
    EXPECT_EQ(NotifyRules::normalizedAgent(" Kimi\t"), "kimi");
    EXPECT_EQ(notifyModeSymbol(NotifyMode::off), "bell.slash");
    EXPECT_EQ(notifyModeWire.parse("none"), NotifyMode::off);
    EXPECT_EQ(notifyModeWire.parse("off"), std::nullopt);
}
