// The inbox controller on a main queue the test pumps, over a file system in memory, a manual clock
// for the poll and a recording notifier: the baseline, the recent window, remembered projects, agent
// names, re-entrance, the notification switch, open and reveal; the notification texts and the
// throttled list.

#include "app/Transfers/PhoneInboxController.hpp"

#include "app/Push/MirrorAgent.hpp"
#include "app/Transfers/PhoneFileNotificationText.hpp"
#include "app/Transfers/ThrottledList.hpp"
#include "app/tests/TransfersTestSupport.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/FakeDesktopOpener.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::transferstest;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using domain::ZVLanguage;

namespace {

class PhoneRecordingNotifier final : public PhoneFileNotifying {
public:
    // Stores one batch per call, so count() gives the number of announcements and not of files.
    // The method is const, hence the mutable fields, and nothing is awaited while the lock is
    // held.
    platform::Async<void> notify(std::vector<PhoneInboxFile> files) const override {
        std::lock_guard lock(mutex);
        batches.push_back(std::move(files));
        co_return;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex);
        return batches.size();
    }
    mutable std::mutex mutex;
    // The tests index this without the lock, but only after count() has shown that the batch
    // arrived.
    mutable std::vector<std::vector<PhoneInboxFile>> batches;
};

// This folder lies under /work/app, the project in roots; the two have to agree for the scan to
// find the files.
constexpr const char* inbox = "/work/app/.zentrova/inbox";

class PhoneInboxControllerTest : public ::testing::Test {
protected:
    PhoneInboxControllerTest() {
        // old.txt is 30 seconds old and so well within the recent window. When the first scan
        // stays silent about it, the reason is the baseline and not its age.
        fs->folder(inbox, {fileEntry("old.txt", at(-30))});
        now = at(0);
    }

    // Controllers made by one test share the same settings store, so a later one reads what was
    // stored before. The lambdas capture this and the sleeper is passed as a plain pointer, so a
    // controller must not run on after the fixture is gone.
    std::shared_ptr<PhoneInboxController> make() {
        PhoneInboxController::Configuration c;
        c.defaults = defaults;
        c.scanner.fileSystem = fs;
        c.scanner.home = "/home/u";
        c.mainRoots = [this] { return roots; };
        c.backgroundProjects = [this] { return background; };
        c.fullDiskGranted = [] { return true; };
        c.notifier = notifier;
        c.now = [this] { return now; };
        c.pollInterval = 8s;
        c.sleeper = &sleeper;
        c.opener = opener;
        // The controller gets the test queue's executor, so its work there advances only while the
        // test pumps the queue.
        auto controller = PhoneInboxController::make(queue.executor(), std::move(c));
        controller->onChange = [this] { ++changes; };
        return controller;
    }
    // Pumps the queue until refresh() has ended. That need not mean a scan took place, since a
    // call made during another scan ends at once.
    void refresh(const std::shared_ptr<PhoneInboxController>& controller, bool includeProtected = false) {
        platform::runToCompletion(queue, [controller, includeProtected]() -> platform::Async<void> {
            auto refreshing = controller->refresh(includeProtected);
            co_await std::move(refreshing);
        });
    }
    // Reads the stored setting itself, not the controller, to check what was persisted. A missing
    // key or a value that is no array gives an empty list; the items are dereferenced unchecked
    // and must be strings.
    std::vector<std::string> rememberedList() const {
        std::vector<std::string> out;
        if (auto stored = defaults->value(PhoneInboxController::rememberedKey); stored && stored->asArray())
            for (const auto& item : *stored->asArray())
                out.push_back(*item.asString());
        return out;
    }

    platform::MainQueue queue;
    platform::ManualClock clock;
    // Built on clock, which therefore has to be declared before it.
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<MemoryFileSystem> fs = std::make_shared<MemoryFileSystem>();
    std::shared_ptr<platform::InMemoryDefaultsStore> defaults =
        std::make_shared<platform::InMemoryDefaultsStore>();
    std::shared_ptr<PhoneRecordingNotifier> notifier = std::make_shared<PhoneRecordingNotifier>();
    std::shared_ptr<zentrova::testing::FakeDesktopOpener> opener =
        std::make_shared<zentrova::testing::FakeDesktopOpener>();
    // One project, one inbox folder that belongs to no project, and no agent names.
    PhoneInboxRoots roots{{"/work/app"}, {"/data/inbox"}, {}};
    std::vector<std::string> background;
    Clock::time_point now;
    int changes = 0;
};

} // namespace

TEST_F(PhoneInboxControllerTest, FirstScanIsTheBaselineLaterArrivalsAreAnnounced) {
    auto controller = make();
    controller->start();
    ASSERT_TRUE(queue.runUntil([&] { return controller->lastScanAt().has_value(); }));
    EXPECT_EQ(controller->files().size(), 1u);
    EXPECT_EQ(notifier->count(), 0u);
    controller->start();
    // The sleeper lists each sleep it was asked for, so a single entry means that a single poll
    // loop is running.
    EXPECT_EQ(sleeper.requested().size(), 1u) << "a second start adds no poll";

    fs->add(inbox, fileEntry("new.txt", at(-5)));
    fs->add(inbox, fileEntry("stale.txt", at(-601)));
    // Age is judged by this time: at(10) makes new.txt 15 seconds old and stale.txt 611 seconds
    // old, which is past the 600-second window.
    now = at(10);
    // Time is advanced only once the poll is asleep, so that the 8 seconds count towards this
    // sleep.
    ASSERT_TRUE(queue.runUntil([&] { return sleeper.sleeperCount() == 1; }));
    sleeper.advance(8s);
    ASSERT_TRUE(queue.runUntil([&] { return notifier->count() == 1; }));
    ASSERT_EQ(notifier->batches[0].size(), 1u);
    EXPECT_EQ(notifier->batches[0][0].fileName, "new.txt");
    EXPECT_EQ(controller->files().size(), 3u) << "a stale file is listed, not announced";
    ASSERT_TRUE(queue.runUntil([&] { return sleeper.sleeperCount() == 1; }));
    EXPECT_EQ(sleeper.requested(), (std::vector<std::chrono::nanoseconds>{8s, 8s}));

    // Deleting and re-creating a file at the same path is not announced again.
    fs->remove(inbox, "new.txt");
    // This scan between removal and re-creation matters: it sees the folder without the file, and
    // the path must still count as seen afterwards.
    refresh(controller);
    fs->add(inbox, fileEntry("new.txt", at(9)));
    refresh(controller);
    // Runs whatever is still queued, so that an unwanted announcement would be recorded before the
    // count.
    queue.drain();
    EXPECT_EQ(notifier->count(), 1u);

    // The poll loop uses the fixture's sleeper and queue, so it is cancelled and pumped to its end
    // while both still exist.
    controller->pollTask.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return controller->pollTask.isFinished(); }));
    controller->pollTask = {};
}

TEST_F(PhoneInboxControllerTest, NotificationSwitchStopsAnnouncementsAtOnce) {
    defaults->set(PhoneInboxController::notificationsKey, false);
    auto controller = make();
    EXPECT_FALSE(controller->notificationsEnabled());
    refresh(controller);
    fs->add(inbox, fileEntry("while-off.txt", at(-1)));
    refresh(controller);
    queue.drain();
    EXPECT_EQ(notifier->count(), 0u);
    // Files found while the switch is off are still taken as seen. The scan right after switching
    // on says nothing about while-off.txt, so the first batch holds after.txt.
    controller->setNotificationsEnabled(true);
    refresh(controller);
    fs->add(inbox, fileEntry("after.txt", at(-1)));
    refresh(controller);
    ASSERT_TRUE(queue.runUntil([&] { return notifier->count() == 1; }));
    EXPECT_EQ(notifier->batches[0][0].fileName, "after.txt");

    defaults->set(PhoneInboxController::notificationsKey, "yes");
    EXPECT_TRUE(make()->notificationsEnabled()) << "a stored value that is no boolean reads true";
}

TEST_F(PhoneInboxControllerTest, RemembersProjectsNewestFirstAtMostFortyNoneTemporary) {
    std::vector<platform::DefaultsValue> stored;
    // Forty-five stored projects and /work/app compete for 40 places, so the current project goes
    // first and room is left for 39 of the old ones. /tmp/x has to be dropped because it is
    // temporary, not because it comes last.
    for (int i = 0; i < 45; ++i)
        stored.emplace_back("/old/p" + std::to_string(i));
    stored.emplace_back("/tmp/x");
    defaults->set(PhoneInboxController::rememberedKey, platform::DefaultsValue(stored));
    for (int i = 0; i < 45; ++i)
        fs->folder("/old/p" + std::to_string(i) + "/.zentrova/inbox");
    auto controller = make();
    refresh(controller);
    auto remembered = rememberedList();
    ASSERT_EQ(remembered.size(), 40u);
    EXPECT_EQ(remembered.front(), "/work/app");
    EXPECT_EQ(remembered[1], "/old/p0");
    EXPECT_EQ(std::count(remembered.begin(), remembered.end(), "/tmp/x"), 0);

    // Remembered roots stay watched after the session ended.
    roots.projects.clear();
    // p3 stands near the front of the old list and so is still remembered after the cut to 40.
    fs->folder("/old/p3/.zentrova/inbox", {fileEntry("later.txt", at(-1))});
    refresh(controller);
    EXPECT_EQ(controller->files().front().fileName, "later.txt");

    // A scan that finds no project with an inbox leaves the list alone.
    defaults->set(PhoneInboxController::rememberedKey,
                  platform::DefaultsValue(platform::DefaultsValue::Array{"/gone"}));
    // No session project is left and /gone has no inbox folder, so this scan has no project to
    // remember; it must not store an empty list in place of the old one.
    refresh(controller);
    EXPECT_EQ(rememberedList(), (std::vector<std::string>{"/gone"}));
}

TEST_F(PhoneInboxControllerTest, AgentNamesByNormalisedRoot) {
    fs->folder("/work/other/.zentrova/inbox", {fileEntry("o.txt", at(-2))});
    fs->folder("/work/bg/.zentrova/inbox", {fileEntry("b.txt", at(-3))});
    fs->folder("/data/inbox", {fileEntry("f.txt", at(-4))});
    roots.projects = {"/work/app", "/work/other"};
    // The second key ends in a slash while its root doesn't. The lookup uses the normalised root
    // and leaves the keys as written, so "/work/other/" doesn't match.
    roots.agents = {{"/work/app", "Codex"}, {"/work/other/", "Kimi"}};
    background = {"/work/bg"};
    auto controller = make();
    refresh(controller);
    std::map<std::string, std::optional<std::string>> agents;
    // Keyed by file name, so the four files need different names even though they lie in different
    // folders.
    for (const auto& f : controller->files())
        agents[f.fileName] = f.agentName;
    EXPECT_EQ(agents.at("old.txt"), "Codex");
    EXPECT_EQ(agents.at("o.txt"), std::nullopt) << "a key written differently names no agent";
    EXPECT_EQ(agents.at("b.txt"), MirrorAgent::claude().displayName);
    EXPECT_EQ(agents.at("f.txt"), std::nullopt);
}

TEST_F(PhoneInboxControllerTest, RefreshDuringAScanReturnsAtOnce) {
    // These are atomic because the blocked callback runs on a pool thread while the test reads and
    // sets them.
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // The blocked scan is let go on every way out of the test, so no pool thread waits forever.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseOnExit{release};
    // A background list that blocks the scan until the test lets it go.
    auto slow = PhoneInboxController::make(queue.executor(), [&] {
        PhoneInboxController::Configuration k;
        k.defaults = defaults;
        k.scanner.fileSystem = fs;
        k.mainRoots = [this] { return roots; };
        k.backgroundProjects = [&]() -> std::vector<std::string> {
            // calls++ yields the old count, so only the first call waits and later ones answer at
            // once.
            if (calls++ == 0)
                while (!release)
                    std::this_thread::sleep_for(1ms);
            return {};
        };
        k.sleeper = &platform::SystemSleeper::shared();
        return k;
    }());
    bool firstDone = false;
    // Spawned rather than run to its end, so the test keeps control while the scan is blocked. The
    // lambda holds the controller by value, and firstDone has to live until the coroutine has set
    // it.
    platform::Runtime::spawn(queue.executor(), [slow, &firstDone]() -> platform::Async<void> {
        auto refreshing = slow->refresh(false);
        co_await std::move(refreshing);
        firstDone = true;
    });
    ASSERT_TRUE(queue.runUntil([&] { return slow->isScanning(); }));
    // The scan is still blocked at this point, so a refresh that waited for it would never let the
    // test go on.
    refresh(slow);
    EXPECT_TRUE(slow->isScanning()) << "the second refresh neither waited nor scanned";
    release = true;
    ASSERT_TRUE(queue.runUntil([&] { return firstDone; }));
    EXPECT_FALSE(slow->isScanning());
    EXPECT_EQ(calls.load(), 2) << "one scan: the background list is asked in the scan and once after it";
}

TEST_F(PhoneInboxControllerTest, OpenAndRevealAskTheDesktopOrRescan) {
    zentrova::testing::TempDir dir("io");
    // A real file that the in-memory file system doesn't know, so open() and reveal() find it on
    // the disk itself.
    const auto present = dir.write("here.txt", "x");
    auto controller = make();
    PhoneInboxFile file;
    file.path = present.string();
    controller->open(file);
    controller->reveal(file);
    EXPECT_EQ(opener->opened, (std::vector<std::filesystem::path>{present}));
    EXPECT_EQ(opener->revealed, (std::vector<std::filesystem::path>{present}));

    refresh(controller);
    ASSERT_EQ(controller->files().size(), 1u);
    fs->remove(inbox, "old.txt");
    auto gone = controller->files()[0];
    // A file that is gone is not handed to the opener; a rescan is started instead, and it needs
    // the queue pumped before the row disappears.
    controller->open(gone);
    ASSERT_TRUE(queue.runUntil([&] { return controller->files().empty(); })) << "the stale row disappears";
    EXPECT_EQ(opener->opened.size(), 1u);
}

TEST_F(PhoneInboxControllerTest, IdenticalScansChangeOnlyTheScanTime) {
    auto controller = make();
    refresh(controller);
    // A copy, so the next scan can't alter what it is compared with.
    const auto first = controller->files();
    now = at(5);
    refresh(controller);
    EXPECT_EQ(controller->files(), first);
    EXPECT_EQ(controller->lastScanAt(), at(5));
}

TEST(PhoneInboxChangeTrackerTest, WindowAndSeenPaths) {
    PhoneInboxChangeTracker tracker;
    auto file = [](const std::string& path, Clock::time_point at) {
        PhoneInboxFile f;
        f.path = path;
        f.receivedAt = at;
        return f;
    };
    // The first call returns nothing although /a is recent: it sets the baseline.
    EXPECT_TRUE(tracker.newFiles({file("/a", at(0))}, at(0)).empty());
    // The window includes its edge, so /b at exactly 600 seconds is new and /c at 601 is not; /a
    // was seen before. Subtracting the smallest time point from now can overflow, yet /e must
    // still count as old.
    auto fresh = tracker.newFiles({file("/a", at(0)), file("/b", at(-600)), file("/c", at(-601)),
                                   file("/d", at(100)), file("/e", Clock::time_point::min())},
                                  at(0));
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].path, "/b");
    EXPECT_EQ(fresh[1].path, "/d") << "a file dated in the future counts as recent";
    EXPECT_TRUE(tracker.newFiles({file("/c", at(0))}, at(0)).empty()) << "seen once, never announced";
}

TEST(ThrottledListTest, ComputesOncePerLifetime) {
    int computed = 0;
    ThrottledList list(60s, [&] {
        ++computed;
        return std::vector<std::string>{"/p" + std::to_string(computed)};
    });
    EXPECT_EQ(list.get(at(0)), (std::vector<std::string>{"/p1"}));
    EXPECT_EQ(list.get(at(59)), (std::vector<std::string>{"/p1"}));
    EXPECT_EQ(computed, 1);
    // The lifetime excludes its end: at 59 seconds the stored list is returned, at exactly 60 it
    // is computed again.
    EXPECT_EQ(list.get(at(60)), (std::vector<std::string>{"/p2"}));
    EXPECT_EQ(computed, 2);
}

TEST(PhoneFileNotificationTextTest, TitlesBodiesAndTargets) {
    auto file = [](const std::string& name, std::optional<std::string> project,
                   std::optional<std::string> session, std::optional<std::string> agent = std::nullopt) {
        PhoneInboxFile f;
        f.path = "/x/" + name;
        f.displayName = name;
        // Shown below as "2 KB": the size is rounded to whole kilobytes, since cutting it off
        // would give 1.
        f.size = 1536;
        f.projectPath = std::move(project);
        f.sessionTag = std::move(session);
        f.agentName = std::move(agent);
        return f;
    };
    const auto zh = ZVLanguage::zhHans;
    // A target joins agent, project and session; the project shows as the last part of its path,
    // and absent parts are left out. Without a project a fixed phrase takes its place.
    EXPECT_EQ(PhoneFileNotificationText::target(zh, file("a", "/w/app", "7f3c", "Claude Code")),
              "Claude Code · app · 会话 7f3c");
    EXPECT_EQ(PhoneFileNotificationText::target(zh, file("a", std::nullopt, std::nullopt)), "未关联项目");
    // With no files there is no text at all, rather than one that speaks of 0 files.
    EXPECT_FALSE(PhoneFileNotificationText::make(zh, {}));

    auto one = PhoneFileNotificationText::make(zh, {file("r.pdf", "/w/app", std::nullopt)});
    EXPECT_EQ(one->first, "手机发来一个文件");
    EXPECT_EQ(one->second, "r.pdf · 2 KB · 发给 app");

    // The three files share one target, so it is named once.
    auto three = PhoneFileNotificationText::make(zh, {file("1", "/w/app", std::nullopt),
                                                      file("2", "/w/app", std::nullopt),
                                                      file("3", "/w/app", std::nullopt)});
    EXPECT_EQ(three->first, "手机发来 3 个文件");
    EXPECT_EQ(three->second, "1、2、3 · 发给 app");

    // At most three names and two targets are spelled out, each list then ending in 等. The fourth
    // file repeats session s1, so there are three different targets, and s3 falls under the 等.
    auto four = PhoneFileNotificationText::make(zh, {file("1", "/w/app", "s1"), file("2", "/w/app", "s2"),
                                                     file("3", "/w/app", "s3"), file("4", "/w/app", "s1")});
    EXPECT_EQ(four->first, "手机发来 4 个文件");
    EXPECT_EQ(four->second, "1、2、3 等 · 发给 app · 会话 s1、app · 会话 s2 等");

    auto two = PhoneFileNotificationText::make(
        zh, {file("1", "/w/a", std::nullopt), file("2", std::nullopt, std::nullopt)});
    // Exactly two targets are both named, in the order of the files and without 等.
    EXPECT_EQ(two->second, "1、2 · 发给 a、未关联项目");

    // A session tag is shown even when the file belongs to no project.
    auto en = PhoneFileNotificationText::make(ZVLanguage::en, {file("r.pdf", std::nullopt, "s")});
    EXPECT_EQ(en->first, "The phone sent a file");
    EXPECT_EQ(en->second, "r.pdf · 2 KB · to No project · Session s");
}
