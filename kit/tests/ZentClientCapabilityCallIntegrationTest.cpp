// The assistant client end to end: its transport is the sync engine's capability call, which seals each
// call with the computer's key and sends it through the realtime client and the local relay to the
// scripted computer side (testing/relay/routes/rpc-daemon.js).

#include "kit/tests/SyncEngineTasksRelay.hpp"
#include "zent/ZentClient.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace zentrova::kit::sync_engine_testing {
namespace {

using namespace std::chrono_literals;
using platform::Async;
using platform::Json;
using zent::ZentClient;
using zent::ZentClientError;

/// The transport the companion app hands the client: the engine's capability call, answer as text.
Async<std::string> zentEngineCall(std::shared_ptr<SyncCoordinator> engine, std::string machineId,
                                  std::string method, std::string paramsJSON) {
    // The arguments arrive by value, so the coroutine frame owns them while the call is suspended.
    // The answer comes back as bytes and is copied into text unchanged.
    auto bytes =
        co_await engine->capabilityCall(std::move(machineId), std::move(method), std::move(paramsJSON));
    co_return std::string(bytes.begin(), bytes.end());
}

/// What the client handed its transport, call by call.
struct ZentSentCalls {
    struct Sent {
        std::string method;
        std::string params;
    };
    // Taken for each append by the transport. The test reads the list without it, but only after
    // its runs have returned.
    std::mutex mutex;
    std::vector<Sent> sent;
};

// Builds a client whose transport shares ownership of the engine and the log, so both live at
// least as long as the client or a copy of its transport. Without a log the calls go through
// unrecorded.
ZentClient zentClientOver(std::shared_ptr<SyncCoordinator> engine,
                          std::shared_ptr<ZentSentCalls> log = nullptr) {
    ZentClient client;
    client.transport = [engine, log](std::string machineId, std::string method, std::string paramsJSON) {
        // The log entry is copied before the strings are moved into the engine call; afterwards
        // they could be empty.
        if (log) {
            std::lock_guard lock(log->mutex);
            log->sent.push_back({method, paramsJSON});
        }
        return zentEngineCall(engine, std::move(machineId), std::move(method), std::move(paramsJSON));
    };
    return client;
}

// Runs one client call to its end and returns the ZentClientError it threw, or nothing if it
// succeeded. Other exception types are not turned into a result here, so they do not pass for a
// client failure.
std::optional<ZentClientError> zentFailure(SyncEngineTasksRelay& relay,
                                           std::function<Async<void>()> operation) {
    std::optional<ZentClientError> failure;
    // The coroutine writes to locals by reference, which relies on run() not returning before the
    // coroutine is done.
    relay.run([&]() -> Async<void> {
        try {
            co_await operation();
        } catch (const ZentClientError& error) {
            // The error is copied out because the caught object does not outlive the handler.
            failure = error;
        }
    });
    return failure;
}

// Follows each call through two records: what the client handed its transport, and what the
// computer side unsealed. Both lists are in the order of the operations, so index i means the same
// call in each.
TEST(ZentClientCapabilityCallIntegrationTest, EveryAssistantCallReachesTheComputerWithItsParameters) {
    SyncEngineTasksRelay relay;
    auto log = std::make_shared<ZentSentCalls>();
    const ZentClient client = zentClientOver(relay.engine, log);
    const std::string m = SyncEngineTasksRelay::machineId;
    const std::string a = "a1";
    using K = domain::ZentAutonomyKind;
    using O = domain::ZentAutonomyOp;
    using Op = std::function<Async<void>()>;
    // The client's methods return different result types. This wraps each into the same void
    // operation by awaiting it and dropping the result. The coroutine uses the captured call
    // through its closure, so the closure has to outlive it; the array below keeps it alive.
    auto op = [](auto call) -> Op { return [call]() -> Async<void> { (void)co_await call(); }; };
    // The calls capture the client and the ids by reference, so they may run only while these
    // locals exist. A new client method needs a row here to be covered.
    const Op operations[] = {
        op([&] { return client.status(m); }),
        op([&] { return client.enable(m); }),
        op([&] { return client.disable(m); }),
        op([&] { return client.modelGet(m, a); }),
        op([&] { return client.modelList(m, a); }),
        op([&] { return client.modelSet(m, a, "gpt/x"); }),
        op([&] { return client.sessionList(m, a); }),
        op([&] { return client.sessionCreate(m, a); }),
        op([&] { return client.sessionRename(m, a, "s1", "Title"); }),
        op([&] { return client.sessionDelete(m, a, "s1"); }),
        op([&] { return client.search(m, a, "deploy"); }),
        op([&] { return client.activityList(m, a, 20); }),
        op([&] { return client.cronList(m, a, 0, 10); }),
        op([&] { return client.cronCreate(m, a, "p", "@daily", std::nullopt); }),
        op([&] { return client.cronUpdate(m, a, "j1", std::nullopt, "@hourly", std::nullopt); }),
        op([&] { return client.cronPause(m, a, "j1"); }),
        op([&] { return client.cronResume(m, a, "j1"); }),
        op([&] { return client.cronTrigger(m, a, "j1"); }),
        op([&] { return client.cronDelete(m, a, "j1"); }),
        op([&] { return client.displayStatus(m, a); }),
        op([&] { return client.displayThumbnail(m, a); }),
        op([&] { return client.sessionOpen(m, a, "h1"); }),
        op([&] { return client.autonomyGet(m, a, std::nullopt); }),
        op([&] { return client.autonomySet(m, a, "h1", K::goal, O::start, "ship"); }),
        op([&] { return client.notifyGet(m, a); }),
        op([&] { return client.notifySet(m, a, true); }),
        op([&] { return client.approvalsGet(m, a); }),
        op([&] { return client.approvalsSet(m, a, zent::ZentApprovalsMode::manual); }),
        op([&] { return client.identityGet(m, a, zent::ZentIdentityPart::soul); }),
        op([&] { return client.identitySet(m, a, zent::ZentIdentityPart::user, "t", "h"); }),
        op([&] { return client.assistantList(m); }),
        op([&] { return client.assistantCreate(m, "Ada", "leo", "en"); }),
        op([&] { return client.assistantUpdate(m, "a2", "N", std::nullopt, 1); }),
        op([&] { return client.assistantDelete(m, "a2", "N"); }),
    };
    // No call is scripted, so the computer answers each with its "method not found" error.
    for (const auto& operation : operations) {
        // Each operation finishes before the next begins, which keeps the recorded order equal to
        // the array's. An rpc failure shows that the call got an answer from the computer; a
        // transport problem would read as another kind, such as hostOffline.
        const auto failure = zentFailure(relay, operation);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, ZentClientError::Kind::rpc) << failure->what();
    }
    const auto opened = relay.openedCalls();
    // Both counts are asserted before indexing. A method that sent two calls, or none, would shift
    // each later pair.
    ASSERT_EQ(opened.size(), std::size(operations));
    ASSERT_EQ(log->sent.size(), std::size(operations));
    for (std::size_t i = 0; i < opened.size(); ++i) {
        SCOPED_TRACE(log->sent[i].method);
        EXPECT_EQ(opened[i]["id"], m);
        EXPECT_EQ(opened[i]["method"], log->sent[i].method);
        // The parameters are compared as parsed JSON, so key order and spacing do not matter, only
        // that the values arrive as the client sent them.
        EXPECT_EQ(opened[i]["params"], Json::parse(log->sent[i].params));
    }
}

// Covers the ways a call can end: a prompt answer, a late one, a refusal by the computer, silence,
// and a computer that cannot be called at all.
TEST(ZentClientCapabilityCallIntegrationTest, AnswersLateAnswersAndFailuresReadAsTheClientsResults) {
    // The channel gives a call 2 s unless it names its own deadline; the computer's slow answers
    // come after 3 s.
    SyncEngineTasksRelay relay(2s);
    const ZentClient client = zentClientOver(relay.engine);
    const std::string m = SyncEngineTasksRelay::machineId;
    const Json status = Json::parse(R"({"ok":true,"enabled":true,"platform":"linux","state":"healthy",
        "avatar":"working","daemonBuild":"2026.12.1","display":{"supported":true},
        "autonomy":{"active":true,"loop":0,"goal":1,"needsRearm":1,"heartbeat":2},
        "serve":{"serviceInstalled":true,"health":"healthy","version":"0.22.4"},
        "gateway":{"serviceInstalled":true,"managedByZent":false},
        "hermes":{"version":"0.22.4","message":"ready","status":"available","requiredVersion":"0.22.2"}})");
    relay.answer(m, "zent-status", status);
    // The answer to enabling is the status object with one more field, and the client reads both
    // parts from it.
    Json enabled = status;
    enabled["changed"] = true;
    relay.script(m, "zent-enable", Json::array({Json{{"delayMs", 3000}, {"answer", enabled}}}));
    // A refusal is an ordinary answer with ok set to false. It reaches the client over a working
    // channel, so it becomes an rpc error with this code and message and not an offline host.
    relay.answer(m, "zent-disable",
                 Json{{"ok", false}, {"code", "request-failed"}, {"message", "Gateway busy"}});
    relay.script(m, "zent-assistant-create", Json::array({Json{{"noAnswer", true}}}));

    zent::ZentStatus read;
    // run() takes a coroutine without a result, so the answer is stored in a variable declared
    // outside it.
    relay.run([&]() -> Async<void> { read = co_await client.status(m); });
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.state, domain::ZentState::healthy);

    // Enabling waits past the channel's own deadline.
    zent::ZentEnableResult enable;
    relay.run([&]() -> Async<void> { enable = co_await client.enable(m); });
    EXPECT_TRUE(enable.changed);
    EXPECT_TRUE(enable.status.enabled);

    const auto refused = zentFailure(relay, [&]() -> Async<void> { (void)co_await client.disable(m); });
    ASSERT_TRUE(refused.has_value());
    // The comparison covers both the code and the message, whereas safeMessage() yields the
    // message alone.
    EXPECT_EQ(*refused, ZentClientError::rpc({"request-failed", "Gateway busy"}));
    EXPECT_EQ(refused->safeMessage(), "Gateway busy");

    // A computer that never answers: the channel gives up long before the client's own 190 s, and
    // its failure reads as the computer being offline, not as the client's "timeout".
    const auto silent = zentFailure(
        relay, [&]() -> Async<void> { (void)co_await client.assistantCreate(m, "Ada", "leo", "en"); });
    ASSERT_TRUE(silent.has_value());
    EXPECT_EQ(silent->kind, ZentClientError::Kind::hostOffline);
    EXPECT_NE(silent->reason, "timeout");

    // A computer the engine holds no key for fails before anything is sent.
    const auto calls = relay.openedCalls().size();
    const auto unknown =
        zentFailure(relay, [&]() -> Async<void> { (void)co_await client.status("machine-x"); });
    ASSERT_TRUE(unknown.has_value());
    // The engine's own error text is carried over as the reason of the offline error.
    EXPECT_EQ(*unknown,
              ZentClientError::hostOffline(SyncError::of(SyncError::Code::machineUnavailable).what()));
    // Earlier calls of this test are in the list too, so an unchanged count shows that nothing new
    // went out.
    EXPECT_EQ(relay.openedCalls().size(), calls);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
