#pragma once
// What the system says it is: the distribution's name from os-release and the kernel release.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform {

struct OperatingSystem {
    /// PRETTY_NAME of /etc/os-release, else of /usr/lib/os-release; none when neither has one.
    static std::optional<std::string> prettyName();
    /// PRETTY_NAME of an os-release text: the value unquoted (double or single quotes, with the
    /// shell's backslash escapes inside double quotes); none when absent or empty.
    static std::optional<std::string> prettyName(std::string_view osReleaseText);
    /// The running kernel's release ("6.1.0-18-amd64"); empty when uname fails.
    static std::string kernelRelease();
};

} // namespace zentrova::platform
