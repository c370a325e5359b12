#pragma once
// How a running handoff of a terminal session to the agent daemon is getting on.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct TerminalHandoffProgress {
    enum class Phase { waitingIdle, exiting, starting, restoring };

    std::string requestId;
    Phase phase = Phase::waitingIdle;
    /// Milliseconds since 1970.
    std::int64_t updatedAt = 0;

    friend bool operator==(const TerminalHandoffProgress&, const TerminalHandoffProgress&) = default;
};

inline constexpr auto terminalHandoffPhaseNames = platform::makeWireTable<TerminalHandoffProgress::Phase>(
    std::pair{TerminalHandoffProgress::Phase::waitingIdle, "waiting-idle"},
    std::pair{TerminalHandoffProgress::Phase::exiting, "exiting"},
    std::pair{TerminalHandoffProgress::Phase::starting, "starting"},
    std::pair{TerminalHandoffProgress::Phase::restoring, "restoring"});

void to_json(platform::Json& j, const TerminalHandoffProgress& v);
/// Strict: all three keys are required and the phase must be known.
void from_json(const platform::Json& j, TerminalHandoffProgress& v);

} // namespace zentrova::kit
