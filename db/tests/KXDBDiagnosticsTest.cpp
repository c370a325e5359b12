/*
 * Checks the capped event ring in diag_event and the JSON counters in diag_stat. Each test opens
 * its own AccountDatabase, writes through KXDBDiagnostics and reads the rows back with plain SQL,
 * so the stored values are checked as well as the returned flags. The order of writes within a
 * test matters, because later counts build on the rows that earlier calls left.
 */
#include "db/Repositories/KXDBDiagnostics.hpp"

#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;

namespace {

// Padding to 12 digits makes text order follow numeric order, which the tie between equal times
// depends on. The result is 36 characters, so it fits the buffer with its terminator.
std::string idOf(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-7000-8000-%012d", n);
    return text;
}

} // namespace

TEST(KXDBDiagnosticsTest, TheRingKeepsTheNewestByTimeThenID) {
    AccountDatabase account;
    // 201 events; the first two share the oldest time, so the smaller id goes first.
    for (int n = 0; n <= 200; ++n) {
        // Ids 0 and 1 both get 1000, id 2 gets 1002 and id 200 gets 1200. With 201 events for 200
        // places, exactly one of the tied pair has to go.
        const std::int64_t at = n < 2 ? 1000 : 1000 + n;
        ASSERT_TRUE(
            KXDBDiagnostics::logEvent(account.db, {idOf(n), at, "db_write_failed", "mute", "notify_rule"}));
    }
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM diag_event"), 200);
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM diag_event WHERE event_id = ?", {idOf(0)}), 0);
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM diag_event WHERE event_id = ?", {idOf(1)}), 1);
    auto row = account.db.queryOne("SELECT * FROM diag_event WHERE event_id = ?", {idOf(200)});
    EXPECT_EQ(row->text("kind"), "db_write_failed");
    EXPECT_EQ(row->text("error_domain"), "mute");
    EXPECT_EQ(row->text("raw_reason"), "notify_rule");
    // The event carries no method, so the column must be NULL.
    EXPECT_TRUE((*row)["method"].isNull());
    EXPECT_EQ(row->int64("v"), 1);

    // Writes without the trim can overrun the ring until the next trimming write.
    KXDBDiagnostics::logEvent(account.db, {std::nullopt, 5000, "db_usage_write_failed", "usage", {}}, false);
    // The false argument skipped the trim: 200 + 1 = 201.
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM diag_event"), 201);
    // A failed insert (the same id again) still trims.
    EXPECT_FALSE(KXDBDiagnostics::logEvent(account.db, {idOf(200), 6000, "db_read_failed", {}, {}}));
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM diag_event"), 200);
}

TEST(KXDBDiagnosticsTest, AnEventWithoutAnIDGetsATimeOrderedOne) {
    AccountDatabase account;
    KXDBDiagnostics::logEvent(account.db,
                              {std::nullopt, 1700000000000, "db_read_failed", "settings", "setting"});
    std::string id = *account.db.scalarText("SELECT event_id FROM diag_event");
    ASSERT_EQ(id.size(), 36u);
    // Index 14 comes after 8 + 1 + 4 + 1 characters and holds the UUID version digit. Below,
    // 1700000000000 is 0x018bcfe56800, split 8 and 4 around the first dash.
    EXPECT_EQ(id[14], '7');
    // The first 48 bits are the time in milliseconds.
    EXPECT_EQ(id.substr(0, 8) + id.substr(9, 4), "018bcfe56800");
}

TEST(KXDBDiagnosticsTest, CountersAddUpInOneUpsert) {
    AccountDatabase account;
    auto count = [&](const std::string& key) {
        return account.count("SELECT json_extract(value_json, '$.count') FROM diag_stat WHERE key = ?",
                             {key});
    };
    EXPECT_TRUE(KXDBDiagnostics::incrementCounter(account.db, "db_shadow_mismatch.mute", 1, 10));
    EXPECT_EQ(count("db_shadow_mismatch.mute"), 1);
    KXDBDiagnostics::incrementCounter(account.db, "usage_retention.usage_day", 5, 11);
    KXDBDiagnostics::incrementCounter(account.db, "usage_retention.usage_day", 3, 12);
    EXPECT_EQ(count("usage_retention.usage_day"), 8);
    EXPECT_EQ(account.count("SELECT updated_ms FROM diag_stat WHERE key = 'usage_retention.usage_day'"), 12);

    // A stored object without a count starts from zero and is replaced whole: adding 2 leaves only
    // the count, and "on" is gone.
    account.db.execute(
        "INSERT INTO diag_stat (key, value_json, updated_ms) VALUES ('fps', '{\"on\":true}', 1)");
    KXDBDiagnostics::incrementCounter(account.db, "fps", 2, 13);
    EXPECT_EQ(*account.db.scalarText("SELECT value_json FROM diag_stat WHERE key = 'fps'"), "{\"count\":2}");

    // Both writers must return false here; an exception would fail the test.
    KXDB readOnly = account.readOnly();
    EXPECT_FALSE(KXDBDiagnostics::incrementCounter(readOnly, "fps", 1, 14));
    EXPECT_FALSE(KXDBDiagnostics::logEvent(readOnly, {std::nullopt, 1, "db_read_failed", {}, {}}));
}
