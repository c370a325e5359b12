// The inject documents against the test phone (testing/relay/phone-inject.js, written apart from
// this code with Node's crypto and tweetnacl) in both directions, and a key-value write that reaches
// the status hub through the local relay's realtime "kv-batch-update".

#include "RealtimeTestSupport.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Inject/TerminalBridgeKey.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectCapability.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/Inject/TerminalInjectInbox.hpp"
#include "kit/Inject/TerminalInjectStatus.hpp"
#include "kit/Inject/TerminalKVCache.hpp"
#include "kit/Inject/TerminalMirrorNotifyState.hpp"
#include "kit/Inject/TerminalOpenSessions.hpp"
#include "kit/Inject/TerminalStatusPushHub.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/tests/CryptoTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
namespace fs = std::filesystem;

namespace {

// Single-quotes a path for the shell. Inside single quotes nothing can be escaped, so each quote
// in the path closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Hands the request to the script as a file and reads its answer from a second file, so that
// sealed values never pass through shell quoting. std::system waits for node to end, and the
// temporary directory lives until the return, so both files exist for as long as they are needed.
Json runPhone(const Json& request) {
    zentrova::testing::TempDir dir{"inject-phone"};
    auto script = zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone.js";
    zentrova::platform::Files::writeAtomically(dir / "request.json", request.dump());
    std::string command = "node " + quoted(script) + " --inject " + quoted(dir / "request.json") + " " +
                          quoted(dir / "response.json");
    // A failed run is recorded without throwing, and the empty object returned here makes the
    // caller's check for "opened" and "sealed" stop the test before it indexes anything.
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "the test phone failed: " << command;
        return Json::object();
    }
    // A script that exits with zero but leaves no response file is read as an empty object, so it
    // ends at the caller's same check.
    return Json::parse(zentrova::platform::Files::read(dir / "response.json").value_or("{}"));
}

// One sample of each document, filled mostly with values other than false and empty, so that a
// field lost on the way shows up as an inequality.
struct Documents {
    // The message factory makes a new request id on each call, so two Documents differ. Sealing
    // and comparing have to use the same instance.
    TerminalInjectInbox inbox{1'700'000'000'000,
                              {TerminalInjectRequest::message("fix src/a.c", true, {}, true, false, false,
                                                              zentrova::platform::Clock::WallTime(1s))},
                              std::vector<std::string>{"src/a.c"}};
    // The lambda is called on the spot, which lets a default member initializer set the status
    // field by field. Its held ack carries a reason, so the nested optional field crosses the
    // boundary too.
    TerminalInjectStatus status = [] {
        TerminalInjectStatus s;
        s.state = TerminalInjectState::draft;
        s.options = {{"1", "Yes"}};
        s.updatedAt = 5;
        TerminalInjectAck held;
        held.id = "r";
        held.result = TerminalInjectAck::Result::held;
        held.reason = "busy-turn";
        held.at = 4;
        s.acks = {held};
        s.draft = "half a reply";
        return s;
    }();
    TerminalInjectCapability capability{true, 6, false, true, true, true, true, true, true};
    TerminalBridgeKey bridge{Bytes(32, 0x5a)};
    TerminalOpenSessions open{{{"s1", true, false, TerminalOpenState::idle, 2}}, 3};
    TerminalMirrorNotifyState notify{false, true, 7};
};

} // namespace

// Sends each document both ways: the phone opens what our codec sealed, and our codec opens what
// the phone sealed. A round trip through our codec alone would pass even if both of its halves
// shared the same mistake about the format.
TEST(TerminalInjectInteropIntegrationTest, ThePhoneOpensWhatWeSealAndWeOpenWhatItSeals) {
    // Session documents are sealed and opened with this one symmetric key. Account documents use
    // the box pair below instead: the public half seals and the secret half opens.
    const Bytes dataKey(32, 0x11);
    const DataKeySessionEncryptor encryptor(dataKey);
    const BoxKeyPair account = Box::keyPair(Bytes(32, 0x22));
    Documents d;
    // The position in this list is the contract for the whole test. families, the "open" entries
    // and both response arrays use the same order, with the two session documents first, so a new
    // document has to take the same index in all of them.
    const Json expected[] = {Json(d.inbox),  Json(d.status), Json(d.capability),
                             Json(d.bridge), Json(d.open),   Json(d.notify)};
    const char* families[] = {"session", "session", "account", "account", "account", "account"};
    // The phone both opens and seals account documents, so it is given both halves of the pair.
    // Keys travel as hex because JSON has no byte type.
    Json request = {{"dataKey", hexOf(dataKey)},
                    {"secretKey", hexOf(account.secretKey)},
                    {"publicKey", hexOf(account.publicKey)}};
    // These entries carry our sealed text. Each one names its family, which tells the phone
    // whether the data key or the box pair applies.
    request["open"] = {
        {{"family", "session"}, {"value", TerminalInjectCodec::seal(d.inbox, encryptor)}},
        {{"family", "session"}, {"value", TerminalInjectCodec::seal(d.status, encryptor)}},
        {{"family", "account"},
         {"value", TerminalInjectCodec::sealCapability(d.capability, account.publicKey)}},
        {{"family", "account"}, {"value", TerminalInjectCodec::sealBridgeKey(d.bridge, account.publicKey)}},
        {{"family", "account"}, {"value", TerminalInjectCodec::sealOpenSessions(d.open, account.publicKey)}},
        {{"family", "account"}, {"value", TerminalInjectCodec::sealNotifyState(d.notify, account.publicKey)}},
    };
    // The other direction carries the plain documents for the phone to seal. Nothing has set
    // "seal" before, so the first push_back also creates the list.
    for (std::size_t i = 0; i < 6; ++i)
        request["seal"].push_back({{"family", families[i]}, {"document", expected[i]}});

    Json response = runPhone(request);
    // This has to be an ASSERT: after a failed run both lists are missing, and the indexing below
    // would have nothing to read.
    ASSERT_TRUE(response.contains("opened") && response.contains("sealed"));
    // The comparison is made on JSON rather than on decoded structs, so key names and left-out
    // fields count as well as values.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(response["opened"][i], expected[i]) << i;
    const auto& sealed = response["sealed"];
    // What gets compared is the opened document, not the sealed text, so the two sides need not
    // produce the same ciphertext.
    EXPECT_EQ(TerminalInjectCodec::openInbox(sealed[0].get<std::string>(), encryptor), d.inbox);
    EXPECT_EQ(TerminalInjectCodec::openStatus(sealed[1].get<std::string>(), encryptor), d.status);
    EXPECT_EQ(TerminalInjectCodec::openCapability(sealed[2].get<std::string>(), account.secretKey),
              d.capability);
    EXPECT_EQ(TerminalInjectCodec::openBridgeKey(sealed[3].get<std::string>(), account.secretKey), d.bridge);
    EXPECT_EQ(TerminalInjectCodec::openOpenSessions(sealed[4].get<std::string>(), account.secretKey), d.open);
    EXPECT_EQ(TerminalInjectCodec::openNotifyState(sealed[5].get<std::string>(), account.secretKey),
              d.notify);
}

// Follows a status write along its whole path: an HTTP put, the relay, the realtime event, the
// cache, and the hub that wakes the subscriber of that session.
TEST(TerminalInjectInteropIntegrationTest, AStatusWriteReachesTheHubThroughTheRealtimeChannel) {
    zentrova::testing::LocalRelay relay;
    zentrova::platform::MainQueue queue;
    TestDiagnostics diagnostics;
    PeltoRealtimeConfiguration configuration;
    configuration.endpoint = *zentrova::platform::Url::parse(relay.baseURL());
    // The same token as the api client below, which puts both on one account. The client named
    // other uses a different token, and its write must not arrive here.
    configuration.token = "phone";
    configuration.peltoClient = "zentrova-test/1.0";
    configuration.diagnostics = &diagnostics.ring;
    auto realtime = zentrova::kit::testsupport::systemRealtime(configuration);
    // The event stream is taken before connecting, so there is no stretch of time in which an
    // update could arrive with nobody listening.
    auto events = realtime->events();
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> { co_await realtime->connect(); });
    // The end of connect() is not taken as proof of a live link. The state is polled until it says
    // connected, since a write made earlier might not be pushed to this client.
    ASSERT_TRUE(zentrova::testing::eventually([&] {
        bool connected = false;
        zentrova::platform::runToCompletion(
            queue, [&]() -> Async<void> { connected = (co_await realtime->currentState()).isConnected(); });
        return connected;
    }));

    // The cache runs on real time here, and a pushed status is served for less than 20 seconds, so
    // the checks at the end have to follow the push within that time.
    TerminalKVCache cache([] { return zentrova::platform::SystemClock::shared().now(); });
    TerminalStatusPushHub hub;
    // Subscribed before any write, under the bare session id. That is also the form in which the
    // cache reports changed status keys.
    auto stream = hub.subscribe("s1");
    PeltoAPI api(
        *zentrova::platform::Url::parse(relay.baseURL()), []() -> Async<std::string> { co_return "phone"; },
        PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    PeltoAPI other(
        *zentrova::platform::Url::parse(relay.baseURL()), []() -> Async<std::string> { co_return "other"; },
        PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    // The foreign write goes first, on the same status key. If the relay leaked it, it would be
    // among the first two changes collected below and break the comparisons. The expected version
    // -1 creates a key that does not exist yet, and the changes then report version 1.
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        co_await other.put(TerminalInject::statusKey("s1"), "another account", -1);
        co_await api.put(TerminalInject::inboxKey("s1"), "inbox", -1);
        co_await api.put(TerminalInject::statusKey("s1"), "sealed status", -1);
    });

    std::vector<RealtimeKVChange> changes;
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        // Counts changes rather than events, because the two writes may come in one batch or in
        // two. If the stream ends early the loop returns, and the size check below reports it.
        while (changes.size() < 2) {
            auto event = co_await events.next();
            if (!event)
                co_return;
            // Events of other kinds are passed over, so connection notices do not disturb the
            // count.
            if (const auto* update = event->as<RealtimeEvent::KVBatchUpdate>())
                for (const auto& change : update->changes)
                    changes.push_back(change);
        }
    });
    ASSERT_EQ(changes.size(), 2u); // nothing of the other account's write
    EXPECT_EQ(changes[0], (RealtimeKVChange{"terminal.in.s1", "inbox", 1}));
    EXPECT_EQ(changes[1], (RealtimeKVChange{"terminal.st.s1", "sealed status", 1}));

    // apply() stores what may be cached and returns the session ids whose status changed, here
    // just s1. The inbox write adds no id, so the pending wake-up comes from the status.
    hub.notify(cache.apply(changes));
    EXPECT_TRUE(stream.hasPending());
    EXPECT_EQ(cache.cached(TerminalInject::statusKey("s1")).entry->value, "sealed status");
    // Inbox keys have no time to live, so even a pushed inbox value is not kept.
    EXPECT_FALSE(cache.cached(TerminalInject::inboxKey("s1")).hit);
    // Disconnects while the queue and the relay still exist. Both were declared before the
    // realtime client and so are destroyed after it.
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> { co_await realtime->disconnect(); });
}
