// The terminal mirror controller over recording engines: the stored choices, the call order and
// delays of sync, switching, exclusions, dsh, turning off locally, purging and shutdown, the owner
// claim's schedule, the status line and its derived values, and the one status observer; then the
// closures the construction hands out, the choice probe among them.

#include "app/Mirror/Controller/TerminalMirrorController.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Controller/MirrorOwnerClaims.hpp"
#include "app/Push/MirrorAgent.hpp"
#include "app/Sessions/MirrorState.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/TerminalMirrorControllerConstruction.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Async;
using Log = std::shared_ptr<std::vector<std::string>>;

class RecordingEngine final : public MirrorEngineControl {
public:
    RecordingEngine(std::string name, Log log)
        : name_(std::move(name))
        , log_(std::move(log)) {}

    Async<void> start(std::chrono::milliseconds delay) override {
        log_->push_back(name_ + ".start(" + std::to_string(delay.count() / 1000) + ")");
        co_return;
    }
    Async<void> stop() override {
        log_->push_back(name_ + ".stop");
        co_return;
    }
    Async<void> stopAndEndRunning() override {
        log_->push_back(name_ + ".end");
        co_return;
    }
    Async<void> tick() override {
        log_->push_back(name_ + ".tick");
        co_return;
    }
    Async<MirrorPurgeResult> purgeAll(std::optional<UsageAccountContext>) override {
        log_->push_back(name_ + ".purge");
        co_return purged;
    }
    Async<std::vector<std::string>> runningPeltoSessionIds() override { co_return running; }
    Async<TerminalMirrorStatus> status() override { co_return current; }

    MirrorPurgeResult purged;
    std::vector<std::string> running;
    TerminalMirrorStatus current;

private:
    std::string name_;
    Log log_;
};

class RecordingService final : public MirrorServiceControl {
public:
    explicit RecordingService(Log log)
        : log_(std::move(log)) {}
    Async<void> start() override {
        log_->push_back("open.start");
        co_return;
    }
    Async<void> stop() override {
        log_->push_back("open.stop");
        co_return;
    }

private:
    Log log_;
};

Async<void> recordNotify(Log log, bool enabled, bool explicitlyOff) {
    log->push_back(std::string("notify(") + (enabled ? "on" : "off") + (explicitlyOff ? ",explicit" : "") +
                   ")");
    co_return;
}

Async<void> recordDisconnect(Log log) {
    log->push_back("presence.disconnect");
    co_return;
}

std::string text(const std::string& key) {
    return AppResources::tr(key);
}

std::string format(const std::string& key, const std::vector<domain::ZVFormatArg>& arguments) {
    const auto bundle = AppResources::bundle();
    return domain::ZVLocalizer::format(key, bundle.get(), domain::ZVLanguage::resolved(), arguments);
}

TerminalMirrorStatus synced(int mirrored, int running, std::vector<std::string> projects = {}) {
    TerminalMirrorStatus s;
    s.enabled = true;
    s.mirroredCount = mirrored;
    s.runningCount = running;
    s.lastSyncAt = std::chrono::system_clock::time_point(std::chrono::seconds(1));
    s.knownProjects = std::move(projects);
    return s;
}

class TerminalMirrorControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<TerminalMirrorController> controller() {
        if (controller_)
            return controller_;
        TerminalMirrorController::Parts p;
        p.defaults = defaults;
        p.box = box;
        p.claude = claude;
        p.codex = codex;
        p.dsh = dsh;
        p.openStatus = openStatus;
        p.publishNotify = [log = log](bool on, bool off) { return recordNotify(log, on, off); };
        p.disconnectPresence = [log = log] { return recordDisconnect(log); };
        p.credentialsBound = [this] { return bound; };
        p.stateDirectory = stateDir.path();
        p.mainExecutor = queue.executor();
        p.clock = clock;
        p.sleeper = sleeper;
        p.pid = 4242;
        controller_ = TerminalMirrorController::make(std::move(p));
        controller_->addObserver([this] { ++changes; });
        return controller_;
    }
    /// The engine calls made since the last look, once the started tasks ran.
    std::vector<std::string> calls() {
        queue.drain();
        queue.drain();
        auto out = *log;
        log->clear();
        return out;
    }
    std::optional<MirrorOwnerClaims::File> claim() const {
        std::ifstream in(stateDir.path() / MirrorOwnerClaims::fileName);
        if (!in)
            return std::nullopt;
        std::string body((std::istreambuf_iterator<char>(in)), {});
        return MirrorOwnerClaims::File::decode(platform::json::parse(body));
    }
    /// Waits for the claim written at the clock's current time.
    bool claimWrittenNow() {
        const double ms = double(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count());
        return queue.runUntil([&] { return claim() && claim()->heartbeatMs == ms; }, 5s);
    }
    void observe() {
        controller()->attachStatusObserver();
        queue.runUntil([&] { return sleeper->sleeperCount() == 1; }, 5s);
        sleeper->advance(2s);
        queue.runUntil([&] { return sleeper->sleeperCount() == 1; }, 5s);
        queue.drain();
    }

    void TearDown() override {
        // Claims written off the main queue resume on it: let them land before the queue goes.
        if (controller_)
            queue.runUntil([&] { return controller_->claimWritesPending() == 0; }, 5s);
        // A sleeping status observer ends at its next wake once the controller is gone.
        controller_.reset();
        sleeper->advance(2s);
        queue.drain();
    }

    platform::MainQueue queue;
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(
        std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000)));
    std::shared_ptr<platform::ManualSleeper> sleeper = std::make_shared<platform::ManualSleeper>(*clock);
    Log log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<platform::InMemoryDefaultsStore> defaults =
        std::make_shared<platform::InMemoryDefaultsStore>();
    std::shared_ptr<MirrorSettingsBox> box = std::make_shared<MirrorSettingsBox>();
    std::shared_ptr<RecordingEngine> claude = std::make_shared<RecordingEngine>("claude", log);
    std::shared_ptr<RecordingEngine> codex = std::make_shared<RecordingEngine>("codex", log);
    std::shared_ptr<RecordingEngine> dsh = std::make_shared<RecordingEngine>("dsh", log);
    std::shared_ptr<RecordingService> openStatus = std::make_shared<RecordingService>(log);
    bool bound = true;
    int changes = 0;
    testing::TempDir stateDir{"mirror-controller"};
    std::shared_ptr<TerminalMirrorController> controller_;
};

TEST(TerminalMirrorControllerChoicesTest, StoredChoices) {
    using Value = platform::DefaultsValue;
    const struct {
        const char* name;
        std::map<std::string, Value> stored;
        bool enabled, decided, dsh;
        std::vector<std::string> excluded;
    } cases[] = {
        {"nothing stored", {}, false, false, true, {}},
        {"stored off", {{"terminalMirrorEnabled", false}}, false, true, true, {}},
        {"stored on", {{"terminalMirrorEnabled", true}}, true, true, true, {}},
        {"dsh not a flag", {{"dshMirrorEnabled", "no"}}, false, false, true, {}},
        {"dsh off", {{"dshMirrorEnabled", false}}, false, false, false, {}},
        {"exclusions",
         {{"terminalMirrorExcludedProjects", Value::Array{Value("/a"), Value(3), Value("/b")}}},
         false,
         false,
         true,
         {"/a", "/b"}},
    };
    for (const auto& c : cases) {
        platform::InMemoryDefaultsStore defaults;
        for (const auto& [key, value] : c.stored)
            defaults.set(key, value);
        const auto choices = TerminalMirrorController::readChoices(defaults);
        EXPECT_EQ(choices.enabled, c.enabled) << c.name;
        EXPECT_EQ(choices.decided, c.decided) << c.name;
        EXPECT_EQ(choices.dshEnabled, c.dsh) << c.name;
        EXPECT_EQ(choices.excludedProjects, c.excluded) << c.name;
    }
}

TEST_F(TerminalMirrorControllerTest, UndecidedAndOffLines) {
    EXPECT_EQ(controller()->statusText(), text("尚未开启"));
    controller()->turnOffLocally();
    EXPECT_TRUE(controller()->decided());
    EXPECT_EQ(controller()->statusText(), text("已关闭"));
    EXPECT_EQ(defaults->value("terminalMirrorEnabled"), platform::DefaultsValue(false));
}

TEST_F(TerminalMirrorControllerTest, SyncStartsWithTheirDelaysOrStops) {
    defaults->set("terminalMirrorEnabled", true);
    controller()->sync();
    EXPECT_EQ(calls(), (std::vector<std::string>{"notify(on)", "claude.start(3)", "codex.start(5)",
                                                 "dsh.start(7)", "open.start"}));
    EXPECT_TRUE(claimWrittenNow());
    EXPECT_TRUE(claim()->enabled);

    controller()->setDshEnabled(false);
    EXPECT_EQ(calls(), std::vector<std::string>{"dsh.end"});
    EXPECT_FALSE(controller()->dshStatus().enabled);
    EXPECT_EQ(defaults->value("dshMirrorEnabled"), platform::DefaultsValue(false));
    controller()->sync();
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"notify(on)", "claude.start(3)", "codex.start(5)", "open.start"}));

    bound = false;
    controller()->sync();
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"notify(on)", "claude.stop", "codex.stop", "dsh.stop", "open.stop"}));
    EXPECT_TRUE(queue.runUntil([&] { return controller()->claimWritesPending() == 0; }, 5s));
    EXPECT_FALSE(claim()->enabled);
}

TEST_F(TerminalMirrorControllerTest, SwitchingOffEndsRunningSessionsAndOnSyncs) {
    controller()->setEnabled(true);
    EXPECT_TRUE(box->value().enabled);
    EXPECT_EQ(calls(), (std::vector<std::string>{"notify(on)", "claude.start(3)", "codex.start(5)",
                                                 "dsh.start(7)", "open.start"}));
    controller()->setEnabled(false);
    EXPECT_FALSE(box->value().enabled);
    EXPECT_EQ(defaults->value("terminalMirrorEnabled"), platform::DefaultsValue(false));
    EXPECT_FALSE(claim()->enabled);
    EXPECT_TRUE(claim()->ids.empty());
    EXPECT_EQ(calls(), (std::vector<std::string>{"notify(off,explicit)", "claude.end", "codex.end", "dsh.end",
                                                 "open.stop"}));
    EXPECT_EQ(controller()->statusText(), text("已关闭"));
}

TEST_F(TerminalMirrorControllerTest, Exclusions) {
    controller()->setExcluded("/w/b", true);
    controller()->setExcluded("/w/a", true);
    controller()->setExcluded("/w/b", true);
    EXPECT_EQ(controller()->excludedProjects(), (std::vector<std::string>{"/w/a", "/w/b"}));
    EXPECT_EQ(box->value().excludedProjects, (std::vector<std::string>{"/w/a", "/w/b"}));
    EXPECT_EQ(defaults->value("terminalMirrorExcludedProjects"),
              platform::DefaultsValue(platform::DefaultsValue::Array{"/w/a", "/w/b"}));
    EXPECT_TRUE(calls().empty()); // off: no pass
    controller()->setEnabled(true);
    calls();
    controller()->setExcluded("/w/a", false);
    EXPECT_EQ(controller()->excludedProjects(), std::vector<std::string>{"/w/b"});
    EXPECT_EQ(calls(), (std::vector<std::string>{"claude.tick", "codex.tick", "dsh.tick"}));
    EXPECT_TRUE(box->value().enabled);
}

TEST_F(TerminalMirrorControllerTest, DshSwitchOnStartsOnlyWhenMirroring) {
    controller()->setDshEnabled(true);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(defaults->value("dshMirrorEnabled"), platform::DefaultsValue(true));
    controller()->setEnabled(true);
    calls();
    controller()->setDshEnabled(true);
    EXPECT_EQ(calls(), std::vector<std::string>{"dsh.start(7)"});
    bound = false;
    controller()->setDshEnabled(true);
    EXPECT_TRUE(calls().empty());
}

TEST_F(TerminalMirrorControllerTest, TurnOffLocallyStopsNothingAndKeepsTheOtherStatuses) {
    claude->current = synced(2, 1);
    codex->current = synced(1, 1);
    controller()->setEnabled(true);
    observe();
    calls();
    const auto scheduled = controller()->claimSchedule().lastAt;
    controller()->turnOffLocally();
    EXPECT_EQ(calls(), std::vector<std::string>{"notify(off,explicit)"});
    EXPECT_EQ(controller()->status(), TerminalMirrorStatus{});
    EXPECT_EQ(controller()->codexStatus(), synced(1, 1));
    EXPECT_FALSE(claim()->enabled);
    EXPECT_EQ(controller()->claimSchedule().lastAt, scheduled);
}

TEST_F(TerminalMirrorControllerTest, PurgeAndShutdownOrder) {
    claude->purged = {1, 0};
    codex->purged = {2, 1};
    dsh->purged = {3, 2};
    MirrorPurgeResult total;
    auto c = controller();
    platform::runToCompletion(
        queue, [c, &total]() -> Async<void> { total = co_await c->purgeServerCopies(std::nullopt); });
    EXPECT_EQ(total, (MirrorPurgeResult{6, 3}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"open.stop", "codex.purge", "dsh.purge", "claude.purge"}));

    defaults->set("terminalMirrorEnabled", true);
    platform::runToCompletion(queue, [c]() -> Async<void> { co_await c->shutdown(); });
    EXPECT_EQ(calls(), (std::vector<std::string>{"open.stop", "claude.end", "codex.end", "dsh.end",
                                                 "presence.disconnect"}));
    EXPECT_FALSE(claim()->enabled);
    EXPECT_EQ(defaults->value("terminalMirrorEnabled"), platform::DefaultsValue(true));

    claude->running = {"r1", "r2"};
    dsh->running = {"r2"};
    std::vector<std::string> running;
    platform::runToCompletion(queue,
                              [c, &running]() -> Async<void> { running = co_await c->runningSessionIds(); });
    EXPECT_EQ(running, (std::vector<std::string>{"r1", "r2", "r2"}));
}

TEST_F(TerminalMirrorControllerTest, OwnerClaimSchedule) {
    // A running dsh session in the state folder is claimed while mirroring is live.
    MirrorState state;
    state.sessions["session-x"].peltoSessionId = "relay-x";
    MirrorStateStore{stateDir.path() / "dsh", platform::Bytes(32, 1), "http://127.0.0.1:9"}.save(state);
    controller()->setEnabled(true);
    ASSERT_TRUE(claimWrittenNow());
    EXPECT_TRUE(claim()->enabled);
    EXPECT_EQ(claim()->ids, std::vector<std::string>{"session-x"});
    EXPECT_EQ(claim()->pid, 4242);
    const auto first = controller()->claimSchedule().lastAt;

    clock->advance(3s);
    controller()->publishOwnerClaim();
    EXPECT_EQ(controller()->claimSchedule().lastAt, first); // not due

    bound = false; // the flag changes: due at once
    controller()->publishOwnerClaim();
    ASSERT_TRUE(queue.runUntil([&] { return controller()->claimWritesPending() == 0; }, 5s));
    ASSERT_TRUE(claimWrittenNow());
    EXPECT_FALSE(claim()->enabled);
    EXPECT_TRUE(claim()->ids.empty());

    clock->advance(7s);
    controller()->publishOwnerClaim();
    EXPECT_NE(claim()->heartbeatMs, 0);
    const auto second = controller()->claimSchedule().lastAt;
    EXPECT_EQ(second, first + 3s);
    clock->advance(1s); // 8 s after the last write
    controller()->publishOwnerClaim();
    EXPECT_TRUE(claimWrittenNow());

    struct stat info {};
    ASSERT_EQ(::stat((stateDir.path() / MirrorOwnerClaims::fileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TerminalMirrorControllerTest, AClaimDueWhileItsFolderIsGoneLeavesTheRemovalToFinishFirst) {
    controller()->setEnabled(true);
    ASSERT_TRUE(claimWrittenNow());
    // The data folder removed with the state folder in it, as rm -r does: the folder is emptied
    // before it goes, and a claim that made its folder again meanwhile would fail the removal.
    std::filesystem::remove_all(stateDir.path());
    clock->advance(8s);
    controller()->publishOwnerClaim();
    ASSERT_TRUE(queue.runUntil([&] { return controller()->claimWritesPending() == 0; }, 5s));
    EXPECT_FALSE(std::filesystem::exists(stateDir.path()));
    // The next due claim makes the folder again: the daemon still finds a live claim.
    clock->advance(8s);
    controller()->publishOwnerClaim();
    EXPECT_TRUE(claimWrittenNow());
    EXPECT_TRUE(claim()->enabled);
}

TEST_F(TerminalMirrorControllerTest, StatusLine) {
    const std::string codexName = MirrorAgent::codex().displayName;
    const struct {
        const char* name;
        TerminalMirrorStatus claude, codex, dsh;
        std::string line;
        bool problem;
    } cases[] = {
        {"nothing synced yet", {}, {}, {}, text("正在查找终端会话…"), false},
        {"synced, no sessions", synced(0, 0), {}, {}, text("暂无终端会话"), false},
        {"three mirrored, two running, one Codex",
         synced(2, 1),
         synced(1, 1),
         {},
         format("已同步 %lld 个 · %lld 个运行中", {std::int64_t(3), std::int64_t(2)}) + text("（含 ") +
             codexName + " 1" + text(" 个）"),
         false},
        {"none running, dsh part",
         synced(1, 0),
         {},
         synced(2, 0),
         format("已同步 %lld 个", {std::int64_t(3)}) + format("（含 dsh %lld 个）", {std::int64_t(2)}),
         false},
        {"an engine's problem verbatim",
         synced(1, 1),
         [] {
             auto s = synced(1, 0);
             s.errorMessage = "codex trouble";
             return s;
         }(),
         {},
         "codex trouble",
         true},
    };
    for (const auto& c : cases) {
        claude->current = c.claude;
        codex->current = c.codex;
        dsh->current = c.dsh;
        defaults->set("terminalMirrorEnabled", true);
        observe();
        EXPECT_EQ(controller()->statusText(), c.line) << c.name;
        EXPECT_EQ(controller()->statusIsProblem(), c.problem) << c.name;
        queue.runUntil([&] { return controller()->claimWritesPending() == 0; }, 5s);
        controller_.reset();
        sleeper->advance(2s); // the observer of the dropped controller ends
        queue.drain();
    }
}

TEST_F(TerminalMirrorControllerTest, ObserverPublishesChangesOnceAndDerivedValues) {
    claude->current = synced(1, 1, {"/p/all", "/p/claude"});
    codex->current = synced(1, 1, {"/p/all", "/p/codex"});
    dsh->current = synced(1, 1, {"/p/all", "/p/codex", "/p/dsh"});
    controller()->setExcluded("/p/hidden", true);
    observe();
    controller()->attachStatusObserver(); // a second call starts nothing
    queue.drain();
    EXPECT_EQ(sleeper->sleeperCount(), 1u);
    const int seen = changes;
    sleeper->advance(2s);
    queue.runUntil([&] { return sleeper->sleeperCount() == 1; }, 5s);
    queue.drain();
    EXPECT_EQ(changes, seen); // unchanged statuses notify nobody
    const auto agents = controller()->knownProjectAgents();
    EXPECT_EQ(agents.at("/p/all"), MirrorAgent::claude().displayName);
    EXPECT_EQ(agents.at("/p/codex"), MirrorAgent::codex().displayName);
    EXPECT_EQ(agents.at("/p/dsh"), "dsh");
    EXPECT_EQ(controller()->projectChoices(),
              (std::vector<std::string>{"/p/all", "/p/claude", "/p/codex", "/p/dsh", "/p/hidden"}));
}

// Every notice of the controller draws each view of the model again, so a look that only finds a
// later pass (the engines stamp each full pass) tells nobody; what a view shows still does, and the
// status read keeps the latest pass's time.
TEST_F(TerminalMirrorControllerTest, ALaterPassAloneNotifiesNobody) {
    const auto later = [](TerminalMirrorStatus s) {
        s.lastSyncAt = *s.lastSyncAt + 30s;
        return s;
    };
    const struct {
        const char* name;
        std::function<TerminalMirrorStatus(TerminalMirrorStatus)> next;
        int notices;
    } cases[] = {
        {"the same status", [](TerminalMirrorStatus s) { return s; }, 0},
        {"a later pass", later, 0},
        {"a later pass with a session more",
         [&](TerminalMirrorStatus s) {
             s = later(s);
             ++s.mirroredCount;
             return s;
         },
         1},
        {"a pass that failed",
         [](TerminalMirrorStatus s) {
             s.errorMessage = "relay refused";
             return s;
         },
         1},
        {"no pass any more",
         [](TerminalMirrorStatus s) {
             s.lastSyncAt.reset();
             return s;
         },
         1},
    };
    for (const auto& c : cases) {
        claude->current = synced(1, 1, {"/p/claude"});
        codex->current = synced(0, 0);
        dsh->current = synced(0, 0);
        defaults->set("terminalMirrorEnabled", true);
        observe();
        const int seen = changes;
        claude->current = c.next(claude->current);
        codex->current = later(codex->current);
        sleeper->advance(2s);
        queue.runUntil([&] { return sleeper->sleeperCount() == 1; }, 5s);
        queue.drain();
        EXPECT_EQ(changes - seen, c.notices) << c.name;
        EXPECT_EQ(controller()->status(), claude->current) << c.name;
        EXPECT_EQ(controller()->codexStatus(), codex->current) << c.name;
        queue.runUntil([&] { return controller()->claimWritesPending() == 0; }, 5s);
        controller_.reset();
        sleeper->advance(2s); // the observer of the dropped controller ends
        queue.drain();
    }
}

// --- the construction's closures ---

TEST(TerminalMirrorControllerConstructionTest, CodexWindowAndSwitches) {
    const std::pair<std::optional<std::int64_t>, int> windows[] = {
        {std::nullopt, 30}, {0, 30}, {-3, 30}, {7, 7}, {400, 365}};
    for (const auto& [stored, days] : windows) {
        platform::InMemoryDefaultsStore defaults;
        if (stored)
            defaults.set("codexMirrorWindowDays", *stored);
        EXPECT_EQ(TerminalMirrorControllerConstruction::codexWindowDays(defaults), days)
            << stored.value_or(-99);
    }
    platform::InMemoryDefaultsStore defaults;
    EXPECT_FALSE(TerminalMirrorControllerConstruction::injectEnabled(defaults));
    defaults.set("terminalInjectEnabled", "yes");
    EXPECT_FALSE(TerminalMirrorControllerConstruction::injectEnabled(defaults));
    defaults.set("terminalInjectEnabled", true);
    EXPECT_TRUE(TerminalMirrorControllerConstruction::injectEnabled(defaults));
}

TEST(TerminalMirrorControllerConstructionTest, ChoiceProbeObservesOnlyWithInjectOnAndAFolder) {
    platform::MainQueue queue;
    auto defaults = std::make_shared<platform::InMemoryDefaultsStore>();
    auto targets = std::make_shared<std::vector<TerminalInjectTarget>>();
    const auto probe = TerminalMirrorControllerConstruction::choiceProbe(
        defaults, [targets](TerminalInjectTarget target) -> Async<TerminalObservation> {
            targets->push_back(target);
            TerminalObservation observation;
            observation.choice = kit::TerminalInjectChoice{};
            co_return observation;
        });
    const auto ask = [&](std::optional<std::string> cwd) {
        std::optional<kit::TerminalInjectChoice> choice;
        platform::runToCompletion(queue, [&]() -> Async<void> { choice = co_await probe("claude-1", cwd); });
        return choice.has_value();
    };
    // A missing setting counts as off: no look at the terminal, and the engine pushes as without a probe.
    EXPECT_FALSE(ask("/w"));
    defaults->set("terminalInjectEnabled", false);
    EXPECT_FALSE(ask("/w"));
    EXPECT_TRUE(targets->empty());
    defaults->set("terminalInjectEnabled", true);
    EXPECT_FALSE(ask(std::nullopt));
    EXPECT_TRUE(targets->empty());
    EXPECT_TRUE(ask("/w"));
    ASSERT_EQ(targets->size(), 1u);
    EXPECT_EQ(targets->front().claudeSessionId, "claude-1");
    EXPECT_EQ(targets->front().cwd, "/w");
    EXPECT_EQ(targets->front().agent, TerminalAgent::claude());
}

} // namespace
} // namespace zentrova::app
