// The model's usage members: when collection runs, how a status note reaches the views, both switches
// and their settings rows, the status line and its token figures, a quick switch-off and on, and the
// legacy usage import's one activity line.

#include "app/Localization/AppResources.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/UsageCollector.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "db/KXDB.hpp"
#include "db/Repositories/STRepository.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <random>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using testsupport::ModelWorld;

/// A model whose collector runs a usage tool that is not there, with a wake centre and no pending
/// withdrawals of its own.
struct UsageWorld {
    // `adjust` is captured by value and runs last inside the `ModelWorld` constructor, before the
    // model is made, so a test can override the settings below as well as the world's own.
    explicit UsageWorld(std::function<void(ZentrovaModelParts&)> adjust = {})
        : world(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [this, adjust](ZentrovaModelParts& p) {
            p.buildUsageCollector = true;
            // The runner gets the process's real sleeper, not the world's manual one, so advancing
            // virtual time does not move its waits.
            p.usageRunner =
                std::make_shared<CCUsageRunner>(std::nullopt, 90s, platform::SystemSleeper::shared());
            p.usageNotifications = &notifications;
            p.usagePendingWithdrawalsGiven = true;
            if (adjust)
                adjust(p);
        }) {}

    /// Signs this computer in as a new account (a fresh account database), `machine` in settings.json.
    /// access.key is gone again before the collector is synced, so that its runs and withdrawals find
    /// no account and reach no relay.
    void signIn(const std::string& machine = "") {
        // A new random secret for each call keeps accounts apart, so rows left by one test or loop
        // pass are not found by the next. All 32 bytes are replaced by letters: a draw of 27 gives
        // 27 % 26 = 1, which is 'b'.
        std::random_device random;
        std::string secret(32, '0');
        for (auto& c : secret)
            c = static_cast<char>('a' + random() % 26);
        world.put("access.key", R"({"token":"t","secret":")" +
                                    kit::Base64Coding::encode(platform::bytesOf(secret)) + R"("})");
        // Written before `loadCredentials` so that the load can find it. `machine` is pasted in
        // unescaped and must hold no quotes or backslashes; when empty, no settings file is
        // written.
        if (!machine.empty())
            world.put("settings.json",
                      R"({"serverUrl":"http://127.0.0.1:1","machineId":")" + machine + R"("})");
        // `onMain` drains the queue before it returns, so the load has had its turn before
        // access.key is removed on the next line. Removing the file earlier would leave nothing to
        // sign in with.
        world.onMain([&] { model().loadCredentials(); });
        std::filesystem::remove(world.data() / "access.key");
        world.onMain([&] { model().syncUsageCollector(); });
    }
    ZentrovaModel& model() const { return *world.model; }
    // Dereferences without a check, so the model must have been built with a collector, which the
    // constructor above asks for.
    UsageCollector& collector() const { return *world.model->usageCollector().peek(); }

    // Declared before `world` because the model's parts take its address during construction; this
    // order also destroys it after the world.
    platform::NotificationCenter notifications;
    ModelWorld world;
};

TEST(ZentrovaModelUsageTest, CollectionRunsOnlyWhenSignedInWithReportingOn) {
    struct Case {
        const char* name;
        bool signedIn;
        bool reporting;
        bool runs;
    } cases[] = {
        {"signed in, on", true, true, true},
        {"signed in, off", true, false, false},
        {"signed out, on", false, true, false},
        {"signed out, off", false, false, false},
    };
    for (const auto& c : cases) {
        UsageWorld w([&](ZentrovaModelParts& p) {
            // The default has to be in the store before the model is built, which is why it is set
            // in `adjust`. The "on" cases write nothing and so rely on reporting being on when the
            // default is absent.
            if (!c.reporting)
                p.defaults->set("usageReportingEnabled", false);
        });
        ASSERT_TRUE(w.model().usageCollector().peek()) << c.name;
        if (c.signedIn)
            w.signIn();
        // The signed-out cases have not been synced by `signIn`, so this call gives them their
        // decision. For the signed-in ones it is a second sync, which must leave the result
        // unchanged.
        w.world.onMain([&] { w.model().syncUsageCollector(); });
        EXPECT_EQ(w.collector().isLoopRunning(), c.runs) << c.name;
        if (!c.runs) {
            EXPECT_FALSE(w.model().usageStatus().peek().enabled) << c.name;
            EXPECT_FALSE(w.model().usageStatus().peek().isRunning) << c.name;
            EXPECT_EQ(w.model().usageReportText(), AppResources::tr(c.reporting ? "等待首次上报" : "已关闭"))
                << c.name;
        }
    }
}

TEST(ZentrovaModelUsageTest, AStatusNoteRaisesTheVersionAndRedrawsTheMenuBar) {
    UsageWorld w;
    int redraws = 0;
    w.world.onMain([&] { w.model().setOnMenuBarUsageChanged([&] { ++redraws; }); });
    const auto before = w.model().usageSnapshotVersion().peek();
    const UsageReportStatus status{.enabled = true, .isRunning = true};
    // The same status is noted twice in one turn on purpose: equal notes are not merged, so the
    // version rises by 2 and the callback runs twice.
    w.world.onMain([&] {
        w.model().noteUsageStatus(status);
        w.model().noteUsageStatus(status);
    });
    EXPECT_EQ(w.model().usageStatus().peek(), status);
    EXPECT_EQ(w.model().usageSnapshotVersion().peek(), before + 2);
    EXPECT_EQ(redraws, 2);
}

TEST(ZentrovaModelUsageTest, BothSwitchesWriteTheirDefaultsAndRaiseTheirRowsRevision) {
    UsageWorld w;
    w.signIn();
    const auto database = store::KXStoreProvider::shared().current();
    ASSERT_TRUE(database);
    struct Case {
        const char* settingKey;
        const char* defaultsKey;
        std::function<void(bool)> set;
    } cases[] = {
        {"usage_reporting.enabled", "usageReportingEnabled",
         [&](bool on) { w.model().setUsageReportingEnabled(on); }},
        {"usage_reporting.show_project_names", "usageShowProjectNames",
         [&](bool on) { w.model().setShowUsageProjectNames(on); }},
    };
    for (const auto& c : cases) {
        // Seeds the row with "true" so that switching off is a real change and `before` has a
        // known revision. The check for `rev + 1` then also catches a switch that writes its row
        // twice.
        database->st().setSetting(db::SettingSurface::mac, c.settingKey, db::SettingScope::device, "true",
                                  1000);
        const auto before = database->st().setting(db::SettingSurface::mac, c.settingKey);
        ASSERT_TRUE(before);
        w.world.onMain([&] { c.set(false); });
        const auto after = database->st().setting(db::SettingSurface::mac, c.settingKey);
        ASSERT_TRUE(after) << c.settingKey;
        EXPECT_EQ(after->valueJSON, "false") << c.settingKey;
        EXPECT_EQ(after->rev, before->rev + 1) << c.settingKey;
        EXPECT_EQ(after->scope, db::SettingScope::device) << c.settingKey;
        const auto stored = w.world.defaults->value(c.defaultsKey);
        // `asBool` returns an optional, so this asserts that a boolean is stored, not that it is
        // true; the next line checks its value.
        ASSERT_TRUE(stored && stored->asBool()) << c.defaultsKey;
        EXPECT_FALSE(*stored->asBool()) << c.defaultsKey;
    }
    EXPECT_FALSE(w.model().usageReportingEnabled().peek());
    EXPECT_FALSE(w.model().showUsageProjectNames().peek());
}

TEST(ZentrovaModelUsageTest, TheStatusLine) {
    UsageWorld w;
    // The manual clock stands still during the test, so ages measured from `now` stay exact
    // however long the loop takes.
    const auto now = w.world.clock->now();
    const auto tr = [](std::string_view key) { return AppResources::tr(key); };
    const auto minutesAgo = AppResources::tr("%lld 分钟前", {5});
    const auto today = AppResources::tr(" · 今日 ");
    // The rows also fix precedence: switched off hides an error, and an error hides a recent
    // report. Minutes are rounded down, so 5 min 59 s still reads as 5, and the token part is left
    // out when no figure is given.
    struct Case {
        bool reporting;
        UsageReportStatus status;
        std::string text;
    } cases[] = {
        {false, {.errorMessage = "boom"}, tr("已关闭")},
        {true, {.lastReportAt = now - 1min, .errorMessage = "boom"}, "boom"},
        {true, {.lastReportAt = now - 30s, .todayTokens = 1'234'567}, tr("刚刚") + today + "1.2M tokens"},
        {true, {.lastReportAt = now - 5min - 59s, .todayTokens = 999}, minutesAgo + today + "999 tokens"},
        {true, {.lastReportAt = now - 5min}, minutesAgo},
        {true, {.isRunning = true}, tr("正在上报…")},
        {true, {}, tr("等待首次上报")},
    };
    for (const auto& c : cases) {
        w.world.onMain([&] {
            // Set through the peer so that no switch-off task or settings write runs between the
            // cases.
            ZentrovaModelTestPeer::usageReportingEnabled(w.model()).set(c.reporting);
            ZentrovaModelTestPeer::usageStatus(w.model()).set(c.status);
        });
        EXPECT_EQ(w.model().usageReportText(), c.text) << c.text;
    }
}

TEST(ZentrovaModelUsageTest, CompactTokensPicksTheUnitOfTheRoundedFigure) {
    // The pairs around 999'950 matter most. 999'949 is 999.949K and rounds to 999.9K, but 999'950
    // would round to 1000.0K and so moves up to 1.0M; 999'950'000 does the same from M to B. B is
    // the largest unit, so bigger figures just grow, as in 2500.0B.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 tokens"},
        {999, "999 tokens"},
        {1000, "1.0K tokens"},
        {999'949, "999.9K tokens"},
        {999'950, "1.0M tokens"},
        {1'234'567, "1.2M tokens"},
        {999'950'000, "1.0B tokens"},
        {1'000'000'000, "1.0B tokens"},
        {2'500'000'000'000, "2500.0B tokens"},
    };
    for (const auto& [tokens, text] : cases)
        EXPECT_EQ(ZentrovaModel::compactTokens(tokens), text) << tokens;
}

TEST(ZentrovaModelUsageTest, SwitchingOffThenOnQuicklyLeavesCollectionRunning) {
    // On again in the same turn: the switch-off's task finds the switch moved and does nothing; on
    // again after the task began: it withdraws, then hands collection back to the switch.
    for (const bool sameTurn : {true, false}) {
        UsageWorld w;
        w.signIn();
        ASSERT_TRUE(w.collector().isLoopRunning());
        if (sameTurn) {
            // Both calls share one posted body, so a task queued by the switch-off cannot start on
            // the main queue until the switch is on again.
            w.world.onMain([&] {
                w.model().setUsageReportingEnabled(false);
                w.model().setUsageReportingEnabled(true);
            });
        } else {
            // Each `onMain` drains the queue, which lets the switch-off's task begin before the
            // second call turns the switch back on.
            w.world.onMain([&] { w.model().setUsageReportingEnabled(false); });
            w.world.onMain([&] { w.model().setUsageReportingEnabled(true); });
        }
        // The withdrawal, when it runs, finds no account and ends at once.
        EXPECT_TRUE(testing::eventually(ModelWorld::queue(), [&] {
            return w.collector().isLoopRunning() && w.model().usageStatus().peek().enabled;
        })) << sameTurn;
        // The condition above may already hold on its first look, so the queue is drained and the
        // state checked again to catch a late task that would stop the loop.
        ModelWorld::queue().drain();
        EXPECT_TRUE(w.model().usageReportingEnabled().peek());
        EXPECT_TRUE(w.collector().isLoopRunning()) << sameTurn;
    }
}

TEST(ZentrovaModelUsageTest, LegacyImportFailuresComeInOneActivityLine) {
    zentrova::testing::TempDir legacy{"zv-legacy-usage"};
    // Creates a directory under the cache file's name, so reading it as a file fails. The quota
    // history below is a real file whose content is an empty object, giving a second, different
    // failure.
    std::filesystem::create_directories(legacy.path() / "Zentrova" / "usage-cache-v2.json");
    platform::Files::writeAtomically(legacy.path() / "Zentrova" / "quota-history.json", "{}");
    UsageWorld w([&](ZentrovaModelParts& p) { p.legacyUsageDirectory = legacy.path(); });
    w.signIn("mac-1");
    const std::string prefix = "usage_quota_history";
    // Reads the activity afresh on each call, so the same lambda serves the wait and the later
    // checks.
    auto lines = [&] {
        std::vector<std::string> found;
        for (const auto& line : w.model().recentActivity().peek())
            if (line.find(prefix) != std::string::npos)
                found.push_back(line);
        return found;
    };
    ASSERT_TRUE(testing::eventually(ModelWorld::queue(), [&] { return !lines().empty(); }));
    // Gives a second line the chance to arrive before the count is taken; without it, one line per
    // failure could pass unnoticed.
    ModelWorld::queue().drain();
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find("usage_quota_history ("), std::string::npos) << lines()[0];
    // Both names must be in the same line: the filter selects by the quota name alone, so a
    // separate line for the cache would not satisfy this check.
    EXPECT_NE(lines()[0].find("usage_cache"), std::string::npos) << lines()[0];
}

} // namespace
} // namespace zentrova::app
