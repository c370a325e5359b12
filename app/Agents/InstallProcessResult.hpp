#pragma once
// How one long install command ended.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct InstallProcessResult {
    /// The shell's termination status (the signal number when a signal ended it); -1 when it never started.
    std::int32_t exitCode = -1;
    /// The run was cancelled while the command was starting or running.
    bool cancelled = false;
    /// Why the command did not start.
    std::optional<std::string> launchError;

    bool succeeded() const { return !launchError && exitCode == 0; }
    friend bool operator==(const InstallProcessResult&, const InstallProcessResult&) = default;
};

} // namespace zentrova::app
