#pragma once
// What a bounded command run ended with.

#include <cstdint>
#include <string>

namespace zentrova::platform {

struct CommandOutcome {
    /// The exit status (0-255); the signal number when a signal ended the child; -1 when it never started.
    std::int32_t exitCode = -1;
    /// Up to 4 MiB of the output stream, UTF-8 with invalid sequences replaced.
    std::string standardOutput;
    /// The same for the error stream; the spawn error's text when the child never started.
    std::string standardError;
    /// The time limit expired and the process group was signalled.
    bool timedOut = false;

    friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

} // namespace zentrova::platform
