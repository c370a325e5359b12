#pragma once
// A captured terminal screen: what the phone shows of a terminal it types into, and the payload of a
// transcript's terminal-snapshot item.

#include "kit/TerminalScreen/TerminalInjectState.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalScreenSnapshot {
    /// The line limit the computer passes to the snapshot builder.
    static constexpr int maxLines = 80;

    /// The visible screen text, lines joined by line feeds.
    std::string text;
    /// When the screen was read, milliseconds since 1970-01-01 00:00 UTC.
    std::int64_t capturedAt = 0;
    /// Lines were left out at the top to respect the line limit.
    bool truncated = false;
    std::optional<TerminalInjectState> state;

    friend bool operator==(const TerminalScreenSnapshot&, const TerminalScreenSnapshot&) = default;
};

/// "state" is left out when absent.
void to_json(platform::Json& j, const TerminalScreenSnapshot& v);
/// Strict: throws JsonError when a required field is missing, a field has another kind or the state is
/// not a known wire value. Unknown keys are ignored.
void from_json(const platform::Json& j, TerminalScreenSnapshot& v);

} // namespace zentrova::kit
