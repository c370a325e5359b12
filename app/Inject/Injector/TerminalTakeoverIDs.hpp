#pragma once
// The shape of the session ids that the injector and the handoff pass to resume options.

#include <string_view>

namespace zentrova::app {

class TerminalTakeoverIDs {
public:
    TerminalTakeoverIDs() = delete;

    /// Five dash-separated pieces of 8, 4, 4, 4 and 12 hexadecimal digits (either case).
    static bool looksLikeUUID(std::string_view text);
};

} // namespace zentrova::app
