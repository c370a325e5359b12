// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The Claude Code engine against the local relay: a transcript written line by line reaches the
// relay sealed, in order and once each, and a second device of the account (testing/relay/
// mirror-reader.js, written apart from this code) opens it.

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/tests/MirrorEngineTestSupport.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "platform/process/BoundedCommandProcess.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace mirrortest;
using platform::Json;

// Both ends start from this one value: makeEngine hands it over as the master secret and read
// passes it in hex to the reader process, so a differing value on either side would leave the
// messages unreadable.
const platform::Bytes accountSecret(32, 0x3C);

class TerminalMirrorEngineIntegrationTest : public kit::testing::RelayEndpointFixture {
protected:
    // Fills context from the running relay and then builds the engine around it. The context
    // callback captures the fixture and returns a copy of context at each call, so the fixture has
    // to outlive the engine.
    std::shared_ptr<TerminalMirrorEngine> makeEngine() {
        context.serverURL = *platform::Url::parse(relay.baseURL());
        context.token = "tok";
        context.contentPublicKey = keys.contentPublicKey();
        context.masterSecret = accountSecret;
        context.machineId = "mac-1";
        TerminalMirrorEngine::Configuration c;
        c.scanner.projectsDirectory = tree.projects;
        c.registry = registry;
        c.settings = [] { return TerminalMirrorSettings{true, {}}; };
        c.context = [this]() -> std::optional<UsageAccountContext> { return context; };
        auto client = std::make_shared<kit::PeltoAPI>(api());
        // The client is captured by shared pointer, so it outlives this method and every writer
        // the factory makes talks through the same one.
        c.writerFactory = [client](const UsageAccountContext& ctx, const platform::Bytes& seed) {
            return kit::MirrorSessionWriter(client, ctx.contentPublicKey, seed);
        };
        c.stateDirectory = tree.state;
        c.hostName = "host";
        // The clock is a fixture member, so the shared pointer gets a deleter that does nothing;
        // the default one would delete an object it doesn't own.
        c.clock = std::shared_ptr<const platform::Clock>(&engineClock, [](const platform::Clock*) {});
        c.sleeper = testsupport::lentSleeper(sleeper);
        c.keyLog = [](const std::string&) {};
        c.executor = queue.executor();
        return TerminalMirrorEngine::make(std::move(c));
    }

    // Runs the reader script under node with the whole request as one JSON argument and parses
    // what it prints. Output that is not JSON comes back as a null value, which callers have to
    // check before indexing into it.
    Json read(const std::string& sessionId, const std::string& keyId) {
        Json request{{"secret", platform::Hex::encode(accountSecret)},
                     {"machineId", "mac-1"},
                     {"keyIds", Json::array()},
                     {"read",
                      {{"relay", relay.baseURL()},
                       {"token", "tok"},
                       {"sessionId", sessionId},
                       {"keyId", keyId},
                       {"contentSecretKey", platform::Hex::encode(keys.contentKeyPair().secretKey)}}}};
        const auto script =
            (zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/mirror-reader.js").string();
        const auto outcome = platform::BoundedCommandProcess::run(
            "/usr/bin/env", {"node", script, request.dump()}, std::nullopt, std::chrono::seconds(30));
        // An EXPECT, because gtest's ASSERT macros only work in functions returning void. A failed
        // run is recorded along with its standard error, and the method goes on.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
        return platform::json::tryParse(outcome.standardOutput).value_or(Json());
    }

    kit::AccountKeys keys{accountSecret};
    UsageAccountContext context;
    TranscriptTree tree;
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    // Starts an hour ahead of the system time and moves only when told to. The tests derive
    // transcript times from this clock too, so ages such as 120 seconds hold however long a run
    // takes.
    platform::ManualClock engineClock{
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) +
        std::chrono::hours(1)};
};

TEST_F(TerminalMirrorEngineIntegrationTest, LinesWrittenOneByOneArriveSealedInOrderOnceEach) {
    const auto id = sessionId(77);
    registry->running = std::set<std::string>{id};
    tree.write(id, {Lines::user("u0", "first question"), Lines::assistant("a0", "first answer")},
               engineClock.now() - std::chrono::seconds(120));
    auto engine = makeEngine();
    run([&] { return engine->tick(); });
    // One pass per appended line, so each line travels on its own instead of in one batch with the
    // others.
    for (int n = 1; n <= 3; ++n) {
        tree.append(id, {Lines::user("u" + std::to_string(n), "question " + std::to_string(n))},
                    engineClock.now());
        run([&] { return engine->tick(); });
    }
    // The state file is lost: the next pass reads from the start again into the same relay session,
    // and the relay keeps one message per local id.
    MirrorStateStore store{tree.state, context.contentPublicKey, context.serverURL.string()};
    // Has to be read before the file is removed, as it is the value the rebuilt state is compared
    // with. The store takes the same content key and server URL as the engine, so both work on the
    // same state.
    const auto peltoId = *store.load().sessions.at(id).peltoSessionId;
    std::filesystem::remove(store.fileURL());
    run([&] { return engine->tick(); });
    // The same id after the loss shows that the session was found again and not created a second
    // time.
    EXPECT_EQ(store.load().sessions.at(id).peltoSessionId, peltoId);

    const auto answer = read(peltoId, kit::MirrorSessionWriter::nativeKeyId(std::nullopt, id));
    ASSERT_TRUE(answer.is_object());
    const auto& messages = answer["read"]["messages"];
    // Two lines at the start plus three appended make five. The pass after the loss sent all five
    // again, so without matching local ids there would be ten. Stopping here also keeps the
    // indexing below in range.
    ASSERT_EQ(messages.size(), 5u);
    for (int n = 0; n < 5; ++n) {
        // The local id is made from the session id and the line number, so comparing it at
        // position n checks the order as well as the identity.
        EXPECT_EQ(messages[n]["localId"], kit::MirrorSessionWriter::localId(id, n)) << n;
        ASSERT_TRUE(messages[n]["body"].is_string());
        EXPECT_EQ(Json::parse(messages[n]["body"].get<std::string>())["meta"]["sentFrom"],
                  "zentrova-terminal-mirror");
    }
    // Positions 0 and 1 hold the first question and answer, so question 3 lands at 4.
    EXPECT_EQ(Json::parse(messages[4]["body"].get<std::string>())["content"]["text"], "question 3");
}

TEST_F(TerminalMirrorEngineIntegrationTest, StopArchivesAndPurgeDeletesRelayOnlyCopies) {
    const auto running = sessionId(78);
    registry->running = std::set<std::string>{running};
    tree.write(running, {Lines::user("u0", "hello"), Lines::assistant("a0", "hi")},
               engineClock.now() - std::chrono::seconds(120));
    auto engine = makeEngine();
    run([&] { return engine->tick(); });
    MirrorStateStore store{tree.state, context.contentPublicKey, context.serverURL.string()};
    // Noted while the state file still exists; after its removal the archive and purge results can
    // only be matched through this id.
    const auto peltoId = *store.load().sessions.at(running).peltoSessionId;
    // Stopping has two effects that are checked separately: the local entry is marked ended, and
    // the relay gets exactly one archive request for the session.
    run([&] { return engine->stopAndEndRunning(); });
    EXPECT_TRUE(store.load().sessions.at(running).ended);
    EXPECT_EQ(requests("POST", "/v1/sessions/" + peltoId + "/archive").size(), 1u);

    std::filesystem::remove(store.fileURL()); // only the relay still knows the session
    const auto result = run<MirrorPurgeResult>([&] { return engine->purgeAll(std::nullopt); });
    EXPECT_EQ(result, (MirrorPurgeResult{1, 0}));
    auto client = api();
    // Asks the relay afresh through a separate client, so the check rests on what the relay still
    // lists and not on the result the purge reported.
    const auto left = run<std::vector<kit::Session>>([&] { return client.listMirrorSessions(); });
    EXPECT_TRUE(
        std::none_of(left.begin(), left.end(), [&](const kit::Session& s) { return s.id == peltoId; }));
}

} // namespace
} // namespace zentrova::app
