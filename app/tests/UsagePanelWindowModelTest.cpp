/*
 * Tests the window model behind the usage panel: the busy time after a refresh, page and period
 * changes, and the CSV export. The fixture runs the model against a fake app, a hand-moved clock
 * and a main queue that runs its work when drained, so a test moves time with the sleeper and then
 * drains the queue to see the effect. Export tests follow the snapshot from the fake app through
 * the save panel to a file in a temporary folder. They compare that file with what the CSV
 * exporter gives for the same snapshot and instant.
 */
#include "app/UI/Usage/UsagePanelWindowModel.hpp"

#include "UsageWindowFixtures.hpp"
#include "UsageWindowTestSupport.hpp"
#include "app/Localization/AppResources.hpp"
#include "kit/Usage/UsageCSVExporter.hpp"
#include "testing/FakeFileSavePanel.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

// Member order matters: the model is given the addresses of the app, sleeper, clock and save
// panel, so they are built before it and destroyed after it.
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
    // The body runs before the members are destroyed, so the model goes first and the work it left
    // in the queue is drained while the fakes still exist.
    ~WindowModelFixture() override {
        model.reset();
        queue.drain();
    }
};

// A save panel that stays open until the test answers it, as a host does that leaves its main thread
// free while the dialog is open.
class HeldExportSavePanel final : public ui::FileSavePanel {
public:
    std::optional<std::filesystem::path> run(const Options&) override {
        // The blocking call counts as a failure here, so the test proves the export goes through
        // begin.
        ADD_FAILURE() << "the export waited for the dialog";
        return std::nullopt;
    }
    void begin(const Options& options, Completion completion) override {
        seen.push_back(options);
        pending = std::move(completion);
    }
    std::vector<Options> seen;
    Completion pending;
};

} // namespace

// The steps add up to 800 + 800 + 399 = 1999 ms, still busy, and one more millisecond makes 2000.
// The presses at 800 and 1600 ms neither reach the app nor push the end back; counted from the
// last press, the busy state would run until 3600 ms.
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
    // Once the busy state has ended, a press counts again, and the app sees it without a drain.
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
    // The fake logs the period of every request; the last one must be the period set above, not
    // the default of today.
    ASSERT_FALSE(app.periodsAsked.empty());
    EXPECT_EQ(app.periodsAsked.back(), kit::UsageSpendPeriod::month);
}

TEST_F(WindowModelFixture, ExportDoesNothingWithoutCollectorOrSnapshot) {
    app.collector = false;
    app.snapshot = usagewindowtest::fixtureSnapshot();
    // Each of the two calls lacks one condition: here a snapshot without a collector, below a
    // collector without a snapshot.
    model->exportCSV();
    app.collector = true;
    app.snapshot.reset();
    model->exportCSV();
    // The check comes before the dialog, so the user is asked for no file name, and the missing
    // data is not reported as a failure.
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
    // Swaps in an empty snapshot while the dialog is up. An export that read the app only after
    // the answer would write that one and fail the comparison below.
    savePanel.whileOpen = [&] { app.snapshot = kit::UsageSnapshotV2{}; };
    model->exportCSV();
    ASSERT_EQ(savePanel.seen.size(), 1u);
    EXPECT_EQ(savePanel.seen[0].proposedName, "zentrova-usage-2026-03-07.csv");
    EXPECT_EQ(savePanel.seen[0].allowedExtensions, std::vector<std::string>{"csv"});
    // The clock has not moved since the export, so rendering again with clock.now() gives the same
    // text byte for byte.
    EXPECT_EQ(readWholeExport(dir / "usage.csv"),
              kit::UsageCSVExporter::csv(snapshot, kit::UsageRange::seven, clock.now(),
                                         usagewindowtest::fixtureCalendar()));
    EXPECT_FALSE(model->exportFailure());

    // Cancelled: nothing written.
    std::filesystem::remove(dir / "usage.csv");
    // No answer stands for a cancelled dialog. The file was removed first, so finding one
    // afterwards would mean the cancelled export wrote it.
    savePanel.answer.reset();
    model->exportCSV();
    EXPECT_FALSE(std::filesystem::exists(dir / "usage.csv"));
}

TEST_F(WindowModelFixture, TheExportDoesNotWaitForTheDialog) {
    zentrova::testing::TempDir dir("export");
    // Declared before the exporter, which keeps its address, so it is destroyed later.
    HeldExportSavePanel held;
    auto exporter =
        UsagePanelWindowModel::make({&app, queue.executor(), &sleeper, &clock, &held, "Asia/Shanghai"});
    const auto snapshot = usagewindowtest::fixtureSnapshot();
    app.snapshot = snapshot;
    exporter->exportCSV();
    // exportCSV has already returned here with the dialog still unanswered.
    ASSERT_EQ(held.seen.size(), 1u);
    ASSERT_TRUE(held.pending);
    EXPECT_EQ(held.seen[0].proposedName, "zentrova-usage-2026-03-07.csv");
    // The model changes while the dialog is open; the file holds what was there when it opened.
    app.snapshot = kit::UsageSnapshotV2{};
    // Empties pending before calling the completion, so the later check that pending is set can
    // only pass through a second begin.
    std::exchange(held.pending, nullptr)(dir / "usage.csv");
    EXPECT_EQ(readWholeExport(dir / "usage.csv"),
              kit::UsageCSVExporter::csv(snapshot, kit::UsageRange::seven, clock.now(),
                                         usagewindowtest::fixtureCalendar()));
    // A window model gone before the answer writes nothing.
    app.snapshot = snapshot;
    exporter->exportCSV();
    ASSERT_TRUE(held.pending);
    // Drops the test's only owner of the model while the panel still holds the completion, which
    // must then cope with a model that is gone.
    exporter.reset();
    std::exchange(held.pending, nullptr)(dir / "late.csv");
    EXPECT_FALSE(std::filesystem::exists(dir / "late.csv"));
}

TEST_F(WindowModelFixture, AFailedExportSaysSoWithTheReason) {
    zentrova::testing::TempDir dir("export");
    { std::ofstream(dir / "not-a-folder") << "x"; }
    app.snapshot = usagewindowtest::fixtureSnapshot();
    // The parent of this path is a regular file, so creating the target fails for every user, root
    // included.
    savePanel.answer = dir / "not-a-folder" / "usage.csv";
    const int before = changes;
    model->exportCSV();
    ASSERT_TRUE(model->exportFailure());
    // rfind with position 0 looks only at the start of the text, so a result of 0 means it begins
    // with the prefix.
    EXPECT_EQ(model->exportFailure()->rfind(AppResources::tr("导出失败："), 0), 0u);
    EXPECT_GT(model->exportFailure()->size(), AppResources::tr("导出失败：").size()); // with the reason
    EXPECT_GT(changes, before);
    model->clearExportFailure();
    EXPECT_FALSE(model->exportFailure());
}

TEST_F(WindowModelFixture, AFailedExportLeavesTheEarlierFileWhole) {
    // A folder the user may not write (root writes there anyway, so only as a user) and a disk that
    // takes no more bytes, stood in for by a file-size limit, which binds root as well.
    struct Case {
        const char* name;
        bool asRoot;
        // Makes writing into the given folder fail; restore undoes it and must run before the
        // folder is removed or the next case starts.
        std::function<void(const std::filesystem::path&)> fail;
        std::function<void(const std::filesystem::path&)> restore;
    };
    ::rlimit sizeLimit{};
    // Read before any case changes it, because restore puts exactly this value back.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &sizeLimit), 0);
    void (*xfsz)(int) = SIG_DFL;
    const std::vector<Case> cases = {
        {"read-only folder", false,
         [](const std::filesystem::path& dir) {
             // Read and execute still allow listing and entering the folder, but no file can be
             // created or renamed in it.
             std::filesystem::permissions(dir, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_exec);
         },
         [](const std::filesystem::path& dir) {
             std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
         }},
        {"full disk", true,
         [&](const std::filesystem::path&) {
             // Past the limit a write fails with EFBIG instead of the signal ending the process.
             xfsz = std::signal(SIGXFSZ, SIG_IGN);
             ::rlimit tiny = sizeLimit;
             // Eight bytes are fewer than the CSV header line needs, so the export cannot finish.
             // Only the soft limit drops: a process without privileges could not raise a lowered
             // hard limit again.
             tiny.rlim_cur = 8;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
         },
         [&](const std::filesystem::path&) {
             // The limit goes back up before the old signal handler returns, so no write can meet
             // the low limit with the signal active.
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &sizeLimit), 0);
             std::signal(SIGXFSZ, xfsz);
         }},
    };
    const std::string earlier = "day,agent,model,tokens,cost,requests\nearlier\n";
    for (const auto& c : cases) {
        if (::geteuid() == 0 && !c.asRoot)
            continue;
        zentrova::testing::TempDir dir("export");
        const auto target = dir / "usage.csv";
        { std::ofstream(target) << earlier; }
        app.snapshot = usagewindowtest::fixtureSnapshot();
        savePanel.answer = target;
        // Clears the failure of the previous case, so that the check below speaks for this one.
        model->clearExportFailure();
        c.fail(dir.path());
        model->exportCSV();
        // Runs before the checks because the size limit holds for the whole process and would hit
        // other files it writes too.
        c.restore(dir.path());
        EXPECT_TRUE(model->exportFailure()) << c.name;
        EXPECT_EQ(readWholeExport(target), earlier) << c.name;
        // Nothing is left beside it: the temporary file went with the failure.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << c.name;
    }
}
