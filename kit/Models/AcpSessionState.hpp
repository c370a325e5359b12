#pragma once
// The resume state of a session whose agent runs through an ACP adapter, as its daemon publishes it
// in the session's metadata. Only control version 1 is understood.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AcpSessionState {
    std::int64_t controlVersion = 0;
    std::string sessionId;
    bool resumeSupported = false;
    std::optional<bool> canLoad;

    /// The id can be handed to the adapter: not empty, not starting with "-", without a NUL.
    bool hasValidID() const;
    bool canResume() const;

    friend bool operator==(const AcpSessionState&, const AcpSessionState&) = default;
};

void to_json(platform::Json& j, const AcpSessionState& v);
/// Strict: a missing required field or a value of the wrong kind throws JsonError.
void from_json(const platform::Json& j, AcpSessionState& v);

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::AcpSessionState> {
    std::size_t operator()(const zentrova::kit::AcpSessionState& v) const noexcept;
};
