#pragma once
// What a local slash command printed, as a later transcript line reports it.

#include <string>

namespace zentrova::app {

struct SlashOutputLine {
    std::string text;
    /// Printed on standard error.
    bool isError = false;
    /// Cut to the output limit.
    bool truncated = false;
    friend bool operator==(const SlashOutputLine&, const SlashOutputLine&) = default;
};

} // namespace zentrova::app
