#pragma once
// The texts of a previewed port: its number, its local address, and the request the user can send the
// agent to start a server on it.

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct LocalPortFormat {
    /// Decimal, no grouping, a minus sign for negatives.
    static std::string port(std::int64_t port);
    /// "localhost:<port>".
    static std::string host(std::int64_t port);
    /// The localised request to start a server on the port and share it.
    static std::string askAgentToStart(std::int64_t port);
};

} // namespace zentrova::kit
