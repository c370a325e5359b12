/*
 * Gets the distribution's display name from os-release text and the kernel release from uname. The
 * overload without arguments reads a file and hands its text to the parsing overload, which walks
 * it line by line and unquotes the value it finds.
 */
#include "platform/OperatingSystem.hpp"

#include "platform/Files.hpp"

#include <sys/utsname.h>

namespace zentrova::platform {

namespace {

std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return std::string(value.substr(1, value.size() - 2));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        const auto inner = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            // The backslash is dropped only before a double quote, backslash, backtick or dollar
            // sign: \$ gives $, while \n stays as two characters.
            if (inner[i] == '\\' && i + 1 < inner.size() &&
                std::string_view("\"\\`$").find(inner[i + 1]) != std::string_view::npos)
                ++i;
            out.push_back(inner[i]);
        }
        return out;
    }
    return std::string(value);
}

} // namespace

std::optional<std::string> OperatingSystem::prettyName(std::string_view text) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed takes all the remaining text, and emptying the view then
        // ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        constexpr std::string_view key = "PRETTY_NAME=";
        // The loop goes on after a match, so a later assignment replaces an earlier one, as it
        // would in a shell.
        if (line.substr(0, key.size()) == key)
            found = unquoted(line.substr(key.size()));
    }
    if (found && found->empty())
        return std::nullopt;
    return found;
}

std::optional<std::string> OperatingSystem::prettyName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
        if (const auto text = Files::read(path))
            return prettyName(*text);
    return std::nullopt;
}

std::string OperatingSystem::kernelRelease() {
    struct utsname info {};
    if (::uname(&info) != 0)
        return {};
    return info.release;
}

} // namespace zentrova::platform
