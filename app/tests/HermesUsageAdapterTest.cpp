// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/HermesUsageAdapter.hpp"

#include "UsageTestSupport.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using zentrova::app::usagetest::failureOf;
using zentrova::app::usagetest::runAsync;

namespace {

// 04:00 UTC on this day is 12:00 in Asia/Shanghai, the zone the collect test uses, so a session
// started two hours earlier still falls on the same local day.
const auto hermesNow = sys_days(2026y / September / 27) + hours(4);
// The window opens at 04:00 UTC on 11 September. The tests put sessions on both sides of it and
// one row exactly on it.
const auto since = hermesNow - days(16);
std::int64_t hermesSecs(system_clock::time_point t) {
    return duration_cast<seconds>(t.time_since_epoch()).count();
}

// The writing side of each test. Its connection stays open while the adapter reads through a
// separate one, so changes have to be committed before a read can see them.
class Database {
public:
    explicit Database(const std::filesystem::path& path) { sqlite3_open(path.c_str(), &db_); }
    ~Database() { sqlite3_close(db_); }
    // One string may hold several statements. ASSERT_EQ needs a void function and leaves only this
    // one on failure, so the calling test carries on with whatever was written.
    void run(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
    }

private:
    sqlite3* db_ = nullptr;
};

// The columns without a declared type have no affinity, so SQLite keeps each value as inserted: an
// integer, a fraction or a text such as '7' reaches the adapter unconverted.
const char* sessionsTable =
    "CREATE TABLE sessions (id TEXT, model TEXT, started_at, input_tokens, output_tokens, "
    "cache_read_tokens, cache_write_tokens, cwd TEXT);";
const char* usageTable =
    "CREATE TABLE session_model_usage (session_id TEXT, model TEXT, first_seen, input_tokens, "
    "output_tokens, cache_read_tokens, cache_write_tokens);";

// Opens a new read-only connection on each call, so a test can change the database and read again.
std::vector<UsageRecord> read(const std::filesystem::path& path) {
    ReadOnlySQLite db(path.string(), 1500);
    return HermesUsageAdapter::records(db, since);
}

// If the read succeeds, the failure is recorded and a code comes back that differs from the
// queryFailed its callers expect, so their comparison fails too.
SQLiteReadError::Code failure(const std::filesystem::path& path) {
    try {
        read(path);
    } catch (const SQLiteReadError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no error";
    return SQLiteReadError::Code::cannotOpen;
}

} // namespace

TEST(HermesUsageAdapterTest, RootAndDatabases) {
    AdapterEnvironment env;
    env.home = "/home/ann";
    // A relative path, a path with a comma and one with a line break are each ignored in favour of
    // the default under the home.
    for (const char* ignored : {"relative", "/a,b", "/a\nb"}) {
        env.environment["HERMES_HOME"] = ignored;
        EXPECT_EQ(HermesUsageAdapter::root(env), "/home/ann/.hermes");
    }
    // The ".." step and the trailing slash are folded away: /h/x/../hermes/ becomes /h/hermes.
    env.environment["HERMES_HOME"] = "/h/x/../hermes/";
    EXPECT_EQ(HermesUsageAdapter::root(env), "/h/hermes");

    zentrova::testing::TempDir home;
    // Without HERMES_HOME the root is again .hermes under the home, now a real temporary
    // directory.
    env.environment.clear();
    env.home = home.path().string();
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    home.write(".hermes/state.db", "");
    // Profile b is written before a, yet the result lists the root's database first and then the
    // profiles by name. The files are empty, so being listed does not depend on their content.
    home.write(".hermes/profiles/b/state.db", "");
    home.write(".hermes/profiles/a/state.db", "");
    // Neither a profile without state.db nor a plain file among the profiles adds an entry.
    home.write(".hermes/profiles/c/other.db", "");
    home.write(".hermes/profiles/file", "");
    const std::string r = home.path().string() + "/.hermes";
    EXPECT_EQ(
        HermesUsageAdapter::databases(env),
        (std::vector<std::string>{r + "/state.db", r + "/profiles/a/state.db", r + "/profiles/b/state.db"}));
}

TEST(HermesUsageAdapterTest, ModelUsageRowsAreDatedByTheirSession) {
    zentrova::testing::TempDir dir;
    auto path = dir.path() / "state.db";
    Database db(path);
    db.run(std::string(sessionsTable) + usageTable);
    const auto start = hermesNow - days(2);
    // The 999 totals of s1 must not show up in the records, because its usage rows take precedence
    // over them.
    db.run("INSERT INTO sessions VALUES ('s1', 'hermes-3', " + std::to_string(hermesSecs(start)) +
           ", 999, 999, 0, 0, '/home/ann/proj'), ('old', 'hermes-3', " +
           std::to_string(hermesSecs(hermesNow - days(20))) + ", 1, 1, 0, 0, 'relative');");
    // Row m1 was seen an hour ago, in milliseconds, but takes its session's start two days back.
    // Row m2 has no session and falls back to first_seen. Row m3 was seen now, yet its session
    // began 20 days ago, before the window. Row m4 is dropped for its unreadable first_seen,
    // although its session has a date.
    db.run("INSERT INTO session_model_usage VALUES ('s1', 'm1', " +
           std::to_string(hermesSecs(hermesNow - hours(1)) * 1000) + ", -5, 12.7, 1e16, '7'), (NULL, 'm2', " +
           std::to_string(hermesSecs(since)) + ", 1, 2, 3, 4), ('old', 'm3', " +
           std::to_string(hermesSecs(hermesNow)) + ", 1, 1, 1, 1), ('s1', 'm4', 'bad', 1, 1, 1, 1);");
    auto records = read(path);
    ASSERT_EQ(records.size(), 2u) << "the old session's usage is left out; a bad row is skipped";
    EXPECT_EQ(records[0].at, start);
    EXPECT_EQ(records[0].model, "m1");
    // A negative count, one as large as 1e16 and a count stored as text all become absent instead
    // of zero, while 12.7 is cut to 12.
    EXPECT_FALSE(records[0].input);
    EXPECT_EQ(records[0].output, 12);
    EXPECT_FALSE(records[0].cacheRead);
    EXPECT_FALSE(records[0].cacheWrite);
    EXPECT_EQ(records[0].projectPath, "/home/ann/proj");
    EXPECT_EQ(records[1].at, since) << "a record exactly at the window's start counts";
    EXPECT_FALSE(records[1].sessionID);

    db.run("DELETE FROM session_model_usage;");
    EXPECT_TRUE(read(path).empty()) << "a readable but empty usage table wins over the sessions' totals";
}

TEST(HermesUsageAdapterTest, SessionTotalsWhenTheUsageTableIsMissing) {
    zentrova::testing::TempDir dir;
    auto path = dir.path() / "state.db";
    Database db(path);
    // This table also lacks cwd, so the read must cope without that column and leave the project
    // path unset.
    db.run("CREATE TABLE sessions (id TEXT, model TEXT, started_at, input_tokens, output_tokens, "
           "cache_read_tokens, "
           "cache_write_tokens);");
    EXPECT_TRUE(read(path).empty());
    // 1790000000 seconds is 21 September 2026, inside the window. The first row gives the same
    // moment in milliseconds.
    db.run("INSERT INTO sessions VALUES ('s1', 'm', 1790000000000, 1, 2, 3, 4), ('s2', 'm', 1790000000, 1, "
           "2, 3, 4);");
    auto records = read(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at, records[1].at) << "seconds and milliseconds";
    EXPECT_EQ(records[0].total(), 10);
    EXPECT_FALSE(records[0].projectPath);
    // A session without an id fails the whole read here; it is not skipped like a bad usage row.
    db.run("UPDATE sessions SET id = NULL;");
    EXPECT_EQ(failure(path), SQLiteReadError::Code::queryFailed);
    db.run("DROP TABLE sessions;");
    EXPECT_EQ(failure(path), SQLiteReadError::Code::queryFailed);
}

TEST(HermesUsageAdapterTest, CollectAndALockedDatabase) {
    zentrova::testing::TempDir home;
    std::filesystem::create_directories(home.path() / ".hermes");
    auto path = home.path() / ".hermes" / "state.db";
    Database owner(path);
    owner.run(std::string(sessionsTable) + usageTable);
    // The usage row's first_seen of 0 does no harm, as the session's start dates it. Today's total
    // is therefore 5 + 5 = 10, not the session's own 1 + 2.
    owner.run("INSERT INTO sessions VALUES ('s1', 'm', " + std::to_string(hermesSecs(hermesNow - hours(2))) +
              ", 1, 2, 0, 0, '/p');INSERT INTO session_model_usage VALUES ('s1', 'm', 0, 5, 5, 0, 0);");
    AdapterEnvironment env;
    env.home = home.path().string();
    env.now = hermesNow;
    env.calendar.timeZoneID = "Asia/Shanghai";
    env.fileSystem = std::make_shared<GuardedUsageFileSystem>(
        std::make_shared<LocalUsageFileSystem>(), std::vector<std::string>{env.home + "/.hermes"});
    HermesUsageAdapter adapter;
    auto fp = runAsync<std::optional<std::string>>([&] { return adapter.fingerprint(env); });
    ASSERT_TRUE(fp);
    EXPECT_EQ(fp->substr(0, path.string().size() + 1), path.string() + ":");
    auto output = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    EXPECT_EQ(output.section.dailyQuality, kit::UsageDailyQuality::sessionAttributed);
    EXPECT_EQ(output.section.today->totalTokens, 10);

    // The exclusive transaction stays open across the collect call, so the adapter's own
    // connection cannot read and the error must carry the code for a locked source.
    owner.run("BEGIN EXCLUSIVE; INSERT INTO sessions VALUES ('s2', 'm', 0, 0, 0, 0, 0, NULL);");
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "source-locked");
    owner.run("COMMIT;");
}
