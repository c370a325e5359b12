// The model's permissions and login item: which probe's result is stored, the one-click run, a
// notification request without a notification server, the login-item operations on the autostart
// entry, the relaunch, the first-run guide's transitions and the environment verdict over the
// model's state. Delays run in virtual time.

#include "ZentrovaModelTestSupport.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/System/AppRelauncher.hpp"
#include "app/System/PermissionSetup.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace model_health_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using namespace std::chrono_literals;
using State = PermissionState;

namespace {

/// The login-item service does its file work on the blocking pool: waits in real time, draining the
/// main queue, until `condition` holds.
bool settles(const std::function<bool()>& condition) {
    // Only the queue and the condition are passed on, not the world's clock. The tests that wait
    // this way therefore give their probes no durations; a probe asleep in virtual time needs
    // advance() instead.
    return zentrova::testing::eventually(ModelWorld::queue(), condition);
}

/// Each probe takes the next of `durations` (virtual time) and answers a snapshot whose one
/// "fullDiskAccess" item's title names the probe ("probe 1", "probe 2", …).
class TimedProbe final : public PermissionProbing {
public:
    TimedProbe(std::shared_ptr<platform::Sleeper> sleeper, std::vector<std::chrono::seconds> durations,
               PermissionSnapshot answer = {})
        : sleeper_(std::move(sleeper))
        , durations_(std::move(durations))
        , answer_(std::move(answer)) {}

    // The number is taken before the sleep and kept in the coroutine frame, so overlapping probes
    // stay distinguishable. If probe 2 starts while probe 1 sleeps, the first still answers "probe
    // 1" although `calls` is 2 by then.
    platform::Async<PermissionSnapshot> snapshot() override {
        const int number = ++calls;
        // Numbers start at 1 and indexes at 0. With {20s, 1s, 30s, 2s} the fourth call takes 2 s,
        // and a fifth, past the end, takes none.
        const auto duration = number <= static_cast<int>(durations_.size()) ? durations_[number - 1] : 0s;
        // A zero duration skips the sleeper altogether, so such a probe completes without the
        // virtual clock moving.
        if (duration > 0s)
            co_await sleeper_->sleep(duration);
        // Works on a copy, so markers do not pile up in answer_ from one call to the next.
        PermissionSnapshot snapshot = answer_;
        PermissionItem marker;
        // The naming item has the id "marker", separate from the permission ids, so it can be
        // added to any configured answer without changing a real permission's state.
        marker.id = "marker";
        marker.title = "probe " + std::to_string(number);
        snapshot.items.push_back(marker);
        co_return snapshot;
    }

    // Counts probes started, not finished, so a test can see at once whether a refresh was
    // ignored.
    int calls = 0;

private:
    std::shared_ptr<platform::Sleeper> sleeper_;
    std::vector<std::chrono::seconds> durations_;
    PermissionSnapshot answer_;
};

// Gives the title of the probe whose snapshot is stored. "none" means that the stored snapshot has
// no marker, as before the first result or after a test sets the permissions by hand.
std::string storedProbe(const ZentrovaModel& model) {
    const auto* marker = model.permissions().peek().item("marker");
    return marker ? marker->title : "none";
}

PermissionItem item(const char* id, State state) {
    PermissionItem i;
    i.id = id;
    i.state = state;
    return i;
}

} // namespace

// Overlapping probes are laid out in virtual time so that an older one ends after a newer one. In
// the first half probe 1 runs from 0 to 20 s and probe 2 from 11 to 12 s; in the second, probes 3
// and 4 start together and take 30 s and 2 s.
TEST(ZentrovaModelHealthTest, OnlyTheLatestProbeStartIsStored) {
    std::shared_ptr<TimedProbe> probe;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        // The probe is created inside this callback because it needs the world's own sleeper,
        // which the parts carry. With another sleeper, advance() would not wake it.
        probe =
            std::make_shared<TimedProbe>(parts.sleeper, std::vector<std::chrono::seconds>{20s, 1s, 30s, 2s});
        parts.permissionProbe = probe;
    });
    auto& m = *w.model;
    w.onMain([&] { m.refreshPermissions(false); });
    w.advance(5s);
    w.onMain([&] { m.refreshPermissions(false); });
    // The call at 5 s is absorbed by the probe in flight: no second start and no new generation.
    EXPECT_EQ(probe->calls, 1);
    EXPECT_EQ(m.permissionRefreshGeneration().peek(), 1);
    EXPECT_TRUE(m.permissionRefreshInFlight().peek());

    // 11 s after the first start an unforced call overtakes it; the first one's late result is dropped.
    w.advance(6s);
    w.onMain([&] { m.refreshPermissions(false); });
    EXPECT_EQ(probe->calls, 2);
    w.advance(2s);
    EXPECT_EQ(storedProbe(m), "probe 2");
    EXPECT_FALSE(m.permissionRefreshInFlight().peek());
    // This brings the clock to 23 s, past the end of probe 1 at 20 s, so its late result has had
    // its chance to overwrite probe 2.
    w.advance(10s);
    EXPECT_EQ(storedProbe(m), "probe 2");

    // A forced start wins over an earlier probe that ends after it.
    w.onMain([&] {
        m.refreshPermissions(false);
        m.refreshPermissions(true);
    });
    EXPECT_EQ(probe->calls, 4);
    w.advance(3s);
    EXPECT_EQ(storedProbe(m), "probe 4");
    // Now 33 s after both starts, so the 30 s probe has ended too and must have been dropped.
    w.advance(30s);
    EXPECT_EQ(storedProbe(m), "probe 4");
    // The generation counts every start, including the two whose results were dropped.
    EXPECT_EQ(m.permissionRefreshGeneration().peek(), 4);

    // In flight with no start time: an unforced call does nothing.
    w.onMain([&] {
        ZentrovaModelTestPeer::permissionRefreshInFlight(m).set(true);
        ZentrovaModelTestPeer::permissionRefreshStartedAt(m).set(std::nullopt);
        m.refreshPermissions(false);
    });
    EXPECT_EQ(probe->calls, 4);
}

// The probe answers raw states only; the diagnosis and the recorded fingerprint checked below are
// added by the model when it stores the snapshot.
TEST(ZentrovaModelHealthTest, TheStoredSnapshotIsAnnotatedAgainstTheGrantHistory) {
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        parts.permissionProbe =
            std::make_shared<TimedProbe>(parts.sleeper, std::vector<std::chrono::seconds>{},
                                         PermissionSnapshot{{item("fullDiskAccess", State::unknown),
                                                             item("accessibility", State::granted)}});
        // The identity supplies the parts of the fingerprint expected below: signed, team "TEAM"
        // and identifier "id" become "signed:TEAM:id". It is recorded for accessibility because
        // that item is granted.
        parts.codeIdentity = CodeIdentity{CodeIdentity::Kind::signed_, "id", "TEAM", std::nullopt};
    });
    w.onMain([&] { w.model->refreshPermissions(false); });
    w.advance(1s);
    EXPECT_EQ(w.model->permissions().peek().item("fullDiskAccess")->diagnosis,
              PermissionDiagnosis::unverifiable);
    EXPECT_EQ(w.defaults->stringValue("permissionGrantFingerprint.accessibility"), "signed:TEAM:id");
    EXPECT_EQ(w.model->fullDiskAccessState(), State::unknown);
    // The snapshot has no item for terminal automation, so this is the state reported for an
    // absent one.
    EXPECT_EQ(w.model->terminalAutomationState(), State::optional);
}

// The setup actions are replaced by recorders, so the order of the steps can be compared. The
// login item alone does real work, in a temporary folder.
TEST(ZentrovaModelHealthTest, TheOneClickRunPlansOnceAndReadsTheLoginItemAfter) {
    std::vector<std::string> calls;
    auto actions = std::make_shared<PermissionSetupActions>();
    actions->requestAccessibility = [&] { calls.push_back("accessibility"); };
    actions->requestAppleEvents = [&](const std::string&) -> std::optional<std::int32_t> {
        return std::nullopt;
    };
    actions->openAutomationSettings = [&] { calls.push_back("automation"); };
    actions->openFullDiskAccess = [&] { calls.push_back("fullDisk"); };
    actions->requestNotifications = [&]() -> platform::Async<void> {
        calls.push_back("notifications");
        co_return;
    };
    zentrova::testing::TempDir dir("zv-health");
    // The same manager goes into the setup action and into the model's parts, so the status the
    // model reads after the run is that of the entry the action wrote.
    auto login = std::make_shared<LoginItemManager>(dir.path() / "autostart", "/usr/bin/zentrova");
    actions->registerLoginItem = [&, login]() -> platform::Async<LoginItemStatus> {
        calls.push_back("loginItem");
        return login->setEnabled(true);
    };
    std::shared_ptr<TimedProbe> probe;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        probe = std::make_shared<TimedProbe>(parts.sleeper, std::vector<std::chrono::seconds>{});
        parts.permissionProbe = probe;
        parts.permissionSetupActions = actions;
        parts.loginItemManager = login;
    });
    auto& m = *w.model;
    // Nothing pending: nothing at all happens.
    w.onMain([&] {
        // Neither notNeeded nor granted counts as pending, so the plan is empty: no action, no
        // probe and no authorizing flag.
        ZentrovaModelTestPeer::permissions(m).set(
            {{item("fullDiskAccess", State::notNeeded), item("loginItem", State::granted)}});
        m.authorizeAllPermissions();
    });
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(m.permissionRefreshGeneration().peek(), 0);
    EXPECT_FALSE(m.isAuthorizingAllPermissions().peek());

    w.onMain([&] {
        ZentrovaModelTestPeer::permissions(m).set(
            {{item("fullDiskAccess", State::denied), item("accessibility", State::optional),
              item("notifications", State::optional), item("loginItem", State::optional)}});
        m.authorizeAllPermissions();
        // The flag must already be up when the call returns, while the asynchronous steps are
        // still ahead. That is what lets the second call below be ignored.
        EXPECT_TRUE(m.isAuthorizingAllPermissions().peek());
        EXPECT_EQ(m.settingsOpenedFor().peek(), (std::set<std::string>{"accessibility", "fullDiskAccess"}));
        m.authorizeAllPermissions();
    });
    ASSERT_TRUE(settles([&] { return !m.isAuthorizingAllPermissions().peek() && probe->calls == 1; }));
    // Each step appears once although authorizeAllPermissions() was called twice. The login item
    // comes last, and its status is read after it has been registered.
    EXPECT_EQ(calls, (std::vector<std::string>{"fullDisk", "accessibility", "notifications", "loginItem"}));
    EXPECT_EQ(m.loginItem().peek(), LoginItemStatus::enabled());
    EXPECT_FALSE(m.isAuthorizingAllPermissions().peek());
    EXPECT_EQ(probe->calls, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "autostart" / "zentrova.desktop"));
}

// Notifications need no consent, only a notification server: a request that still finds none says
// why the page does not change, by itself or in the one-click run.
TEST(ZentrovaModelHealthTest, ANotificationRequestThatFindsNoServerSaysSo) {
    const auto unavailable = AppResources::tr("没有可用的桌面通知服务，这台电脑上的提醒不会显示。");
    // The probe's answer alone decides the outcome: unknown stands for a server still not found
    // and must produce the message, granted must leave the error empty.
    for (const State found : {State::unknown, State::granted}) {
        auto actions = std::make_shared<PermissionSetupActions>();
        actions->requestNotifications = []() -> platform::Async<void> { co_return; };
        std::shared_ptr<TimedProbe> probe;
        ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
            probe = std::make_shared<TimedProbe>(parts.sleeper, std::vector<std::chrono::seconds>{},
                                                 PermissionSnapshot{{item("notifications", found)}});
            parts.permissionProbe = probe;
            parts.permissionSetupActions = actions;
        });
        auto& m = *w.model;
        const auto expected =
            found == State::granted ? std::nullopt : std::optional<std::string>(unavailable);
        w.onMain([&] { m.authorizeNotifications(); });
        // Waiting for the call count alone would be too early, because the message depends on the
        // probe's result; the in-flight flag shows that the result has arrived.
        ASSERT_TRUE(settles([&] { return probe->calls == 1 && !m.permissionRefreshInFlight().peek(); }));
        EXPECT_EQ(m.errorMessage().peek(), expected);

        w.onMain([&] {
            // The first request's message is cleared so that the one-click run has to set its own.
            // The state goes back to unknown because a granted notification item would leave the
            // run with nothing to do.
            ZentrovaModelTestPeer::errorMessage(m).set(std::nullopt);
            ZentrovaModelTestPeer::permissions(m).set({{item("notifications", State::unknown)}});
            m.authorizeAllPermissions();
        });
        ASSERT_TRUE(settles([&] { return !m.isAuthorizingAllPermissions().peek() && probe->calls == 2; }));
        // The run can end while its closing probe is still in flight, so the result is awaited
        // separately.
        ASSERT_TRUE(settles([&] { return !m.permissionRefreshInFlight().peek(); }));
        EXPECT_EQ(m.errorMessage().peek(), expected);
    }
}

// The login-item operations go through the model's login-item service (here a folder of the test's
// own): none of them reaches the user's real autostart folder from a test.
TEST(ZentrovaModelHealthTest, LoginItemOperationsWriteTheAutostartEntryOfTheGivenService) {
    zentrova::testing::TempDir dir("zv-health");
    const auto entry = dir.path() / "autostart" / "zentrova.desktop";
    std::shared_ptr<LoginItemManager> missingExecutable;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        parts.permissionProbe =
            std::make_shared<TimedProbe>(parts.sleeper, std::vector<std::chrono::seconds>{});
        parts.loginItemManager =
            std::make_shared<LoginItemManager>(dir.path() / "autostart", "/usr/bin/zentrova");
    });
    auto& m = *w.model;
    w.onMain([&] { m.authorizeLoginItem(); });
    // The refresh is the last step of the authorization, so once the generation is 1 the entry and
    // the login-item status can be read.
    ASSERT_TRUE(settles([&] { return m.permissionRefreshGeneration().peek() == 1; }));
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(m.loginItem().peek(), LoginItemStatus::enabled());
    EXPECT_EQ(m.permissionRefreshGeneration().peek(), 1);

    w.onMain([&] { m.toggleLoginItem(); });
    ASSERT_TRUE(settles([&] { return m.loginItem().peek() == LoginItemStatus::disabled(); }));
    EXPECT_FALSE(std::filesystem::exists(entry));
    w.onMain([&] { m.toggleLoginItem(); });
    ASSERT_TRUE(settles([&] { return m.loginItem().peek() == LoginItemStatus::enabled(); }));
    EXPECT_TRUE(std::filesystem::exists(entry));
    // Deleted behind the model's back, so that the automatic registration below starts without an
    // entry.
    std::filesystem::remove(entry);

    // The automatic registration: once, marked before the attempt, again only when forced.
    auto registerAutomatically = [&](bool force) {
        // The lambda coroutine captures by reference, which holds because runToCompletion returns
        // only after it has finished.
        platform::runToCompletion(ModelWorld::queue(), [&]() -> platform::Async<void> {
            co_await m.registerLoginItemAutomatically(force);
        });
    };
    registerAutomatically(false);
    EXPECT_FALSE(std::filesystem::exists(entry)) << "switched off in these tests' parts";
    // This peer accessor returns a plain reference, not an observable, hence the assignment in
    // place of set().
    ZentrovaModelTestPeer::automaticallyRegisterLoginItem(m) = true;
    registerAutomatically(false);
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(w.defaults->boolValue("loginItemAutoRegistered"));
    std::filesystem::remove(entry);
    // The stored key now says that the registration was made, so an entry removed since then is
    // not brought back. Only the forced call below passes over the key.
    registerAutomatically(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    registerAutomatically(true);
    EXPECT_TRUE(std::filesystem::exists(entry));
}

TEST(ZentrovaModelHealthTest, AFailedRegistrationIsReported) {
    zentrova::testing::TempDir dir("zv-health");
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        parts.permissionProbe =
            std::make_shared<TimedProbe>(parts.sleeper, std::vector<std::chrono::seconds>{});
        // Without an executable path there is nothing to put into an autostart entry, so the
        // registration fails and the status becomes unavailable with a message, which the error
        // text must then include.
        parts.loginItemManager = std::make_shared<LoginItemManager>(dir.path() / "autostart", std::nullopt);
    });
    w.onMain([&] { w.model->authorizeLoginItem(); });
    ASSERT_TRUE(settles([&] { return w.model->errorMessage().peek().has_value(); }));
    ASSERT_EQ(w.model->loginItem().peek().kind, LoginItemStatus::Kind::unavailable);
    EXPECT_EQ(w.model->errorMessage().peek(),
              AppResources::tr("登录项设置失败：%@", {w.model->loginItem().peek().message}));
}

// Three relaunches in turn: a successful one, one whose spawn fails and one without an executable
// path. Only the first may ask the application to quit; otherwise it would close with nothing to
// bring it back.
TEST(ZentrovaModelHealthTest, RelaunchStartsTheWaitingCommandAndQuits) {
    std::vector<std::string> started;
    bool spawnWorks = true;
    std::optional<std::string> executable = "/opt/zentrova/bin/zentrova";
    int quits = 0;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        // The path is asked for through the provider, so resetting the variable later changes what
        // the next relaunch finds.
        parts.executablePathProvider = [&] { return executable; };
        parts.relaunchSpawner =
            [&](const std::string& program,
                const std::vector<std::string>& arguments) -> std::optional<std::int32_t> {
            // The program and its arguments go into one flat list, so element 0 is the program and
            // the rest are the arguments. A failed spawn is recorded as well, which is why the
            // list is cleared before the last case.
            started.push_back(program);
            started.insert(started.end(), arguments.begin(), arguments.end());
            return spawnWorks ? std::optional<std::int32_t>(4242) : std::nullopt;
        };
        parts.terminationRequester = [&] { ++quits; };
    });
    auto& m = *w.model;
    w.onMain([&] { m.relaunchApp(); });
    // The expectation comes from the same builder with this process's id and 30 s, so the test
    // checks that the model runs that command, whatever its exact form.
    const auto expected = AppRelauncher::command(*executable, ::getpid(), 30s);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started[0], expected.executable);
    EXPECT_EQ(std::vector<std::string>(started.begin() + 1, started.end()), expected.arguments);
    EXPECT_EQ(quits, 1);

    spawnWorks = false;
    w.onMain([&] { m.relaunchApp(); });
    EXPECT_EQ(m.errorMessage().peek(), AppResources::tr("无法重新启动，请手动重新打开。"));
    executable.reset();
    started.clear();
    w.onMain([&] { m.relaunchApp(); });
    EXPECT_EQ(m.errorMessage().peek(), AppResources::tr("找不到 Zentrova 的程序文件，无法重新启动。"));
    EXPECT_TRUE(started.empty());
    // Still 1 after both failures: a quit is requested only once the new process has been spawned.
    EXPECT_EQ(quits, 1);
}

TEST(ZentrovaModelHealthTest, TheFirstRunGuideStepsAndItsCompletion) {
    std::shared_ptr<TimedProbe> probe;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        probe = std::make_shared<TimedProbe>(parts.sleeper, std::vector<std::chrono::seconds>{});
        parts.permissionProbe = probe;
    });
    auto& m = *w.model;
    using S = OnboardingStep;
    EXPECT_EQ(m.onboarding().peek(), (OnboardingFlow{S::welcome, false}));
    w.onMain([&] {
        m.backOnboarding();
        EXPECT_EQ(m.onboarding().peek().step, S::welcome);
        // The last step is three steps after welcome. Three advances reach it, and the back and
        // advance that follow cancel out. Reaching the last step does not finish the guide: the
        // flag stays false and the key is not written until another advance.
        for (int i = 0; i < 3; ++i)
            m.advanceOnboarding();
        m.backOnboarding();
        m.advanceOnboarding();
    });
    EXPECT_EQ(m.onboarding().peek(), (OnboardingFlow{S::complete, false}));
    EXPECT_FALSE(w.defaults->hasValue("macOnboardingCompleted"));
    EXPECT_EQ(m.permissionRefreshGeneration().peek(), 0);

    int redraws = 0;
    w.onMain([&] {
        // The first function reads the value so that it is tracked, and the second runs when it
        // changes. One press must cause one redraw, although it alters the flow, the stored key
        // and the refresh state.
        m.observation().track([&] { (void)m.onboarding().get(); }, [&] { ++redraws; });
        m.advanceOnboarding();
    });
    EXPECT_EQ(m.onboarding().peek(), (OnboardingFlow{S::complete, true}));
    EXPECT_TRUE(w.defaults->boolValue("macOnboardingCompleted"));
    EXPECT_TRUE(m.onboardingCompleted().peek());
    EXPECT_EQ(redraws, 1);
    // Finished already: each further press writes the key again and asks for a refresh.
    w.advance(1s);
    w.defaults->remove("macOnboardingCompleted");
    w.onMain([&] {
        // Tracked anew before the next press. The flow already reads complete and finished, yet
        // the press must still notify, bringing the count to 2.
        m.observation().track([&] { (void)m.onboarding().get(); }, [&] { ++redraws; });
        m.advanceOnboarding();
    });
    EXPECT_TRUE(w.defaults->boolValue("macOnboardingCompleted"));
    EXPECT_EQ(m.permissionRefreshGeneration().peek(), 2);
    EXPECT_EQ(redraws, 2);
}

TEST(ZentrovaModelHealthTest, TheEnvironmentVerdictFollowsTheModelsState) {
    std::shared_ptr<TimedProbe> probe;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        // The first probe lasts 60 s so that it is surely in flight when the recheck comes; the
        // second needs 1 s and ends within the 2 s advanced at the end.
        probe = std::make_shared<TimedProbe>(parts.sleeper, std::vector<std::chrono::seconds>{60s, 1s});
        parts.permissionProbe = probe;
        parts.systemVersionProvider = [] { return std::string("Debian GNU/Linux 12 (bookworm) · 6.1.0"); };
    });
    auto& m = *w.model;
    // No snapshot yet: full disk access is unverifiable and accessibility optional.
    auto health = m.environmentHealth();
    EXPECT_EQ(health.details.unverifiable, std::vector<std::string>{AppResources::tr("完全磁盘访问")});
    EXPECT_EQ(health.details.systemVersion, "Debian GNU/Linux 12 (bookworm) · 6.1.0");
    ASSERT_FALSE(health.needsAction.empty());
    EXPECT_EQ(health.needsAction[0].id, "pairing");

    int changes = 0;
    w.onMain([&] {
        // Evaluating the whole verdict inside the tracker shows that it depends on the observable
        // permissions: replacing the snapshot must signal one change.
        m.observation().track([&] { (void)m.environmentHealth(); }, [&] { ++changes; });
        ZentrovaModelTestPeer::permissions(m).set(
            {{item("fullDiskAccess", State::notNeeded), item("accessibility", State::notNeeded),
              item("notifications", State::granted)}});
    });
    EXPECT_EQ(changes, 1);
    health = m.environmentHealth();
    EXPECT_TRUE(health.details.unverifiable.empty());
    // The new snapshot covers the other three permissions and leaves out the login item, which
    // therefore remains the only optional entry.
    EXPECT_TRUE(health.optional.size() == 1 && health.optional[0].id == "loginItem");

    // A recheck forces a probe past one in flight.
    w.onMain([&] {
        m.refreshPermissions(false);
        m.recheckEnvironment();
    });
    EXPECT_EQ(probe->calls, 2);
    w.advance(2s);
    EXPECT_EQ(storedProbe(m), "probe 2");
}

// "重新检查" runs a probe that may end in a moment: the page shows that it ran, checking while the
// probe runs and the time of the last check in its details, a later time at each press.
TEST(ZentrovaModelHealthTest, ARecheckShowsThatItRan) {
    std::shared_ptr<TimedProbe> probe;
    ModelWorld w(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [&](ZentrovaModelParts& parts) {
        probe = std::make_shared<TimedProbe>(parts.sleeper, std::vector<std::chrono::seconds>{5s, 5s});
        parts.permissionProbe = probe;
    });
    auto& m = *w.model;
    // Formatting the sentence without a time yields its fixed beginning, because the placeholder
    // stands at the end. Lines starting with it are the last-check lines, whatever time they show.
    const auto lastCheck = [&] {
        std::vector<std::string> lines;
        for (const auto& line : m.environmentHealth().details.advice)
            if (line.starts_with(AppResources::tr("上次检查：%@", {std::string()})))
                lines.push_back(line);
        return lines;
    };
    // Builds the expected line in local time, as in "14:03:07". That is 8 characters and a
    // terminator, so 16 bytes are enough.
    const auto at = [](platform::Clock::WallTime time) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[16];
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
        return AppResources::tr("上次检查：%@", {std::string(text)});
    };
    EXPECT_TRUE(lastCheck().empty()) << "nothing checked yet";
    // Virtual time stands still until advance(), so this is exactly the moment of the press below.
    const auto first = w.clock->now();
    w.onMain([&] { m.recheckEnvironment(); });
    EXPECT_TRUE(m.environmentHealth().probing) << "the headline reads checking while the probe runs";
    // The time shown is that of the start, not of the end: it is already there while the 5 s probe
    // is running.
    EXPECT_EQ(lastCheck(), std::vector<std::string>{at(first)});
    // Six seconds take the clock past the 5 s probe, so the second press starts from an idle
    // state. Its line replaces the first one, with a time 6 s later.
    w.advance(6s);
    EXPECT_FALSE(m.permissionRefreshInFlight().peek());
    w.onMain([&] { m.recheckEnvironment(); });
    EXPECT_EQ(lastCheck(), std::vector<std::string>{at(first + 6s)});
    EXPECT_EQ(probe->calls, 2);
}

} // namespace model_health_test
