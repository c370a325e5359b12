// Metadata writes of the engine through the local relay's compare-and-set over the realtime channel:
// a write that meets another writer's newer document rebuilds on it, and what the relay keeps at the
// end still holds every key the phone does not model.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/tests/SyncEngineActionsTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/runtime/Deadline.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using namespace std::chrono_literals;
using platform::Json;

/// Puts the session record into the account "tok" of the relay at its metadata version.
void seedOnRelay(zentrova::testing::LocalRelay& relay, const Session& record) {
    // Both metadata and dataEncryptionKey are dereferenced, so the record must have them. The
    // relay gets the same sealed text and version that the engine holds, which lets the engine's
    // first write be compared with a known state.
    const Json seeded = {{"id", record.id},
                         {"seq", 0},
                         {"createdAt", 1},
                         {"updatedAt", 1},
                         {"active", true},
                         {"activeAt", 1},
                         {"metadata", *record.metadata},
                         {"metadataVersion", record.metadataVersion},
                         {"agentState", nullptr},
                         {"agentStateVersion", 0},
                         {"dataEncryptionKey", *record.dataEncryptionKey},
                         {"projectId", nullptr}};
    ASSERT_EQ(
        relay.request("POST", "/__relay/sessions", Json{{"token", "tok"}, {"sessions", {seeded}}}.dump())
            .status,
        200);
}

// The engine starts one version behind the relay, so its first write has to fail, be rebuilt on
// the relay's document and be sent again. The final document shows whether anything was lost on
// the way.
TEST(SyncEngineModesIntegrationTest, WritesRebuildOnTheRelaysDocumentAndKeepWhatThePhoneDoesNotModel) {
    zentrova::testing::LocalRelay relay;
    ActionsEngine fixture;
    const Json original = {
        {"path", "/srv"}, {"permissionMode", "default"}, {"futureKey", {{"kept", {1, 2}}}}};
    // The futureKey entry stands for data the phone has no field for. It survives only if writes
    // start from the whole decrypted document and not from the decoded SessionMetadata.
    const auto record = fixture.session("s1", original, 7, 1);
    fixture.install(record);
    seedOnRelay(relay, record);
    // The computer writes first: the phone's version 1 is stale.
    const auto crypto = fixture.cryptoOf(record);
    // The computer changes the original document and raises the relay to version 2, while the
    // engine still holds version 1.
    Json byComputer = original;
    byComputer["byComputer"] = true;
    ASSERT_EQ(relay
                  .request("POST", "/__relay/session-metadata",
                           Json{{"token", "tok"},
                                {"sessionId", "s1"},
                                {"metadata", crypto.encryptMetadataDictionary(byComputer)}}
                               .dump())
                  .status,
              200);

    // The channel opens after the computer's write, so that write cannot reach the engine as a
    // live push before the first attempt.
    auto transport = actionsRelayChannel(fixture, relay);
    ASSERT_TRUE(transport);

    // The first send expects version 1 and meets version 2. The retry sets both modes on the
    // document from the mismatch answer and is accepted as version 3. The empty effort adds no
    // key.
    fixture.runOK([](SyncCoordinator& engine) {
        return engine.setComposerModes("s1", SessionAgentModes{"plan", "opus", {}});
    });
    // The rename builds on the version 3 document that the engine adopted from the accepted write,
    // and brings the relay to version 4.
    fixture.runOK([](SyncCoordinator& engine) { return engine.renameSession("s1", "Named"); });

    // The sessions are read back over HTTP with the relay's address in a copy of the credentials,
    // so the check sees what the relay stored and not what the engine believes.
    Credentials credentials = fixture.harness.credentials;
    credentials.serverURL = *platform::Url::parse(relay.baseURL());
    PeltoAPI api(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    std::vector<Session> onRelay;
    fixture.harness.run(
        [&]() -> platform::Async<void> { onRelay = co_await api.allSessions(30, std::nullopt); });
    ASSERT_EQ(onRelay.size(), 1u);
    EXPECT_EQ(onRelay[0].metadataVersion, 4) << "seeded 1, the computer's 2, the modes 3, the name 4";
    // Expected values start from the computer's document, so the comparison fails if byComputer or
    // futureKey was dropped, and also if a write added a key that nobody asked for.
    Json expected = byComputer;
    expected["permissionMode"] = "plan";
    expected["modelMode"] = "opus";
    expected["name"] = "Named";
    expected["nameCustom"] = true;
    EXPECT_EQ(crypto.decryptJSON(*onRelay[0].metadata), expected);
    fixture.harness.onEngine([&](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).at("s1").metadataVersion, 4);
        // The sealed texts are compared, not just their contents: the engine must keep exactly the
        // document the relay accepted.
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).at("s1").metadata, onRelay[0].metadata);
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionMetadata(engine).at("s1").name, "Named");
    });
    fixture.harness.run([&]() -> platform::Async<void> { co_await transport->disconnect(); });
    fixture.harness.advance(2s);
}

// Two engines hold the same session under one account. Each write goes out through the first, is
// caught as a push on the second one's channel, and is then handed to the second engine by the
// test.
TEST(SyncEngineModesIntegrationTest, AnAcceptedWriteIsPushedToTheAccountsOtherEngineWhichAppliesIt) {
    zentrova::testing::LocalRelay relay;
    ActionsEngine writer;
    ActionsEngine other;
    const Json original = {{"path", "/srv"}, {"permissionMode", "default"}};
    const auto record = writer.session("s1", original, 7, 1);
    writer.install(record);
    // The second engine needs the same record and key beforehand, or it could not open the pushed
    // metadata.
    other.install(record);
    seedOnRelay(relay, record);
    auto writing = actionsRelayChannel(writer, relay);
    auto listening = actionsRelayChannel(other, relay);
    ASSERT_TRUE(writing);
    ASSERT_TRUE(listening);
    // The stream is taken before the first write, so the push that follows the write is not
    // missed.
    auto events = listening->eventStream();

    struct Write {
        const char* name;
        std::function<platform::Async<void>(SyncCoordinator&)> operation;
        std::function<void(const SessionMetadata&)> check;
    };
    const std::vector<Write> writes = {
        {"composer modes",
         [](SyncCoordinator& engine) {
             return engine.setComposerModes("s1", SessionAgentModes{"plan", std::nullopt, std::nullopt});
         },
         [](const SessionMetadata& metadata) { EXPECT_EQ(metadata.permissionMode, "plan"); }},
        {"rename", [](SyncCoordinator& engine) { return engine.renameSession("s1", "Named"); },
         [](const SessionMetadata& metadata) {
             // Checking the mode again after the rename shows that the second write kept the first
             // one's change.
             EXPECT_EQ(metadata.name, "Named");
             EXPECT_EQ(metadata.permissionMode, "plan") << "built on the modes write";
         }},
    };
    // Starts at the seeded version and goes up by one for each accepted write: 2 after the modes,
    // 3 after the rename.
    std::int64_t version = 1;
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        writer.runOK(write.operation);
        ++version;
        std::optional<std::string> written;
        writer.harness.onEngine([&](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).at("s1").metadataVersion, version);
            written = SyncCoordinatorTestPeer::sessionRecords(engine).at("s1").metadata;
        });
        ASSERT_TRUE(written);

        std::optional<RealtimeEvent> pushed;
        other.harness.run([&]() -> platform::Async<void> {
            // The push comes over a real connection, so the limit runs on the system's time; the
            // harness's virtual time does not pass by itself while waiting.
            platform::SystemSleeper wall;
            // There are two optionals here: the outer one is empty when the ten seconds run out,
            // the inner one when the stream has no further event. Both leave pushed empty and end
            // the test at the assertion below.
            if (auto next = co_await platform::withDeadline(wall, 10s, events.next()))
                pushed = std::move(*next);
        });
        ASSERT_TRUE(pushed) << "nothing pushed to the account's other socket";
        const auto* update = std::get_if<RealtimeEvent::UpdateSession>(&pushed->value);
        ASSERT_TRUE(update);
        EXPECT_EQ(update->id, "s1");
        ASSERT_TRUE(update->metadata);
        EXPECT_EQ(update->metadata->version, version);
        EXPECT_EQ(update->metadata->value, written) << "the relay pushes the document it accepted";

        auto engine = other.harness.engine;
        const RealtimeEvent event = *pushed;
        // The test has taken the event off the stream itself, so it passes it on by hand, and does
        // so on the engine's strand, where the engine's state may be changed.
        other.harness.run([engine, event]() -> platform::Async<void> {
            // Captures of a coroutine lambda live in the closure and not in the coroutine's frame.
            // The closure is therefore moved into runOn instead of being called as a temporary
            // that would be gone at the first suspension.
            std::function<platform::Async<void>()> body = [engine, event]() -> platform::Async<void> {
                co_await engine->handle(event);
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(body));
        });
        other.harness.onEngine([&](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).at("s1").metadataVersion, version);
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).at("s1").metadata, written);
            write.check(SyncCoordinatorTestPeer::sessionMetadata(engine).at("s1"));
        });
    }
    writer.harness.run([&]() -> platform::Async<void> { co_await writing->disconnect(); });
    other.harness.run([&]() -> platform::Async<void> { co_await listening->disconnect(); });
    writer.harness.advance(2s);
    other.harness.advance(2s);
}

// Machine metadata uses the same compare-and-set as sessions. The relay does not look inside the
// documents, so plain markers serve as well as sealed text.
TEST(SyncEngineModesIntegrationTest, AComputersMetadataIsComparedAndSetOnItsRecordAndPushedToTheAccount) {
    zentrova::testing::LocalRelay relay;
    ActionsEngine fixture;
    Credentials credentials = fixture.harness.credentials;
    credentials.serverURL = *platform::Url::parse(relay.baseURL());
    PeltoAPI api(credentials, PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    fixture.harness.run([&]() -> platform::Async<void> {
        // Creates the computer over HTTP, which gives its metadata version 1, the version the
        // first update expects.
        const std::string body = Json{{"id", "m1"}, {"metadata", "m-doc-0"}}.dump();
        auto answer = co_await api.send("POST", "/v1/machines", {}, body, false, true);
        (void)answer;
    });
    auto transport = actionsRelayChannel(fixture, relay);
    ASSERT_TRUE(transport);
    auto events = transport->eventStream();

    using U = RealtimeMetadataUpdate;
    std::vector<U> updates;
    std::optional<RealtimeEvent> pushed;
    fixture.harness.run([&]() -> platform::Async<void> {
        updates.push_back(co_await transport->updateMachineMetadata("m1", 1, "m-doc-1"));
        // Still expects version 1 although the write before has made it 2, so the relay must
        // refuse it and answer with the current version and document.
        updates.push_back(co_await transport->updateMachineMetadata("m1", 1, "m-doc-stale"));
        pushed = co_await events.next();
    });
    EXPECT_EQ(updates, (std::vector<U>{U::success(2, "m-doc-1"), U::versionMismatch(2, "m-doc-1")}));
    ASSERT_TRUE(pushed);
    const auto* machine = std::get_if<RealtimeEvent::UpdateMachine>(&pushed->value);
    ASSERT_TRUE(machine);
    EXPECT_EQ(machine->machineId, "m1");
    ASSERT_TRUE(machine->metadata);
    EXPECT_EQ(machine->metadata->value, "m-doc-1");
    EXPECT_EQ(machine->metadata->version, 2);
    Machine record;
    // Reading the record back shows that the refused write left no trace: it still holds "m-doc-1"
    // at version 2.
    fixture.harness.run([&]() -> platform::Async<void> { record = co_await api.machine("m1"); });
    EXPECT_EQ(record.metadata, "m-doc-1");
    EXPECT_EQ(record.metadataVersion, 2);
    fixture.harness.run([&]() -> platform::Async<void> { co_await transport->disconnect(); });
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
