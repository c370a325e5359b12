/*
 * An exception for endpoint failures that carries a code to branch on, the path where one matters,
 * and a message made from both; the factories are the way to build one, as the constructor is
 * private.
 */
#pragma once
// Why the MCP endpoint directory could not be prepared, published or read.

#include "platform/Error.hpp"

#include <string>

namespace zentrova::app::mcp {

class McpEndpointError : public Error {
public:
    enum class Code { symlinkRefused, inaccessible, tokenMissing };

    static McpEndpointError symlinkRefused(std::string path) {
        return McpEndpointError(Code::symlinkRefused, std::move(path));
    }
    static McpEndpointError inaccessible() { return McpEndpointError(Code::inaccessible, {}); }
    static McpEndpointError tokenMissing() { return McpEndpointError(Code::tokenMissing, {}); }

    Code code;
    /// The refused path, for `symlinkRefused`; empty otherwise.
    std::string path;

    // Two refusals are equal only when they name the same path.
    friend bool operator==(const McpEndpointError& a, const McpEndpointError& b) {
        return a.code == b.code && a.path == b.path;
    }

private:
    // The base is initialized before the members, so describe reads p before it is moved into
    // path.
    McpEndpointError(Code c, std::string p)
        : Error(describe(c, p))
        , code(c)
        , path(std::move(p)) {}
    static std::string describe(Code c, const std::string& p) {
        switch (c) {
        case Code::symlinkRefused:
            return "symbolic link refused: " + p;
        case Code::inaccessible:
            return "MCP endpoint directory inaccessible";
        case Code::tokenMissing:
            // Leaves the switch for the shared return below, so a value outside the enumerators
            // also gets a message.
            break;
        }
        return "MCP token missing";
    }
};

} // namespace zentrova::app::mcp
