// The system-state refresh and the agent rescan: when the refresh starts the daemon and registers the
// login item, the login item read from the real service (the sandbox's autostart folder), the dsh Node
// notice, the rescan in virtual time, nothing in a preview, and the setup rules.

#include "app/Localization/AppResources.hpp"
#include "app/System/LoginItemManager.hpp"
#include "app/System/NetworkPathObserver.hpp"
#include "app/tests/ZentrovaModelDaemonFixture.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "db/KXDB.hpp"
#include "db/Visibility/KXVisibility.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeCommandRunner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using namespace std::chrono_literals;

namespace {

// Checks what the model decides and runs when it refreshes the system state. Two tables feed the
// static rules for starting the daemon and registering the login item; most other tests drive a
// model whose clock is virtual and whose node runs are answered by a scripted runner. A refresh is
// requested on the main queue and finishes later, so the tests wait until isRefreshing() turns
// false before they look at results. Tests that turn on periodic services pass this observer,
// which drops the handler it is given, so it never reports a network change.
class RefreshPathObserver final : public NetworkPathObserving {
public:
    void start(Handler) override {}
    void stop() override {}
};

// The rule is static and gets every input as an argument, so the table needs neither a model nor a
// daemon process. Columns after the label are autostart, credentials, userStopped, owned, the
// state, credentialsChanged and the expected answer.
TEST(ZentrovaModelRefreshTest, WhenTheRefreshStartsTheDaemon) {
    struct Case {
        const char* what;
        bool autostart, credentials, userStopped, owned;
        DaemonState state;
        bool credentialsChanged;
        bool starts;
    };
    // Autostart and credentials are both required, and a stop by the user wins even when the
    // credentials changed. Ownership decides the failed and disconnected states: with owned true
    // the refresh leaves them alone, with owned false it starts a daemon. A running daemon of ours
    // is started again only for changed credentials: running(7) gives false with
    // credentialsChanged false and true with it true.
    const Case cases[] = {
        {"signed in, nothing runs", true, true, false, false, DaemonState::stopped(), false, true},
        {"automatic starts off", false, true, false, false, DaemonState::stopped(), false, false},
        {"signed out", true, false, false, false, DaemonState::stopped(), false, false},
        {"stopped by the user", true, true, true, false, DaemonState::stopped(), true, false},
        {"running", true, true, false, true, DaemonState::running(7), false, false},
        {"another's daemon runs", true, true, false, false, DaemonState::external(7), false, false},
        {"running, access.key newer", true, true, false, true, DaemonState::running(7), true, true},
        {"ours, stopped", true, true, false, true, DaemonState::stopped(), false, true},
        {"ours, starting", true, true, false, true, DaemonState::starting(), false, false},
        {"ours, restarting", true, true, false, true, DaemonState::restarting(1), false, false},
        {"ours, failed", true, true, false, true, DaemonState::failed("x"), false, false},
        {"ours, disconnected", true, true, false, true, DaemonState::disconnected(), false, false},
        {"ours, stopping", true, true, false, true, DaemonState::stopping(), false, false},
        {"not ours, failed", true, true, false, false, DaemonState::failed("x"), false, true},
        {"not ours, disconnected", true, true, false, false, DaemonState::disconnected(), false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZentrovaModel::refreshShouldStartDaemon(c.autostart, c.credentials, c.userStopped, c.owned,
                                                          c.state, c.credentialsChanged),
                  c.starts)
            << c.what;
}

// Registration needs credentials, an available installation and a disabled login item, all at
// once. Each later row breaks one of the three: an enabled item needs nothing, and one that awaits
// approval or is unavailable is left as it is.
TEST(ZentrovaModelRefreshTest, TheLoginItemIsRegisteredByItselfOnlyFromDisabled) {
    const auto available = InstallationState::available("1.2.7");
    struct Case {
        bool credentials;
        InstallationState pelto;
        LoginItemStatus status;
        bool registers;
    };
    const Case cases[] = {
        {true, available, LoginItemStatus::disabled(), true},
        {false, available, LoginItemStatus::disabled(), false},
        {true, InstallationState::checking(), LoginItemStatus::disabled(), false},
        {true, InstallationState::upgradeRequired("1.0.0"), LoginItemStatus::disabled(), false},
        {true, available, LoginItemStatus::enabled(), false},
        {true, available, LoginItemStatus::requiresApproval(), false},
        {true, available, LoginItemStatus::unavailable("no"), false},
    };
    // These cases carry no label, so the index names the failing row; case 3, for example, is the
    // installation that requires an upgrade.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(ZentrovaModel::refreshShouldRegisterLoginItem(c.credentials, c.pelto, c.status),
                  c.registers)
            << "case " << i;
    }
}

// Enables the entry through a separate manager, not through the model, so the model can learn of
// it only by reading the service again during a refresh.
TEST(ZentrovaModelRefreshTest, TheLoginItemIsReadFromTheSandboxsAutostartFolder) {
    ModelWorld w;
    EXPECT_EQ(w.model->loginItem().peek(), LoginItemStatus::disabled());
    LoginItemManager real;
    EXPECT_EQ(real.entryPath().parent_path(), domain::FileLocationGuard::autostartDirectory());
    LoginItemStatus registered;
    // setEnabled is a coroutine; running it to completion on the model's queue makes sure the
    // entry exists before the refresh looks for it.
    platform::runToCompletion(
        ModelWorld::queue(), [&]() -> platform::Async<void> { registered = co_await real.setEnabled(true); });
    EXPECT_EQ(registered, LoginItemStatus::enabled());
    w.onMain([&] { w.model->refreshSystemState(); });
    EXPECT_TRUE(zentrova::testing::eventually(ModelWorld::queue(), [&] { return !w.model->isRefreshing(); }));
    EXPECT_EQ(w.model->loginItem().peek(), LoginItemStatus::enabled());
    // Switches the entry off again, so that a test which expects a disabled login item does not
    // find this one in the folder.
    platform::runToCompletion(ModelWorld::queue(),
                              [&]() -> platform::Async<void> { co_await real.setEnabled(false); });
}

/// A model whose dsh is installed and whose "node" answers through a scripted runner.
struct NodeWorld {
    // The callback reads runner through this, which works because runner is declared, and so
    // built, before world. The extra callback is applied last and can therefore replace anything
    // set here, as the search test does with the locator.
    explicit NodeWorld(std::function<void(ZentrovaModelParts&)> more = {})
        : world(nullptr, *platform::Url::parse("http://127.0.0.1:1"), [this, more](ZentrovaModelParts& p) {
            p.installRunner = runner;
            p.commandLocator = [](const std::string& name) -> std::optional<std::string> {
                if (name == "node")
                    return "/opt/node/bin/node";
                return std::nullopt;
            };
            if (more)
                more(p);
        }) {}
    // Runs one complete refresh with dsh marked as installed, waiting both before and after it, so
    // that callers can count node runs as soon as it returns.
    void refresh() {
        // A refresh still under way (the construction's) would drop this one.
        EXPECT_TRUE(
            zentrova::testing::eventually(ModelWorld::queue(), [&] { return !world.model->isRefreshing(); }));
        // The snapshot is changed and the refresh requested in one main-queue step, so no other
        // main-queue work can put back the old dsh state in between. Only dsh is altered; the
        // other entries keep the values the model had.
        world.onMain([&] {
            auto snapshot = world.model->dependencies().peek();
            snapshot.dsh = InstallationState::available("1.0.0");
            ZentrovaModelTestPeer::dependencies(*world.model).set(snapshot);
            world.model->refreshSystemState();
        });
        EXPECT_TRUE(
            zentrova::testing::eventually(ModelWorld::queue(), [&] { return !world.model->isRefreshing(); }));
    }
    // Counts only calls to the path that the locator gives for node, so other commands sent
    // through the same runner do not disturb the totals.
    std::size_t nodeRuns() const {
        std::size_t count = 0;
        for (const auto& call : runner->calls)
            count += call.executable == "/opt/node/bin/node";
        return count;
    }
    // Must stay above world: members are built in order of declaration, and the callback passed to
    // world's constructor copies this pointer.
    std::shared_ptr<zentrova::testing::FakeCommandRunner> runner =
        std::make_shared<zentrova::testing::FakeCommandRunner>();
    ModelWorld world;
};

TEST(ZentrovaModelRefreshTest, TheNodeSearchForDshRunsOffTheMainQueue) {
    // The search may run the login shell, which must not hold the main queue (and so the windows).
    std::atomic<int> searches{0};
    std::atomic<int> onMainQueue{0};
    NodeWorld w([&](ZentrovaModelParts& p) {
        p.commandLocator = [&](const std::string& name) -> std::optional<std::string> {
            if (name != "node")
                return std::nullopt;
            ++searches;
            // Sampled inside the search itself, as that is the moment that matters; one search
            // made while a main queue is draining would leave this at 1 and fail the test.
            onMainQueue += platform::MainQueue::isDrainingAny() ? 1 : 0;
            return "/opt/node/bin/node";
        };
    });
    w.runner->respond = [](const auto&) { return platform::CommandOutcome{0, "v22.15.0\n", "", false}; };
    w.refresh();
    // Exactly one search in total, so the refresh made at construction, before dsh is marked as
    // installed, must not have searched as well.
    EXPECT_EQ(searches.load(), 1);
    EXPECT_EQ(onMainQueue.load(), 0);
    EXPECT_EQ(w.nodeRuns(), 1u);
    EXPECT_EQ(w.world.model->dshNodeVersionOutput().peek(), std::optional<std::string>("v22.15.0\n"));
}

// Follows one version run from the runner's outcome to the stored output and then to the notice.
// Output is kept unaltered, with its line end, and only from a run that exits with 0 in time.
TEST(ZentrovaModelRefreshTest, TheDshNodeNoticeFollowsTheNodeVersionRun) {
    struct Case {
        const char* what;
        platform::CommandOutcome outcome;
        std::optional<std::string> output;
        bool notice;
    };
    // The last two rows print the same old version as the first, yet give neither output nor
    // notice: an exit code of 1 or a timeout makes the text unusable, even when the timed-out run
    // reports 0. The notice thus needs a version that was really obtained.
    const Case cases[] = {
        {"too old", {0, "v20.11.1\n", "", false}, "v20.11.1\n", true},
        {"new enough", {0, "v22.15.0\n", "", false}, "v22.15.0\n", false},
        {"fails", {1, "v20.11.1\n", "", false}, std::nullopt, false},
        {"times out", {0, "v20.11.1\n", "", true}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        NodeWorld w;
        w.runner->respond = [&](const auto&) { return c.outcome; };
        w.refresh();
        // Asserted, not just expected, because the next lines read the last recorded call, and an
        // empty list has none.
        ASSERT_EQ(w.nodeRuns(), 1u) << c.what;
        EXPECT_EQ(w.runner->calls.back().arguments, std::vector<std::string>{"--version"});
        EXPECT_EQ(w.runner->calls.back().timeout, std::chrono::milliseconds(5s));
        EXPECT_EQ(w.world.model->dshNodeVersionOutput().peek(), c.output) << c.what;
        EXPECT_EQ(w.world.model->dshNodeNotice().peek().has_value(), c.notice) << c.what;
    }
    // Without dsh no node runs and nothing is shown.
    NodeWorld w;
    // Calls the model directly, since NodeWorld::refresh would mark dsh as installed and defeat
    // the case.
    w.world.onMain([&] { w.world.model->refreshSystemState(); });
    EXPECT_TRUE(
        zentrova::testing::eventually(ModelWorld::queue(), [&] { return !w.world.model->isRefreshing(); }));
    EXPECT_EQ(w.nodeRuns(), 0u);
    EXPECT_EQ(w.world.model->dshNodeNotice().peek(), std::nullopt);
}

TEST(ZentrovaModelRefreshTest, TheRescanRefreshesEveryIntervalAndNothingRunsInAPreview) {
    NodeWorld w([](ZentrovaModelParts& p) {
        p.services.periodicServices = true;
        p.networkPathObserver = std::make_shared<RefreshPathObserver>();
    });
    ASSERT_TRUE(w.world.model->isAgentRescanning());
    w.refresh();
    ASSERT_EQ(w.nodeRuns(), 1u);
    // The interval is 300 seconds: after 299 the count is still 1, and one more second brings the
    // second run.
    w.world.advance(299s);
    EXPECT_EQ(w.nodeRuns(), 1u);
    w.world.advance(1s);
    EXPECT_TRUE(zentrova::testing::eventually(ModelWorld::queue(), [&] { return w.nodeRuns() == 2; }));
    w.world.advance(300s);
    EXPECT_TRUE(zentrova::testing::eventually(ModelWorld::queue(), [&] { return w.nodeRuns() == 3; }));
    // A second start changes nothing.
    w.world.onMain([&] { w.world.model->startAgentRescanning(1s); });
    // Five seconds would hold five rescans if the second call had set its interval of 1 second;
    // the count stays at 3 because the first schedule remains in force.
    w.world.advance(5s);
    EXPECT_EQ(w.nodeRuns(), 3u);

    // Set before the model is built, so construction already sees the preview state. Periodic
    // services are still on in the parts, which shows that the preview overrides them.
    ScopedVariable preview("ZENTROVA_UI_PREVIEW_STATE", "signed-in");
    NodeWorld previewed([](ZentrovaModelParts& p) {
        p.services.periodicServices = true;
        p.networkPathObserver = std::make_shared<RefreshPathObserver>();
    });
    previewed.refresh();
    // Two full intervals, enough for two rescans if one had been scheduled.
    previewed.world.advance(600s);
    EXPECT_FALSE(previewed.world.model->isAgentRescanning());
    EXPECT_EQ(previewed.world.model->connectionRecovery().peek(), nullptr);
    EXPECT_EQ(previewed.nodeRuns(), 0u);
}

// The snapshots are built from one another, each changing what its case is about, so a change to
// an earlier one carries over to those copied from it.
TEST(ZentrovaModelRefreshTest, NeedsSetupAndClaudeGuidance) {
    const auto on = InstallationState::available("1");
    const auto off = InstallationState::missing();
    DependencySnapshot initial;
    DependencySnapshot gitMissing;
    gitMissing.pelto = on;
    gitMissing.git = off;
    gitMissing.commandLineTools = on;
    gitMissing.claude = on;
    DependencySnapshot noAgent = gitMissing;
    noAgent.git = on;
    noAgent.codex = noAgent.claude = noAgent.dsh = noAgent.opencode = noAgent.hermes = noAgent.openclaw = off;
    DependencySnapshot oneAgent = noAgent;
    oneAgent.codex = on;
    DependencySnapshot agentsChecking = noAgent;
    // Every agent, including those kept in the others map, is set to checking. While results are
    // outstanding the model must not claim that no agent is installed, so setup is not asked for.
    agentsChecking.claude = agentsChecking.codex = agentsChecking.dsh = InstallationState::checking();
    agentsChecking.opencode = agentsChecking.hermes = agentsChecking.openclaw = InstallationState::checking();
    for (AgentCLI agent : AgentCLIs::all())
        if (!AgentCLIs::isPrimary(agent))
            agentsChecking.others[agent] = InstallationState::checking();
    DependencySnapshot runtimeOld = oneAgent;
    runtimeOld.pelto = InstallationState::upgradeRequired("1.0");
    struct Case {
        const char* what;
        DependencySnapshot snapshot;
        bool deferred;
        bool needsSetup;
    };
    // Deferring setup silences a missing git: the same snapshot gives true without it and false
    // with it. One installed agent is enough, but a runtime that needs an upgrade asks for setup
    // even so.
    const Case cases[] = {
        {"everything still checking", initial, false, false},
        {"git missing, an agent installed", gitMissing, false, true},
        {"git missing, set up later", gitMissing, true, false},
        {"no agent", noAgent, false, true},
        {"one agent", oneAgent, false, false},
        {"every agent still checking", agentsChecking, false, false},
        {"the runtime too old", runtimeOld, false, true},
    };
    ModelWorld w;
    for (const auto& c : cases) {
        ZentrovaModelTestPeer::dependencies(*w.model).set(c.snapshot);
        ZentrovaModelTestPeer::setupDeferred(*w.model).set(c.deferred);
        EXPECT_EQ(w.model->needsSetup(), c.needsSetup) << c.what;
    }
    // Codex is installed here, so setup is not needed, yet the missing claude still gets its
    // install hint. The other three states tried below give no guidance.
    auto claude = oneAgent;
    claude.claude = off;
    ZentrovaModelTestPeer::dependencies(*w.model).set(claude);
    ASSERT_TRUE(w.model->claudeGuidance());
    EXPECT_NE(w.model->claudeGuidance()->find("npm install -g @anthropic-ai/claude-code"), std::string::npos);
    for (const auto& state : {InstallationState::loginMissing(), InstallationState::checking(), on}) {
        claude.claude = state;
        ZentrovaModelTestPeer::dependencies(*w.model).set(claude);
        EXPECT_EQ(w.model->claudeGuidance(), std::nullopt);
    }
}

// Covers both sides of the open-database condition: first without an account, where hiding must
// neither open a database nor report an error, then with one, where the override is read back from
// the database itself.
TEST(ZentrovaModelRefreshTest, HidingAnAgentWritesItsOverrideOnlyIntoAnOpenDatabase) {
    ModelWorld w;
    w.onMain([&] { w.model->hideAgent("claude"); });
    EXPECT_EQ(store::KXStoreProvider::shared().current(), nullptr);
    EXPECT_EQ(w.model->errorMessage().peek(), std::nullopt);

    // Signed in as a fresh account: its database is open.
    std::random_device random;
    // A random 32-letter secret gives each run an account of its own, so no override from an
    // earlier run can satisfy the check. Each letter is 'a' plus a remainder from 0 to 25; a draw
    // of 27, for example, gives 'b'.
    std::string secret(32, '0');
    for (auto& c : secret)
        c = static_cast<char>('a' + random() % 26);
    w.put("access.key",
          R"({"token":"t","secret":")" + kit::Base64Coding::encode(platform::bytesOf(secret)) + R"("})");
    // The key file must be written before this call, which reads it and leaves the account's
    // database open in the shared provider.
    w.onMain([&] { w.model->loadCredentials(); });
    const auto database = store::KXStoreProvider::shared().current();
    ASSERT_TRUE(database);
    w.onMain([&] { w.model->hideAgent("claude"); });
    const auto claude = database->visibility().agent("claude");
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->overrideMode, db::VisibilityOverrideMode::hide);
    // The provider is shared, and this test itself begins by expecting no current database, so the
    // account is not left signed in.
    store::KXStoreProvider::shared().logout();
}

} // namespace
