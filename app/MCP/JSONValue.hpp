#pragma once
// The JSON value of the local MCP server and of its daemon and session-executor clients: the
// platform's value that keeps numbers as written, so 1 and 1.0 stay apart from the request to the
// answer.

#include "platform/JsonExactValue.hpp"

namespace zentrova::app::mcp {

using JSONValue = platform::JsonExactValue;

} // namespace zentrova::app::mcp
