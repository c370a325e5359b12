#pragma once
// One row of the full process table as the resolution and resume scans read it.

#include <cstdint>
#include <string>

namespace zentrova::app {

struct ProcessTableRow {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    /// The short terminal name, "??" for none.
    std::string tty;
    std::string command;

    friend bool operator==(const ProcessTableRow&, const ProcessTableRow&) = default;
};

} // namespace zentrova::app
