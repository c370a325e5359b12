// The open-status service in virtual time: a real injector over scripted probes and screens, a
// key-value transport that records every call and answers from a script, the mirror's state file in a
// temporary folder.

#include "app/Inject/Service/TerminalOpenStatusService.hpp"

#include "ScreenFixtures.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/Inject/TerminalOpenSessions.hpp"
#include "testing/MemoryKeyValueStore.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

using kit::KeyValueEntry;
using kit::KeyValuePutResult;
using kit::TerminalOpenSession;
using kit::TerminalOpenState;
using platform::Async;
using State = kit::TerminalInjectState;
using test::screenFixture;
using namespace std::chrono_literals;

const std::string sessionA = "0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f";
const std::string sessionB = "1c0a5d2f-6e3b-4f9c-8d4e-8b7c6d5e4f30";
const std::string sessionC = "2d1b6e30-7f4c-4a0d-9e5f-9c8d7e6f5041";

/// The calls that reached the store, as "op expected-version".
std::vector<std::string> ops(const zentrova::testing::MemoryKeyValueStore& store) {
    std::vector<std::string> out;
    for (const auto& c : store.calls())
        out.push_back(c.op + " " + std::to_string(c.expected));
    return out;
}

struct Fixture {
    test::InjectorHarness h;
    kit::AccountKeys keys{platform::Bytes(32, 0x31)};
    zentrova::testing::TempDir stateDir{"open-status"};
    std::shared_ptr<zentrova::testing::MemoryKeyValueStore> transport =
        std::make_shared<zentrova::testing::MemoryKeyValueStore>();
    /// Reads that fail before the store answers.
    int failingGets = 0;
    std::optional<UsageAccountContext> context;
    std::atomic<bool> mirrorOn{true};
    std::atomic<bool> injectOn{true};
    int transportsMade = 0;
    std::shared_ptr<TerminalOpenStatusService> service;

    Fixture() {
        transport->before = [this](const zentrova::testing::MemoryKeyValueStore::Call& call) -> Async<void> {
            if (call.op == "get" && failingGets > 0) {
                --failingGets;
                throw std::runtime_error("offline");
            }
            co_return;
        };
        UsageAccountContext c;
        c.serverURL = *platform::Url::parse("http://127.0.0.1:9/");
        c.token = "tok";
        c.contentPublicKey = keys.contentPublicKey();
        c.machineId = "machine-1";
        context = c;
        TerminalOpenStatusService::Configuration config;
        config.injector = h.injector;
        config.registry = h.registry;
        config.transportFactory = [this](const UsageAccountContext&) {
            ++transportsMade;
            return std::shared_ptr<kit::UsageKeyValueTransport>(transport);
        };
        config.context = [this] { return context; };
        config.mirrorEnabled = [this] { return mirrorOn.load(); };
        config.injectEnabled = [this] { return injectOn.load(); };
        config.stateDirectory = stateDir.path();
        config.clock = &h.clock;
        config.sleeper = testsupport::lentSleeper(h.sleeper);
        config.executor = h.queue.executor();
        service = TerminalOpenStatusService::make(std::move(config));
    }
    ~Fixture() {
        service.reset();
        h.queue.drain();
    }

    MirrorStateStore store() const {
        return {stateDir.path(), context->contentPublicKey, context->serverURL.string()};
    }
    void mirror(const std::map<std::string, MirrorSessionState>& sessions) {
        MirrorState state;
        state.sessions = sessions;
        store().save(state);
    }
    static MirrorSessionState entry(std::string relayId, std::optional<std::string> path = "/work/proj") {
        MirrorSessionState s;
        s.peltoSessionId = std::move(relayId);
        s.path = std::move(path);
        return s;
    }
    /// Claude Code for session A at pid 50 on pts/2, in the foreground, registered as running.
    void runA() {
        h.probe->processes = {{50, "pts/2", "claude", "/work/proj", false}};
        h.probe->ttyRows = {{50, 50, 50, "+", "/usr/bin/claude", "claude"}};
        h.probe->table = std::vector<ProcessTableRow>{{40, 1, "pts/2", "bash"}, {50, 40, "pts/2", "claude"}};
        h.registry->entries = std::vector<ClaudeRegistryEntry>{{50, sessionA, "/work/proj"}};
    }
    bool tick() { return h.run(service->tick()); }
    /// Runs an operation without a result to its end on the queue.
    void call(Async<void> operation) {
        bool done = false;
        auto holder = std::make_shared<Async<void>>(std::move(operation));
        platform::Runtime::spawn(
            h.queue.executor(), [holder]() -> Async<void> { co_await std::move(*holder); },
            [&done](std::exception_ptr) { done = true; });
        h.queue.drain();
        EXPECT_TRUE(done);
    }
    kit::TerminalOpenSessions document() const {
        const std::string value = transport->entry("terminal.open.machine-1")->value;
        return kit::TerminalInjectCodec::openOpenSessions(value, keys.contentKeyPair().secretKey);
    }
};

std::int64_t ms(const platform::Clock& clock) {
    return clock.nowMs();
}

TEST(TerminalOpenStatusServiceTest, ClassifiesEveryObservedState) {
    const struct {
        State observed;
        TerminalOpenState state;
        bool injectableWithTTY;
    } cases[] = {
        {State::idle, TerminalOpenState::idle, true},
        {State::busy, TerminalOpenState::busy, true},
        {State::waitingApproval, TerminalOpenState::approval, true},
        {State::draft, TerminalOpenState::idle, true},
        {State::unsupportedDialog, TerminalOpenState::unknown, true},
        {State::shell, TerminalOpenState::unknown, true},
        {State::notAttached, TerminalOpenState::unknown, false},
        {State::unsupported, TerminalOpenState::unknown, false},
        {State::unknown, TerminalOpenState::unknown, false},
    };
    for (const auto& c : cases) {
        TerminalObservation o;
        o.state = c.observed;
        const auto name = std::string(kit::terminalInjectStateNames.name(c.observed));
        EXPECT_EQ(TerminalOpenStatusService::classify(o),
                  (TerminalOpenStatusService::Classification{c.state, false}))
            << name << " without a tty";
        o.tty = "pts/2";
        EXPECT_EQ(TerminalOpenStatusService::classify(o),
                  (TerminalOpenStatusService::Classification{c.state, c.injectableWithTTY}))
            << name;
    }
}

TEST(TerminalOpenStatusServiceTest, NothingIsReadOrWrittenWithoutTheMirrorOrAnIdentity) {
    Fixture f;
    f.runA();
    f.mirror({{sessionA, Fixture::entry("relay-a")}});
    f.mirrorOn = false;
    EXPECT_FALSE(f.tick());
    f.mirrorOn = true;
    auto context = f.context;
    f.context.reset();
    EXPECT_FALSE(f.tick());
    context->machineId.clear();
    f.context = context;
    EXPECT_FALSE(f.tick());
    EXPECT_EQ(f.transportsMade, 0);
    EXPECT_TRUE(f.h.runner->calls.empty());
}

TEST(TerminalOpenStatusServiceTest, PublishesTheMirroredSessionsAndRewritesOnlyChanges) {
    Fixture f;
    f.runA();
    f.h.registry->entries->push_back({60, sessionB, std::nullopt});
    f.mirror({
        {sessionA, Fixture::entry("relay-z")},
        {sessionB, Fixture::entry("relay-y", std::nullopt)},
        {sessionC, Fixture::entry("relay-x")},
        {"managed",
         [] {
             auto s = Fixture::entry("relay-m");
             s.managed = true;
             return s;
         }()},
        {"ended",
         [] {
             auto s = Fixture::entry("relay-e");
             s.ended = true;
             return s;
         }()},
        {"unsent",
         [] {
             auto s = Fixture::entry("x");
             s.peltoSessionId.reset();
             return s;
         }()},
    });
    f.h.runner->answer(screenFixture("claude-idle.txt"));
    const std::int64_t first = ms(f.h.clock);
    ASSERT_TRUE(f.tick());
    // Only the running session with a project folder was looked at.
    EXPECT_EQ(f.h.runner->calls.size(), 1u);
    EXPECT_EQ(ops(*f.transport), (std::vector<std::string>{"get 0", "put -1"}));
    auto doc = f.document();
    EXPECT_EQ(doc.updatedAt, first);
    // Ordered by the agent's session id, not the relay's.
    EXPECT_EQ(doc.sessions, (std::vector<TerminalOpenSession>{
                                {"relay-z", true, true, TerminalOpenState::idle, first},
                                {"relay-y", true, false, TerminalOpenState::unknown, first},
                                {"relay-x", false, false, TerminalOpenState::unknown, first},
                            }));

    // The same screens a pass later: nothing is written, not even a read.
    f.h.sleeper.advance(5s);
    f.h.runner->answer(screenFixture("claude-idle.txt"));
    EXPECT_FALSE(f.tick());
    EXPECT_EQ(f.transport->calls().size(), 2u);

    // Session A ends: only its entry changes, and the cached version is written without a read.
    f.h.sleeper.advance(5s);
    const std::int64_t third = ms(f.h.clock);
    f.h.registry->entries = std::vector<ClaudeRegistryEntry>{{60, sessionB, std::nullopt}};
    ASSERT_TRUE(f.tick());
    EXPECT_EQ(ops(*f.transport).back(), "put 1");
    EXPECT_EQ(f.transport->calls().size(), 3u);
    doc = f.document();
    EXPECT_EQ(doc.updatedAt, third);
    EXPECT_EQ(doc.sessions.at(0),
              (TerminalOpenSession{"relay-z", false, false, TerminalOpenState::unknown, third}));
    EXPECT_EQ(doc.sessions.at(1).updatedAt, first);
    EXPECT_EQ(doc.sessions.at(2).updatedAt, first);
}

TEST(TerminalOpenStatusServiceTest, TouchesNoTerminalWhileTypingFromThePhoneIsOff) {
    Fixture f;
    f.runA();
    f.injectOn = false;
    f.mirror({{sessionA, Fixture::entry("relay-a")}});
    ASSERT_TRUE(f.tick());
    EXPECT_TRUE(f.h.runner->calls.empty());
    EXPECT_EQ(f.h.probe->processListings, 0);
    EXPECT_EQ(f.document().sessions,
              (std::vector<TerminalOpenSession>{
                  {"relay-a", true, false, TerminalOpenState::unknown, ms(f.h.clock)}}));
}

TEST(TerminalOpenStatusServiceTest, AnUnusableStateFileIsAnEmptyListPublishedOnce) {
    Fixture f;
    f.runA();
    ASSERT_TRUE(f.tick());
    EXPECT_TRUE(f.document().sessions.empty());
    f.h.sleeper.advance(5s);
    EXPECT_FALSE(f.tick());

    // Another version holds no sessions either.
    MirrorState state;
    state.version = 2;
    state.sessions = {{sessionA, Fixture::entry("relay-a")}};
    f.store().save(state);
    f.h.sleeper.advance(5s);
    EXPECT_FALSE(f.tick());
    EXPECT_EQ(f.transport->calls().size(), 2u);
}

TEST(TerminalOpenStatusServiceTest, WritesAreSpacedAndRetriedOnConflicts) {
    Fixture f;
    f.injectOn = false;
    f.transport->set("terminal.open.machine-1", "old", 7);
    // Three conflicts in a row fail the pass; with nothing written yet for this identity the next
    // pass tries again at once, and a conflict without a version rereads.
    f.transport->scriptPuts({KeyValuePutResult::versionConflict(8), KeyValuePutResult::versionConflict(9),
                             KeyValuePutResult::versionConflict(10)});
    EXPECT_FALSE(f.tick());
    EXPECT_EQ(ops(*f.transport), (std::vector<std::string>{"get 0", "put 7", "put 8", "put 9"}));
    f.transport->clearCalls();
    f.transport->scriptPuts({KeyValuePutResult::versionConflict(std::nullopt)});
    ASSERT_TRUE(f.tick());
    EXPECT_EQ(ops(*f.transport), (std::vector<std::string>{"get 0", "put 7", "get 0", "put 7"}));

    // Once written, a change within 5 s of the last write waits for a later pass; a failed reread is
    // read once more.
    f.mirror({{sessionA, Fixture::entry("relay-a")}});
    f.h.sleeper.advance(4s);
    f.transport->clearCalls();
    EXPECT_FALSE(f.tick());
    EXPECT_TRUE(f.transport->calls().empty());
    f.h.sleeper.advance(1s);
    f.transport->scriptPuts({KeyValuePutResult::versionConflict(std::nullopt)});
    f.failingGets = 1;
    ASSERT_TRUE(f.tick());
    EXPECT_EQ(ops(*f.transport), (std::vector<std::string>{"put 8", "get 0", "get 0", "put 8"}));

    // A failed read before the first write of an identity ends the pass.
    f.h.sleeper.advance(5s);
    f.context->machineId = "machine-2";
    f.transport->clearCalls();
    f.failingGets = 1;
    EXPECT_FALSE(f.tick());
    EXPECT_EQ(ops(*f.transport), (std::vector<std::string>{"get 0"}));
}

TEST(TerminalOpenStatusServiceTest, AnotherIdentityStartsFromTheStoresVersion) {
    for (const char* change : {"machine", "server", "key"}) {
        Fixture f;
        f.injectOn = false;
        f.mirror({{sessionA, Fixture::entry("relay-a")}});
        ASSERT_TRUE(f.tick()) << change;
        f.h.sleeper.advance(5s);
        EXPECT_FALSE(f.tick()) << change;

        const std::string oldKey = f.store().fileURL().string();
        if (std::string(change) == "machine")
            f.context->machineId = "machine-2";
        else if (std::string(change) == "server")
            f.context->serverURL = *platform::Url::parse("http://127.0.0.1:10/");
        else
            f.context->contentPublicKey = kit::AccountKeys(platform::Bytes(32, 0x32)).contentPublicKey();
        // The state file of the new account or server is its own; give it the same session.
        if (f.store().fileURL().string() != oldKey)
            f.mirror({{sessionA, Fixture::entry("relay-a")}});
        f.transport->clearCalls();
        // Unchanged sessions are written again at once, after a read of the current version.
        ASSERT_TRUE(f.tick()) << change;
        const std::string expected = std::string(change) == "machine" ? "put -1" : "put 1";
        EXPECT_EQ(ops(*f.transport), (std::vector<std::string>{"get 0", expected})) << change;
    }
}

TEST(TerminalOpenStatusServiceTest, TheLoopPassesEveryFiveSecondsUntilStopped) {
    Fixture f;
    f.injectOn = false;
    f.mirror({{sessionA, Fixture::entry("relay-a")}});
    f.call(f.service->start());
    f.call(f.service->start());
    f.h.queue.drain();
    EXPECT_TRUE(f.h.run(f.service->isRunning()));
    EXPECT_EQ(ops(*f.transport), (std::vector<std::string>{"get 0", "put -1"}));
    EXPECT_EQ(f.h.sleeper.sleeperCount(), 1u);

    f.mirror({{sessionA, Fixture::entry("relay-a")}, {sessionB, Fixture::entry("relay-b")}});
    f.h.sleeper.advance(5s);
    f.h.queue.drain();
    EXPECT_EQ(ops(*f.transport).back(), "put 1");

    f.call(f.service->stop());
    f.h.queue.drain();
    EXPECT_FALSE(f.h.run(f.service->isRunning()));
    f.mirror({{sessionA, Fixture::entry("relay-a")}});
    f.h.sleeper.advance(10s);
    f.h.queue.drain();
    EXPECT_EQ(f.transport->calls().size(), 3u);

    // Started again, it remembers what it published and writes only the change.
    f.call(f.service->start());
    f.h.queue.drain();
    EXPECT_EQ(ops(*f.transport).back(), "put 2");
    EXPECT_EQ(f.document().sessions.size(), 1u);
}

} // namespace
} // namespace zentrova::app
