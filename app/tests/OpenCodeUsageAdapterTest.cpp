// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/OpenCodeUsageAdapter.hpp"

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

// 04:00 UTC on 27 September is 12:00 the same day in the Asia/Shanghai calendar that
// codeEnvironment() sets. A message one hour older therefore still falls on today in either zone,
// and the day in the fingerprint is 2026-09-27.
const auto codeNow = sys_days(2026y / September / 27) + hours(4);
// Milliseconds since the epoch, the unit of the time_created column written below.
std::int64_t codeMs(system_clock::time_point t) {
    return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

// An OpenCode database written with our own SQLite, as the agent writes it.
void makeDatabase(const std::filesystem::path& path, const std::vector<std::string>& inserts) {
    // The path must not hold a database yet: CREATE TABLE fails on a second run, so a test removes
    // the old file before it writes a new one.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The table and all rows go into one string for a single sqlite3_exec, which stops at the
    // first failing statement. A repeated id within one database breaks the primary key and so
    // fails the expectation below.
    std::string sql =
        "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, data TEXT, time_created INTEGER);";
    for (const auto& insert : inserts)
        sql += insert;
    char* error = nullptr;
    // SQLite leaves the error pointer null on success, and streaming a null char pointer is not
    // allowed, hence the fallback to an empty text.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
}

// Builds the text of an INSERT and runs nothing itself. The arguments are pasted in without
// escaping, so they must hold no quote that would end the SQL or JSON string; tokens is a whole
// JSON member without a comma around it. The row time is always created, while jsonCreated changes
// only the time inside the JSON.
std::string message(const std::string& id, std::int64_t created, const std::string& tokens,
                    const std::string& role = "assistant", bool withTime = true,
                    std::optional<std::int64_t> jsonCreated = std::nullopt) {
    // With withTime false the JSON has no time member at all, which leaves time_created as the
    // only date of the message.
    std::string data =
        "{\"role\":\"" + role + "\",\"modelID\":\"gpt-5\",\"providerID\":\"openai\"," + tokens +
        (withTime ? ",\"time\":{\"created\":" + std::to_string(jsonCreated.value_or(created)) + "}" : "") +
        "}";
    return "INSERT INTO message VALUES ('" + id + "', 'ses-1', '" + data + "', " + std::to_string(created) +
           ");";
}

// The four counts add up to 100 + 50 + 10 + 5 = 165 tokens per message, the figure the total is
// checked against.
const std::string counts = R"("tokens":{"input":100,"output":50,"cache":{"read":10,"write":5}})";

AdapterEnvironment codeEnvironment(const std::filesystem::path& home) {
    AdapterEnvironment env;
    env.home = home.string();
    env.now = codeNow;
    env.calendar.timeZoneID = "Asia/Shanghai";
    // The home is the only root given to the guard. The link case at the end depends on this,
    // because its target lies in another temporary directory.
    env.fileSystem = std::make_shared<GuardedUsageFileSystem>(std::make_shared<LocalUsageFileSystem>(),
                                                              std::vector<std::string>{home.string()});
    return env;
}

} // namespace

TEST(OpenCodeUsageAdapterTest, DataDirectoryAndDatabaseFiles) {
    AdapterEnvironment env;
    env.home = "/home/ann";
    EXPECT_EQ(OpenCodeUsageAdapter::dataDirectory(env), "/home/ann/.local/share/opencode");
    // Relative values of both variables are passed over, so the directory under the home still
    // applies.
    env.environment = {{"XDG_DATA_HOME", "relative"}, {"OPENCODE_DATA_DIR", "also/relative"}};
    EXPECT_EQ(OpenCodeUsageAdapter::dataDirectory(env), "/home/ann/.local/share/opencode");
    // The relative OPENCODE_DATA_DIR is still set here and does not get in the way. The trailing
    // slash is not doubled: "/data/" gives "/data/opencode".
    env.environment["XDG_DATA_HOME"] = "/data/";
    EXPECT_EQ(OpenCodeUsageAdapter::dataDirectory(env), "/data/opencode");
    // OPENCODE_DATA_DIR wins over XDG_DATA_HOME and is taken as it stands, with no "opencode"
    // added.
    env.environment["OPENCODE_DATA_DIR"] = "/oc";
    EXPECT_EQ(OpenCodeUsageAdapter::dataDirectory(env), "/oc");

    zentrova::testing::TempDir home;
    for (const char* name :
         {"opencode-b.db", "opencode.db", "opencode.db-wal", "opencode-a.json", "other.db"})
        home.write(std::string(".local/share/opencode/") + name, "");
    // The name fits the pattern, but it is a directory and must not be listed as a database.
    std::filesystem::create_directories(home.path() / ".local/share/opencode/opencode-dir.db");
    std::vector<std::string> names;
    for (const auto& file : OpenCodeUsageAdapter::databaseFiles(codeEnvironment(home.path())))
        names.push_back(file.name);
    // The order is part of the expectation: '-' comes before '.' in byte order, so "opencode-b.db"
    // precedes "opencode.db".
    EXPECT_EQ(names, (std::vector<std::string>{"opencode-b.db", "opencode.db"}));
}

TEST(OpenCodeUsageAdapterTest, CollectsAssistantMessagesOnceAcrossDatabases) {
    zentrova::testing::TempDir home;
    auto dir = home.path() / ".local/share/opencode";
    std::filesystem::create_directories(dir);
    auto recent = codeMs(codeNow - hours(1));
    // Of these four only m1 and m2 count for today: u1 has the role user and "old" lies 20 days
    // back.
    makeDatabase(dir / "opencode.db", {message("m1", recent, counts), message("u1", recent, counts, "user"),
                                       message("old", codeMs(codeNow - days(20)), counts),
                                       message("m2", recent, counts, "assistant", false)});
    // The second database repeats m1 under the same id and adds m3, whose JSON time is in seconds.
    // Read as milliseconds it would land in January 1970 and drop out of today.
    makeDatabase(dir / "opencode-2.db", {message("m1", recent, counts),
                                         message("m3", recent, counts, "assistant", true, recent / 1000)});
    OpenCodeUsageAdapter adapter;
    auto env = codeEnvironment(home.path());
    EXPECT_EQ(runAsync<AdapterAvailability>([&] { return adapter.detect(env); }),
              AdapterAvailability::available());
    auto fp = runAsync<std::optional<std::string>>([&] { return adapter.fingerprint(env); });
    ASSERT_TRUE(fp);
    // The suffix is 13 characters long, so this asserts that the fingerprint ends with the day.
    // The same files thus give another fingerprint on the next day.
    EXPECT_EQ(fp->rfind(";d=2026-09-27"), fp->size() - 13);
    EXPECT_NE(fp->find("opencode-2.db:"), std::string::npos);

    auto output = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    const auto& section = output.section;
    EXPECT_EQ(section.agent, "opencode");
    EXPECT_EQ(section.source->tool, "zentrova-sqlite");
    ASSERT_TRUE(section.today);
    EXPECT_EQ(section.today->requestCount, 3) << "m1 once, m2 by its row time, m3 in seconds";
    // Three messages of 165 tokens make 495; counting m1 twice would give 660.
    EXPECT_EQ(section.today->totalTokens, 3 * 165);
    ASSERT_EQ(section.models.size(), 1u);
    EXPECT_EQ(section.models[0].model, "gpt-5");
    EXPECT_EQ(section.models[0].provider, "openai");
    EXPECT_FALSE(output.legacyV1);
}

TEST(OpenCodeUsageAdapterTest, FailuresOfTheSource) {
    zentrova::testing::TempDir home;
    auto dir = home.path() / ".local/share/opencode";
    std::filesystem::create_directories(dir);
    OpenCodeUsageAdapter adapter;
    auto env = codeEnvironment(home.path());
    // The data directory exists but is empty, and that alone is no source.
    EXPECT_EQ(runAsync<AdapterAvailability>([&] { return adapter.detect(env); }),
              AdapterAvailability::noSource());

    auto recent = codeMs(codeNow - hours(1));
    std::vector<std::string> bare;
    // Messages whose tokens object is empty still count as requests, and the input count stays
    // unset instead of becoming zero. Four of them are accepted; the fifth added below turns the
    // same data into a parse failure, so these two runs pin the limit from both sides.
    for (int i = 0; i < 4; ++i)
        bare.push_back(message("b" + std::to_string(i), recent, "\"tokens\":{}"));
    makeDatabase(dir / "opencode.db", bare);
    auto four = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    EXPECT_EQ(four.section.today->requestCount, 4);
    EXPECT_FALSE(four.section.today->inputTokens);

    std::filesystem::remove(dir / "opencode.db");
    bare.push_back(message("b4", recent, "\"tokens\":{}"));
    makeDatabase(dir / "opencode.db", bare);
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "parse-incompatible");

    std::filesystem::remove(dir / "opencode.db");
    // A file that is not SQLite counts as unreadable, which is a different code from a database
    // whose messages lack their counts.
    home.write(".local/share/opencode/opencode.db", "not a database at all, just text that is long enough");
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "source-unreadable");

    // A database file that is a link out of the data directory is not opened.
    std::filesystem::remove(dir / "opencode.db");
    // The target is a valid database with a message that would count, so the failure can only come
    // from where the link leads.
    zentrova::testing::TempDir elsewhere;
    makeDatabase(elsewhere.path() / "secret.db", {message("x", recent, counts)});
    std::filesystem::create_symlink(elsewhere.path() / "secret.db", dir / "opencode.db");
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "source-unreadable");
}
