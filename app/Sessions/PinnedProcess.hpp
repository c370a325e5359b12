#pragma once
// A process that a caller has already tied to a session (for example from the terminal bridge): its pid
// and its terminal by short name ("pts/3").

#include <cstdint>
#include <string>

namespace zentrova::app {

struct PinnedProcess {
    std::int32_t pid = 0;
    std::string tty;

    friend bool operator==(const PinnedProcess&, const PinnedProcess&) = default;
};

} // namespace zentrova::app
