// The phone's agent-install requests, which reach the computer through the MCP server's internal
// tool. Any JSON either decodes to a request whose own encoding decodes to the same request, or fails
// with the JSON error the handler answers as a bad request.

#include "fuzz/FuzzCheck.hpp"
#include "kit/Agents/AgentInstallRequest.hpp"
#include "platform/Json.hpp"

using namespace zentrova;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::json::tryParse(fuzz::text(data, size));
    if (!parsed)
        return 0;
    kit::AgentInstallRequest request;
    try {
        request = kit::AgentInstallRequest::decode(*parsed);
    } catch (const platform::JsonError&) {
        return 0;
    }
    FUZZ_CHECK(kit::AgentInstallRequest::decode(request.encode()) == request);
    return 0;
}
