/*
 * Checks the small status summary shown at a glance: the mood and text derived from its counts,
 * how old a sync may be, how the summary is stored in a shared folder, and how agent and computer
 * names map to short names, icons and shapes. Time is passed in as an argument, and the folder
 * comes from a resolver that the test replaces, so neither the real clock nor a real app group is
 * needed.
 */
#include "testing/TestEnvironment.hpp"
#include "watchkit/WatchAgentBrand.hpp"
#include "watchkit/WatchGlanceStore.hpp"
#include "watchkit/tests/WatchFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;

// The arguments here run waiting, total, online, running, while make takes waiting, running,
// online, total. All are plain integers, so a swapped pair would compile unnoticed.
WatchGlance glance(std::int64_t waiting, std::int64_t total, std::int64_t online, std::int64_t running) {
    return WatchGlance::make(at(0), waiting, running, online, total, std::nullopt, std::nullopt);
}

TEST(WatchGlanceTest, MoodSummaryAndPlaceholder) {
    using Mood = WatchGlance::RobotMood;
    // Waiting items outrank everything else. Next, having computers but none online means offline,
    // even with 2 running. With no computers at all the mood is idle, not offline.
    EXPECT_EQ(glance(1, 0, 0, 0).mood(), Mood::needsYou);
    EXPECT_EQ(glance(0, 3, 0, 2).mood(), Mood::offline);
    EXPECT_EQ(glance(0, 0, 0, 0).mood(), Mood::idle);
    EXPECT_EQ(glance(0, 2, 1, 1).mood(), Mood::working);
    // The all-is-well text needs both waiting and running at zero; with 4 running the counts are
    // spelled out, including the zero.
    EXPECT_EQ(glance(0, 0, 0, 0).summaryText(), "一切正常");
    EXPECT_EQ(glance(0, 0, 0, 4).summaryText(), "等你 0 · 运行中 4");
    const auto sample = WatchGlance::placeholder();
    EXPECT_EQ(sample.generatedAt, at(0));
    EXPECT_EQ(sample.topItem, "Codex · 删除 3 个文件");
}

TEST(WatchGlanceTest, FreshnessTable) {
    const auto now = at(10'000);
    // No sync at all is treated as stale by zero minutes, so it carries the "just now" label
    // rather than an empty one.
    EXPECT_EQ(WatchFreshness::evaluate(std::nullopt, now), WatchFreshness::stale(0));
    EXPECT_EQ(WatchFreshness::evaluate(std::nullopt, now).label(), "上次同步刚刚");
    // A sync time slightly ahead of the local clock is tolerated: 30 s ahead is fresh, 61 s ahead
    // is stale with its age held at 0.
    EXPECT_TRUE(WatchFreshness::evaluate(now + 30s, now).isFresh());
    EXPECT_EQ(WatchFreshness::evaluate(now + 61s, now), WatchFreshness::stale(0));
    EXPECT_TRUE(WatchFreshness::evaluate(now - 600s, now).isFresh());
    // Exactly 600 s is still fresh and half a second more is not. Minutes are rounded down: 600.5
    // s gives 10 and 3599 s gives 59.
    EXPECT_EQ(WatchFreshness::evaluate(now - 600500ms, now), WatchFreshness::stale(10));
    EXPECT_EQ(WatchFreshness::evaluate(now - 3599s, now), WatchFreshness::stale(59));
    // Further back than the clock's duration reaches from 2026.
    EXPECT_EQ(WatchFreshness::evaluate(WatchDate::parse("1700-01-01T00:00:00Z"), at(1'777'624'200)),
              WatchFreshness::stale(171'632'670));
    // The two ends of the clock's range: subtracting them directly would overflow, yet the result
    // must be the same as for any sync far in the future.
    EXPECT_EQ(WatchFreshness::evaluate(WatchTime::max(), WatchTime::min()), WatchFreshness::stale(0));
    EXPECT_EQ(WatchFreshness::stale(59).label(), "上次同步 59 分钟前");
    EXPECT_EQ(WatchFreshness::makeFresh().label(), "");
}

// Returns the same folder whatever group id is asked for, which sends the store's file into the
// test's temporary directory.
class FolderResolver final : public AppGroupContainerResolver {
public:
    explicit FolderResolver(std::filesystem::path folder)
        : folder_(std::move(folder)) {}
    std::optional<std::filesystem::path> containerURL(std::string_view) const override { return folder_; }

private:
    std::filesystem::path folder_;
};

TEST(WatchGlanceTest, StoreWritesOneGlanceAndToleratesMissingContainersAndFiles) {
    NoAppGroupContainers none;
    const WatchGlanceStore without(none);
    // Without a container, writing reports false, reading gives nothing and clearing is harmless.
    EXPECT_FALSE(without.write(WatchGlance::placeholder(), WatchGlanceStore::defaultAppGroupID));
    EXPECT_FALSE(without.read(WatchGlanceStore::defaultAppGroupID));
    without.clear(WatchGlanceStore::defaultAppGroupID);

    testing::TempDir dir("glance");
    FolderResolver resolver(dir.path());
    const WatchGlanceStore store(resolver);
    EXPECT_TRUE(store.write(WatchGlance::placeholder(), WatchGlanceStore::defaultAppGroupID));
    EXPECT_EQ(store.read(WatchGlanceStore::defaultAppGroupID), WatchGlance::placeholder());
    // The file must not be readable by other users of the system.
    EXPECT_EQ(std::filesystem::status(dir / "WatchGlance.json").permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    store.clear(WatchGlanceStore::defaultAppGroupID);
    EXPECT_FALSE(store.read(WatchGlanceStore::defaultAppGroupID));
    // Clearing again when the file is already gone must not fail.
    store.clear(WatchGlanceStore::defaultAppGroupID);
    // Valid JSON that lacks the glance's fields reads as no glance instead of raising an error.
    dir.write("WatchGlance.json", "{}");
    EXPECT_FALSE(store.read(WatchGlanceStore::defaultAppGroupID));
}

TEST(WatchGlanceTest, ShortNamesAndComputerShapes) {
    // Names are trimmed, and a blank or "UNKNOWN" one falls back to the generic agent label.
    EXPECT_EQ(WatchAgentBrand::shortName("  "), "智能体");
    EXPECT_EQ(WatchAgentBrand::shortName("UNKNOWN"), "智能体");
    EXPECT_EQ(WatchAgentBrand::shortName(" codex "), "Codex");
    EXPECT_EQ(WatchAgentBrand::iconAsset("dsh"), "AgentLogoColor-deepseek");
    EXPECT_TRUE(WatchAgentBrand::isTemplate("hermes"));
    EXPECT_EQ(WatchAgentBrand::assetKey("Claude Code"), "claude");

    struct Case {
        const char* name;
        std::optional<std::string> platform;
        WatchComputerForm form;
    };
    // The platform text helps when the name says nothing: "Office" alone is a desktop, but with
    // "Mac Studio" it becomes a display. "MacBook" beats "mini" when both occur. The PC row
    // carries the letters "mini" inside a longer word and is still expected as mini.
    const Case cases[] = {
        {"MacBook Air", std::nullopt, WatchComputerForm::laptop},
        {"Mac mini", std::nullopt, WatchComputerForm::mini},
        {"Build Server", std::nullopt, WatchComputerForm::mini},
        {"iMac", std::nullopt, WatchComputerForm::display},
        {"Office", "Mac Studio", WatchComputerForm::display},
        {"Office", std::nullopt, WatchComputerForm::desktop},
        {"Dominic PC", std::nullopt, WatchComputerForm::mini},
        {"MacBook mini", std::nullopt, WatchComputerForm::laptop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guessComputerForm(c.name, c.platform), c.form) << c.name;
}

} // namespace
} // namespace zentrova::watch
