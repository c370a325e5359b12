// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectHandledStore.hpp"

#include "app/Inject/Service/TerminalNoteStore.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using zentrova::testing::TempDir;
using Clock = std::chrono::system_clock;
using Ack = kit::TerminalInjectAck;

// Checks two stores that keep their data in JSON files, using real files in temporary folders. The
// first remembers which request ids were handled and the acks for them, limited by age and by
// number; the second keeps notes per session, sealed under a data key. Tests either write a file
// by hand and load it, or save and then inspect both the raw text and the loaded result. This
// fixed instant is passed in as "now", which keeps the age limits exact.
const Clock::time_point injectNow = Clock::from_time_t(1'800'000'000);

Clock::time_point secondsBefore(double s) {
    return injectNow - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

TEST(TerminalInjectHandledStoreTest, LoadsWithinRetentionAndRebuildsAcks) {
    TempDir dir;
    TerminalInjectHandledStore store(dir / "inject-handled.json");
    // The same instant as injectNow, as a number for the JSON. "young" is 89999.5 seconds old and
    // stays; "old" is exactly 90000 seconds old and goes, so the limit itself is already too old.
    const double t = 1'800'000'000;
    platform::Files::writeAtomically(store.fileURL(), platform::json::writeCompact(platform::Json::parse(R"({
        "young": {"at": )" + std::to_string(t - 89999.5) + R"(, "result": "sent", "ackAt": 42},
        "old": {"at": )" + std::to_string(t - 90000) + R"(, "result": "sent"},
        "noAckAt": {"at": 1799999000.1234, "result": "refused", "reason": "expired"},
        "noResult": {"at": 1799999000, "reason": "ignored"},
        "future": {"at": 1800000500}
    })")));
    const auto loaded = store.load(injectNow);
    EXPECT_EQ(loaded.handled.size(), 4u);
    EXPECT_FALSE(loaded.handled.contains("old"));
    EXPECT_EQ(loaded.acks.at("young").at, 42);
    // With no ackAt the ack takes its time from "at", turned from seconds into whole milliseconds:
    // 1799999000.1234 becomes 1799999000123.
    EXPECT_EQ(loaded.acks.at("noAckAt").at, 1'799'999'000'123);
    EXPECT_EQ(loaded.acks.at("noAckAt").reason, std::optional<std::string>("expired"));
    EXPECT_EQ(loaded.acks.at("noAckAt").result, Ack::Result::refused);
    // An entry without a result still counts as handled, so its request is not repeated, but there
    // is no ack to rebuild from it.
    EXPECT_FALSE(loaded.acks.contains("noResult"));
    EXPECT_TRUE(loaded.handled.contains("future"));

    // Broken content loads as an empty store instead of throwing.
    platform::Files::writeAtomically(store.fileURL(), "not json");
    EXPECT_TRUE(store.load(injectNow).handled.empty());
}

TEST(TerminalInjectHandledStoreTest, SavesOwnerOnlyNewestFiveThousandWithoutDrafts) {
    TempDir dir;
    // The "state" folder does not exist yet; save() has to create it.
    TerminalInjectHandledStore store(dir / "state" / "inject-handled.json");
    std::map<std::string, Clock::time_point> handled;
    // r0 is 5001 seconds old and r5000 one second old, all within the age limit. The cap of 5000
    // therefore drops exactly one, the oldest, r0.
    for (int i = 0; i < 5001; ++i)
        handled["r" + std::to_string(i)] = secondsBefore(5001 - i);
    handled["expired"] = secondsBefore(90000);
    Ack ack;
    ack.id = "r5000";
    ack.result = Ack::Result::sent;
    ack.at = 7;
    // Set only to show that the draft stays out of the file, while the rest of the ack is written.
    ack.replacedDraft = "my secret draft";
    store.save(handled, {{"r5000", ack}}, injectNow);

    EXPECT_EQ(testing::fileMode(store.fileURL()), 0600u);
    const auto text = *platform::Files::read(store.fileURL());
    EXPECT_EQ(text.find("my secret draft"), std::string::npos);
    const auto loaded = store.load(injectNow);
    EXPECT_EQ(loaded.handled.size(), 5000u);
    EXPECT_FALSE(loaded.handled.contains("r0"));
    EXPECT_FALSE(loaded.handled.contains("expired"));
    ASSERT_TRUE(loaded.acks.contains("r5000"));
    EXPECT_EQ(loaded.acks.at("r5000").at, 7);
    EXPECT_FALSE(loaded.acks.at("r5000").replacedDraft);
}

class TerminalNoteStoreTest : public ::testing::Test {
protected:
    // Declared before store, which is initialised from its path.
    TempDir dir;
    TerminalNoteStore store{dir.path()};
    kit::DataKeySessionEncryptor key{platform::Bytes(32, 1)};
    kit::DataKeySessionEncryptor otherKey{platform::Bytes(32, 2)};
};

TEST_F(TerminalNoteStoreTest, KeepsSealedNotesOwnerOnlyPerSession) {
    EXPECT_EQ(store.count("s"), 0);
    ASSERT_TRUE(store.save("s", "a1", "first draft", key));
    EXPECT_EQ(testing::fileMode(store.fileURL()), 0600u);
    EXPECT_EQ(platform::Files::read(store.fileURL())->find("first draft"), std::string::npos);
    // Saving under an id already present replaces that note, so "s" ends with two notes, not
    // three.
    ASSERT_TRUE(store.save("s", "a1", "replaced", key));
    ASSERT_TRUE(store.save("s", "a2", "second", key));
    ASSERT_TRUE(store.save("t", "b1", "other session", key));
    EXPECT_EQ(store.load("s", key),
              (std::map<std::string, std::string>{{"a1", "replaced"}, {"a2", "second"}}));
    // Notes sealed under another key are left out rather than reported as an error. Counting needs
    // no key, so count() still gives 2.
    EXPECT_TRUE(store.load("s", otherKey).empty());
    EXPECT_EQ(store.count("s"), 2);

    store.remove("t", "b1");
    const auto json = platform::Json::parse(*platform::Files::read(store.fileURL()));
    // Removing a session's last note removes the session's entry too, leaving no empty object
    // behind.
    EXPECT_FALSE(json.contains("t"));
    EXPECT_EQ(store.load("s", key).size(), 2u);
}

TEST_F(TerminalNoteStoreTest, AnUnreadableFileIsMovedAsideUnderAFreeName) {
    platform::Files::writeAtomically(store.fileURL(), "{broken");
    // save() refuses rather than overwrite what it cannot parse; the moved file below still holds
    // the broken text.
    EXPECT_FALSE(store.save("s", "a", "x", key));
    // The largest possible count, so an unreadable file cannot be mistaken for an empty one, which
    // counts 0.
    EXPECT_EQ(store.count("s"), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(store.load("s", key).empty());
    const auto at = Clock::from_time_t(1'800'000'123);
    platform::Files::writeAtomically(dir / "terminal-notes.unreadable-1800000123.json", "taken");
    platform::Files::writeAtomically(dir / "terminal-notes.unreadable-1800000123-2.json", "taken");
    const auto moved = store.quarantine(at);
    ASSERT_TRUE(moved);
    // The plain name and "-2" are both taken, so the suffix moves on to "-3" and neither existing
    // file is replaced.
    EXPECT_EQ(moved->filename(), "terminal-notes.unreadable-1800000123-3.json");
    EXPECT_EQ(*platform::Files::read(*moved), "{broken");
    // Nothing is left to move the second time, and the store then behaves as a new, empty one.
    EXPECT_FALSE(store.quarantine(at));
    EXPECT_EQ(store.count("s"), 0);
}

} // namespace
} // namespace zentrova::app
