// The switch for typing from the phone on a test main queue: consent through an injected confirm, the
// permission probe through a scripted runner and probe, the service as a recorder.

#include "app/Inject/Service/TerminalInjectController.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

using platform::Async;

// Exercises the controller behind an on/off switch that governs typing into terminals.
// InjectFixture::make() gives the controller callbacks that read or write the fixture's own
// fields, so a test steers it through bound, allow and the probe, and reads the outcome from the
// recorded service calls, the stored defaults and the counters. The usual order is to seed the
// defaults, call make(), act through setEnabled() or sync(), then call settle() before asserting,
// because the controller works through tasks on the fixture's queue and its permission probe runs
// on a pool.
class InjectRecordingService final : public TerminalInjectController::Service {
public:
    std::vector<std::string> calls;
    Async<void> start() override {
        calls.push_back("start");
        co_return;
    }
    Async<void> stop() override {
        calls.push_back("stop");
        co_return;
    }
    Async<void> publishCapability(bool enabled) override {
        calls.push_back(enabled ? "publish on" : "publish off");
        co_return;
    }
};

class TerminalProbe final : public TerminalProcessProbing {
public:
    // Read afresh on every call, so a test can start the terminal between two syncs without
    // rebuilding the controller.
    bool running = false;
    bool isTerminalAppRunning() const override { return running; }
    bool isITermRunning() const override { return false; }
    std::vector<ClaudeTerminalProcess> claudeProcesses() const override { return {}; }
    std::vector<TTYProcessRow> rows(std::string_view) const override { return {}; }
    std::optional<std::vector<ProcessTableRow>> processTable() const override { return std::nullopt; }
};

struct InjectFixture {
    // Declared first and so destroyed last: the controller, declared last, goes before the queue
    // whose executor it was given.
    platform::MainQueue queue;
    std::shared_ptr<platform::InMemoryDefaultsStore> defaults =
        std::make_shared<platform::InMemoryDefaultsStore>();
    std::shared_ptr<test::ScriptedAppleScriptRunner> runner =
        std::make_shared<test::ScriptedAppleScriptRunner>();
    std::shared_ptr<TerminalProbe> probe = std::make_shared<TerminalProbe>();
    std::shared_ptr<InjectRecordingService> service = std::make_shared<InjectRecordingService>();
    // Empty until the controller asks for its service. Tests use it to call the callbacks as the
    // service would.
    std::optional<TerminalInjectController::ServiceParts> parts;
    bool bound = true;
    bool allow = true;
    int asked = 0;
    int changes = 0;
    // Keeps each report in order; a nullopt entry marks the end of a problem.
    std::vector<std::optional<std::string>> stateProblems;
    std::shared_ptr<TerminalInjectController> controller;

    // The callbacks capture this, so the fixture must stay where it is after the call. They read
    // bound and allow when they are called, which lets a test change either one later.
    void make() {
        TerminalInjectController::Configuration c;
        c.defaults = defaults;
        c.credentialsBound = [this] { return bound; };
        c.runner = runner;
        c.probe = probe;
        c.stateDirectory = "/state";
        // The permission probe runs on the platform's pool, off the test's queue.
        c.pool = platform::Runtime::pool();
        // Answers before confirm returns, so a dialog never stays open across queue turns in these
        // tests.
        c.confirm = [this](const std::function<void(bool)>& answered) {
            ++asked;
            answered(allow);
        };
        c.makeService = [this](TerminalInjectController::ServiceParts p) {
            parts = std::move(p);
            return std::shared_ptr<TerminalInjectController::Service>(service);
        };
        c.onStateProblem = [this](const std::optional<std::string>& problem) {
            stateProblems.push_back(problem);
        };
        // onChange is attached only after make() returns, so changes counts what happens after
        // construction.
        controller = TerminalInjectController::make(std::move(c), queue.executor());
        controller->onChange = [this] { ++changes; };
    }
    /// Lets the controller's tasks and the permission probe run.
    void settle() {
        // The first drain lets queued tasks run, among them those that launch the probe. The loop
        // then waits up to 500 × 10 ms, about five seconds, and is skipped when the expected count
        // is already reached, as with expectedProbes at 0.
        queue.drain();
        // The probe runs off the queue and posts back only a refusal: look again every 10 ms.
        for (int i = 0; i < 500 && runner->calls.size() < expectedProbes; ++i)
            queue.runUntil([] { return false; }, std::chrono::milliseconds(10));
        // The runner counts a call before its refusal has come back to the queue, so this extra 50
        // ms lets the refusal arrive. It also gives an unexpected probe time to show up.
        queue.runUntil([] { return false; }, std::chrono::milliseconds(50));
        queue.drain();
    }
    // Returns nullopt both for an absent key and for a value that is not a boolean, so a test can
    // tell "never written" from a stored false.
    std::optional<bool> stored(std::string_view key) const {
        auto v = defaults->value(key);
        return v && v->asBool() ? std::optional<bool>(*v->asBool()) : std::nullopt;
    }
    // A running total, not a number per step: the runner's call list is never cleared, so a test
    // raises this to 1, 2, 3 as it goes.
    std::size_t expectedProbes = 0;
};

TEST(TerminalInjectControllerTest, StaysOffUntilTurnedOnWithConsent) {
    // Only the row with both values true comes out on. A stored "enabled" without consent must
    // read as off, whether consent is absent or false.
    const struct {
        const char* name;
        std::optional<bool> enabled;
        std::optional<bool> consented;
        bool on;
    } cases[] = {
        {"never written", std::nullopt, std::nullopt, false},
        {"on without consent", true, std::nullopt, false},
        {"on, consent withdrawn", true, false, false},
        {"on with consent", true, true, true},
        {"off with consent", false, true, false},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each row keeps one row's stored values from reaching the next.
        InjectFixture f;
        if (c.enabled)
            f.defaults->set(TerminalInjectController::enabledKey, *c.enabled);
        if (c.consented)
            f.defaults->set(TerminalInjectController::consentedKey, *c.consented);
        f.make();
        EXPECT_EQ(f.controller->enabled(), c.on) << c.name;
        // The service asks through this callback, so it has to agree with what the controller
        // itself reports.
        EXPECT_EQ(f.parts->enabled(), c.on) << c.name;
        EXPECT_EQ(f.asked, 0) << c.name;
        // Built, not started.
        f.queue.drain();
        EXPECT_TRUE(f.service->calls.empty()) << c.name;
    }
}

TEST(TerminalInjectControllerTest, TurningOnAsksOnceAndARefusalChangesNothing) {
    InjectFixture f;
    f.make();
    f.allow = false;
    f.controller->setEnabled(true);
    f.settle();
    EXPECT_EQ(f.asked, 1);
    EXPECT_FALSE(f.controller->enabled());
    // A refusal leaves no key at all, not even a false one, which is why the next turn-on asks
    // again and brings asked to 2.
    EXPECT_TRUE(f.defaults->keys().empty());
    EXPECT_TRUE(f.service->calls.empty());
    EXPECT_EQ(f.changes, 0);

    f.allow = true;
    f.controller->setEnabled(true);
    f.settle();
    EXPECT_EQ(f.asked, 2);
    EXPECT_TRUE(f.controller->enabled());
    EXPECT_TRUE(f.parts->enabled());
    EXPECT_EQ(f.stored(TerminalInjectController::enabledKey), true);
    EXPECT_EQ(f.stored(TerminalInjectController::consentedKey), true);
    // A sync alone gives one start and one publish, as the sync test shows; turning on with
    // credentials bound adds a second publish. The exact list also pins that the start comes
    // first.
    EXPECT_EQ(f.service->calls, (std::vector<std::string>{"start", "publish on", "publish on"}));
    EXPECT_EQ(f.changes, 1);

    // Off never asks and keeps the consent; on again does not ask.
    f.service->calls.clear();
    f.controller->setEnabled(false);
    f.settle();
    EXPECT_FALSE(f.parts->enabled());
    EXPECT_EQ(f.stored(TerminalInjectController::enabledKey), false);
    EXPECT_EQ(f.stored(TerminalInjectController::consentedKey), true);
    // Turning off still starts the service and does not stop it: the switch changes what is
    // published, while the credentials decide whether the service runs.
    EXPECT_EQ(f.service->calls, (std::vector<std::string>{"start", "publish off", "publish off"}));
    f.controller->setEnabled(true);
    f.settle();
    EXPECT_EQ(f.asked, 2);
    EXPECT_TRUE(f.controller->enabled());
    // One change each for the first turn-on, the turn-off and the second turn-on; the refused
    // attempt added none.
    EXPECT_EQ(f.changes, 3);
    // Nothing runs the desktop terminal here.
    EXPECT_TRUE(f.runner->calls.empty());
}

TEST(TerminalInjectControllerTest, SyncFollowsTheCredentialsWhateverTheSwitch) {
    InjectFixture f;
    f.make();
    f.controller->sync();
    f.settle();
    // The switch was never turned on here, yet the service starts and publishes that typing is
    // off.
    EXPECT_EQ(f.service->calls, (std::vector<std::string>{"start", "publish off"}));
    f.bound = false;
    f.service->calls.clear();
    // Consent is stored directly, so the turn-on below does not depend on the dialog.
    f.defaults->set(TerminalInjectController::consentedKey, true);
    f.controller->setEnabled(true);
    f.settle();
    // Without credentials the service is stopped, yet the new capability is still passed to it,
    // once.
    EXPECT_EQ(f.service->calls, (std::vector<std::string>{"stop", "publish on"}));
}

TEST(TerminalInjectControllerTest, ThePermissionProbeRunsWhileTheDesktopTerminalRuns) {
    InjectFixture f;
    f.defaults->set(TerminalInjectController::consentedKey, true);
    f.make();
    // Turned on while it does not run: no probe and no mark.
    f.controller->setEnabled(true);
    f.settle();
    EXPECT_TRUE(f.runner->calls.empty());
    // This tests whether the optional holds a value, so it passes only when the mark was never
    // written; a stored false would fail.
    EXPECT_FALSE(f.stored(TerminalInjectController::automationAskedKey));

    // The next sync with it running probes once and marks it; later syncs do not.
    f.probe->running = true;
    // The answer is queued before the sync, because the probe may reach the runner on a pool
    // thread as soon as the controller launches it.
    f.runner->answer(std::string("2"));
    f.expectedProbes = 1;
    f.controller->sync();
    f.settle();
    ASSERT_EQ(f.runner->calls.size(), 1u);
    EXPECT_EQ(f.runner->calls[0].script, "tell application \"Terminal\" to count windows");
    EXPECT_TRUE(f.runner->calls[0].arguments.empty());
    EXPECT_EQ(f.stored(TerminalInjectController::automationAskedKey), true);
    EXPECT_FALSE(f.controller->lastProblem());
    // The stored mark suppresses this probe although the terminal is still running.
    f.controller->sync();
    f.settle();
    EXPECT_EQ(f.runner->calls.size(), 1u);

    // Every turn-on while it runs probes again; a refusal is shown, other failures are not.
    f.runner->answer(TerminalScriptError::timedOut());
    f.expectedProbes = 2;
    // The switch is already on. Setting it on again still counts as a turn-on and probes despite
    // the mark.
    f.controller->setEnabled(true);
    f.settle();
    EXPECT_FALSE(f.controller->lastProblem());
    f.runner->answer(TerminalScriptError::notAuthorized());
    f.expectedProbes = 3;
    f.controller->setEnabled(true);
    f.settle();
    EXPECT_EQ(f.controller->lastProblem(), TerminalInjectController::automationRefusedText());
}

TEST(TerminalInjectControllerTest, AStateFileThatCannotBeWrittenIsTheProblemUntilItIsWrittenAgain) {
    InjectFixture f;
    f.defaults->set(TerminalInjectController::consentedKey, true);
    f.probe->running = true;
    f.runner->answer(TerminalScriptError::notAuthorized());
    // This only bounds the wait and asserts nothing: with fewer than two calls settle() goes on
    // once its rounds are used up.
    f.expectedProbes = 2;
    f.make();
    f.controller->setEnabled(true);
    f.settle();
    const auto refused = TerminalInjectController::automationRefusedText();
    ASSERT_EQ(f.controller->lastProblem(), refused);
    ASSERT_TRUE(f.parts && f.parts->onWriteProblem);

    // Told from the service's strand; shown on the main queue, once however often it is told.
    const StateFileWriteProblem full{"/state/inject-handled.json", "write: No space left on device"};
    const auto text = TerminalInjectController::stateProblemText(full, false);
    // The wording is checked for the path and the system's reason here, since the later comparison
    // with text would hold for any wording.
    EXPECT_NE(text.find("/state/inject-handled.json"), std::string::npos) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    const int changesBefore = f.changes;
    f.parts->onWriteProblem(full);
    f.parts->onWriteProblem(full);
    f.queue.drain();
    EXPECT_EQ(f.controller->lastProblem(), text);
    // Two equal reports before the drain make one change, not two.
    EXPECT_EQ(f.changes, changesBefore + 1);

    // Written again: the desktop's refusal shows once more, and the model hears the end.
    f.parts->onWriteProblem(std::nullopt);
    f.queue.drain();
    // The write problem only covered the refusal while it lasted; the refusal was kept and returns
    // without a new probe.
    EXPECT_EQ(f.controller->lastProblem(), refused);
    EXPECT_EQ(f.stateProblems, (std::vector<std::optional<std::string>>{text, std::nullopt}));

    // A service that outlives its controller tells nobody.
    auto tell = f.parts->onWriteProblem;
    // tell is a copy of the callback, so calling it after the reset checks that it copes with a
    // controller that is gone.
    f.controller.reset();
    tell(full);
    f.queue.drain();
    EXPECT_EQ(f.stateProblems.size(), 2u);
}

TEST(TerminalInjectControllerTest, BuildsTheApplicationsInjectServiceWithoutStartingIt) {
    test::InjectorHarness harness;
    // Used only for its parts. Its make() is not called, because this test leaves makeService
    // unset so that the controller builds the service itself.
    InjectFixture f;
    zentrova::testing::TempDir state{"inject-controller"};
    TerminalInjectController::Configuration c;
    c.defaults = f.defaults;
    c.credentialsBound = [] { return false; };
    c.injector = harness.injector;
    c.runner = f.runner;
    c.probe = f.probe;
    c.stateDirectory = state.path();
    c.confirm = [](const std::function<void(bool)>& answered) { answered(false); };
    c.pool = platform::Runtime::pool();
    c.clock = testsupport::systemClock();
    c.sleeper = testsupport::systemSleeper();
    c.transferClock = testsupport::systemTransferClock();
    c.diagnostics = &kit::PeltoDiagnostics::shared();
    c.processes = testsupport::systemProcessListing();
    auto controller = TerminalInjectController::make(std::move(c), f.queue.executor());
    ASSERT_TRUE(controller->service());
    controller->sync();
    f.queue.drain();
    // Drops the controller before the last drain, so tasks still queued run while the queue, the
    // state folder and the harness are alive.
    controller.reset();
    f.queue.drain();
}

TEST(TerminalInjectControllerTest, TheDialogAndTheProblemAreTranslated) {
    // The keys are themselves the source texts, so an English result equal to its key counts as
    // untranslated. The tmux check wants the name in both texts or in neither.
    for (std::string_view key :
         {TerminalInjectController::consentTitleKey(), TerminalInjectController::consentMessageKey(),
          TerminalInjectController::automationRefusedKey(),
          std::string_view("磁盘已满：%@ 无法保存，手机发来的消息暂时不会打进终端"),
          std::string_view("%@ 无法保存（%@），手机发来的消息暂时不会打进终端")}) {
        const std::string english = AppResources::tr(domain::ZVLanguage::en, key);
        EXPECT_NE(english, key);
        EXPECT_EQ(english.find("tmux") != std::string::npos, key.find("tmux") != std::string_view::npos)
            << english;
    }
}

} // namespace
} // namespace zentrova::app
