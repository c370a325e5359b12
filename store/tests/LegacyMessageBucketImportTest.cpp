/*
 * Checks the import of message buckets, JSON files in a folder tree, into the message table. Each
 * session's files are read in a fixed order, messages already stored are skipped, and the rest is
 * committed in batches with a pause between them. Sessions without a conversation wait as in any
 * deferred import, and the tree is copied to a backup before its files are removed. Most tests
 * write a small tree, run the import and compare the outcome, the report, the stored rows and what
 * is left on disk; one kills the import after a batch to show that a rerun adds only what is
 * missing.
 */
#include "store/Import/LegacyMessageBucketImport.hpp"

#include "platform/Json.hpp"
#include "store/Conversations/MessageStore.hpp"
#include "store/tests/ImportTestSupport.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

using namespace zentrova;
using namespace zentrova::store;
using db::SQLiteValue;
using MessageImport = LegacyMessageBucketImport;
using Outcome = LegacyImport::Outcome;
using platform::Json;
namespace fs = std::filesystem;

namespace {

// The members are filled by position in the tests, so their order matters: {"dup", 5, "AAAA",
// "local-2"} sets all four.
struct Message {
    std::string id;
    std::int64_t seq;
    std::string body = "AQID"; // bytes 1, 2, 3
    std::optional<std::string> localID{};
};

// Builds the JSON text of one bucket file. Both times are derived from the sequence number, so seq
// 5 gives a creation time of 1005, which a test finds again in the stored row. "localId" is
// written only when it is set.
std::string bucket(const std::vector<Message>& messages) {
    Json list = Json::array();
    for (const auto& m : messages) {
        Json item = {{"id", m.id},
                     {"seq", m.seq},
                     {"content", {{"t", "encrypted"}, {"c", m.body}}},
                     {"createdAt", 1000 + m.seq},
                     {"updatedAt", 2000 + m.seq}};
        if (m.localID)
            item["localId"] = *m.localID;
        list.push_back(item);
    }
    return Json{{"messages", list}}.dump();
}

// Gives consecutive messages whose id and sequence number match: numbered(10, 2) yields "m10" and
// "m11".
std::vector<Message> numbered(int from, int count) {
    std::vector<Message> messages;
    for (int i = from; i < from + count; ++i)
        messages.push_back({"m" + std::to_string(i), i});
    return messages;
}

struct BucketFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    zentrova::testing::TempDir root;
    fs::path messages = root / "Messages";
    fs::path backups = root / "import-backups";
    fixtures::SteppingClock clock{1'700'000'000'000};
    // The number of rows of "c1" at each pause, which shows how much was committed by then.
    std::vector<std::int64_t> pauses;

    BucketFixture() { fs::create_directories(messages); }

    // Creates the parent folders each time, so it also works after an import has removed the whole
    // message folder.
    void write(const std::string& relative, const std::string& content) {
        fs::create_directories((messages / relative).parent_path());
        std::ofstream(messages / relative) << content;
    }
    // By default the run is not after a sync and counts no attempt. The limit is 3 launches, as in
    // the tests of the shared runner.
    std::pair<Outcome, MessageImport::Report> runImport(bool afterSync = false,
                                                        const std::string& launch = "L") {
        return MessageImport::run(
            store.db, messages, backups, afterSync, launch, 3, [this] { pauses.push_back(stored()); },
            clock.clock());
    }
    std::int64_t stored(const std::string& conversation = "c1") {
        return store.count("SELECT COUNT(*) FROM message WHERE conversation_id = ?",
                           {SQLiteValue(conversation)});
    }
    // Gives the body as upper-case hex, or nothing when there is no such message, so a missing row
    // and an empty body stay apart.
    std::optional<std::string> body(const std::string& id) {
        auto row = store.db.queryOne("SELECT hex(body_enc) AS b FROM message WHERE message_id = ?",
                                     {SQLiteValue(id)});
        return row ? std::optional(row->text("b")) : std::nullopt;
    }
    // Sorted, because a directory iterator gives no fixed order and the tests compare whole lists.
    std::vector<fs::path> backupFolders() {
        std::vector<fs::path> found;
        if (fs::exists(backups))
            for (const auto& entry : fs::directory_iterator(backups))
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }
};

} // namespace

TEST_F(BucketFixture, MissingOrEmptyFolderHasNothingToImport) {
    fs::remove(messages);
    EXPECT_EQ(runImport().first, Outcome::nothingToImport());
    // The missing folder still set the marker, so the second run stops there.
    EXPECT_EQ(runImport().first, Outcome::alreadyDone());

    // The marker lives in the database, so the case of the empty folder needs a fresh one.
    fixtures::StoreDatabase fresh;
    fs::create_directories(messages);
    auto [outcome, report] =
        MessageImport::run(fresh.db, messages, backups, false, "L", 3, {}, clock.clock());
    EXPECT_EQ(outcome, Outcome::nothingToImport());
    EXPECT_EQ(report, MessageImport::Report{});
    // An empty folder is removed as well, and without a backup, as there is nothing in it to keep.
    EXPECT_FALSE(fs::exists(messages));
    EXPECT_TRUE(backupFolders().empty());
}

TEST_F(BucketFixture, SessionFilesAreReadNewestBucketFirstAndTheFirstCopyWins) {
    store.conversation("c1", "mac", "claude", "s 1");
    // "%20" in a file name stands for a space, so the folder and the single file below both belong
    // to session "s 1". The message "dup" is in three of the files with a different body in each,
    // which shows whose copy is stored.
    write("s%201/2.json", bucket({{"dup", 5, "AAAA", "local-2"}, {"m2", 2}}));
    write("s%201/1.json", bucket({{"dup", 5, "BBBB"}, {"m1", 1}}));
    write("s%201/notes.json", bucket({{"m0", 0}}));
    write("s%201/readme.txt", "not a bucket");
    write("s%201.json", bucket({{"dup", 5, "CCCC"}, {"m3", 3}}));
    // "%zz" is no valid escape, so this file yields no session.
    write("bad%zz.json", bucket({{"x", 1}}));
    write("ignored.txt", "x");

    auto entries = MessageImport::sessionEntries(messages);
    ASSERT_EQ(entries.size(), 1u);
    std::vector<std::string> order;
    for (const auto& file : entries.at("s 1").files)
        order.push_back(file.lexically_relative(messages).string());
    // Numbered buckets come first in falling order, then names that are no number, then the single
    // file beside the folder. The text file is not listed.
    EXPECT_EQ(order,
              (std::vector<std::string>{"s%201/2.json", "s%201/1.json", "s%201/notes.json", "s%201.json"}));

    auto [outcome, report] = runImport();
    EXPECT_EQ(outcome, Outcome::imported({"s 1"}));
    EXPECT_EQ(report.conversations, 1);
    // The four files hold seven messages. Two of them are further copies of "dup", which leaves
    // five.
    EXPECT_EQ(report.messages, 5);
    EXPECT_EQ(body("dup"), "000000"); // "AAAA" of bucket 2
    auto row =
        store.db.queryOne("SELECT role, kind, seq, created_ms, native_record_id, origin_local_id, size_bytes "
                          "FROM message WHERE message_id = 'dup'");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("role"), "system");
    EXPECT_EQ(row->text("kind"), "imported");
    EXPECT_EQ(row->int64("seq"), 5);
    EXPECT_EQ(row->int64("created_ms"), 1005);
    EXPECT_EQ(row->text("native_record_id"), "dup");
    EXPECT_EQ(row->text("origin_local_id"), "local-2");
    // The size is that of the decoded body: the four characters "AAAA" stand for three bytes.
    EXPECT_EQ(row->int64("size_bytes"), 3);
    EXPECT_EQ(store.count("SELECT message_count FROM conversation_detail_cache WHERE conversation_id = 'c1'"),
              5);
    // The folder goes as a whole, including the files that belonged to no session.
    EXPECT_FALSE(fs::exists(messages));
    EXPECT_TRUE(LegacyImport::isDone(MessageImport::importName, store.db));
}

TEST_F(BucketFixture, ExistingUnreadableAndUndecodableMessagesAreCountedNotStored) {
    store.conversation("c1", "mac", "claude", "s1");
    store.conversation("c2", "mac", "claude", "s2");
    // Stores "m1" with the body 09 first, so that a later overwrite by the bucket's copy would be
    // visible.
    MessageStore(store.db, [] { return 1; })
        .upsert("c1",
                {DetailCachePersistItem{.messageID = "m1",
                                        .seq = 1,
                                        .role = "system",
                                        .kind = "imported",
                                        .bodyEnc = std::vector<std::uint8_t>{9},
                                        .sizeBytes = 1}},
                std::nullopt, false, std::nullopt, false, false);
    write("s1.json", bucket({{"m1", 1}, {"m2", 2}, {"m3", 3, "not base64!"}}));
    // The id is a number where text is expected, which makes the file as a whole unreadable and
    // not just one message.
    write("s2/1.json", "{\"messages\": [{\"id\": 1}]}");

    auto [outcome, report] = runImport();
    // Both sessions count as imported, since both have a conversation, even though the second adds
    // no message.
    EXPECT_EQ(outcome, Outcome::imported({"s1", "s2"}));
    EXPECT_EQ(report.skippedExisting, 1);
    EXPECT_EQ(report.undecodableRows, 1);
    EXPECT_EQ(report.messages, 1);
    // The report names the file without its session folder.
    EXPECT_EQ(report.unreadable, std::vector<std::string>{"1.json"});
    EXPECT_EQ(body("m1"), "09");
    EXPECT_FALSE(body("m3"));
    EXPECT_EQ(stored("c2"), 0);
    EXPECT_FALSE(fs::exists(messages));
}

TEST_F(BucketFixture, UnknownSessionsWaitAndAreGivenUpInTheThirdCountedLaunch) {
    store.conversation("c1", "mac", "claude", "s1");
    write("s1.json", bucket(numbered(1, 2)));
    write("ghost.json", bucket(numbered(10, 2)));

    // A run that is not after a sync reports the unknown session but leaves the attempts at 0.
    auto first = runImport(false);
    EXPECT_EQ(first.first, Outcome::deferred(1));
    EXPECT_EQ(first.second.unresolved, std::vector<std::string>{"ghost"});
    EXPECT_EQ(LegacyImport::deferredAttempts(MessageImport::importName, store.db), 0);
    // The known session's file goes at once. The unknown one stays on disk for the next run.
    EXPECT_FALSE(fs::exists(messages / "s1.json"));
    EXPECT_TRUE(fs::exists(messages / "ghost.json"));

    // Two runs in L1 count once and L2 makes it 2, so L3 is the third launch and ends the waiting.
    EXPECT_EQ(runImport(true, "L1").first, Outcome::deferred(1));
    EXPECT_EQ(runImport(true, "L1").first, Outcome::deferred(1));
    EXPECT_EQ(runImport(true, "L2").first, Outcome::deferred(1));
    auto last = runImport(true, "L3");
    EXPECT_EQ(last.first, Outcome::gaveUp(1));
    EXPECT_EQ(last.second.gaveUp, std::vector<std::string>{"ghost"});
    // A session that is given up is listed in both places of the report.
    EXPECT_EQ(last.second.unresolved, std::vector<std::string>{"ghost"});
    EXPECT_FALSE(fs::exists(messages));
    EXPECT_TRUE(LegacyImport::isDone(MessageImport::importName, store.db));
    // One backup for the whole import, reused while its folder exists.
    EXPECT_EQ(backupFolders().size(), 1u);
    // The file of the given-up session is gone from the message folder, and the backup still has
    // it.
    EXPECT_TRUE(fs::exists(backupFolders()[0] / "Messages" / "ghost.json"));

    // The folder reappearing after the marker is backed up again and removed.
    write("late.json", bucket(numbered(20, 1)));
    EXPECT_EQ(runImport().first, Outcome::alreadyDone());
    EXPECT_FALSE(fs::exists(messages));
    EXPECT_EQ(backupFolders().size(), 2u);
}

TEST_F(BucketFixture, ManyMessagesGoInBatchesOfAtMost1024) {
    store.conversation("c1", "mac", "claude", "s1");
    // 1500 messages make five chunks of 256 and one of 220. Four chunks are 1024 and a fifth would
    // make 1280, so 476 messages remain for the second batch.
    write("s1.json", bucket(numbered(1, 1500)));
    auto [outcome, report] = runImport();
    EXPECT_EQ(outcome, Outcome::imported({"s1"}));
    EXPECT_EQ(report.messages, 1500);
    // The fifth chunk of 256 would take the batch past 1024, so the first commit holds four chunks.
    EXPECT_EQ(pauses, (std::vector<std::int64_t>{1024, 1500, 1500}));
}

TEST_F(BucketFixture, ExistingIDsAreAskedInSlices) {
    store.conversation("c1", "mac", "claude", "s1");
    std::vector<DetailCachePersistItem> items;
    std::vector<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        items.push_back(DetailCachePersistItem{.messageID = "m" + std::to_string(i),
                                               .seq = i,
                                               .role = "system",
                                               .kind = "imported",
                                               .bodyEnc = std::vector<std::uint8_t>{1}});
        ids.push_back("m" + std::to_string(i));
    }
    MessageStore(store.db, [] {
        return 1;
    }).upsert("c1", items, std::nullopt, false, std::nullopt, false, false);
    // Puts one unknown id among the known ones and another at the end, 1002 ids in all. SQLite
    // limits the bound parameters of a statement, so a long list has to be split, and no id may be
    // lost or invented where the slices meet.
    ids.insert(ids.begin() + 399, "unknown-1");
    ids.push_back("unknown-2");
    const auto existing = MessageImport::existingIDs(store.db, "c1", ids);
    EXPECT_EQ(existing.size(), 1000u);
    EXPECT_FALSE(existing.count("unknown-1"));
    EXPECT_TRUE(existing.count("m999"));
    // No ids give an empty answer. The next check shows that the lookup is tied to the
    // conversation: "m1" exists, but in "c1".
    EXPECT_TRUE(MessageImport::existingIDs(store.db, "c1", {}).empty());
    EXPECT_TRUE(MessageImport::existingIDs(store.db, "c2", {"m1"}).empty());
}

TEST_F(BucketFixture, TimeToLiveComesFromTheSettingAndSaturates) {
    struct Case {
        std::optional<std::string> setting;
        std::int64_t expected;
    };
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    // Without a setting, or with 0 or a negative number, 30 days apply: 30 * 86,400,000 =
    // 2,592,000,000 ms. The value 5 gives 432,000,000 ms and the object form with 2 days gives
    // 172,800,000 ms. In the last case the product would overflow, so the result is held at the
    // largest value.
    for (const auto& c : {Case{std::nullopt, 2'592'000'000}, Case{"0", 2'592'000'000},
                          Case{"-4", 2'592'000'000}, Case{"5", 432'000'000},
                          Case{"{\"days\": 2}", 172'800'000}, Case{std::to_string(top / 1000), top}}) {
        // Removes the row of the case before, which would otherwise still apply to the case
        // without a setting.
        store.db.execute("DELETE FROM setting WHERE key = 'cache.detail_ttl_days'");
        if (c.setting)
            store.db.execute(
                "INSERT INTO setting (surface, key, scope, value_json, v, created_ms, updated_ms)"
                " VALUES ('shared', 'cache.detail_ttl_days', 'account', ?, 1, 1, 1)",
                {SQLiteValue(*c.setting)});
        EXPECT_EQ(MessageImport::timeToLive(store.db), c.expected) << c.setting.value_or("none");
    }
    // The import with a saturated time-to-live still stores its messages.
    store.conversation("c1", "mac", "claude", "s1");
    write("s1.json", bucket(numbered(1, 3)));
    EXPECT_EQ(runImport().first, Outcome::imported({"s1"}));
    EXPECT_EQ(stored(), 3);
}

TEST_F(BucketFixture, TheBackupIsMadeOnceAndNamedByItsStamp) {
    // No conversation exists for this session, so the folder stays and every run in this test has
    // something to import.
    write("ghost.json", bucket(numbered(1, 1)));
    runImport();
    ASSERT_EQ(backupFolders().size(), 1u);
    const auto first = backupFolders()[0];
    // The folder's name is stored as a JSON string, hence the quotes. That row is how the next run
    // finds the backup it can reuse.
    EXPECT_EQ(fixtures::settingValue(store.db, "migrations.import.detail_cache_buckets.backup"),
              "\"" + first.filename().string() + "\"");
    runImport();
    EXPECT_EQ(backupFolders(), std::vector<fs::path>{first});
    // With the remembered folder gone the next run cannot rely on the row and makes a new backup
    // under another name.
    fs::remove_all(first);
    runImport();
    ASSERT_EQ(backupFolders().size(), 1u);
    EXPECT_NE(backupFolders()[0], first);

    const auto a = MessageImport::backupTree(messages, backups, 1'700'000'000'000);
    // The same stamp again gets a counter, so the second copy does not mix with the first.
    const auto b = MessageImport::backupTree(messages, backups, 1'700'000'000'000);
    EXPECT_EQ(a.filename(), "detail_cache-1700000000000");
    EXPECT_EQ(b.filename(), "detail_cache-1700000000000-1");
    EXPECT_TRUE(fs::exists(b / "Messages" / "ghost.json"));
}

TEST_F(BucketFixture, KilledAfterAFlushTheRerunStoresTheRestOnce) {
    store.conversation("c1", "mac", "claude", "s1");
    write("s1.json", bucket(numbered(1, 1500)));
    const auto path = store.dir / "kx.sqlite3";
    store.db.close();

    // The first pause comes after the first batch committed and before the session's file goes.
    const int signal = fixtures::signalOfChild([&] {
        db::KXDB database(path, false, false);
        // The pause callback kills the process. SIGKILL cannot be caught, so no cleanup runs and
        // only what was committed remains.
        MessageImport::run(
            database, messages, backups, false, "L", 3, [] { ::raise(SIGKILL); }, clock.clock());
    });
    ASSERT_EQ(signal, SIGKILL);
    // The file must still be there after a partial import, since it is the only source for the
    // messages not yet stored.
    ASSERT_TRUE(fs::exists(messages / "s1.json"));

    db::KXDB database(path, false, false);
    // Exactly the first batch of four chunks of 256 was committed.
    EXPECT_EQ(database.scalarInt64("SELECT COUNT(*) FROM message"), 1024);
    auto [outcome, report] =
        MessageImport::run(database, messages, backups, false, "L", 3, {}, clock.clock());
    EXPECT_EQ(outcome, Outcome::imported({"s1"}));
    // The rerun reads the whole file again, skips the 1024 ids it finds in the table and stores
    // the other 476.
    EXPECT_EQ(report.skippedExisting, 1024);
    EXPECT_EQ(report.messages, 476);
    EXPECT_EQ(database.scalarInt64("SELECT COUNT(*) FROM message"), 1500);
    // The cached count covers all rows of the conversation, those of the killed run included, and
    // not just the 476 added now.
    EXPECT_EQ(database.scalarInt64("SELECT message_count FROM conversation_detail_cache"), 1500);
    EXPECT_FALSE(fs::exists(messages));
}
