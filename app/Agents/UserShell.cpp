/*
 * Picks the shell for running commands and the start-up file that goes with it. Both lookups of
 * the shell end in the same check of SHELL, so they share one fallback, and the profile is then
 * chosen by the shell's file name alone.
 */
#include "app/Agents/UserShell.hpp"

#include "app/Daemon/DaemonEnvironment.hpp"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // X_OK also succeeds on a directory, so the regular-file test is needed too.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string chooseShell(const char* value) {
    if (value && value[0] == '/' && isExecutableFile(value))
        return value;
    return "/bin/bash";
}

} // namespace

std::string UserShell::path() {
    return chooseShell(std::getenv("SHELL"));
}

std::string UserShell::path(const Environment& environment) {
    auto it = environment.find("SHELL");
    return chooseShell(it == environment.end() ? nullptr : it->second.c_str());
}

std::filesystem::path UserShell::profileFile(const std::string& shell, const std::string& home) {
    const std::string name = std::filesystem::path(shell).filename().string();
    const std::filesystem::path base(home);
    if (name == "zsh")
        return base / ".zprofile";
    if (name == "bash") {
        // With an error code exists does not throw; a failed lookup counts as no file.
        std::error_code ignored;
        if (std::filesystem::exists(base / ".bash_profile", ignored))
            return base / ".bash_profile";
    }
    return base / ".profile";
}

UserShell::Environment UserShell::processEnvironment() {
    return DaemonEnvironment::processEnvironment();
}

} // namespace zentrova::app
