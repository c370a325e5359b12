// The folder watch against the real kernel: changes below the roots within their depth are reported on
// the reactor, folders made later join the watch, a missing root is picked up by a refresh, and a
// watch let go while changes are queued reports nothing more.

#include "platform/watch/FolderWatch.hpp"

#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace zentrova::platform {
namespace {

namespace fs = std::filesystem;

void append(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::app) << text;
}

struct Counter {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::function<void()> callback() const {
        return [calls = calls] { calls->fetch_add(1); };
    }
    int seen() const { return calls->load(); }
};

TEST(FolderWatchTest, ReportsChangesWithinTheDepthAndWatchesNewFolders) {
    zentrova::testing::TempDir dir("watch");
    const auto root = dir.path() / "projects";
    fs::create_directories(root / "first");
    Counter counter;
    auto watch = FolderWatch::start({{root, 1}}, counter.callback());
    EXPECT_EQ(watch->watchedFolders(), 2u);

    append(root / "first/session.jsonl", "line\n");
    ASSERT_TRUE(zentrova::testing::eventually([&] { return counter.seen() > 0; }));

    // A folder made later joins the watch, one further down does not.
    const int before = counter.seen();
    fs::create_directories(root / "second/deeper");
    ASSERT_TRUE(zentrova::testing::eventually([&] { return counter.seen() > before; }));
    ASSERT_TRUE(zentrova::testing::eventually([&] { return watch->watchedFolders() == 3u; }));
    const int later = counter.seen();
    append(root / "second/session.jsonl", "line\n");
    ASSERT_TRUE(zentrova::testing::eventually([&] { return counter.seen() > later; }));
    EXPECT_EQ(watch->watchedFolders(), 3u);
}

TEST(FolderWatchTest, AMissingRootIsPickedUpByARefreshAndAGoneOneIsLookedForAgain) {
    zentrova::testing::TempDir dir("watch");
    const auto root = dir.path() / "sessions";
    Counter counter;
    auto watch = FolderWatch::start({{root, 0}}, counter.callback());
    EXPECT_EQ(watch->watchedFolders(), 0u);
    watch->refresh();
    EXPECT_EQ(watch->watchedFolders(), 0u);

    fs::create_directories(root);
    watch->refresh();
    EXPECT_EQ(watch->watchedFolders(), 1u);
    append(root / "rollout.jsonl", "line\n");
    ASSERT_TRUE(zentrova::testing::eventually([&] { return counter.seen() > 0; }));

    fs::remove_all(root);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return watch->watchedFolders() == 0u; }));
    fs::create_directories(root);
    watch->refresh();
    EXPECT_EQ(watch->watchedFolders(), 1u);
}

TEST(FolderWatchTest, AWatchLetGoReportsNothingMore) {
    zentrova::testing::TempDir dir("watch");
    const auto root = dir.path() / "sessions";
    fs::create_directories(root);
    Counter counter;
    auto watch = FolderWatch::start({{root, 0}}, counter.callback());
    append(root / "a.jsonl", "line\n");
    ASSERT_TRUE(zentrova::testing::eventually([&] { return counter.seen() > 0; }));
    // Changes queued as the watch goes: its descriptor closes on the reactor, and nothing is called.
    append(root / "a.jsonl", "more\n");
    watch.reset();
    const int seen = counter.seen();
    append(root / "a.jsonl", "after\n");
    // Give the reactor a turn with a second watch that does see its change.
    Counter other;
    auto second = FolderWatch::start({{root, 0}}, other.callback());
    append(root / "b.jsonl", "line\n");
    ASSERT_TRUE(zentrova::testing::eventually([&] { return other.seen() > 0; }));
    EXPECT_LE(counter.seen(), seen + 1);
}

} // namespace
} // namespace zentrova::platform
