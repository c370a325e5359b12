#pragma once
// The one failure of the MCP tool layer; its message is exactly the text the agent receives.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::app::mcp {

class McpServiceError : public Error {
public:
    enum class Code { unavailable, rejected, invalidArguments };
    McpServiceError(Code c, std::string text)
        : Error(text)
        , code(c)
        , message(std::move(text)) {}

    static McpServiceError unavailable(std::string text) { return {Code::unavailable, std::move(text)}; }
    static McpServiceError rejected(std::string text) { return {Code::rejected, std::move(text)}; }
    static McpServiceError invalidArguments(std::string text) {
        return {Code::invalidArguments, std::move(text)};
    }

    Code code;
    std::string message;

    friend bool operator==(const McpServiceError& a, const McpServiceError& b) {
        return a.code == b.code && a.message == b.message;
    }
};

} // namespace zentrova::app::mcp
