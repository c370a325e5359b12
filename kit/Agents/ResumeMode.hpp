#pragma once
// How a stopped session of an agent can be resumed.

#include "platform/WireEnum.hpp"

namespace zentrova::kit {

enum class ResumeMode {
    /// Through the session id of the daemon's built-in back end.
    nativeBackendID,
    /// Through the resume capability that the agent advertises over ACP.
    acpAdvertised,
    none,
};

inline constexpr auto resumeModeWire = platform::makeWireTable<ResumeMode>(
    std::pair{ResumeMode::nativeBackendID, "nativeBackendID"},
    std::pair{ResumeMode::acpAdvertised, "acpAdvertised"}, std::pair{ResumeMode::none, "none"});

} // namespace zentrova::kit
