#include "app/UI/UsagePanelWindowModel.hpp"

#include "UsageWindowFixtures.hpp"
#include "UsageWindowTestSupport.hpp"
#include "app/Localization/AppResources.hpp"
#include "kit/Usage/UsageCSVExporter.hpp"
#include "testing/FakeFileSavePanel.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using usagewindowtest::FakeUsageWindowModel;

namespace {

std::string readWholeExport(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct WindowModelFixture : ::testing::Test {
    platform::MainQueue queue;
    platform::ManualClock clock{usagewindowtest::fixtureNow()};
    platform::ManualSleeper sleeper{clock};
    FakeUsageWindowModel app{queue.executor()};
    zentrova::testing::FakeFileSavePanel savePanel;
    std::shared_ptr<UsagePanelWindowModel> model =
        UsagePanelWindowModel::make({&app, queue.executor(), &sleeper, &clock, &savePanel, "Asia/Shanghai"});
    int changes = 0;

    WindowModelFixture() {
        model->setOnChange([this] { ++changes; });
    }
    ~WindowModelFixture() override {
        model.reset();
        queue.drain();
    }
};

} // namespace

TEST_F(WindowModelFixture, PressesWithinTheBusyTimeRefreshOnceAndTheBusyStateEndsTwoSecondsAfterTheFirst) {
    EXPECT_EQ(model->page(), UsagePanelPage::usage);
    EXPECT_EQ(model->spendPeriod(), kit::UsageSpendPeriod::today);
    model->refresh();
    queue.drain();
    sleeper.advance(milliseconds(800));
    queue.drain();
    model->refresh();
    sleeper.advance(milliseconds(800));
    queue.drain();
    model->refresh();
    EXPECT_EQ(app.refreshes, 1);
    EXPECT_TRUE(model->isRefreshing());
    sleeper.advance(milliseconds(399));
    queue.drain();
    EXPECT_TRUE(model->isRefreshing());
    sleeper.advance(milliseconds(1));
    queue.drain();
    EXPECT_FALSE(model->isRefreshing());
    model->refresh();
    EXPECT_EQ(app.refreshes, 2);
}

TEST_F(WindowModelFixture, PageAndPeriodAreTheModelsAndEveryDataRequestPassesThePeriod) {
    model->setPage(UsagePanelPage::settings);
    model->setSpendPeriod(kit::UsageSpendPeriod::month);
    EXPECT_EQ(changes, 2);
    model->setPage(UsagePanelPage::settings); // unchanged: nothing announced
    EXPECT_EQ(changes, 2);
    (void)model->panelData();
    ASSERT_FALSE(app.periodsAsked.empty());
    EXPECT_EQ(app.periodsAsked.back(), kit::UsageSpendPeriod::month);
}

TEST_F(WindowModelFixture, ExportDoesNothingWithoutCollectorOrSnapshot) {
    app.collector = false;
    app.snapshot = usagewindowtest::fixtureSnapshot();
    model->exportCSV();
    app.collector = true;
    app.snapshot.reset();
    model->exportCSV();
    EXPECT_TRUE(savePanel.seen.empty());
    EXPECT_FALSE(model->exportFailure());
}

TEST_F(WindowModelFixture, ProposedNameUsesTheLocalDay) {
    // 00:30 in Shanghai on 8 March is still 7 March in UTC.
    clock.setWallTime(sys_days{year{2026} / March / 7} + hours{16} + minutes{30});
    EXPECT_EQ(model->proposedExportName(), "zentrova-usage-2026-03-08.csv");
}

TEST_F(WindowModelFixture, ExportWritesTheSnapshotAsItWasWhenTheDialogOpened) {
    zentrova::testing::TempDir dir("export");
    const auto snapshot = usagewindowtest::fixtureSnapshot();
    app.snapshot = snapshot;
    savePanel.answer = dir / "usage.csv";
    savePanel.whileOpen = [&] { app.snapshot = kit::UsageSnapshotV2{}; };
    model->exportCSV();
    ASSERT_EQ(savePanel.seen.size(), 1u);
    EXPECT_EQ(savePanel.seen[0].proposedName, "zentrova-usage-2026-03-07.csv");
    EXPECT_EQ(savePanel.seen[0].allowedExtensions, std::vector<std::string>{"csv"});
    EXPECT_EQ(readWholeExport(dir / "usage.csv"),
              kit::UsageCSVExporter::csv(snapshot, kit::UsageRange::seven, clock.now(),
                                         usagewindowtest::fixtureCalendar()));
    EXPECT_FALSE(model->exportFailure());

    // Cancelled: nothing written.
    std::filesystem::remove(dir / "usage.csv");
    savePanel.answer.reset();
    model->exportCSV();
    EXPECT_FALSE(std::filesystem::exists(dir / "usage.csv"));
}

TEST_F(WindowModelFixture, AFailedExportSaysSoWithTheReason) {
    zentrova::testing::TempDir dir("export");
    { std::ofstream(dir / "not-a-folder") << "x"; }
    app.snapshot = usagewindowtest::fixtureSnapshot();
    savePanel.answer = dir / "not-a-folder" / "usage.csv";
    const int before = changes;
    model->exportCSV();
    ASSERT_TRUE(model->exportFailure());
    EXPECT_EQ(model->exportFailure()->rfind(AppResources::tr("导出失败："), 0), 0u);
    EXPECT_GT(model->exportFailure()->size(), AppResources::tr("导出失败：").size()); // with the reason
    EXPECT_GT(changes, before);
    model->clearExportFailure();
    EXPECT_FALSE(model->exportFailure());
}

TEST_F(WindowModelFixture, AFailedExportLeavesTheEarlierFileWhole) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop root";
    zentrova::testing::TempDir dir("export");
    const auto target = dir / "usage.csv";
    { std::ofstream(target) << "day,agent,model,tokens,cost,requests\nearlier\n"; }
    std::filesystem::permissions(dir.path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    app.snapshot = usagewindowtest::fixtureSnapshot();
    savePanel.answer = target;
    model->exportCSV();
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(model->exportFailure());
    EXPECT_EQ(readWholeExport(target), "day,agent,model,tokens,cost,requests\nearlier\n");
}
