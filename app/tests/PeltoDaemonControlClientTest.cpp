/*
 * Checks how a daemon's reply becomes a list of sessions and what the control client does when
 * there is no usable reply. The decoder is first tried alone on JSON texts. The client then runs
 * against a state file, a scripted transport and a fixed clock, with a queue that is driven until
 * its coroutine has finished. A failure yields an empty list and leaves its reason in the log,
 * which the test reads back by trying to note the same text again.
 */
#include "app/Sessions/PeltoDaemonControlClient.hpp"

#include "app/Sessions/DaemonListLog.hpp"
#include "app/tests/DaemonTestSupport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using testsupport::FakeTransport;
using zentrova::testing::TempDir;

TEST(PeltoDaemonControlClientTest, DecodesTheListing) {
    using Sessions = std::vector<HandoffDaemonSession>;
    HandoffDaemonSession full;
    full.pid = 7;
    full.sessionId = "p1";
    full.nativeAgent = "codex";
    full.nativeInputMode = "terminal-inject";
    full.nativeSessionId = "n1";
    // An empty list is a valid answer, while nullopt means the whole reply was refused. A child
    // with a pid but a missing or empty session id is skipped; a missing pid or a wrongly typed
    // member refuses the reply, even when another child is sound. The unknown member "x" does no
    // harm.
    const std::vector<std::pair<std::string, std::optional<Sessions>>> cases{
        {R"({"children":[{"peltoSessionId":"p1","pid":7,"nativeAgent":"codex","nativeInputMode":"terminal-inject","nativeSessionId":"n1","x":1}]})",
         Sessions{full}},
        {R"({"children":[{"pid":7},{"peltoSessionId":"","pid":8}]})", Sessions{}},
        {R"({"children":[{"peltoSessionId":"p1","pid":7},{"peltoSessionId":"p2"}]})", std::nullopt},
        {R"({"children":[{"peltoSessionId":"p1","pid":"7"}]})", std::nullopt},
        {R"({"children":[{"peltoSessionId":"p1","pid":7,"cwd":3}]})", std::nullopt},
        {R"({"sessions":[]})", std::nullopt},
        {R"({"children":{}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [body, sessions] : cases)
        EXPECT_EQ(PeltoDaemonControlClient::decode(body), sessions) << body;
}

TEST(PeltoDaemonControlClientTest, ListsOverTheControlServerAndNotesFailures) {
    TempDir home;
    auto stateFile = home.write("daemon.state.json", R"({"pid":1,"httpPort":4567,"controlToken":"tok"})");
    auto transport = std::make_shared<FakeTransport>();
    DaemonListLog log;
    // The clock stands still, so the client's note and the test's repeat of it fall on the same
    // instant.
    auto now = [] { return std::chrono::system_clock::from_time_t(1'800'000'000); };
    PeltoDaemonControlClient client(stateFile, transport, &log, now);
    platform::MainQueue queue;
    std::vector<HandoffDaemonSession> sessions;
    auto list = [&](PeltoDaemonControlClient& c) {
        platform::runToCompletion(queue,
                                  [&]() -> platform::Async<void> { sessions = co_await c.sessions(); });
    };

    transport->respond = [](const platform::HttpRequest&) {
        return DaemonControlReply{200, R"({"children":[{"peltoSessionId":"p1","pid":42}]})"};
    };
    list(client);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].pid, 42);
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].url.path, "/list");
    EXPECT_EQ(transport->requests[0].method, "POST");

    // Each failure answers nothing and is noted once (a second note of the same text is held back).
    const std::vector<std::pair<DaemonControlReply, std::string>> failures{
        {{500, ""}, "list answered HTTP 500"},
        {{200, "{\"children\":[{}]}"}, "list reply could not be decoded (17 bytes)"},
    };
    // The second body is 17 characters long, the count named in the expected text. Its child has
    // neither id nor pid, and the missing pid is what makes it fail.
    for (const auto& [reply, text] : failures) {
        transport->respond = [reply = reply](const platform::HttpRequest&) { return reply; };
        list(client);
        // The list still held p1 after the first request, so the first failure must have replaced
        // it with an empty one.
        EXPECT_TRUE(sessions.empty());
        // False means the text was held back as a repeat, which proves the client had already
        // noted exactly this wording.
        EXPECT_FALSE(log.note(text, now())) << text;
    }
    // With no state file there is no endpoint to ask, and the reason is kept as a state under the
    // key "list".
    PeltoDaemonControlClient missing(home / "none.json", transport, &log, now);
    list(missing);
    EXPECT_TRUE(sessions.empty());
    EXPECT_FALSE(log.noteState("list", "list skipped: no daemon endpoint in the state file"));
}

} // namespace
} // namespace zentrova::app
