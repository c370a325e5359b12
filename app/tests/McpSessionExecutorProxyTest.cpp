/*
 * Checks how a proxied tool call becomes an HTTP request to a session's executor, and how the
 * reply becomes either a tool result or a service error. A fake transport stands in for the
 * network: its respond hook supplies the reply, and the requests it records are inspected
 * afterwards. Most tests go through one helper that folds both outcomes into a single comparable
 * value. Event stream parsing and text joining are also called directly, for inputs that are
 * easier to state without a whole call.
 */
#include "app/MCP/McpSessionExecutorProxy.hpp"

#include "app/MCP/McpServiceError.hpp"
#include "app/tests/DaemonTestSupport.hpp"
#include "app/tests/McpTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app::mcp;
using namespace zentrova::app::mcp::testsupport;
using zentrova::app::DaemonControlReply;
using zentrova::app::testsupport::FakeTransport;

namespace {

// Returns a thrown McpServiceError as a value, so a table can compare successes and failures with
// the same ==. Other exceptions pass through and fail the test. A transport passed in has its
// respond hook replaced, but stays with the caller for inspection.
std::variant<McpToolResult, McpServiceError> forward(int status, const std::string& body,
                                                     std::shared_ptr<FakeTransport> transport = nullptr) {
    if (!transport)
        transport = std::make_shared<FakeTransport>();
    // Captured by copy because the hook lives on in a caller's transport after this function's
    // parameters are gone.
    transport->respond = [status, body](const platform::HttpRequest&) {
        return DaemonControlReply{status, body};
    };
    // The fixed id makes the request body predictable enough to compare whole.
    McpSessionExecutorProxy proxy(transport, std::chrono::seconds(30), [] { return std::string("REQ-1"); });
    auto executor = *McpSessionExecutor::parse("http://127.0.0.1:4100/exec?s=1", "etok");
    try {
        return awaitResult<McpToolResult>([&] {
            return proxy.call("change_title", JSONValue::Object{{"title", "t"}}, executor);
        });
    } catch (const McpServiceError& error) {
        return error;
    }
}

using McpOutcome = std::variant<McpToolResult, McpServiceError>;

} // namespace

TEST(McpSessionExecutorProxyTest, SendsTheCallToTheExecutor) {
    auto transport = std::make_shared<FakeTransport>();
    forward(200, R"({"jsonrpc":"2.0","id":"REQ-1","result":{"content":[]}})", transport);
    // Must be an ASSERT: with no recorded request, the index below would be out of range.
    ASSERT_EQ(transport->requests.size(), 1u);
    const auto& request = transport->requests[0];
    EXPECT_EQ(request.url.string(), "http://127.0.0.1:4100/exec?s=1");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer etok");
    EXPECT_EQ(request.headers.value("accept"), "application/json, text/event-stream");
    EXPECT_EQ(request.timeoutInterval, std::chrono::seconds(30));
    // Compared as parsed JSON, so the spacing of the sent text does not matter.
    EXPECT_EQ(
        *JSONValue::tryParse(*request.body),
        json(
            R"({"jsonrpc":"2.0","id":"REQ-1","method":"tools/call","params":{"name":"change_title","arguments":{"title":"t"}}})"));
}

TEST(McpSessionExecutorProxyTest, ReadsPlainAndStreamedAnswers) {
    // Joining keeps the text items and skips the image, giving "a\nb", while the structured value
    // still holds all three items.
    const std::string mixed =
        R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}]})";
    struct Case {
        const char* name;
        int status;
        std::string body;
        McpOutcome expected;
    };
    // An error counts only as an object: the plain string "odd" is passed over and the result
    // beside it is used. In the stream, the progress message has neither result nor error, so the
    // later message is the answer.
    const std::vector<Case> cases{
        {"plain", 200, R"({"result":)" + mixed + "}", McpToolResult{"a\nb", false, json(mixed)}},
        {"empty content", 200, R"({"result":{"content":[]}})",
         McpToolResult{"Done", false, json(R"({"content":[]})")}},
        {"flagged error", 200, R"({"result":{"content":[],"isError":true}})",
         McpToolResult{"The session operation failed", true, std::nullopt}},
        {"error text", 200, R"({"error":{"code":1,"message":"no such file"}})",
         McpServiceError::rejected("no such file")},
        {"error a plain string", 200, R"({"error":"odd","result":{"content":[]}})",
         McpToolResult{"Done", false, json(R"({"content":[]})")}},
        {"no result", 200, R"({"jsonrpc":"2.0"})",
         McpServiceError::unavailable("The session returned no result")},
        {"401", 401, "", McpServiceError::unavailable("The session operation failed (401)")},
        {"garbage", 200, "<<", McpServiceError::unavailable("The session returned an unrecognized result")},
        {"stream", 200,
         "event: message\r\ndata: {\"method\":\"notifications/progress\"}\r\n\r\ndata: "
         "{\"result\":{\"content\":[{\"type\":"
         "\"text\",\"text\":\"late\"}]}}\r\n\r\n",
         McpToolResult{"late", false, json(R"({"content":[{"type":"text","text":"late"}]})")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forward(c.status, c.body), c.expected) << c.name;
}

TEST(McpSessionExecutorProxyTest, EventStreamsTakeTheLatestAnswer) {
    struct Case {
        std::string stream;
        std::optional<JSONValue> message;
    };
    // A later message replaces an earlier one only if it carries a result or an error. A lone
    // carriage return and U+2028 (the bytes e2 80 a8) both end a line. That literal is split after
    // \xa8 because a hex escape would otherwise swallow the "da" of "data".
    const std::vector<Case> cases{
        {"data: {\"result\":1}\ndata: {\"result\":2}\n", json(R"({"result":2})")},
        {"data: {\"result\":1}\ndata: {\"other\":2}\n", json(R"({"result":1})")},
        {"data:{\"error\":{}}\r", json(R"({"error":{}})")},
        {"data: {\"result\":1}\xe2\x80\xa8"
         "data: {\"result\":3}",
         json(R"({"result":3})")},
        {" data: {\"result\":1}\n", std::nullopt},
        {"data: {\"res\n", std::nullopt},
        {"\xff", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(McpSessionExecutorProxy::parseEventStream(c.stream), c.message) << c.stream;
    // Content without text, or not an array, yields no value rather than an empty string.
    EXPECT_EQ(McpSessionExecutorProxy::joinedText(json(R"({"content":[{"type":"image"}]})")), std::nullopt);
    EXPECT_EQ(McpSessionExecutorProxy::joinedText(json(R"({"content":"x"})")), std::nullopt);
}

TEST(McpSessionExecutorProxyTest, AnUnreachableSessionIsUnavailable) {
    auto transport = std::make_shared<FakeTransport>();
    // The return type is spelled out because a body that only throws would deduce void.
    transport->respond = [](const platform::HttpRequest&) -> DaemonControlReply {
        throw platform::URLError(platform::URLError::Code::cannotConnectToHost, "refused");
    };
    McpSessionExecutorProxy proxy(transport);
    auto executor = *McpSessionExecutor::parse("http://127.0.0.1:4100/", "etok");
    try {
        awaitResult<McpToolResult>(
            [&] { return proxy.call("list_phone_files", JSONValue::Object{}, executor); });
        FAIL() << "no failure";
    } catch (const McpServiceError& error) {
        EXPECT_EQ(error, McpServiceError::unavailable("The session has ended or is temporarily unreachable"));
    }
}
