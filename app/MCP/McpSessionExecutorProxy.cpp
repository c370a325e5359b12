#include "app/MCP/McpSessionExecutorProxy.hpp"

#include "app/Daemon/DaemonControlTransport.hpp"
#include "app/MCP/McpServiceError.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"

#include <vector>

using zentrova::platform::Async;

namespace zentrova::app::mcp {

namespace {

/// Line feed, carriage return (alone or before a line feed), vertical tab, form feed, next line, line
/// and paragraph separators.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        if (!current.empty())
            out.push_back(std::move(current));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == 0x0b || c == 0x0c) {
            flush();
            continue;
        }
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            flush();
            ++i;
            continue;
        }
        if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
            flush();
            i += 2;
            continue;
        }
        current.push_back(static_cast<char>(c));
    }
    flush();
    return out;
}

std::string trimSpacesAndTabs(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

McpSessionExecutorProxy::McpSessionExecutorProxy(std::shared_ptr<DaemonControlTransport> transport,
                                                 std::chrono::duration<double> timeout,
                                                 std::function<std::string()> requestId)
    : transport_(std::move(transport))
    , timeout_(timeout)
    , requestId_(requestId ? std::move(requestId) : [] { return platform::SecureRandom::upperCaseUUID(); }) {}

std::optional<JSONValue> McpSessionExecutorProxy::parseEventStream(std::string_view bytes) {
    if (!platform::text::isValidUTF8(bytes))
        return std::nullopt;
    std::vector<std::string> payloads;
    for (auto& line : lines(bytes))
        if (line.rfind("data:", 0) == 0)
            payloads.push_back(trimSpacesAndTabs(std::string_view(line).substr(5)));
    for (auto it = payloads.rbegin(); it != payloads.rend(); ++it) {
        auto value = JSONValue::tryParse(*it);
        if (value && value->objectValue() != nullptr &&
            ((*value)["result"] != nullptr || (*value)["error"] != nullptr))
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> McpSessionExecutorProxy::joinedText(const JSONValue& result) {
    auto content = result["content"];
    if (content == nullptr || content->arrayValue() == nullptr)
        return std::nullopt;
    std::optional<std::string> joined;
    for (const auto& item : *content->arrayValue()) {
        auto type = item["type"];
        auto text = item["text"];
        if (type == nullptr || type->stringValue() == nullptr || *type->stringValue() != "text" ||
            text == nullptr || text->stringValue() == nullptr)
            continue;
        if (joined)
            joined->push_back('\n');
        else
            joined.emplace();
        joined->append(*text->stringValue());
    }
    return joined;
}

Async<McpToolResult> McpSessionExecutorProxy::call(std::string tool, JSONValue arguments,
                                                   McpSessionExecutor executor) {
    JSONValue body =
        JSONValue::Object{{"jsonrpc", "2.0"},
                          {"id", requestId_()},
                          {"method", "tools/call"},
                          {"params", JSONValue::Object{{"name", tool}, {"arguments", std::move(arguments)}}}};
    platform::HttpRequest request(executor.url, "POST");
    request.headers.set("Content-Type", "application/json; charset=utf-8");
    request.headers.set("Authorization", "Bearer " + executor.token);
    request.headers.set("Accept", "application/json, text/event-stream");
    request.body = body.serialized();
    request.timeoutInterval = timeout_;
    DaemonControlReply reply;
    bool sent = false;
    try {
        auto sending = transport_->send(std::move(request));
        reply = co_await std::move(sending);
        sent = true;
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // Any failure to reach the session is told to the caller as unavailable below.
    }
    if (!sent)
        throw McpServiceError::unavailable("The session has ended or is temporarily unreachable");
    if (reply.status < 200 || reply.status > 299)
        throw McpServiceError::unavailable("The session operation failed (" + std::to_string(reply.status) +
                                           ")");
    auto message = JSONValue::tryParse(reply.body);
    if (!message)
        message = parseEventStream(reply.body);
    if (!message)
        throw McpServiceError::unavailable("The session returned an unrecognized result");
    if (auto error = (*message)["error"]) {
        if (auto text = (*error)["message"]; text != nullptr && text->stringValue() != nullptr)
            throw McpServiceError::rejected(*text->stringValue());
    }
    auto result = (*message)["result"];
    if (result == nullptr)
        throw McpServiceError::unavailable("The session returned no result");
    auto text = joinedText(*result);
    if (auto flag = (*result)["isError"];
        flag != nullptr && flag->boolValue() != nullptr && *flag->boolValue())
        co_return McpToolResult{text.value_or("The session operation failed"), true, std::nullopt};
    co_return McpToolResult{text.value_or("Done"), false, *result};
}

} // namespace zentrova::app::mcp
