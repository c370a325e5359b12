/*
 * Checks the notification repository on an account database: keys that are delivered once until
 * they expire, the single preferences row, and the rules with their mute times. Times are passed
 * in as plain numbers, so expiry is tested without waiting. The tests compare what a call returns
 * with what a newly obtained repository reads back.
 */
#include "db/Repositories/NTRepository.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;

namespace {

class NotificationRepositoryTest : public ::testing::Test {
protected:
    AccountDatabase account;
    // Refers into account, which therefore has to be declared first.
    KXDB& db = account.db;
    NTRepository nt() { return db.nt(); }
};

} // namespace

TEST_F(NotificationRepositoryTest, AKeyIsDeliveredOncePerTimeToLive) {
    struct Step {
        std::int64_t at;
        bool delivered;
        std::int64_t expires;
    };
    // With a time to live of 500, the mark at 1000 expires at 1500. At 1499 the key is still live,
    // so nothing is delivered and the expiry is not extended. At 1500 it already counts as
    // expired, is delivered again and now lasts until 2000.
    for (const Step& step : {Step{1000, true, 1500}, Step{1499, false, 1500}, Step{1500, true, 2000}}) {
        EXPECT_EQ(nt().markNotificationSeen("k", step.at, 500), step.delivered) << step.at;
        EXPECT_EQ(nt().notificationSeen().get("k")->expiresMs, step.expires) << step.at;
    }
    // A time to live of zero or less is treated as 1, so a mark at 3000 expires at 3001.
    for (std::int64_t ttl : {0, -5}) {
        const std::string key = "ttl" + std::to_string(ttl);
        EXPECT_TRUE(nt().markNotificationSeen(key, 3000, ttl));
        EXPECT_EQ(nt().notificationSeen().get(key)->expiresMs, 3001);
    }
}

TEST_F(NotificationRepositoryTest, MarkingPurgesEveryExpiredKeyEvenWhenNotDelivering) {
    // This key expires at 100 and the next one at 10000, so the mark at 200 is late for the first
    // only.
    nt().markNotificationSeen("old", 0, 100);
    nt().markNotificationSeen("live", 0, 10000);
    EXPECT_FALSE(nt().markNotificationSeen("live", 200, 10000));
    EXPECT_FALSE(nt().notificationSeen().get("old"));
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM notification_seen"), 1);
}

TEST_F(NotificationRepositoryTest, MarkingRefusesReadOnlyAndOverflowWithoutWriting) {
    KXDB readOnly = account.readOnly();
    EXPECT_EQ(errorOf([&] { readOnly.nt().markNotificationSeen("k", 1, 1); }), KXDBError::readOnly());
    // The sum of the time and the time to live does not fit into 64 bits. It is refused, since a
    // wrapped, negative expiry would look long past.
    EXPECT_EQ(errorOf([&] {
                  nt().markNotificationSeen("k", std::numeric_limits<std::int64_t>::max() - 5, 10);
              }).code(),
              KXDBError::Code::unsupportedOperation);
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM notification_seen"), 0);
}

TEST_F(NotificationRepositoryTest, TwoThreadsMarkingOneKeyDeliverItOnce) {
    std::atomic<int> delivered = 0;
    std::vector<std::thread> threads;
    // Four threads mark the same 25 keys, 100 calls in all, and no key expires in between. If
    // looking up and writing were not one step, two threads could both find a key new and the
    // total would exceed 25.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                if (db.nt().markNotificationSeen("key-" + std::to_string(i), 100, 1000))
                    ++delivered;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(delivered.load(), 25);
}

TEST_F(NotificationRepositoryTest, PreferencesStartFromTheDefaultRow) {
    EXPECT_FALSE(nt().notifyPref());
    // With no row stored, the change is applied to the default preferences and saved as revision
    // 1.
    NotifyPref off = nt().setFileAlerts(false, 42);
    NotifyPref expected = NTRepository::defaultPref();
    expected.fileAlerts = 0;
    expected.rev = 1;
    expected.dirty = true;
    expected.updatedMs = 42;
    EXPECT_EQ(off, expected);
    EXPECT_EQ(nt().notifyPref(), expected);

    NotifyPref saved = expected;
    // The saved row keeps the revision it was given. The next change raises it from 7 to 8 and
    // leaves the quiet hours as they were.
    saved.rev = 7;
    saved.quietHoursEnabled = 1;
    saved.dirty = false;
    nt().saveNotifyPref(saved);
    NotifyPref on = nt().setFileAlerts(true, 50);
    EXPECT_EQ(on.rev, 8);
    EXPECT_EQ(on.fileAlerts, 1);
    EXPECT_EQ(on.quietHoursEnabled, 1);
    EXPECT_EQ(nt().notifyPref(), on);
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM notify_pref"), 1);
}

TEST_F(NotificationRepositoryTest, RulesKeepTheirMuteUnlessGivenANewOne) {
    nt().setNotifyRule(NotifyRuleScope::agent, NotifyRuleMode::none, 1, "m1", "claude", "", 5000);
    // Leaving the mute out keeps the stored one and does not clear it: the mode changes while 5000
    // stays.
    NotifyRule kept = nt().setNotifyRule(NotifyRuleScope::agent, NotifyRuleMode::all, 2, "m1", "claude");
    EXPECT_EQ(kept.mutedUntilMs, 5000);
    EXPECT_EQ(nt().notifyRules().get(NotifyRuleScope::agent, "m1", "claude", "")->mutedUntilMs, 5000);
    EXPECT_EQ(nt().setNotifyRule(NotifyRuleScope::agent, NotifyRuleMode::all, 3, "m1", "claude", "", 9000)
                  .mutedUntilMs,
              9000);
    NotifyRule fresh =
        nt().setNotifyRule(NotifyRuleScope::conversation, NotifyRuleMode::approvalOnly, 4, "", "", "c1");
    // A new rule has no earlier mute to keep, so it starts without one.
    EXPECT_EQ(fresh.mutedUntilMs, std::nullopt);
    EXPECT_TRUE(fresh.dirty);
    // The three calls for m1 and claude changed one row, and the conversation rule is the second.
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM notify_rule WHERE dirty = 1"), 2);
}

TEST_F(NotificationRepositoryTest, RulesListByScopeThenComputer) {
    // Rules are added in a different order from the one expected, so insertion order cannot pass
    // for sorting.
    nt().setNotifyRule(NotifyRuleScope::machine, NotifyRuleMode::all, 1, "m2");
    nt().setNotifyRule(NotifyRuleScope::machine, NotifyRuleMode::all, 1, "m1");
    nt().setNotifyRule(NotifyRuleScope::conversation, NotifyRuleMode::all, 1, "", "", "c1");
    nt().setNotifyRule(NotifyRuleScope::agent, NotifyRuleMode::all, 1, "m1", "codex");
    // A machine rule and a conversation rule never collide on their empty key parts.
    nt().setNotifyRule(NotifyRuleScope::machine, NotifyRuleMode::none, 1, "");
    std::vector<std::string> order;
    for (const NotifyRule& rule : nt().allNotifyRules())
        order.push_back(std::string(rawValue(rule.scope)) + ":" + rule.machineID);
    // Scopes sort by their text, and within a scope the empty computer name comes before m1.
    EXPECT_EQ(order, (std::vector<std::string>{"agent:m1", "conversation:", "machine:", "machine:m1",
                                               "machine:m2"}));
}
