// The Codex mirror engine against the local relay with the real writer: a fixture thread is created
// with its records under their local ids, archived after two quiet passes, reopened by new lines and
// deleted by a purge; with the realtime presence, the reply preview of a finished turn lands in the
// sealed metadata.

#include "app/Mirror/Controller/RealtimeMirrorPresence.hpp"
#include "app/Mirror/Engines/CodexMirrorEngine.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/time.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Async;
using platform::Json;

// Drives the mirror engine by hand, one pass per tick(), and judges it by what reaches the relay.
// The fixture writes a rollout file into a temporary home; a test then changes the file's lines
// and its modification time before asking for the next pass. Results are read back from the
// request journal, from the relay's session list and from the engine's own status. The secret
// below feeds the account keys, the engine's context and the key derivation in replyPreview, so
// the fixture can open what the engine sealed.
const platform::Bytes codexRelaySecret(32, 0x24);
// The same id has to appear in the rollout's file name, its session_meta record, the expected
// local ids and the data key derivation.
const std::string thread = "5973b6c0-94b8-487b-a530-2aeb6098ae0e";

// The last record gets its newline too, so text appended to the file later starts on a line of its
// own and the line numbers stay countable.
std::string relayJsonl(const std::vector<Json>& records) {
    std::string out;
    for (const auto& record : records)
        out += platform::json::writeCompact(record) + "\n";
    return out;
}

// The content item's type depends on the speaker: input_text for the user, output_text for other
// roles.
Json relayMessage(const std::string& role, const std::string& text) {
    return {{"type", "response_item"},
            {"payload",
             {{"type", "message"},
              {"role", role},
              {"content",
               Json::array({{{"type", role == "user" ? "input_text" : "output_text"}, {"text", text}}})}}}};
}

// Walks the whole value depth first and appends to out without clearing it, so ids from several
// request bodies gather in one list. Array order is kept, which the tests rely on when they
// compare sequences.
void codexCollectLocalIds(const Json& value, std::vector<std::string>& out) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // A localId that is not a string falls through to the recursion, which adds nothing
            // for a number or null.
            if (key == "localId" && member.is_string())
                out.push_back(member.get<std::string>());
            else
                codexCollectLocalIds(member, out);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            codexCollectLocalIds(element, out);
    }
}

class CodexMirrorRelayIntegrationTest : public kit::testing::RelayEndpointFixture {
protected:
    // The members, including the rollout file on disk, are initialised before this body runs, so
    // keys can be read here and the engine finds its file on the first pass.
    CodexMirrorRelayIntegrationTest() {
        context.serverURL = *platform::Url::parse(relay.baseURL());
        context.token = "tok";
        context.contentPublicKey = keys.contentPublicKey();
        context.masterSecret = codexRelaySecret;
        context.machineId = "machine-1";
        engine = makeEngine(nullptr);
    }
    // The presence calls back into this fixture for its context, so it is disconnected while the
    // members are still alive. It is null in tests that use no realtime channel.
    ~CodexMirrorRelayIntegrationTest() override {
        if (presence)
            run([this] { return presence->disconnect(); });
    }

    // Builds an engine over the fixture's home and state directory; a null presence gives one
    // without the realtime channel. Settings, context and writers are handed over as callbacks,
    // and those capturing this tie the engine to the fixture's lifetime.
    std::shared_ptr<CodexMirrorEngine> makeEngine(std::shared_ptr<MirrorPresence> through) {
        CodexMirrorEngine::Collaborators c;
        c.presence = std::move(through);
        c.scanner = {home / "sessions", home / "archived_sessions"};
        c.settings = [] { return TerminalMirrorSettings{true, {}}; };
        c.context = [this]() -> std::optional<UsageAccountContext> { return context; };
        c.writerFactory = [this](const UsageAccountContext& account, const platform::Bytes& seed) {
            return kit::MirrorSessionWriter(std::make_shared<kit::PeltoAPI>(api()), account.contentPublicKey,
                                            seed);
        };
        c.limiter =
            std::make_shared<MirrorPushLimiter>(std::chrono::seconds(60), 6, std::chrono::seconds(300));
        c.stateDirectory = stateDir.path() / "codex";
        c.hostName = "build-host";
        c.clock = testsupport::systemClock();
        c.sleeper = testsupport::systemSleeper();
        return CodexMirrorEngine::make(std::move(c), queue.executor());
    }

    // Backdates the file instead of waiting for it to grow old. Call it after writing, because an
    // append sets the modification time to the present again. Fractions of a second are cut off,
    // so the file may look up to one second older than asked.
    void setAge(std::chrono::seconds age) {
        const auto since = (std::chrono::system_clock::now() - age).time_since_epoch();
        const struct timeval times[2] = {
            {std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0},
            {std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0}};
        ASSERT_EQ(::utimes(file.c_str(), times), 0);
    }
    void tick() {
        run([this] { return engine->tick(); });
    }
    // Local ids in the order the relay received them, without removing duplicates, so a line sent
    // twice would make the exact comparisons in the test fail.
    std::vector<std::string> sentLocalIds() const {
        std::vector<std::string> ids;
        for (const auto& request : journal()) {
            const auto path = request["path"].get<std::string>();
            // rfind with position 0 tests for a prefix: /v3/sessions/abc matches, /v3/sessions
            // does not.
            if (request["method"] == "POST" && path.rfind("/v3/sessions/", 0) == 0 &&
                request.contains("body")) {
                const auto& body = request["body"];
                // The journal may hold a body as text or as parsed JSON; text that does not parse
                // is passed over.
                if (body.is_string()) {
                    if (auto parsed = platform::json::tryParse(body.get<std::string>()))
                        codexCollectLocalIds(*parsed, ids);
                } else {
                    codexCollectLocalIds(body, ids);
                }
            }
        }
        return ids;
    }
    std::size_t archives() const {
        std::size_t count = 0;
        for (const auto& request : journal()) {
            const auto path = request["path"].get<std::string>();
            // The suffix is 8 characters long, and the size check comes first because size() - 8
            // would wrap around for a shorter path.
            if (request["method"] == "POST" && path.size() > 8 && path.substr(path.size() - 8) == "/archive")
                ++count;
        }
        return count;
    }
    /// The reply preview in the relay session's sealed metadata; null when there is none.
    Json replyPreview(const std::string& relayId) {
        auto client = std::make_shared<kit::PeltoAPI>(api());
        const auto found =
            run<std::optional<kit::Session>>([&] { return client->readMirrorSession(relayId); });
        // ASSERT cannot be used in a function that returns a value, so the miss is recorded here
        // and the null result stops the caller at its own is_object check.
        EXPECT_TRUE(found);
        if (!found)
            return Json();
        // This writer sends nothing; it serves to derive the data key from the same secret,
        // machine id and thread that the engine was given.
        const kit::MirrorSessionWriter writer(client, keys.contentPublicKey(), codexRelaySecret);
        kit::SessionCrypto crypto(
            std::make_shared<const kit::DataKeySessionEncryptor>(writer.dataKey(context.machineId, thread)));
        const auto metadata = crypto.decryptMetadataDictionary(found->metadata);
        return metadata.contains("replyPreview") ? metadata["replyPreview"] : Json();
    }
    std::vector<kit::Session> relaySessions() {
        auto client = std::make_shared<kit::PeltoAPI>(api());
        return run<std::vector<kit::Session>>([client] { return client->listMirrorSessions(); });
    }

    kit::AccountKeys keys{codexRelaySecret};
    UsageAccountContext context;
    zentrova::testing::TempDir home{"codex-home"};
    zentrova::testing::TempDir stateDir{"codex-state"};
    fs::path file =
        home.write("sessions/2025/05/07/rollout-2025-05-07T17-24-21-" + thread + ".jsonl",
                   relayJsonl({{{"type", "session_meta"}, {"payload", {{"id", thread}, {"cwd", "/work/p"}}}},
                               relayMessage("user", "fix the build"),
                               relayMessage("assistant", "on it"),
                               {{"type", "event_msg"}, {"payload", {{"type", "task_complete"}}}}}));
    std::shared_ptr<CodexMirrorEngine> engine;
    std::shared_ptr<RealtimeMirrorPresence> presence;
};

// Follows one thread through its whole life on a single engine, so each step builds on the state
// left by the one before.
TEST_F(CodexMirrorRelayIntegrationTest, AThreadIsMirroredArchivedReopenedAndPurged) {
    // Ten seconds is recent enough that this pass mirrors the thread without archiving it.
    setAge(10s);
    tick();
    auto sessions = relaySessions();
    ASSERT_EQ(sessions.size(), 1u);
    const std::string relayId = sessions[0].id;
    EXPECT_EQ(sentLocalIds(), (std::vector<std::string>{kit::MirrorSessionWriter::localId(thread, 1),
                                                        kit::MirrorSessionWriter::localId(thread, 2)}));
    EXPECT_EQ(archives(), 0u);

    // Quiet and finished: ended on the second quiet pass.
    setAge(200s);
    // The first pass that sees the file quiet must not archive yet; the archive request is due on
    // the next one.
    tick();
    EXPECT_EQ(archives(), 0u);
    tick();
    EXPECT_EQ(archives(), 1u);
    TerminalMirrorStatus status;
    run([&]() -> Async<void> { status = co_await engine->status(); });
    EXPECT_EQ(status.runningCount, 0);
    // Archiving ends the run but keeps the thread counted as mirrored.
    EXPECT_EQ(status.mirroredCount, 1);

    // New lines reopen the same relay session.
    std::ofstream(file, std::ios::app)
        << relayJsonl({relayMessage("user", "and the tests"), relayMessage("assistant", "done")});
    // The append left a current time already; this sets a known age well below the quiet one.
    setAge(1s);
    tick();
    run([&]() -> Async<void> { status = co_await engine->status(); });
    EXPECT_EQ(status.runningCount, 1);
    sessions = relaySessions();
    ASSERT_EQ(sessions.size(), 1u);
    // The same id shows that the archived session was taken up again and no second one was
    // created.
    EXPECT_EQ(sessions[0].id, relayId);
    const auto ids = sentLocalIds();
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[2], kit::MirrorSessionWriter::localId(thread, 4));
    EXPECT_EQ(ids[3], kit::MirrorSessionWriter::localId(thread, 5));

    MirrorPurgeResult purged;
    run([&]() -> Async<void> { purged = co_await engine->purgeAll(context); });
    EXPECT_EQ(purged, (MirrorPurgeResult{1, 0}));
    EXPECT_TRUE(relaySessions().empty());
}

TEST_F(CodexMirrorRelayIntegrationTest, TheReplyPreviewFollowsThroughTheRealtimeChannel) {
    presence = RealtimeMirrorPresence::make(
        [this] { return std::optional(context); }, testsupport::systemSleeper(), platform::Runtime::pool(),
        zentrova::kit::PeltoRealtime::factory(zentrova::kit::testsupport::systemRealtimeEnvironment()),
        zentrova::kit::PeltoDiagnostics::shared());
    // Replaces the engine from the constructor, which has no presence, before any pass has run.
    engine = makeEngine(presence);
    setAge(10s);
    tick();
    const auto sessions = relaySessions();
    ASSERT_EQ(sessions.size(), 1u);
    const auto relayId = sessions[0].id;
    // The finished turn's answer (line 2) is the preview, under the sequence number the relay gave it.
    const auto first = replyPreview(relayId);
    ASSERT_TRUE(first.is_object()) << first;
    EXPECT_EQ(first["text"], "on it");
    // The number is compared as an integer at the end of the test, so its type is checked first.
    ASSERT_TRUE(first["seq"].is_number_integer());

    // A later turn's answer replaces it with a later message.
    std::ofstream(file, std::ios::app)
        << relayJsonl({relayMessage("user", "and the tests"),
                       relayMessage("assistant", "All 42 tests pass."),
                       {{"type", "event_msg"}, {"payload", {{"type", "task_complete"}}}}});
    setAge(1s);
    tick();
    const auto second = replyPreview(relayId);
    ASSERT_TRUE(second.is_object()) << second;
    EXPECT_EQ(second["text"], "All 42 tests pass.");
    // Just the order is checked, since the relay assigns the numbers.
    EXPECT_GT(second["seq"].get<std::int64_t>(), first["seq"].get<std::int64_t>());
}

} // namespace
} // namespace zentrova::app
