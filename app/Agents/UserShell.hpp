#pragma once
// The user's login shell, which runs the probes and the install commands, and the profile file its
// login start-up reads.

#include <filesystem>
#include <map>
#include <string>

namespace zentrova::app {

struct UserShell {
    using Environment = std::map<std::string, std::string>;

    /// $SHELL of the process when it is an absolute path to an executable file, else /bin/bash.
    static std::string path();
    static std::string path(const Environment& environment);
    /// The profile that the shell reads as a login shell and that a PATH line goes to: ~/.zprofile for
    /// zsh; for bash ~/.bash_profile when it exists, else ~/.profile; ~/.profile for any other shell.
    static std::filesystem::path profileFile(const std::string& shell, const std::string& home);
    /// The application's own environment.
    static Environment processEnvironment();
};

} // namespace zentrova::app
