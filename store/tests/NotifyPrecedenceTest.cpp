/*
 * Tests the decision whether an event may notify. Rules are resolved first, from conversation to
 * agent to machine, and the first live one replaces the preference switches; with none, the
 * switches decide. Quiet hours are then applied on top, with an exception for approval requests.
 * The same resolution is checked for rule rows and for the synced document, and the last test
 * covers the text forms of event kinds and the conversion of preferences to rows and JSON. Times
 * are passed in, so no test depends on the real clock.
 */
#include "store/Notify/NotifyPrecedence.hpp"

#include "kit/Notify/NotifyRules.hpp"
#include "platform/Json.hpp"
#include "store/Notify/NotifyRuleSet.hpp"

#include <gtest/gtest.h>

namespace {

using zentrova::db::NotifyRule;
using zentrova::db::NotifyRuleMode;
using zentrova::db::NotifyRuleScope;
using namespace zentrova::store;
using NotifyKind = NotifyEventKind;

// 2026-12-19 00:00:00 UTC.
constexpr std::int64_t midnightUTC = 1'797'638'400'000;
// Test times are written as midnightUTC plus or minus these units, so the UTC hour can be read
// straight from the expression.
constexpr std::int64_t hourMs = 3'600'000;
constexpr std::int64_t minuteMs = 60'000;

// Takes the mode second so that the ids can be left out, then puts it back after them, where
// NotifyRule has it. The rule is clean and stamped 1; without a deadline it does not expire.
NotifyRule notifyRule(NotifyRuleScope scope, NotifyRuleMode mode, std::string machine = "",
                      std::string agent = "", std::string conversation = "",
                      std::optional<std::int64_t> deadline = std::nullopt) {
    return NotifyRule{scope,   std::move(machine), std::move(agent), std::move(conversation), mode, false, 1,
                      deadline};
}

// Leaves the hours and the zone at their defaults, which the edge test shows to be 22 to 7 in UTC.
NotifyPreferences quiet(bool approvalException = true) {
    NotifyPreferences p;
    p.quietHoursEnabled = true;
    p.quietHoursApprovalException = approvalException;
    return p;
}

TEST(NotifyPrecedenceTest, PreferencesDecideWithoutRules) {
    const NotifyPreferences defaults;
    // Noon lies outside the quiet window, so only the switches can affect the results here.
    const std::int64_t noon = midnightUTC + 12 * hourMs;
    struct Case {
        NotifyKind kind;
        bool allowed;
    } cases[] = {
        {NotifyKind::permission, true},    {NotifyKind::question, true}, {NotifyKind::done, true},
        {NotifyKind::subagentDone, false}, {NotifyKind::idle, false},    {NotifyKind::reminder, true},
        {NotifyKind::agentMessage, true},  {NotifyKind::preview, true},  {NotifyKind::usageAlert, true}};
    for (const auto& c : cases) {
        // An empty rule list resolves to no rule, so the decision names the preferences as its
        // source and carries neither mode nor scope.
        auto d = NotifyPrecedence::decide(defaults, std::vector<NotifyRule>{}, c.kind, {}, noon);
        EXPECT_EQ(d.allowed, c.allowed) << notifyEventKindWire.name(c.kind);
        EXPECT_EQ(d.source, NotifyDecisionSource::preferences);
        EXPECT_FALSE(d.mode);
        EXPECT_FALSE(d.scope);
    }
    // Kinds without a switch pass whatever the switches say, but quiet hours still hold them back.
    NotifyPreferences off;
    off.approvalAlerts = off.completionAlerts = off.errorAlerts = off.offlineAlerts = off.fileAlerts = false;
    EXPECT_TRUE(NotifyPrecedence::decide(off, NotifyRuleResolution{}, NotifyKind::reminder, noon).allowed);
    EXPECT_FALSE(NotifyPrecedence::decide(off, NotifyRuleResolution{}, NotifyKind::done, noon).allowed);
    // Midnight falls within 22 to 7, so the reminder allowed at noon above is held back here.
    EXPECT_FALSE(
        NotifyPrecedence::decide(quiet(), NotifyRuleResolution{}, NotifyKind::reminder, midnightUTC).allowed);
}

TEST(NotifyPrecedenceTest, QuietHoursAtTheirEdges) {
    // Only the local hour is compared, with the start included and the end excluded. 06:59 is
    // still hour 6 and quiet, while 07:00 is hour 7 and no longer quiet.
    struct Case {
        std::int64_t at;
        bool quiet;
    } cases[] = {{midnightUTC - 2 * hourMs - minuteMs, false}, // 21:59
                 {midnightUTC - 2 * hourMs, true},             // 22:00
                 {midnightUTC + 7 * hourMs - minuteMs, true},  // 06:59
                 {midnightUTC + 7 * hourMs, false}};           // 07:00
    for (const auto& c : cases) {
        EXPECT_EQ(NotifyPrecedence::quietHoursSuppress(quiet(), NotifyKind::done, c.at), c.quiet) << c.at;
        // Approval requests still notify under the exception, and are held back without it.
        EXPECT_FALSE(NotifyPrecedence::quietHoursSuppress(quiet(true), NotifyKind::permission, c.at));
        // Without the exception an approval request is treated like any other event, so the result
        // equals the plain quiet state.
        EXPECT_EQ(NotifyPrecedence::quietHoursSuppress(quiet(false), NotifyKind::permission, c.at), c.quiet);
    }
    EXPECT_TRUE(NotifyPrecedence::isQuietHour(13, 5, 5)); // start equal to end: all day
    // A bound outside 0 to 23 turns the window off instead of being wrapped or clamped. Read as a
    // window over midnight, 24 to 7 would otherwise make hours 0 to 6 quiet.
    for (auto [start, end] : {std::pair{24, 7}, std::pair{22, -1}, std::pair{-1, 7}})
        for (int h = 0; h < 24; ++h)
            EXPECT_FALSE(NotifyPrecedence::isQuietHour(h, start, end));
    // The hour itself must be checked before the comparison: 24 is past the start of 22, and -1 is
    // below the end of 7, so both would otherwise pass as quiet.
    EXPECT_FALSE(NotifyPrecedence::isQuietHour(24, 22, 7));
    EXPECT_FALSE(NotifyPrecedence::isQuietHour(-1, 22, 7));
}

TEST(NotifyPrecedenceTest, QuietHoursFollowTheZone) {
    // 14:30 UTC is 22:30 in Shanghai.
    const std::int64_t at = midnightUTC + 14 * hourMs + 30 * minuteMs;
    auto p = quiet();
    // With no zone set the hour is taken in UTC, where it is 14 and not quiet.
    EXPECT_FALSE(NotifyPrecedence::quietHoursSuppress(p, NotifyKind::done, at));
    p.quietHoursTimeZone = "Asia/Shanghai";
    EXPECT_TRUE(NotifyPrecedence::quietHoursSuppress(p, NotifyKind::done, at));
    // A given zone wins over the preferences' zone.
    EXPECT_FALSE(NotifyPrecedence::quietHoursSuppress(p, NotifyKind::done, at, std::string("UTC")));
    // An unknown zone gives no local hour, and without an hour nothing is held back: the
    // notification goes out rather than being lost.
    p.quietHoursTimeZone = "Mars/Olympus";
    EXPECT_FALSE(NotifyPrecedence::quietHoursSuppress(p, NotifyKind::done, at));
    EXPECT_EQ(NotifyPrecedence::localHour(at, "Mars/Olympus"), std::nullopt);
    EXPECT_EQ(NotifyPrecedence::localHour(at, "Asia/Shanghai"), 22);
    // Daylight saving: 2026-03-08 07:30 UTC is 03:30 in New York (clocks went forward at 02:00).
    EXPECT_EQ(NotifyPrecedence::localHour(1'772'955'000'000, "America/New_York"), 3);
}

TEST(NotifyPrecedenceTest, RulesFallThroughLevelsThatAreNotLive) {
    const std::int64_t now = midnightUTC + 12 * hourMs;
    const NotifyContext context{"c1", "m1", "claude"};
    // One rule at each level for the same context, each with a different mode, so the result shows
    // which level was used.
    std::vector<NotifyRule> rules{
        notifyRule(NotifyRuleScope::conversation, NotifyRuleMode::none, "", "", "c1", now),
        notifyRule(NotifyRuleScope::agent, NotifyRuleMode::approvalOnly, "m1", " Claude"),
        notifyRule(NotifyRuleScope::machine, NotifyRuleMode::all, "m1")};
    // The conversation rule's deadline is now: not live, so the agent rule (name normalised) applies.
    auto r = NotifyPrecedence::resolve(rules, NotifyKind::done, context, now);
    EXPECT_EQ(r, (NotifyRuleResolution{NotifyRuleMode::approvalOnly, NotifyRuleScope::agent}));
    // One millisecond earlier the deadline is still ahead, so the conversation rule applies. A
    // rule is live only while the time is strictly before its deadline.
    EXPECT_EQ(NotifyPrecedence::resolve(rules, NotifyKind::done, context, now - 1).scope,
              NotifyRuleScope::conversation);
    // An agent id "unknown" or of blanks uses no agent rule.
    for (const char* agent : {"UNKNOWN", "   "})
        EXPECT_EQ(NotifyPrecedence::resolve(rules, NotifyKind::done, {std::nullopt, "m1", agent}, now).scope,
                  NotifyRuleScope::machine);
    // Without a computer only the conversation rule can apply.
    EXPECT_TRUE(
        NotifyPrecedence::resolve(rules, NotifyKind::done, {"c2", std::nullopt, "claude"}, now).isGlobal());
    // Offline looks only at the computer's rule.
    std::vector<NotifyRule> agentOnly{
        notifyRule(NotifyRuleScope::agent, NotifyRuleMode::none, "m1", "claude")};
    // The context matches this agent rule, which would silence a done event. For offline it is
    // passed over, and as there is no machine rule the preferences decide.
    auto offline =
        NotifyPrecedence::decide(NotifyPreferences{}, agentOnly, NotifyKind::offline, context, now);
    EXPECT_EQ(offline.source, NotifyDecisionSource::preferences);
    EXPECT_TRUE(offline.allowed);
    // A later rule of the same key wins.
    std::vector<NotifyRule> twice{notifyRule(NotifyRuleScope::machine, NotifyRuleMode::none, "m1"),
                                  notifyRule(NotifyRuleScope::machine, NotifyRuleMode::all, "m1")};
    // The two rules share scope and ids, so the set holds one entry, and resolving gives the mode
    // of the second.
    EXPECT_EQ(NotifyRuleSet(twice).count(), 1u);
    EXPECT_EQ(NotifyPrecedence::resolve(twice, NotifyKind::done, context, now).mode, NotifyRuleMode::all);
}

TEST(NotifyPrecedenceTest, RuleModesReplaceTheSwitches) {
    const std::int64_t noon = midnightUTC + 12 * hourMs;
    NotifyPreferences noCompletion;
    // Turned off so that the results below can only come from the rule, not from the switch.
    noCompletion.completionAlerts = false;
    const NotifyRuleResolution approvalOnly{NotifyRuleMode::approvalOnly, NotifyRuleScope::machine};
    const NotifyRuleResolution all{NotifyRuleMode::all, NotifyRuleScope::machine};
    // The question passes because approvalOnly covers it, and the decision reports the rule's mode
    // and scope along with the source.
    EXPECT_EQ(NotifyPrecedence::decide(noCompletion, approvalOnly, NotifyKind::question, noon),
              (NotifyDecision{true, NotifyDecisionSource::rules, NotifyRuleMode::approvalOnly,
                              NotifyRuleScope::machine}));
    // The reverse case: the default switches would allow a done event, but approvalOnly refuses
    // it.
    EXPECT_FALSE(NotifyPrecedence::decide(NotifyPreferences{}, approvalOnly, NotifyKind::done, noon).allowed);
    // A mode of all also overrides a switch that is off.
    EXPECT_TRUE(NotifyPrecedence::decide(noCompletion, all, NotifyKind::done, noon).allowed);
    // Under quiet hours a rule's question still follows the approval exception.
    EXPECT_TRUE(
        NotifyPrecedence::decide(quiet(true), approvalOnly, NotifyKind::question, midnightUTC).allowed);
    EXPECT_FALSE(
        NotifyPrecedence::decide(quiet(false), approvalOnly, NotifyKind::question, midnightUTC).allowed);
    // A default resolution means no rule applied. The signature has a fixed order and writes an
    // absent mode or scope as "-".
    auto d = NotifyPrecedence::decide(NotifyPreferences{}, NotifyRuleResolution{}, NotifyKind::done, noon);
    EXPECT_EQ(d.signature(),
              (std::vector<std::string>{"allowed=true", "source=preferences", "mode=-", "scope=-"}));
}

TEST(NotifyPrecedenceTest, TheSyncedDocumentResolvesLikeTheRows) {
    zentrova::kit::NotifyRules doc;
    doc.machines["m1"] = zentrova::kit::NotifyMode::off;
    doc.agents["m1"]["claude"] = zentrova::kit::NotifyMode::approvalOnly;
    doc.sessions["s1"] = zentrova::kit::NotifyMode::all;
    // The padded, capitalised agent name must still match the "claude" key above, so names from
    // the index are normalised as well.
    doc.index["s2"] = zentrova::kit::NotifyIndexEntry{"m1", " Claude "};
    // The optional has to be filled before the next line goes through it to set a deadline.
    doc.mutedUntil = zentrova::kit::NotifyMutedUntil{};
    doc.mutedUntil->sessions["s1"] = 100;
    // s1's rule has ended; s2's index names the computer and agent.
    EXPECT_EQ(NotifyPrecedence::resolve(doc, NotifyKind::done, "s1", "m1", std::nullopt, 100),
              (NotifyRuleResolution{NotifyRuleMode::none, NotifyRuleScope::machine}));
    // At 99 the session's own rule still runs. At 100 it has ended, and as the call gives no
    // agent, the machine rule is next.
    EXPECT_EQ(NotifyPrecedence::resolve(doc, NotifyKind::done, "s1", "m1", std::nullopt, 99).scope,
              NotifyRuleScope::conversation);
    EXPECT_EQ(NotifyPrecedence::resolve(doc, NotifyKind::done, "s2", std::nullopt, std::nullopt, 1),
              (NotifyRuleResolution{NotifyRuleMode::approvalOnly, NotifyRuleScope::agent}));
    // Offline skips the agent rule that the done event just used and takes the machine rule of m1,
    // again found through the index.
    EXPECT_EQ(NotifyPrecedence::resolve(doc, NotifyKind::offline, "s2", std::nullopt, std::nullopt, 1).scope,
              NotifyRuleScope::machine);
    // s9 has no rule and no index entry, and the call names no machine, so no level can match.
    EXPECT_TRUE(
        NotifyPrecedence::resolve(doc, NotifyKind::done, "s9", std::nullopt, std::nullopt, 1).isGlobal());
}

TEST(NotifyPrecedenceTest, PushKindsAndRowConversions) {
    // Surrounding whitespace is trimmed but case matters. The accepted spellings are not uniform:
    // usageAlert is written in camel case, while agent-message and subagent-done take a hyphen, so
    // agentMessage is refused.
    struct Case {
        std::optional<std::string_view> text;
        std::optional<NotifyKind> kind;
    } cases[] = {{" done\n", NotifyKind::done},
                 {"Done", std::nullopt},
                 {"usageAlert", NotifyKind::usageAlert},
                 {"subagent-done", NotifyKind::subagentDone},
                 {"agentMessage", std::nullopt},
                 {"agent-message", NotifyKind::agentMessage},
                 {"", std::nullopt},
                 {std::nullopt, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(notifyEventKind(c.text), c.kind) << c.text.value_or("<absent>");

    NotifyPreferences p;
    p.idleAlertMinutes = 0;
    p.quietHoursStartHour = 30;
    p.quietHoursEndHour = -3;
    zentrova::db::NotifyPref row;
    // Belongs to the row and not to the preferences, so copying over the row must leave it at 9.
    row.rev = 9;
    // Each value is brought into range on the way to the row: 0 idle minutes become 5, hour 30
    // becomes 23 and hour -3 becomes 0.
    p.copy(row);
    EXPECT_EQ(row.idleAlertMinutes, 5);
    EXPECT_EQ(row.quietHoursStartHour, 23);
    EXPECT_EQ(row.quietHoursEndHour, 0);
    EXPECT_EQ(row.rev, 9);
    // The upper limit is 1440. The check reads the row back through fromPref, so it covers the
    // pair of conversions and not one of them alone.
    p.idleAlertMinutes = 5000;
    p.copy(row);
    EXPECT_EQ(NotifyPreferences::fromPref(row).idleAlertMinutes, 1440);

    // The older JSON form names the zone differently from the field and has its own set of keys,
    // so its size is fixed here separately from that of the signature.
    auto legacy = NotifyPreferences::defaults("Asia/Tokyo").legacyJSONObject();
    EXPECT_EQ(legacy.size(), 15u);
    EXPECT_EQ(legacy["quietHoursTimeZoneIdentifier"], "Asia/Tokyo");
    EXPECT_EQ(NotifyPreferences::decode(NotifyPreferences{}.encode()), NotifyPreferences{});
    auto missing = NotifyPreferences{}.encode();
    // A missing key is an error and is not filled from the defaults, so every key that encode
    // writes here matters to decode.
    missing.erase("idleAlerts");
    EXPECT_THROW(NotifyPreferences::decode(missing), zentrova::platform::JsonError);
    EXPECT_EQ(NotifyPreferences{}.signature().size(), 14u);
}

} // namespace
