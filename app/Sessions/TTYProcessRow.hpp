#pragma once
// One process on a given terminal, with its group and the terminal's foreground group.

#include <cstdint>
#include <string>

namespace zentrova::app {

struct TTYProcessRow {
    std::int32_t pid = 0;
    std::int32_t pgid = 0;
    std::int32_t tpgid = 0;
    /// "+" for a member of the terminal's foreground group, else empty.
    std::string stat;
    /// The executable path.
    std::string comm;
    /// The first argument as started: the executable tests read it too, since the kernel resolves the
    /// links whose names they look for.
    std::string argv0;

    friend bool operator==(const TTYProcessRow&, const TTYProcessRow&) = default;
};

} // namespace zentrova::app
