/*
 * Runs the daemon control client against a fake transport, so every answer of the daemon is chosen
 * by the test. A harness writes the state file that gives the client its port and token, and the
 * transport keeps the requests it was handed so that a test can look at them afterwards. A call
 * ends as one variant, either the JSON reply or the service error, which lets success and failure
 * be compared in the same way. The later tests put the schedule and notify services on top of the
 * same client and check the bodies they send and how they read loosely shaped replies.
 */
#include "app/MCP/McpDaemonControlClient.hpp"

#include "app/MCP/McpDaemonNotifyService.hpp"
#include "app/MCP/McpDaemonScheduleService.hpp"
#include "app/tests/DaemonTestSupport.hpp"
#include "app/tests/McpTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app::mcp;
using namespace zentrova::app::mcp::testsupport;
using zentrova::app::DaemonControlReply;
using zentrova::app::testsupport::FakeTransport;
using zentrova::testing::TempDir;

namespace {

// The members depend on each other in declaration order: the state file is written through dir,
// and the client is built from the state path and the transport. Moving one above what it uses
// would read an unbuilt member.
struct ClientHarness {
    TempDir dir;
    std::filesystem::path state =
        dir.write("daemon.state.json", R"({"httpPort": 8123, "controlToken": "one"})");
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    // The client shares this transport with the test, so a respond set after construction still
    // decides what the client receives.
    McpDaemonControlClient client = McpDaemonControlClient::forStateFile(state, transport);

    /// The reply, or the failure's case and text.
    std::variant<JSONValue, McpServiceError> call(const std::string& command,
                                                  JSONValue body = JSONValue::Object{}) {
        try {
            // The client, command and body are captured by copy, so the running call refers
            // neither to the harness nor to this function's arguments.
            auto c = client;
            return awaitResult<JSONValue>([c, command, body] { return c.call(command, body); });
        } catch (const McpServiceError& error) {
            // Only a service error becomes a value. Another exception passes through and fails the
            // test.
            return error;
        }
    }
};

} // namespace

TEST(McpDaemonControlClientTest, JudgesTheDaemonsAnswers) {
    const auto notRunning = McpServiceError::unavailable(McpDaemonControlClient::notRunning);
    const auto refused = McpServiceError::unavailable(McpDaemonControlClient::refused);
    const auto unrecognized = McpServiceError::unavailable(McpDaemonControlClient::unrecognized);
    struct Case {
        int status;
        std::string body;
        std::variant<JSONValue, McpServiceError> expected;
    };
    // A success status is not enough, since the body must also be JSON: 204 with no body and 200
    // with HTML are both unrecognized. A 500 counts as the daemon's own refusal only if its error
    // is a non-empty string, which then becomes the message. An empty or numeric error falls back
    // to notRunning, while 403 is refused whatever its text says.
    const std::vector<Case> cases{
        {200, R"({"ok":true})", json(R"({"ok":true})")},
        {200, "true", JSONValue(true)},
        {204, "", unrecognized},
        {200, "<html>", unrecognized},
        {403, R"({"error":"x"})", refused},
        {500, R"({"error":"schedule not found"})", McpServiceError::rejected("schedule not found")},
        {500, R"({"error":""})", notRunning},
        {500, R"({"error":5})", notRunning},
        {502, "gateway", notRunning},
    };
    for (const auto& c : cases) {
        // A new harness for each case keeps requests and respond from carrying over.
        ClientHarness h;
        h.transport->respond = [&c](const platform::HttpRequest&) {
            return DaemonControlReply{c.status, c.body};
        };
        EXPECT_EQ(h.call("schedule-list"), c.expected) << c.status << " " << c.body;
    }
}

TEST(McpDaemonControlClientTest, PostsTheCommandWithTheToken) {
    ClientHarness h;
    h.call("schedule-list", JSONValue::Object{{"kind", "agent"}});
    ASSERT_EQ(h.transport->requests.size(), 1u);
    const auto& request = h.transport->requests[0];
    EXPECT_EQ(request.method, "POST");
    // The port comes from the state file and the command becomes the path, so 8123 and
    // schedule-list give this address.
    EXPECT_EQ(request.url.string(), "http://127.0.0.1:8123/schedule-list");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer one");
    EXPECT_EQ(request.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.body, R"({"kind":"agent"})");
    EXPECT_EQ(request.timeoutInterval, std::chrono::seconds(3));
}

TEST(McpDaemonControlClientTest, RetriesOnceAfterA401WithTheNewToken) {
    ClientHarness h;
    // The token changes while the first request is being answered. "Bearer one" gets a 401 after
    // the file already says "two", so only a client that reads the state file again can send
    // "Bearer two" and reach the 200.
    h.transport->respond = [&h](const platform::HttpRequest& request) {
        if (request.headers.value("authorization") == "Bearer one") {
            h.dir.write("daemon.state.json", R"({"httpPort": 8123, "controlToken": "two"})");
            return DaemonControlReply{401, ""};
        }
        return DaemonControlReply{200, R"({"id":"n"})"};
    };
    EXPECT_EQ(h.call("schedule-create"), (std::variant<JSONValue, McpServiceError>(json(R"({"id":"n"})"))));
    EXPECT_EQ(h.transport->requests.size(), 2u);

    // Here the state file keeps its token, yet a second request is still sent. A second 401 ends
    // the call as refused, with no third attempt.
    ClientHarness twice;
    twice.transport->respond = [](const platform::HttpRequest&) { return DaemonControlReply{401, ""}; };
    EXPECT_EQ(twice.call("schedule-create"),
              (std::variant<JSONValue, McpServiceError>(
                  McpServiceError::unavailable(McpDaemonControlClient::refused))));
    EXPECT_EQ(twice.transport->requests.size(), 2u);
}

TEST(McpDaemonControlClientTest, WithoutADaemonNothingIsSent) {
    ClientHarness h;
    // The client already exists when the file goes away, so this also shows that the state is read
    // at the time of the call.
    std::filesystem::remove(h.state);
    EXPECT_EQ(h.call("schedule-list"), (std::variant<JSONValue, McpServiceError>(McpServiceError::unavailable(
                                           McpDaemonControlClient::notRunning))));
    EXPECT_TRUE(h.transport->requests.empty());
    // With a port but no token the request is still sent, just without an authorization header.
    // The failed connection then gives the same notRunning error as a missing file.
    h.dir.write("daemon.state.json", R"({"httpPort": 8123})");
    h.transport->respond = [](const platform::HttpRequest&) -> DaemonControlReply {
        throw platform::URLError(platform::URLError::Code::cannotConnectToHost, "refused");
    };
    EXPECT_EQ(h.call("schedule-list"), (std::variant<JSONValue, McpServiceError>(McpServiceError::unavailable(
                                           McpDaemonControlClient::notRunning))));
    EXPECT_EQ(h.transport->requests.back().headers.value("authorization"), std::nullopt);
}

TEST(McpDaemonControlClientTest, ScheduleServiceBodiesAndListShapes) {
    // The absent optionals leave no key in the body, and of the two empty strings only the text is
    // sent.
    McpScheduleCreateRequest request{"reminder", "",  std::nullopt, "", "/p", ScheduleRule::interval(5),
                                     true,       "S", std::nullopt};
    EXPECT_EQ(McpDaemonScheduleService::createBody(request),
              json(R"({"kind":"reminder","rule":{"type":"interval","everyMinutes":5},"enabled":true,"text":"",
                       "projectPath":"/p","createdBySessionId":"S"})"));
    struct Case {
        const char* reply;
        std::size_t count;
    };
    // A bare array is taken as the list. In an object, schedules wins over reminders, so the
    // second case gives 2 and not 3. Reminders count when schedules is absent, and a reply of
    // another shape gives no records.
    const std::vector<Case> cases{{R"([{"id":"a"}])", 1},
                                  {R"({"schedules":[{},{}],"reminders":[{}]})", 2},
                                  {R"({"schedules":3,"reminders":[]})", 0},
                                  {R"({"reminders":[{}]})", 1},
                                  {R"("text")", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(McpDaemonScheduleService::records(json(c.reply)).size(), c.count) << c.reply;

    ClientHarness h;
    h.transport->respond = [](const platform::HttpRequest&) { return DaemonControlReply{200, "{}"}; };
    McpDaemonScheduleService service(h.client);
    // The two calls are awaited one after the other, which fixes the order of the requests checked
    // below. The returned true only gives awaitResult a value to carry.
    awaitResult<bool>([&]() -> platform::Async<bool> {
        co_await service.setEnabled("a", true, "agent");
        co_await service.remove("b", "reminder");
        co_return true;
    });
    EXPECT_EQ(h.transport->paths(), (std::vector<std::string>{"/schedule-pause", "/schedule-delete"}));
    // The bodies are compared as text, so the order of the keys matters here.
    EXPECT_EQ(h.transport->requests[0].body, R"({"enabled":true,"id":"a","kind":"agent"})");
    EXPECT_EQ(h.transport->requests[1].body, R"({"id":"b","kind":"reminder"})");
}

TEST(McpDaemonControlClientTest, NotifyServiceWaitsLongerAndReadsTheDelivery) {
    ClientHarness h;
    // Each field is read by its type: "yes" is not a boolean and gives false, the absent synced
    // gives false, and 2.0 is accepted as 2 devices.
    h.transport->respond = [](const platform::HttpRequest&) {
        return DaemonControlReply{200, R"({"duplicate":"yes","devices":2.0})"};
    };
    McpDaemonNotifyService service(h.client);
    auto delivery = awaitResult<McpPhoneDelivery>([&] {
        return service.notify(
            McpPhoneMessage{"m1", "", "body", McpNotifyKind::warning, "claude", std::nullopt});
    });
    EXPECT_EQ(delivery, (McpPhoneDelivery{false, false, 2}));
    ASSERT_EQ(h.transport->requests.size(), 1u);
    EXPECT_EQ(h.transport->requests[0].url.path, "/notify-phone");
    // A notification may take 15 seconds, against the 3 seconds of the schedule-list call above.
    EXPECT_EQ(h.transport->requests[0].timeoutInterval, std::chrono::seconds(15));
    // The body is parsed before comparing, so key order does not matter. The message's empty
    // string and absent optional leave no key.
    EXPECT_EQ(*JSONValue::tryParse(*h.transport->requests[0].body),
              json(R"({"id":"m1","body":"body","level":"warning","agent":"claude"})"));
    // A number written as a string is not converted, so "2" counts as 0 devices, while real
    // booleans are kept.
    EXPECT_EQ(McpDaemonNotifyService::delivery(json(R"({"duplicate":true,"synced":true,"devices":"2"})")),
              (McpPhoneDelivery{true, true, 0}));
}
