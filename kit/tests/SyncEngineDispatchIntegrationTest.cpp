// The engine started against the local relay, hearing the account's changes as the relay sends them:
// sessions and computers another device creates, updates and deletes, key-value writes of terminal
// documents, and a dropped connection.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalKVCache.hpp"
#include "kit/Inject/TerminalStatusPushHub.hpp"
#include "kit/tests/SyncEngineComputerCallsSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

// Runs a started engine against a local relay and plays the account's other devices through plain
// HTTP calls and a second realtime client. Documents are sealed with a data key, and that key
// travels wrapped for the account, so the engine has to unwrap and decrypt them itself. Changes
// arrive asynchronously: a test makes a call, lets `until` drain the engine's queue until the
// effect shows, and then inspects the snapshot or the engine's records. The constructor waits for
// the engine to finish starting, so each test begins with a running engine.
class SyncEngineDispatchIntegrationTest : public ::testing::Test {
protected:
    SyncEngineDispatchIntegrationTest() {
        auto engine = computer.engine;
        // The coroutine keeps its own copy of the engine pointer through the lambda, and the
        // handle is stored in the fixture so that the end of the start can be polled.
        starting = computer.harness.begin([engine]() -> platform::Async<void> { co_await engine->start(); });
        // An EXPECT and not an ASSERT, because GoogleTest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(until([&] { return starting.isFinished(); }));
    }

    /// One request of another device of the account; its status.
    int call(const std::string& method, const std::string& path, const Json& body = nullptr) {
        platform::SystemHttpSession http;
        platform::HttpRequest request(*platform::Url::parse(computer.relay.baseURL() + path), method);
        request.headers.set("Authorization", "Bearer token-1");
        // A null body sends neither a content type nor a payload, which is how the DELETE calls
        // use it.
        if (!body.is_null()) {
            request.headers.set("Content-Type", "application/json");
            request.body = body.dump();
        }
        // Starts at 0, which is no HTTP status, so a request that never filled it in cannot pass
        // for a 200.
        int status = 0;
        computer.run([&]() -> platform::Async<void> { status = (co_await http.data(request)).status; });
        return status;
    }

    /// Lets the engine's queue run until `done` holds.
    bool until(const std::function<bool()>& done) {
        // Draining on each round is what moves the engine forward; waiting alone would leave its
        // queued work undone and run into the timeout.
        return zentrova::testing::eventually(done, zentrova::testing::eventuallyTimeout,
                                             [&] { computer.harness.queue.drain(); });
    }
    // Copies the state while on the engine, so a test can look at the result without reaching into
    // data the engine may be changing.
    SyncSnapshot snapshot() {
        SyncSnapshot copy;
        computer.harness.onEngine([&](SyncCoordinator& e) { copy = SyncCoordinatorTestPeer::snapshot(e); });
        return copy;
    }
    // Takes a fresh snapshot on each call, so two calls in one expression may see different
    // moments. The loop's range is a member of the returned temporary, which keeps the whole
    // snapshot alive until the loop ends.
    std::optional<SessionSummary> shownSession(const std::string& id) {
        for (const auto& s : snapshot().sessions)
            if (s.id == id)
                return s;
        return std::nullopt;
    }
    std::optional<MachineSummary> shownMachine(const std::string& id) {
        for (const auto& m : snapshot().machines)
            if (m.id == id)
                return m;
        return std::nullopt;
    }

    // Turns a document into the form the relay stores: JSON text, encrypted with the data key,
    // then Base64.
    static std::string seal(const platform::Bytes& key, const Json& document) {
        // Needs a name of its own because the byte view below points into it and must not outlive
        // it.
        const std::string text = document.dump();
        DataKeySessionEncryptor encryptor(key);
        return Base64Coding::encode(encryptor.encrypt(
            platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    }
    // Wraps a data key with the account's keys, so that an engine on the same account can recover
    // it and open what `seal` produced.
    std::string wrapped(const platform::Bytes& key) const {
        return Base64Coding::encode(computer.harness.accountKeys().wrap(key));
    }
    /// The computer registers itself with the account, as its daemon does.
    void registerMachine(const std::string& id) {
        EXPECT_EQ(
            call("POST", "/v1/machines",
                 Json{{"id", id},
                      {"metadata", seal(machineKey, Json{{"host", "desk-host"}, {"platform", "linux"}})},
                      {"dataEncryptionKey", wrapped(machineKey)}}),
            200);
    }
    /// The computer creates a session; its relay id.
    std::string createSession(const Json& metadata) {
        platform::SystemHttpSession http;
        platform::HttpRequest request(*platform::Url::parse(computer.relay.baseURL() + "/v1/sessions"),
                                      "POST");
        request.headers.set("Authorization", "Bearer token-1");
        request.headers.set("Content-Type", "application/json");
        // The tag comes from the path, so sessions that a test wants to keep apart need different
        // paths.
        request.body = Json{{"tag", "tag-" + metadata.value("path", std::string())},
                            {"metadata", seal(sessionKey, metadata)},
                            {"dataEncryptionKey", wrapped(sessionKey)}}
                           .dump();
        std::string body;
        computer.run([&]() -> platform::Async<void> { body = (co_await http.data(request)).body; });
        return Json::parse(body)["session"]["id"].get<std::string>();
    }

    // Declared before the task handle, so it is built first and destroyed last, after the handle
    // on the engine's start is gone.
    ComputerCallsRelay computer{true};
    platform::TaskHandle starting;
    // Filled with another value than the session key, so that opening a document with the wrong
    // one of the two cannot succeed by accident.
    platform::Bytes machineKey = platform::Bytes(32, 3);
    platform::Bytes sessionKey = platform::Bytes(32, 4);
};

// Follows one session through its whole life: held back, shown, updated by another device and
// deleted.
TEST_F(SyncEngineDispatchIntegrationTest, SessionsAndComputersOfAnotherDeviceShowAsTheRelayAnnouncesThem) {
    // A session made on a computer the engine has not heard of waits for that computer; the account
    // has one the engine knows.
    registerMachine("m-home");
    // Waits until the engine knows one computer before the session arrives, which sets up the case
    // of a known account with an unknown "m-away".
    ASSERT_TRUE(until([&] { return shownMachine("m-home").has_value(); }));
    const Json first = {
        {"path", "/work/a"}, {"host", "desk-host"}, {"name", "first"}, {"machineId", "m-away"}};
    const std::string id = createSession(first);
    EXPECT_TRUE(until([&] {
        bool held = false;
        computer.harness.onEngine([&](SyncCoordinator& e) {
            // Checks that the engine has received the session and set it aside. Without this, the
            // missing list entry below could just mean that the announcement had not arrived yet.
            held = SyncCoordinatorTestPeer::heldForUnknownComputer(e).contains(id);
        });
        return held;
    }));
    EXPECT_FALSE(shownSession(id));

    // The computer's registration brings both.
    registerMachine("m-away");
    ASSERT_TRUE(until([&] { return shownMachine("m-away") && shownSession(id); }));
    EXPECT_EQ(shownMachine("m-away")->host, "desk-host");
    EXPECT_EQ(shownSession(id)->path, "/work/a");
    EXPECT_EQ(shownSession(id)->machineId, "m-away");

    // Another device's metadata write reaches the engine as an update of the session; its new text
    // (now the terminal mirror's) re-derives the session's crypto, which then reads the mirror's
    // older messages too.
    computer.harness.onEngine([&](SyncCoordinator& e) {
        // The starting point for the check after the update, which expects the opposite: only the
        // new metadata may turn this on.
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionCryptos(e).at(id).readsMacHistory());
    });
    PeltoRealtimeConfiguration c;
    c.endpoint = *platform::Url::parse(computer.relay.baseURL());
    // The same token as the HTTP calls use, so the relay treats this client as another device of
    // the same account.
    c.token = "token-1";
    c.peltoClient = "zentrova-phone/1.0";
    c.initialAppState = "foreground";
    auto other = zentrova::kit::testsupport::systemRealtime(c);
    computer.run([other]() -> platform::Async<void> { co_await other->connect(); });
    // Asks the client for its state until it reports a connection, because the metadata write
    // below goes over this channel.
    ASSERT_TRUE(until([&] {
        bool connected = false;
        computer.run([&, other]() -> platform::Async<void> {
            connected = (co_await other->currentState()).isConnected();
        });
        return connected;
    }));
    // Starts from the first document and changes only the path, the starter and the mirror. The
    // path is what the wait below looks for, and the mirror is what changes the crypto.
    Json second = first;
    second["path"] = "/work/b";
    second["startedBy"] = "terminal";
    second["zentrovaMirror"] = {{"source", "terminal"},
                                {"claudeSessionId", "0b3c0f7e-1d2a-4c5b-8e9f-0123456789ab"}};
    const std::string sealed = seal(sessionKey, second);
    std::optional<RealtimeMetadataUpdate> outcome;
    computer.run([&, other]() -> platform::Async<void> {
        // Passes 1 as the version being replaced; the engine's record is expected at version 2
        // afterwards.
        outcome = co_await other->updateSessionMetadata(id, 1, sealed);
    });
    // Shows only that the call gave an answer. That the write took effect is proved by the new
    // path reaching the engine.
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(until([&] {
        auto shown = shownSession(id);
        return shown && shown->path == "/work/b";
    }));
    computer.harness.onEngine([&](SyncCoordinator& e) {
        // The record keeps the sealed text exactly as it was sent, so it can be compared with the
        // string built above.
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(e).at(id).metadata, sealed);
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(e).at(id).metadataVersion, 2);
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionCryptos(e).at(id).readsMacHistory());
    });
    computer.run([other]() -> platform::Async<void> { co_await other->disconnect(); });

    // The deletion takes the session off the list; the computer stays.
    EXPECT_EQ(call("DELETE", "/v1/sessions/" + id), 200);
    ASSERT_TRUE(until([&] { return !shownSession(id); }));
    EXPECT_TRUE(shownMachine("m-away"));
    // Leaving the list is not enough: the engine's own record of the session has to go as well.
    computer.harness.onEngine(
        [&](SyncCoordinator& e) { EXPECT_FALSE(SyncCoordinatorTestPeer::sessionRecords(e).contains(id)); });
}

// Uses two computers with one session each, so the test can tell a targeted removal from one that
// clears too much.
TEST_F(SyncEngineDispatchIntegrationTest, AComputerAnotherDeviceDeletesLeavesWithItsSessions) {
    registerMachine("m-home");
    registerMachine("m-away");
    const std::string home =
        createSession({{"path", "/work/home"}, {"host", "desk-host"}, {"machineId", "m-home"}});
    const std::string away =
        createSession({{"path", "/work/away"}, {"host", "desk-host"}, {"machineId", "m-away"}});
    // All of it has to be visible first; otherwise the later absence of "m-away" and its session
    // could mean they had never arrived.
    ASSERT_TRUE(until([&] { return shownMachine("m-away") && shownSession(home) && shownSession(away); }));

    EXPECT_EQ(call("DELETE", "/v1/machines/m-away"), 200);
    // Only the computer is waited for. Its session is then checked at once, which holds the engine
    // to removing both in one step.
    ASSERT_TRUE(until([&] { return !shownMachine("m-away"); }));
    // The same event takes the computer's session off the list; the other computer keeps its own.
    EXPECT_FALSE(shownSession(away));
    EXPECT_TRUE(shownSession(home));
    EXPECT_TRUE(shownMachine("m-home"));
    // The engine keeps several maps keyed by computer id. An entry left in one of them would
    // outlive the computer, so each is checked, and the entry for "m-home" shows that the others
    // were not wiped along with it.
    computer.harness.onEngine([&](SyncCoordinator& e) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineRecords(e).contains("m-away"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineCryptos(e).contains("m-away"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineMetadata(e).contains("m-away"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineZent(e).contains("m-away"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineLocalPreviews(e).contains("m-away"));
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineCryptos(e).contains("m-home"));
    });
}

// Covers both directions of the status cache: a push fills it, and losing the channel makes its
// entry unusable.
TEST_F(SyncEngineDispatchIntegrationTest, TerminalStatusWritesReachTheHubAndADropMarksThemUnpushed) {
    // The relay key is the status prefix plus the session id, while the hub is subscribed to by
    // the bare id "s-term".
    const std::string key = std::string(TerminalInject::statusPrefix) + "s-term";
    // Empty until the engine is reached, because the stream can only be obtained from the hub
    // inside the callback below.
    std::optional<TerminalStatusPushHub::Stream> stream;
    std::shared_ptr<TerminalKVCache> cache;
    computer.harness.onEngine([&](SyncCoordinator& e) {
        // Subscribes before the write, so the stream is already listening when the push comes in.
        stream.emplace(SyncCoordinatorTestPeer::terminalStatusHub(e)->subscribe("s-term"));
        cache = SyncCoordinatorTestPeer::terminalKV(e);
    });
    EXPECT_EQ(
        call("POST", "/v1/kv", Json{{"mutations", {{{"key", key}, {"value", "e30="}, {"version", -1}}}}}),
        200);
    // The pending item proves that the push has been handled; only then is a cache hit a fair
    // demand.
    ASSERT_TRUE(until([&] { return stream->hasPending(); }));
    EXPECT_TRUE(cache->cached(key).hit) << "a pushed status is served from the cache";

    // While the channel is down pushes may be missed: the status is read from the relay again.
    computer.control("POST", "/__realtime/faults", Json{{"kind", "drop"}});
    // The engine notices the drop asynchronously, so this waits for the hit to disappear instead
    // of checking once.
    EXPECT_TRUE(until([&] { return !cache->cached(key).hit; }));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
