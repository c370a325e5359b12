// The direct link against the local relay: its HTTP routes, its socket.io server and a Node sealer
// that seals agent state and opens what the watch wrote as the phone and the computer would.

#include "DirectTestSupport.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"
#include "testing/LocalRelay.hpp"
#include "watchdirect/URLSessionWatchDirectSocket.hpp"
#include "watchdirect/WatchDirectClient.hpp"
#include "watchdirect/WatchDirectCrypto.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova;
using namespace zentrova::watchdirect;
using namespace zentrova::watchdirect::directtest;
using platform::Bytes;
using platform::Json;
using RelayErrorCode = WatchDirectError::Code;

namespace {

// The relay knows its sessions by this token, and the client's grant carries the same one.
const std::string relayToken = "watch-token";
// One key per session, so content sealed for the wrong session doesn't open with the key the test
// uses.
const Bytes relayKeyOne(32, 0x41);
const Bytes relayKeyTwo(32, 0x42);

// Holds what each test needs: the relay, the queue the client's work runs on, and helpers that
// play the phone and the computer through the relay's control routes.
struct RelayRig {
    zentrova::testing::LocalRelay relay;
    platform::MainQueue queue;

    Json control(const std::string& path, const Json& body) {
        auto answer = relay.request("POST", path, body.dump());
        // The path and body go into the message because a refused control call would otherwise
        // show up only later, as a puzzling failure in the test proper.
        EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
        return Json::parse(answer.body);
    }
    // Sealing and opening happen on the relay's side, in Node. A fault shared by the C++ sealing
    // and opening code therefore can't cancel itself out.
    std::string seal(const Json& document, const Bytes& key) {
        return control("/__relay/watch-direct/seal",
                       {{"key", kit::Base64Coding::encode(key)}, {"document", document}})
            .at("sealed")
            .get<std::string>();
    }
    Json open(const std::string& value, const Bytes& key) {
        return control("/__relay/watch-direct/open",
                       {{"key", kit::Base64Coding::encode(key)}, {"value", value}})
            .at("document");
    }
    void addSession(Json session) {
        control("/__relay/sessions", {{"token", relayToken}, {"session", std::move(session)}});
    }
    void realtime(const std::string& path, const Json& body) { control(path, body); }
    Json realtimeJournal() { return Json::parse(relay.request("GET", "/__realtime/journal").body); }

    WatchDirectClient client(const std::string& server, double rpcTimeout = 5,
                             WatchDirectClient::SocketFactory sockets = {}) {
        // Issued at the real time, unlike the fixed times of the unit tests: a fixed issue date
        // would leave the grant expired after seven days. Listing sess-1 as preferred puts it
        // first, the order in which the states are expected.
        auto grant = WatchDirectGrant::issue("acct", *platform::Url::parse(server), relayToken,
                                             {{"sess-1", relayKeyOne}, {"sess-2", relayKeyTwo}}, {"sess-1"},
                                             std::chrono::system_clock::now());
        // Without a factory from the test, the client gets real sockets; the plain-http test
        // passes scripted ones to see whether they are used.
        if (!sockets)
            sockets = [] {
                return std::make_shared<URLSessionWatchDirectSocket>(platform::WebSocketOptions{});
            };
        return WatchDirectClient(std::move(grant), std::make_shared<URLSessionWatchDirectHTTP>(), rpcTimeout,
                                 std::move(sockets));
    }

    template <typename T>
    std::shared_ptr<Ran<T>> run(std::function<platform::Async<T>()> body) {
        // Starts the work and then runs the queue on this thread until it is done, for at most 30
        // seconds. The lambdas may capture the test's locals by reference, since run returns only
        // after the work ends or the wait is given up. A failure is kept in the result instead of
        // being thrown.
        auto ran = start<T>(queue, std::move(body));
        EXPECT_TRUE(queue.runUntil([&] { return ran->done; }, std::chrono::seconds(30)));
        return ran;
    }

    /// Every realtime connection so far has ended on the relay's side.
    bool everyConnectionEnded() {
        // The relay notices a close a little later than the client, so this asks up to 200 times,
        // 20 ms apart, about four seconds in all.
        for (int attempt = 0; attempt < 200; ++attempt) {
            queue.drain(); // the sockets' closes run here
            const Json journal = realtimeJournal();
            // Starts out false for an empty list, so a test in which no connection was ever made
            // can't pass by accident.
            bool ended = !journal.at("connections").empty();
            for (const auto& connection : journal.at("connections"))
                ended =
                    ended && (!connection.at("connected").get<bool>() || !connection.at("reason").is_null());
            if (ended)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// Gives the client's error, or none when the work succeeded. An exception of another type also
// gives none, but fails the test on the spot, so it can't pass for success.
template <typename T>
std::optional<WatchDirectError> relayFailure(const Ran<T>& ran) {
    try {
        rethrowIfFailed(ran);
    } catch (const WatchDirectError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure: " << e.what();
    }
    return std::nullopt;
}

} // namespace

TEST(WatchDirectRelayIntegrationTest, ReadsTheGrantedSessionsNodeSealed) {
    RelayRig rig;
    // r2 is still listed under requests but also under completedRequests, so it must not be
    // reported as pending.
    const Json state = {
        {"requests",
         {{"r1", {{"tool", "Bash"}, {"arguments", {{"command", "npm test"}}}, {"createdAt", 1700000000000}}},
          {"r2", {{"tool", "Read"}, {"createdAt", 1}}}}},
        {"completedRequests", {{"r2", true}}}};
    rig.addSession({{"id", "sess-1"}, {"active", true}, {"agentState", rig.seal(state, relayKeyOne)}});
    // Active on the relay but not in the grant, so it must be missing from the result.
    rig.addSession({{"id", "other"}, {"active", true}, {"agentState", nullptr}});
    rig.addSession({{"id", "sess-2"}, {"active", false}, {"agentState", nullptr}}); // not in the active list
    const auto client = rig.client(rig.relay.baseURL());
    auto ran = rig.run<std::vector<WatchDirectSessionState>>([&] { return client.fetchStates(); });
    ASSERT_FALSE(ran->error) << relayFailure(*ran).value_or(WatchDirectError(RelayErrorCode::offline)).what();
    // createdAt is in milliseconds: 1700000000000 becomes 1,700,000,000 seconds. The request's
    // text is the command taken from its arguments. sess-2 is granted, so it is reported even
    // though it is inactive, with its requests unknown rather than empty.
    const std::vector<WatchDirectSessionState> expected{
        {"sess-1", true,
         std::vector<WatchDirectRequest>{{"r1",
                                          "sess-1",
                                          "Bash",
                                          "npm test",
                                          std::nullopt,
                                          {},
                                          WatchTime(std::chrono::seconds(1'700'000'000))}}},
        {"sess-2", false, std::nullopt},
    };
    EXPECT_EQ(*ran->value, expected);
}

TEST(WatchDirectRelayIntegrationTest, MessagesAreStoredSealedForTheSession) {
    RelayRig rig;
    rig.addSession({{"id", "sess-2"}, {"active", true}});
    // The extra slash at the end of the server address must not spoil the request paths.
    const auto client = rig.client(rig.relay.baseURL() + "/");
    auto ran = rig.run<void>([&] { return client.sendMessage("ship it / now", "sess-2", "local-1"); });
    ASSERT_FALSE(ran->error);
    // The relay opens the stored messages with the key of sess-2, so the readable document below
    // also proves which key sealed it.
    const Json stored = rig.control(
        "/__relay/watch-direct/messages",
        {{"token", relayToken}, {"sessionId", "sess-2"}, {"key", kit::Base64Coding::encode(relayKeyTwo)}});
    ASSERT_EQ(stored.at("messages").size(), 1u);
    EXPECT_EQ(stored["messages"][0].at("localId"), "local-1");
    EXPECT_EQ(stored["messages"][0].at("document"),
              Json({{"content", {{"text", "ship it / now"}, {"type", "text"}}}, {"role", "user"}}));
}

TEST(WatchDirectRelayIntegrationTest, DecisionsAndAbortsReachTheRealtimeServer) {
    RelayRig rig;
    // No "times" here: the answer holds for both calls that follow.
    rig.realtime("/__realtime/acks",
                 {{"event", "rpc-call"}, {"mode", "answer"}, {"reply", {{"ok", true}, {"result", "done"}}}});
    const auto client = rig.client(rig.relay.baseURL());
    ASSERT_FALSE(rig.run<void>([&] { return client.decide("sess-1", "req-1", true); })->error);
    ASSERT_FALSE(rig.run<void>([&] { return client.abort("sess-2"); })->error);

    const Json journal = rig.realtimeJournal();
    // The assertion guards the indexing below, where the first emit is the decision and the second
    // the abort, in the order of the calls.
    ASSERT_EQ(journal.at("emits").size(), 2u);
    const Json& decision = journal["emits"][0].at("args")[0];
    // The session id is part of the method name, and the parameters are sealed with that same
    // session's key.
    EXPECT_EQ(decision.at("method"), "sess-1:permission");
    EXPECT_EQ(rig.open(decision.at("params").get<std::string>(), relayKeyOne),
              Json({{"approved", true}, {"decision", "approved"}, {"id", "req-1"}}));
    const Json& abort = journal["emits"][1].at("args")[0];
    EXPECT_EQ(abort.at("method"), "sess-2:abort");
    EXPECT_EQ(rig.open(abort.at("params").get<std::string>(), relayKeyTwo),
              Json({{"reason", std::string(WatchDirectCrypto::abortReason)}}));
    // Two calls, two connections: each call opens its own and, as the last check shows, leaves
    // none open.
    ASSERT_EQ(journal.at("connections").size(), 2u);
    EXPECT_EQ(journal["connections"][0].at("auth"), Json({{"appState", "background"},
                                                          {"clientType", "user-scoped"},
                                                          {"peltoClient", "watchos/1.0.0"},
                                                          {"token", relayToken}}));
    EXPECT_TRUE(rig.everyConnectionEnded());
}

TEST(WatchDirectRelayIntegrationTest, RefusalsAsTheWearerReadsThem) {
    RelayRig rig;
    rig.addSession({{"id", "sess-1"}, {"active", true}});
    // The short timeout keeps the call that is never answered from holding up the test.
    auto client = rig.client(rig.relay.baseURL(), 1);

    rig.realtime("/__realtime/acks", {{"event", "rpc-call"},
                                      {"mode", "answer"},
                                      {"times", 1},
                                      {"reply", {{"ok", false}, {"error", "Machine not available"}}}});
    auto offlineComputer = rig.run<void>([&] { return client.decide("sess-1", "r", false); });
    // The relay's English reason is turned into the text the wearer reads: the computer is
    // offline.
    ASSERT_EQ(relayFailure(*offlineComputer), WatchDirectError::rejected("电脑离线，无法处理"));

    // "times" is 1, so this silence covers the next call only. An answer that never comes and,
    // after it, a connection dropped in the middle of the call both end as offline.
    rig.realtime("/__realtime/acks", {{"event", "rpc-call"}, {"mode", "never"}, {"times", 1}});
    EXPECT_EQ(relayFailure(*rig.run<void>([&] { return client.abort("sess-1"); })),
              WatchDirectError(RelayErrorCode::offline));

    rig.realtime("/__realtime/faults", {{"kind", "drop"}, {"onEvent", "rpc-call"}, {"times", 1}});
    EXPECT_EQ(relayFailure(*rig.run<void>([&] { return client.abort("sess-1"); })),
              WatchDirectError(RelayErrorCode::offline));

    rig.relay.setTokenState(relayToken, "invalid");
    // The realtime connection refuses the token here; the next check meets a refused token over
    // HTTP. Both must give the same error.
    EXPECT_EQ(relayFailure(*rig.run<void>([&] { return client.abort("sess-1"); })),
              WatchDirectError(RelayErrorCode::unauthorized));
    rig.relay.setTokenState(relayToken, "revoked");
    EXPECT_EQ(
        relayFailure(*rig.run<std::vector<WatchDirectSessionState>>([&] { return client.fetchStates(); })),
        WatchDirectError(RelayErrorCode::unauthorized));

    // One decision and three aborts make four connections, the abort with the refused token
    // included. fetchStates goes over HTTP and adds none.
    EXPECT_EQ(rig.realtimeJournal().at("connections").size(), 4u);
    EXPECT_TRUE(rig.everyConnectionEnded());
}

TEST(WatchDirectRelayIntegrationTest, APlainHttpGrantSendsNoByte) {
    // A grant for plain http to a host that is not this machine: nothing leaves, neither to the relay
    // stand-in nor through the socket factory (a request would also stop this test process).
    RelayRig rig;
    // Taken before the client exists, so comparing it at the end shows any request that reached
    // the relay.
    const std::string before = rig.relay.journal();
    std::vector<std::shared_ptr<ScriptedSocket>> handedOut;
    // Keeps the relay's own port, cut out after the last colon, and changes only the host.
    // handedOut is captured by reference and must outlive the client, which is why it is declared
    // first.
    auto client = rig.client(
        "http://10.1.2.3:" + rig.relay.baseURL().substr(rig.relay.baseURL().rfind(':') + 1), 1, [&handedOut] {
            handedOut.push_back(std::make_shared<ScriptedSocket>());
            return handedOut.back();
        });
    EXPECT_EQ(
        relayFailure(*rig.run<std::vector<WatchDirectSessionState>>([&] { return client.fetchStates(); })),
        WatchDirectError(RelayErrorCode::malformed));
    EXPECT_EQ(relayFailure(*rig.run<void>([&] { return client.sendMessage("x", "sess-1", "l"); })),
              WatchDirectError(RelayErrorCode::malformed));
    // The same refusal has another face on the realtime path: decide reports offline, where the
    // two HTTP calls report malformed.
    EXPECT_EQ(relayFailure(*rig.run<void>([&] { return client.decide("sess-1", "r", true); })),
              WatchDirectError(RelayErrorCode::offline));
    // Asking the factory for a socket is allowed; opening it or sending on it is not. With no
    // socket handed out the loop checks nothing, and the journals below still do.
    for (const auto& socket : handedOut) {
        EXPECT_TRUE(socket->opened.empty());
        EXPECT_TRUE(socket->sent.empty());
    }
    EXPECT_EQ(rig.relay.journal(), before);
    EXPECT_TRUE(rig.realtimeJournal().at("connections").empty());
}
