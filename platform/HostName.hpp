#pragma once
// The computer's name as people call it: the pretty host name that the desktop's settings keep in
// /etc/machine-info, else the kernel's host name.

#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::platform {

struct HostName {
    /// The pretty name, else the host name; "" when neither is known.
    static std::string computerName();
    /// PRETTY_HOSTNAME of a machine-info file (shell-style assignments, quotes and backslash escapes
    /// undone); nothing when the file or the entry is missing or empty.
    static std::optional<std::string> prettyName(const std::filesystem::path& machineInfo);
    /// gethostname(2); "" on failure.
    static std::string hostName();
};

} // namespace zentrova::platform
