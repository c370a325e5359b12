// The dsh mirror engine against the local relay with the real writer: a session file made by the
// zstd tool frame by frame is mirrored under its events' local ids, archived after two quiet passes,
// reopened by a new frame and deleted by a purge.

#include "app/Mirror/Engines/DshMirrorEngine.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/time.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Async;

const platform::Bytes dshRelaySecret(32, 0x31);
// Used as the session's folder name. The engine takes the id from there, so the expected local ids
// are built from it and not from the "s1" in the header.
const std::string dshSession = "session-5973b6c0-94b8-487b-a530-2aeb6098ae0e";

// Walks objects and arrays to any depth and keeps the order of array elements, so ids come out in
// the order the messages were sent. A `localId` that is not a string is searched like any other
// member.
void collectLocalIds(const platform::Json& value, std::vector<std::string>& out) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key == "localId" && member.is_string())
                out.push_back(member.get<std::string>());
            else
                collectLocalIds(member, out);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            collectLocalIds(element, out);
    }
}

// Runs the engine on the system clock against a live relay endpoint. Nothing waits for a session
// to grow old: the tests move the file's date back, then read the relay's request journal to see
// what was sent.
class DshMirrorRelayIntegrationTest : public kit::testing::RelayEndpointFixture {
protected:
    DshMirrorRelayIntegrationTest() {
        context.serverURL = *platform::Url::parse(relay.baseURL());
        context.token = "tok";
        context.contentPublicKey = keys.contentPublicKey();
        context.masterSecret = dshRelaySecret;
        context.machineId = "machine-1";
        // The dsh switch, presence, push and the status callbacks are left unset; mirroring has to
        // work without them.
        DshMirrorEngine::Collaborators c;
        c.scanner = {home / "sessions"};
        c.settings = [] { return TerminalMirrorSettings{true, {}}; };
        c.context = [this]() -> std::optional<UsageAccountContext> { return context; };
        c.writerFactory = [this](const UsageAccountContext& account, const platform::Bytes& seed) {
            // Each writer gets its own client for the fixture's relay.
            return kit::MirrorSessionWriter(std::make_shared<kit::PeltoAPI>(api()), account.contentPublicKey,
                                            seed);
        };
        c.limiter =
            std::make_shared<MirrorPushLimiter>(std::chrono::seconds(60), 6, std::chrono::seconds(300));
        c.stateDirectory = stateDir.path() / "dsh";
        c.hostName = "build-host";
        c.clock = testsupport::systemClock();
        c.sleeper = testsupport::systemSleeper();
        engine = DshMirrorEngine::make(std::move(c), queue.executor());
    }

    /// Appends one frame that the zstd tool compresses from `lines`.
    void frame(const std::vector<std::string>& lines) {
        fs::create_directories(file.parent_path());
        const auto plain = home.path() / "frame.jsonl";
        {
            // The inner scope closes the stream, and so flushes it, before the zstd tool reads the
            // file.
            std::ofstream out(plain, std::ios::binary | std::ios::trunc);
            for (const auto& line : lines)
                out << line << "\n";
        }
        // The shell appends the tool's output, so each call adds one complete frame with a
        // checksum. The quotes keep paths with spaces in one piece.
        const std::string command =
            "zstd -q -3 --check -c '" + plain.string() + "' >> '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Call it after `frame()`, since appending renews the modification time. The date is cut to
    // whole seconds, so the file may look up to a second older than asked.
    void setAge(std::chrono::seconds age) {
        const auto since = (std::chrono::system_clock::now() - age).time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimes(file.c_str(), times), 0);
    }
    void tick() {
        run([this] { return engine->tick(); });
    }
    TerminalMirrorStatus status() {
        TerminalMirrorStatus s;
        run([&]() -> Async<void> { s = co_await engine->status(); });
        return s;
    }
    // Reads the journal of requests instead of the stored messages, so a message sent twice would
    // show up twice.
    std::vector<std::string> sentLocalIds() const {
        std::vector<std::string> ids;
        for (const auto& request : journal()) {
            const auto path = request["path"].get<std::string>();
            if (request["method"] == "POST" && path.rfind("/v3/sessions/", 0) == 0 &&
                request.contains("body")) {
                const auto& body = request["body"];
                // The journal may hold a body as JSON text or as a parsed value. Text that does
                // not parse is skipped.
                if (body.is_string()) {
                    if (auto parsed = platform::json::tryParse(body.get<std::string>()))
                        collectLocalIds(*parsed, ids);
                } else {
                    collectLocalIds(body, ids);
                }
            }
        }
        return ids;
    }
    std::size_t archives() const {
        std::size_t count = 0;
        for (const auto& request : journal()) {
            const auto path = request["path"].get<std::string>();
            // "/archive" has 8 characters. The length check comes first because `substr` would
            // throw if the subtraction wrapped around on a shorter path.
            if (request["method"] == "POST" && path.size() > 8 && path.substr(path.size() - 8) == "/archive")
                ++count;
        }
        return count;
    }
    std::vector<kit::Session> relaySessions() {
        auto client = std::make_shared<kit::PeltoAPI>(api());
        return run<std::vector<kit::Session>>([client] { return client->listMirrorSessions(); });
    }

    kit::AccountKeys keys{dshRelaySecret};
    UsageAccountContext context;
    zentrova::testing::TempDir home{"dsh-home"};
    zentrova::testing::TempDir stateDir{"dsh-state"};
    // Initialised from `home`, so it must stay declared after it.
    fs::path file = home.path() / "sessions" / "work" / dshSession / "session.v4.jsonl.zstd";
    // Declared last, so it is released before the directories and the context that its callbacks
    // use.
    std::shared_ptr<DshMirrorEngine> engine;
};

TEST_F(DshMirrorRelayIntegrationTest, ASessionIsMirroredArchivedReopenedAndPurged) {
    frame(
        {R"({"type":"session","id":"s1","cwd":"/work/p","version":4})",
         R"({"type":"user/message","seq":1,"data":{"source":{"kind":"user"},"content":[{"type":"text","text":"fix the build"}]}})",
         R"({"type":"assistant/message","seq":2,"data":{"message":{"content":[{"type":"text","text":"on it"}]}}})"});
    // A frame of its own, so the first pass has to read across a frame boundary. The turn end
    // yields no message, which is why just events 1 and 2 are expected.
    frame({R"({"type":"turn/end","seq":3,"data":{"turn":1,"reason":{"kind":"completed"}}})"});
    setAge(10s);
    tick();
    auto sessions = relaySessions();
    ASSERT_EQ(sessions.size(), 1u);
    // Kept to prove later that reopening uses the same relay session.
    const std::string relayId = sessions[0].id;
    EXPECT_EQ(sentLocalIds(), (std::vector<std::string>{kit::MirrorSessionWriter::localId(dshSession, 1),
                                                        kit::MirrorSessionWriter::localId(dshSession, 2)}));
    EXPECT_EQ(archives(), 0u);

    // Well past the quiet limit, yet the first quiet pass archives nothing; the second does.
    setAge(200s);
    tick();
    EXPECT_EQ(archives(), 0u);
    tick();
    EXPECT_EQ(archives(), 1u);
    EXPECT_EQ(status().runningCount, 0);
    EXPECT_EQ(status().mirroredCount, 1);

    // Continues at `seq` 4, because the turn end used 3.
    frame(
        {R"({"type":"user/message","seq":4,"data":{"source":{"kind":"user"},"content":[{"type":"text","text":"and the tests"}]}})",
         R"({"type":"assistant/message","seq":5,"data":{"message":{"content":[{"type":"text","text":"done"}]}}})"});
    setAge(1s);
    tick();
    EXPECT_EQ(status().runningCount, 1);
    sessions = relaySessions();
    ASSERT_EQ(sessions.size(), 1u);
    // The new frame reopens the archived session instead of creating another.
    EXPECT_EQ(sessions[0].id, relayId);
    const auto ids = sentLocalIds();
    // The journal covers the whole test, so four ids mean that events 1 and 2 were not sent again.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[2], kit::MirrorSessionWriter::localId(dshSession, 4));
    EXPECT_EQ(ids[3], kit::MirrorSessionWriter::localId(dshSession, 5));

    MirrorPurgeResult purged;
    run([&]() -> Async<void> { purged = co_await engine->purgeAll(context); });
    // One session deleted, no failures; the relay's own list then confirms that it is gone.
    EXPECT_EQ(purged, (MirrorPurgeResult{1, 0}));
    EXPECT_TRUE(relaySessions().empty());
}

} // namespace
} // namespace zentrova::app
