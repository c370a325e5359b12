#pragma once
// One process on the terminal of a tab being handed off.

#include <cstdint>
#include <string>

namespace zentrova::app {

struct HandoffTabProcess {
    std::int32_t pid = 0;
    /// The full command line.
    std::string command;

    friend bool operator==(const HandoffTabProcess&, const HandoffTabProcess&) = default;
};

} // namespace zentrova::app
