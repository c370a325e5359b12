/*
 * Checks how the facts about a conversation become the look of its robot, and when a new look may
 * appear. A session row is turned into facts, the facts give a look, several looks merge into one
 * by priority, and the director decides whether an offered look replaces the shown one. Times are
 * plain numbers passed in: milliseconds for the facts, seconds for the director. No test waits or
 * reads a real clock. The director keeps state between offers, so the order of its calls matters.
 */
#include "app/UI/Robot/AgentBotLook.hpp"

#include "app/UI/Robot/AgentBotDirector.hpp"
#include "app/UI/Robot/AgentBotVariant.hpp"
#include "app/UI/Robot/SessionItemBotLook.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app;
using zentrova::domain::ConversationStatus;

namespace {

using BotActivity = AgentBotFacts::Activity;

// Facts with only a status and two times. The default last update of 0 counts as unknown, so such
// facts never grow stale or fall asleep.
AgentBotFacts botFactsOf(ConversationStatus status, std::int64_t last = 0, std::int64_t now = 0) {
    AgentBotFacts facts{status};
    facts.lastUpdateMs = last;
    facts.nowMs = now;
    return facts;
}

} // namespace

TEST(AgentBotLookTest, DerivesTheLookFromTheFacts) {
    struct Case {
        AgentBotFacts facts;
        AgentBotLook look;
    };
    // Running turns stale at an age of exactly 30 minutes: 1,800,999 − 1,000 = 1,799,999 ms still
    // shows the tool, and one millisecond more is stale. With a last update of 0 even 99,000,000
    // ms leaves it thinking.
    auto running = [](BotActivity activity, std::int64_t last, std::int64_t now) {
        auto facts = botFactsOf(ConversationStatus::running, last, now);
        facts.activity = activity;
        return facts;
    };
    // An approval wins over a question, and with neither known the look is still permission.
    auto needsYou = [](bool approval, bool question) {
        auto facts = botFactsOf(ConversationStatus::needsYou);
        facts.hasApproval = approval;
        facts.hasQuestion = question;
        return facts;
    };
    // A fresh result shows as done at any age. Otherwise it rests as idle and falls asleep at
    // exactly one hour, 3,600,000 ms.
    auto done = [](bool fresh, std::int64_t elapsed) {
        auto facts = botFactsOf(ConversationStatus::done, 1'000, 1'000 + elapsed);
        facts.doneIsFresh = fresh;
        return facts;
    };
    const Case cases[] = {
        {running(BotActivity::tool, 1'000, 1'800'999), AgentBotLook::tool},
        {running(BotActivity::tool, 1'000, 1'801'000), AgentBotLook::stale},
        {running(BotActivity::thinking, 0, 99'000'000), AgentBotLook::thinking},
        {running(BotActivity::plain, 5, 6), AgentBotLook::plain},
        {botFactsOf(ConversationStatus::possiblyStuck), AgentBotLook::stale},
        {needsYou(true, true), AgentBotLook::permission},
        {needsYou(false, true), AgentBotLook::question},
        {needsYou(false, false), AgentBotLook::permission},
        {done(false, 3'600'000), AgentBotLook::asleep},
        {done(false, 3'599'999), AgentBotLook::idle},
        {done(true, 99'000'000), AgentBotLook::done},
        {botFactsOf(ConversationStatus::idle, 1, 3'600'001), AgentBotLook::asleep},
        {botFactsOf(ConversationStatus::failed), AgentBotLook::failed},
        {botFactsOf(ConversationStatus::offline), AgentBotLook::offline},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentBotLooks::derive(c.facts), c.look) << AgentBotLooks::rawValue(c.look);
}

TEST(AgentBotLookTest, TellsWhenTheLookChangesByItself) {
    struct Case {
        AgentBotFacts facts;
        std::optional<std::int64_t> next;
    };
    // Waiting for the user does not end with time, so no change is due.
    auto needsYou = botFactsOf(ConversationStatus::needsYou, 1, 2);
    const Case cases[] = {
        {botFactsOf(ConversationStatus::running, 1'000, 1'701'000), 100'000},
        {botFactsOf(ConversationStatus::idle, 1'000, 601'000), 3'000'000},
        {botFactsOf(ConversationStatus::running, 1'000, 1'801'000), std::nullopt}, // stale
        {botFactsOf(ConversationStatus::idle, 1'000, 3'601'000), std::nullopt},    // asleep
        {botFactsOf(ConversationStatus::failed, 1, 2), std::nullopt},
        {needsYou, std::nullopt},
        {botFactsOf(ConversationStatus::running, 0, 5), std::nullopt},
    };
    // The answer is the time left until the limit. Running for 1,700,000 ms leaves 1,800,000 −
    // 1,700,000 = 100,000, and idle for 600,000 ms leaves 3,000,000 of the hour. Once the limit is
    // reached, nothing more is due.
    for (const auto& c : cases)
        EXPECT_EQ(AgentBotLooks::nextChangeMs(c.facts), c.next);
    auto done = botFactsOf(ConversationStatus::done, 1'000, 2'000);
    // Freshness does not run out with time here, so a fresh result has no next change either.
    done.doneIsFresh = true;
    EXPECT_EQ(AgentBotLooks::nextChangeMs(done), std::nullopt);
}

TEST(AgentBotLookTest, MergesByPriorityAndNamesItsProperties) {
    using L = AgentBotLook;
    EXPECT_EQ(AgentBotLooks::merged({}), L::idle);
    // The winner stands in the middle of the list, so the result depends on priority and not on
    // position.
    EXPECT_EQ(AgentBotLooks::merged({L::asleep, L::offline, L::permission}), L::offline);
    EXPECT_EQ(AgentBotLooks::merged({L::idle, L::stale}), L::stale);
    EXPECT_EQ(AgentBotLooks::merged({L::done, L::failed}), L::failed);
    EXPECT_EQ(AgentBotLooks::merged({L::thinking, L::tool}), L::tool);

    EXPECT_EQ(AgentBotLooks::sign(L::failed), std::nullopt);
    EXPECT_EQ(AgentBotLooks::sign(L::thinking), AgentBotSign::ellipsis);
    EXPECT_EQ(AgentBotLooks::oneShotSeconds(L::idle), 0);
    EXPECT_EQ(AgentBotLooks::oneShotSeconds(L::done), 2.4);
    EXPECT_TRUE(AgentBotLooks::loops(L::question));
    EXPECT_FALSE(AgentBotLooks::loops(L::done));
    EXPECT_EQ(AgentBotLooks::fromRawValue("asleep"), L::asleep);
    // Names are matched exactly, including upper and lower case.
    EXPECT_EQ(AgentBotLooks::fromRawValue("Asleep"), std::nullopt);
    for (auto look : AgentBotLooks::allCases)
        EXPECT_EQ(AgentBotLooks::fromRawValue(AgentBotLooks::rawValue(look)), look);
}

TEST(AgentBotLookTest, DirectorConfirmsAndHoldsCalmLooks) {
    using L = AgentBotLook;
    // The second argument is the time from which the first look counts as shown. A calm look must
    // be offered for 2 s without a break, and the shown one must have been up for 6 s. Thinking,
    // first offered at 1, meets the first rule at 3 and the second only at 6.
    AgentBotDirector director(L::idle, 0);
    EXPECT_EQ(director.offer(L::thinking, 1), L::idle);
    EXPECT_EQ(director.offer(L::thinking, 2.5), L::idle); // pending only 1.5 s
    EXPECT_EQ(director.offer(L::thinking, 3), L::idle);   // confirmed, shown only 3 s
    EXPECT_EQ(director.offer(L::thinking, 6), L::thinking);
    EXPECT_EQ(director.shownSince(), 6);

    AgentBotDirector urgent(L::thinking, 0);
    // Permission is urgent and skips both waits, even 0.1 s after the start. Leaving it again is
    // calm, so the hold applies.
    EXPECT_EQ(urgent.offer(L::permission, 0.1), L::permission);
    EXPECT_EQ(urgent.offer(L::thinking, 1), L::permission);
    EXPECT_EQ(urgent.offer(L::thinking, 5.9), L::permission); // held 6 s from 0.1
    EXPECT_EQ(urgent.offer(L::thinking, 6.2), L::thinking);

    AgentBotDirector flicker(L::thinking, 0);
    EXPECT_EQ(flicker.offer(L::idle, 10), L::thinking);
    // Another look in between restarts the count. Without that, idle would have been accepted at
    // 12.5, which is 2.5 s after its first offer.
    EXPECT_EQ(flicker.offer(L::asleep, 11), L::thinking);
    EXPECT_EQ(flicker.offer(L::idle, 12.5), L::thinking);
    EXPECT_EQ(flicker.offer(L::idle, 14), L::thinking); // pending restarted at 12.5
    EXPECT_EQ(flicker.offer(L::idle, 14.5), L::idle);
}

TEST(AgentBotLookTest, DirectorHoldsLongerWhileLooksChangeOften) {
    using L = AgentBotLook;
    AgentBotDirector director(L::idle, 0);
    // Done and failed alternate so that each offer differs from the shown look and counts as a
    // change.
    for (double t : {1.0, 2.0, 3.0, 4.0}) // four urgent changes within the window
        director.offer(t == 2.0 || t == 4.0 ? L::failed : L::done, t);
    EXPECT_EQ(director.shown(), L::failed);
    EXPECT_EQ(director.offer(L::idle, 5), L::failed);
    EXPECT_EQ(director.offer(L::idle, 12), L::failed); // 8 s shown: the guarded hold is 12
    // Failed has been shown since 4, so 16 is the first moment that meets the 12 s hold.
    EXPECT_EQ(director.offer(L::idle, 16), L::idle);

    // Once the older changes leave the 30 s window, the hold is 6 s again.
    director.offer(L::done, 40);
    // At 40 the changes at 1 to 4 are more than 30 s old, and only those at 16 and 40 remain. At
    // 46.5 done has been up for 6.5 s, which is enough for the short hold but not for 12 s.
    EXPECT_EQ(director.offer(L::idle, 41), L::done);
    EXPECT_EQ(director.offer(L::idle, 46.5), L::idle);
}

TEST(AgentBotLookTest, SessionRowMapsToRobotFacts) {
    using Date = SessionItem::Date;
    const Date now{std::chrono::milliseconds(10'000'000'000)};
    struct Case {
        SessionStatus status;
        ConversationStatus conversation;
        bool approval;
        bool question;
    };
    // A waiting session counts as a question only if its text says so, in upper or lower case.
    // Other text, or none, counts as an approval.
    const Case cases[] = {
        {SessionStatus::running(), ConversationStatus::running, false, false},
        {SessionStatus::waiting(), ConversationStatus::needsYou, true, false},
        {SessionStatus::waiting("A QUESTION for you"), ConversationStatus::needsYou, false, true},
        {SessionStatus::waiting("approve edit"), ConversationStatus::needsYou, true, false},
        {SessionStatus::done(), ConversationStatus::done, false, false},
        {SessionStatus::failed(), ConversationStatus::failed, false, false},
        {SessionStatus::offline(), ConversationStatus::offline, false, false},
        {SessionStatus::possiblyStuck(), ConversationStatus::possiblyStuck, false, false},
    };
    for (const auto& c : cases) {
        SessionItem item;
        item.status = c.status;
        item.lastActivity = now - std::chrono::milliseconds(1'500);
        const auto facts = botFacts(item, now);
        EXPECT_EQ(facts.status, c.conversation);
        EXPECT_EQ(facts.hasApproval, c.approval);
        EXPECT_EQ(facts.hasQuestion, c.question);
        EXPECT_EQ(facts.nowMs - facts.lastUpdateMs, 1'500);
        // The row marks its result as fresh whatever its status, so a finished session shows as
        // done and not as idle.
        EXPECT_TRUE(facts.doneIsFresh);
    }
    SessionItem quiet;
    quiet.status = SessionStatus::running();
    // One minute past the 30-minute limit for running. The same age does not matter once the
    // status is done.
    quiet.lastActivity = now - std::chrono::minutes(31);
    EXPECT_EQ(botLook(quiet, now), AgentBotLook::stale);
    quiet.status = SessionStatus::done();
    EXPECT_EQ(botLook(quiet, now), AgentBotLook::done);
}

TEST(AgentBotLookTest, VariantHashesTheText) {
    EXPECT_EQ(AgentBotVariant::of(""), 1);
    // The hash is reduced to one of four variants. It ends in hexadecimal C, which is 12, so "a"
    // gives 12 % 4 = 0.
    EXPECT_EQ(AgentBotVariant::of("a"), 0xE40C292Cu % 4); // FNV-1a of "a"
    EXPECT_EQ(AgentBotVariant::of("codexCodex"), AgentBotVariant::of("codexCodex"));
}
