#pragma once
// Scripted collaborators of the inject service: an in-memory key-value store with compare-and-set and
// scripted faults, an injector whose screens and outcomes the test sets, a bridge scanner, a push
// sender, a handoff, and a harness that runs the service on a test queue in virtual time and plays
// the phone's side (sealing inboxes, opening status documents).

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/SystemTerminalBridgeScanner.hpp"
#include "app/Inject/Service/TerminalInjectService.hpp"
#include "app/Push/MirrorPushSending.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/Inject/TerminalInjectInbox.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/MemoryKeyValueStore.hpp"
#include "testing/TestEnvironment.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrova::app::test {

using Ms = std::chrono::milliseconds;

class FakeInjector final : public TerminalInjectServiceInjector {
public:
    TerminalObservation screen;
    std::map<std::string, TerminalObservation> screenBySession;
    bool ownQueued = false;
    std::deque<TerminalInjectOutcome> outcomes;
    std::optional<std::string> replacedDraft;
    std::set<std::string> unwrapped;
    std::optional<std::map<std::string, ClaudeLiveStatus>> statuses;
    std::vector<std::string> calls;
    std::vector<std::string> texts;
    std::vector<std::optional<std::string>> markers;
    std::vector<bool> noteRooms;
    int observes = 0;
    /// The terminal a send types into, in the steps a real one goes through: the text into the box,
    /// then submitted into the transcript above it. `onStage` hears "typing" (before any key),
    /// "typed" and "submitted"; a test that throws there stops the run at that point.
    std::string box;
    std::vector<std::string> transcript;
    std::function<void(const std::string& stage)> onStage;
    std::vector<std::string> looks;
    /// Each observation takes this long on the sleeper; counts the observations under way.
    platform::Sleeper* sleeper = nullptr;
    Ms observeDelay{0};
    int inFlight = 0, maxInFlight = 0;

    TerminalInjectOutcome next() {
        if (outcomes.empty())
            return TerminalInjectOutcome::sent();
        auto o = outcomes.front();
        outcomes.pop_front();
        return o;
    }
    platform::Async<TerminalObservation> observe(TerminalInjectTarget target) override {
        ++observes;
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        if (sleeper && observeDelay.count() > 0) {
            auto pause = sleeper->sleep(observeDelay);
            co_await std::move(pause);
        }
        --inFlight;
        const auto it = screenBySession.find(target.claudeSessionId);
        co_return it == screenBySession.end() ? screen : it->second;
    }
    platform::Async<bool> isOwnQueuedText(TerminalObservation) override { co_return ownQueued; }
    platform::Async<TerminalInjectOutcome> send(std::string text, TerminalInjectTarget, bool,
                                                std::optional<std::string> marker, bool noteRoom) override {
        calls.push_back("send");
        markers.push_back(marker);
        noteRooms.push_back(noteRoom);
        stage("typing");
        texts.push_back(text);
        box = text;
        stage("typed");
        transcript.push_back(text);
        box.clear();
        stage("submitted");
        co_return next();
    }
    platform::Async<TerminalInjectOutcome> sendReopening(std::string text, TerminalInjectTarget target, bool,
                                                         int attempts) override {
        calls.push_back("reopen:" + std::to_string(attempts));
        texts.push_back(text);
        unwrapped.insert(target.claudeSessionId);
        co_return next();
    }
    platform::Async<TerminalInjectOutcome> answerMenu(kit::TerminalMenuRequest, std::optional<std::string>,
                                                      TerminalInjectTarget) override {
        calls.push_back("menu");
        co_return next();
    }
    platform::Async<TerminalInjectOutcome> answerChoice(std::string id, std::optional<std::string>,
                                                        std::vector<std::string>, std::optional<std::string>,
                                                        bool, TerminalInjectTarget) override {
        calls.push_back("choice:" + id);
        co_return next();
    }
    platform::Async<TerminalInjectOutcome> choose(std::string digit, std::string, TerminalInjectTarget,
                                                  std::optional<std::string>) override {
        calls.push_back("choose:" + digit);
        co_return next();
    }
    platform::Async<TerminalInjectOutcome> interrupt(TerminalInjectTarget, bool) override {
        calls.push_back("interrupt");
        co_return next();
    }
    void stage(const std::string& name) {
        if (onStage)
            onStage(name);
    }
    platform::Async<TerminalInjectOutcome> lookForDelivered(std::string text, TerminalInjectTarget) override {
        looks.push_back(text);
        if (box == text)
            co_return TerminalInjectOutcome::failed("still-in-box");
        if (std::find(transcript.begin(), transcript.end(), text) != transcript.end())
            co_return TerminalInjectOutcome::sent();
        co_return TerminalInjectOutcome::failed("interrupted");
    }
    platform::Async<std::optional<std::string>> takeReplacedDraft(std::string) override {
        auto draft = replacedDraft;
        replacedDraft.reset();
        co_return draft;
    }
    platform::Async<bool> takeUnwrappedReopen(std::string id) override { co_return unwrapped.erase(id) > 0; }
    std::optional<std::map<std::string, ClaudeLiveStatus>> sessionStatuses() override { return statuses; }
};

class FakeScanner final : public TerminalBridgeScanning {
public:
    std::vector<TerminalBridgeScanItem> items;
    int scans = 0;
    platform::Async<std::vector<TerminalBridgeScanItem>> scan() override {
        ++scans;
        co_return items;
    }
};

class FakePush final : public MirrorPushSending {
public:
    mutable std::vector<MirrorPushEvent> sent;
    platform::Async<void> send(MirrorPushEvent event) const override {
        sent.push_back(std::move(event));
        co_return;
    }
};

class FakeHandoff final : public TerminalInjectServiceHandoff {
public:
    /// Set by the test to end the handoff; until then it polls `isCancelled` every second.
    std::optional<Result> result;
    std::vector<std::optional<Phase>> phases;
    platform::Sleeper* sleeper = nullptr;
    int performs = 0;
    bool stoppedByCancel = false;

    platform::Async<Result>
    perform(TerminalInjectTarget, HandoffPeltoCommand, bool,
            std::function<platform::Async<bool>()> isCancelled,
            std::function<platform::Async<void>(std::optional<Phase>)> progress) override {
        ++performs;
        for (auto phase : phases) {
            auto reporting = progress(phase);
            co_await std::move(reporting);
        }
        while (!result) {
            auto asking = isCancelled();
            if (co_await std::move(asking)) {
                stoppedByCancel = true;
                co_return Result::refused("cancelled");
            }
            auto pause = sleeper->sleep(std::chrono::seconds(1));
            co_await std::move(pause);
        }
        co_return *result;
    }
};

struct ServiceHarness {
    platform::MainQueue queue;
    platform::ManualClock clock{platform::Clock::WallTime(std::chrono::seconds(1'800'000'000))};
    platform::ManualSleeper sleeper{clock};
    testing::TempDir dir;
    std::shared_ptr<zentrova::testing::MemoryKeyValueStore> kv =
        std::make_shared<zentrova::testing::MemoryKeyValueStore>();
    /// Each call to the store takes this long on the sleeper.
    Ms kvDelay{0};
    /// Listings fail with "relay unreachable", writes with "write failed".
    bool failList = false;
    bool failPuts = false;
    /// The next this many reads fail with "read failed".
    int failGets = 0;
    /// Called as each write starts, before it takes effect; it may throw to stop the run there.
    std::function<void(const std::string& key)> onPut;
    std::shared_ptr<FakeInjector> injector = std::make_shared<FakeInjector>();
    std::shared_ptr<FakeScanner> scanner = std::make_shared<FakeScanner>();
    std::shared_ptr<FakePush> push = std::make_shared<FakePush>();
    std::shared_ptr<FakeHandoff> handoff = std::make_shared<FakeHandoff>();
    std::optional<HandoffPeltoCommand> command;
    kit::BoxKeyPair account = kit::Box::keyPair(platform::Bytes(32, 7));
    std::optional<UsageAccountContext> context;
    bool enabled = true;
    std::set<std::string> daemonOwned;
    std::vector<std::string> handedOffIds;
    /// Every change of the state file problem the service told, in order.
    std::vector<std::optional<StateFileWriteProblem>> writeProblemsTold;
    std::unique_ptr<kit::PeltoDiagnostics> diagnostics;
    /// The relay's announcements of changed keys, as the realtime connection would bring them.
    std::deque<std::vector<std::string>> announced;
    bool announcing = false;
    std::shared_ptr<TerminalInjectService> service;

    ServiceHarness() {
        UsageAccountContext c;
        c.serverURL = *platform::Url::parse("http://127.0.0.1:9/");
        c.token = "t";
        c.contentPublicKey = account.publicKey;
        c.masterSecret = platform::Bytes(32, 3);
        c.machineId = "machine-1";
        context = c;
        diagnostics = std::make_unique<kit::PeltoDiagnostics>(dir / "diagnostics.json");
        injector->sleeper = &sleeper;
        handoff->sleeper = &sleeper;
        kv->before =
            [this](const zentrova::testing::MemoryKeyValueStore::Call& call) -> platform::Async<void> {
            if (kvDelay.count() > 0) {
                auto pause = sleeper.sleep(kvDelay);
                co_await std::move(pause);
            }
            if (call.op == "list" && failList)
                throw std::runtime_error("relay unreachable");
            if (call.op == "get" && failGets > 0) {
                --failGets;
                throw std::runtime_error("read failed");
            }
            if (call.op == "put" && onPut)
                onPut(call.key);
            if (call.op == "put" && failPuts)
                throw std::runtime_error("write failed");
        };
        HandoffPeltoCommand safe;
        safe.program = "/usr/bin/node";
        safe.arguments = {"/opt/pelto/index.mjs"};
        command = safe;
        make();
    }

    void make() {
        if (service) {
            service.reset();
            queue.drain();
        }
        TerminalInjectService::Configuration c;
        c.injector = injector;
        auto kvCopy = kv;
        c.transportFactory = [kvCopy](const UsageAccountContext&) { return kvCopy; };
        c.context = [this] { return context; };
        c.enabled = [this] { return enabled; };
        c.stateDirectory = dir / "terminal-mirror";
        c.clock = &clock;
        c.sleeper = testsupport::lentSleeper(sleeper);
        c.transferClock = testsupport::systemTransferClock();
        c.attachmentInbox = TerminalAttachmentInbox(dir / "fallback", [this] { return clock.now(); });
        c.handoffCommand = [this] { return command; };
        auto handoffCopy = handoff;
        c.handoff = [handoffCopy](const HandoffPeltoCommand&) { return handoffCopy; };
        c.onHandedOff = [this](std::string id) -> platform::Async<void> {
            handedOffIds.push_back(id);
            co_return;
        };
        c.bridgeScanner = scanner;
        c.choicePush = push;
        c.daemonOwned = [this]() -> platform::Async<std::set<std::string>> { co_return daemonOwned; };
        c.diagnostics = diagnostics.get();
        c.executor = queue.executor();
        c.onWriteProblem = [this](const std::optional<StateFileWriteProblem>& problem) {
            writeProblemsTold.push_back(problem);
        };
        if (announcing)
            c.keyChanges = [this]() -> platform::Async<std::optional<std::vector<std::string>>> {
                while (announced.empty()) {
                    auto pause = sleeper.sleep(Ms(10));
                    co_await std::move(pause);
                }
                auto keys = std::move(announced.front());
                announced.pop_front();
                co_return keys;
            };
        service = std::make_shared<TerminalInjectService>(std::move(c));
    }

    ~ServiceHarness() {
        if (service)
            service->stop();
        service.reset();
        for (int i = 0; i < 5; ++i) {
            queue.drain();
            sleeper.advance(std::chrono::seconds(1));
        }
        queue.drain();
    }

    /// Runs `operation` on the queue to its end while virtual time moves on in 100 ms steps.
    template <typename T>
    T run(platform::Async<T> operation) {
        std::optional<T> result;
        auto done = std::make_shared<bool>(false);
        std::exception_ptr error;
        auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
        platform::Runtime::spawn(
            queue.executor(),
            [holder, &result]() -> platform::Async<void> { result.emplace(co_await std::move(*holder)); },
            [&error, done](std::exception_ptr e) {
                error = e;
                *done = true;
            });
        pump(done);
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
    void run(platform::Async<void> operation) {
        auto done = std::make_shared<bool>(false);
        std::exception_ptr error;
        auto holder = std::make_shared<platform::Async<void>>(std::move(operation));
        platform::Runtime::spawn(
            queue.executor(), [holder]() -> platform::Async<void> { co_await std::move(*holder); },
            [&error, done](std::exception_ptr e) {
                error = e;
                *done = true;
            });
        pump(done);
        if (error)
            std::rethrow_exception(error);
    }
    void pump(const std::shared_ptr<bool>& done) {
        for (int step = 0; step < 20000 && !*done; ++step) {
            queue.drain();
            if (!*done)
                sleeper.advance(Ms(100));
        }
        queue.drain();
        if (!*done)
            throw std::runtime_error("operation did not finish in virtual time");
    }
    /// Moves virtual time on, letting whatever runs (handoff tasks) go on.
    void advance(Ms by) {
        for (Ms gone{0}; gone < by; gone += Ms(100)) {
            queue.drain();
            sleeper.advance(Ms(100));
        }
        queue.drain();
    }

    void tick() { run(service->tick()); }
    TerminalInjectService::Snapshot state() { return run(service->snapshot()); }

    // The phone's side.
    platform::Bytes seed() const { return *context->masterSecret; }
    std::shared_ptr<const kit::DataKeySessionEncryptor> encryptor(const std::string& keyId) const {
        return std::make_shared<const kit::DataKeySessionEncryptor>(
            kit::MirrorSessionWriter::dataKey(seed(), context->machineId, keyId));
    }
    std::int64_t nowMs() const { return kit::TerminalInject::nowMilliseconds(clock.now()); }
    kit::KeyValueEntry inboxEntry(const std::string& sessionId, const std::string& keyId,
                                  const kit::TerminalInjectInbox& inbox) const {
        return {kit::TerminalInject::inboxKey(sessionId),
                kit::TerminalInjectCodec::seal(inbox, *encryptor(keyId)), 0};
    }
    void postInbox(const std::string& sessionId, const std::string& keyId,
                   const kit::TerminalInjectInbox& inbox) {
        auto entry = inboxEntry(sessionId, keyId, inbox);
        const auto stored = kv->entry(entry.key);
        kv->set(entry.key, entry.value, stored ? stored->version + 1 : 1);
    }
    std::optional<kit::TerminalInjectStatus> status(const std::string& sessionId,
                                                    const std::string& keyId) const {
        const auto stored = kv->entry(kit::TerminalInject::statusKey(sessionId));
        if (!stored)
            return std::nullopt;
        return kit::TerminalInjectCodec::openStatus(stored->value, *encryptor(keyId));
    }
    kit::TerminalInjectRequest send(std::string id, std::string text, std::int64_t ageMs = 0) const {
        kit::TerminalInjectRequest r;
        r.id = std::move(id);
        r.kind = kit::TerminalInjectRequest::Kind::send;
        r.text = std::move(text);
        r.createdAt = nowMs() - ageMs;
        return r;
    }
    kit::TerminalInjectRequest request(std::string id, kit::TerminalInjectRequest::Kind kind,
                                       std::int64_t ageMs = 0) const {
        kit::TerminalInjectRequest r;
        r.id = std::move(id);
        r.kind = kind;
        r.createdAt = nowMs() - ageMs;
        return r;
    }
    kit::TerminalInjectInbox watchedInbox(std::vector<kit::TerminalInjectRequest> requests) const {
        return kit::TerminalInjectInbox(nowMs(), std::move(requests));
    }

    /// One bridged session "s1" whose key id is "direct|s1", as a session map the tests pass.
    TerminalInjectService::SessionMap oneSession(const std::string& id = "s1",
                                                 std::string path = "/tmp") const {
        TerminalInjectService::SessionMap map;
        map[id] = TerminalInjectService::SessionEntry{"claude-" + id, std::move(path), "direct|" + id,
                                                      TerminalAgent::claude(), std::nullopt};
        return map;
    }
    /// Runs one session pass as the tick would.
    bool process(const kit::KeyValueEntry& entry, const TerminalInjectService::SessionMap& sessions,
                 std::shared_ptr<const kit::TerminalAttachmentTransport> attachments = nullptr) {
        auto result = std::make_shared<bool>(false);
        auto self = service;
        auto ctx = *context;
        auto kvCopy = kv;
        auto reference = clock.now();
        run(service->onStrandAsync([=](TerminalInjectService& s) -> platform::Async<void> {
            auto pass = s.processSession(entry, sessions, ctx, ctx.masterSecret.value(), kvCopy, attachments,
                                         reference);
            *result = co_await std::move(pass);
        }));
        return *result;
    }
};

} // namespace zentrova::app::test
