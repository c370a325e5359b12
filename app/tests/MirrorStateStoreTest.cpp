/*
 * Exercises the file that keeps mirror progress per account and server, together with the replay
 * proof stored in it. The store tests follow a state through save, load and remove on a real
 * temporary folder, checking permissions, replacement and survival of a killed writer. The proof
 * tests feed transcript lines to MirrorReplay::prepare, which returns the lines still to be
 * handled and a new proof to pass to the next call. Offsets and line lists must agree for a proof
 * to carry on, so the helpers build both from the same numbered lines.
 */
#include "app/Sessions/MirrorStateStore.hpp"

#include "app/Sessions/MirrorTime.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/ChildTestRun.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace zentrova::app {
namespace {

// Lines depend only on their number, so ranges overlap exactly: numberedLines(5, 101) equals the
// last five of numberedLines(105).
std::vector<std::string> numberedLines(int count, int from = 1) {
    std::vector<std::string> lines;
    for (int i = from; i < from + count; ++i) {
        lines.push_back("{\"line\":" + std::to_string(i) + "}");
    }
    return lines;
}

// Adds one byte per line for the newline that the strings leave out but file offsets count. Three
// lines of 10 characters give 33.
std::uint64_t byteTotal(const std::vector<std::string>& lines) {
    std::uint64_t total = 0;
    for (const auto& line : lines) {
        total += line.size() + 1;
    }
    return total;
}

// The name is "state-", 16 lowercase hex digits and ".json", 27 characters in all. A change in one
// account byte or in the server must change it, otherwise two accounts would share and overwrite
// one state file.
TEST(MirrorStateStoreTest, FileNameFollowsAccountAndServer) {
    const MirrorStateStore store{"/state", {1, 2, 3}, "https://relay.example.test/"};
    const std::string name = store.fileURL().filename().string();
    ASSERT_EQ(name.size(), std::string("state-").size() + 16 + std::string(".json").size());
    EXPECT_EQ(name.substr(0, 6), "state-");
    for (const char c : name.substr(6, 16)) {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << name;
    }
    EXPECT_EQ(store.fileURL().parent_path(), "/state");
    EXPECT_NE((MirrorStateStore{"/state", {1, 2, 3}, "https://other.example.test/"}.fileURL()),
              store.fileURL());
    EXPECT_NE((MirrorStateStore{"/state", {1, 2, 4}, "https://relay.example.test/"}.fileURL()),
              store.fileURL());
}

// An unknown key such as "extra" is ignored, but a missing required key, a negative offset, a
// wrongly typed path, an incomplete replay or an absent or different version is not. In those
// cases load returns the default state instead of throwing, so a caller cannot tell a damaged file
// from an empty one.
TEST(MirrorStateStoreTest, LoadRules) {
    const std::string good =
        R"({"version":1,"codexRev":2,"sessions":{"s1":{"offset":10,"nextLine":2,"managed":false,"ended":true,"extra":1}}})";
    const auto loaded = MirrorState::load(good);
    ASSERT_EQ(loaded.sessions.size(), 1U);
    EXPECT_EQ(loaded.codexRev, 2);
    EXPECT_EQ(loaded.sessions.at("s1").offset, 10U);
    EXPECT_TRUE(loaded.sessions.at("s1").ended);

    for (
        const std::string bad : {
            R"({"version":2,"sessions":{}})",
            R"({"version":1,"sessions":{"s1":{"offset":1,"nextLine":0,"ended":false}}})",
            R"({"version":1,"sessions":{"s1":{"offset":-1,"nextLine":0,"managed":false,"ended":false}}})",
            R"({"version":1,"sessions":{"s1":{"offset":1,"nextLine":0,"managed":false,"ended":false,"path":3}}})",
            R"({"version":1,"sessions":{"s1":{"offset":1,"nextLine":0,"managed":false,"ended":false,"replay":{"count":1}}}})",
            R"({"sessions":{}})",
            "not json",
            "",
        }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(MirrorState::load(bad), MirrorState{});
    }
}

// Optional fields are left out while unset. The four keys written here have to stay, since load
// turns down a session that lacks "managed", for example.
TEST(MirrorStateStoreTest, DefaultRecordWritesOnlyItsRequiredKeys) {
    const auto json = MirrorSessionState{}.encode();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"ended", "managed", "nextLine", "offset"}));
}

// Neither parent folder exists yet, so save has to create them and give the innermost one mode
// 0700. Both times end in .5, which a double holds exactly, so the comparison after the round trip
// does not depend on rounding.
TEST(MirrorStateStoreTest, SavesOwnerOnlyAndRoundTrips) {
    testing::TempDir dir("state");
    const MirrorStateStore store{dir / "terminal-mirror" / "codex", {9, 9}, "http://127.0.0.1:1/"};
    MirrorState state;
    state.codexRev = 2;
    MirrorSessionState session;
    session.peltoSessionId = "relay-1";
    session.offset = 1234;
    session.nextLine = 7;
    session.path = "/home/me/project";
    session.shared = true;
    session.hintedCount = -1;
    // This proof covers 33 bytes while the session's offset is 1234. The state still round-trips,
    // so save and load do not check the two against each other; keeping them in step is up to the
    // code that fills the session.
    session.replay =
        MirrorReplay::prepare(std::nullopt, 0, byteTotal(numberedLines(3)), numberedLines(3)).proof;
    MirrorReplyTracker tracker;
    tracker.sessionID = "relay-1";
    tracker.ready = MirrorReplyTracker::Receipt{40, 12, MirrorTime::fromReferenceSeconds(788000000.5)};
    tracker.failures = 2;
    tracker.retryAfter = MirrorTime::fromReferenceSeconds(788000100.5);
    session.replyTracker = tracker;
    state.sessions["thread-1"] = session;
    store.save(state);
    EXPECT_EQ(testing::fileMode(store.fileURL()), 0600U);
    EXPECT_EQ(testing::fileMode(store.fileURL().parent_path()), 0700U);
    EXPECT_EQ(store.load(), state);

    store.remove();
    // After remove there is no file, and load answers with the default state rather than an error.
    EXPECT_EQ(store.load(), MirrorState{});
}

TEST(MirrorStateStoreTest, AStateNeverWrittenCountsAsRemovedAndOtherFailuresStillReport) {
    // A sign-out removes the state of every engine, also of one that never mirrored a session.
    testing::TempDir dir("state");
    const MirrorStateStore neverMadeFolder{dir / "terminal-mirror" / "dsh", {7}, "http://127.0.0.1:1/"};
    EXPECT_NO_THROW(neverMadeFolder.remove());
    std::filesystem::create_directories(dir / "terminal-mirror");
    // The folder exists this time but the file does not, which is a different failure of the
    // system call than a missing folder. Both count as already removed.
    const MirrorStateStore neverWritten{dir / "terminal-mirror", {7}, "http://127.0.0.1:1/"};
    EXPECT_NO_THROW(neverWritten.remove());
    neverWritten.save(MirrorState{});
    neverWritten.remove();
    EXPECT_NO_THROW(neverWritten.remove());

    // What stands in the file's place and cannot be unlinked is a failure the caller hears of.
    std::filesystem::create_directories(neverWritten.fileURL() / "inside");
    // The inner folder keeps the directory from being empty, so even a removal call that accepts
    // directories fails on it.
    EXPECT_THROW(neverWritten.remove(), platform::FileError);
}

TEST(MirrorStateStoreTest, ASaveOfWhatTheFileHoldsLeavesItAndAnotherStateReplacesIt) {
    testing::TempDir dir("state");
    const MirrorStateStore store{dir / "terminal-mirror", {4, 2}, "http://127.0.0.1:1/"};
    MirrorState state;
    MirrorSessionState session;
    session.peltoSessionId = "relay-1";
    session.offset = 10;
    state.sessions["thread-1"] = session;
    // The inode tells a replaced file from an untouched one: putting a new file at the path
    // changes it, while skipping the write keeps it. Zero stands for a failed stat, hence the
    // check of the first value before it is compared.
    const auto inode = [&] {
        struct stat info {};
        return ::stat(store.fileURL().c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    store.save(state);
    const auto first = inode();
    ASSERT_NE(first, ino_t(0));
    store.save(state);
    EXPECT_EQ(inode(), first) << "the same bytes are not written again";

    state.sessions["thread-1"].offset = 20;
    store.save(state);
    EXPECT_NE(inode(), first) << "another state replaces the file";
    EXPECT_EQ(store.load(), state);

    // A file opened to others is replaced by an owner-only one even when its bytes are the same.
    const auto second = inode();
    ::chmod(store.fileURL().c_str(), 0644);
    store.save(state);
    EXPECT_NE(inode(), second);
    EXPECT_EQ(testing::fileMode(store.fileURL()), 0600U);
}

TEST(MirrorStateStoreTest, PrepareMatchesARewrittenTranscript) {
    const auto first = numberedLines(100);
    const auto proof = MirrorReplay::prepare(std::nullopt, 0, byteTotal(first), first).proof;
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->count, 100);

    // The same 100 lines and 5 more, read again from the start: only the 5 are new.
    auto rewritten = numberedLines(105);
    // The offset is where the old read ended, 1192, but the lines cover the file from byte 0 to
    // the end at 1257. Prepare has to notice this and drop the first 100 lines, or they would be
    // handled twice.
    auto again = MirrorReplay::prepare(proof, byteTotal(first), byteTotal(rewritten), rewritten);
    EXPECT_EQ(again.lines, numberedLines(5, 101));
    ASSERT_TRUE(again.proof);
    EXPECT_EQ(again.proof->count, 105);

    // Line 1 changed: every line is new.
    rewritten[0] = "{\"line\":\"changed\"}";
    again = MirrorReplay::prepare(proof, 0, byteTotal(rewritten), rewritten);
    EXPECT_EQ(again.lines.size(), 105U);
}

TEST(MirrorStateStoreTest, PrepareContinuationsAndReadsWithoutProof) {
    const auto first = numberedLines(10);
    const auto proof = MirrorReplay::prepare(std::nullopt, 0, byteTotal(first), first).proof;
    const auto more = numberedLines(3, 11);
    const std::uint64_t start = byteTotal(first);

    const auto continued = MirrorReplay::prepare(proof, start, start + byteTotal(more), more);
    EXPECT_EQ(continued.lines, more);
    ASSERT_TRUE(continued.proof);
    const auto whole = numberedLines(13);
    // Reading 10 lines and then 3 must give the same proof as reading 13 at once, so a proof does
    // not depend on how the reads were split.
    EXPECT_EQ(continued.proof, MirrorReplay::prepare(std::nullopt, 0, byteTotal(whole), whole).proof);

    // Without a proof, a read that starts past byte 0 cannot begin one, because the earlier lines
    // that belong in the chain were not seen.
    EXPECT_EQ(MirrorReplay::prepare(std::nullopt, start, start + byteTotal(more), more).proof, std::nullopt);
    // The three lines take 36 bytes. The first pair claims 37 and the second ends before it
    // starts, so the chain cannot be continued: the lines are still passed on, but the proof is
    // given up.
    for (const auto& [offset, end] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {start, start + byteTotal(more) + 1}, {start + 100, start}}) {
        const auto lost = MirrorReplay::prepare(proof, offset, end, more);
        EXPECT_EQ(lost.lines, more);
        EXPECT_EQ(lost.proof, std::nullopt);
    }
    // With no lines there is nothing to add, so the old proof comes back unchanged, and a missing
    // one stays missing.
    EXPECT_EQ(MirrorReplay::prepare(proof, 5, 9, {}).proof, proof);
    EXPECT_EQ(MirrorReplay::prepare(std::nullopt, 5, 9, {}).proof, std::nullopt);
}

TEST(MirrorStateStoreTest, ProofHasAFixedCeiling) {
    const auto lines = numberedLines(10000);
    const auto proof = MirrorReplay::prepare(std::nullopt, 0, byteTotal(lines), lines).proof;
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->checkpoints.size(), 160 * MirrorReplay::stampBytes);
    EXPECT_EQ(proof->recent.size(), 128 * MirrorReplay::stampBytes);
    EXPECT_FALSE(proof->stamp(100));
    EXPECT_TRUE(proof->stamp(128));
    EXPECT_TRUE(proof->stamp(8192));
    EXPECT_FALSE(proof->stamp(9872));
    EXPECT_TRUE(proof->stamp(9873));
    EXPECT_TRUE(proof->stamp(9900));
    EXPECT_FALSE(proof->stamp(10001));
    // A stamp is the chain up to its line: a prefix's proof holds the same stamp.
    const std::vector<std::string> prefix(lines.begin(), lines.begin() + 128);
    EXPECT_EQ(proof->stamp(128),
              MirrorReplay::prepare(std::nullopt, 0, byteTotal(prefix), prefix).proof->stamp(128));
}

// The child of the next test: saves in a loop until it is killed.
TEST(MirrorStateStoreTest, SaveLoopChild) {
    const char* folder = std::getenv("ZENTROVA_MIRROR_SAVE_LOOP");
    if (folder == nullptr)
        GTEST_SKIP() << "only run as the next test's child process";
    const MirrorStateStore store{folder, {1}, "http://127.0.0.1/"};
    MirrorState state;
    for (std::uint64_t round = 0;; ++round) {
        MirrorSessionState session;
        // The offset changes in every round, so the bytes differ each time; a save of unchanged
        // bytes would leave the file alone and give the kill nothing to interrupt. The path length
        // varies the file size, and 50 session names keep the state from growing without end.
        session.offset = round;
        session.path = std::string(std::size_t(round % 5000), 'p');
        state.sessions["s" + std::to_string(round % 50)] = session;
        store.save(state);
        if (round == 0) {
            // Tells the parent that saving has begun, so its kill lands among saves however slowly
            // this process started.
            std::ofstream(std::string(folder) + "/saving");
        }
    }
}

TEST(MirrorStateStoreTest, AKilledSaverNeverLeavesAnUndecodableFile) {
    testing::TempDir dir("killed");
    // The account and server must equal those in the child, because the file name is derived from
    // them and the parent would otherwise read a different file.
    const MirrorStateStore store{dir.path(), {1}, "http://127.0.0.1/"};
    const auto environment =
        testing::ChildTestRun::environmentWith({{"ZENTROVA_MIRROR_SAVE_LOOP", dir.path().string()}});
    for (int round = 0; round < 12; ++round) {
        // The marker of the previous round has to go before the new child starts, or the wait
        // below would end at once.
        std::filesystem::remove(dir.path() / "saving");
        testing::ChildTestRun saver("MirrorStateStoreTest.SaveLoopChild", environment);
        ASSERT_GT(saver.pid(), 0);
        // A loaded machine can take seconds to start the child; the kill's moment counts from its first save.
        const auto startBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(dir.path() / "saving") &&
               std::chrono::steady_clock::now() < startBy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The delay grows from 3 to 410 milliseconds over the 12 rounds, so the kills fall at
        // different points of the save loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 37 * round));
        saver.kill();
        const auto bytes = platform::Files::read(store.fileURL());
        if (bytes) {
            // Uses decode because load would turn a damaged file into the default state and hide
            // the very failure this looks for.
            EXPECT_NO_THROW(MirrorState::decode(platform::json::parse(*bytes))) << "round " << round;
        }
    }
    // A missing file is passed over inside the loop, so this makes sure that the saves did leave
    // one in the end.
    EXPECT_TRUE(std::filesystem::exists(store.fileURL()));
}

} // namespace
} // namespace zentrova::app
