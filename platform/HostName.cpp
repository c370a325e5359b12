/*
 * Finds a display name for the computer. computerName asks prettyName first, which scans a file
 * line by line and passes the matching value through unquote, and falls back on hostName.
 */
#include "platform/HostName.hpp"

#include <fstream>
#include <limits.h>
#include <unistd.h>

namespace zentrova::platform {

namespace {

/// The value of one shell-style assignment: quotes removed, backslash escapes undone.
std::string unquote(std::string_view raw) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
            // The escaped character is taken as it is, so "A\"B" gives A"B. Inside single quotes a
            // backslash is plain text, as is one at the very end.
            out += raw[++i];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::optional<std::string> HostName::prettyName(const std::filesystem::path& machineInfo) {
    std::ifstream in(machineInfo);
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);) {
        // The loop runs on to the end of the file, so the last of several entries wins.
        if (line.rfind(key, 0) == 0)
            found = unquote(std::string_view(line).substr(key.size()));
    }
    if (found && found->empty())
        return std::nullopt;
    return found;
}

std::string HostName::hostName() {
    // The last zero byte stays out of gethostname's reach, so a cut-off name is still terminated.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0)
        return {};
    return buffer;
}

std::string HostName::computerName() {
    if (auto pretty = prettyName("/etc/machine-info"))
        return *pretty;
    return hostName();
}

} // namespace zentrova::platform
