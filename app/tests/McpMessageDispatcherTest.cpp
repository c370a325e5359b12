/*
 * Exercises the path of an MCP message from caller metadata to answer: authorisation first, then
 * parsing, method dispatch and tool calls. A harness joins a dispatcher to a test router, a
 * recording hook for the internal tool and a settable daemon pid. The later tests cover the step
 * before that, where HTTP headers become the metadata that authorisation and session tools rely
 * on.
 */
#include "app/MCP/McpMessageDispatcher.hpp"

#include "app/MCP/McpAuthorizer.hpp"
#include "app/MCP/McpServerController.hpp"
#include "app/MCP/McpToolCatalog.hpp"
#include "app/tests/McpTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app::mcp;
using namespace zentrova::app::mcp::testsupport;

namespace {

// Describes a caller over HTTP. The defaults pass the host and origin checks, so a case has to
// name only the item it wants to break.
McpRequestMetadata http(std::optional<std::string> token, std::optional<std::string> host = "127.0.0.1:5000",
                        std::optional<std::string> origin = std::nullopt) {
    McpRequestMetadata metadata;
    metadata.bearerToken = std::move(token);
    metadata.host = std::move(host);
    metadata.origin = std::move(origin);
    return metadata;
}

// The hooks capture this, so a harness has to stay where it was built; copying or moving it would
// leave the dispatcher pointing at the old object. router is declared before dispatcher because
// the dispatcher's initialiser reads it.
struct DispatcherHarness {
    RouterHarness router;
    std::vector<std::string> hookCalls;
    std::optional<std::int32_t> daemonPid;
    std::shared_ptr<McpMessageDispatcher> dispatcher = std::make_shared<McpMessageDispatcher>(
        [] { return std::optional<std::string>("T0K"); }, router.router,
        [this](std::string name,
               std::optional<JSONValue>) -> zentrova::platform::Async<std::optional<McpToolResult>> {
            // Recording the name lets a test prove that a refused call never got as far as the
            // hook, which the answer text alone would not show.
            hookCalls.push_back(name);
            co_return McpToolResult::success("installed");
        },
        [this](std::int32_t pid) { return daemonPid && *daemonPid == pid; });

    McpDispatchOutcome handle(const std::string& body, McpRequestMetadata metadata = http("T0K")) {
        // The dispatcher, body and metadata are captured by value, so the asynchronous work does
        // not refer to this function's parameters while awaitResult waits for it.
        auto d = dispatcher;
        return awaitResult<McpDispatchOutcome>([d, body, metadata] { return d->handle(body, metadata); });
    }
};

} // namespace

TEST(McpMessageDispatcherTest, AuthorisesCallers) {
    struct Case {
        const char* name;
        McpRequestMetadata metadata;
        std::optional<std::string> token;
        bool allowed;
    };
    McpRequestMetadata socketUser;
    socketUser.peerUID = 1000;
    socketUser.expectedUID = 1000;
    McpRequestMetadata socketStranger = socketUser;
    socketStranger.peerUID = 1001;
    // Has a peer uid but nothing to compare it with; an absent expected uid must not count as a
    // match.
    McpRequestMetadata socketWithoutExpected;
    socketWithoutExpected.peerUID = 1000;
    // HTTP callers need a non-empty token equal to the expected one, a loopback host and no origin
    // other than an empty one. The host may have a port and is compared without regard to case, so
    // "LOCALHOST:1" passes, but "::1" needs its brackets. A socket caller is judged by its uid
    // instead: 1000 against 1000 passes even when no token is configured, 1001 does not.
    const std::vector<Case> cases{
        {"token and loopback", http("T"), "T", true},
        {"localhost with port", http("T", "localhost:9000"), "T", true},
        {"bracketed ::1", http("T", "[::1]:9000"), "T", true},
        {"no port", http("T", "127.0.0.1"), "T", true},
        {"upper-case LOCALHOST", http("T", "LOCALHOST:1"), "T", true},
        {"unbracketed ::1", http("T", "::1"), "T", false},
        {"any origin", http("T", "127.0.0.1:1", "http://127.0.0.1:1"), "T", false},
        {"empty origin", http("T", "127.0.0.1:1", ""), "T", true},
        {"0.0.0.0", http("T", "0.0.0.0:9000"), "T", false},
        {"no host", http("T", std::nullopt), "T", false},
        {"empty host", http("T", ""), "T", false},
        {"wrong token", http("U"), "T", false},
        {"no bearer", http(std::nullopt), "T", false},
        {"no expected token", http("T"), std::nullopt, false},
        {"empty expected token", http(""), "", false},
        {"socket user without token", socketUser, std::nullopt, true},
        {"socket stranger", socketStranger, "T", false},
        {"socket without expected uid", socketWithoutExpected, "T", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(McpAuthorizer::authorize(c.metadata, c.token), c.allowed) << c.name;
}

TEST(McpMessageDispatcherTest, AnswersWithTheRightCodes) {
    DispatcherHarness h;
    struct Case {
        std::string body;
        int status;
        std::string answer;
    };
    // Protocol errors still travel with status 200; the JSON code tells them apart: -32700 for
    // text that is not JSON, -32600 for a batch, -32601 for an unknown method and -32602 for a
    // call without a usable name. The two initialized spellings give 202 and an empty body, even
    // when an id is sent. A client asking for protocol 2099-01-01 is offered 2024-11-05.
    const std::vector<Case> cases{
        {"", 200,
         R"({"error":{"code":-32700,"message":"Could not parse the request"},"id":null,"jsonrpc":"2.0"})"},
        {"not json", 200,
         R"({"error":{"code":-32700,"message":"Could not parse the request"},"id":null,"jsonrpc":"2.0"})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])", 200,
         R"({"error":{"code":-32600,"message":"Malformed request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"notifications/initialized"})", 202, ""},
        {R"({"jsonrpc":"2.0","method":"initialized"})", 202, ""},
        {R"({"jsonrpc":"2.0","method":"notifications/progress"})", 200,
         R"({"error":{"code":-32601,"message":"Unsupported method: notifications/progress"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", 200, R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"x","method":"initialize","params":{"protocolVersion":"2099-01-01"}})", 200,
         R"({"id":"x","jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"Zentrova","version":"1.0.0"}}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call"})", 200,
         R"({"error":{"code":-32602,"message":"tools/call needs a name"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":[]})", 200,
         R"({"error":{"code":-32602,"message":"tools/call needs a name"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":""}})", 200,
         R"({"error":{"code":-32602,"message":"tools/call needs a name"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_schedules"}})", 200,
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"[]","type":"text"}],"structuredContent":{"schedules":[]}}})"},
    };
    for (const auto& c : cases) {
        auto outcome = h.handle(c.body);
        EXPECT_EQ(outcome.status, c.status) << c.body;
        EXPECT_EQ(outcome.body, c.answer) << c.body;
        // The notification flag and the status must agree, since 202 is used in this table for
        // notifications alone.
        EXPECT_EQ(outcome.isNotification, c.status == 202) << c.body;
    }
    // Compares the whole result with the catalogue, so the list sent to clients cannot drift from
    // it.
    auto list = JSONValue::tryParse(h.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})").body);
    EXPECT_EQ(*(*list)["result"], McpToolCatalog::toolsListResult());
}

TEST(McpMessageDispatcherTest, RefusesUnauthorisedCallersWithTheFixedBody) {
    DispatcherHarness h;
    auto outcome = h.handle(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", http("T0K", "0.0.0.0:1"));
    EXPECT_EQ(outcome, McpDispatchOutcome::unauthorized());
    // Pins the length of the fixed body, so a change to its wording shows up here even though the
    // comparison above would still hold.
    EXPECT_EQ(outcome.body.size(), 84u);
    EXPECT_EQ(outcome.status, 401);
}

TEST(McpMessageDispatcherTest, OnlyTheDaemonReachesTheInternalTool) {
    const std::string call =
        R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"zentrova_internal_agent_install","arguments":{}}})";
    // A caller that may not use the tool gets the same kind of answer as for a tool that does not
    // exist, so the reply does not reveal it.
    const std::string unsupported =
        R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"Unsupported tool: zentrova_internal_agent_install","type":"text"}],"isError":true}})";
    DispatcherHarness h;
    // Set after the dispatcher was built and still effective, because the predicate reads the
    // member at each call.
    h.daemonPid = 4242;
    McpRequestMetadata socket;
    socket.peerUID = 1000;
    socket.expectedUID = 1000;
    // A token holder over HTTP, and a same-user process on the socket, are not the daemon.
    EXPECT_EQ(h.handle(call).body, unsupported);
    socket.peerPID = 77;
    EXPECT_EQ(h.handle(call, socket).body, unsupported);
    // A socket peer whose pid is unknown is treated as an ordinary caller, not as the daemon.
    socket.peerPID = std::nullopt;
    EXPECT_EQ(h.handle(call, socket).body, unsupported);
    EXPECT_TRUE(h.hookCalls.empty());
    socket.peerPID = 4242;
    EXPECT_EQ(h.handle(call, socket).body,
              R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"installed","type":"text"}]}})");
    // The pid still matches, but a call made on behalf of a session loses access to the internal
    // tool.
    socket.context.sessionId = "S";
    EXPECT_EQ(h.handle(call, socket).body, unsupported);
    // Five calls were made and one reached the hook: the one with pid 4242 and no session id.
    EXPECT_EQ(h.hookCalls, std::vector<std::string>{"zentrova_internal_agent_install"});
}

TEST(McpMessageDispatcherTest, ReadsHttpHeadersIntoMetadata) {
    McpHTTPRequest request;
    // Keys are lower case, as the request parser delivers them. The bearer scheme is matched in
    // any case and the spaces around the token are dropped, so "BEARER  tok " gives "tok".
    request.headers = {{"authorization", "BEARER  tok "},
                       {"host", "127.0.0.1:1"},
                       {"x-zentrova-executor-url", "http://LOCALHOST:4000/exec"},
                       {"x-zentrova-session-executor-url", "http://127.0.0.1:1/other"},
                       {"x-zentrova-session-executor-token", "et"},
                       {"x-zentrova-session-id", "S1"},
                       {"x-zentrova-agent", "claude"},
                       {"x-zentrova-cwd", "/p"}};
    auto metadata = McpServerController::metadata(request);
    EXPECT_EQ(metadata.bearerToken, "tok");
    EXPECT_EQ(metadata.host, "127.0.0.1:1");
    EXPECT_EQ(metadata.origin, std::nullopt);
    ASSERT_TRUE(metadata.context.executor);
    // Both executor addresses are present and the plain header beats the session one, hence
    // "/exec" and not "/other". The token is looked up separately, so the session spelling still
    // supplies "et".
    EXPECT_EQ(metadata.context.executor->url.path, "/exec");
    EXPECT_EQ(metadata.context.executor->token, "et");
    EXPECT_EQ(metadata.context.sessionId, "S1");
    EXPECT_EQ(metadata.context.agent, "claude");
    EXPECT_EQ(metadata.context.cwd, "/p");

    // Bad parts are dropped one by one: a Basic scheme leaves no bearer token and an address off
    // the loopback leaves no executor, yet the session id is still read.
    request.headers = {{"authorization", "Basic abc"},
                       {"x-zentrova-executor-url", "http://192.168.1.2:4000/"},
                       {"x-zentrova-executor-token", "et"},
                       {"x-zentrova-session-id", "S2"}};
    metadata = McpServerController::metadata(request);
    EXPECT_EQ(metadata.bearerToken, std::nullopt);
    EXPECT_FALSE(metadata.context.executor);
    EXPECT_EQ(metadata.context.sessionId, "S2");
    // An address without a token is not enough to form an executor.
    request.headers = {{"x-zentrova-executor-url", "http://127.0.0.1:4000/"}};
    EXPECT_FALSE(McpServerController::metadata(request).context.executor);
}

TEST(McpMessageDispatcherTest, SessionExecutorAddressesStayOnTheLoopback) {
    struct Case {
        const char* url;
        const char* token;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"http://LOCALHOST:4000/a/b?q=1", "t", true},
        {"http://[::1]:4000/", "t", true},
        {"http://127.0.0.1/", "t", false},
        {"https://127.0.0.1:4000/", "t", false},
        {"http://10.0.0.5:4000/", "t", false},
        {"http://127.0.0.1:4000/", "", false},
        {"not a url", "t", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(McpSessionExecutor::parse(c.url, c.token).has_value(), c.accepted) << c.url;
    // The query is kept apart from the path, without its question mark.
    EXPECT_EQ(McpSessionExecutor::parse("http://LOCALHOST:4000/a/b?q=1", "t")->url.query, "q=1");
    EXPECT_EQ(McpRequestContext::empty(), McpRequestContext{});
    // The same message under a different kind is a different error, so callers can tell a refusal
    // from an unreachable service.
    EXPECT_NE(McpServiceError::rejected("m"), McpServiceError::unavailable("m"));
    EXPECT_EQ(McpServiceError::rejected("m"), McpServiceError::rejected("m"));
}
