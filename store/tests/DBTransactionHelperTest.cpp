#include "store/Conversation/DBTransactionHelper.hpp"

#include "db/KXDB.hpp"
#include "store/tests/SettingsTestSupport.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zentrova::store;
using namespace zentrova;
namespace support = zentrova::store::testing;

TEST(DBTransactionHelperTest, OutcomesByModeAndFailure) {
    support::FailingDatabase database;
    auto insert = [](db::KXDB& db) {
        db.execute("INSERT INTO diag_stat (key, value_json, updated_ms) VALUES ('k', '{}', 1)");
    };
    auto failing = [](db::KXDB& db) {
        db.execute("INSERT INTO diag_stat (key, value_json, updated_ms) VALUES ('half', '{}', 1)");
        throw std::runtime_error("refused");
    };
    auto helper = [&](SliceMode mode, std::shared_ptr<db::KXDB> db) {
        return DBTransactionHelper{.database = std::move(db),
                                   .mode = mode,
                                   .slice = SliceName::drafts,
                                   .entityKind = "draft",
                                   .now = 77};
    };
    EXPECT_EQ(helper(SliceMode::off, database.db).performDBWrite(insert), DBWriteOutcome::legacyOnly);
    EXPECT_EQ(helper(SliceMode::on, nullptr).performDBWrite(insert), DBWriteOutcome::legacyOnly);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_stat"), 0);
    EXPECT_EQ(helper(SliceMode::shadow, database.db).performDBWrite(insert), DBWriteOutcome::bothCarriers);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_stat"), 1);

    EXPECT_EQ(helper(SliceMode::on, database.db).performDBWrite(failing), DBWriteOutcome::dbDeferred);
    EXPECT_EQ(helper(SliceMode::shadow, database.db).performDBWrite(failing), DBWriteOutcome::dbFailedShadow);
    // The failed body's work is rolled back; each failure is one event.
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_stat WHERE key = 'half'"), 0);
    EXPECT_EQ(
        database.count("SELECT COUNT(*) FROM diag_event WHERE kind = 'db_write_failed' AND at_ms = 77 AND "
                       "error_domain = 'drafts' AND raw_reason = 'draft' AND v = 1"),
        2);
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM diag_event WHERE length(event_id) = 36"), 2);
    // A read-only database fails every write without a record of its own.
    EXPECT_EQ(helper(SliceMode::on, database.readOnly()).performDBWrite(insert), DBWriteOutcome::dbDeferred);
}
