#pragma once
// A pair of a daemon session and the terminal agent session it drives, as the bridge file keeps it.

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::app {

struct TerminalBridgeEntry {
    std::string peltoSessionId;
    std::string agentSessionId;
    std::string cwd;
    std::string agent;
    /// When a scan last found the pair, seconds since 1970.
    double seenAt = 0;

    friend bool operator==(const TerminalBridgeEntry&, const TerminalBridgeEntry&) = default;
};

void to_json(platform::Json& j, const TerminalBridgeEntry& v);
/// Strict: all five keys are required with their kinds.
void from_json(const platform::Json& j, TerminalBridgeEntry& v);

} // namespace zentrova::app
