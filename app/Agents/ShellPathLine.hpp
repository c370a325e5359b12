#pragma once
// Adds a PATH line for a newly installed agent tool to the profile that the user's login shell reads.

#include <string>

namespace zentrova::app {

struct ShellPathLine {
    /// Appends "# Zentrova: <agent> CLI" and `line` to the login shell's profile (UserShell::profileFile)
    /// unless the profile already holds the line. False when writing fails, and when the profile exists
    /// but is not UTF-8 text, so it is never replaced by the new lines alone.
    static bool appendToProfile(const std::string& line, const std::string& agentName,
                                const std::string& home, const std::string& shell);
};

} // namespace zentrova::app
