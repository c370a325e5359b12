#include "app/Agents/ShellPathLine.hpp"

#include "app/Agents/UserShell.hpp"
#include "platform/Files.hpp"
#include "platform/text/Text.hpp"

#include <filesystem>
#include <sys/stat.h>

namespace zentrova::app {

bool ShellPathLine::appendToProfile(const std::string& line, const std::string& agentName,
                                    const std::string& home, const std::string& shell) {
    auto profile = UserShell::profileFile(shell, home);
    // A profile kept as a link (a dotfiles checkout) is written where the link points.
    std::error_code ec;
    if (std::filesystem::is_symlink(profile, ec)) {
        auto target = std::filesystem::canonical(profile, ec);
        if (ec)
            return false;
        profile = target;
    }
    std::string text;
    try {
        auto existing = platform::Files::read(profile);
        if (existing) {
            if (!platform::text::isValidUTF8(*existing))
                return false;
            text = *existing;
        }
    } catch (const std::exception&) {
        return false;
    }
    if (text.find(line) != std::string::npos)
        return true;
    text += "\n# Zentrova: " + agentName + " CLI\n" + line + "\n";
    // The profile keeps its mode (a 0644 .profile stays 0644); a new one is an ordinary 0644 dotfile.
    platform::WriteOptions options;
    options.fileMode = 0644;
    struct stat st {};
    if (::stat(profile.c_str(), &st) == 0)
        options.fileMode = st.st_mode & 07777;
    try {
        platform::Files::writeAtomically(profile, text, options);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace zentrova::app
