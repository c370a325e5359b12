// The outbox against the local relay and its scripted computer side: a mirrored conversation is
// resumed on its computer before its messages go out, posts that the relay drops (before or after it
// stored them), refuses or leaves unanswered past the deadline are retried, and engines stopped and
// rebuilt on the same folder at random points still leave each message stored at the relay once.

#include "RealtimeTestSupport.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;
using namespace std::chrono_literals;

// These tests run a real engine and a real realtime client against a relay in the same process,
// and judge the outcome by what the relay holds and not by the engine's own word. The fixture
// connects the client once; build() then makes an engine on the harness's folder, send() hands it
// messages, drained() moves time until nothing is left, and stored() reads the local ids back.
// Faults and scripted answers are set before build(), so that the first post already meets them.
// Engines built one after another share the folder and nothing else, which is how unsent messages
// pass from one to the next.
constexpr std::uint8_t outboxKeyFill = 9;

class SyncEngineOutboxIntegrationTest : public ::testing::Test {
protected:
    SyncEngineOutboxIntegrationTest() {
        std::string hex;
        // These digits must agree with outboxKeyFill, which build() uses for the session's key; a
        // change to one needs the same change to the other.
        for (int i = 0; i < 32; ++i)
            hex += "09";
        control("/__rpc/keys", Json{{"id", "m1"}, {"dataKey", hex}});
        kit::PeltoRealtimeConfiguration c;
        c.endpoint = *platform::Url::parse(relay.baseURL());
        c.token = "tok";
        c.peltoClient = "zentrova-phone/1.0";
        c.initialAppState = "foreground";
        c.rpcTimeout = 20s;
        c.diagnostics = &diagnostics.ring;
        client = zentrova::kit::testsupport::systemRealtime(c);
        // Connecting is finished before a test body starts, because build() marks the engine as
        // connected by hand and takes this client as it is.
        platform::runToCompletion(harness.queue,
                                  [&]() -> platform::Async<void> { co_await client->connect(); });
    }
    // The body runs before the members are destroyed, so the queue and the relay are still there
    // for the disconnect.
    ~SyncEngineOutboxIntegrationTest() override {
        platform::runToCompletion(harness.queue,
                                  [&]() -> platform::Async<void> { co_await client->disconnect(); });
    }
    void control(const std::string& path, const Json& body) {
        auto answer = relay.request("POST", path, body.dump());
        EXPECT_EQ(answer.status, 200) << path;
    }
    /// An engine over the relay on the harness's folder, its session and computer known.
    std::shared_ptr<SyncCoordinator> build(bool mirrored) {
        PeltoAPI api(
            *platform::Url::parse(relay.baseURL()), []() -> platform::Async<std::string> { co_return "tok"; },
            PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
        auto engine = harness.make(std::move(api));
        const auto keyText = harness.wrappedKeyText(outboxKeyFill);
        harness.onEngine([&](SyncCoordinator& e) {
            // The transport and the connected state are put in directly, so the engine goes
            // through no connect of its own.
            SyncCoordinatorTestPeer::realtime(e) = SyncRealtimeTransport::forRealtime(client);
            SyncCoordinatorTestPeer::snapshot(e).connection = SyncConnectionState::connected();
            Session record;
            record.id = "s";
            record.dataEncryptionKey = keyText;
            SyncCoordinatorTestPeer::sessionRecords(e)["s"] = record;
            // Without metadata and a machine record the session has no computer to resume, and its
            // messages can go straight to the relay.
            if (!mirrored)
                return;
            // This has to follow the session record above: crypto("s") builds from that record's
            // key, and the computer then shares it.
            SyncCoordinatorTestPeer::machineCryptos(e).emplace("m1", *e.crypto("s"));
            SessionMetadata metadata;
            metadata.flavor = "codex";
            metadata.machineId = "m1";
            // The codex flavor, a machine id and a mirror are needed together before the engine
            // treats the computer as one to resume.
            metadata.nativeMirror = SessionMetadata::NativeMirrorInfo{};
            SyncCoordinatorTestPeer::sessionMetadata(e)["s"] = metadata;
            Machine machine;
            machine.id = "m1";
            machine.active = true;
            SyncCoordinatorTestPeer::machineRecords(e)["m1"] = machine;
        });
        return engine;
    }
    // The caller chooses the local id, so the ids read back by stored() can be compared with the
    // ids sent.
    void send(const std::string& localId) {
        auto engine = harness.engine;
        harness.run([engine, localId]() -> platform::Async<void> {
            co_await engine->send("text of " + localId, "s", std::nullopt, {}, localId);
        });
    }
    /// Drives real time and virtual back-offs until the outbox is empty.
    bool drained() {
        return zentrova::testing::eventually(
            [&] {
                // Both conditions count: the outbox may already be empty while a flush still holds
                // its session's lock.
                bool empty = false;
                harness.onEngine([&](SyncCoordinator& e) {
                    empty = SyncCoordinatorTestPeer::outbox(e).empty() &&
                            SyncCoordinatorTestPeer::flushLocks(e).empty();
                });
                return empty;
            },
            zentrova::testing::eventuallyTimeout, [&] { harness.advance(1s); });
    }
    // Reads through an API object of its own, apart from the engine. Repeated ids are kept, so a
    // message stored twice makes the comparison fail.
    std::vector<std::string> stored() {
        std::vector<std::string> ids;
        PeltoAPI reader(
            *platform::Url::parse(relay.baseURL()), []() -> platform::Async<std::string> { co_return "tok"; },
            PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
        platform::runToCompletion(harness.queue, [&]() -> platform::Async<void> {
            for (const auto& message : co_await reader.allMessages("s", 0, 500))
                if (message.localId)
                    ids.push_back(*message.localId);
        });
        return ids;
    }
    // Matches on the end of the path alone and does not look at the method, so any request to such
    // a path counts.
    std::vector<Json> journal(std::string_view pathEnd) {
        std::vector<Json> entries;
        // The parsed journal needs a name: a temporary would be gone while the loop still walks
        // its "requests" array.
        const auto all = Json::parse(relay.journal());
        for (const auto& entry : all["requests"])
            if (entry["path"].get<std::string>().ends_with(pathEnd))
                entries.push_back(entry);
        return entries;
    }

    zentrova::testing::LocalRelay relay;
    testsupport::TestDiagnostics diagnostics;
    SyncEngineHarness harness;
    std::shared_ptr<PeltoRealtime> client;
};

TEST_F(SyncEngineOutboxIntegrationTest, AMirroredSessionIsResumedFirstAndFaultyPostsLeaveEachMessageOnce) {
    control("/__rpc/script",
            Json{{"id", "m1"},
                 {"method", "resume-pelto-session"},
                 {"answers", Json::array({Json{{"answer", {{"type", "success"}, {"sessionId", "s"}}}}})}});
    const Json match = {{"method", "POST"}, {"path", "/v3/sessions/s/messages"}};
    // This is the fault that could cause a duplicate: the relay has stored the message, but the
    // engine sees a failure and posts it again. The three faults after it refuse or lose a post
    // before it is stored.
    relay.addFault(Json{{"match", match}, {"times", 1}, {"drop", "after"}}.dump());
    relay.addFault(Json{{"match", match}, {"times", 1}, {"drop", true}}.dump());
    relay.addFault(Json{{"match", match}, {"times", 1}, {"status", 503}}.dump());
    relay.addFault(Json{{"match", match}, {"times", 1}, {"status", 429}}.dump());
    build(true);
    for (const auto* id : {"A", "B", "C"})
        send(id);
    ASSERT_TRUE(drained());
    EXPECT_EQ(stored(), (std::vector<std::string>{"A", "B", "C"}));
    // The RPC journal is separate from the request journal used by journal(); its first entry must
    // be the resume of "s".
    const auto calls = Json::parse(relay.request("GET", "/__rpc/journal").body)["calls"];
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0]["method"], "resume-pelto-session");
    EXPECT_EQ(calls[0]["params"]["sessionId"], "s");
}

TEST_F(SyncEngineOutboxIntegrationTest, APostUnansweredFor15SecondsIsAbortedAndSentAgain) {
    const Json match = {{"method", "POST"}, {"path", "/v3/sessions/s/messages"}};
    // The answer is held for 60 s, far longer than the test needs, so it is the engine's deadline
    // that ends the post.
    relay.addFault(Json{{"match", match}, {"times", 1}, {"delayMs", 60000}, {"status", 200}}.dump());
    build(false);
    send("late");
    // Only the queue is drained while waiting. Moving virtual time here would use up part of the
    // 15 s measured below.
    ASSERT_TRUE(zentrova::testing::eventually([&] { return journal("/messages").size() == 1; },
                                              zentrova::testing::eventuallyTimeout,
                                              [&] { harness.queue.drain(); }));
    // 14 s leaves the post running, and one more second makes 15 and aborts it, which pins the
    // deadline from both sides.
    harness.advance(14s);
    EXPECT_FALSE(journal("/messages")[0]["aborted"].get<bool>());
    harness.advance(1s);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return journal("/messages")[0]["aborted"].get<bool>(); },
                                              zentrova::testing::eventuallyTimeout,
                                              [&] { harness.queue.drain(); }))
        << "the deadline aborts the transfer";
    harness.onEngine([](SyncCoordinator& e) {
        // The message stays in the outbox as queued with attempt 0, so a time-out uses up none of
        // its attempts.
        ASSERT_EQ(SyncCoordinatorTestPeer::outbox(e)["s"].size(), 1u);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(e)["s"][0].deliveryState, OutboxDeliveryState::queued);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(e)["s"][0].attempt, 0)
            << "a time-out is a connection failure";
    });
    ASSERT_TRUE(drained());
    EXPECT_EQ(stored(), std::vector<std::string>{"late"});
}

TEST_F(SyncEngineOutboxIntegrationTest, EnginesStoppedAtRandomPointsLoseAndRepeatNothing) {
    const auto seed = static_cast<std::uint32_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Logged on every run, so that a failure seen only in a log can be replayed.
    std::printf("outbox random stops: seed %u\n", seed);
    std::mt19937 random(seed);
    // About one post in three is lost, some before and some after storing; the fault takes the
    // same seed, so one number replays both.
    relay.addFault(Json{
        {"match", {{"method", "POST"}, {"path", "/v3/sessions/s/messages"}}},
        {"oneIn", 3},
        {"seed", seed},
        {"drop",
         "mixed"}}.dump());
    std::vector<std::string> sent;
    for (int round = 0; round < 4; ++round) {
        build(false);
        // Starts on what the previous round left in the folder before new messages are added.
        harness.onEngine([](SyncCoordinator& e) { e.flush("s"); });
        // Gives 1 to 5 messages; a count of 3 in round 2 sends r2-0, r2-1 and r2-2.
        const int count = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < count; ++i) {
            sent.push_back("r" + std::to_string(round) + "-" + std::to_string(i));
            send(sent.back());
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 150);
        // The condition is never true, so each call just works the queue for up to 5 ms. Virtual
        // time stands still, and the stop can fall into a pending back-off.
        while (std::chrono::steady_clock::now() < until)
            harness.queue.runUntil([] { return false; }, 5ms);
        harness.run([engine = harness.engine]() -> platform::Async<void> { co_await engine->stop(); });
        // The old engine is released before the next round builds another on the same folder.
        harness.engine.reset();
    }
    // This engine gets no new messages, so whatever it sends comes from the folder.
    build(false);
    harness.onEngine([](SyncCoordinator& e) { e.flush("s"); });
    ASSERT_TRUE(drained());
    EXPECT_EQ(stored(), sent) << "each message once, in send order";
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
